// The ARJ encoders of the build tool: methods 1 to 3 (LZ77 over a
// 26624-byte window, blocks with their own Huffman codes) and method 4
// (LZ77 over 15872 bytes with fixed variable-length codes). They write
// exactly the streams that the reader's decoders read; they never enter
// the stub.
//
// An entry may be compressed in pieces, apart and in any order: each piece
// is given the bytes before it as history, which its matches may reach
// back into just as if the whole entry were compressed at once, and the
// pieces' bits joined in order make the entry's stream. A methods 1-3
// piece ends its last block at its end, so a seam costs one block header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/arjenc/bit_writer.h"

namespace arjenc {

// How hard to try. Methods 1, 2 and 3 write one format with less effort
// each (1 the smallest output, 3 the fastest); `max` spends much more time
// on the smallest output of the method: an optimal parse under a cost
// model that is iterated over each block, and block boundaries chosen by
// cost.
struct Level {
  int method = 1;  // 1 to 4
  bool max = false;
};

// The largest distance a match of the method may reach back: the history
// a piece needs, at most.
std::size_t history_bytes(int method);

// Compresses data[begin .. end) onto `out`. data[0 .. begin) are the
// entry's bytes before the piece (only the last history_bytes() of them
// are looked at). Output depends on nothing but these bytes and the level.
void compress(const uint8_t* data, std::size_t begin, std::size_t end, Level level, BitWriter* out);

}  // namespace arjenc
