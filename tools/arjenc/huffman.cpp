#include "tools/arjenc/huffman.h"

#include <algorithm>
#include <cstring>

namespace arjenc {

namespace {

constexpr int kMaxSymbols = 512;

// Unlimited Huffman lengths of the used symbols, `order` holding them by
// increasing frequency (ties by symbol, so the result depends on nothing
// but the frequencies). The two-queue method: leaves in order, and the
// merged nodes, which come out in order by themselves.
int plain_lengths(const uint32_t* freq, const int* order, int used, uint8_t* lengths) {
  uint64_t weight[2 * kMaxSymbols];
  int parent[2 * kMaxSymbols];
  for (int i = 0; i < used; ++i) weight[i] = freq[order[i]];
  int leaf = 0, node = used, next = used;
  auto take = [&]() {
    if (leaf < used && (node >= next || weight[leaf] <= weight[node])) return leaf++;
    return node++;
  };
  for (; next < 2 * used - 1; ++next) {
    int a = take(), b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
  }
  int depth[2 * kMaxSymbols];
  depth[2 * used - 2] = 0;
  int longest = 0;
  for (int i = 2 * used - 3; i >= 0; --i) {
    depth[i] = depth[parent[i]] + 1;
    if (i < used) {
      lengths[order[i]] = static_cast<uint8_t>(depth[i]);
      longest = std::max(longest, depth[i]);
    }
  }
  return longest;
}

// Puts order[0 .. used) (symbols, rising) in order of rising frequency,
// ties in symbol order. The sort was most of building a code, and a code
// is built for every block whose cost is weighed, so: a few symbols (the
// code-length and position codes) are put in place one by one; more, of
// counts below 2^16 (a block's always are), go through two stable passes
// of a counting sort on a byte each; larger counts through a comparison
// sort of (frequency, symbol) keys. All three give the same order.
constexpr int kFewSymbols = 32;

void sort_by_frequency(const uint32_t* freq, int* order, int used) {
  uint32_t top = 0;
  for (int i = 0; i < used; ++i) top |= freq[order[i]];
  if (used <= kFewSymbols) {
    for (int i = 1; i < used; ++i) {
      const int s = order[i];
      int j = i;
      for (; j > 0 && freq[order[j - 1]] > freq[s]; --j) order[j] = order[j - 1];
      order[j] = s;
    }
    return;
  }
  if (top >= 1u << 16) {
    uint64_t keys[kMaxSymbols];
    for (int i = 0; i < used; ++i) keys[i] = uint64_t{freq[order[i]]} << 16 | static_cast<uint64_t>(order[i]);
    std::sort(keys, keys + used);
    for (int i = 0; i < used; ++i) order[i] = static_cast<int>(keys[i] & 0xFFFF);
    return;
  }
  int spare[kMaxSymbols];
  int* from = order;
  int* to = spare;
  for (int shift = 0; shift < 16; shift += 8) {
    if ((top >> shift) == 0) break;  // every remaining digit is 0: in order already
    int start[257] = {};
    for (int i = 0; i < used; ++i) ++start[(freq[from[i]] >> shift & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (int i = 0; i < used; ++i) to[start[freq[from[i]] >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != order) std::memcpy(order, from, sizeof(int) * static_cast<std::size_t>(used));
}

}  // namespace

void code_lengths(const uint32_t* freq, int count, int max_bits, uint8_t* lengths) {
  std::memset(lengths, 0, static_cast<std::size_t>(count));
  int symbols[kMaxSymbols], order[kMaxSymbols];
  int used = 0;
  for (int s = 0; s < count; ++s)
    if (freq[s]) symbols[used++] = s;
  if (used < 2) return;
  uint32_t scaled[kMaxSymbols];
  std::memcpy(scaled, freq, sizeof(uint32_t) * static_cast<std::size_t>(count));
  // Too long a code: flatten the frequencies (halving, but never to 0) and
  // build again. Each round brings the weights closer together; a code of
  // `used` <= 512 equal weights is at most 9 bits deep, so this ends.
  for (;;) {
    std::memcpy(order, symbols, sizeof(int) * static_cast<std::size_t>(used));
    sort_by_frequency(scaled, order, used);
    if (plain_lengths(scaled, order, used, lengths) <= max_bits) return;
    for (int i = 0; i < used; ++i) scaled[order[i]] = (scaled[order[i]] + 1) / 2;
  }
}

void canonical_codes(const uint8_t* lengths, int count, uint16_t* codes) {
  int per_length[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  uint32_t next[kMaxCodeBits + 2];
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    code = (code + static_cast<uint32_t>(per_length[len - 1])) << 1;
    next[len] = code;
  }
  for (int s = 0; s < count; ++s)
    codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

}  // namespace arjenc
