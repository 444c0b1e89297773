// The launcher's file work over the real Win32 layer (run under Wine): the
// stub trailer read from a stub's own header, the payload copy into a
// workspace, the free-space test and the search for a fresh workspace name.
// The start-up sequence as a whole, with its failures, is tested natively
// through the fake platform (launcher_tests) and as the real stub under
// Wine (launcher_wine_*).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "format/stub_format.h"
#include "launcher/stub_trailer.h"
#include "launcher/workspace.h"
#include "tests/support/stub_image.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(zk_test::write_file(path, bytes)) << path;
}

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// A stub of `stub_size` bytes (MZ first) with the payload after it and
// `trailing` bytes after that, the trailer written at the Windows stub's
// place with the test's own encoding.
std::string stub_file(std::size_t stub_size, const std::string& payload, const std::string& trailing,
                      uint32_t offset, uint32_t length, unsigned char silent) {
  std::string s(stub_size, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  for (int i = 0; i < 4; ++i) {
    s[0x20 + i] = static_cast<char>(offset >> (8 * i));
    s[0x24 + i] = static_cast<char>(length >> (8 * i));
  }
  s[0x28] = static_cast<char>(silent);
  return s + payload + trailing;
}

class LauncherWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    DWORD n = ::GetTempPathA(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, DWORD{MAX_PATH});
    temp_dir = temp;
    for (int i = 0; i < 100 && dir.empty(); ++i) {
      std::string d = temp_dir + "zkl32-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(i);
      if (::CreateDirectoryA(d.c_str(), nullptr)) dir = d + "\\";
    }
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    for (const char* name : {"stub.exe", zk::kPayloadFileName}) ::DeleteFileA((dir + name).c_str());
    ::RemoveDirectoryA(dir.c_str());
  }

  std::string temp_dir;  // with its separator
  std::string dir;       // the test's folder, with its separator
};

TEST_F(LauncherWin32, TrailerIsReadFromTheStubsOwnHeader) {
  ASSERT_EQ(zk::kStubTrailerOffset, 0x20);
  struct Case {
    uint32_t offset, length;
    unsigned char flag;
    int silent;
  } cases[] = {
      {512, 1000, 0, 0}, {4096, 0x7FFFFFFFu, 1, 1}, {0xFFFFFFFFu, 7, 0xFF, -1}, {1, 2, 0x80, -128}};
  const std::string exe = dir + "stub.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    put(exe, stub_file(512, "", "", c.offset, c.length, c.flag));
    int silent = 99;
    uint32_t offset = 0, length = 0;
    ASSERT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 1);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(silent, c.silent);
  }
  // A file too short to hold the trailer, and none at all: 0, the outputs
  // left alone.
  for (std::size_t size : {std::size_t{0x28}, std::size_t{0}}) {
    put(exe, std::string(size, 'M'));
    int silent = 99;
    uint32_t offset = 5, length = 6;
    EXPECT_EQ(read_stub_trailer(exe.c_str(), &silent, &offset, &length), 0) << size;
    EXPECT_EQ(silent, 99);
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(length, 6u);
  }
  int silent = 0;
  uint32_t offset = 0, length = 0;
  EXPECT_EQ(read_stub_trailer((dir + "missing.exe").c_str(), &silent, &offset, &length), 0);
}

TEST_F(LauncherWin32, PayloadCopyIsByteExactAndReplacesAnOlderCopy) {
  const std::string exe = dir + "stub.exe", copy = dir + zk::kPayloadFileName;
  struct Case {
    const char* what;
    std::size_t payload_size;
    std::size_t trailing;
    bool older_copy;
  } cases[] = {
      {"empty", 0, 0, false},
      {"one block and a bit, bytes after it", 4097, 100, false},
      {"several hundred kilobytes over a longer older copy", 300001, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string payload = pattern(c.payload_size, static_cast<unsigned>(c.payload_size));
    put(exe, stub_file(1024, payload, std::string(c.trailing, 'T'), 1024,
                       static_cast<uint32_t>(payload.size()), 0));
    if (c.older_copy) put(copy, std::string(payload.size() + 5000, 'o'));
    EXPECT_EQ(copy_payload(exe.c_str(), dir.c_str(), 1024, static_cast<uint32_t>(payload.size())), 1);
    EXPECT_TRUE(zk_test::read_file(copy) == payload) << zk_test::read_file(copy).size() << " bytes";
    ::DeleteFileA(copy.c_str());
  }
  // A folder the copy cannot be made in: 0.
  put(exe, stub_file(1024, "abc", "", 1024, 3, 0));
  EXPECT_EQ(copy_payload(exe.c_str(), (dir + "no such folder\\").c_str(), 1024, 3), 0);
}

TEST_F(LauncherWin32, FreeSpaceAndAFreshWorkspaceName) {
  EXPECT_EQ(has_free_space(temp_dir.c_str(), 1), 1);
  struct Case {
    const char* path;
    int megabytes;
  } refused[] = {{nullptr, 1}, {temp_dir.c_str(), 0}, {temp_dir.c_str(), -1}, {temp_dir.c_str(), 0x7FFFFFFF}};
  for (const Case& c : refused) EXPECT_EQ(has_free_space(c.path, c.megabytes), 0) << c.megabytes;

  char name[kPathMax] = {};
  ASSERT_EQ(make_unique_folder_name(dir.c_str(), name), 1);
  const std::string n = name;
  ASSERT_EQ(n.size(), kWorkspaceNameLength) << n;
  EXPECT_EQ(n.substr(0, 2), "ZK");
  EXPECT_EQ(n.substr(6), ".ins");
  for (char c : n.substr(2, 4)) EXPECT_TRUE(c >= '0' && c <= '9') << n;
  EXPECT_EQ(::GetFileAttributesA((dir + n).c_str()), INVALID_FILE_ATTRIBUTES) << "nothing of that name";
  EXPECT_TRUE(workspace_fits_below(temp_dir.c_str()));
  EXPECT_FALSE(workspace_fits_below((std::string(240, 'd') + "\\").c_str()));
}

}  // namespace
