// The bit input in its wide form, for the decoders' fast loops: the next
// bits of the stream in a local register, loaded a register's width at a
// time straight from the block buffer. It keeps 32 bits, which on a 32-bit
// processor fit one register where 64 take a pair and make every shift two
// instructions and a test, and where registers are 64 bits wide cost as
// little.
//
// The careful bit input (bit_buffer, byte_holder, holder_bits) and this form
// hold the same thing, the next bits of the entry's stream: bit_buffer's 16
// bits, then the low holder_bits bits of byte_holder, then the bytes after
// the block position. What a decoder makes of the stream depends only on its
// bits, never on when bytes are taken, so a decoder may switch between the
// two forms at any symbol boundary: fast_bits_enter and fast_bits_leave
// convert exactly, and the results are those of the careful loops. Method
// 4's own holder takes bits from the careful input ahead of its codes; its
// fast loop enters behind the careful input (fast_bits_enter_behind) and
// leaves with the holder empty (fast_bits_leave_exact).
//
// The wide form reads only bytes that are in the block buffer and within
// comp_size, and stops kFastInputMargin bytes before either end; the ends
// themselves (bytes past comp_size that read as 0, bytes past the end of the
// file that read as 0xFF) are left to the careful loops.
#pragma once

#include <cstdint>
#include <cstring>

#include "arj/internal.h"

// Bytes that must remain loadable for one more step of a fast loop: the
// four-byte loads of its refills, plus the refill that fast_bits_leave
// makes.
constexpr int kFastInputMargin = 16;

template <typename Reg>
struct WideBits {
  static constexpr int kWidth = 8 * sizeof(Reg);
  Reg buf;               // the next `count` bits of the stream, at the top
  int count;             // valid bits; the bits below them are 0 or stream bits
  const uint8_t* in;     // next byte of the block buffer to load
  const uint8_t* start;  // `in` on entry, to count the bytes taken
  const uint8_t* end;    // end of the bytes this entry may still take
};

using FastBits32 = WideBits<uint32_t>;

inline uint32_t load_be(const uint8_t* p, uint32_t*) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__GNUC__)
  return __builtin_bswap32(v);
#else
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
#endif
}

// Whether the fast loop may run another step: enough bytes to load.
template <typename Reg>
inline bool fast_bits_room(const WideBits<Reg>& b) { return b.end - b.in >= kFastInputMargin; }

// Tops the register up to its width less 7 or fewer bits (24..31) with one
// load of its width. The bytes past the claimed count that the load
// also brings are the stream's own, so loading them again later changes
// nothing.
template <typename Reg>
inline void fast_bits_refill(WideBits<Reg>& b) {
  constexpr int kWidth = WideBits<Reg>::kWidth;
  b.buf |= load_be(b.in, static_cast<Reg*>(nullptr)) >> b.count;
  // Unsigned (count is 0 to kWidth - 1), so that no sign is extended.
  b.in += static_cast<uint32_t>(kWidth - 1 - b.count) >> 3;
  b.count |= kWidth - 8;
}

template <typename Reg>
inline uint32_t fast_bits_peek(const WideBits<Reg>& b, int n) {
  return static_cast<uint32_t>(b.buf >> (WideBits<Reg>::kWidth - n));
}

template <typename Reg>
inline void fast_bits_drop(WideBits<Reg>& b, int n) {
  b.buf <<= n;
  b.count -= n;
}

// Starts the wide form from the careful bit input. False when the block
// buffer or comp_size leaves too little to make a fast step worth it.
template <typename Reg>
inline bool fast_bits_enter(WideBits<Reg>& b) {
  constexpr int kTop = WideBits<Reg>::kWidth - 16;
  ArjReader& r = arj_reader;
  ArjInput& in = r.in;
  int32_t avail = in.block_len - in.block_pos;
  if (r.comp_size < avail) avail = r.comp_size;
  if (avail < 2 * kFastInputMargin) return false;
  const int hb = r.holder_bits;
  Reg buf = static_cast<Reg>(static_cast<Reg>(r.bit_buffer) << kTop);
  buf |= static_cast<Reg>(r.byte_holder & ((1u << hb) - 1)) << (kTop - hb);
  b.buf = buf;
  b.count = 16 + hb;
  b.in = in.block + in.block_pos;
  b.start = b.in;
  b.end = b.in + avail;
  return true;
}

// fast_bits_enter, and where the block buffer ends too soon but the entry
// goes on past it, the block slid on (in_slide) and a second try.
template <typename Reg>
inline bool fast_bits_enter_sliding(WideBits<Reg>& b) {
  if (fast_bits_enter(b)) return true;
  const ArjReader& r = arj_reader;
  return r.comp_size > r.in.block_len - r.in.block_pos && in_slide() && fast_bits_enter(b);
}

