// The optimal parse of the maximum modes: for a run of positions, every
// match the chains offer at each position (the longest one for each
// length, nearest first), then the cheapest path from the run's start to
// its end under a cost model, by dynamic programming over the positions.
// Both formats use it with their own costs: methods 1-3 with the lengths
// of the block's Huffman codes (iterated: parse, code, parse again),
// method 4 with its fixed code lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/arjenc/match_finder.h"

namespace arjenc {

// At most this many matches per position: each longer than the one
// before, so a few cover every length that matters.
constexpr int kCandidatesPerPosition = 12;
// A match of the longest length there is is taken as it is, and the
// positions inside it are not searched: nothing cheaper is to be had
// there. (Shorter ones taken whole cost binaries some bytes.)
constexpr int kTakeWhole = kMaxMatch;

struct Candidates {
  std::vector<uint8_t> count;    // matches at each position of the run
  std::vector<uint16_t> lens;    // kCandidatesPerPosition per position
  std::vector<uint16_t> offsets;

  // Searches positions at .. at + n (entering each into the chains).
  void gather(MatchFinder& finder, std::size_t at, std::size_t n, int chain) {
    count.assign(n, 0);
    lens.resize(n * kCandidatesPerPosition);
    offsets.resize(n * kCandidatesPerPosition);
    for (std::size_t i = 0; i < n;) {
      const int k = finder.all_longer(at + i, chain, kCandidatesPerPosition, &lens[i * kCandidatesPerPosition],
                                      &offsets[i * kCandidatesPerPosition]);
      count[i] = static_cast<uint8_t>(k);
      finder.insert_range(at + i, at + i + 1);
      const int longest = k ? lens[i * kCandidatesPerPosition + static_cast<std::size_t>(k) - 1] : 0;
      if (longest >= kTakeWhole) {
        // The whole match, and nothing searched inside it.
        const std::size_t skip = static_cast<std::size_t>(longest) < n - i ? static_cast<std::size_t>(longest) : n - i;
        finder.insert_range(at + i + 1, at + i + skip);
        i += skip;
      } else {
        ++i;
      }
    }
  }
};

// One step of a parse: a literal (len 1, offset 0) or a match.
struct Step {
  uint16_t len;
  uint16_t offset;
};

// The cheapest steps through n positions starting at data[at], under
// `cost`: cost.literal(byte) and cost.match(len, offset), in any unit.
// A match never runs past the n positions.
template <typename Cost>
void cheapest_path(const uint8_t* data, std::size_t at, std::size_t n, const Candidates& c, const Cost& cost,
                   std::vector<Step>& steps) {
  static thread_local std::vector<uint32_t> price;
  static thread_local std::vector<Step> how;
  price.assign(n + 1, UINT32_MAX);
  how.resize(n + 1);
  price[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t here = price[i];
    const uint32_t lit = here + cost.literal(data[at + i]);
    if (lit < price[i + 1]) {
      price[i + 1] = lit;
      how[i + 1] = {1, 0};
    }
    int from = kMinMatch;
    const std::size_t left = n - i;
    for (int k = 0; k < c.count[i]; ++k) {
      int len = c.lens[i * kCandidatesPerPosition + static_cast<std::size_t>(k)];
      const uint16_t off = c.offsets[i * kCandidatesPerPosition + static_cast<std::size_t>(k)];
      if (static_cast<std::size_t>(len) > left) len = static_cast<int>(left);
      for (int l = from; l <= len; ++l) {
        const uint32_t p = here + cost.match(l, off);
        if (p < price[i + static_cast<std::size_t>(l)]) {
          price[i + static_cast<std::size_t>(l)] = p;
          how[i + static_cast<std::size_t>(l)] = {static_cast<uint16_t>(l), off};
        }
      }
      if (len + 1 > from) from = len + 1;
    }
  }
  steps.clear();
  for (std::size_t i = n; i > 0; i -= how[i].len) steps.push_back(how[i]);
  for (std::size_t a = 0, b = steps.size(); a + 1 < b; ++a, --b) std::swap(steps[a], steps[b - 1]);
}

}  // namespace arjenc
