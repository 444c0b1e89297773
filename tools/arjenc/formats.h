// The two formats' compressors behind compress(), for encoder.cpp.
#pragma once

#include "tools/arjenc/encoder.h"

namespace arjenc {

void compress13(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out);
void compress4(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out);

}  // namespace arjenc
