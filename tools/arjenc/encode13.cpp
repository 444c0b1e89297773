// Methods 1 to 3: LZ77 over a 26624-byte window, the parse cut into blocks,
// each block sent with its own three codes (char/length, the code-length
// code that sends the char/length lengths, position).
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tools/arjenc/formats.h"
#include "tools/arjenc/huffman.h"
#include "tools/arjenc/match_finder.h"
#include "tools/arjenc/optimal.h"

namespace arjenc {

namespace {

constexpr int kWindow = 26624;       // a match reaches back at most this far
constexpr int kCharLen = 510;        // 256 literals, lengths 3 to 256
constexpr int kPositions = 17;       // distance classes
constexpr int kCodeLenCodes = 19;
constexpr int kMaxBlockItems = 65535;  // the block's 16-bit symbol count; 0 would mean 65536

// One parsed item: a char/length symbol in the low 16 bits, a match's
// distance (offset - 1, as sent) in the high 16 bits.
using Item = uint32_t;
inline Item literal(uint8_t b) { return b; }
inline Item match(int len, int offset) {
  return static_cast<uint32_t>(len + 253) | static_cast<uint32_t>(offset - 1) << 16;
}

// The position class of a distance: 0 for 0, else its bit count.
inline int position_class(uint32_t d) { return d ? 32 - __builtin_clz(d) : 0; }

// The lengths of the char/length code as a list of code-length symbols:
// runs of zeros (0: one; 1: 3 to 18, 4 bits; 2: 20 to 531, 9 bits), and
// 3 to 18 for a length of 1 to 16. `extra` holds a run's extra bits.
// At most one list symbol per length sent, so the list lives in arrays of
// that size: it is made for every block whose cost is weighed.
struct LengthList {
  int count = 0;  // char/length lengths sent: up to the last used symbol
  int size = 0;   // list symbols
  uint8_t symbols[kCharLen];
  uint16_t extra[kCharLen];
  void push_back(uint8_t symbol, uint16_t bits) {
    symbols[size] = symbol;
    extra[size] = bits;
    ++size;
  }
};

LengthList length_list(const uint8_t* lengths) {
  LengthList l;
  int n = kCharLen;
  while (n > 0 && lengths[n - 1] == 0) --n;
  l.count = n;
  for (int i = 0; i < n;) {
    if (lengths[i]) {
      l.push_back(static_cast<uint8_t>(lengths[i] + 2), 0);
      ++i;
      continue;
    }
    int run = 1;
    while (i + run < n && lengths[i + run] == 0) ++run;
    i += run;
    while (run > 0) {
      if (run <= 2) {
        l.push_back(0, 0);
        --run;
      } else if (run <= 18) {
        l.push_back(1, static_cast<uint16_t>(run - 3));
        run = 0;
      } else if (run == 19) {  // between the two run forms: one zero, then 18
        l.push_back(0, 0);
        --run;
      } else {
        const int take = std::min(run, 531);
        l.push_back(2, static_cast<uint16_t>(take - 20));
        run -= take;
      }
    }
  }
  return l;
}

// An auxiliary code's lengths: a count of 5 bits, then each length in 3
// bits, 7 and more as 7 followed by (length - 7) 1 bits and a 0. After the
// entry `special` (the code-length code's third), 2 bits of further zero
// lengths. A code of one used symbol (whose length code_lengths() leaves
// at 0, so the frequencies tell which) goes as count 0 and the symbol.
template <typename Out>
void put_aux_lengths(Out& out, const uint8_t* lengths, const uint32_t* freq, int symbols, int special) {
  int used = 0, only = 0;
  for (int s = 0; s < symbols; ++s)
    if (freq[s]) ++used, only = s;
  if (used < 2) {
    out.put(0, 5);
    out.put(static_cast<uint32_t>(only), 5);
    return;
  }
  int n = symbols;
  while (lengths[n - 1] == 0) --n;
  out.put(static_cast<uint32_t>(n), 5);
  for (int i = 0; i < n;) {
    const int len = lengths[i];
    if (len < 7) {
      out.put(static_cast<uint32_t>(len), 3);
    } else {
      out.put(7, 3);
      out.put(((1u << (len - 7)) - 1) << 1, len - 6);
    }
    ++i;
    if (i == special) {
      int z = 0;
      while (z < 3 && i + z < n && lengths[i + z] == 0) ++z;
      out.put(static_cast<uint32_t>(z), 2);
      i += z;
    }
  }
}

struct Counts {
  uint32_t cl[kCharLen];
  uint32_t pos[kPositions];
};

// A literal's item counts into a spare slot after the distance classes,
// so that the loop need not branch on which kind an item is: the two
// kinds follow each other with no pattern a predictor could learn.
void count_items(const Item* items, std::size_t n, Counts& c) {
  std::memset(&c, 0, sizeof c);
  uint32_t pos[kPositions + 1] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t s = items[i] & 0xFFFF;
    ++c.cl[s];
    ++pos[s >= 256 ? position_class(items[i] >> 16) : kPositions];
  }
  std::memcpy(c.pos, pos, sizeof c.pos);
}

// Stands in for the bit writer where only the number of bits matters.
struct BitCounter {
  uint64_t bits = 0;
  void put(uint32_t, int n) { bits += static_cast<uint64_t>(n); }
};

// A block's codes and the header that sends them.
struct BlockCodes {
  uint8_t cl_len[kCharLen];
  uint16_t cl_code[kCharLen];
  uint8_t pos_len[kPositions];
  uint16_t pos_code[kPositions];
};

// The lengths of a block's codes for its counts `c`.
void code_lengths_of(const Counts& c, BlockCodes& k) {
  code_lengths(c.cl, kCharLen, kMaxCodeBits, k.cl_len);
  code_lengths(c.pos, kPositions, kMaxCodeBits, k.pos_len);
}

// Writes the block header for `count` items of the counts `c`, whose
// codes' lengths are in `k`, and leaves the codes in `k` (only when it is
// written: a block's cost is weighed many times for each time it is
// written, and counting needs the lengths alone).
template <typename Out>
void put_block_header(Out& out, std::size_t count, const Counts& c, BlockCodes& k) {
  constexpr bool kWrites = !std::is_same_v<Out, BitCounter>;
  out.put(static_cast<uint32_t>(count), 16);
  if constexpr (kWrites) {
    canonical_codes(k.cl_len, kCharLen, k.cl_code);
    canonical_codes(k.pos_len, kPositions, k.pos_code);
  }

  int used = 0, only = 0;
  for (int s = 0; s < kCharLen; ++s)
    if (c.cl[s]) ++used, only = s;
  if (used < 2) {
    // One symbol: it takes no bits, and the code-length code is not used.
    out.put(0, 5);
    out.put(0, 5);
    out.put(0, 9);
    out.put(static_cast<uint32_t>(only), 9);
  } else {
    const LengthList list = length_list(k.cl_len);
    uint32_t freq[kCodeLenCodes] = {};
    for (int i = 0; i < list.size; ++i) ++freq[list.symbols[i]];
    uint8_t t_len[kCodeLenCodes];
    uint16_t t_code[kCodeLenCodes] = {};
    code_lengths(freq, kCodeLenCodes, kMaxCodeBits, t_len);
    if constexpr (kWrites) canonical_codes(t_len, kCodeLenCodes, t_code);
    put_aux_lengths(out, t_len, freq, kCodeLenCodes, 3);
    out.put(static_cast<uint32_t>(list.count), 9);
    for (int i = 0; i < list.size; ++i) {
      const uint8_t s = list.symbols[i];
      out.put(t_code[s], t_len[s]);
      if (s == 1) out.put(list.extra[i], 4);
      if (s == 2) out.put(list.extra[i], 9);
    }
  }
  put_aux_lengths(out, k.pos_len, c.pos, kPositions, -1);
}

// Sends a block whose codes' lengths (for its counts `c`) are in `k`.
void put_block(WordBits& out, const Item* items, std::size_t n, const Counts& c, BlockCodes& k) {
  put_block_header(out, n, c, k);
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t s = items[i] & 0xFFFF;
    out.put(k.cl_code[s], k.cl_len[s]);
    if (s >= 256) {
      const uint32_t d = items[i] >> 16;
      const int p = position_class(d);
      out.put(k.pos_code[p], k.pos_len[p]);
      if (p > 1) out.put(d - (1u << (p - 1)), p - 1);
    }
  }
}

