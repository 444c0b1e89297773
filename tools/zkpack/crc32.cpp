#include "tools/zkpack/crc32.h"

namespace zkpack {

namespace {

// Eight tables: entries[k][b] is the CRC of byte b followed by k zero
// bytes, so that eight bytes are folded in with eight lookups and no
// dependency between them (the writer runs the CRC over every byte it
// packs, on the one thread that orders the pieces).
struct CrcTable {
  uint32_t entries[8][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) entries[k][i] = entries[0][entries[k - 1][i] & 0xFF] ^ (entries[k - 1][i] >> 8);
  }
};

const CrcTable kTable;

// The register as a polynomial of degree < 32 over GF(2), reflected: bit
// 31 is x^0, bit 0 is x^31. The product of two such, modulo the CRC's
// polynomial: a is read from x^0 up while b is multiplied by x at each
// step (a shift towards bit 0, reduced when x^32 falls out).
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the polynomial, by squaring.
uint32_t shift_of_bytes(uint64_t bytes) {
  uint32_t result = 1u << 31;    // x^0
  uint32_t square = 1u << 23;    // x^8
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) result = multiply_mod(result, square);
    square = multiply_mod(square, square);
  }
  return result;
}

}  // namespace

// A's register carried on over B's length is A's CRC times x^(8 |B|); B's
// own CRC adds to it. The start value and the final complement cancel out
// between the two, so the stored CRCs combine as they are.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  return multiply_mod(crc_a, shift_of_bytes(length_b)) ^ crc_b;
}

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const auto& t = kTable.entries;
  for (; n >= 8; n -= 8, p += 8) {
    // Little-endian loads by bytes, so that the code is the same on any host.
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace zkpack
