#include "tools/zkpack/temp_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace zkpack {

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
  std::random_device rd;
  std::mt19937 gen((static_cast<uint32_t>(rd()) << 1) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".zkpack-%08x.tmp", static_cast<unsigned>(gen()));
    std::string candidate = base + suffix;
    if (fs::exists(candidate, ec)) continue;
    std::FILE* f = std::fopen(candidate.c_str(), "wb");
    if (!f) {
      // The message names the folder, which is the user's, not the
      // temporary name, which means nothing to them.
      int e = errno;
      std::string folder = fs::path(base).parent_path().string();
      error_ = "cannot create a file in " + (folder.empty() ? std::string(".") : folder) + ": " + std::strerror(e);
      return;
    }
    std::fclose(f);
    path_ = candidate;
    return;
  }
  error_ = "no free temporary name beside " + base;
}

TempFile::~TempFile() { vacate(); }

void TempFile::vacate() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

std::string TempFile::rename_to(const std::string& target) {
  std::error_code ec;
  fs::rename(path_, target, ec);
  if (ec) return "cannot put the finished file in place: " + ec.message();
  path_.clear();
  return "";
}

std::string copy_range(const std::string& source, uint64_t offset, uint64_t length, std::FILE* out,
                       const std::string& label) {
  const std::string& name = label.empty() ? source : label;
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return name + ": cannot open: " + std::strerror(errno);
  std::string err;
  if (std::fseek(in, static_cast<long>(offset), SEEK_SET) != 0) err = name + ": cannot seek";
  std::vector<unsigned char> buf(1 << 16);
  while (err.empty() && length > 0) {
    std::size_t want = length < buf.size() ? static_cast<std::size_t>(length) : buf.size();
    std::size_t n = std::fread(buf.data(), 1, want, in);
    if (n != want) {
      err = name + ": cut short";
      break;
    }
    if (std::fwrite(buf.data(), 1, n, out) != n) err = std::string("write failed: ") + std::strerror(errno);
    length -= n;
  }
  std::fclose(in);
  return err;
}

std::string copy_range_to_file(const std::string& source, uint64_t offset, uint64_t length, const std::string& target) {
  // `target` is a temporary copy: what fails is said without its name.
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return std::string("cannot create a temporary copy: ") + std::strerror(errno);
  std::string err = copy_range(source, offset, length, out);
  if (std::fclose(out) != 0 && err.empty()) err = std::string("cannot write a temporary copy: ") + std::strerror(errno);
  return err;
}

}  // namespace zkpack
