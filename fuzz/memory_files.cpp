/*
 * Keeps each file as a shared node of bytes and serves stream and descriptor calls through handles
 * that point at one. Both kinds of open meet in open_handle, both kinds of write in write_bytes
 * and both kinds of seek in seek, so the cap, append and position rules hold alike for each. A
 * handle has its own position but shares the node's bytes, so what one writes another open on the
 * same node reads at once. Streams are owned by the caller until fclose, descriptors by the table
 * here.
 */
#include "fuzz/memory_files.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zk_fuzz {

namespace {

// Descriptors start where a process's first own descriptor would.
constexpr int kFirstDescriptor = 3;

// Marks a live handle. A handle is deleted when closed, so the check of a
// closed one reads freed memory, which AddressSanitizer reports; without
// it the mark is gone and the check aborts.
constexpr uint32_t kLive = 0x4C495645;

}  // namespace

MemoryFiles::~MemoryFiles() { clear(); }

void MemoryFiles::put(const std::string& path, const void* bytes, std::size_t size) {
  // A replaced path gets a new node and number; handles already open keep the old node and its
  // bytes.
  auto node = std::make_shared<Node>();
  node->bytes.assign(static_cast<const char*>(bytes), size);
  node->number = next_number_++;
  files_[path] = node;
}

bool MemoryFiles::get(const std::string& path, std::string* out) const {
  auto it = files_.find(path);
  // `out` stays as it was when the file is missing; the archive target relies on this to see an
  // extraction that made no file as empty bytes.
  if (it == files_.end()) return false;
  *out = it->second->bytes;
  return true;
}

bool MemoryFiles::exists(const std::string& path) const {
  return files_.count(path) != 0;
}

std::size_t MemoryFiles::open_count() const {
  std::size_t n = streams_;
  for (const auto& d : descriptors_) n += d != nullptr;
  return n;
}

void MemoryFiles::clear() {
  files_.clear();
  descriptors_.clear();
}

// Turns the caller's FILE* back into the handle fopen made, and aborts on null, a dead mark or a
// handle that is no stream.
MemoryFiles::Handle* MemoryFiles::stream(std::FILE* f) const {
  auto* h = reinterpret_cast<Handle*>(f);
  if (!h || h->live != kLive || !h->is_stream) std::abort();
  return h;
}

MemoryFiles::Handle* MemoryFiles::descriptor(int fd) const {
  // Descriptor 3 is slot 0. A number below 3 wraps to a huge index here, which is why fd itself is
  // tested before the slot is read.
  std::size_t i = static_cast<std::size_t>(fd - kFirstDescriptor);
  if (fd < kFirstDescriptor || i >= descriptors_.size() || !descriptors_[i]) std::abort();
  return descriptors_[i].get();
}

std::unique_ptr<MemoryFiles::Handle> MemoryFiles::open_handle(const char* path, bool readable, bool writable,
                                                              bool create, bool truncate, bool exclusive,
                                                              bool append) {
  // Must come before the lookup, which would build a std::string from the null pointer.
  if (!path) return nullptr;
  auto it = files_.find(path);
  if (it != files_.end() && exclusive) return nullptr;
  if (it == files_.end()) {
    if (!create) return nullptr;
    auto node = std::make_shared<Node>();
    node->number = next_number_++;
    it = files_.emplace(path, node).first;
  } else if (truncate) {
    // Truncation empties the node in place: the number stays, the change count moves, and other
    // handles on it see the file shrink.
    it->second->bytes.clear();
    ++it->second->changes;
  }
  auto h = std::make_unique<Handle>();
  h->live = kLive;
  h->node = it->second;
  h->readable = readable;
  h->writable = writable;
  h->append = append;
  return h;
}

