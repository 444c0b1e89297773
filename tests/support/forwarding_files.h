// A zk::Files that passes every call to the real operations. A test fake
// derives from it and overrides only what it changes; ScopedFiles puts it
// in place for one scope.
#pragma once

#include "platform/files.h"

namespace zk_test {

// The class keeps no state of its own: what a call does is decided by the real operations alone.
// An override in a derived fake can count or alter something and then call the base version, such
// as ForwardingFiles::fread, to get the real effect.
class ForwardingFiles : public zk::Files {
 public:
  std::FILE* fopen(const char* path, const char* mode) override { return real().fopen(path, mode); }
  int fclose(std::FILE* f) override { return real().fclose(f); }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return real().fread(buf, size, n, f);
  }
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return real().fwrite(buf, size, n, f);
  }
  int fgetc(std::FILE* f) override { return real().fgetc(f); }
  int putc(int c, std::FILE* f) override { return real().putc(c, f); }
  int fseek(std::FILE* f, long offset, int whence) override { return real().fseek(f, offset, whence); }
  long ftell(std::FILE* f) override { return real().ftell(f); }
  int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) override {
    return real().setvbuf(f, buf, mode, size);
  }
  bool identify(std::FILE* f, zk::FileIdentity* out) override { return real().identify(f, out); }
  void reserve(std::FILE* f, int64_t size) override { real().reserve(f, size); }
  // Memory from here belongs to the real allocator, so a fake that replaces malloc with another
  // source has to replace free as well.
  void* malloc(std::size_t size) override { return real().malloc(size); }
  void free(void* p) override { real().free(p); }
  int open(const char* path, int flags, int mode) override { return real().open(path, flags, mode); }
  int read(int fd, void* buf, unsigned n) override { return real().read(fd, buf, n); }
  int write(int fd, const void* buf, unsigned n) override { return real().write(fd, buf, n); }
  long lseek(int fd, long offset, int whence) override { return real().lseek(fd, offset, whence); }
  int close(int fd) override { return real().close(fd); }
  long filelength(int fd) override { return real().filelength(fd); }
  int access(const char* path, int mode) override { return real().access(path, mode); }
  int remove(const char* path) override { return real().remove(path); }

 private:
  // Asks for the real operations, not for the ones in force. Forwarding to the object that
  // set_files installed would lead back into the fake and recurse without end.
  static zk::Files& real() { return zk::real_files(); }
};

// Puts a fake in place and restores the previous operations on scope exit.
class ScopedFiles {
 public:
  // The fake is not owned here and has to outlive this scope, since calls reach it until the
  // destructor runs.
  explicit ScopedFiles(zk::Files* fake) : previous_(zk::set_files(fake)) {}
  // Scopes may nest if they end in reverse order: the inner one puts the outer fake back, and the
  // outer one then restores what it found.
  ~ScopedFiles() { zk::set_files(previous_); }
  ScopedFiles(const ScopedFiles&) = delete;
  ScopedFiles& operator=(const ScopedFiles&) = delete;

 private:
  zk::Files* previous_;
};

}  // namespace zk_test
