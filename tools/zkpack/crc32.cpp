#include "tools/zkpack/crc32.h"

#include "arj/crc32_fold.h"

namespace zkpack {

namespace {

// Sixteen tables: entries[k][b] is the CRC of byte b followed by k zero
// bytes, so that sixteen bytes are folded in with sixteen lookups and no
// dependency between them: 3.3 GB/s here where eight tables made 2.6, for
// the runs too short to fold and the processors that cannot.
constexpr int kTables = 16;
struct CrcTable {
  uint32_t entries[kTables][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[0][i] = c;
    }
    for (int k = 1; k < kTables; ++k)
      for (uint32_t i = 0; i < 256; ++i) entries[k][i] = entries[0][entries[k - 1][i] & 0xFF] ^ (entries[k - 1][i] >> 8);
  }
};

// Four bytes little-endian, loaded by bytes so that the code is the same on
// any host.
inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const CrcTable kTable;

// Runs of this many bytes and more are folded by carry-less multiplication
// where the processor has it (the reader's own folding): 13 GB/s where the
// tables make 3.3, over every byte packed, on every thread. Below it the
// tables are as fast.
constexpr std::size_t kFoldFrom = 256;
constexpr std::size_t kFoldMost = std::size_t{1} << 30;
// Asked before main, while there is one thread: the first question works
// out the folding's factors.
const bool g_fold = crc32_fold_available();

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
  auto* p = static_cast<const uint8_t*>(data);
  // Whole 16-byte steps, at most a gigabyte a call, each of kFoldFrom bytes
  // at least (the folding needs 64): a run's last bytes go through the tables.
  const bool wide = g_fold && crc32_fold_wide_available();
  while (g_fold && n >= kFoldFrom) {
    const std::size_t take = (n < kFoldMost ? n : kFoldMost) & ~std::size_t{15};
    crc = crc32_fold(crc, p, static_cast<int32_t>(take), kTable.entries[0], wide);
    p += take;
    n -= take;
  }
  return crc32_update_by_tables(crc, p, n);
}

uint32_t crc32_update_by_tables(uint32_t crc, const void* data, std::size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const auto& t = kTable.entries;
  for (; n >= 16; n -= 16, p += 16) {
    const uint32_t a = crc ^ load_le32(p), b = load_le32(p + 4), c = load_le32(p + 8), d = load_le32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
          t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
          t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
          t[0][d >> 24];
  }
  for (; n; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace zkpack