bool MemoryFiles::write_bytes(Handle* h, const char* bytes, std::size_t n) {
  if (!h->writable) return false;
  Node& node = *h->node;
  // Append moves to the end at each write, whatever a seek or another handle did since the last
  // one.
  if (h->append) h->pos = node.bytes.size();
  std::size_t crlf = 0;
  if (h->text)
    for (std::size_t i = 0; i < n; ++i) crlf += bytes[i] == '\n';
  // The position is tested first so that the subtraction can't wrap. With a cap of 10 and position
  // 8, three bytes fail (3 > 2) and nothing is written; in text mode "a\n" needs three bytes and
  // fails too.
  if (h->pos > max_file_size_ || n + crlf > max_file_size_ - h->pos) return false;
  std::size_t end = h->pos + n + crlf;
  // Only grows, so a write in the middle keeps the tail; a gap left by seeking past the end is
  // filled with zero bytes.
  if (node.bytes.size() < end) node.bytes.resize(end);
  if (crlf == 0) {
    std::memcpy(&node.bytes[h->pos], bytes, n);
  } else {
    char* out = &node.bytes[h->pos];
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') *out++ = '\r';
      *out++ = bytes[i];
    }
  }
  h->pos = end;
  ++node.changes;
  return true;
}

long MemoryFiles::seek(Handle* h, long offset, int whence) {
  long base = whence == SEEK_SET   ? 0
              : whence == SEEK_CUR ? static_cast<long>(h->pos)
              : whence == SEEK_END ? static_cast<long>(h->node->bytes.size())
                                   : -1;
  if (base < 0) return -1;
  // Neither a position before the start nor one past what a long holds.
  if (offset < 0 ? offset < -base : offset > LONG_MAX - base) return -1;
  h->pos = static_cast<std::size_t>(base + offset);
  return base + offset;
}

std::FILE* MemoryFiles::fopen(const char* path, const char* mode) {
  if (!mode) return nullptr;
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  std::unique_ptr<Handle> h;
  switch (mode[0]) {
    case 'r': h = open_handle(path, true, plus, false, false, false, false); break;
    // 'x' counts only with 'w', where it makes an existing file an error before anything is
    // truncated.
    case 'w': h = open_handle(path, plus, true, true, true, exclusive, false); break;
    case 'a': h = open_handle(path, plus, true, true, false, false, true); break;
    default: return nullptr;
  }
  if (!h) return nullptr;
  // Affects writing alone: the read calls hand back CR LF as stored.
  h->text = zk::kTextStreamsTranslate && !binary;
  h->is_stream = true;
  ++streams_;
  // Ownership leaves the unique_ptr here; fclose deletes the handle.
  return reinterpret_cast<std::FILE*>(h.release());
}

int MemoryFiles::fclose(std::FILE* f) {
  Handle* h = stream(f);
  h->live = 0;
  --streams_;
  delete h;
  return 0;
}

std::size_t MemoryFiles::fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) {
  Handle* h = stream(f);
  if (!h->readable || size == 0 || n == 0) return 0;
  const std::string& bytes = h->node->bytes;
  std::size_t left = h->pos < bytes.size() ? bytes.size() - h->pos : 0;
  // Dividing avoids overflow in n * size. With 10 bytes left, size 4 and n 3, 3 > 2, so all 10 are
  // copied and the position passes them, but 2 whole items are returned.
  std::size_t want = n > left / size ? left : n * size;
  std::memcpy(buf, bytes.data() + h->pos, want);
  h->pos += want;
  return want / size;
}

std::size_t MemoryFiles::fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) {
  Handle* h = stream(f);
  if (size == 0 || n == 0) return 0;
  if (n > SIZE_MAX / size) return 0;
  return write_bytes(h, static_cast<const char*>(buf), size * n) ? n : 0;
}

int MemoryFiles::fgetc(std::FILE* f) {
  Handle* h = stream(f);
  if (!h->readable || h->pos >= h->node->bytes.size()) return EOF;
  // Through unsigned char, so that a 0xFF byte comes back as 255 and not as EOF.
  return static_cast<unsigned char>(h->node->bytes[h->pos++]);
}

