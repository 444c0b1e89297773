// The file operations over files held in memory, for the fuzz targets: an
// input becomes a file without touching the disk, and what the code under
// test writes is read back from memory. Thousands of inputs a second, and
// the same on every platform the replayer runs on.
//
// Streams and descriptors are this layer's own: a FILE* it hands out is a
// handle of its own, never a C run-time stream, and passing one it does not
// know (closed already, or never opened) aborts, so that the sanitizers'
// run reports a use after close as a crash. Files are found by their exact
// path; there are no folders.
// Text streams translate LF to CR LF where the platform's run-time does.
//
// Every file is capped at `max_file_size` bytes: a write that would grow one
// beyond it fails whole, as a full disk would make it fail. The decoders go
// on to an entry's claimed size whatever the input, and an input of a few
// bytes may claim 2 GB.
//
// One thread at a time: the code the targets run stays on one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace zk_fuzz {

class MemoryFiles : public zk::Files {
 public:
  explicit MemoryFiles(std::size_t max_file_size) : max_file_size_(max_file_size) {}
  ~MemoryFiles() override;

  // Makes (or replaces) the file `path` with `size` bytes from `bytes`.
  void put(const std::string& path, const void* bytes, std::size_t size);
  // The bytes of `path`, or false when no such file exists.
  bool get(const std::string& path, std::string* out) const;
  bool exists(const std::string& path) const;
  // Streams and descriptors open now.
  std::size_t open_count() const;
  // Removes every file and closes whatever is still open.
  void clear();

  std::FILE* fopen(const char* path, const char* mode) override;
  int fclose(std::FILE* f) override;
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override;
  int fgetc(std::FILE* f) override;
  int putc(int c, std::FILE* f) override;
  int fseek(std::FILE* f, long offset, int whence) override;
  long ftell(std::FILE* f) override;
  int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) override;
  bool identify(std::FILE* f, zk::FileIdentity* out) override;
  void* malloc(std::size_t size) override;
  void free(void* p) override;
  int open(const char* path, int flags, int mode) override;
  int read(int fd, void* buf, unsigned n) override;
  int write(int fd, const void* buf, unsigned n) override;
  long lseek(int fd, long offset, int whence) override;
  int close(int fd) override;
  long filelength(int fd) override;
  int access(const char* path, int mode) override;
  int remove(const char* path) override;

 private:
  struct Node {
    std::string bytes;
    uint64_t number;      // the file's identity, never reused
    int64_t changes = 0;  // counts writes, as a modification time would change
  };
  // An open stream or descriptor. A removed file lives on while one is open.
  struct Handle {
    uint32_t live = 0;
    bool is_stream = false;
    std::shared_ptr<Node> node;
    std::size_t pos = 0;
    bool readable = false;
    bool writable = false;
    bool append = false;
    bool text = false;  // LF written as CR LF
  };

  Handle* stream(std::FILE* f) const;
  Handle* descriptor(int fd) const;
  // Opens `path` as the flags say; nullptr (and no file made) on failure.
  std::unique_ptr<Handle> open_handle(const char* path, bool readable, bool writable, bool create, bool truncate,
                                      bool exclusive, bool append);
  // Writes `n` bytes at the handle's position; false, writing nothing, when
  // the file would outgrow the cap.
  bool write_bytes(Handle* h, const char* bytes, std::size_t n);
  long seek(Handle* h, long offset, int whence);

  const std::size_t max_file_size_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::size_t streams_ = 0;
  std::vector<std::unique_ptr<Handle>> descriptors_;  // fd - kFirstDescriptor
  uint64_t next_number_ = 1;
};

}  // namespace zk_fuzz
