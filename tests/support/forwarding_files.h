// A zk::Files that passes every call to the real operations. A test fake
// derives from it and overrides only what it changes; ScopedFiles puts it
// in place for one scope.
#pragma once

#include "platform/files.h"

namespace zk_test {

class ForwardingFiles : public zk::Files {
 public:
  std::FILE* fopen(const char* path, const char* mode) override {
    return zk::real_files().fopen(path, mode);
  }
  int fclose(std::FILE* f) override { return zk::real_files().fclose(f); }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return zk::real_files().fread(buf, size, n, f);
  }
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return zk::real_files().fwrite(buf, size, n, f);
  }
  int fgetc(std::FILE* f) override { return zk::real_files().fgetc(f); }
  int putc(int c, std::FILE* f) override { return zk::real_files().putc(c, f); }
  int fseek(std::FILE* f, long offset, int whence) override {
    return zk::real_files().fseek(f, offset, whence);
  }
  long ftell(std::FILE* f) override { return zk::real_files().ftell(f); }

  void* malloc(std::size_t size) override { return zk::real_files().malloc(size); }
  void free(void* p) override { zk::real_files().free(p); }

  int open(const char* path, int flags, int mode) override {
    return zk::real_files().open(path, flags, mode);
  }
  int read(int fd, void* buf, unsigned n) override { return zk::real_files().read(fd, buf, n); }
  int write(int fd, const void* buf, unsigned n) override {
    return zk::real_files().write(fd, buf, n);
  }
  long lseek(int fd, long offset, int whence) override {
    return zk::real_files().lseek(fd, offset, whence);
  }
  int close(int fd) override { return zk::real_files().close(fd); }
  long filelength(int fd) override { return zk::real_files().filelength(fd); }
  int access(const char* path, int mode) override { return zk::real_files().access(path, mode); }
  int remove(const char* path) override { return zk::real_files().remove(path); }
  int rmdir(const char* path) override { return zk::real_files().rmdir(path); }

  std::intptr_t findfirst(const char* pattern, zk::FindData* out) override {
    return zk::real_files().findfirst(pattern, out);
  }
  int findnext(std::intptr_t handle, zk::FindData* out) override {
    return zk::real_files().findnext(handle, out);
  }
  int findclose(std::intptr_t handle) override { return zk::real_files().findclose(handle); }
};

class ScopedFiles {
 public:
  explicit ScopedFiles(zk::Files* fake) : previous_(zk::set_files(fake)) {}
  ~ScopedFiles() { zk::set_files(previous_); }
  ScopedFiles(const ScopedFiles&) = delete;
  ScopedFiles& operator=(const ScopedFiles&) = delete;

 private:
  zk::Files* previous_;
};

}  // namespace zk_test
