// Hash chains over the bytes of a piece and its history, shared by the
// parsers of both formats: every position of three or more bytes to go is
// entered under a hash of its first three, and a search walks the
// positions of the same hash from the nearest back, as far as the window
// reaches or the effort allows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace arjenc {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;

// The bytes at p as an unaligned little-endian load reads them.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Common length of a and b, at most `limit` bytes, compared 8 at a time.
inline int common_length(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    if (uint64_t d = load64(a + n) ^ load64(b + n)) return n + (__builtin_ctzll(d) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// How far a search looks: `long_chain` candidates that share the first
// kLongMatch bytes, then, only when none of them matched that far,
// `short_chain` candidates that share the first kMinMatch; a match of
// `nice` bytes ends the search. A finder reset without long chains walks
// the short ones alone.
struct Search {
  int long_chain;
  int short_chain;
  int nice;
};

// Positions under a hash of their first bytes: the newest of each hash in
// `head`, and for each position the one before it of the same hash in a
// ring (-1: none). A walk ends at the first position out of its window's
// reach, which -1 always is. (Distances of 16 bits in the ring, half its
// size, were tried: their arithmetic cost more than the cache they saved.)
class HashChain {
 public:
  static constexpr int kRingBits = 15;  // covers any window up to 32768 bytes
  static constexpr std::size_t kRing = std::size_t{1} << kRingBits;
  static constexpr uint32_t kRingMask = kRing - 1;

  void reset(int hash_bits) {
    head_.assign(std::size_t{1} << hash_bits, -1);
    if (link_.size() != kRing) link_.resize(kRing);
  }
  // Returns the position that was the newest of hash h before `pos`.
  int32_t insert(std::size_t pos, uint32_t h) {
    const int32_t before = head_[h];
    link_[pos & kRingMask] = before;
    head_[h] = static_cast<int32_t>(pos);
    return before;
  }
  // The newest position of hash h before `pos` (-1 when none), whether or
  // not `pos` is entered already.
  int32_t first(std::size_t pos, uint32_t h) const {
    const int32_t cand = head_[h];
    return cand == static_cast<int32_t>(pos) ? next(cand) : cand;
  }
  // The position before `cand` of its hash, -1 when none. Only
  // valid while `cand` lies within the ring of the newest position entered.
  int32_t next(int32_t cand) const { return link_[static_cast<std::size_t>(cand) & kRingMask]; }
  const int32_t* links() const { return link_.data(); }
  // Asks for the head of hash h ahead of its use.
  void prefetch(uint32_t h) const { __builtin_prefetch(&head_[h], 1); }

 private:
  std::vector<int32_t> head_;
  std::vector<int32_t> link_;
};

class MatchFinder {
 public:
  // The long chains link the positions whose first this many bytes hash
  // alike. Repetitive data (text of a small vocabulary, tables of records)
  // puts hundreds of positions of one three-byte prefix in the window, and
  // the longest match lies far down its chain; among the positions that
  // share six bytes it lies near the top.
  static constexpr int kLongMatch = 6;

  // Over data[from .. end), the bytes before `from` never looked at;
  // matches reach back at most `window` bytes (at most 32768). The hash
  // tables grow with those bytes up to 2^15 heads (the window holds fewer
  // positions than that), so that a small file does not pay for clearing
  // large ones; their size, and so every match found, depends on nothing
  // before `from`. `with_long`: keep the long chains too.
  void reset(const uint8_t* data, std::size_t from, std::size_t end, int window, bool with_long) {
    data_ = data;
    end_ = end;
    window_ = window;
    with_long_ = with_long;
    hash_bits_ = 10;
    while (hash_bits_ < 16 && (std::size_t{1} << hash_bits_) < end - from) ++hash_bits_;
    short_.reset(hash_bits_);
    if (with_long_) long_.reset(hash_bits_);
  }

  uint32_t hash(std::size_t pos) const {
    return hash_of(uint32_t{data_[pos]} << 16 | uint32_t{data_[pos + 1]} << 8 | data_[pos + 2]);
  }
  // Of the kLongMatch bytes at pos; reads 8 bytes from it.
  uint32_t long_hash(std::size_t pos) const { return long_hash_of(load64(pos)); }

  // Enters position `pos` into the short chains (three bytes from it on)
  // and, with eight bytes from it on, the long ones.
  void insert(std::size_t pos) {
    short_.insert(pos, hash(pos));
    if (with_long_ && pos + 8 <= end_) long_.insert(pos, long_hash(pos));
  }
  // Enters from .. to (those with three bytes to go). Where eight bytes
  // are to go, both hashes come from one load of them.
  void insert_range(std::size_t from, std::size_t to) {
    if (to + kMinMatch > end_) to = end_ >= kMinMatch ? end_ - kMinMatch + 1 : 0;
    std::size_t p = from;
    if (with_long_) {
      const std::size_t wide = end_ >= 8 ? std::min(to, end_ - 7) : 0;
      for (; p < wide; ++p) {
        const uint64_t v = load64(p);
        short_.insert(p, hash_of(__builtin_bswap32(static_cast<uint32_t>(v)) >> 8));
        long_.insert(p, long_hash_of(v));
      }
    }
    for (; p < to; ++p) insert(p);
  }

  // Enters every position from `from` (the ones before it are entered
  // already) up to `pos`, and `pos` itself, whose hashes serve for both
  // its entry and its search; then returns the longest match for `pos`
  // that the search `s` finds: its length (0 when none of kMinMatch or
  // more) and in *offset how far back it starts (1 = the byte before).
  // `at_least`: only matches longer than this count.
  int enter_and_find(std::size_t from, std::size_t pos, const Search& s, int at_least, int* offset) {
    const int limit = static_cast<int>(end_ - pos < kMaxMatch ? end_ - pos : kMaxMatch);
    if (limit < kMinMatch) {
      insert_range(from, pos);
      return 0;
    }
    const bool has_long = with_long_ && pos + 8 <= end_;
    const uint64_t v = has_long ? load64(pos) : 0;
    const uint32_t h = has_long ? hash_of(__builtin_bswap32(static_cast<uint32_t>(v)) >> 8) : hash(pos);
    const uint32_t lh = has_long ? long_hash_of(v) : 0;
    // The heads of `pos`, and of pos + 1 (which a look at the next
    // position searches right after), are asked for before the positions
    // up to `pos` are entered, so that their loads overlap that work: a
    // head is a random access into tables of up to 256 KB, and the search
    // waits on it. (v >> 8 holds the seven bytes from pos + 1, six of
    // which make its long hash.)
    short_.prefetch(h);
    if (has_long) {
      long_.prefetch(lh);
      short_.prefetch(hash_of(__builtin_bswap32(static_cast<uint32_t>(v >> 8)) >> 8));
      long_.prefetch(long_hash_of(v >> 8));
    }
    insert_range(from, pos);
    const int32_t short_first = short_.insert(pos, h);
    const int32_t long_first = has_long ? long_.insert(pos, lh) : -1;
    return longest_of(pos, short_first, long_first, limit, s, at_least, offset);
  }

  // Asks for the heads of `pos` ahead of its search (only where its eight
  // bytes are in the data and the long chains are kept).
  void prefetch(std::size_t pos) const {
    if (!with_long_ || pos + 8 > end_) return;
    const uint64_t v = load64(pos);
    short_.prefetch(hash_of(__builtin_bswap32(static_cast<uint32_t>(v)) >> 8));
    long_.prefetch(long_hash_of(v));
  }

  // Every match for `pos` that is longer than the ones nearer to it, among
  // `chain` candidates of the short chains: lengths rising, offsets
  // rising. Returns how many were stored in lens/offsets (at most `room`).
  int all_longer(std::size_t pos, int chain, int room, uint16_t* lens, uint16_t* offsets) const {
    const int limit = static_cast<int>(end_ - pos < kMaxMatch ? end_ - pos : kMaxMatch);
    if (limit < kMinMatch) return 0;
    int best = kMinMatch - 1, n = 0;
    const uint8_t* here = data_ + pos;
    int32_t cand = short_.first(pos, hash(pos));
    const int32_t lowest = lowest_in_reach(pos);
    while (cand >= lowest && chain-- > 0) {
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
      cand = short_.next(cand);
    }
    return n;
  }

 private:
  // The search of enter_and_find() for `pos` from the newest positions
  // before it of its short and long hashes (the long one only with eight
  // bytes to go), `limit` (>= kMinMatch) bytes at most.
  int longest_of(std::size_t pos, int32_t short_first, int32_t long_first, int limit, const Search& s,
                 int at_least, int* offset) const {
    const int nice = s.nice > limit ? limit : s.nice;
    int best = at_least < kMinMatch - 1 ? kMinMatch - 1 : at_least;
    if (best >= limit) return 0;
    int found = 0;
    const uint8_t* here = data_ + pos;
    const int32_t lowest = lowest_in_reach(pos);
    // The first three bytes of `here`, little-endian as a candidate's four
    // are read (a candidate lies before `here`, so its four are in the data).
    const uint32_t head3 = uint32_t{here[0]} | uint32_t{here[1]} << 8 | uint32_t{here[2]} << 16;
    // Only a candidate that matches the four bytes up to here[best] (the
    // first three while best is 2) can be longer: one test of them turns
    // away nearly every candidate that a test of here[best] alone let
    // through by chance, on text of a small alphabet most of them. (While
    // best is 2, here[3] may lie past the end: the three are head3.) The
    // first three bytes are not tested again once best is 3 or more: a
    // candidate of the chain shares its hash with `here`, so they nearly
    // always match, and common_length() turns away one that does not (its
    // length stays below best). Testing them cost a load and a branch for
    // every candidate: 3-4% of the encoder's mispredicted branches on a
    // source tree and a library, in cachegrind's simulation.
    int at = 0;
    uint32_t tail = head3, tail_mask = 0xFFFFFFu;
    auto aim = [&]() {
      at = best - 3;
      tail = load32(here + at);
      tail_mask = 0xFFFFFFFFu;
    };
    if (best >= 3) aim();
    const uint8_t* const data = data_;
    // Walks one chain from `cand`; false when a match of `nice` bytes ended
    // it. The ring is read through a pointer of its own and the test is
    // marked as seldom passing, so that the loop keeps its state in
    // registers and its common path falls through.
    auto walk = [&](const HashChain& chain, int32_t cand, int depth) __attribute__((always_inline)) {
      const int32_t* const links = chain.links();
      while (cand >= lowest && depth-- > 0) {
        const uint8_t* there = data + cand;
        if (__builtin_expect(((load32(there + at) ^ tail) & tail_mask) == 0, 0)) {
          const int len = common_length(here, there, limit);
          if (len > best) {
            best = len;
            found = static_cast<int>(pos - static_cast<std::size_t>(cand));
            if (len >= nice) return false;
            aim();
          }
        }
        cand = links[static_cast<uint32_t>(cand) & HashChain::kRingMask];
      }
      return true;
    };
    if (with_long_ && pos + 8 <= end_ && !walk(long_, long_first, s.long_chain)) {
      *offset = found;
      return best;
    }
    if (best < kLongMatch || !with_long_) walk(short_, short_first, s.short_chain);
    if (!found) return 0;
    *offset = found;
    return best;
  }

  uint64_t load64(std::size_t pos) const { return arjenc::load64(data_ + pos); }
  // Of the three bytes at a position, the first the most significant.
  uint32_t hash_of(uint32_t v) const { return (v * 2654435761u) >> (32 - hash_bits_); }
  // Of the eight bytes at a position as a little-endian load reads them.
  uint32_t long_hash_of(uint64_t v) const {
    v <<= 64 - 8 * kLongMatch;
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits_));
  }

  // The oldest position a match for `pos` may start at; the chains' ends
  // lie below it.
  int32_t lowest_in_reach(std::size_t pos) const {
    return pos > static_cast<std::size_t>(window_) ? static_cast<int32_t>(pos) - window_ : 0;
  }

  const uint8_t* data_ = nullptr;
  std::size_t end_ = 0;
  int window_ = 0;
  bool with_long_ = false;
  int hash_bits_ = 10;
  HashChain short_, long_;
};

}  // namespace arjenc
