// Hash chains over the bytes of a piece and its history, shared by the
// parsers of both formats: every position of three or more bytes to go is
// entered under a hash of its first three, and a search walks the
// positions of the same hash from the nearest back, as far as the window
// reaches or the effort allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace arjenc {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;

// Common length of a and b, at most `limit` bytes, compared 8 at a time.
inline int common_length(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (uint64_t d = x ^ y) return n + (__builtin_ctzll(d) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

class MatchFinder {
 public:
  // The ring of chain links covers any window up to its size.
  static constexpr int kRingBits = 15;

  // Over data[from .. end), the bytes before `from` never looked at;
  // matches reach back at most `window` bytes. The hash table grows with
  // those bytes up to 2^16 heads, so that a small file does not pay for
  // clearing a large one; its size, and so every match found, depends on
  // nothing before `from`.
  void reset(const uint8_t* data, std::size_t from, std::size_t end, int window) {
    data_ = data;
    end_ = end;
    window_ = window;
    hash_bits_ = 10;
    while (hash_bits_ < 16 && (std::size_t{1} << hash_bits_) < end - from) ++hash_bits_;
    head_.assign(std::size_t{1} << hash_bits_, -1);
    if (prev_.size() != (1u << kRingBits)) prev_.resize(1u << kRingBits);
  }

  uint32_t hash(std::size_t pos) const {
    const uint32_t v = uint32_t{data_[pos]} << 16 | uint32_t{data_[pos + 1]} << 8 | data_[pos + 2];
    return (v * 2654435761u) >> (32 - hash_bits_);
  }

  // Enters position `pos`; needs three bytes from it on.
  void insert(std::size_t pos) {
    const uint32_t h = hash(pos);
    prev_[pos & kRingMask] = head_[h];
    head_[h] = static_cast<int32_t>(pos);
  }
  void insert_range(std::size_t from, std::size_t to) {
    if (to + kMinMatch > end_) to = end_ >= kMinMatch ? end_ - kMinMatch + 1 : 0;
    for (std::size_t p = from; p < to; ++p) insert(p);
  }

  // The longest match for `pos` (entered already or not) among `chain`
  // candidates, stopping early at `nice` bytes; its length (0 when none of
  // kMinMatch or more) and in *offset how far back it starts (1 = the byte
  // before). `at_least`: only matches longer than this count.
  int longest(std::size_t pos, int chain, int nice, int at_least, int* offset) const {
    const int limit = static_cast<int>(end_ - pos < kMaxMatch ? end_ - pos : kMaxMatch);
    if (limit < kMinMatch) return 0;
    if (nice > limit) nice = limit;
    int best = at_least < kMinMatch - 1 ? kMinMatch - 1 : at_least;
    if (best >= limit) return 0;
    int found = 0;
    const uint8_t* here = data_ + pos;
    int32_t cand = head_[hash(pos)];
    if (cand == static_cast<int32_t>(pos)) cand = prev_[pos & kRingMask];
    const std::ptrdiff_t lowest = static_cast<std::ptrdiff_t>(pos) - window_;
    while (cand >= 0 && cand > lowest - 1 && chain-- > 0) {
      const uint8_t* there = data_ + cand;
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        const int len = common_length(here, there, limit);
        if (len > best) {
          best = len;
          found = static_cast<int>(pos - static_cast<std::size_t>(cand));
          if (len >= nice) break;
        }
      }
      cand = prev_[cand & kRingMask];
    }
    if (!found) return 0;
    *offset = found;
    return best;
  }

  // Every match for `pos` that is longer than the ones nearer to it, among
  // `chain` candidates: lengths rising, offsets rising. Returns how many
  // were stored in lens/offsets (at most `room`).
  int all_longer(std::size_t pos, int chain, int room, uint16_t* lens, uint16_t* offsets) const {
    const int limit = static_cast<int>(end_ - pos < kMaxMatch ? end_ - pos : kMaxMatch);
    if (limit < kMinMatch) return 0;
    int best = kMinMatch - 1, n = 0;
    const uint8_t* here = data_ + pos;
    int32_t cand = head_[hash(pos)];
    if (cand == static_cast<int32_t>(pos)) cand = prev_[pos & kRingMask];
    const std::ptrdiff_t lowest = static_cast<std::ptrdiff_t>(pos) - window_;
    while (cand >= 0 && cand > lowest - 1 && chain-- > 0) {
      const uint8_t* there = data_ + cand;
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        const int len = common_length(here, there, limit);
        if (len > best) {
          best = len;
          if (n == room) --n;  // the longest matters most: it replaces the last
          lens[n] = static_cast<uint16_t>(len);
          offsets[n] = static_cast<uint16_t>(pos - static_cast<std::size_t>(cand));
          ++n;
          if (len >= limit) break;
        }
      }
      cand = prev_[cand & kRingMask];
    }
    return n;
  }

 private:
  static constexpr std::size_t kRingMask = (1u << kRingBits) - 1;
  const uint8_t* data_ = nullptr;
  std::size_t end_ = 0;
  int window_ = 0;
  int hash_bits_ = 10;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
};

}  // namespace arjenc
