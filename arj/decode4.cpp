// Method 4: LZ77 over the same 26624-byte window, without Huffman codes.
// Each item starts with a length code (a unary prefix of up to seven 1 bits
// and as many value bits): 0 is a literal byte in 8 plain bits, c >= 1 a
// match of c + 2 bytes whose distance follows as a second code (up to four
// 1 bits, then 9 value bits plus one per 1 bit).
//
// The bits reach the codes through a 16-bit holder (m4_bits, valid bits at
// the top) that takes them from the bit input in blocks; the bit sequence
// read is exactly the compressed stream.
#include <cstring>

#include "arj/fastbits.h"
#include "arj/internal.h"
#include "platform/files.h"

namespace {

void m4_refill() {
  ArjReader& r = arj_reader;
  r.m4_bits = static_cast<uint16_t>(r.m4_bits | (r.bit_buffer >> r.m4_bit_count));
  bits_fill(16 - r.m4_bit_count);
  r.m4_bit_count = 16;
}

int m4_take_bit() {
  ArjReader& r = arj_reader;
  if (r.m4_bit_count <= 0) m4_refill();
  int bit = r.m4_bits >> 15;
  r.m4_bits = static_cast<uint16_t>(r.m4_bits << 1);
  --r.m4_bit_count;
  return bit;
}

// w is 1 to 13.
int m4_take_bits(int w) {
  ArjReader& r = arj_reader;
  if (r.m4_bit_count < w) m4_refill();
  int x = r.m4_bits >> (16 - w);
  r.m4_bits = static_cast<uint16_t>(r.m4_bits << w);
  r.m4_bit_count = static_cast<int16_t>(r.m4_bit_count - w);
  return x;
}

int m4_decode_value(int width, int step, int stop) {
  int base = 0;
  while (width < stop) {
    if (m4_take_bit() == 0) break;
    base += step;
    step <<= 1;
    ++width;
  }
  if (width == 0) return 0;
  return base + m4_take_bits(width);
}

// One item the careful way: through the holder, every byte of a match
// through the wrap and flush tests.
int16_t careful_step(uint8_t* w, int32_t& pos, int64_t& produced) {
  ArjReader& r = arj_reader;
  int c = m4_decode_length();
  if (c == 0) {
    if (r.m4_bit_count < 8) m4_refill();
    uint8_t byte = static_cast<uint8_t>(r.m4_bits >> 8);
    r.m4_bits = static_cast<uint16_t>(r.m4_bits << 8);
    r.m4_bit_count = static_cast<int16_t>(r.m4_bit_count - 8);
    ++produced;
    w[pos++] = byte;
    if (pos == kArjWindowSize) {
      ARJ_FORWARD(write_decoded(w, kArjWindowSize));
      pos = 0;
    }
    return ARJ_OK;
  }
  const int length = c + 2;
  produced += length;
  int32_t src = pos - m4_decode_position() - 1;
  if (src < 0) src += kArjWindowSize;
  int flushes = 0;
  return wrapping_match_copy(w, pos, src, length, flushes);
}

// The number of 1 bits at the top of the register, at most `most`.
inline int leading_ones(uint64_t buf, int most) {
  // The stop bit keeps the count at `most` and the argument nonzero.
  const uint64_t x = ~buf | (1ull << (63 - most));
#if defined(__GNUC__)
  return __builtin_clzll(x);
#else
  int n = 0;
  while (!(x & (1ull << (63 - n)))) ++n;
  return n;
#endif
}

// Items while the input and the window are far from their ends: the codes
// read from a wide register (a prefix's 1 bits counted at once), match
// copies in whole steps. The results are the careful step's.
void fast_run(FastBits& io, uint8_t* w, int32_t& pos_io, int64_t& produced_io) {
  // A copy the compiler can keep in registers: the window's byte stores
  // could otherwise alias the caller's object and force it to memory.
  FastBits b = io;
  int32_t pos = pos_io;
  int64_t produced = produced_io;
  const int64_t orig = arj_reader.orig_size;
  // A step makes up to six literals before it looks at orig_size again,
  // so it starts only while more than five bytes are wanted.
  while (pos < kFastWindowLimit && produced < orig - 5 && fast_bits_room(b)) {
    fast_bits_refill(b);  // 56 bits: six literals, or a length code and a position code (31 at most)
    if (!(b.buf >> 63)) {
      // Length code 0: a literal in the next 8 bits. Literals come in
      // runs: up to five more are taken from the same refill.
      int n = 0;
      do {
        w[pos + n] = static_cast<uint8_t>(b.buf >> 55);
        fast_bits_drop(b, 9);
      } while (++n < 6 && !(b.buf >> 63));
      pos += n;
      produced += n;
      continue;
    }
    const int n = leading_ones(b.buf, 7);
    fast_bits_drop(b, n < 7 ? n + 1 : n);
    const int c = (1 << n) - 1 + static_cast<int>(fast_bits_peek(b, n));
    fast_bits_drop(b, n);
    const int length = c + 2;
    produced += length;
    const int j = leading_ones(b.buf, 4);
    fast_bits_drop(b, j < 4 ? j + 1 : j);
    const int width = 9 + j;
    const int d = ((1 << j) - 1) * 512 + static_cast<int>(fast_bits_peek(b, width));
    fast_bits_drop(b, width);
    int32_t src = pos - d - 1;
    if (src < 0) src += kArjWindowSize;
    fast_match_copy(w, pos, src, length);
    pos += length;
  }
  io = b;
  pos_io = pos;
  produced_io = produced;
}

int16_t decode_into(uint8_t* w) {
  ArjReader& r = arj_reader;
  bits_init();
  r.m4_bits = 0;
  r.m4_bit_count = 0;
  int32_t pos = 0;
  int64_t produced = 0;  // may pass orig_size by the last match
  if (r.orig_size > 0) {
    do {
      if (!r.careful_only && pos < kFastWindowLimit) {
        FastBits b;
        if (fast_bits_enter(b, r.m4_bits, r.m4_bit_count)) {
          fast_run(b, w, pos, produced);
          r.m4_bit_count = static_cast<int16_t>(fast_bits_leave(b, &r.m4_bits));
          if (produced >= r.orig_size) break;
        }
      }
      ARJ_FORWARD(careful_step(w, pos, produced));
    } while (produced < r.orig_size);
  }
  if (pos != 0) ARJ_FORWARD(write_decoded(w, pos));
  return ARJ_OK;
}

}  // namespace

int m4_decode_length() { return m4_decode_value(0, 1, 7); }
int m4_decode_position() { return m4_decode_value(9, 512, 13); }

int16_t decode_method_4() {
  ArjReader& r = arj_reader;
  uint8_t* w = alloc_or_fail(kArjWindowSize);
  if (!w) return ARJ_E_NO_MEMORY;
  // A distance may reach before the entry's first byte, where this entry has
  // written nothing; the window starts as zeros so such a copy gives zeros
  // and never bytes of an earlier entry or of the heap.
  std::memset(w, 0, kArjWindowSize);
  r.window = w;
  int16_t status = decode_into(w);
  zk::files().free(w);
  r.window = nullptr;
  return status;
}