// The bits a block of `n` items of the counts `c` would take, less the
// distances' extra bits (the same however the items are cut into blocks).
// Leaves the codes' lengths in `k`.
uint64_t block_cost(const Counts& c, std::size_t n, BlockCodes& k) {
  code_lengths_of(c, k);
  BitCounter header;
  put_block_header(header, n, c, k);
  uint64_t bits = header.bits;
  for (int s = 0; s < kCharLen; ++s) bits += uint64_t{c.cl[s]} * k.cl_len[s];
  for (int p = 0; p < kPositions; ++p) bits += uint64_t{c.pos[p]} * k.pos_len[p];
  return bits;
}

// A run cut into blocks: the cheapest of sending it whole or as its two
// halves, each of them again the cheapest way, `depth` halvings deep at
// most (a run under kSplitFloor items is not cut: its headers would cost
// more than its codes could save). Data whose statistics change within
// the run gets codes of its own for each part. The halves' counts add up
// to the run's, so every item is counted once. Returns the bits; leaves
// the counts of items[0 .. n) in `c` and each block (its end, its counts
// and its codes' lengths), in order, appended to `blocks`.
constexpr std::size_t kSplitFloor = 2048;

struct PlannedBlock {
  std::size_t end;
  Counts counts;
  BlockCodes codes;
};

