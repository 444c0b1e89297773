// Stubs with a payload, made the way the build tool makes them: the stub's
// bytes, the payload after them, optional bytes after the payload, and the
// trailer fields written into the stub's header.
#pragma once

#include <cstdint>
#include <string>

namespace zk_test {

struct StubImage {
  std::string stub;      // the stub's own bytes
  std::string payload;   // appended directly after them
  std::string trailing;  // appended after the payload, ignored by the stub
  // Where the trailer's fields go: zk::kStubTrailerOffset of the platform
  // that runs the stub (0x20 for the Windows build).
  long trailer_at = 0x20;
  signed char silent = 0;
  // Written instead of the true offset and length when set.
  bool override_fields = false;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The whole file's bytes.
std::string build_stub_image(const StubImage& image);

std::string read_file(const std::string& path);
// Writes `bytes` to `path`; false on failure. `executable` sets mode 0755.
bool write_file(const std::string& path, const std::string& bytes, bool executable = false);

// Whether `name` has the form of a workspace folder: "ZK", four digits, ".ins".
bool is_workspace_name(const std::string& name);

// `n` bytes that differ from run to run and from one call to the next.
std::string random_bytes(std::size_t n);

// A fresh folder below the system's temporary directory, removed with all
// it holds at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Without a trailing '/'.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zk_test
