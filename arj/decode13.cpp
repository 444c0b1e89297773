// Methods 1 to 3: LZ77 over a 26624-byte window, with static canonical
// Huffman codes sent afresh for each block. A block is: a 16-bit symbol
// count (0 means 65536), the code-length code (19 symbols), the lengths of
// the char/length code (510 symbols: bytes 0-255, match lengths 3-256), the
// position code (17 symbols, each followed by extra bits), then the symbols.
//
// The stream's consistency is checked where a bad value would reach outside
// the arrays or the window: counts above a code's symbol count, a single
// value that is no symbol, a zero run past the end of the length list, a
// distance of 26624 or more, or one that reaches before the entry's first
// byte. Each is reported as ARJ_E_BAD_TABLE.
#include <cstring>

#include "arj/fastbits.h"
#include "arj/internal.h"
#include "platform/files.h"

namespace {

constexpr int kCharLenSymbols = 510;
constexpr int kCodeLenSymbols = 19;
constexpr int kPositionSymbols = 17;
// A match copy whose source lies behind the write position and whose write
// position is below this cannot reach the window's end: 26624 - 257, one more
// than the longest match.
constexpr int kPlainCopyLimit = kArjWindowSize - 257;

}  // namespace

int16_t read_aux_lengths(int symbol_count, int count_bits, int special_index) {
  ArjReader& r = arj_reader;
  int n = bits_get(count_bits);
  if (n == 0) {
    // A code of one symbol, which takes no bits.
    int v = bits_get(count_bits);
    if (v >= symbol_count) return arj_fail(ARJ_E_BAD_TABLE);
    std::memset(r.aux_lengths, 0, static_cast<std::size_t>(symbol_count));
    for (uint16_t& e : r.aux_table) e = static_cast<uint16_t>(v);
    return ARJ_OK;
  }
  if (n > symbol_count) return arj_fail(ARJ_E_BAD_TABLE);
  int i = 0;
  while (i < n) {
    // Three bits; 7 continues in unary: 7 plus the number of 1 bits that
    // follow before a 0, looked at within the rest of bit_buffer.
    int v = r.bit_buffer >> 13;
    if (v == 7) {
      for (uint32_t probe = 1u << 12; r.bit_buffer & probe; probe >>= 1) ++v;
    }
    bits_fill(v < 7 ? 3 : v - 3);
    r.aux_lengths[i++] = static_cast<uint8_t>(v);
    if (i == special_index) {
      // At most 3 more zeros after the third: still inside the array.
      int z = bits_get(2);
      while (z-- > 0) r.aux_lengths[i++] = 0;
    }
  }
  for (; i < symbol_count; ++i) r.aux_lengths[i] = 0;
  return build_decode_table(symbol_count, r.aux_lengths, 8, r.aux_table, 256);
}

int16_t read_cl_lengths() {
  ArjReader& r = arj_reader;
  int n = bits_get(9);
  if (n == 0) {
    int v = bits_get(9);
    if (v >= kCharLenSymbols) return arj_fail(ARJ_E_BAD_TABLE);
    std::memset(r.cl_lengths, 0, sizeof r.cl_lengths);
    for (uint16_t& e : r.cl_table) e = static_cast<uint16_t>(v);
    return ARJ_OK;
  }
  if (n > kCharLenSymbols) return arj_fail(ARJ_E_BAD_TABLE);
  int i = 0;
  while (i < n) {
    int v;
    ARJ_FORWARD(lookup_symbol(r.aux_table, 8, kCodeLenSymbols, r.aux_lengths, &v));
    if (v <= 2) {
      int run = v == 0 ? 1 : v == 1 ? bits_get(4) + 3 : bits_get(9) + 20;
      if (i + run > kCharLenSymbols) return arj_fail(ARJ_E_BAD_TABLE);
      std::memset(r.cl_lengths + i, 0, static_cast<std::size_t>(run));
      i += run;
    } else {
      r.cl_lengths[i++] = static_cast<uint8_t>(v - 2);
    }
  }
  std::memset(r.cl_lengths + i, 0, static_cast<std::size_t>(kCharLenSymbols - i));
  return build_decode_table(kCharLenSymbols, r.cl_lengths, 12, r.cl_table, 4096);
}

