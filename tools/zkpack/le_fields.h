// Little-endian fields of the executables, resources and archives zkpack
// reads and writes. The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace zkpack {

inline uint32_t get16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }
inline uint64_t get64(const unsigned char* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

inline void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace zkpack
