// The Win32 stub built into zkpack, the default for `zkpack pack`. A build
// made without it has a size of 0, and `--stub` is then required.
#pragma once

#include <cstddef>

namespace zkpack {

extern const unsigned char kEmbeddedStub[];
extern const std::size_t kEmbeddedStubSize;

}  // namespace zkpack
