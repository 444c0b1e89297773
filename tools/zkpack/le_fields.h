// Little-endian fields of the executables and resources zkpack reads. The
// caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace zkpack {

inline uint32_t get16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }
inline uint64_t get64(const unsigned char* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

}  // namespace zkpack
