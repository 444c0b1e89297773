// The run-time file operations on Windows: the C run-time's own, unchanged.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/win32/file_number.h"

namespace zk {

namespace {

class Win32Files final : public Files {
 public:
  std::FILE* fopen(const char* path, const char* mode) override {
    // The reader opens its archive anew for every entry, by its path in
    // capitals. Windows finds the name at once whatever its case; Wine, over
    // a file system that tells cases apart, reads the whole folder of each
    // part whose case differs from the name on disk. So the last path read
    // from is kept as the system spells it (GetLongPathNameA), and the same
    // path asked again opens that spelling: on Windows the same names, under
    // Wine without the reads. A spelling that no longer opens (the file was
    // renamed or removed) gives way to the path as asked.
    if (std::strcmp(mode, "rb") != 0) return std::fopen(path, mode);
    if (spelt_[0] != '\0' && std::strcmp(path, asked_) == 0) {
      if (std::FILE* f = std::fopen(spelt_, mode)) return f;
    }
    spelt_[0] = '\0';
    std::FILE* f = std::fopen(path, mode);
    const std::size_t n = std::strlen(path);
    if (f && n < sizeof asked_) {
      const DWORD got = ::GetLongPathNameA(path, spelt_, sizeof spelt_);
      if (got == 0 || got >= sizeof spelt_) spelt_[0] = '\0';
      std::memcpy(asked_, path, n + 1);
    }
    return f;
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
    // The number, size and time, each asked alone (see file_number.h). The
    // volume is not asked (0): the reader compares the path beside the
    // identity, and the path names the volume.
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
    uint64_t number = 0;
    DWORD size_high = 0;
    FILETIME written;
    if (!file_number(h, &number)) return false;
    const DWORD size_low = ::GetFileSize(h, &size_high);
    if ((size_low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) ||
        !::GetFileTime(h, nullptr, nullptr, &written)) {
      return false;
    }
    out->volume = 0;
    out->file = number;
    out->size = static_cast<int64_t>((static_cast<uint64_t>(size_high) << 32) | size_low);
    out->modified =
        static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return true;
  }

  void* malloc(std::size_t size) override { return std::malloc(size); }
  void free(void* p) override { std::free(p); }

  int open(const char* path, int flags, int mode) override { return ::_open(path, flags, mode); }
  int read(int fd, void* buf, unsigned n) override { return ::_read(fd, buf, n); }
  int write(int fd, const void* buf, unsigned n) override { return ::_write(fd, buf, n); }
  long lseek(int fd, long offset, int whence) override { return ::_lseek(fd, offset, whence); }
  int close(int fd) override { return ::_close(fd); }
  long filelength(int fd) override { return ::_filelength(fd); }
  int access(const char* path, int mode) override { return ::_access(path, mode); }
  int remove(const char* path) override { return std::remove(path); }

 private:
  // The last path opened to read, as asked and as the system spells it
  // ("" when it gave no spelling); see fopen.
  char asked_[MAX_PATH] = {};
  char spelt_[MAX_PATH] = {};
};

Win32Files g_real;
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