uint64_t plan_blocks(const Item* items, std::size_t at, std::size_t n, int depth, Counts& c,
                     std::vector<PlannedBlock>& ends) {
  if (depth == 0 || n < kSplitFloor) {
    count_items(items + at, n, c);
    BlockCodes k;
    const uint64_t bits = block_cost(c, n, k);
    ends.push_back({at + n, c, k});
    return bits;
  }
  const std::size_t half = n / 2, mark = ends.size();
  Counts right;
  const uint64_t split = plan_blocks(items, at, half, depth - 1, c, ends) +
                         plan_blocks(items, at + half, n - half, depth - 1, right, ends);
  for (int s = 0; s < kCharLen; ++s) c.cl[s] += right.cl[s];
  for (int p = 0; p < kPositions; ++p) c.pos[p] += right.pos[p];
  BlockCodes k;
  const uint64_t whole = block_cost(c, n, k);
  if (whole > split) return split;
  ends.resize(mark);
  ends.push_back({at + n, c, k});
  return whole;
}

// Sends the items in the blocks plan_blocks() chooses; leaves the counts
// of all of them in `c`. Their bits are gathered in words first (see
// WordBits), with room for the most the blocks can take: an item's two
// codes are 16 bits each at most and a distance's extra bits 15, and a
// header's codes and their lengths stay below 14000 bits.
constexpr std::size_t kItemBitsMost = 2 * kMaxCodeBits + 15;
constexpr std::size_t kHeaderBitsMost = 16384;

