/*
 * Turns what stands at a path into an error text, empty when the path will do. Nothing is opened
 * or held, so an answer describes only the moment of the call and a later open can still fail.
 */
#include "tools/zkpack/user_files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zkpack {

namespace {

// What stands at `path`, following links: none, a regular file, a folder
// or something else.
fs::file_type kind_of(const std::string& path) {
  std::error_code ec;
  fs::file_status s = fs::status(path, ec);
  // A lookup error of whatever sort counts as not found, so the switches below need no case for
  // it.
  return ec ? fs::file_type::not_found : s.type();
}

}  // namespace

std::string input_file_problem(const std::string& path) {
  switch (kind_of(path)) {
    case fs::file_type::regular:
      return "";
    case fs::file_type::not_found:
      return "no such file";
    case fs::file_type::directory:
      return "a folder, not a file";
    default:
      return "not a regular file";
  }
}

std::string input_folder_problem(const std::string& path) {
  switch (kind_of(path)) {
    case fs::file_type::directory:
      return "";
    case fs::file_type::not_found:
      return "no such folder";
    default:
      return "not a folder";
  }
}

std::string output_file_problem(const std::string& path) {
  if (kind_of(path) == fs::file_type::directory) return "a folder; give the name of the file to write";
  fs::path parent = fs::path(path).parent_path();
  // A bare name such as "a.exe" has an empty parent, meaning the current directory; looked up as a
  // path, "" would count as missing.
  if (parent.empty()) return "";
  switch (kind_of(parent.string())) {
    case fs::file_type::directory:
      return "";
    case fs::file_type::not_found:
      return "the folder " + parent.string() + " does not exist";
    default:
      return parent.string() + " is not a folder";
  }
}

}  // namespace zkpack