int MemoryFiles::putc(int c, std::FILE* f) {
  Handle* h = stream(f);
  const char byte = static_cast<char>(c);
  // A text entry's bytes come one by one, most of them at the file's end
  // and needing no CR: those go straight in.
  Node& node = *h->node;
  // An append handle's position may be stale, and a write before or beyond the end needs
  // overwriting or zero filling, so these go through write_bytes, as does a write at the cap,
  // which fails there.
  if (h->writable && !h->append && !(h->text && byte == '\n') && h->pos == node.bytes.size() &&
      h->pos < max_file_size_) {
    node.bytes.push_back(byte);
    ++h->pos;
    ++node.changes;
    return static_cast<unsigned char>(byte);
  }
  return write_bytes(h, &byte, 1) ? static_cast<unsigned char>(byte) : EOF;
}

int MemoryFiles::fseek(std::FILE* f, long offset, int whence) {
  return seek(stream(f), offset, whence) < 0 ? -1 : 0;
}

long MemoryFiles::ftell(std::FILE* f) {
  return static_cast<long>(stream(f)->pos);
}

int MemoryFiles::setvbuf(std::FILE* f, char*, int, std::size_t) {
  stream(f);
  return 0;
}

bool MemoryFiles::identify(std::FILE* f, zk::FileIdentity* out) {
  const Node& node = *stream(f)->node;
  out->volume = 1;
  out->file = node.number;
  out->size = static_cast<int64_t>(node.bytes.size());
  // The count tells apart two states of a file whose size is the same.
  out->modified = node.changes;
  return true;
}

void* MemoryFiles::malloc(std::size_t size) { return std::malloc(size); }

void MemoryFiles::free(void* p) { std::free(p); }

int MemoryFiles::open(const char* path, int flags, int) {
  const int access = flags & 3;
  std::unique_ptr<Handle> h = open_handle(path, access != zk::ZK_O_WRONLY, access != zk::ZK_O_RDONLY,
                                          flags & zk::ZK_O_CREAT, flags & zk::ZK_O_TRUNC,
                                          (flags & zk::ZK_O_CREAT) && (flags & zk::ZK_O_EXCL), false);
  if (!h) return -1;
  // The lowest free slot is reused, so after closing 3 the next open returns 3 again.
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    if (!descriptors_[i]) {
      descriptors_[i] = std::move(h);
      return static_cast<int>(i) + kFirstDescriptor;
    }
  }
  descriptors_.push_back(std::move(h));
  return static_cast<int>(descriptors_.size() - 1) + kFirstDescriptor;
}

int MemoryFiles::read(int fd, void* buf, unsigned n) {
  Handle* h = descriptor(fd);
  if (!h->readable) return -1;
  const std::string& bytes = h->node->bytes;
  std::size_t left = h->pos < bytes.size() ? bytes.size() - h->pos : 0;
  std::size_t want = n < left ? n : left;
  // The count is returned as an int, so one read is cut to what that holds; 0 means the end of the
  // file.
  if (want > INT_MAX) want = INT_MAX;
  if (want) std::memcpy(buf, bytes.data() + h->pos, want);
  h->pos += want;
  return static_cast<int>(want);
}

int MemoryFiles::write(int fd, const void* buf, unsigned n) {
  if (n > INT_MAX) return -1;
  return write_bytes(descriptor(fd), static_cast<const char*>(buf), n) ? static_cast<int>(n) : -1;
}

long MemoryFiles::lseek(int fd, long offset, int whence) {
  return seek(descriptor(fd), offset, whence);
}

int MemoryFiles::close(int fd) {
  // Called for its check alone: an unopened or closed number aborts before the slot is touched.
  descriptor(fd);
  // The slot is emptied, not erased, because erasing would shift the numbers of the descriptors
  // after it.
  descriptors_[static_cast<std::size_t>(fd - kFirstDescriptor)].reset();
  return 0;
}

long MemoryFiles::filelength(int fd) {
  return static_cast<long>(descriptor(fd)->node->bytes.size());
}

// The mode is ignored: a file that exists passes for reading and writing alike.
int MemoryFiles::access(const char* path, int) { return path && exists(path) ? 0 : -1; }

int MemoryFiles::remove(const char* path) {
  // Drops only the path's hold on the node; a file later created under that path gets a new node
  // and number.
  return path && files_.erase(path) ? 0 : -1;
}

}  // namespace zk_fuzz
