#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zkpack/temp_files_os.h"

namespace zkpack::os {

int create_exclusive(const std::string& path, std::string* error) {
  // O_EXCL also fails on a link of that name, dangling or not, so no link
  // is followed; O_NOFOLLOW says the same for the last part once more.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    error->clear();
    return fd;
  }
  *error = errno == EEXIST ? "" : std::strerror(errno);
  return -1;
}

std::FILE* reopen(int fd, const char* mode) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  // Emptied only when it holds something: ext4 pushes a file truncated to
  // nothing out to the disk when it is closed (its guard for files
  // replaced that way), which a fresh file, written once, need not pay.
  bool empty_it = mode[0] == 'w' && size_of(copy) != 0;
  if (::lseek(copy, 0, SEEK_SET) != 0 || (empty_it && ::ftruncate(copy, 0) != 0)) {
    ::close(copy);
    return nullptr;
  }
  std::FILE* f = ::fdopen(copy, mode);
  if (!f) ::close(copy);
  return f;
}

int64_t size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// pread moves no offset, so a copy of the descriptor serves.
intptr_t open_reads_at(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int64_t read_at(intptr_t reader, int64_t offset, void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(static_cast<int>(reader), static_cast<char*>(buf) + done, n - done,
                                static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void close_reads_at(intptr_t reader) { ::close(static_cast<int>(reader)); }

int open_input(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int64_t read_input(int fd, int64_t offset, void* buf, std::size_t n) { return read_at(fd, offset, buf, n); }

void set_mode(int fd, unsigned mode) { (void)::fchmod(fd, static_cast<mode_t>(mode & 07777)); }

bool names_file(const std::string& path, int fd) {
  struct stat named, held;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

void close(int fd) { ::close(fd); }

void remove(const std::string& path) { ::unlink(path.c_str()); }

std::string rename_no_replace(const std::string& from, const std::string& to, bool* existed) {
  *existed = false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return "";
  if (errno != EINVAL && errno != ENOSYS) {
    *existed = errno == EEXIST;
    return *existed ? "exists" : std::strerror(errno);
  }
#endif
  // Where the file system cannot rename that way: a second name for the
  // file, which fails on any name that exists (a link included, which it
  // does not follow), then the first name goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return "";
  }
  if (errno != EPERM && errno != EOPNOTSUPP) {
    *existed = errno == EEXIST;
    return *existed ? "exists" : std::strerror(errno);
  }
  // And where it keeps no second names either (FAT): looked at first, then
  // renamed; a rename replaces a link, it never writes through one.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    *existed = true;
    return "exists";
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
  return "";
}

}  // namespace zkpack::os
