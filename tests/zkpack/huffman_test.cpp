// The encoder's Huffman code lengths: over counts that take each of the
// ways the symbols are sorted (a few symbols, counts of one byte, of two,
// and larger), the code must be complete and within its length limit, and
// where the limit does not bind it must cost what an optimal code costs
// and give the symbols met first, at equal counts, the longer codes (the
// order that makes the output depend on nothing but the counts).
#include "tools/arjenc/huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

// The bits of an optimal code without a length limit: the sum of the
// weights of the merged nodes.
uint64_t optimal_bits(const std::vector<uint32_t>& freq) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
  for (uint32_t f : freq)
    if (f) q.push(f);
  uint64_t bits = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top();
    q.pop();
    const uint64_t b = q.top();
    q.pop();
    bits += a + b;
    q.push(a + b);
  }
  return bits;
}

struct Case {
  std::string name;
  int symbols;
  uint32_t low, high;  // each count drawn from [low, high]; 0 leaves a symbol unused
  int unused_every;    // every this many symbols unused (0: none)
  bool limited;        // the unlimited code would be deeper than 16 bits
};

std::vector<uint32_t> counts(const Case& c) {
  std::vector<uint32_t> f(static_cast<std::size_t>(c.symbols));
  if (c.limited) {
    // Counts growing like Fibonacci numbers make a code as deep as there
    // are symbols.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < c.symbols; ++s) {
      f[static_cast<std::size_t>(s)] = a;
      const uint32_t n = a + b;
      a = b;
      b = n;
    }
    return f;
  }
  std::mt19937 gen(static_cast<uint32_t>(c.symbols) * 7919u + c.high);
  for (int s = 0; s < c.symbols; ++s) {
    if (c.unused_every && s % c.unused_every == 0) continue;
    f[static_cast<std::size_t>(s)] = c.low + gen() % (c.high - c.low + 1);
  }
  return f;
}

TEST(CodeLengths, CompleteWithinTheLimitOptimalAndTiesInSymbolOrder) {
  const Case cases[] = {
      {"few symbols with ties", 17, 1, 4, 5, false},
      {"few symbols, large counts", 19, 60000, 200000, 0, false},
      {"many symbols, one-byte counts with ties", 510, 1, 9, 7, false},
      {"many symbols, two-byte counts", 510, 1, 65535, 3, false},
      {"many symbols, counts past two bytes", 510, 1, 1000000, 4, false},
      {"a code the limit shortens", 30, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> f = counts(c);
    std::vector<uint8_t> len(f.size(), 99);
    arjenc::code_lengths(f.data(), c.symbols, arjenc::kMaxCodeBits, len.data());
    uint64_t kraft = 0, bits = 0;  // the Kraft sum in units of 2^-16
    for (std::size_t s = 0; s < f.size(); ++s) {
      if (f[s] == 0) {
        EXPECT_EQ(len[s], 0) << s;
        continue;
      }
      ASSERT_GE(len[s], 1) << s;
      ASSERT_LE(len[s], arjenc::kMaxCodeBits) << s;
      kraft += uint64_t{1} << (arjenc::kMaxCodeBits - len[s]);
      bits += uint64_t{f[s]} * len[s];
    }
    EXPECT_EQ(kraft, uint64_t{1} << arjenc::kMaxCodeBits);
    if (c.limited) continue;
    EXPECT_EQ(bits, optimal_bits(f));
    // Symbols a < b out of order: the rarer (or, as common, a) with the shorter code.
    int out_of_order = 0;
    std::string first;
    for (std::size_t a = 0; a < f.size(); ++a)
      for (std::size_t b = a + 1; b < f.size(); ++b) {
        if (!f[a] || !f[b]) continue;
        if (f[a] <= f[b] ? len[a] < len[b] : len[a] > len[b]) {
          if (!out_of_order++)
            first = std::to_string(a) + " and " + std::to_string(b) + " (counts " + std::to_string(f[a]) + ", " +
                    std::to_string(f[b]) + ")";
        }
      }
    EXPECT_EQ(out_of_order, 0) << "first " << first;
  }
}

}  // namespace
