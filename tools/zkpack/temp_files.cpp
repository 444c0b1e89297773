#include "tools/zkpack/temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "platform/files.h"
#include "tools/zkpack/files_over.h"
#include "tools/zkpack/temp_files_os.h"

namespace fs = std::filesystem;

namespace zkpack {

bool same_reader_path(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

namespace {

// The file layer in force while temporary files are held: an open of a
// held file's path is served from the held descriptor, and what is done
// with such a stream is done by the run-time itself; everything else goes
// to the layer below, unchanged (a test's or a fuzz target's own layer).
class HeldFiles final : public FilesOver {
 public:
  std::vector<TempFile*> held;
  std::set<std::FILE*> streams;  // handed out for held files, not yet closed

  std::FILE* fopen(const char* path, const char* mode) override {
    for (TempFile* t : held) {
      if (!same_reader_path(path, t->path())) continue;
      std::FILE* f = t->open(mode);
      if (f) streams.insert(f);
      return f;
    }
    return below_->fopen(path, mode);
  }
  int fclose(std::FILE* f) override {
    if (streams.erase(f) == 0) return below_->fclose(f);
    return zk::real_files().fclose(f);
  }
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return of(f).fread(buf, size, n, f);
  }
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override {
    return of(f).fwrite(buf, size, n, f);
  }
  int fgetc(std::FILE* f) override { return of(f).fgetc(f); }
  int putc(int c, std::FILE* f) override { return of(f).putc(c, f); }
  int fseek(std::FILE* f, long offset, int whence) override { return of(f).fseek(f, offset, whence); }
  long ftell(std::FILE* f) override { return of(f).ftell(f); }
  int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) override {
    return of(f).setvbuf(f, buf, mode, size);
  }
  bool identify(std::FILE* f, zk::FileIdentity* out) override { return of(f).identify(f, out); }
  void reserve(std::FILE* f, int64_t size) override { of(f).reserve(f, size); }

 private:
  // Who handles the stream: the run-time for a held file's, else the layer below.
  zk::Files& of(std::FILE* f) { return streams.count(f) ? zk::real_files() : *below_; }
};

HeldFiles g_held;

// Draws the random part of the names: seeded once from the system's
// randomness (setting it up costs more than making the file, and extract
// makes one per entry).
std::mt19937& name_generator() {
  static std::mt19937 gen = [] {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), rd(), rd()};
    return std::mt19937(seed);
  }();
  return gen;
}

// The layer goes in place with the first held file and out with the last.
// When another layer was put above it meanwhile, it stays where it is (in
// the chain below that one, forwarding) and serves the next held files from
// there: put in place again, it would sit above a layer that leads to it.
bool g_installed = false;

void hold(TempFile* t) {
  if (!g_installed) {
    g_held.go_over();
    g_installed = true;
  }
  g_held.held.push_back(t);
}

void unhold(TempFile* t) {
  auto it = std::find(g_held.held.begin(), g_held.held.end(), t);
  if (it == g_held.held.end()) return;
  g_held.held.erase(it);
  if (g_held.held.empty() && &zk::files() == &g_held) {
    g_held.step_off();
    g_installed = false;
  }
}

}  // namespace

TempFile::TempFile(const std::string& target) {
  std::error_code ec;
  std::string base = target;
  if (base.empty()) {
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) {
      error_ = "no temporary directory: " + ec.message();
      return;
    }
    base = (dir / "zkpack").string();
  }
  std::mt19937& gen = name_generator();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".zkpack-%08x.tmp", static_cast<unsigned>(gen()));
    std::string candidate = base + suffix;
    std::string why;
    fd_ = os::create_exclusive(candidate, &why);
    if (fd_ >= 0) {
      path_ = candidate;
      hold(this);
      return;
    }
    if (!why.empty()) {  // anything but a name that is taken, which the next one may not be
      error_ = std::string("cannot create a temporary file") + (target.empty() ? "" : " in its folder") + ": " + why;
      return;
    }
  }
  error_ = base + ": no free temporary name";
}

TempFile::~TempFile() {
  if (fd_ < 0) return;
  if (release()) os::remove(path_);
}

bool TempFile::release() {
  unhold(this);
  bool ours = os::names_file(path_, fd_);
  os::close(fd_);
  fd_ = -1;
  return ours;
}

std::FILE* TempFile::open(const char* mode) { return fd_ < 0 ? nullptr : os::reopen(fd_, mode); }

int64_t TempFile::size() { return fd_ < 0 ? -1 : os::size_of(fd_); }

TempFile::ReadsAt::ReadsAt(TempFile& file) {
  if (file.fd_ >= 0) reader_ = os::open_reads_at(file.fd_);
}

TempFile::ReadsAt::~ReadsAt() {
  if (reader_ != -1) os::close_reads_at(reader_);
}

int64_t TempFile::ReadsAt::read(int64_t offset, void* buf, std::size_t n) {
  return reader_ == -1 ? -1 : os::read_at(reader_, offset, buf, n);
}

void TempFile::set_mode(unsigned mode) {
  if (fd_ >= 0) os::set_mode(fd_, mode);
}

std::string TempFile::rename_to(const std::string& target) {
  if (fd_ < 0) return "no temporary file";
  if (!release()) return "the temporary file " + path_ + " was replaced by someone else";
  std::error_code ec;
  fs::rename(path_, target, ec);
  if (ec) {
    os::remove(path_);
    return "cannot rename " + path_ + ": " + ec.message();
  }
  return "";
}

std::string TempFile::move_to_new(const std::string& target, bool* existed) {
  *existed = false;
  if (fd_ < 0) return "no temporary file";
  // The case-blind look first where the rename compares names as they are
  // (POSIX). Where it compares them as Windows does, a look would only ask
  // the same once more, and under Wine each ask for a name that is not
  // there reads the whole folder.
  if (!os::kRenameIgnoresCase && zk::files().access(target.c_str(), 0) == 0) {
    *existed = true;
    return "exists";
  }
  if (!release()) return "the temporary file " + path_ + " was replaced by someone else";
  std::string err = os::rename_no_replace(path_, target, existed);
  if (!err.empty()) os::remove(path_);
  return err;
}

std::string copy_range(std::FILE* in, uint64_t offset, uint64_t length, std::FILE* out, const std::string& label) {
  std::string err;
  if (std::fseek(in, static_cast<long>(offset), SEEK_SET) != 0) err = label + ": cannot seek";
  std::vector<unsigned char> buf(1 << 16);
  while (err.empty() && length > 0) {
    std::size_t want = length < buf.size() ? static_cast<std::size_t>(length) : buf.size();
    std::size_t n = std::fread(buf.data(), 1, want, in);
    if (n != want) {
      err = label + ": cut short";
      break;
    }
    if (std::fwrite(buf.data(), 1, n, out) != n) err = std::string("write failed: ") + std::strerror(errno);
    length -= n;
  }
  return err;
}

std::string copy_range(const std::string& source, uint64_t offset, uint64_t length, std::FILE* out,
                       const std::string& label) {
  const std::string& name = label.empty() ? source : label;
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return name + ": cannot open: " + std::strerror(errno);
  std::string err = copy_range(in, offset, length, out, name);
  std::fclose(in);
  return err;
}

}  // namespace zkpack
