// A file layer put over the one in force: everything goes to the layer
// below, unchanged, except what a derived layer overrides for the streams
// or paths it serves itself (the held temporary files, the follower's
// views of an archive being written).
#pragma once

#include "platform/files.h"

namespace zkpack {

class FilesOver : public zk::Files {
 public:
  // Puts this layer in force over the current one, and back.
  void go_over() { below_ = zk::set_files(this); }
  void step_off() { zk::set_files(below_); }

  std::FILE* fopen(const char* path, const char* mode) override { return below_->fopen(path, mode); }
  int fclose(std::FILE* f) override { return below_->fclose(f); }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return below_->fread(buf, size, n, f);
  }
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return below_->fwrite(buf, size, n, f);
  }
  int fgetc(std::FILE* f) override { return below_->fgetc(f); }
  int putc(int c, std::FILE* f) override { return below_->putc(c, f); }
  int fseek(std::FILE* f, long offset, int whence) override { return below_->fseek(f, offset, whence); }
  long ftell(std::FILE* f) override { return below_->ftell(f); }
  int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) override {
    return below_->setvbuf(f, buf, mode, size);
  }
  bool identify(std::FILE* f, zk::FileIdentity* out) override { return below_->identify(f, out); }
  void reserve(std::FILE* f, int64_t size) override { below_->reserve(f, size); }
  void* malloc(std::size_t size) override { return below_->malloc(size); }
  void free(void* p) override { below_->free(p); }
  int open(const char* path, int flags, int mode) override { return below_->open(path, flags, mode); }
  int read(int fd, void* buf, unsigned n) override { return below_->read(fd, buf, n); }
  int write(int fd, const void* buf, unsigned n) override { return below_->write(fd, buf, n); }
  long lseek(int fd, long offset, int whence) override { return below_->lseek(fd, offset, whence); }
  int close(int fd) override { return below_->close(fd); }
  long filelength(int fd) override { return below_->filelength(fd); }
  int access(const char* path, int mode) override { return below_->access(path, mode); }
  int remove(const char* path) override { return below_->remove(path); }

 protected:
  zk::Files* below_ = nullptr;
};

}  // namespace zkpack
