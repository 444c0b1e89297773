#include "tests/support/stub_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zk_test {

namespace {

void put_le32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

std::string build_stub_image(const StubImage& image) {
  std::string out = image.stub + image.payload + image.trailing;
  std::size_t at = static_cast<std::size_t>(image.trailer_at);
  if (out.size() < at + 9) throw std::runtime_error("stub too short for its trailer");
  std::uint32_t offset = image.override_fields ? image.offset : std::uint32_t(image.stub.size());
  std::uint32_t length = image.override_fields ? image.length : std::uint32_t(image.payload.size());
  put_le32(out, at, offset);
  put_le32(out, at + 4, length);
  out[at + 8] = static_cast<char>(image.silent);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes, bool executable) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return !executable || ::chmod(path.c_str(), 0755) == 0;
}

bool is_workspace_name(const std::string& name) {
  if (name.size() != 10 || name.compare(0, 2, "ZK") != 0 || name.compare(6, 4, ".ins") != 0)
    return false;
  for (int i = 2; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string random_bytes(std::size_t n) {
  static std::mt19937 gen(std::random_device{}());
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zktest-XXXXXX").string();
  if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Read-only entries made by a test must not keep their folder alive.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zk_test