void put_blocks(BitWriter& out, const Item* items, std::size_t n, int depth, Counts& c) {
  static thread_local std::vector<PlannedBlock> blocks;
  blocks.clear();
  if (n == 0) return;
  if (depth == 0 || n < kSplitFloor) {
    // One block, with nothing to weigh it against: its codes' lengths
    // alone, not its cost (a file of a few kilobytes is one such block,
    // and a tree of small files pays this for every file).
    count_items(items, n, c);
    blocks.push_back({n, c, {}});
    code_lengths_of(c, blocks.back().codes);
  } else {
    plan_blocks(items, 0, n, depth, c, blocks);
  }
  static thread_local std::vector<uint32_t> words;
  WordBits bits(words, n * kItemBitsMost + blocks.size() * kHeaderBitsMost);
  std::size_t at = 0;
  for (PlannedBlock& b : blocks) {
    put_block(bits, items + at, b.end - at, b.counts, b.codes);
    at = b.end;
  }
  bits.hand_to(&out);
}
void put_blocks(BitWriter& out, const Item* items, std::size_t n, int depth) {
  Counts c;
  put_blocks(out, items, n, depth, c);
}

// The parses' cost of each symbol, in sixteenths of a bit: what the
// symbol would cost under the counts of an earlier parse (-log2 of its
// share), plus a distance's extra bits. Shares rather than the lengths of
// the Huffman codes themselves, whose whole bits hide which choice is the
// cheaper, and which leave an unseen symbol no way back into the parse.
struct ParseCost {
  static constexpr uint32_t kDearest = 18 * 16;  // an unseen symbol's cost
  uint32_t cl[kCharLen];
  uint32_t pos[kPositions];
  uint32_t literal(uint8_t b) const { return cl[b]; }
  uint32_t match(int len, int offset) const {
    const int p = position_class(static_cast<uint32_t>(offset - 1));
    return cl[len + 253] + pos[p] + static_cast<uint32_t>(p > 1 ? (p - 1) * 16 : 0);
  }

  // log2(x) in sixteenths, x >= 1, in integers only, so that every
  // platform and compiler parses alike (the output may not depend on the
  // floating point of the build): the bit count, and the next four bits
  // after the leading one through a table of log2(1 + i/16).
  static uint32_t log2_16(uint64_t x) {
    static const uint8_t kFraction[16] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
    const int top = 63 - __builtin_clzll(x);
    const uint32_t next = top >= 4 ? static_cast<uint32_t>(x >> (top - 4)) & 15 : static_cast<uint32_t>(x << (4 - top)) & 15;
    return static_cast<uint32_t>(top) * 16 + kFraction[next];
  }
  // Counts doubled plus one: an unseen symbol counts as half a sighting.
  static void shares(const uint32_t* count, int n, uint32_t* out) {
    uint64_t total = 0;
    for (int s = 0; s < n; ++s) total += uint64_t{count[s]} * 2 + 1;
    const uint32_t whole = log2_16(total);
    for (int s = 0; s < n; ++s) {
      const uint32_t c = whole - log2_16(uint64_t{count[s]} * 2 + 1);
      out[s] = c < kDearest ? c : kDearest;
    }
  }
  void from(const Counts& c) {
    shares(c.cl, kCharLen, cl);
    shares(c.pos, kPositions, pos);
  }

