// The bit output of the encoders: one continuous sequence of bits, most
// significant bit of each byte first, with no byte alignment anywhere, as
// the decoders read it. Pieces compressed apart are joined with append(),
// which carries on at the bit where the earlier piece stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arjenc {

class BitWriter {
 public:
  // Appends the low `bits` bits of `value` (0 to 32 bits), first bit the
  // most significant one. Assumes, but does not check, that no higher bit
  // of `value` is set.
  void put(uint32_t value, int bits) {
    acc_ = acc_ << bits | value;
    pending_ += bits;
    if (pending_ >= 32) {
      pending_ -= 32;
      const uint32_t w = static_cast<uint32_t>(acc_ >> pending_);
      if (size_ + 4 > bytes_.size()) grow();
      uint8_t* at = bytes_.data() + size_;
      at[0] = static_cast<uint8_t>(w >> 24);
      at[1] = static_cast<uint8_t>(w >> 16);
      at[2] = static_cast<uint8_t>(w >> 8);
      at[3] = static_cast<uint8_t>(w);
      size_ += 4;
    }
  }

  // n whole words of 32 bits, as n puts of 32 bits.
  void put_words(const uint32_t* words, std::size_t n);

  // The bits of `other`, after this writer's own.
  void append(const BitWriter& other);

  uint64_t bit_count() const { return size_ * 8 + static_cast<uint64_t>(pending_); }

  // The whole bytes written so far into `out` (replacing what it held),
  // leaving the bits of a partial byte (0 to 7) pending, for writing a long
  // stream out as it grows; and finish() every bit written, the last byte
  // padded with 0 bits, the same way. The room of `out` is
  // kept: a stream written out piece by piece then fills one buffer again
  // and again, not a vector made, filled and grown by its last bytes for
  // each piece of a large file.
  void take_whole_bytes(std::vector<uint8_t>* out);
  void finish(std::vector<uint8_t>* out) const;

  void clear() {
    size_ = 0;
    acc_ = 0;
    pending_ = 0;
  }

 private:
  // Doubles the room of bytes_, so that a put() writes into it directly
  // instead of resizing (and zeroing) the vector for every four bytes.
  void grow();
  template <typename Word>
  void put_words_from(std::size_t n, Word word);

  std::vector<uint8_t> bytes_;  // the first size_ bytes are written
  std::size_t size_ = 0;
  uint64_t acc_ = 0;  // the low `pending_` bits are not yet in bytes_
  int pending_ = 0;   // 0 to 31 between calls
};

// Bits gathered in 32-bit words, in room given for the most that will be
// put, and handed to a BitWriter at the end. A put stores the word that
// would be full and moves on by the one word or none that it filled,
// without a branch on it: puts of irregular sizes fill one at irregular
// steps, and in cachegrind's simulation the BitWriter's branch on it was
// a sixth of method 4's parse's mispredictions.
class WordBits {
 public:
  // At most `most_bits` bits will be put; `words` is the room, kept by the
  // caller for the next time. The room only grows: cut to a small piece's
  // size, it would be filled with zeros again up to the next large one's.
  WordBits(std::vector<uint32_t>& words, std::size_t most_bits) : words_(words) {
    const std::size_t need = most_bits / 32 + 2;
    if (words_.size() < need) words_.resize(need);
    at_ = words_.data();
  }
  // As BitWriter::put(), at most 32 bits.
  void put(uint32_t value, int bits) {
    acc_ = acc_ << bits | value;
    pending_ += bits;  // at most 63
    const int full = pending_ >> 5;
    pending_ &= 31;
    *at_ = static_cast<uint32_t>(acc_ >> pending_);  // the next word's start, when not full
    at_ += full;
  }
  void hand_to(BitWriter* out) const {
    out->put_words(words_.data(), static_cast<std::size_t>(at_ - words_.data()));
    if (pending_) out->put(static_cast<uint32_t>(acc_ & ((uint64_t{1} << pending_) - 1)), pending_);
  }

 private:
  std::vector<uint32_t>& words_;
  uint32_t* at_;
  uint64_t acc_ = 0;  // the low `pending_` bits are not yet in a word
  int pending_ = 0;   // 0 to 31 between puts
};

}  // namespace arjenc
