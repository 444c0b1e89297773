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
// ring. A walk ends at the first position out of its window's reach: -1
// (the tables' first contents), and whatever was entered before the
// finder's last reset (see MatchFinder::reset). (Distances of 16 bits in
// the ring, half its size, were tried: their arithmetic cost more than the
// cache they saved.)
class HashChain {
 public:
  static constexpr int kRingBits = 15;  // covers any window up to 32768 bytes
  static constexpr std::size_t kRing = std::size_t{1} << kRingBits;
  static constexpr uint32_t kRingMask = kRing - 1;
  static constexpr int kMostHashBits = 16;

  // Makes the tables on first use; `clear`: empties them again.
  void reset(bool clear) {
    if (head_.size() != std::size_t{1} << kMostHashBits) {
      head_.assign(std::size_t{1} << kMostHashBits, -1);
      link_.assign(kRing, -1);
    } else if (clear) {
      std::fill(head_.begin(), head_.end(), -1);
    }
  }
  // Returns the position that was the newest of hash h before `pos`.
  int32_t insert(int32_t pos, uint32_t h) {
    const int32_t before = head_[h];
    link_[static_cast<uint32_t>(pos) & kRingMask] = before;
    head_[h] = pos;
    return before;
  }
  // The newest position of hash h before `pos` (below the reach when
  // none), whether or not `pos` is entered already.
  int32_t first(int32_t pos, uint32_t h) const {
    const int32_t cand = head_[h];
    return cand == pos ? next(cand) : cand;
  }
  // The position before `cand` of its hash. Only valid while `cand` lies
  // within the ring of the newest position entered, and was entered since
  // the last reset.
  int32_t next(int32_t cand) const { return link_[static_cast<uint32_t>(cand) & kRingMask]; }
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
  // matches reach back at most `window` bytes (at most 32768). The hashes
  // grow wider with those bytes, up to 16 bits, so that a small file's
  // positions stay within a small part of the tables; their width, and so
  // every match found, depends on nothing before `from`. `with_long`: keep
  // the long chains too.
  //
  // The tables are not cleared for each piece (a tree of small files
  // would clear them for every file): the chains hold each position as
  // its distance from `from` plus a base that moves past every position
  // entered since the tables were last cleared, so that those lie below
  // the reach of every new one, as -1 does. Only when the base would
  // run out of 31 bits are the tables cleared and the base set back to 0.
  void reset(const uint8_t* data, std::size_t from, std::size_t end, int window, bool with_long) {
    const std::size_t span = end - from;
    const int64_t next_base = static_cast<int64_t>(base_) + static_cast<int64_t>(end_ - origin_) + 1;
    const bool clear = next_base + static_cast<int64_t>(span) + 1 > INT32_MAX;
    base_ = clear ? 0 : static_cast<int32_t>(next_base);
    data_ = data;
    origin_ = from;
    end_ = end;
    window_ = window;
    with_long_ = with_long;
    hash_bits_ = 10;
    while (hash_bits_ < HashChain::kMostHashBits && (std::size_t{1} << hash_bits_) < span) ++hash_bits_;
    short_.reset(clear);
    if (with_long_) long_.reset(clear);
  }

  uint32_t hash(std::size_t pos) const {
    return hash_of(uint32_t{data_[pos]} << 16 | uint32_t{data_[pos + 1]} << 8 | data_[pos + 2]);
  }
  // Of the kLongMatch bytes at pos; reads 8 bytes from it.
  uint32_t long_hash(std::size_t pos) const { return long_hash_of(load64(pos)); }

  // Enters position `pos` into the short chains (three bytes from it on)
  // and, with eight bytes from it on, the long ones.
  void insert(std::size_t pos) {
    short_.insert(entry(pos), hash(pos));
    if (with_long_ && pos + 8 <= end_) long_.insert(entry(pos), long_hash(pos));
  }
  // Enters from .. to (those with three bytes to go). Where eight bytes
  // are to go, both hashes come from one load of them.
  // The loop keeps the hashes' width and the entries in locals: for all
  // the compiler knows, a store into the tables could change the members
  // they come from, which it would read again for every position.
  void insert_range(std::size_t from, std::size_t to) {
    if (to + kMinMatch > end_) to = end_ >= kMinMatch ? end_ - kMinMatch + 1 : 0;
    std::size_t p = from;
    if (with_long_) {
      const std::size_t wide = end_ >= 8 ? std::min(to, end_ - 7) : 0;
      const int bits = hash_bits_;
      for (int32_t e = entry(p); p < wide; ++p, ++e) {
        const uint64_t v = load64(p);
        short_.insert(e, hash3(__builtin_bswap32(static_cast<uint32_t>(v)) >> 8, bits));
        long_.insert(e, hash6(v, bits));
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
    const int32_t short_first = short_.insert(entry(pos), h);
    const int32_t long_first = has_long ? long_.insert(entry(pos), lh) : -1;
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
    const int32_t me = entry(pos);
    int32_t cand = short_.first(me, hash(pos));
    const int32_t lowest = lowest_in_reach(me);
    while (cand >= lowest && chain-- > 0) {
      const uint8_t* there = here - (me - cand);
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        const int len = common_length(here, there, limit);
        if (len > best) {
          best = len;
          if (n == room) --n;  // the longest matters most: it replaces the last
          lens[n] = static_cast<uint16_t>(len);
          offsets[n] = static_cast<uint16_t>(me - cand);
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
    const int32_t me = entry(pos);
    const int32_t lowest = lowest_in_reach(me);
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
    // Walks one chain from `cand`; false when a match of `nice` bytes ended
    // it. The ring is read through a pointer of its own and the test is
    // marked as seldom passing, so that the loop keeps its state in
    // registers and its common path falls through.
    auto walk = [&](const HashChain& chain, int32_t cand, int depth) __attribute__((always_inline)) {
      const int32_t* const links = chain.links();
      while (cand >= lowest && depth-- > 0) {
        const uint8_t* there = here - (me - cand);
        if (__builtin_expect(((load32(there + at) ^ tail) & tail_mask) == 0, 0)) {
          const int len = common_length(here, there, limit);
          if (len > best) {
            best = len;
            found = me - cand;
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
  static uint32_t hash3(uint32_t v, int bits) { return (v * 2654435761u) >> (32 - bits); }
  uint32_t hash_of(uint32_t v) const { return hash3(v, hash_bits_); }
  // Of the eight bytes at a position as a little-endian load reads them.
  static uint32_t hash6(uint64_t v, int bits) {
    v <<= 64 - 8 * kLongMatch;
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
  uint32_t long_hash_of(uint64_t v) const { return hash6(v, hash_bits_); }

  // Position `pos` as the chains hold it.
  int32_t entry(std::size_t pos) const { return static_cast<int32_t>(pos - origin_) + base_; }
  // The oldest entry a match for the entry `me` may start at; the chains'
  // ends, and every entry made before the last reset, lie below it.
  int32_t lowest_in_reach(int32_t me) const { return me - base_ > window_ ? me - window_ : base_; }

  const uint8_t* data_ = nullptr;
  std::size_t origin_ = 0;  // the position entered as base_
  int32_t base_ = 0;
  std::size_t end_ = 0;
  int window_ = 0;
  bool with_long_ = false;
  int hash_bits_ = 10;
  HashChain short_, long_;
};

}  // namespace arjenc
