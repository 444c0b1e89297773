// Method 4: LZ77 over the same 26624-byte window, without Huffman codes.
// Each item starts with a length code (a unary prefix of up to seven 1 bits
// and as many value bits): 0 is a literal byte in 8 plain bits, c >= 1 a
// match of c + 2 bytes whose distance follows as a second code (up to four
// 1 bits, then 9 value bits plus one per 1 bit).
//
// The careful loop's bits reach the codes through a 16-bit holder
// (m4_bits, valid bits at the top) that takes them from the bit input in
// blocks; the bit sequence read is exactly the compressed stream. The fast
// loop reads the same sequence from a 32-bit register, which starts at the
// holder's first bit and hands back an empty holder.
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

// An entry of the fast loop's code tables: the bits a code takes (prefix
// and value bits), and what the number those bits make, prefix included,
// is added to for the length or distance.
struct CodeEntry {
  int32_t bias;
  uint8_t bits;
};

// The entry for a code that begins with `ones` 1 bits out of at most
// `most` (a 0 ends fewer), then `first` + ones value bits that are added
// to `base`.
constexpr CodeEntry code_entry(int ones, int most, int first, int32_t base) {
  const int prefix = ones < most ? ones + 1 : ones;
  const int value_bits = first + ones;
  const int32_t prefix_value = ones < most ? ((1 << ones) - 1) << 1 : (1 << ones) - 1;
  return CodeEntry{base - (prefix_value << value_bits), static_cast<uint8_t>(prefix + value_bits)};
}

// Length codes of matches, by the 6 bits after their first (a 1; see
// take_match_length), which tell the whole prefix: n 1 bits (1 to 7),
// then n value bits added to 2^n + 1.
struct LengthTable {
  CodeEntry e[64];
  constexpr LengthTable() : e() {
    for (int i = 0; i < 64; ++i) {
      int n = 1;
      while (n < 7 && (i >> (6 - n)) & 1) ++n;
      e[i] = code_entry(n, 7, 0, (1 << n) + 1);
    }
  }
};
constexpr LengthTable kLengthCodes;

// Position codes, by their first 4 bits, which tell the whole prefix: j 1
// bits (0 to 4), then 9 + j value bits added to (2^j - 1) * 512.
struct PositionTable {
  CodeEntry e[16];
  constexpr PositionTable() : e() {
    for (int i = 0; i < 16; ++i) {
      int j = 0;
      while (j < 4 && (i >> (3 - j)) & 1) ++j;
      e[i] = code_entry(j, 4, 9, ((1 << j) - 1) * 512);
    }
  }
};
constexpr PositionTable kPositionCodes;

// The match length (3 to 256) of the length code at the top of the
// register, which starts with a 1 bit and has 14 bits or more.
inline int take_match_length(FastBits32& b) {
  const CodeEntry e = kLengthCodes.e[b.buf >> 25 & 63];
  const int length = static_cast<int>(b.buf >> (32 - e.bits)) + e.bias;
  fast_bits_drop(b, e.bits);
  return length;
}

// The distance less one (0 to 15871) of the position code at the top of
// the register, which has 17 bits or more.
inline int take_distance(FastBits32& b) {
  const CodeEntry e = kPositionCodes.e[b.buf >> 28];
  const int d = static_cast<int>(b.buf >> (32 - e.bits)) + e.bias;
  fast_bits_drop(b, e.bits);
  return d;
}

// The farthest a distance reaches back: a position code's largest value
// (15 * 512 + 8191) plus one. That is less than the window less the
// longest match and a copy's overrun, so the bytes just past a match's end
// are never read again before this round of the window writes them anew:
// a copy may write over them without putting them back.
constexpr int32_t kFarthestSource = 15872;
static_assert(kFarthestSource + 256 + kCopyOverrun < kArjWindowSize, "a copy's overrun is history still read");

// A match copy of the fast loop, which cannot reach the window's end with
// its write position plus kCopyOverrun, with the result of the byte-by-byte
// copy: a source that overlaps the bytes being written repeats them.
void m4_match_copy(uint8_t* dst, uint8_t* w, int32_t src, int length) {
  const uint8_t* s = w + src;
  if (s < dst) {
    const int32_t gap = static_cast<int32_t>(dst - s);
    if (gap >= 16) {
      // 16-byte steps, the last one past the match's end: each reads bytes
      // 16 or more behind the write position, which are final. Most
      // matches take one step.
      int k = 0;
      do {
        copy8(dst + k, s + k);
        copy8(dst + k + 8, s + k + 8);
        k += 16;
      } while (k < length);
    } else if (gap >= 8) {
      // 8-byte steps, the same way.
      int k = 0;
      do {
        copy8(dst + k, s + k);
        k += 8;
      } while (k < length);
    } else if (gap >= 4) {
      // 4-byte steps, the same way (binary data repeats with periods like
      // 4 or 6 bytes).
      int k = 0;
      do {
        copy4(dst + k, s + k);
        k += 4;
      } while (k < length);
    } else if (gap != 3) {
      // A period of 1 or 2 bytes, which divides 4: the pattern in a word,
      // stored in 4-byte steps.
      const uint8_t pattern[4] = {s[0], s[gap - 1], s[0], s[gap - 1]};
      int k = 0;
      do {
        std::memcpy(dst + k, pattern, 4);
        k += 4;
      } while (k < length);
    } else {
      for (int k = 0; k < length; ++k) dst[k] = s[k];
    }
  } else if (src + length + 8 <= kArjWindowSize) {
    // The source lies ahead of the write position (bytes of the window's
    // previous round), farther than any match and its overrun reach.
    int k = 0;
    do {
      copy8(dst + k, s + k);
      k += 8;
    } while (k < length);
  } else {
    for (int k = 0; k < length; ++k) {
      dst[k] = w[src];
      if (++src == kArjWindowSize) src = 0;
    }
  }
}

