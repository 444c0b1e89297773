// What the temporary files and the reading of the input files need of the
// operating system, one implementation per platform (temp_files_posix.cpp,
// temp_files_win32.cpp). Descriptors are the C run-time's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zkpack::os {

// Creates `path` as a new file for reading and writing: fails when anything
// exists under that name, a link included, which is never followed.
// Returns the descriptor, or -1 with `*error` set.
int create_exclusive(const std::string& path, std::string* error);

// A stream from the start of the file open as `fd`, on a new descriptor of
// it, emptied first for a mode that begins with 'w'; "w" is a text stream.
std::FILE* reopen(int fd, const char* mode);

int64_t size_of(int fd);

// A handle on the file open as `fd` for reads at given offsets, which move
// no position that a stream on `fd` or its copies keeps: one thread may read
// through it what another writes through a stream. -1 when none.
intptr_t open_reads_at(int fd);
// Up to `n` bytes at `offset`: the count read (fewer at the end), or -1.
int64_t read_at(intptr_t reader, int64_t offset, void* buf, std::size_t n);
void close_reads_at(intptr_t reader);
void set_mode(int fd, unsigned mode);

// A file to read at given offsets (read_input), without the C run-time's
// streams: their buffer is allocated for each file, and opening and
// closing one takes a lock that every stream of the process shares. The
// descriptor, or -1 with errno set; os::close() closes it.
int open_input(const std::string& path);
// Up to `n` bytes at `offset`: the count read (fewer at the end), or -1
// with errno set.
int64_t read_input(int fd, int64_t offset, void* buf, std::size_t n);

// Whether the name `path` (not what a link there leads to) is the file open
// as `fd`.
bool names_file(const std::string& path, int fd);

void close(int fd);
void remove(const std::string& path);

// Renames `from` to `to`, failing (with `*existed` set) when anything exists
// under `to`; a link there is neither followed nor replaced. "" or why not.
std::string rename_no_replace(const std::string& from, const std::string& to, bool* existed);

// Whether that rename also fails on a name that exists in another case of
// letters: on Windows the file system compares names so; on POSIX a look
// through the case-blind file layer has to come first.
#ifdef _WIN32
constexpr bool kRenameIgnoresCase = true;
#else
constexpr bool kRenameIgnoresCase = false;
#endif

}  // namespace zkpack::os
