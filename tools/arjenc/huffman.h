// Canonical Huffman codes as the methods 1-3 stream sends them: lengths of
// at most 16 bits, code values assigned by length and then by symbol, the
// shorter codes first.
#pragma once

#include <cstdint>

namespace arjenc {

constexpr int kMaxCodeBits = 16;

// Lengths of an optimal prefix code for the symbol frequencies
// `freq[0 .. count-1]` whose longest code has at most `max_bits` bits;
// unused symbols get 0. With two or more used symbols the code is complete
// (the decoder refuses any other); with one, that symbol gets length 0 too,
// and the caller sends the code in its one-symbol form.
void code_lengths(const uint32_t* freq, int count, int max_bits, uint8_t* lengths);

// The code value of each symbol, right-aligned in `lengths[s]` bits.
void canonical_codes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace arjenc
