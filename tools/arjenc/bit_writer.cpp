#include "tools/arjenc/bit_writer.h"

namespace arjenc {

void BitWriter::grow() { bytes_.resize(bytes_.size() < 64 ? 64 : bytes_.size() * 2); }

void BitWriter::append(const BitWriter& other) {
  const uint8_t* b = other.bytes_.data();
  std::size_t i = 0;
  for (; i + 4 <= other.size_; i += 4)
    put(uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3], 32);
  for (; i < other.size_; ++i) put(b[i], 8);
  if (other.pending_) put(static_cast<uint32_t>(other.acc_ & ((uint64_t{1} << other.pending_) - 1)), other.pending_);
}

std::vector<uint8_t> BitWriter::take_whole_bytes() {
  std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  while (pending_ >= 8) {
    pending_ -= 8;
    out.push_back(static_cast<uint8_t>(acc_ >> pending_));
  }
  acc_ &= (uint64_t{1} << pending_) - 1;
  size_ = 0;
  return out;
}

std::vector<uint8_t> BitWriter::finish() const {
  std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
  uint64_t acc = acc_;
  int n = pending_;
  while (n >= 8) {
    n -= 8;
    out.push_back(static_cast<uint8_t>(acc >> n));
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

}  // namespace arjenc