  // A first guess for a run whose statistics are not known yet: literals
  // by the run's byte counts, longer matches rarer than shorter ones, all
  // distance classes alike.
  void guess(const uint8_t* data, std::size_t n) {
    Counts c;
    std::memset(&c, 0, sizeof c);
    // Four tables, summed after: a run of one byte would have each
    // count wait for the one before it.
    uint32_t part[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++part[0][data[i]];
      ++part[1][data[i + 1]];
      ++part[2][data[i + 2]];
      ++part[3][data[i + 3]];
    }
    for (; i < n; ++i) ++part[0][data[i]];
    for (int b = 0; b < 256; ++b) c.cl[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
    // (n is at most a block's items: the division is done in 32 bits.)
    const uint32_t part_of = static_cast<uint32_t>(n / 64);
    for (int len = kMinMatch; len <= kMaxMatch; ++len) c.cl[len + 253] = part_of / static_cast<uint32_t>(len - 2) + 1;
    const int reach = position_class(static_cast<uint32_t>(std::min<std::size_t>(n, kWindow)));
    for (int p = 0; p <= reach; ++p) c.pos[p] = static_cast<uint32_t>(n / 64 + 1);
    from(c);
  }
};

// How far each method looks.
struct Effort {
  Search search;
  bool lazy;      // try the next position before taking a match
  // The look at the next position: only for a match shorter than
  // `lazy_below`, and from a match of `lazy_good` bytes on with the
  // chains of `lazy_search` (a longer match is seldom beaten there, and
  // seldom by much).
  int lazy_below;
  int lazy_good;
  Search lazy_search;
  // Block halvings tried. Method 1 stops at four: a fifth gains about half
  // a percent on text but cuts it into blocks of a few thousand items,
  // whose tables make our output decode about 3% slower than the
  // archiver's (and the stub decodes what we write).
  int split;
};

Effort effort_of(int method) {
  switch (method) {
    // Method 1's long chains stop at 48: 64 took 3-6% more time for
    // 0.04% fewer bytes on a library and a source tree, 0.3% on the mix.
    // Its look at the next position stops at 32 bytes, and takes an
    // eighth of the chains from 16: a third of the searches were those
    // looks, and a tenth of them won. (Looking up to 128 and with the
    // whole chains took 5-10% more time on a source tree, up to 6% on a
    // library, for 0.19%, 0.05% and 0.10% fewer bytes on the tree, the
    // library and a mix; stopping at 24, or taking an eighth from 8,
    // made one of them 0.2% larger still.)
    case 1: return {{48, 8, 128}, true, 32, 16, {6, 1, 128}, 4};
    case 2: return {{16, 8, 64}, true, 64, 64, {16, 8, 64}, 3};
    default: return {{0, 8, 32}, false, 0, 0, {0, 8, 32}, 1};
  }
}

// The parse of the ordinary methods: at each position the longest match
// found, and (lazy) a look at the next position, whose match wins when it
// saves more. What a match saves is priced with the codes of the block
// before (the first block's with a guess): the bits its bytes would take
// as literals less its own, so that a match of three bytes far back,
// dearer than its literals, is not taken. (Longer matches are taken
// whatever the price says: the price is the last block's, and refusing
// them costs more than it saves. Pricing those of four and five bytes
// too was tried: 0.3% more bytes on a shared library and on a source
// tree, 0.1% fewer on the mix, and a search more for each one refused.)
constexpr int kShortMatch = 3;

void compress_lazy(const uint8_t* data, std::size_t begin, std::size_t end, const Effort& e, BitWriter* out) {
  static thread_local MatchFinder finder;
  static thread_local std::vector<Item> items;
  const std::size_t from = begin > kWindow ? begin - kWindow : 0;
  finder.reset(data, from, end, kWindow, e.search.long_chain > 0);
  finder.insert_range(from, begin);
  items.clear();
  items.reserve(kMaxBlockItems);
  ParseCost cost;
  cost.guess(data + begin, std::min<std::size_t>(end - begin, kMaxBlockItems));
  // Positions before `inserted` are in the chains; a search enters the
  // ones up to its own on the way.
  std::size_t inserted = begin;
  auto find = [&](std::size_t at, int at_least, int* offset, const Search& search) {
    const int n = finder.enter_and_find(inserted, at, search, at_least, offset);
    inserted = at + 1;
    // The position after the match is searched next, unless the look at
    // the next position wins: its heads are asked for while that look runs.
    if (n) finder.prefetch(at + static_cast<std::size_t>(n));
    return n;
  };
  auto literals = [&](std::size_t at, int n) {
    int64_t bits = 0;
    for (int i = 0; i < n; ++i) bits += cost.literal(data[at + static_cast<std::size_t>(i)]);
    return bits;
  };
  // A short match must cost less than its literals.
  auto worth = [&](std::size_t at, int n, int offset) {
    return n > kShortMatch || literals(at, n) > static_cast<int64_t>(cost.match(n, offset));
  };
  auto flush_if_full = [&]() {
    if (items.size() == kMaxBlockItems) {
      Counts c;
      put_blocks(*out, items.data(), items.size(), e.split, c);
      cost.from(c);
      items.clear();
    }
  };

  std::size_t pos = begin;
  int off = 0;
  int len = find(pos, 0, &off, e.search);
  if (len && !worth(pos, len, off)) len = 0;
  while (pos < end) {
    if (len >= kMinMatch && e.lazy && len < e.lazy_below && pos + 1 < end) {
      int off2 = 0;
      const int len2 = find(pos + 1, len, &off2, len >= e.lazy_good ? e.lazy_search : e.search);
      // What the longer match at pos + 1 saves beyond this one, after the
      // literal that it costs to get there: the bytes the two cover alike
      // count the same for both and are left out.
      if (len2 && literals(pos + static_cast<std::size_t>(len), len2 - len + 1) - cost.literal(data[pos]) -
                          cost.match(len2, off2) + cost.match(len, off) > 0) {
        items.push_back(literal(data[pos]));
        flush_if_full();
        ++pos;
        len = len2;
        off = off2;
        continue;
      }
    }
    if (len >= kMinMatch) {
      items.push_back(match(len, off));
      pos += static_cast<std::size_t>(len);
    } else {
      items.push_back(literal(data[pos]));
      ++pos;
    }
    flush_if_full();
    if (pos >= end) break;
    len = find(pos, 0, &off, e.search);
    if (len && !worth(pos, len, off)) len = 0;
  }
  put_blocks(*out, items.data(), items.size(), e.split);
}

// A run of the maximum mode: at most one block's count of positions, so
// that its parse fits one block whatever it holds. (Longer runs were tried:
// their one cost model fits the data's changes worse than the block
// headers they save.)
constexpr std::size_t kOptimalRun = kMaxBlockItems;
constexpr int kOptimalChain = 2048;
constexpr int kOptimalSplit = 6;
constexpr std::size_t kSmallRun = 8192;  // items

// The maximum mode: each run of positions parsed optimally under the codes
// that its previous parse would get (the first run starts from a guess and
// is parsed six times, later ones start from the codes of the run before
// and are parsed five times), and sent in the blocks that cost least. A run that parses into few items (long
// matches) shares a block with its neighbour: its own would cost more in
// header than its codes could save.
void compress_optimal(const uint8_t* data, std::size_t begin, std::size_t end, BitWriter* out) {
  static thread_local MatchFinder finder;
  static thread_local Candidates cand;
  static thread_local std::vector<Step> steps;
  static thread_local std::vector<Item> items, pending;
  pending.clear();
  const std::size_t from = begin > kWindow ? begin - kWindow : 0;
  finder.reset(data, from, end, kWindow, false);
  finder.insert_range(from, begin);
  ParseCost cost;
  bool known = false;
  for (std::size_t at = begin; at < end;) {
    const std::size_t n = std::min(kOptimalRun, end - at);
    cand.gather(finder, at, n, kOptimalChain);
    if (!known) cost.guess(data + at, n);
    for (int pass = 0; pass < (known ? 5 : 6); ++pass) {
      cheapest_path(data, at, n, cand, cost, steps);
      items.clear();
      std::size_t p = at;
      for (const Step& s : steps) {
        items.push_back(s.len == 1 ? literal(data[p]) : match(s.len, s.offset));
        p += s.len;
      }
      Counts c;
      count_items(items.data(), items.size(), c);
      cost.from(c);
    }
    known = true;
    if (pending.size() + items.size() > kMaxBlockItems ||
        (pending.size() >= kSmallRun && items.size() >= kSmallRun)) {
      put_blocks(*out, pending.data(), pending.size(), kOptimalSplit);
      pending.clear();
    }
    pending.insert(pending.end(), items.begin(), items.end());
    at += n;
  }
  put_blocks(*out, pending.data(), pending.size(), kOptimalSplit);
}

}  // namespace

void compress13(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out) {
  if (level.max)
    compress_optimal(data, begin, end, out);
  else
    compress_lazy(data, begin, end, effort_of(level.method), out);
}

}  // namespace arjenc
