// The C run-time file operations the stub and the reader use, behind one
// interface so that tests can replace any of them (a failing allocator, a
// short write, a missing file) and so that the POSIX build can give paths
// the case-blind meaning they have on Windows.
//
// Flags and modes carry their Windows C run-time values (_O_BINARY 0x8000,
// _O_CREAT 0x100, ...); the POSIX implementation translates them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zk {

// Path separator of the target: a backslash on Windows, '/' on POSIX.
#ifdef _WIN32
constexpr char kPathSep = '\\';
#else
constexpr char kPathSep = '/';
#endif

// Windows C run-time values of the low-level open flags and modes.
enum : int {
  ZK_O_RDONLY = 0x0000,
  ZK_O_WRONLY = 0x0001,
  ZK_O_RDWR = 0x0002,
  ZK_O_CREAT = 0x0100,
  ZK_O_TRUNC = 0x0200,
  ZK_O_EXCL = 0x0400,
  ZK_O_BINARY = 0x8000,
};
enum : int { ZK_S_IWRITE = 0x0080, ZK_S_IREAD = 0x0100 };

// What tells one file from another: its volume and file number, its size
// and the time of its last change. The same unchanged file gives the same
// values every time it is opened. Windows leaves the volume 0: its number
// costs more to ask than the rest (see win32/file_number.h), and the path the
// file was opened by, which whoever compares identities compares too,
// names the volume there.
struct FileIdentity {
  uint64_t volume;
  uint64_t file;
  int64_t size;
  int64_t modified;
  bool operator==(const FileIdentity& o) const {
    return volume == o.volume && file == o.file && size == o.size && modified == o.modified;
  }
};

class Files {
 public:
  virtual ~Files() = default;

  // Streams. Mode "w" is a text stream: on Windows the run-time turns each
  // LF into CR LF; on POSIX it does not (see kTextStreamsTranslate).
  virtual std::FILE* fopen(const char* path, const char* mode) = 0;
  virtual int fclose(std::FILE* f) = 0;
  virtual std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) = 0;
  virtual std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) = 0;
  virtual int fgetc(std::FILE* f) = 0;
  virtual int putc(int c, std::FILE* f) = 0;
  virtual int fseek(std::FILE* f, long offset, int whence) = 0;
  virtual long ftell(std::FILE* f) = 0;
  // The stream's buffer, as the run-time's setvbuf (call it before the
  // first write). The default is the run-time's own, for fakes that do
  // not care.
  virtual int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) {
    return std::setvbuf(f, buf, mode, size);
  }
  // The identity of an open stream's file; false when it cannot be had, and
  // then nobody may take the file for one seen before.
  virtual bool identify(std::FILE* f, FileIdentity* out) {
    (void)f;
    (void)out;
    return false;
  }

  // Sets room aside for the file of a stream opened for writing, and empty,
  // to grow to `size` bytes, its length unchanged, where that makes the
  // writes that follow cheaper. A hint: it may do nothing, and the writes
  // report whatever it could not set aside. The default does nothing.
  virtual void reserve(std::FILE* f, int64_t size) {
    (void)f;
    (void)size;
  }

  virtual void* malloc(std::size_t size) = 0;
  virtual void free(void* p) = 0;

  // Low-level files.
  virtual int open(const char* path, int flags, int mode) = 0;
  virtual int read(int fd, void* buf, unsigned n) = 0;
  virtual int write(int fd, const void* buf, unsigned n) = 0;
  virtual long lseek(int fd, long offset, int whence) = 0;
  virtual int close(int fd) = 0;
  virtual long filelength(int fd) = 0;
  virtual int access(const char* path, int mode) = 0;
  virtual int remove(const char* path) = 0;
};

// Whether a stream opened with "w" translates LF to CR LF by itself.
#ifdef _WIN32
constexpr bool kTextStreamsTranslate = true;
#else
constexpr bool kTextStreamsTranslate = false;
#endif

// The operations in force: the real ones unless a test has put others in place.
Files& files();
// Puts `f` in place (nullptr restores the real operations); returns the previous one.
Files* set_files(Files* f);
// The real operations of this platform, for fakes that change only a few of them.
Files& real_files();

// ASCII a-z to A-Z in place, as the run-time's _strupr.
char* strupr_ascii(char* s);

}  // namespace zk
