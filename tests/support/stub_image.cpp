/*
 * Assembles a stub image in memory and moves whole files between disk and strings, with helpers
 * for workspace names, random bytes and temporary folders. A test usually fills a StubImage, has
 * build_stub_image turn it into bytes and saves those with write_file, marked executable if the
 * stub is to be run.
 */
#include "tests/support/stub_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zk_test {

namespace {

// Stores the lowest byte first whatever the host's byte order: 0x00012345 becomes 45 23 01 00. The
// caller makes sure that four bytes exist at the position.
void put_le32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

std::string build_stub_image(const StubImage& image) {
  std::string out = image.stub + image.payload + image.trailing;
  std::size_t at = static_cast<std::size_t>(image.trailer_at);
  // The fields take nine bytes: four for the offset, four for the length, one for the silent flag.
  // At 0x20 the image therefore needs at least 41 bytes.
  if (out.size() < at + 9) throw std::runtime_error("stub too short for its trailer");
  std::uint32_t offset = image.override_fields ? image.offset : std::uint32_t(image.stub.size());
  std::uint32_t length = image.override_fields ? image.length : std::uint32_t(image.payload.size());
  put_le32(out, at, offset);
  put_le32(out, at + 4, length);
  out[at + 8] = static_cast<char>(image.silent);
  return out;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes, bool executable) {
  {
    // The stream lives only in this block, so the file is flushed and closed before its mode
    // changes or anyone runs it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  if (!executable) return true;
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms(0755), ec);
  return !ec;
}

bool is_workspace_name(const std::string& name) {
  // "ZK0042.ins" passes: 2 + 4 + 4 characters, case mattering. Checking the size first keeps the
  // indexes below in range.
  if (name.size() != 10 || name.compare(0, 2, "ZK") != 0 || name.compare(6, 4, ".ins") != 0)
    return false;
  for (int i = 2; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string random_bytes(std::size_t n) {
  // Seeded once per process, so later calls continue the sequence instead of restarting it.
  static std::mt19937 gen(std::random_device{}());
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TempFolder::TempFolder() {
  // create_directory fails on a name that exists, so a folder it makes is
  // this scope's alone; the random part keeps parallel test programs apart.
  static std::mt19937 gen(std::random_device{}());
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  // A name already taken leaves path_ empty and the loop draws another, up to 100 times.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zktest-%08x", static_cast<unsigned>(gen()));
    std::error_code ec;
    if (std::filesystem::create_directory(temp / name, ec)) path_ = (temp / name).generic_string();
  }
  // Private to its owner, as a folder of mkdtemp's would be.
  std::error_code ec;
  if (!path_.empty())
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  // Errors land in ec, since an exception must not leave a destructor.
  std::error_code ec;
  // Read-only entries made by a test must not keep their folder alive.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zk_test
