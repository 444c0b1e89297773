// Method 4: LZ77 over a 15872-byte window without Huffman codes. An item is
// a length code (a unary prefix of up to seven 1 bits, then as many value
// bits) that is 0 for a literal, whose 8 bits follow, or a match length
// less 2, whose distance follows as a prefix of up to four 1 bits and 9 to
// 13 value bits. Every code's cost is fixed, so the parse can weigh a match
// against its literals exactly.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/arjenc/formats.h"
#include "tools/arjenc/match_finder.h"
#include "tools/arjenc/optimal.h"

namespace arjenc {

namespace {

constexpr int kWindow = 15872;  // distances 0 to 15871

constexpr int kLiteralBits = 9;

// The codes of a match, from tables made once: a match's bits are weighed
// at every lazy look and its codes put at every match, where the
// arithmetic of the prefixes took some 40 instructions.
//
// A length code for c = len - 2 (1 to 254) of width w = floor(log2(c + 1)):
// w 1 bits and, below seven, the 0 that ends them, then w bits of
// c - (2^w - 1). A distance d = offset - 1 has k = 0 to 4 leading 1 bits
// by its step (d < 512, 1536, 3584, 7680, 15872), below four the 0 that
// ends them, then 9 + k bits of d less the step's start. Every step
// starts at a multiple of 512, so d >> 9 picks its step; and since d less
// the start fits below the prefix, the whole code is d plus a constant of
// the step.
struct MatchCodes {
  uint16_t length_code[kMaxMatch + 1];  // by len
  uint8_t length_bits[kMaxMatch + 1];
  uint32_t position_add[32];  // by d >> 9
  uint8_t position_bits[32];
  constexpr MatchCodes() : length_code(), length_bits(), position_add(), position_bits() {
    for (int len = kMinMatch; len <= kMaxMatch; ++len) {
      const int c = len - 2;
      const int w = 31 - __builtin_clz(static_cast<unsigned>(c + 1));
      const int ends = w < 7;
      const uint32_t prefix = ((1u << w) - 1) << ends;
      length_code[len] = static_cast<uint16_t>(prefix << w | static_cast<uint32_t>(c - ((1 << w) - 1)));
      length_bits[len] = static_cast<uint8_t>(2 * w + ends);
    }
    for (int i = 0; i < 32; ++i) {
      const int k = (i >= 1) + (i >= 3) + (i >= 7) + (i >= 15);
      const int ends = k < 4;
      const uint32_t prefix = ((1u << k) - 1) << ends;
      position_add[i] = (prefix << (9 + k)) - 512u * ((1u << k) - 1);
      position_bits[i] = static_cast<uint8_t>(2 * k + 9 + ends);
    }
  }
};
constexpr MatchCodes kCodes;

constexpr int match_bits(int len, int offset) {
  return kCodes.length_bits[len] + kCodes.position_bits[(offset - 1) >> 9];
}

template <typename Out>
void put_literal(Out& out, uint8_t b) {
  out.put(b, kLiteralBits);
}

// A match's two codes, at most 14 + 17 bits, in one put.
template <typename Out>
void put_match(Out& out, int len, int offset) {
  const uint32_t d = static_cast<uint32_t>(offset - 1);
  const int position_bits = kCodes.position_bits[d >> 9];
  const uint32_t position_code = d + kCodes.position_add[d >> 9];
  out.put(uint32_t{kCodes.length_code[len]} << position_bits | position_code, kCodes.length_bits[len] + position_bits);
}

// The ordinary parse's match finder. A chain per hash of the first six
// bytes, walked kDepth deep from the nearest, finds the long matches that
// save the most (the code of a match grows only with the logarithm of its
// length); the newest position of each three-byte prefix, in a table of
// its own, stands in where no chain offers three bytes. (The general
// finder, with chains of three bytes walked as deep, took half as long
// again for output about as large: 1.5% larger on mixed data, 0.8% on
// source text, 0.2% smaller on a binary.) Both tables have several heads
// per position of the window (8 and 4): a candidate of another prefix
// under the same hash costs a load and a failed test on the way down a
// chain, and with about as many heads as the window's positions (2^15)
// those took a sixth of the time on a binary. The three-byte table keeps
// apart the many three-byte prefixes of a text of a few dozen letters,
// whose short matches are most of what it saves.
class FastFinder {
 public:
  static constexpr int kDepth = 6;
  static constexpr int kLongBits = 17;   // heads of the chains
  static constexpr int kShortBits = 16;  // heads of the three-byte table

