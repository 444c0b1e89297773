// Writes an archive whose entries are compressed: files, and pieces of
// large files, are read, CRC-ed and compressed on several threads at once
// and written in order as they are done. Memory stays bounded whatever the
// sizes: a few pieces per thread are in flight, each with the bytes before
// it that its matches may reach back into.
//
// The output is the same bytes whatever the thread count: a file is cut
// into pieces at offsets that depend on the sizes of the files alone (see
// piece_length), and each piece's stream depends on nothing but its bytes
// and the ones before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/arjenc/encoder.h"
#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/progress.h"

namespace zkpack {

// Bytes of a file compressed as one piece, at most.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// The end of the work is cut finer, so that the threads run out of it
// together instead of waiting for the last whole pieces, a piece's time
// each at worst: a piece holds at most a kTailShare-th of the bytes left of
// the archive's files from its start on, and at least kLeastPieceBytes
// (each piece enters the window before it again, which a smaller one would
// pay too often for). Up to about kTailShare threads thus end within a
// small piece's time of one another.
constexpr std::size_t kLeastPieceBytes = std::size_t{128} << 10;
constexpr uint64_t kTailShare = 16;

// The length of a piece that starts where `left` bytes (the rest of its
// file and all the files after it) remain, before the file's own end cuts
// it: kPieceBytes down to kLeastPieceBytes, in whole 4 KiB.
std::size_t piece_length(uint64_t left);

// One piece of a file: where it lies, and whether it opens or closes the
// file's entry. Every file has at least one, an empty file an empty one.
struct Cut {
  std::size_t file = 0;
  uint64_t at = 0;
  std::size_t length = 0;
  bool first = false, last = false;
};

// Cuts files into pieces, in file order, as their sizes come in (a few
// files at a time, in any order). A file whose size cannot be had (-1), or
// is too large, has one piece, which reports that as it opens the file;
// the others are cut by the bytes left of them all from each piece on
// (piece_length). Until every size is in, those are known only to be at
// least the bytes of the files sized, which fixes a piece's length when
// they give a whole piece (the most there is) or when the file's own end
// cuts the piece shorter anyway; so the pieces are the same in whatever
// order the sizes come, and only the last ones wait for all of them.
class Cutter {
 public:
  // `sizes` holds every file's size once sized() has named it; it outlives
  // the cutter.
  explicit Cutter(const std::vector<int64_t>& sizes);
  // The sizes of files [from, to) are in: appends to `out` the pieces that
  // are certain now and were not before.
  void sized(std::size_t from, std::size_t to, std::vector<Cut>* out);
  // Every file is cut.
  bool done() const { return next_ == sizes_.size(); }

 private:
  bool fails(std::size_t file) const;

  const std::vector<int64_t>& sizes_;
  std::vector<char> in_;    // by file: its size is in
  std::size_t prefix_ = 0;  // files from the first whose sizes are in
  uint64_t known_ = 0;      // the bytes of the files sized, those that do not fail
  std::size_t next_ = 0;    // the file being cut,
  uint64_t at_ = 0;         // and where in it
  uint64_t cut_ = 0;        // the bytes cut, of the files that do not fail
};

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
