#include "tools/zkpack/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZKPACK_CRC_FOLD 1
#endif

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

#ifdef ZKPACK_CRC_FOLD
// x^m modulo the polynomial, as a register.
uint32_t power_of_x(unsigned m) {
  uint32_t v = 1u << 31;  // x^0
  for (; m; --m) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
  return v;
}

// Long runs by carry-less multiplication, where the processor has it.
//
// Sixteen bytes loaded little-endian are a 128-bit register R whose bit k
// stands for x^(127-k) of the bits they hold: its low 64 bits H for the
// higher powers, its high 64 bits L for the lower ones, R = H x^64 + L.
// Appending n bits to what R stands for multiplies it by x^n:
// R x^n = H x^(64+n) + L x^n, and modulo P each power may be replaced by
// its remainder, a product of fewer than 96 bits: the register "folds"
// into 128 bits again, to which the next bytes are added. The carry-less
// product of two 64-bit registers of that order (bit k for x^(63-k))
// stands for x times their product, and a remainder r of x^(n-33) in the
// low 32 bits of one stands for x^32 r: their product, H x^n. Four
// registers are folded 64 bytes at a time, so that the multiplications
// overlap, then into one; that one's sixteen bytes, run through the
// tables from a zero register, are R x^32 mod P, the CRC register.
// The factors are worked out from the polynomial when first needed. The
// pack runs the CRC over every byte it packs, on every thread: 13 GB/s
// here, which took 2-3% of a thread's time through the tables.
struct FoldFactors {
  bool usable = false;
  uint32_t by64[2], by16[2];  // for H and for L, 512 and 128 bits on
  FoldFactors() {
    __builtin_cpu_init();
    usable = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    by64[0] = power_of_x(64 + 512 - 33);
    by64[1] = power_of_x(512 - 33);
    by16[0] = power_of_x(64 + 128 - 33);
    by16[1] = power_of_x(128 - 33);
  }
};

const FoldFactors& fold_factors() {
  static const FoldFactors f;
  return f;
}

// Bytes folded at least: below that the tables are as fast.
constexpr std::size_t kFoldFrom = 256;

__attribute__((target("pclmul,sse4.1"))) inline __m128i folded(__m128i r, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i loaded(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register after the first n - n % 16 bytes (n >= 64), from `crc`;
// the 32-bit build's stack keeps no 16-byte alignment, hence its own.
__attribute__((target("pclmul,sse4.1"), force_align_arg_pointer)) uint32_t fold_run(uint32_t crc,
                                                                                   const unsigned char* p,
                                                                                   std::size_t n) {
  const FoldFactors& f = fold_factors();
  const __m128i by64 = _mm_set_epi32(0, static_cast<int>(f.by64[1]), 0, static_cast<int>(f.by64[0]));
  const __m128i by16 = _mm_set_epi32(0, static_cast<int>(f.by16[1]), 0, static_cast<int>(f.by16[0]));
  // A register carried on over bytes is the same as the register added to
  // their first four with a zero register.
  __m128i r0 = _mm_xor_si128(loaded(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i r1 = loaded(p + 16), r2 = loaded(p + 32), r3 = loaded(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    r0 = folded(r0, by64, loaded(p));
    r1 = folded(r1, by64, loaded(p + 16));
    r2 = folded(r2, by64, loaded(p + 32));
    r3 = folded(r3, by64, loaded(p + 48));
  }
  __m128i r = folded(folded(folded(r0, by16, r1), by16, r2), by16, r3);
  for (; n >= 16; p += 16, n -= 16) r = folded(r, by16, loaded(p));
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), r);
  return crc32_update_by_tables(0, last, 16);
}
#endif

}  // namespace

// A's register carried on over B's length is A's CRC times x^(8 |B|); B's
// own CRC adds to it. The start value and the final complement cancel out
// between the two, so the stored CRCs combine as they are.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  return multiply_mod(crc_a, shift_of_bytes(length_b)) ^ crc_b;
}

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t n) {
#ifdef ZKPACK_CRC_FOLD
  if (n >= kFoldFrom && fold_factors().usable) {
    const std::size_t whole = n - n % 16;
    crc = fold_run(crc, static_cast<const unsigned char*>(data), whole);
    return crc32_update_by_tables(crc, static_cast<const unsigned char*>(data) + whole, n - whole);
  }
#endif
  return crc32_update_by_tables(crc, data, n);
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