int16_t decode_char_len(int* symbol) {
  ArjReader& r = arj_reader;
  if (r.block_remaining == 0) {
    r.block_remaining = bits_get(16);
    ++r.block_serial;  // the codes change, whether or not they build
    ARJ_FORWARD(read_aux_lengths(kCodeLenSymbols, 5, 3));
    ARJ_FORWARD(read_cl_lengths());
    ARJ_FORWARD(read_aux_lengths(kPositionSymbols, 5, -1));
  }
  // A count of 0 wraps to 65535 here: such a block carries 65536 symbols.
  --r.block_remaining;
  return lookup_symbol(r.cl_table, 12, kCharLenSymbols, r.cl_lengths, symbol);
}

int16_t decode_position(int* distance) {
  ArjReader& r = arj_reader;
  int p;
  ARJ_FORWARD(lookup_symbol(r.aux_table, 8, kPositionSymbols, r.aux_lengths, &p));
  if (p != 0) p = static_cast<uint16_t>((1u << (p - 1)) + bits_get(p - 1));
  *distance = p;
  return ARJ_OK;
}

namespace {

// One symbol the careful way: every test made, the window written out the
// moment its last byte is stored.
int16_t careful_step(uint8_t* w, int32_t& pos, int64_t& produced) {
  int c;
  ARJ_FORWARD(decode_char_len(&c));
  if (c <= 255) {
    ++produced;
    w[pos++] = static_cast<uint8_t>(c);
    if (pos == kArjWindowSize) {
      ARJ_FORWARD(write_decoded(w, kArjWindowSize));
      pos = 0;
    }
    return ARJ_OK;
  }
  const int length = c - 253;
  int d;
  ARJ_FORWARD(decode_position(&d));
  if (d >= kArjWindowSize || d >= produced) return arj_fail(ARJ_E_BAD_TABLE);
  produced += length;
  int32_t src = pos - d - 1;
  if (src < 0) src += kArjWindowSize;
  if (src < pos && pos < kPlainCopyLimit) {
    // Front to back, byte by byte: an overlapping source repeats the
    // bytes just written.
    for (int k = 0; k < length; ++k) w[pos++] = w[src++];
    return ARJ_OK;
  }
  for (int k = 0; k < length; ++k) {
    w[pos] = w[src];
    if (++pos == kArjWindowSize) {
      ARJ_FORWARD(write_decoded(w, kArjWindowSize));
      pos = 0;
    }
    if (++src == kArjWindowSize) src = 0;
  }
  return ARJ_OK;
}

// Packs a lookup table with its code lengths: a symbol's entry holds its
// length beside it; a tree node's entry holds the node and length 0, and
// the walk finds the length at its end.
void pack_table(const uint16_t* table, int size, int symbol_count, const uint8_t* lengths,
                uint16_t* packed) {
  for (int i = 0; i < size; ++i) {
    const uint16_t v = table[i];
    packed[i] = static_cast<uint16_t>(v < symbol_count ? v | lengths[v] << 10 : v);
  }
}

// The length of a packed entry's code, and its symbol (after a tree walk
// for long codes): -1 when the tables lead nowhere.
inline int unpack(uint16_t e, uint64_t buf, int table_bits, int symbol_count, const uint8_t* lengths,
                  int* length) {
  int v = e & 0x3FF;
  if (v < symbol_count) {
    *length = e >> 10;
    return v;
  }
  v = fast_tree_walk(v, static_cast<uint32_t>(buf >> 48), table_bits, symbol_count);
  if (v >= 0) *length = lengths[v];
  return v;
}

// Symbols of the current block while the input is far from its end: the
// bits in a wide register, one table access for most codes, match copies in
// whole steps where they cannot reach the window's end. Returns at the
// block's end, near the input's end, once orig_size bytes are made, or with
// a raised status; the results are the careful step's.
int16_t fast_run(FastBits& io, uint8_t* w, int32_t& pos_io, int64_t& produced_io) {
  // A copy the compiler can keep in registers: the window's byte stores
  // could otherwise alias the caller's object and force it to memory.
  FastBits b = io;
  ArjReader& r = arj_reader;
  if (r.fast_serial != r.block_serial) {
    pack_table(r.cl_table, 4096, kCharLenSymbols, r.cl_lengths, r.fast_cl);
    pack_table(r.aux_table, 256, kPositionSymbols, r.aux_lengths, r.fast_pos);
    r.fast_serial = r.block_serial;
  }
  const uint16_t* const cl = r.fast_cl;
  const uint16_t* const pt = r.fast_pos;
  int32_t pos = pos_io;
  int64_t produced = produced_io;
  uint16_t remaining = r.block_remaining;
  const int64_t orig = r.orig_size;
  int16_t status = ARJ_OK;
  while (remaining != 0 && produced < orig && fast_bits_room(b)) {
    fast_bits_refill(b);  // 56 bits: a code, a position code and its extra bits
    int len;
    const int c = unpack(cl[b.buf >> 52], b.buf, 12, kCharLenSymbols, r.cl_lengths, &len);
    if (c < 0) {
      status = arj_fail(ARJ_E_BAD_TABLE);
      break;
    }
    fast_bits_drop(b, len);
    --remaining;
    if (c <= 255) {
      w[pos] = static_cast<uint8_t>(c);
      ++produced;
      if (++pos == kArjWindowSize) {
        status = write_decoded(w, kArjWindowSize);
        if (status) break;
        pos = 0;
      }
      // Literals come in runs: at least 40 bits are left and a code takes
      // at most 16, so a next literal that the table gives at once is taken
      // without a refill. Anything else waits for the next round.
      if (remaining == 0 || produced >= orig) continue;
      const uint16_t e2 = cl[b.buf >> 52];
      if ((e2 & 0x3FF) > 255) continue;
      fast_bits_drop(b, e2 >> 10);
      --remaining;
      w[pos] = static_cast<uint8_t>(e2);
      ++produced;
      if (++pos == kArjWindowSize) {
        status = write_decoded(w, kArjWindowSize);
        if (status) break;
        pos = 0;
      }
      continue;
    }
    const int length = c - 253;
    const int p = unpack(pt[b.buf >> 56], b.buf, 8, kPositionSymbols, r.aux_lengths, &len);
    if (p < 0) {
      status = arj_fail(ARJ_E_BAD_TABLE);
      break;
    }
    fast_bits_drop(b, len);
    int d = p;
    if (p > 1) {
      d = (1 << (p - 1)) + static_cast<int>(fast_bits_peek(b, p - 1));
      fast_bits_drop(b, p - 1);
    }
    if (d >= kArjWindowSize || d >= produced) {
      status = arj_fail(ARJ_E_BAD_TABLE);
      break;
    }
    produced += length;
    int32_t src = pos - d - 1;
    if (src < 0) src += kArjWindowSize;
    if (pos < kFastWindowLimit) {
      fast_match_copy(w, pos, src, length);
      pos += length;
      continue;
    }
    // Near the window's end: byte by byte, written out when full.
    for (int k = 0; k < length; ++k) {
      w[pos] = w[src];
      if (++pos == kArjWindowSize) {
        status = write_decoded(w, kArjWindowSize);
        if (status) break;
        pos = 0;
      }
      if (++src == kArjWindowSize) src = 0;
    }
    if (status) break;
  }
  io = b;
  pos_io = pos;
  produced_io = produced;
  r.block_remaining = remaining;
  return status;
}

// The decode loop proper; the window is allocated around it.
int16_t decode_into(uint8_t* w) {
  ArjReader& r = arj_reader;
  r.block_remaining = 0;
  bits_init();
  int32_t pos = 0;
  int64_t produced = 0;  // may pass orig_size by the last match
  if (r.orig_size > 0) {
    do {
      // A block header is read by the careful step.
      if (!r.careful_only && r.block_remaining != 0) {
        FastBits b;
        if (fast_bits_enter(b, 0, 0)) {
          ARJ_FORWARD(fast_run(b, w, pos, produced));
          uint16_t none;
          fast_bits_leave(b, &none);  // nothing rode in front of the input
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

int16_t decode_methods_1_3() {
  ArjReader& r = arj_reader;
  uint8_t* w = alloc_or_fail(kArjWindowSize);
  if (!w) return ARJ_E_NO_MEMORY;
  r.window = w;
  int16_t status = decode_into(w);
  zk::files().free(w);
  r.window = nullptr;
  return status;
}
