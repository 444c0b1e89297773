#include "tools/arjenc/bit_writer.h"

namespace arjenc {

void BitWriter::append(const BitWriter& other) {
  for (uint8_t b : other.bytes_) put(b, 8);
  if (other.pending_) put(static_cast<uint32_t>(other.acc_ & ((uint64_t{1} << other.pending_) - 1)), other.pending_);
}

std::vector<uint8_t> BitWriter::take_whole_bytes() {
  while (pending_ >= 8) {
    pending_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(acc_ >> pending_));
  }
  acc_ &= (uint64_t{1} << pending_) - 1;
  std::vector<uint8_t> out;
  out.swap(bytes_);
  return out;
}

std::vector<uint8_t> BitWriter::finish() const {
  std::vector<uint8_t> out = bytes_;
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
