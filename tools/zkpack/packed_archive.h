// Writes an archive whose entries are compressed: files, and pieces of
// large files, are read, CRC-ed and compressed on several threads at once
// and written in order as they are done. Memory stays bounded whatever the
// sizes: a few pieces per thread are in flight, each with the bytes before
// it that its matches may reach back into.
//
// The output is the same bytes whatever the thread count: a file is cut
// into pieces at fixed offsets, and each piece's stream depends on nothing
// but its bytes and the ones before it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/arjenc/encoder.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/progress.h"

namespace zkpack {

// Bytes of a file compressed as one piece.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

struct PackedFile {
  std::string path;    // on disk
  std::string stored;  // in the archive
};

struct PackSettings {
  int method = 1;      // 0: every entry stored; 1 to 4
  bool max = false;    // the method's maximum mode
  int threads = 0;     // 0: one per processor
};

class Follower;

// The entries of `files`, in order, after the main header that `writer`
// has written to `out`. An entry whose compressed data would not be
// smaller than the file is stored. Each piece written advances
// `progress` (when given) by its size in the file; each entry written is
// told `follower` (when given) as final. "" or what failed.
std::string write_packed_entries(ArjWriter& writer, std::FILE* out, const std::vector<PackedFile>& files,
                                 const PackSettings& settings, Progress* progress = nullptr,
                                 Follower* follower = nullptr);

}  // namespace zkpack