// Items while the input is far from its end: the codes read from a 32-bit
// register (a length or position code in one table access), match copies
// in whole steps. Items that cannot reach the window's end (pos below
// kFastWindowLimit) make no test for it; near the end, single items are
// stored with every test and the window is written out when full. Returns
// near the input's end, once orig_size bytes are made, or with the status
// write_decoded raised; the results are the careful step's. Out of line,
// so that the registers it needs are allotted without the caller's.
[[gnu::noinline]] int16_t fast_run(FastBits32& io, uint8_t* w, int32_t& pos_io, int64_t& produced_io) {
  constexpr int kRunMost = 2;  // literals per refill: 2 * 9 bits of the 24
  // Copies the compiler can keep in registers: the window's byte stores
  // could otherwise alias the caller's object and force them to memory.
  FastBits32 b = io;
  int32_t pos = pos_io;
  // Bytes made before the window's current round: produced is pos + before.
  int64_t before = produced_io - pos_io;
  const int64_t orig = arj_reader.orig_size;
  // The last place where a step still has kFastInputMargin bytes to load.
  const uint8_t* const in_stop = b.end - kFastInputMargin;
  int16_t status = ARJ_OK;
  while (pos + before < orig) {
    // A step makes up to kRunMost literals before it looks at orig_size
    // again, so it starts only while that many bytes are wanted. (Bytes
    // are still wanted here: entry_stop is pos or more.)
    const int64_t entry_stop = orig - before - (kRunMost - 1);
    uint8_t* const stop = w + (entry_stop < kFastWindowLimit ? static_cast<int32_t>(entry_stop) : kFastWindowLimit);
    uint8_t* out = w + pos;
    while (out < stop && b.in <= in_stop) {
      fast_bits_refill(b);  // 24 bits: two literals, or a length code (14 at most)
      if (!(b.buf >> 31)) {
        // Length code 0: a literal in the next 8 bits; often another follows.
        out[0] = static_cast<uint8_t>(b.buf >> 23);
        fast_bits_drop(b, 9);
        if (!(b.buf >> 31)) {
          out[1] = static_cast<uint8_t>(b.buf >> 23);
          fast_bits_drop(b, 9);
          out += 2;
        } else {
          out += 1;
        }
        continue;
      }
      const int length = take_match_length(b);
      fast_bits_refill(b);  // 24 bits: a position code (17 at most)
      const int d = take_distance(b);
      int32_t src = static_cast<int32_t>(out - w) - d - 1;
      if (src < 0) src += kArjWindowSize;
      m4_match_copy(out, w, src, length);
      out += length;
    }
    pos = static_cast<int32_t>(out - w);
    if (pos + before >= orig || !fast_bits_room(b)) break;
    // Near the window's end or orig_size: one item, with every test.
    fast_bits_refill(b);
    if (!(b.buf >> 31)) {
      w[pos] = static_cast<uint8_t>(b.buf >> 23);
      fast_bits_drop(b, 9);
      if (++pos == kArjWindowSize) {
        status = write_decoded(w, kArjWindowSize);
        if (status) break;
        pos = 0;
        before += kArjWindowSize;
      }
      continue;
    }
    const int length = take_match_length(b);
    fast_bits_refill(b);
    const int d = take_distance(b);
    int32_t src = pos - d - 1;
    if (src < 0) src += kArjWindowSize;
    int flushes = 0;
    status = wrapping_match_copy(w, pos, src, length, flushes);
    before += int64_t{flushes} * kArjWindowSize;
    if (status) break;
  }
  io = b;
  pos_io = pos;
  produced_io = pos + before;
  return status;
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
      if (!r.careful_only) {
        // The fast loop starts from the holder's first bit, read anew; it
        // hands back an empty holder.
        FastBits32 b;
        if (fast_bits_enter_behind(b, r.m4_bit_count)) {
          ARJ_FORWARD(fast_run(b, w, pos, produced));
          fast_bits_leave_exact(b);
          r.m4_bits = 0;
          r.m4_bit_count = 0;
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
