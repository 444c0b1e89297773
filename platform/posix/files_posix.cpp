// The run-time file operations on POSIX. Every path goes through
// resolve_case first; flags and modes arrive with their Windows values.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/posix/case_path.h"
#include "platform/posix/replacing_open.h"

namespace zk {

namespace {

int posix_flags(int f) {
  int out = 0;
  switch (f & 3) {
    case ZK_O_WRONLY: out = O_WRONLY; break;
    case ZK_O_RDWR: out = O_RDWR; break;
    default: out = O_RDONLY; break;
  }
  if (f & ZK_O_CREAT) out |= O_CREAT;
  if (f & ZK_O_TRUNC) out |= O_TRUNC;
  if (f & ZK_O_EXCL) out |= O_EXCL;
  return out;
}

class PosixFiles final : public Files {
 public:
  std::FILE* fopen(const char* path, const char* mode) override {
    const std::string p = resolve_case(path);
    if (mode[0] == 'w' && !std::strchr(mode, '+')) {
      if (std::FILE* f = open_replacing(p, mode)) return f;
    }
    return std::fopen(p.c_str(), mode);
  }
  int fclose(std::FILE* f) override { return std::fclose(f); }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return std::fread(buf, size, n, f);
  }
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return std::fwrite(buf, size, n, f);
  }
  int fgetc(std::FILE* f) override { return std::fgetc(f); }
  int putc(int c, std::FILE* f) override { return std::putc(c, f); }
  int fseek(std::FILE* f, long offset, int whence) override { return std::fseek(f, offset, whence); }
  long ftell(std::FILE* f) override { return std::ftell(f); }
  bool identify(std::FILE* f, FileIdentity* out) override {
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0) return false;
    out->volume = static_cast<uint64_t>(st.st_dev);
    out->file = static_cast<uint64_t>(st.st_ino);
    out->size = static_cast<int64_t>(st.st_size);
    out->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
  }

  // ext4 books each block of a file written through the cache as it comes
  // (its delayed allocation: a reservation, a quota charge, an entry of its
  // extent cache per block), a sixth of the system's time in writing a
  // large file; blocks set aside beforehand, as unwritten extents, skip
  // that. Only there: tmpfs, asked the same, clears the pages first, which
  // costs more than it saves. Beyond the file's length (FALLOC_FL_KEEP_SIZE):
  // the file never looks longer than what was written to it.
  void reserve(std::FILE* f, int64_t size) override {
    constexpr decltype(statfs::f_type) kExt4Magic = 0xEF53;
    const int fd = ::fileno(f);
    struct statfs fs;
    if (size > 0 && fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == kExt4Magic) {
      (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    }
  }

  void* malloc(std::size_t size) override { return std::malloc(size); }
  void free(void* p) override { std::free(p); }

  int open(const char* path, int flags, int mode) override {
    mode_t m = 0;
    if (mode & ZK_S_IREAD) m |= 0444;
    if (mode & ZK_S_IWRITE) m |= 0222;
    return ::open(resolve_case(path).c_str(), posix_flags(flags), m & 0666);
  }
  int read(int fd, void* buf, unsigned n) override { return static_cast<int>(::read(fd, buf, n)); }
  int write(int fd, const void* buf, unsigned n) override {
    return static_cast<int>(::write(fd, buf, n));
  }
  long lseek(int fd, long offset, int whence) override { return ::lseek(fd, offset, whence); }
  int close(int fd) override { return ::close(fd); }
  long filelength(int fd) override {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
  }
  int access(const char* path, int mode) override {
    // Windows knows modes 0 (exists), 2 (write), 4 (read) and 6.
    int m = F_OK;
    if (mode & 2) m |= W_OK;
    if (mode & 4) m |= R_OK;
    return ::access(resolve_case(path).c_str(), m) == 0 ? 0 : -1;
  }
  int remove(const char* path) override {
    // remove() on Windows deletes files only; a folder stays.
    std::string p = resolve_case(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -1;
    return ::unlink(p.c_str()) == 0 ? 0 : -1;
  }
};

PosixFiles g_real;
Files* g_current = &g_real;

}  // namespace

Files& files() { return *g_current; }
Files& real_files() { return g_real; }
Files* set_files(Files* f) {
  Files* old = g_current;
  g_current = f ? f : &g_real;
  return old;
}

}  // namespace zk
