// The bit input over an entry's compressed data, and the canonical Huffman
// decoding tables that methods 1 to 3 use.
//
// The compressed data is one bit sequence, most significant bit of each byte
// first. bit_buffer always holds the next 16 bits, so that a decoder can index
// a table and walk a tree before it knows the code's length, and then consume
// the code with one bits_fill.
#include <cstring>

#include "arj/internal.h"

namespace {

// Node numbers of the trees stay below this: 2 * 510 - 1, the most a complete
// 510-symbol code can need.
constexpr int kMaxNodes = 1019;
constexpr int kMaxCodeLength = 16;

}  // namespace

void bits_init() {
  ArjReader& r = arj_reader;
  r.bit_buffer = 0;
  r.byte_holder = 0;
  r.holder_bits = 0;
  bits_fill(16);
}

// Discards the next n bits (0 to 17; 17 only on damaged data) and brings in
// as many. Never takes more bytes than comp_size allows; past that it
// delivers zero bits. A byte read past the real end of the file enters as
// 0xFF, the low byte of EOF.
void bits_fill(int n) {
  ArjReader& r = arj_reader;
  // Shifted in 32 bits: n may be 16 or 17, which a 16-bit shift would not allow.
  uint32_t buf = static_cast<uint32_t>(r.bit_buffer) << n;
  while (n > r.holder_bits) {
    n -= r.holder_bits;
    buf |= static_cast<uint32_t>(r.byte_holder) << n;
    // A negative comp_size (2^31 or more) is treated as nothing left.
    if (r.comp_size > 0) {
      --r.comp_size;
      r.byte_holder = static_cast<uint8_t>(in_getc());
    } else {
      r.byte_holder = 0;
    }
    r.holder_bits = 8;
  }
  r.holder_bits -= n;
  buf |= static_cast<uint32_t>(r.byte_holder) >> r.holder_bits;
  r.bit_buffer = static_cast<uint16_t>(buf);
}

uint16_t bits_get(int n) {
  uint16_t x = static_cast<uint16_t>(arj_reader.bit_buffer >> (16 - n));
  bits_fill(n);
  return x;
}

// Builds the lookup table (2^table_bits entries, indexed by the next
// table_bits bits) and, for longer codes, the tree hanging off it, from a
// canonical code's lengths. Codes of equal length take consecutive values in
// symbol order; all codes of one length come before the codes of the next.
//
// The completeness test is modulo 65536, as the format's own decoders make
// it. Beyond it, lengths above 16 (which the auxiliary length reader can make
// from damaged data) are refused, and so is a tree that would need more nodes
// than the child arrays hold. The tests above already keep the long codes in
// fresh, cleared cells (at most one new node per long code, so node numbers
// stay below 1019), but the builder does not rely on that reasoning: whatever
// the list, nothing is counted, read or written outside the arrays.
namespace {

// build_decode_table, or with the counts of a complete code given
// (known_count) build_long_codes, which then also lists the symbols in
// canonical order in `order`.
int16_t build_table(int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                    int table_limit, const uint16_t* known_count, uint16_t* order) {
  ArjReader& r = arj_reader;
  uint16_t count[kMaxCodeLength + 1] = {};
  uint16_t start[kMaxCodeLength + 2];
  uint16_t weight[kMaxCodeLength + 1];

  if (known_count) {
    std::memcpy(count, known_count, sizeof count);
  } else {
    for (int i = 0; i < symbol_count; ++i) {
      if (lengths[i] > kMaxCodeLength) return arj_fail(ARJ_E_BAD_TABLE);
      ++count[lengths[i]];
    }
  }
  start[1] = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    start[len + 1] = static_cast<uint16_t>(start[len] + (count[len] << (kMaxCodeLength - len)));
  }
  if (start[17] != 0) return arj_fail(ARJ_E_BAD_TABLE);

  const int shift = kMaxCodeLength - table_bits;
  for (int len = 1; len <= table_bits; ++len) {
    start[len] = static_cast<uint16_t>(start[len] >> shift);
    weight[len] = static_cast<uint16_t>(1u << (table_bits - len));
  }
  for (int len = table_bits + 1; len <= kMaxCodeLength; ++len) {
    weight[len] = static_cast<uint16_t>(1u << (kMaxCodeLength - len));
  }

  // Entries no short code covers start empty; when the short codes fill the
  // whole table the start wraps to 0 and nothing needs clearing.
  const int table_size = 1 << table_bits;
  int clear_from = start[table_bits + 1] >> shift;
  if (clear_from != 0) {
    for (int i = clear_from; i < table_size; ++i) table[i] = 0;
  }

  int next_node = symbol_count;
  const uint32_t probe = 1u << (15 - table_bits);
  // A code longer than the table: its path through the tree from the cell
  // its first table_bits bits pick, a new node wherever none is yet.
  auto place_long = [&](int c, int len) -> bool {
    uint32_t k = start[len];
    uint16_t* cell = &table[(k & 0xFFFF) >> shift];
    for (int step = len - table_bits; step > 0; --step) {
      if (*cell == 0) {
        if (next_node >= kMaxNodes) return false;
        r.zero_child[next_node] = 0;
        r.one_child[next_node] = 0;
        *cell = static_cast<uint16_t>(next_node++);
      }
      // Cells hold symbols or node numbers, both below kMaxNodes.
      const uint16_t v = *cell;
      cell = (k & probe) ? &r.one_child[v] : &r.zero_child[v];
      k <<= 1;
    }
    *cell = static_cast<uint16_t>(c);
    start[len] = static_cast<uint16_t>(start[len] + weight[len]);
    return true;
  };

