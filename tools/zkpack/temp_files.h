// Temporary files of the tool: created under a fresh name beside a target
// (so a rename can put them in place) or in the temporary directory, and
// removed on every path unless handed on.
#pragma once

#include <cstdint>
#include <string>

namespace zkpack {

class TempFile {
 public:
  // A new, empty file beside `target` ("<target>.zkpack-<random>.tmp"), or,
  // with an empty target, in the system's temporary directory.
  explicit TempFile(const std::string& target = "");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // "" when the file could not be created (error() says why).
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // Removes the file but keeps the name this object's (it still removes
  // whatever is there at the end), for a writer that creates the file
  // itself. Writing into a new file is cheaper than truncating one: ext4
  // writes the new data of a file truncated to nothing out to the disk
  // when it is closed (its guard for files replaced that way).
  void vacate();

  // Renames the file to `target`, replacing it; the file is then no longer
  // this object's to remove. Returns "" or why it failed.
  std::string rename_to(const std::string& target);

 private:
  std::string path_;
  std::string error_;
};

// Copies `length` bytes from offset `offset` of `source` to the end of the
// open file `out`. Returns "" or what failed, naming the source `label`
// (a temporary source is given the name of what it holds).
std::string copy_range(const std::string& source, uint64_t offset, uint64_t length, std::FILE* out,
                       const std::string& label = "");

// The same into a new file at `target`.
std::string copy_range_to_file(const std::string& source, uint64_t offset, uint64_t length, const std::string& target);

}  // namespace zkpack
