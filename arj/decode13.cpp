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

// The entries of the fast decoding tables. A char/length entry (16 bits,
// so that the table's 4096 take 8 KB and share the first-level cache with
// the window): the code's length in the low 5 bits, the symbol above them,
// so that an entry below kFirstMatch is a literal; with kTree it stands
// for the codes longer than the table that begin with its bits. A position
// entry (32 bits, see make_position_table): the bits the code and its extra
// bits take, and what turns them into the distance.
constexpr uint32_t kFirstMatch = 256 << 5;
constexpr uint32_t kTree = 0x8000;

inline uint64_t char_len_entry(int v, int len) { return static_cast<uint32_t>(v) << 5 | static_cast<uint32_t>(len); }
// An entry with kTree holds, in its low bits, the tree node where codes
// longer than the table go on.
inline uint64_t char_len_node(int v) { return static_cast<uint32_t>(v) | kTree; }

// The byte of a literal's entry, the length of a match's, and the bits
// either code takes.
inline uint8_t entry_byte(uint32_t e) { return static_cast<uint8_t>(e >> 5); }
inline int entry_match_length(uint32_t e) { return static_cast<int>(e >> 5) - 253; }
inline int entry_bits(uint32_t e) { return static_cast<int>(e & 31); }

// Fills the cells of a complete code's codes of up to `bits` bits in a
// table of 2^bits cells, from its symbols in canonical order and the count
// of codes of each length: each code its run of cells, in order. Returns
// the first cell after them, where the longer codes begin.
template <uint64_t (*Entry)(int, int)>
int fill_short_codes(const uint16_t* order, const uint16_t* count, int bits, uint16_t* table) {
  uint16_t* cell = table;
  const uint16_t* sym = order;
  for (int len = 1; len <= bits; ++len) {
    const int n = 1 << (bits - len);
    for (const uint16_t* end = sym + count[len]; sym < end; ++sym) {
      const uint16_t e = static_cast<uint16_t>(Entry(*sym, len));
      if (n >= 4) {
        // Four cells a store: a block's table is made anew for every block.
        const uint64_t e4 = uint64_t{e} * 0x0001000100010001u;
        for (int c = 0; c < n; c += 4) std::memcpy(cell + c, &e4, 8);
      } else {
        for (int c = 0; c < n; ++c) cell[c] = e;
      }
      cell += n;
    }
  }
  return static_cast<int>(cell - table);
}

// A careful table's cell: the symbol itself.
uint64_t symbol_entry(int v, int) { return static_cast<uint64_t>(v); }

// Fills the careful char/length table's cells of the short codes where
// read_cl_lengths left them for later; nothing when it did not.
void settle_cl_table() {
  ArjReader& r = arj_reader;
  if (!r.cl_fill_pending) return;
  fill_short_codes<symbol_entry>(r.cl_order, r.cl_count, 12, r.cl_table);
  r.cl_fill_pending = false;
}

// The zeros that code-length symbol v (0, 1 or 2) stands for among the
// char/length code's lengths, taking the count bits that follow 1 and 2.
inline int take_zero_run(FastBits32& b, int v) {
  if (v == 0) return 1;
  const int bits = v == 1 ? 4 : 9;
  const int run = static_cast<int>(fast_bits_peek(b, bits)) + (v == 1 ? 3 : 20);
  fast_bits_drop(b, bits);
  return run;
}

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

