// CRC-32 of long runs by carry-less multiplication (PCLMULQDQ), for x86
// processors that have it; chosen at run time, so the build needs no
// special flags and older processors keep the table path.
//
// The mathematics. In the reflected CRC a w-bit register R stands for the
// polynomial sum of R_k * x^(w-1-k): bit 0 is the highest power, and the
// first bit of the data (bit 0 of its first byte) is the highest power of
// the message polynomial M. The table CRC with a zero register computes
// M * x^32 mod P; a nonzero register c is the same as c XOR-ed into the
// first four bytes of the data with a zero register.
//
// Sixteen bytes loaded little-endian are such a 128-bit register: its low
// 64 bits H stand for the higher powers, its high 64 bits L for the lower
// ones, R = H * x^64 + L. Appending the next sixteen bytes D to what R
// stands for gives R * x^128 + D = H * x^192 + L * x^128 + D, and modulo P
// the powers can be replaced by their 32-bit remainders:
//   R' = H * (x^192 mod P) + L * (x^128 mod P) + D
// which has fewer than 128 bits again ("folding"). The carry-less product of
// two 64-bit reflected registers A and B is a 128-bit reflected register
// standing for x * A * B (its top bit is always 0); and a 32-bit remainder r
// placed in the low half of a 64-bit register stands for x^32 * r. So the
// factor for x^n is r = x^(n-33) mod P in the low 32 bits: x * H * x^32 *
// x^(n-33) = H * x^n. Four registers fold 64 bytes per step (x^512 apart),
// which keeps the multiplier busy; at the end they are folded into one, and
// that one is reduced by running the table CRC, from a zero register, over
// its sixteen bytes: exactly R * x^32 mod P.
//
// Where the processor has it (and the system keeps its 32-byte registers),
// VPCLMULQDQ multiplies both halves of a 32-byte register at once: the same
// four 16-byte registers then live in two 32-byte ones, folded with the
// same factors in half the instructions, and are taken apart for the end.
// On Zen 3 that runs at twice the rate: 16-byte multiplications issue no
// faster than one every other cycle, so four registers are bound by the
// multiplier, not by its latency.
//
// The remainders are computed from the polynomial when first needed, not
// written down, so they cannot be mistyped.
#include "arj/crc32_fold.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace {

// x^n mod P as a reflected 32-bit register: start from x^0 (bit 31) and
// multiply by x n times (a shift towards bit 0; the power x^32 shifted out
// of bit 0 is replaced by the rest of the polynomial, 0xEDB88320).
uint32_t x_power_mod(int n) {
  uint32_t r = 0x80000000u;
  for (int k = 0; k < n; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  return r;
}

// The factors for folding a register across d bits: {x^(d+64), x^d} mod
// P, the first for H and the second for L, as described above.
struct FoldFactors {
  uint32_t four_blocks[2];  // d = 512
  uint32_t one_block[2];    // d = 128
};

// How far ahead of the 16-byte folding the data is asked for (see crc32_fold).
constexpr int kPrefetchAhead = 4096;

FoldFactors g_factors;
int g_state = 0;  // 0 not yet asked, 1 available, -1 not available
bool g_wide = false;  // and the 32-byte form too

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i d) {
  const __m128i h = _mm_clmulepi64_si128(x, k, 0x00);  // H * factor for H
  const __m128i l = _mm_clmulepi64_si128(x, k, 0x11);  // L * factor for L
  return _mm_xor_si128(_mm_xor_si128(h, l), d);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i factors(const uint32_t f[2]) {
  return _mm_set_epi32(0, static_cast<int>(f[1]), 0, static_cast<int>(f[0]));
}

// Whether the system saves the 16- and 32-byte registers (XCR0 bits 1 and
// 2) of a processor that reports XGETBV: without that, no AVX instruction
// may run.
bool system_keeps_ymm() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6) == 6;
}

