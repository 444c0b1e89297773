// Temporary files of the tool: the payload copy and the inner archive that
// list, test, info and extract work on, extract's scratch file, the archives
// and the installer that pack writes before it renames the installer into
// place. They live in folders other users may share (the temporary
// directory, the folder of OUT or DIR), where another user can remove a
// file of ours and put a link in its place at any moment. So each file is
// made exclusively under a fresh random name (never one that exists, never
// through a link) and held open from then on; its name is only a key. The
// tool writes and reads it through the held descriptor, and while it is
// held, every open of its path that the reader makes (zk::files().fopen) is
// served from that descriptor too: nothing anyone puts at the name later is
// opened, written, followed or changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zkpack {

// Whether `a`, a path as the reader opens it, names `b`: the reader
// upper-cases an archive's path (ASCII letters only) before it opens it.
bool same_reader_path(const char* a, const std::string& b);

class TempFile {
 public:
  // A new, empty file beside `target` ("<target>.zkpack-<random>.tmp"), or,
  // with an empty target, in the system's temporary directory.
  explicit TempFile(const std::string& target = "");
  // Closes the file and removes its name, if the name still holds it.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // "" when the file could not be created (error() says why).
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // A stream on the file from its start, on a new descriptor of the held
  // file: "rb" reads it, "wb" and "w+b" empty it first, "w" writes text
  // (CR LF where the run-time translates). The caller closes it. nullptr
  // when it cannot be had.
  std::FILE* open(const char* mode);

  // The file's size now, or -1.
  int64_t size();

  // Reads at given offsets, for a thread that reads what another writes
  // through a stream on the file (once flushed): they move no stream's
  // position. `ok()` false when they cannot be had.
  class ReadsAt {
   public:
    explicit ReadsAt(TempFile& file);
    ~ReadsAt();
    ReadsAt(const ReadsAt&) = delete;
    ReadsAt& operator=(const ReadsAt&) = delete;
    bool ok() const { return reader_ != -1; }
    // Up to `n` bytes at `offset` (fewer at the end), or -1.
    int64_t read(int64_t offset, void* buf, std::size_t n);

   private:
    intptr_t reader_ = -1;
  };

  // Gives the file these permission bits (POSIX; Windows keeps its own).
  void set_mode(unsigned mode);

  // Renames the file to `target`, replacing what is there; the file is then
  // no longer this object's. Returns "" or why it failed.
  std::string rename_to(const std::string& target);

  // Renames the file to `target` unless something exists under that name,
  // also in another case of letters (as Windows compares names), which is
  // never replaced (`*existed` then says so). Returns "" or why it failed.
  std::string move_to_new(const std::string& target, bool* existed);

 private:
  // Closes the held descriptor after checking that the name still holds
  // this file; false when it no longer does (someone put another there).
  bool release();

  std::string path_;
  std::string error_;
  int fd_ = -1;
};

// Copies `length` bytes from offset `offset` of the open file `in` to the
// end of the open file `out`. Returns "" or what failed, naming the source
// `label`.
std::string copy_range(std::FILE* in, uint64_t offset, uint64_t length, std::FILE* out, const std::string& label);

// The same from the file at `source` (the user's file, opened by its name).
std::string copy_range(const std::string& source, uint64_t offset, uint64_t length, std::FILE* out,
                       const std::string& label = "");

}  // namespace zkpack