namespace {

// Lengths of the char/length code from i on, up to n of them, while the
// input is far from its end: the careful loop of read_cl_lengths over the
// 32-bit register, with its results (the walk of a code longer than the
// table, the zero runs and their bound). Counts the nonzero lengths in
// count, as the careful loop does. Its own table holds a code-length
// symbol and the bits its code takes in one entry (a char/length entry's
// layout), so that one load serves a code, and the register is refilled
// beside that load: the codes' bits pass through one chain of shifts and
// loads, which sets the pace.
int16_t fast_cl_lengths(int& i_io, int n, uint16_t* count) {
  ArjReader& r = arj_reader;
  FastBits32 b;
  if (!fast_bits_enter_sliding(b)) return ARJ_OK;
  // Cell by cell from the careful table: a symbol takes its code's bits
  // (whatever they are, as lookup_symbol takes them), a node leads to the
  // walk.
  uint16_t table[256];
  for (int c = 0; c < 256; ++c) {
    const int v = r.aux_table[c];
    table[c] = static_cast<uint16_t>(v < kCodeLenSymbols ? char_len_entry(v, r.aux_lengths[v]) : char_len_node(v));
  }
  // Counted in two halves by turns, so that a run of equal lengths (the
  // usual case) does not wait on one counter's store and load after another.
  uint16_t halves[2][17] = {};
  int i = i_io;
  int16_t status = ARJ_OK;
  while (i < n && fast_bits_room(b)) {
    uint32_t e = table[b.buf >> 24];  // 8 bits at least are there
    fast_bits_refill(b);               // 24: a code of 16 at most
    if (e >= kTree) {
      const int v = fast_tree_walk(static_cast<int>(e & ~kTree), b.buf >> 16, 8, kCodeLenSymbols);
      if (v < 0) {
        status = arj_fail(ARJ_E_BAD_TABLE);
        break;
      }
      e = static_cast<uint32_t>(char_len_entry(v, r.aux_lengths[v]));
    }
    fast_bits_drop(b, entry_bits(e));
    const int v = static_cast<int>(e >> 5);
    if (v > 2) {
      ++halves[i & 1][v - 2];
      r.cl_lengths[i++] = static_cast<uint8_t>(v - 2);
      continue;
    }
    fast_bits_refill(b);  // and the run's count of 9 bits at most
    const int run = take_zero_run(b, v);
    if (i + run > kCharLenSymbols) {
      status = arj_fail(ARJ_E_BAD_TABLE);
      break;
    }
    std::memset(r.cl_lengths + i, 0, static_cast<std::size_t>(run));
    i += run;
  }
  fast_bits_leave(b);
  for (int len = 1; len <= 16; ++len) count[len] = static_cast<uint16_t>(count[len] + halves[0][len] + halves[1][len]);
  i_io = i;
  return status;
}

}  // namespace

int16_t read_cl_lengths() {
  ArjReader& r = arj_reader;
  r.cl_complete = false;
  int n = bits_get(9);
  if (n == 0) {
    int v = bits_get(9);
    if (v >= kCharLenSymbols) return arj_fail(ARJ_E_BAD_TABLE);
    std::memset(r.cl_lengths, 0, sizeof r.cl_lengths);
    for (uint16_t& e : r.cl_table) e = static_cast<uint16_t>(v);
    r.cl_fill_pending = false;
    return ARJ_OK;
  }
  if (n > kCharLenSymbols) return arj_fail(ARJ_E_BAD_TABLE);
  // The lengths are counted as they come (all 16 or less: code-length
  // symbols 3 to 18), once for the completeness test and every table.
  uint16_t count[17] = {};
  int i = 0;
  if (!r.careful_only) ARJ_FORWARD(fast_cl_lengths(i, n, count));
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
      ++count[v - 2];
    }
  }
  std::memset(r.cl_lengths + i, 0, static_cast<std::size_t>(kCharLenSymbols - i));
  uint32_t space = 0;
  for (int len = 1; len <= 16; ++len) space += uint32_t{count[len]} << (16 - len);
  if (!r.careful_only && space == 65536) {
    // The fast loop decodes the block from its own table, and the careful
    // loop takes only the few symbols near the input's end, if any: the
    // short codes' 4096 cells or so wait until it needs them. A complete
    // code's table does not depend on what the cells held before.
    std::memcpy(r.cl_count, count, sizeof r.cl_count);
    r.cl_complete = true;
    r.cl_fill_pending = true;
    return build_long_codes(kCharLenSymbols, r.cl_lengths, count, 12, r.cl_table, r.cl_order);
  }
  settle_cl_table();  // any other code keeps cells of the table before it
  return build_decode_table(kCharLenSymbols, r.cl_lengths, 12, r.cl_table, 4096);
}

int16_t read_block_header() {
  ArjReader& r = arj_reader;
  r.block_remaining = bits_get(16);
  ++r.block_serial;  // the codes change, whether or not they build
  ARJ_FORWARD(read_aux_lengths(kCodeLenSymbols, 5, 3));
  ARJ_FORWARD(read_cl_lengths());
  return read_aux_lengths(kPositionSymbols, 5, -1);
}