// The four registers x[0..3], holding the first 64 bytes, folded over the
// next `blocks` runs of 64 bytes from p, two 32-byte registers at a time.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"), force_align_arg_pointer)) void fold_wide(
    __m128i x[4], const uint8_t* p, int32_t blocks) {
  const __m256i k4 = _mm256_broadcastsi128_si256(factors(g_factors.four_blocks));
  __m256i y0 = _mm256_set_m128i(x[1], x[0]);
  __m256i y1 = _mm256_set_m128i(x[3], x[2]);
  for (; blocks > 0; --blocks, p += 64) {
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    y0 = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y0, k4, 0x00), _mm256_clmulepi64_epi128(y0, k4, 0x11)), d0);
    y1 = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y1, k4, 0x00), _mm256_clmulepi64_epi128(y1, k4, 0x11)), d1);
  }
  x[0] = _mm256_castsi256_si128(y0);
  x[1] = _mm256_extracti128_si256(y0, 1);
  x[2] = _mm256_castsi256_si128(y1);
  x[3] = _mm256_extracti128_si256(y1, 1);
}

}  // namespace

bool crc32_fold_available() {
  if (g_state == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool has = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
    const bool ymm = has && (c & bit_OSXSAVE) && (c & bit_AVX) && system_keeps_ymm();
    if (ymm && __get_cpuid_count(7, 0, &a, &b, &c, &d)) g_wide = (b & bit_AVX2) && (c & bit_VPCLMULQDQ);
    if (has) {
      g_factors.four_blocks[0] = x_power_mod(512 + 64 - 33);
      g_factors.four_blocks[1] = x_power_mod(512 - 33);
      g_factors.one_block[0] = x_power_mod(128 + 64 - 33);
      g_factors.one_block[1] = x_power_mod(128 - 33);
    }
    g_state = has ? 1 : -1;
  }
  return g_state > 0;
}

bool crc32_fold_wide_available() { return crc32_fold_available() && g_wide; }

// force_align_arg_pointer: the 32-bit Windows ABI promises only a 4-byte
// aligned stack, and the 16-byte registers may be spilled to it.
__attribute__((target("pclmul,sse4.1"), force_align_arg_pointer)) uint32_t crc32_fold(
    uint32_t crc, const uint8_t* p, int32_t length, const uint32_t* table, bool wide) {
  const __m128i k4 = factors(g_factors.four_blocks);
  const __m128i k1 = factors(g_factors.one_block);
  __m128i x[4] = {_mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc))), load(p + 16), load(p + 32),
                  load(p + 48)};
  p += 64;
  length -= 64;
  if (wide) {
    fold_wide(x, p, length / 64);
    p += length / 64 * 64;
    length %= 64;
  }
  __m128i x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  for (; length >= 64; p += 64, length -= 64) {
    // A page ahead: the 16-byte loop runs a tenth faster with it over the
    // buffers it is given (Zen 3, measured; the 32-byte loop gains
    // nothing). Only within the run: past its end the page may not be
    // mapped, and a hint there still costs the walk of the page tables,
    // every time (the decoders' windows, folded where they lie, paid more
    // for it than for the folding itself).
    if (length >= kPrefetchAhead + 64) _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
    x0 = fold(x0, k4, load(p));
    x1 = fold(x1, k4, load(p + 16));
    x2 = fold(x2, k4, load(p + 32));
    x3 = fold(x3, k4, load(p + 48));
  }
  x1 = fold(x0, k1, x1);
  x2 = fold(x1, k1, x2);
  x3 = fold(x2, k1, x3);
  for (; length >= 16; p += 16, length -= 16) x3 = fold(x3, k1, load(p));
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x3);
  uint32_t c = 0;
  for (uint8_t b : rest) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c;
}

#else

bool crc32_fold_available() { return false; }

bool crc32_fold_wide_available() { return false; }

uint32_t crc32_fold(uint32_t crc, const uint8_t*, int32_t, const uint32_t*, bool) { return crc; }

#endif
