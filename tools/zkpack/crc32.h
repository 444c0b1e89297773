// The standard reflected CRC-32 (polynomial 0xEDB88320), as ARJ uses it over
// basic headers and entry data. The writer keeps its own tables; long runs
// go through the reader's folding by carry-less multiplication
// (arj/crc32_fold.h) where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zkpack {

// Continues a CRC over `n` bytes. Start with 0xFFFFFFFF and complement the
// final value, as ARJ stores it. Long runs are folded by carry-less
// multiplication where the processor has it, the rest goes through tables.
uint32_t crc32_update(uint32_t crc, const void* data, std::size_t n);
// The same through the tables alone, whatever the processor.
uint32_t crc32_update_by_tables(uint32_t crc, const void* data, std::size_t n);

inline uint32_t crc32_of(const void* data, std::size_t n) { return ~crc32_update(0xFFFFFFFFu, data, n); }

// The CRC of A followed by B, from the (complemented, as stored) CRCs of A
// and of B and the length of B: pieces CRC-ed apart, on several threads,
// make the CRC of the whole.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace zkpack
