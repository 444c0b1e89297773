// The encoder's bit writer, against the bits it is given one at a time: a
// stream joined from two (append) must be the bits of both in order,
// whatever the first leaves pending (0 to 31 bits) and whatever the second
// holds (whole 8-byte steps, a word left over, pending bits); and the bytes
// taken out piece by piece (take_whole_bytes, finish, into a buffer reused
// or new) must be the stream's bytes.
#include "tools/arjenc/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The bytes of a bit sequence, first bit the most significant of its byte,
// the last byte padded with 0 bits: what a writer's finish() must give.
std::vector<uint8_t> packed(const std::vector<bool>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | 0x80 >> (i % 8));
  return out;
}

// Puts `count` random bits into `w` in puts of random widths (1 to 32),
// and records them in `bits`.
void put_random(std::mt19937& gen, std::size_t count, arjenc::BitWriter* w, std::vector<bool>* bits) {
  while (count > 0) {
    int n = static_cast<int>(gen() % 32) + 1;
    if (static_cast<std::size_t>(n) > count) n = static_cast<int>(count);
    const uint32_t v = n == 32 ? gen() : gen() & ((uint32_t{1} << n) - 1);
    w->put(v, n);
    for (int k = n - 1; k >= 0; --k) bits->push_back((v >> k) & 1);
    count -= static_cast<std::size_t>(n);
  }
}

TEST(BitWriter, AppendGivesTheBitsOfBothWhateverEachHolds) {
  std::mt19937 gen(7);
  // The second stream's lengths: empty, pending bits alone, one word, words
  // around the 8-byte steps and a word left over, with and without pending
  // bits after them; and a long one.
  const std::size_t second_bits[] = {0, 1, 7, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 200, 255, 256, 257, 4099};
  for (int first_pending = 0; first_pending < 32; ++first_pending) {
    for (std::size_t first_words : {0, 1, 2}) {
      for (std::size_t n : second_bits) {
        arjenc::BitWriter a, b;
        std::vector<bool> bits;
        put_random(gen, first_words * 32 + static_cast<std::size_t>(first_pending), &a, &bits);
        put_random(gen, n, &b, &bits);
        a.append(b);
        ASSERT_EQ(a.bit_count(), bits.size()) << first_pending << " " << first_words << " " << n;
        std::vector<uint8_t> out;
        a.finish(&out);
        ASSERT_EQ(out, packed(bits)) << first_pending << " " << first_words << " " << n;
        // What comes after the join lands after it.
        put_random(gen, 45, &a, &bits);
        a.finish(&out);
        ASSERT_EQ(out, packed(bits)) << first_pending << " " << first_words << " " << n;
      }
    }
  }
}

TEST(BitWriter, PiecesTakenOutMakeTheStream) {
  std::mt19937 gen(11);
  arjenc::BitWriter joined;
  std::vector<bool> bits;
  std::vector<uint8_t> out, reused;
  for (int piece = 0; piece < 200; ++piece) {
    arjenc::BitWriter p;
    put_random(gen, gen() % 3000, &p, &bits);
    joined.append(p);
    // Taken out whole bytes at a time, alternately into a new vector and
    // into one reused (holding the last piece's bytes until then).
    if (piece % 2) {
      std::vector<uint8_t> got;
      joined.take_whole_bytes(&got);
      out.insert(out.end(), got.begin(), got.end());
    } else {
      joined.take_whole_bytes(&reused);
      out.insert(out.end(), reused.begin(), reused.end());
    }
    ASSERT_EQ(out.size(), bits.size() / 8) << piece;
  }
  joined.finish(&reused);
  out.insert(out.end(), reused.begin(), reused.end());
  EXPECT_EQ(out, packed(bits));
}

}  // namespace
