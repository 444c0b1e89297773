#include "tools/arjenc/bit_writer.h"

#include <cstring>

namespace arjenc {

void BitWriter::grow() { bytes_.resize(bytes_.size() < 64 ? 64 : bytes_.size() * 2); }

// Puts the n 32-bit words that word(i) gives. Room for all of them is
// made at once; a put of 32 bits leaves pending_ as it was, so each stores
// the accumulator's 32 bits above it with no test for room.
template <typename Word>
void BitWriter::put_words_from(std::size_t n, Word word) {
  while (size_ + 4 * n + 4 > bytes_.size()) grow();
  uint64_t acc = acc_;
  uint8_t* at = bytes_.data() + size_;
  for (std::size_t i = 0; i < n; ++i, at += 4) {
    acc = acc << 32 | word(i);
    const uint32_t w = __builtin_bswap32(static_cast<uint32_t>(acc >> pending_));
    std::memcpy(at, &w, 4);
  }
  acc_ = acc;
  size_ = static_cast<std::size_t>(at - bytes_.data());
}

void BitWriter::put_words(const uint32_t* words, std::size_t n) {
  put_words_from(n, [words](std::size_t i) { return words[i]; });
}

void BitWriter::append(const BitWriter& other) {
  const uint8_t* b = other.bytes_.data();
  const std::size_t n = other.size_;
  put_words_from(n / 4, [b](std::size_t i) {
    uint32_t v;
    std::memcpy(&v, b + 4 * i, 4);
    return __builtin_bswap32(v);
  });
  for (std::size_t i = n / 4 * 4; i < n; ++i) put(b[i], 8);
  if (other.pending_) put(static_cast<uint32_t>(other.acc_ & ((uint64_t{1} << other.pending_) - 1)), other.pending_);
}

// Both give the bytes written and then those of the pending bits, 4 at
// most (up to 31 bits, the last byte padded), with room made for all first.
void BitWriter::take_whole_bytes(std::vector<uint8_t>* out) {
  out->reserve(size_ + 4);
  out->assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  while (pending_ >= 8) {
    pending_ -= 8;
    out->push_back(static_cast<uint8_t>(acc_ >> pending_));
  }
  acc_ &= (uint64_t{1} << pending_) - 1;
  size_ = 0;
}

void BitWriter::finish(std::vector<uint8_t>* out) const {
  out->reserve(size_ + 4);
  out->assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  uint64_t acc = acc_;
  int n = pending_;
  while (n >= 8) {
    n -= 8;
    out->push_back(static_cast<uint8_t>(acc >> n));
  }
  if (n) out->push_back(static_cast<uint8_t>(acc << (8 - n)));
}

}  // namespace arjenc