int16_t decode_char_len(int* symbol) {
  ArjReader& r = arj_reader;
  if (r.block_remaining == 0) ARJ_FORWARD(read_block_header());
  // A count of 0 wraps to 65535 here: such a block carries 65536 symbols.
  --r.block_remaining;
  settle_cl_table();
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

// The window, as two buffers of one round (26624 bytes) each: `cur` holds
// the round being made, up to pos; `prev` the round before it, written out
// already and kept for the matches that reach back into it. At the end of
// a round the two change places, so that no byte is ever moved, and what
// lies after pos in `cur` is two rounds old, never history: a fast copy may
// write past a match's end. The output goes out in whole rounds, each the
// moment its last byte is stored, then what the last round holds.
struct Rounds {
  uint8_t* cur;
  uint8_t* prev;
  int32_t pos;
  int64_t produced;  // may pass orig_size by the last match
};

// Writes the full round out, and the buffers change places.
int16_t end_round(Rounds& w) {
  ARJ_FORWARD(write_decoded(w.cur, kArjWindowSize));
  uint8_t* const done = w.cur;
  w.cur = w.prev;
  w.prev = done;
  w.pos = 0;
  return ARJ_OK;
}

// A match copied the careful way, its distance checked: byte by byte,
// front to back (a source that overlaps the bytes being written repeats
// them), the source d + 1 bytes behind, in the round before while that is
// negative; a round is written out the moment its last byte is stored.
// ARJ_OK, or the status write_decoded raised, which ends the copy at once.
int16_t careful_copy(Rounds& w, int d, int length) {
  w.produced += length;
  int32_t src = w.pos - d - 1;  // -26624 or more
  for (int k = 0; k < length; ++k) {
    w.cur[w.pos] = src < 0 ? w.prev[src + kArjWindowSize] : w.cur[src];
    ++src;
    if (++w.pos == kArjWindowSize) {
      ARJ_FORWARD(end_round(w));
      src -= kArjWindowSize;
    }
  }
  return ARJ_OK;
}

// A literal stored the careful way.
int16_t careful_literal(Rounds& w, uint8_t c) {
  ++w.produced;
  w.cur[w.pos] = c;
  if (++w.pos == kArjWindowSize) return end_round(w);
  return ARJ_OK;
}

// One symbol the careful way: every test made.
int16_t careful_step(Rounds& w) {
  int c;
  ARJ_FORWARD(decode_char_len(&c));
  if (c <= 255) return careful_literal(w, static_cast<uint8_t>(c));
  int d;
  ARJ_FORWARD(decode_position(&d));
  if (d >= kArjWindowSize || d >= w.produced) return arj_fail(ARJ_E_BAD_TABLE);
  return careful_copy(w, d, c - 253);
}

// The position code's fast table (256 entries), made from its careful
// table. An entry holds in its low 5 bits the bits that the code
// and its extra bits take (23 at most), and from bit 7 up, as a signed
// number, what the 32-bit register shifted right to keep just those bits
// needs added to give the distance: its base, less the code's bits in front
// of the extra bits (the cell's first `len` bits, shifted by extra). Taken
// 0 sends the step the tree walk's way (with the node, or the symbol, from
// bit 7): codes longer than the table, a cell's symbol left from an earlier
// block with a code longer than that (as make_fast_cl_table), and a code of no
// bits and no extra bits (a code of the single symbol 0 or 1), which takes
// no bits at all.
void make_position_table(const uint16_t* table, const uint8_t* lengths, uint32_t* fast) {
  for (int c = 0; c < 256;) {
    const int p = table[c];
    const int len = p < kPositionSymbols ? lengths[p] : 16;
    const int extra = p > 1 ? p - 1 : 0;
    uint32_t e;
    // The cells after this one that give the same entry where they hold
    // the same symbol or node: those that share its first len bits, or
    // any, for an entry that does not depend on the cell. A code's cells
    // then take its entry without working it out again.
    int same_to = 256;
    if (len > 8 || len + extra == 0) {
      e = static_cast<uint32_t>(p) << 7;
    } else {
      const int32_t base = p > 1 ? 1 << extra : p;
      const int32_t adjust = base - ((c >> (8 - len)) << extra);
      e = static_cast<uint32_t>(adjust) << 7 | static_cast<uint32_t>(len + extra);
      same_to = (c | ((1 << (8 - len)) - 1)) + 1;
    }
    fast[c++] = e;
    for (; c < same_to && table[c] == p; ++c) fast[c] = e;
  }
}

// Makes the char/length code's fast table from its careful table and
// lengths. A complete code (every bit sequence the start of exactly one
// code) fills the lookup table in one way only: each short code's cells in
// canonical order, then the cells where the long codes' trees hang. Such a
// table is made straight from the canonical order that read_cl_lengths
// left, in runs. Any other table (a code of a single symbol, or one
// accepted only by the completeness test's wrap on damaged data) is
// converted cell by cell; there a cell can hold a symbol left from an
// earlier block. Were its code now longer than the table (the builder's
// checks leave no such cell, but the fast loop's bit count must stay above
// zero whatever the cells hold), it would lead to the tree walk's path,
// which finds the symbol at once: no entry of the table takes more bits
// than the table's own.
void make_fast_cl_table() {
  ArjReader& r = arj_reader;
  constexpr int kSize = 4096;
  if (r.cl_complete) {
    // The cells where longer codes begin lead to their trees.
    for (int c = fill_short_codes<char_len_entry>(r.cl_order, r.cl_count, 12, r.fast_cl); c < kSize; ++c) {
      r.fast_cl[c] = static_cast<uint16_t>(char_len_node(r.cl_table[c]));
    }
    return;
  }
  uint16_t of_symbol[kCharLenSymbols];
  for (int v = 0; v < kCharLenSymbols; ++v) of_symbol[v] = static_cast<uint16_t>(char_len_entry(v, r.cl_lengths[v]));
  for (int i = 0; i < kSize; ++i) {
    const uint16_t v = r.cl_table[i];
    r.fast_cl[i] = v < kCharLenSymbols && r.cl_lengths[v] <= 12 ? of_symbol[v] : static_cast<uint16_t>(char_len_node(v));
  }
}

// The entry of a char/length code longer than the table, found by its tree
// walk from `node` over the 16 bits that begin the code, or UINT32_MAX when
// the tables lead nowhere.
[[gnu::noinline]] uint32_t char_len_tree_entry(int node, uint32_t lookahead) {
  const int v = fast_tree_walk(node, lookahead, 12, kCharLenSymbols);
  return v < 0 ? UINT32_MAX : static_cast<uint32_t>(char_len_entry(v, arj_reader.cl_lengths[v]));
}

// The next char/length code's entry (its bits not yet taken), or
// UINT32_MAX; the register holds 16 bits at least.
inline uint32_t next_char_len(const FastBits32& b, const uint16_t* cl) {
  const uint32_t e = cl[b.buf >> 20];
  return e < kTree ? e : char_len_tree_entry(static_cast<int>(e & ~kTree), b.buf >> 16);
}

// A position code that its table entry leaves to the tree walk (see
// make_position_table), from tree node or symbol `node`, and its extra
// bits: together they can take 31 bits, more than a refill brings, so the
// extra bits come after a refill of their own.
[[gnu::noinline]] int tree_distance(FastBits32& b, int node) {
  const int p = fast_tree_walk(node, b.buf >> 16, 8, kPositionSymbols);
  if (p < 0) return -1;
  fast_bits_drop(b, arj_reader.aux_lengths[p]);
  if (p <= 1) return p;
  fast_bits_refill(b);
  const int extra = p - 1;
  const int d = (1 << extra) + static_cast<int>(fast_bits_peek(b, extra));
  fast_bits_drop(b, extra);
  return d;
}

// Takes a position code and its extra bits from a register of 8 bits at
// least: the distance, or -1 when the tables lead nowhere. The table is
// looked up before the refill, which leaves the register's top bits as they
// are, so that the refill runs beside the lookup instead of before it (the
// step's bits pass through one chain of shifts and loads, which sets its
// pace); after it, the register holds the 23 bits at most that a code of
// the table and its extra bits take.
inline int take_distance(FastBits32& b, const uint32_t* pt) {
  const uint32_t e = pt[b.buf >> 24];
  fast_bits_refill(b);
  const int taken = static_cast<int>(e & 31);
  // The register as the step leaves it, shifted before the test of the
  // entry's kind: the shift then waits on the entry alone.
  const uint32_t rest = b.buf << taken;
  if (taken == 0) {
    // Through a copy, so that `b` itself can stay in registers.
    FastBits32 t = b;
    const int d = tree_distance(t, static_cast<int>(e >> 7));
    b = t;
    return d;
  }
  const int d = static_cast<int>(b.buf >> (32 - taken)) + (static_cast<int32_t>(e) >> 7);
  b.buf = rest;
  b.count -= taken;
  return d;
}

// The fast loop's match copies, whose write position is far from the end
// of the round (a match's end plus kCopyOverrun stays within it). They
// write in whole steps, the last one past the match's end (see Rounds);
// each step reads only bytes that are final.

// A source at least 8 bytes behind, or in the other buffer, where it and
// kCopyOverrun bytes after its end lie within the round. Each step is
// 8-byte moves in turn (a later one reads what an earlier one wrote when
// the source is 8 to 31 behind); as 16-byte moves through a buffer, a
// 32-bit build would also store the buffer.
// The first step, of 32 bytes, stands apart: it is the whole copy for
// nearly all matches, which then need no loop and no test of how the loop
// may be run (a test of the match's length, which the predictor often
// misses).
inline void copy_wide(uint8_t* dst, const uint8_t* s, int length) {
  copy8(dst, s);
  copy8(dst + 8, s + 8);
  copy8(dst + 16, s + 16);
  copy8(dst + 24, s + 24);
  for (int k = 32; k < length; k += 16) {
    copy8(dst + k, s + k);
    copy8(dst + k + 8, s + k + 8);
  }
}

// A source 1 to 7 bytes behind (d + 1): 4-byte steps from 4 on (repeats of
// a short pattern, frequent in binary data), bytes for 2 and 3. A single
// byte repeated, the most frequent of these, is stored 8 bytes a step, the
// first 32 bytes at once (the whole of nearly every such run, with no test
// of its length). The first step stands apart, as in copy_wide.
inline void copy_close(uint8_t* dst, const uint8_t* s, int length, int d) {
  if (d >= 3) {
    copy4(dst, s);
    for (int k = 4; k < length; k += 4) copy4(dst + k, s + k);
  } else if (d == 0) {
    const uint64_t v = s[0] * uint64_t{0x0101010101010101u};
    for (int k = 0; k < 32; k += 8) std::memcpy(dst + k, &v, 8);
    for (int k = 32; k < length; k += 8) std::memcpy(dst + k, &v, 8);
  } else {
    for (int k = 0; k < length; ++k) dst[k] = s[k];
  }
}

// A source that begins in the round before and runs into this one, or ends
// too near that round's end for copy_wide (src, negative, counts from this
// round's start). Kept out of line: rare, and in the fast loop it would
// take registers the loop needs.
[[gnu::noinline]] void copy_across(uint8_t* dst, const uint8_t* cur, const uint8_t* prev, int32_t src, int length) {
  int k = 0;
  for (; k < length && src + k < 0; ++k) dst[k] = prev[src + k + kArjWindowSize];
  for (; k < length; ++k) dst[k] = cur[src + k];
}

// A match of distance d (checked) from src (counted from the start of
// `cur`, negative in the round before) to dst, whose end plus kCopyOverrun
// stays within the round. Most matches take the wide copy, from this round
// or the one before.
inline void fast_copy(uint8_t* dst, const uint8_t* cur, const uint8_t* prev, int32_t src, int d, int length) {
  // The source's buffer is picked without a branch, and one unsigned test
  // finds the sources that run into this round or too near the other's end
  // (src + length + kCopyOverrun from 1 to length + kCopyOverrun - 1).
  // Those include every source behind by 7 or less in the round before.
  const uint8_t* const s = (src >= 0 ? cur : prev + kArjWindowSize) + src;
  const int span = length + kCopyOverrun - 1;
  if (static_cast<uint32_t>(src + span) < static_cast<uint32_t>(span)) {
    copy_across(dst, cur, prev, src, length);
  } else if (d >= 7) {
    copy_wide(dst, s, length);
  } else {
    copy_close(dst, s, length, d);
  }
}

// Symbols of the current block while the input is far from its end: the
// bits in a 32-bit register, one table access for most codes, refills
// beside the lookups, match copies in whole steps. Returns at the block's
// end, near the input's end, once orig_size bytes are made, or with a
// raised status; the results are the careful step's.
//
// Steps that cannot reach the round's end (pos below kFastWindowLimit)
// make no test for it; near the end, single symbols go the careful way.
// Out of line, so that the registers it needs are allotted without the
// caller's.
[[gnu::noinline]] int16_t fast_run(FastBits32& io, Rounds& rw) {
  constexpr int kRunMost = 2;  // literals per look at the margins
  ArjReader& r = arj_reader;
  if (r.fast_serial != r.block_serial) {
    make_fast_cl_table();
    make_position_table(r.aux_table, r.aux_lengths, r.fast_pos);
    r.fast_serial = r.block_serial;
  }
  const uint16_t* const cl = r.fast_cl;
  const uint32_t* const pt = r.fast_pos;
  // Copies the compiler can keep in registers: the window's byte stores
  // could otherwise alias the caller's objects and force them to memory.
  FastBits32 b = io;
  uint8_t* cur = rw.cur;
  const uint8_t* prev = rw.prev;
  uint8_t* out = cur + rw.pos;
  // Bytes made before the current round: produced is pos + before.
  int64_t before = rw.produced - rw.pos;
  uint32_t remaining = r.block_remaining;
  const int64_t orig = r.orig_size;
  int16_t status = ARJ_OK;
  for (;;) {
    // A step makes up to kRunMost symbols and bytes before it looks at
    // orig_size and the block's count again, so it starts only while more
    // than that are wanted. Every symbol makes a byte at least: while fewer
    // than remaining - 1 bytes are made from here on, kRunMost symbols at
    // least are left, and the one test of the write position stands for
    // both (a block whose matches make many bytes comes back here for
    // another such bound).
    int64_t entry_stop = orig - kRunMost - before;
    const int64_t symbol_stop = (out - cur) + static_cast<int64_t>(remaining) - (kRunMost - 1);
    if (symbol_stop < entry_stop) entry_stop = symbol_stop;
    uint8_t* const stop = cur + (entry_stop < kFastWindowLimit ? static_cast<int32_t>(entry_stop) : kFastWindowLimit);
    // In the first round a distance must stay within what was made so far;
    // later the round before is history too.
    const bool first_round = before == 0;
    while (out < stop && fast_bits_room(b)) {
      fast_bits_refill(b);  // 24 bits: a char/length code, or a literal's and the next lookup's 12
      uint32_t e = cl[b.buf >> 20];
      if (e < kFirstMatch) {
        // Literals, for as long as they come and the margins allow: a loop
        // of its own, so that the few registers of a 32-bit processor hold
        // just what it needs. Each literal's code is taken from a register
        // of 24 bits at least, the next code looked up in the 12 or more
        // left, and the register refilled beside that lookup: the refill
        // stays off the chain of shifts and loads that each code's bits
        // pass through, which sets the literals' pace. Two literals a
        // round, for one look at the margins.
        for (;;) {
          fast_bits_drop(b, entry_bits(e));
          out[0] = entry_byte(e);
          e = cl[b.buf >> 20];
          fast_bits_refill(b);
          if (e >= kFirstMatch) {
            // A match after one literal (one byte more stays within the
            // round's and orig_size's margins).
            out += 1;
            remaining -= 1;
            break;
          }
          fast_bits_drop(b, entry_bits(e));
          out[1] = entry_byte(e);
          e = cl[b.buf >> 20];
          fast_bits_refill(b);
          out += 2;
          remaining -= 2;
          if (out >= stop || !fast_bits_room(b)) {
            e = 0;  // the margins ended the literals: the next code waits
            break;
          }
          if (e >= kFirstMatch) break;
        }
        if (e < kFirstMatch) continue;  // the margins ended the literals
      }
      if (e >= kTree) {
        e = char_len_tree_entry(static_cast<int>(e & ~kTree), b.buf >> 16);
        if (e == UINT32_MAX) {
          status = arj_fail(ARJ_E_BAD_TABLE);
          break;
        }
        if (e < kFirstMatch) {
          fast_bits_drop(b, entry_bits(e));
          *out++ = entry_byte(e);
          --remaining;
          continue;
        }
      }
      fast_bits_drop(b, entry_bits(e));
      --remaining;
      const int length = entry_match_length(e);
      const int d = take_distance(b, pt);
      // How far a distance may reach: the window, or in the first round
      // what it made so far (less than the window). One unsigned test,
      // which also refuses the walk's -1: a test of whether the source
      // lies in the round before would be the predictor's worst guess.
      const int32_t pos = static_cast<int32_t>(out - cur);
      const uint32_t reach = first_round ? static_cast<uint32_t>(pos) : uint32_t{kArjWindowSize};
      if (static_cast<uint32_t>(d) >= reach) {
        status = arj_fail(ARJ_E_BAD_TABLE);
        break;
      }
      fast_copy(out, cur, prev, pos - d - 1, d, length);
      out += length;
    }
    if (status || remaining == 0 || (out - cur) + before >= orig || !fast_bits_room(b)) break;
    // Near the round's end, the block's end or orig_size: one symbol, with
    // every test.
    fast_bits_refill(b);
    const uint32_t e = next_char_len(b, cl);
    if (e == UINT32_MAX) {
      status = arj_fail(ARJ_E_BAD_TABLE);
      break;
    }
    fast_bits_drop(b, entry_bits(e));
    --remaining;
    Rounds w{cur, const_cast<uint8_t*>(prev), static_cast<int32_t>(out - cur), (out - cur) + before};
    if (e < kFirstMatch) {
      status = careful_literal(w, entry_byte(e));
    } else {
      const int d = take_distance(b, pt);
      if (d < 0 || d >= kArjWindowSize || d >= w.produced) {
        status = arj_fail(ARJ_E_BAD_TABLE);
        break;
      }
      const int length = entry_match_length(e);
      if (w.pos + length + kCopyOverrun <= kArjWindowSize) {
        // Short of the round's end: still the fast copy.
        fast_copy(w.cur + w.pos, w.cur, w.prev, w.pos - d - 1, d, length);
        w.pos += length;
        w.produced += length;
      } else {
        status = careful_copy(w, d, length);
      }
    }
    cur = w.cur;
    prev = w.prev;
    out = cur + w.pos;
    before = w.produced - w.pos;
    if (status) break;
  }
  io = b;
  rw.cur = cur;
  rw.prev = const_cast<uint8_t*>(prev);
  rw.pos = static_cast<int32_t>(out - cur);
  rw.produced = rw.pos + before;
  r.block_remaining = static_cast<uint16_t>(remaining);
  return status;
}

// The decode loop proper; the window is set up around it.
int16_t decode_into(Rounds& w) {
  ArjReader& r = arj_reader;
  r.block_remaining = 0;
  bits_init();
  if (r.orig_size > 0) {
    do {
      if (!r.careful_only) {
        // A block header is read by the careful input, and then the fast
        // loop takes the block's symbols; but a count of 0 (65536 symbols,
        // one more than block_remaining holds) leaves the first one to the
        // careful step. bit_buffer holds the count. The fast loop returns
        // at the block's end (for the next header), or near the input's:
        // the block buffer slides on, and only the entry's own end goes
        // the careful way.
        if (r.block_remaining == 0 && r.bit_buffer != 0) ARJ_FORWARD(read_block_header());
        FastBits32 b;
        if (r.block_remaining != 0 && fast_bits_enter_sliding(b)) {
          ARJ_FORWARD(fast_run(b, w));
          fast_bits_leave(b);
          if (w.produced >= r.orig_size) break;
          continue;
        }
      }
      ARJ_FORWARD(careful_step(w));
    } while (w.produced < r.orig_size);
  }
  if (w.pos != 0) ARJ_FORWARD(write_decoded(w.cur, w.pos));
  return ARJ_OK;
}

}  // namespace