  // A position's two hashes, taken once for its entry and its search.
  struct Probe {
    uint32_t long_hash, short_hash;
  };

  // The finder over one piece: data[from .. end), the bytes before `from`
  // never looked at. A value the parse holds in its own locals: as members
  // of the finder, each store into the tables could, for the compiler,
  // change them, and every position would load them again.
  class Piece {
   public:
    // Whether `pos` is entered and searched: only positions with eight
    // bytes to go are (the hashes read them); the last few of a piece go
    // as literals.
    bool has_probe(std::size_t pos) const { return pos < last_; }

    // The hashes of `pos` (has_probe()), and a request for its heads,
    // which its entry or search would otherwise wait for. (Always inlined:
    // GCC finds a function that only prefetches free of effects, and drops
    // the calls.)
    __attribute__((always_inline)) Probe probe(std::size_t pos) const {
      const uint64_t v = load64(data_ + pos);
      const Probe p{long_hash(v), short_hash(v)};
      __builtin_prefetch(&tables_[p.long_hash]);
      __builtin_prefetch(&tables_[kShortAt + p.short_hash]);
      return p;
    }

    // Enters every `step`-th position of [pos, end). (Asking for the heads
    // of the position four steps on, as the searches do for theirs, took
    // 5-11% more time than it saved: these positions' entries do not wait
    // on each other.)
    void insert_range(std::size_t pos, std::size_t end, std::size_t step) const {
      if (end > last_) end = last_;
      for (; pos < end; pos += step) {
        const uint64_t v = load64(data_ + pos);
        const uint32_t h = long_hash(v), here = stamp(pos);
        tables_[kLinkAt + (here & kRingMask)] = tables_[h];
        tables_[h] = here;
        tables_[kShortAt + short_hash(v)] = here;
      }
    }

    // Enters `pos` (has_probe(), its hashes in `p`) and returns its longest
    // match found (0 when none of kMinMatch bytes), its offset in *offset;
    // `*after` gets the probe of pos + 1 when that has one.
    int insert_and_find(std::size_t pos, Probe p, Probe* after, int* offset) const {
      const uint8_t* here = data_ + pos;
      const uint32_t at_pos = stamp(pos);
      uint32_t cand = tables_[p.long_hash];
      const uint32_t short_cand = tables_[kShortAt + p.short_hash];
      if (has_probe(pos + 1)) *after = probe(pos + 1);
      tables_[kLinkAt + (at_pos & kRingMask)] = cand;
      tables_[p.long_hash] = at_pos;
      tables_[kShortAt + p.short_hash] = at_pos;
      // The window's first stamp: a reset leaves a window's stamps unused
      // below its own first, so that no stamp of an earlier piece lies at
      // or above it.
      const uint32_t lowest = at_pos - kWindow;
      const uint32_t head = load32(here);
      int best = 0, found = 0, depth = kDepth;
      // Down the chain to the first candidate that starts with the same
      // four bytes; from there on, only a candidate that also has the four
      // bytes that end at here[best] can be longer.
      for (; cand >= lowest; cand = tables_[kLinkAt + (cand & kRingMask)]) {
        if (load32(here - (at_pos - cand)) == head) break;
        if (--depth == 0) break;
      }
      if (cand >= lowest && depth > 0) {
        const int limit = static_cast<int>(std::min(end_ - pos, static_cast<std::size_t>(kMaxMatch)));
        best = common_length(here, here - (at_pos - cand), limit);
        found = static_cast<int>(at_pos - cand);
        // (here[best] lies before the end while best < limit.)
        uint32_t tail = best < limit ? load32(here + best - 3) : 0;
        while (best < limit && --depth > 0) {
          cand = tables_[kLinkAt + (cand & kRingMask)];
          if (cand < lowest) break;
          const uint8_t* there = here - (at_pos - cand);
          if (load32(there + best - 3) != tail || load32(there) != head) continue;
          const int len = common_length(here, there, limit);
          if (len > best) {
            best = len;
            found = static_cast<int>(at_pos - cand);
            if (len >= limit) break;
            tail = load32(here + best - 3);
          }
        }
      }
      if (best < kMinMatch && short_cand >= lowest) {
        const uint8_t* there = here - (at_pos - short_cand);
        if (((load32(there) ^ head) & 0xFFFFFF) == 0) {
          const int limit = static_cast<int>(std::min(end_ - pos, static_cast<std::size_t>(kMaxMatch)));
          best = common_length(here, there, limit);
          found = static_cast<int>(at_pos - short_cand);
        }
      }
      if (best < kMinMatch) return 0;
      *offset = found;
      return best;
    }