// Hands the stream back to the careful bit input. Needs the margin that
// fast_bits_room keeps.
template <typename Reg>
inline void fast_bits_leave(WideBits<Reg>& b) {
  constexpr int kTop = WideBits<Reg>::kWidth - 16;
  ArjReader& r = arj_reader;
  ArjInput& in = r.in;
  fast_bits_refill(b);
  // Give back whole bytes until 16 to 23 bits remain: bit_buffer's 16 and
  // the holder's 0 to 7. The bytes given back are still in the block
  // buffer; none from before the entry is given back (the block may have
  // been read anew since then), as the 16 to 23 bits the entry took over
  // stay.
  while (b.count > 23) {
    --b.in;
    b.count -= 8;
  }
  r.bit_buffer = static_cast<uint16_t>(b.buf >> kTop);
  r.holder_bits = b.count - 16;
  // The holder is the last byte taken; its upper bits are already the last
  // bits of bit_buffer. When no byte was taken in the end, it is the one the
  // careful input took last and stays.
  if (b.in != b.start) r.byte_holder = b.in[-1];
  r.comp_size -= static_cast<int32_t>(b.in - b.start);
  in.block_pos = static_cast<int32_t>(b.in - in.block);
}

// Starts the 32-bit form at a stream position the careful input has
// passed: the caller's own holder took `ahead` bits from it (method 4's, up
// to 16) and will use none of them again, and the wide form begins with the
// first of them. It reads them and bit_buffer's and the holder's bits anew
// from the block buffer, so that its register need hold no more than a
// load brings. False when they are not all in the block (it was read anew
// since: the bytes before it are gone), or when the block buffer or
// comp_size leaves too little to make a fast step worth it.
inline bool fast_bits_enter_behind(FastBits32& b, int ahead) {
  ArjReader& r = arj_reader;
  ArjInput& in = r.in;
  int32_t avail = in.block_len - in.block_pos;
  if (r.comp_size < avail) avail = r.comp_size;
  if (avail < 2 * kFastInputMargin) return false;
  // The stream's next bit, counted in bits from the block's start.
  const int32_t at = 8 * in.block_pos - (16 + r.holder_bits) - ahead;
  if (at < 0) return false;
  b.in = in.block + (at >> 3);
  b.start = in.block + in.block_pos;
  b.end = b.start + avail;
  b.buf = 0;
  b.count = 0;
  fast_bits_refill(b);
  fast_bits_drop(b, at & 7);
  return true;
}

// Hands the stream back to the careful bit input exactly where the 32-bit
// form stands, whatever it held on entry (the caller's holder starts
// empty): bit_buffer's 16 bits and the holder's 0 to 7 read anew from the
// block buffer, which may give back bytes the careful input took before
// the entry. Needs the margin that fast_bits_room keeps.
inline void fast_bits_leave_exact(FastBits32& b) {
  ArjReader& r = arj_reader;
  ArjInput& in = r.in;
  // The register's first bit, in bits from the block's start: `in` is
  // `count` bits past it.
  const int32_t at = 8 * static_cast<int32_t>(b.in - in.block) - b.count;
  const int32_t pos = (at + 16 + 7) >> 3;
  const uint32_t word = load_be(in.block + (at >> 3), static_cast<uint32_t*>(nullptr));
  r.bit_buffer = static_cast<uint16_t>((word << (at & 7)) >> 16);
  r.holder_bits = 8 * pos - 16 - at;
  // The last byte taken; its upper bits are the last bits of bit_buffer.
  r.byte_holder = in.block[pos - 1];
  r.comp_size -= pos - static_cast<int32_t>(b.start - in.block);
  in.block_pos = pos;
}

// The tree walk of lookup_symbol over a 16-bit look-ahead: the symbol, or -1
// when the tables lead nowhere within the longest code.
inline int fast_tree_walk(int v, uint32_t lookahead, int table_bits, int symbol_count) {
  const ArjReader& r = arj_reader;
  uint32_t probe = 1u << (15 - table_bits);
  for (int steps = 16 - table_bits; v >= symbol_count; --steps) {
    if (steps == 0) return -1;
    v = (lookahead & probe) ? r.one_child[v] : r.zero_child[v];
    probe >>= 1;
  }
  return v;
}

inline void copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t t;
  std::memcpy(&t, src, 8);
  std::memcpy(dst, &t, 8);
}

inline void copy4(uint8_t* dst, const uint8_t* src) {
  uint32_t t;
  std::memcpy(&t, src, 4);
  std::memcpy(dst, &t, 4);
}

// The bytes a wide copy may write past a match's end: methods 1 to 3 copy
// 32 bytes at once first, which a short match passes by up to 29, and
// 16-byte steps after that, which pass it by up to 15.
constexpr int kCopyOverrun = 32;

// A match copied the careful way: byte by byte, front to back (a source that
// overlaps the bytes being written repeats them), both positions wrapping at
// the window's end, the window written out the moment its last byte is
// stored. `flushes` counts the windows written out. ARJ_OK, or the status
// write_decoded raised, which ends the copy at once.
inline int16_t wrapping_match_copy(uint8_t* w, int32_t& pos, int32_t src, int length, int& flushes) {
  for (int k = 0; k < length; ++k) {
    w[pos] = w[src];
    if (++pos == kArjWindowSize) {
      ARJ_FORWARD(write_decoded(w, kArjWindowSize));
      pos = 0;
      ++flushes;
    }
    if (++src == kArjWindowSize) src = 0;
  }
  return ARJ_OK;
}

// A fast step writes at most one match or a few literals: it starts only
// below this write position, so it never reaches the window's end (where
// the careful loop writes the window out), nor does a wide copy's overrun.
constexpr int32_t kFastWindowLimit = kArjWindowSize - 256 - kCopyOverrun;
