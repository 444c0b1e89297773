// The user's files as messages name them: what is wrong with a file or
// folder given on the command line, said about that name and never about a
// temporary file of the tool's own.
#pragma once

#include <string>

namespace zkpack {

// "" when `path` is a regular file (or a link to one); otherwise "no such
// file", "a folder, not a file" or "not a regular file" (a device such as
// /dev/null, a pipe, a socket).
std::string input_file_problem(const std::string& path);

// The same for a folder to read: "no such folder", "not a folder".
std::string input_folder_problem(const std::string& path);

// "" when a file can be created at `path`: its folder exists and is a
// folder, and `path` itself is no folder. Otherwise why not, naming the
// folder: "the folder out/ does not exist".
std::string output_file_problem(const std::string& path);

}  // namespace zkpack