   private:
    friend class FastFinder;
    // Position `pos` (from .. end) as the tables hold it.
    uint32_t stamp(std::size_t pos) const { return static_cast<uint32_t>(pos) + bias_; }

    const uint8_t* data_;
    std::size_t end_, last_;
    uint32_t* tables_;
    uint32_t bias_;
  };

  // The finder over data[from .. end), as MatchFinder::reset(). The tables
  // are not cleared: the positions of each reset are entered as stamps
  // above every stamp of the resets before, a window's length above them,
  // so that no search, which looks back a window's length at most, takes
  // an entry of earlier pieces: those, never looked at, cost a small file
  // nothing. Only when the stamps would run out are the tables cleared.
  Piece reset(const uint8_t* data, std::size_t from, std::size_t end) {
    if (tables_.empty() || UINT32_MAX - next_ < end - from + kWindow) {
      tables_.assign(kTables, 0);
      next_ = 1;  // 0: no position
    }
    next_ += kWindow;
    Piece p;
    p.data_ = data;
    p.end_ = end;
    p.last_ = end >= 8 ? end - 8 : 0;
    p.tables_ = tables_.data();
    p.bias_ = next_ - static_cast<uint32_t>(from);
    next_ += static_cast<uint32_t>(end - from);
    return p;
  }

 private:
  // The three tables in one block, so that the parse holds one pointer for
  // them: the chains' heads, the three-byte table's, and the ring of each
  // position's link to the one before it of its chain (more links than the
  // window's positions).
  static constexpr std::size_t kShortAt = std::size_t{1} << kLongBits;
  static constexpr std::size_t kLinkAt = kShortAt + (std::size_t{1} << kShortBits);
  static constexpr std::size_t kRing = 32768;
  static constexpr std::size_t kRingMask = kRing - 1;
  static constexpr std::size_t kTables = kLinkAt + kRing;

  // Of the first six and three of the eight bytes at a position, as a
  // little-endian load reads them.
  static uint32_t long_hash(uint64_t v) {
    return static_cast<uint32_t>(((v << 16) * 0x9E3779B97F4A7C15ull) >> (64 - kLongBits));
  }
  static uint32_t short_hash(uint64_t v) {
    return ((static_cast<uint32_t>(v) & 0xFFFFFF) * 2654435761u) >> (32 - kShortBits);
  }

