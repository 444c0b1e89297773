// The encoder's match finder: searched without a limit on its chains, it
// must find at every position a match as long as the longest that a search
// of every earlier position in reach finds, and a true one, within reach,
// over data of each kind its chains meet, whatever the finder was used for
// before: its
// tables are kept from one piece to the next, and nothing entered for an
// earlier piece may be found, nor may the tables' clearing, when the
// positions run out of 31 bits, lose anything of the new one.
#include "tools/arjenc/match_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using arjenc::MatchFinder;

// Small enough that every position's reference search stays quick, large
// enough that the data reaches well past it.
constexpr int kWindow = 1024;
constexpr std::size_t kSize = 6000;
constexpr arjenc::Search kEverything = {1 << 20, 1 << 20, arjenc::kMaxMatch};

struct Match {
  int len;
  int offset;
};

std::ostream& operator<<(std::ostream& out, const Match& m) { return out << m.len << "@" << m.offset; }

// The first match for `pos` starting data[max(from, pos - window) ..
// pos) at most kMaxMatch bytes long and no further than `end`.
std::size_t lowest_of(std::size_t from, std::size_t pos) { return std::max(from, pos > kWindow ? pos - kWindow : 0); }
int limit_of(std::size_t end, std::size_t pos) {
  return static_cast<int>(std::min<std::size_t>(end - pos, arjenc::kMaxMatch));
}
int length_at(const std::vector<uint8_t>& d, std::size_t end, std::size_t pos, std::size_t c) {
  const int limit = limit_of(end, pos);
  int len = 0;
  while (len < limit && d[c + static_cast<std::size_t>(len)] == d[pos + static_cast<std::size_t>(len)]) ++len;
  return len;
}

// The length of the longest match for `pos` in reach, when it is longer
// than `at_least` and kMinMatch bytes at least; else 0.
int longest(const std::vector<uint8_t>& d, std::size_t from, std::size_t end, std::size_t pos, int at_least) {
  int best = std::max(at_least, arjenc::kMinMatch - 1);
  for (std::size_t c = pos; c-- > lowest_of(from, pos) && best < limit_of(end, pos);)
    best = std::max(best, length_at(d, end, pos, c));
  return best > std::max(at_least, arjenc::kMinMatch - 1) ? best : 0;
}

// Data of the kinds that the chains meet: text of a small vocabulary (long
// chains of one prefix), runs of one byte (matches of the longest length,
// overlapping their own start), records that differ in a byte or two, and
// noise with copies in it.
std::vector<uint8_t> make(const std::string& kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d;
  if (kind == "words") {
    const char* words[] = {"int ", "const ", "static ", "struct ", "return ", "if (", "x", "y", ");\n", "  "};
    while (d.size() < kSize)
      for (const char* c = words[rng() % 10]; *c; ++c) d.push_back(static_cast<uint8_t>(*c));
  } else if (kind == "runs") {
    while (d.size() < kSize) d.insert(d.end(), 1 + rng() % 700, static_cast<uint8_t>("ab"[rng() % 2]));
  } else if (kind == "records") {
    while (d.size() < kSize) {
      uint8_t r[24] = {'r', 'e', 'c', ':', 0, 0, 0, 0, 'v', 'a', 'l', 'u', 'e', '=', '0', '0', ';', '\n'};
      r[4 + rng() % 4] = static_cast<uint8_t>(rng());
      r[14 + rng() % 2] = static_cast<uint8_t>('0' + rng() % 10);
      d.insert(d.end(), r, r + 18);
    }
  } else {  // noise with copies
    while (d.size() < kSize) {
      if (d.size() > 64 && rng() % 3 == 0) {
        const std::size_t back = 1 + rng() % std::min<std::size_t>(d.size(), 2 * kWindow);
        const std::size_t len = 3 + rng() % 40;
        for (std::size_t i = 0; i < len; ++i) d.push_back(d[d.size() - back]);
      } else {
        d.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  d.resize(kSize);
  return d;
}

// What the finder has been used for before the piece under test.
struct History {
  std::string name;
  std::function<void(MatchFinder&, const std::vector<uint8_t>&)> before;
};

const History kHistories[] = {
    {"fresh", [](MatchFinder&, const std::vector<uint8_t>&) {}},
    // Another piece entered whole: the same bytes shifted by one, whose
    // positions all hash as the new piece's do, a byte away.
    {"after another piece",
     [](MatchFinder& f, const std::vector<uint8_t>& other) {
       f.reset(other.data(), 0, other.size(), kWindow, true);
       f.insert_range(0, other.size());
     }},
    // Pieces whose positions use up the 31 bits: the tables are cleared
    // on the way (no data is read for them).
    {"after the positions ran out",
     [](MatchFinder& f, const std::vector<uint8_t>& other) {
       f.reset(other.data(), 0, other.size(), kWindow, true);
       f.insert_range(0, other.size());
       for (int i = 0; i < 3; ++i) f.reset(other.data(), 0, std::size_t{1} << 30, kWindow, true);
     }},
};

TEST(MatchFinder, FindsTheLongestNearestMatchWhateverItWasUsedFor) {
  for (const char* kind : {"words", "runs", "records", "noise"}) {
    const std::vector<uint8_t> d = make(kind, 7);
    std::vector<uint8_t> shifted(d.begin() + 1, d.end());
    for (const History& h : kHistories) {
      // A piece from the start, and one with history before it (entered,
      // not searched) and untouched bytes before that.
      for (const std::size_t from : {std::size_t{0}, std::size_t{700}}) {
        SCOPED_TRACE(std::string(kind) + ", " + h.name + ", from " + std::to_string(from));
        const std::size_t begin = from + (from ? kWindow : 0);
        static MatchFinder finder;  // one finder throughout, as a thread keeps it
        h.before(finder, shifted);
        finder.reset(d.data(), from, d.size(), kWindow, true);
        finder.insert_range(from, begin);
        std::size_t entered = begin;
        int wrong = 0;
        for (std::size_t pos = begin; pos < d.size() && wrong < 5; ++pos) {
          // Every third search only wants a match longer than 4 bytes, as
          // a look at the next position does.
          const int at_least = pos % 3 == 0 ? 4 : 0;
          Match got = {0, 0};
          got.len = finder.enter_and_find(entered, pos, kEverything, at_least, &got.offset);
          entered = pos + 1;
          const int want = longest(d, from, d.size(), pos, at_least);
          const bool in_reach = got.offset > 0 && static_cast<std::size_t>(got.offset) <= pos - lowest_of(from, pos);
          if (got.len != want ||
              (got.len && (!in_reach || length_at(d, d.size(), pos, pos - static_cast<std::size_t>(got.offset)) < got.len))) {
            ADD_FAILURE() << "at " << pos << ": found " << got << ", the longest is " << want << " bytes";
            ++wrong;
          }
        }
      }
    }
  }
}

}  // namespace