int16_t decode_methods_1_3() {
  ArjReader& r = arj_reader;
  uint8_t* w = alloc_or_fail(kArjWindowSize);
  if (!w) return ARJ_E_NO_MEMORY;
  r.window = w;
  // A block whose code has no lengths builds nothing and decodes with the
  // tables it finds. Within an entry those are its last block's; an entry
  // starts from empty tables, so that what it decodes never depends on the
  // entry decoded before it.
  std::memset(r.cl_lengths, 0, sizeof r.cl_lengths);
  std::memset(r.cl_table, 0, sizeof r.cl_table);
  std::memset(r.aux_lengths, 0, sizeof r.aux_lengths);
  std::memset(r.aux_table, 0, sizeof r.aux_table);
  std::memset(r.zero_child, 0, sizeof r.zero_child);
  std::memset(r.one_child, 0, sizeof r.one_child);
  r.cl_complete = false;
  r.cl_fill_pending = false;
  ++r.block_serial;
  // The first round goes into the allocated window, the second into the
  // reader's own buffer, and so on by turns. What the first round's
  // matches may reach is checked against what was made, so the other
  // buffer's bytes from an earlier entry are never read.
  Rounds rounds{w, r.window_round, 0, 0};
  int16_t status = decode_into(rounds);
  zk::files().free(w);
  r.window = nullptr;
  return status;
}