  uint32_t next_ = 1;
  std::vector<uint32_t> tables_;
};

// Every match the finder offers costs fewer bits than its literals: the
// dearest, of three bytes at the farthest distance, takes 3 + 17 bits
// against 27, and each byte longer adds 9 bits to the literals but at
// most 2 to the match. So the parse takes every match it is offered.
constexpr bool every_match_pays() {
  for (int len = kMinMatch; len <= kMaxMatch; ++len)
    if (match_bits(len, kWindow) >= len * kLiteralBits) return false;
  return true;
}
static_assert(every_match_pays(), "a match could cost more than its literals");

// Below this length a match waits for a look at the next position, whose
// match wins when it saves more; a longer one is taken at once (the look
// rarely finds better, and costs a search).
constexpr int kLazyBelow = 5;
// Inside a match of this length or more every second position is entered,
// from four times as long every fourth: a later match into its middle is
// found a byte or three later or a step further down a chain, and a long
// match's positions are most of the insertions on a source tree. (Every
// position: 2.4% and 8.9% more instructions on a mix and a source tree,
// 0.1-0.4% fewer bytes; from 16 bytes on, a tree's output was 0.7% larger.)
constexpr int kSparseFrom = 32;

// The hashes of each position are taken once, a step ahead of its search
// (so that its heads can be asked for early): a search hands over those
// of the next position, which a literal or the lazy look searches next,
// and a match's length gives the position after it.
void compress_lazy(const uint8_t* data, std::size_t begin, std::size_t end, BitWriter* bit_out) {
  static thread_local FastFinder finders;
  // The piece's bits, in room for the most it can take (9 bits a byte),
  // kept by each thread as the finder's tables are. (Handing the words
  // over every few thousand, for less room, cost 1-2%.)
  static thread_local std::vector<uint32_t> words;
  using Probe = FastFinder::Probe;
  WordBits out(words, (end - begin) * kLiteralBits);
  const std::size_t from = begin > kWindow ? begin - kWindow : 0;
  const FastFinder::Piece finder = finders.reset(data, from, end);
  finder.insert_range(from, begin, 1);
  // The gain of a match over its literals, for the lazy look.
  auto saves = [](int n, int offset) { return n * kLiteralBits - match_bits(n, offset); };
  std::size_t pos = begin;
  Probe next{};
  if (finder.has_probe(pos)) next = finder.probe(pos);
  while (pos < end) {
    Probe after{};
    int off = 0;
    int len = finder.has_probe(pos) ? finder.insert_and_find(pos, next, &after, &off) : 0;
    if (len == 0) {
      put_literal(out, data[pos]);
      ++pos;
      next = after;
      continue;
    }
    // The positions up to here are entered.
    std::size_t entered = pos + 1;
    while (len < kLazyBelow && pos + 1 < end) {
      int off2 = 0;
      Probe after2{};
      const int len2 = finder.has_probe(pos + 1) ? finder.insert_and_find(pos + 1, after, &after2, &off2) : 0;
      entered = pos + 2;
      // The next position's match wins if it saves more than the literal
      // that it costs to get there.
      if (len2 <= len || saves(len2, off2) - kLiteralBits <= saves(len, off)) break;
      put_literal(out, data[pos]);
      ++pos;
      len = len2;
      off = off2;
      after = after2;
    }
    const std::size_t to = pos + static_cast<std::size_t>(len);
    if (finder.has_probe(to)) next = finder.probe(to);
    put_match(out, len, off);
    const std::size_t step = len < kSparseFrom ? 1 : len < 4 * kSparseFrom ? 2 : 4;
    finder.insert_range(entered, to, step);
    pos = to;
  }
  out.hand_to(bit_out);
}

struct FixedCost {
  uint32_t literal(uint8_t) const { return kLiteralBits; }
  uint32_t match(int len, int offset) const { return static_cast<uint32_t>(match_bits(len, offset)); }
};

constexpr std::size_t kOptimalRun = 65536;
constexpr int kOptimalChain = 256;

// The maximum mode: every run of positions parsed optimally; the costs are
// exact, so one parse serves.
void compress_optimal(const uint8_t* data, std::size_t begin, std::size_t end, BitWriter* out) {
  static thread_local MatchFinder finder;
  static thread_local Candidates cand;
  static thread_local std::vector<Step> steps;
  const std::size_t from = begin > kWindow ? begin - kWindow : 0;
  finder.reset(data, from, end, kWindow, false);
  finder.insert_range(from, begin);
  for (std::size_t at = begin; at < end;) {
    const std::size_t n = std::min(kOptimalRun, end - at);
    cand.gather(finder, at, n, kOptimalChain);
    cheapest_path(data, at, n, cand, FixedCost(), steps);
    for (const Step& s : steps) {
      if (s.len == 1)
        put_literal(*out, data[at]);
      else
        put_match(*out, s.len, s.offset);
      at += s.len;
    }
  }
}

}  // namespace

void compress4(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out) {
  if (level.max)
    compress_optimal(data, begin, end, out);
  else
    compress_lazy(data, begin, end, out);
}

}  // namespace arjenc
