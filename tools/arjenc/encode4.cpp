// Method 4: LZ77 over a 15872-byte window without Huffman codes. An item is
// a length code (a unary prefix of up to seven 1 bits, then as many value
// bits) that is 0 for a literal, whose 8 bits follow, or a match length
// less 2, whose distance follows as a prefix of up to four 1 bits and 9 to
// 13 value bits. Every code's cost is fixed, so the parse can weigh a match
// against its literals exactly.
#include <algorithm>
#include <vector>

#include "tools/arjenc/formats.h"
#include "tools/arjenc/match_finder.h"
#include "tools/arjenc/optimal.h"

namespace arjenc {

namespace {

constexpr int kWindow = 15872;  // distances 0 to 15871

inline int length_width(int c) { return 31 - __builtin_clz(static_cast<unsigned>(c + 1)); }
inline int position_width(int d) { return d < 512 ? 0 : d < 1536 ? 1 : d < 3584 ? 2 : d < 7680 ? 3 : 4; }

constexpr int kLiteralBits = 9;
inline int match_bits(int len, int offset) {
  const int w = length_width(len - 2);
  const int k = position_width(offset - 1);
  return w + (w < 7) + w + k + (k < 4) + 9 + k;
}

void put_literal(BitWriter& out, uint8_t b) { out.put(b, kLiteralBits); }

void put_match(BitWriter& out, int len, int offset) {
  const int c = len - 2;
  const int w = length_width(c);
  // w 1 bits and, below seven, the 0 that ends them; then c - (2^w - 1).
  if (w < 7)
    out.put(((1u << w) - 1) << 1, w + 1);
  else
    out.put(0x7F, 7);
  out.put(static_cast<uint32_t>(c - ((1 << w) - 1)), w);
  const int d = offset - 1;
  const int k = position_width(d);
  if (k < 4)
    out.put(((1u << k) - 1) << 1, k + 1);
  else
    out.put(0xF, 4);
  out.put(static_cast<uint32_t>(d - 512 * ((1 << k) - 1)), 9 + k);
}

struct Effort {
  Search search;
  bool lazy;
};

constexpr Effort kEffort{{0, 8, 64}, true};

// A match is worth taking when it costs fewer bits than its literals.
inline bool pays(int len, int offset) { return match_bits(len, offset) < len * kLiteralBits; }

void compress_lazy(const uint8_t* data, std::size_t begin, std::size_t end, const Effort& e, BitWriter* out) {
  static thread_local MatchFinder finder;
  const std::size_t from = begin > kWindow ? begin - kWindow : 0;
  finder.reset(data, from, end, kWindow, false);
  finder.insert_range(from, begin);
  std::size_t inserted = begin;
  auto enter_to = [&](std::size_t to) {
    if (to > inserted) {
      finder.insert_range(inserted, to);
      inserted = to;
    }
  };
  std::size_t pos = begin;
  int off = 0;
  int len = finder.longest(pos, e.search, 0, &off);
  if (len && !pays(len, off)) len = 0;
  while (pos < end) {
    if (len && e.lazy && len < e.search.nice && pos + 1 < end) {
      enter_to(pos + 1);
      int off2 = 0;
      const int len2 = finder.longest(pos + 1, e.search, len, &off2);
      // The next position's match wins if it saves more than the literal
      // that it costs to get there.
      if (len2 > len && pays(len2, off2) &&
          (len2 * kLiteralBits - match_bits(len2, off2)) - kLiteralBits > len * kLiteralBits - match_bits(len, off)) {
        put_literal(*out, data[pos]);
        ++pos;
        len = len2;
        off = off2;
        continue;
      }
    }
    if (len) {
      put_match(*out, len, off);
      pos += static_cast<std::size_t>(len);
    } else {
      put_literal(*out, data[pos]);
      ++pos;
    }
    if (pos >= end) break;
    enter_to(pos);
    len = finder.longest(pos, e.search, 0, &off);
    if (len && !pays(len, off)) len = 0;
  }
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
    compress_lazy(data, begin, end, kEffort, out);
}

}  // namespace arjenc