  if (known_count) {
    // One pass: the canonical order (the symbols of each length in symbol
    // order, as the codes are given out), and the long codes placed in
    // symbol order, as below. Two symbols a step, the second one's place
    // one further when both have one length: a run of equal lengths (the
    // usual case) then waits on the store and load of its cursor once per
    // pair instead of once per symbol. A symbol of no code in a pair with
    // one of a code is written after all of those (at[0]), where nothing
    // reads it.
    uint16_t at[kMaxCodeLength + 1];
    at[1] = 0;
    for (int len = 1; len < kMaxCodeLength; ++len) at[len + 1] = static_cast<uint16_t>(at[len] + count[len]);
    at[0] = static_cast<uint16_t>(at[kMaxCodeLength] + count[kMaxCodeLength]);
    auto place_pair = [&](int c, int l0, int l1) -> bool {
      const int p0 = at[l0];
      const int p1 = at[l1] + (l0 == l1);
      order[p0] = static_cast<uint16_t>(c);
      order[p1] = static_cast<uint16_t>(c + 1);
      at[l0] = static_cast<uint16_t>(p0 + 1);
      at[l1] = static_cast<uint16_t>(p1 + 1);
      if (l0 > table_bits && !place_long(c, l0)) return false;
      return l1 <= table_bits || place_long(c + 1, l1);
    };
    int c = 0;
    for (; c + 2 <= symbol_count; c += 2) {
      const int l0 = lengths[c];
      const int l1 = lengths[c + 1];
      if ((l0 | l1) != 0 && !place_pair(c, l0, l1)) return arj_fail(ARJ_E_BAD_TABLE);
    }
    if (c < symbol_count && lengths[c] != 0) {
      const int len = lengths[c];
      order[at[len]] = static_cast<uint16_t>(c);
      if (len > table_bits && !place_long(c, len)) return arj_fail(ARJ_E_BAD_TABLE);
    }
    return ARJ_OK;
  }
  // A complete code whose sum did not wrap (what any encoder sends) has
  // short codes that neither overlap nor pass the table's end, and that
  // never touch the cells the trees hang from: filled length by length they
  // give the same table as in symbol order, with runs of one size at a time.
  uint32_t total = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) total += static_cast<uint32_t>(count[len]) << (kMaxCodeLength - len);
  if (total == 1u << kMaxCodeLength) {
    uint16_t sorted[kMaxNodes];
    uint16_t at[kMaxCodeLength + 1];
    at[0] = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) at[len] = static_cast<uint16_t>(at[len - 1] + count[len - 1]);
    for (int c = 0; c < symbol_count; ++c) sorted[at[lengths[c]]++] = static_cast<uint16_t>(c);
    int i = count[0];
    for (int len = 1; len <= table_bits; ++len) {
      uint16_t* run = table + start[len];
      const uint16_t w = weight[len];
      for (int n = count[len]; n > 0; --n, ++i) {
        for (uint16_t k = 0; k < w; ++k) run[k] = sorted[i];
        run += w;
      }
    }
    for (int c = 0; c < symbol_count; ++c) {
      if (lengths[c] > table_bits && !place_long(c, lengths[c])) return arj_fail(ARJ_E_BAD_TABLE);
    }
    return ARJ_OK;
  }

  for (int c = 0; c < symbol_count; ++c) {
    const int len = lengths[c];
    if (len == 0) continue;
    if (len > table_bits) {
      if (!place_long(c, len)) return arj_fail(ARJ_E_BAD_TABLE);
      continue;
    }
    const uint32_t k = start[len];
    const uint32_t end = k + weight[len];
    if (end > static_cast<uint32_t>(table_limit)) return arj_fail(ARJ_E_BAD_TABLE);
    for (uint32_t i = k; i < end; ++i) table[i] = static_cast<uint16_t>(c);
    start[len] = static_cast<uint16_t>(end);
  }
  return ARJ_OK;
}

}  // namespace

int16_t build_decode_table(int symbol_count, const uint8_t* lengths, int table_bits,
                           uint16_t* table, int table_limit) {
  return build_table(symbol_count, lengths, table_bits, table, table_limit, nullptr, nullptr);
}

int16_t build_long_codes(int symbol_count, const uint8_t* lengths, const uint16_t* count, int table_bits,
                         uint16_t* table, uint16_t* order) {
  return build_table(symbol_count, lengths, table_bits, table, 1 << table_bits, count, order);
}

// One symbol of a built code: the table gives it, or a tree node whose walk
// looks at the bits after the table's. The whole code is consumed at once.
// A valid code reaches its symbol within 16 - table_bits steps; on damaged
// data (old tables left by an empty code, a single value above the symbols)
// the walk could go on forever, so it stops there with ARJ_E_BAD_TABLE.
int16_t lookup_symbol(const uint16_t* table, int table_bits, int symbol_count,
                      const uint8_t* lengths, int* symbol) {
  ArjReader& r = arj_reader;
  int v = table[r.bit_buffer >> (16 - table_bits)];
  uint32_t probe = 1u << (15 - table_bits);
  int steps = kMaxCodeLength - table_bits;
  while (v >= symbol_count) {
    if (steps-- == 0) return arj_fail(ARJ_E_BAD_TABLE);
    v = (r.bit_buffer & probe) ? r.one_child[v] : r.zero_child[v];
    probe >>= 1;
  }
  bits_fill(lengths[v]);
  *symbol = v;
  return ARJ_OK;
}
