// Helpers for the zkpack tests: a fresh folder per test, files, running
// commands and the black-box archivers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zktest {

namespace fs = std::filesystem;

// A fresh, empty folder below the build tree, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

struct Result {
  int status = -1;  // the exit status, -1 when the command did not exit normally
  std::string out;  // stdout and stderr together
};

// Runs a shell command line; stdout and stderr are captured together.
Result run(const std::string& command);

// Quotes a string for the shell.
std::string q(const std::string& s);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t n, uint32_t seed);
// Text lines ending in LF.
std::string text_lines(std::size_t lines, uint32_t seed);
// LF turned into CR LF, as text entries are written.
std::string crlf(const std::string& s);

// The files below a folder (relative, '/' separators), sorted.
std::vector<std::string> list_tree(const fs::path& dir);

// The zkpack built with these tests, and the Windows build's binaries.
std::string zkpack();
std::string win32_bin(const std::string& name);
std::string source_dir();

}  // namespace zktest
