// The entries of the fast decoding tables of methods 1 to 3, shared by the
// decoder's own loop (decode13.cpp) and the threads that decode later parts
// of a stream ahead of it (split13.cpp).
//
// A char/length entry (32 bits): the code's length in the low byte, kMatch
// for a match length, the byte or the match length in the high half. A
// position entry (64 bits): the code's length plus its extra bits in the low
// byte, the shift that brings both to the bottom of the bit register in the
// next byte, the extra bits' mask in bits 16 to 31 and the distance they are
// added to in bits 32 to 47. An entry with kTree (or kPositionTree) stands
// for the codes longer than the table that begin with its bits.
#pragma once

#include <cstdint>

#include "arj/fastbits.h"

constexpr int kCharLenSymbols = 510;
constexpr int kCodeLenSymbols = 19;
constexpr int kPositionSymbols = 17;

constexpr uint32_t kMatch = 0x100;
constexpr uint32_t kTree = 0x200;
constexpr uint64_t kPositionTree = uint64_t{1} << 56;

inline uint64_t char_len_entry(int v, int len) {
  return v <= 255 ? static_cast<uint32_t>(v) << 16 | static_cast<uint32_t>(len)
                  : static_cast<uint32_t>(v - 253) << 16 | kMatch | static_cast<uint32_t>(len);
}

inline uint64_t position_entry(int p, int len) {
  const uint32_t extra = p > 1 ? static_cast<uint32_t>(p - 1) : 0;
  const uint64_t base = p > 1 ? 1u << (p - 1) : static_cast<uint32_t>(p);
  const uint32_t taken = static_cast<uint32_t>(len) + extra;
  // Without extra bits the mask is 0 and any shift below 64 serves.
  const uint32_t shift = extra ? 64 - taken : 63;
  return base << 32 | ((1u << extra) - 1) << 16 | shift << 8 | taken;
}

// A complete canonical code laid out for decoding: a table of 2^bits cells
// for the codes of up to that many bits, and for the longer ones, the first
// code of each length (16 bits, left-aligned) and where its symbols begin
// in canonical order.
struct Canon {
  uint32_t start[18];
  int32_t first[17];
  uint16_t order[kCharLenSymbols];
};

// Lays out a complete code (the only codes an encoder sends) from its
// lengths, which the caller has checked: all 16 or less, their shares
// summing to 65536. Each code of up to `bits` bits fills its run of cells
// in canonical order; the cells after them, where the longer codes begin,
// get long_mark.
template <typename T, uint64_t (*Entry)(int, int)>
void build_code(const uint8_t* lengths, int symbols, int bits, T long_mark, T* table, Canon& k) {
  uint32_t count[17] = {};
  for (int v = 0; v < symbols; ++v) ++count[lengths[v]];
  k.start[1] = 0;
  k.first[1] = 0;
  for (int len = 1; len <= 16; ++len) {
    k.start[len + 1] = k.start[len] + (count[len] << (16 - len));
    if (len < 16) k.first[len + 1] = k.first[len] + static_cast<int32_t>(count[len]);
  }
  int32_t at[17];
  for (int len = 1; len <= 16; ++len) at[len] = k.first[len];
  for (int v = 0; v < symbols; ++v) {
    if (lengths[v]) k.order[at[lengths[v]]++] = static_cast<uint16_t>(v);
  }
  T* cell = table;
  for (int len = 1; len <= bits; ++len) {
    const int32_t n = 1 << (bits - len);
    for (int32_t i = k.first[len]; i < k.first[len] + static_cast<int32_t>(count[len]); ++i) {
      const T e = static_cast<T>(Entry(k.order[i], len));
      for (int32_t c = 0; c < n; ++c) cell[c] = e;
      cell += n;
    }
  }
  for (T* end = table + (1 << bits); cell < end; ++cell) *cell = long_mark;
}

// The distance a position entry (not kPositionTree) gives, from the bit
// register whose top holds its code.
inline int entry_distance(uint64_t e, uint64_t buf) {
  return static_cast<int>(e >> 32 | ((buf >> ((e >> 8) & 0xFF)) & (e >> 16 & 0xFFFF)));
}

// The zeros that code-length symbol v (0, 1 or 2) stands for among the
// char/length code's lengths, taking the count bits that follow 1 and 2.
inline int take_zero_run(FastBits& b, int v) {
  if (v == 0) return 1;
  const int bits = v == 1 ? 4 : 9;
  const int run = static_cast<int>(fast_bits_peek(b, bits)) + (v == 1 ? 3 : 20);
  fast_bits_drop(b, bits);
  return run;
}
