// Helpers for the zkpack tests: a fresh folder per test, files, running
// commands and the black-box archivers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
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

// Makes `archive` with the ARJ archiver from the files `names` below `dir`,
// with the archiver's options `options` ("-m1", "-t1", ...). Adds to an
// existing archive. Fails the test when the archiver fails.
void arj_add(const fs::path& dir, const std::string& archive, const std::string& options,
             const std::vector<std::string>& names);

// Changes byte `offset` of the basic header of entry `entry` (from 1; 0 is
// the main header) to `value` and puts the header's CRC right again, for
// what the archiver cannot make. Returns the file offset of the entry's data.
long patch_header(const std::string& archive, int entry, std::size_t offset, int value);

// The file offset of entry `entry`'s data.
long entry_data_offset(const std::string& archive, int entry);

// Flips one bit of the byte at `offset` of the file.
void flip_byte(const std::string& path, long offset);

// A throw-away code-signing certificate and key (PEM) in `dir`, made with
// openssl; returns the paths through the arguments.
void make_signing_cert(const fs::path& dir, std::string* cert, std::string* key);

// Contents that give every decoder work (runs, long-distance repeats,
// incompressible stretches, sizes around the window), by name.
std::map<std::string, std::string> binary_files();
std::map<std::string, std::string> text_files();

// An archive made by the ARJ archiver with method `method`: binary_files()
// as binary entries, text_files() as text entries (-t1), all below "sub/".
std::string method_archive(const TempDir& t, int method);

// That `dir` holds exactly what method_archive packed, as the stub writes
// it: without the folder, text with CR LF line ends.
void expect_extracted(const fs::path& dir);

// The zkpack built with these tests, and the Windows build's binaries.
std::string zkpack();
std::string win32_bin(const std::string& name);

// The stub the tests of packing give with --stub: a small MZ/PE program of
// the Windows build (the packing does not depend on what the stub does).
std::string test_stub();
// "zkpack pack --stub <test_stub()>".
std::string pack_cmd();
std::string source_dir();

// Runs `command` (with its arguments) under Wine, in the project's prefix
// and a virtual display of its own.
std::string wine(const std::string& command);

// Runs `program` with `args` under Wine as on Windows version `version`
// (winecfg's names: winxp64, win7, win10). The version is set for the
// program's file name, so each version needs a file name of its own.
std::string wine_as(const std::string& version, const std::string& program, const std::string& args);

// The shell command that prints the Unix path of a Windows path of the
// project's Wine prefix.
std::string wine_path_command(const std::string& windows_path);

}  // namespace zktest
