/*
 * Routes a piece to its method's compressor; any method but 4 goes to compress13().
 */
#include "tools/arjenc/encoder.h"

#include "tools/arjenc/formats.h"

namespace arjenc {

// The 15872 must match kWindow in encode4.cpp.
std::size_t history_bytes(int method) { return method == 4 ? 15872 : 26624; }

void compress(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out) {
  // An empty piece adds no bits to `out`.
  if (begin >= end) return;
  if (level.method == 4)
    compress4(data, begin, end, level, out);
  else
    compress13(data, begin, end, level, out);
}

}  // namespace arjenc
