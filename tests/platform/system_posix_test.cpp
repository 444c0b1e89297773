// The POSIX system operations: own path, temporary directory, free space,
// folders, attributes, the message box on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Sets TMPDIR for the length of a scope and puts the former state back at its end. A null value
// removes the variable, which is a different case from setting it to "".
class Env {
 public:
  explicit Env(const char* value) {
    // The old value is copied, because the setenv or unsetenv that follows may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    if (value)
      setenv("TMPDIR", value, 1);
    else
      unsetenv("TMPDIR");
  }
  ~Env() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  // Tells a variable that was unset from one that was empty, so the destructor knows whether to
  // set it or remove it.
  bool had_ = false;
};

std::string temp_path(DWORD size = 260) {
  // Filled with a byte other than NUL, so the string ends in the right place only if the call
  // writes its own terminator.
  std::string buf(size, '\x7f');
  DWORD n = zk::real_sys().GetTempPathA(size, &buf[0]);
  // On success the result is the length without the NUL, hence below size; otherwise it is the
  // size needed. "/var/tmp/" has 9 characters: a buffer of 9 gives "needs 10", and one of 10 is
  // just enough.
  return n < size ? std::string(buf.c_str()) : "needs " + std::to_string(n);
}

TEST(PosixSystem, TemporaryDirectoryFromTmpdirWithItsSeparator) {
  { Env e(nullptr); EXPECT_EQ(temp_path(), "/tmp/"); }
  { Env e(""); EXPECT_EQ(temp_path(), "/tmp/"); }
  { Env e("/var/tmp"); EXPECT_EQ(temp_path(), "/var/tmp/"); }
  { Env e("/var/tmp/"); EXPECT_EQ(temp_path(), "/var/tmp/"); }
  // Too small a buffer: the size needed, NUL included, as on Windows.
  { Env e("/var/tmp"); EXPECT_EQ(temp_path(9), "needs 10"); EXPECT_EQ(temp_path(10), "/var/tmp/"); }
}

TEST(PosixSystem, OwnPathIsTheRunningExecutable) {
  char path[260];
  DWORD n = zk::real_sys().GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, std::strlen(path));
  EXPECT_EQ(fs::canonical("/proc/self/exe"), fs::path(path));
  char small[4];
  // A path that does not fit is cut to three characters and a NUL, and the result is the buffer's
  // size, not the length.
  EXPECT_EQ(zk::real_sys().GetModuleFileNameA(nullptr, small, sizeof small), 4u) << "cut";
  EXPECT_EQ(std::strlen(small), 3u);
}

TEST(PosixSystem, FreeSpaceLookupAndTheOldCallAgree) {
  zk::System& s = zk::real_sys();
  HMODULE k = s.GetModuleHandleA("KERNEL32.DLL");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(s.GetProcAddress(k, "NoSuchProc"), nullptr);
  EXPECT_EQ(s.GetModuleHandleA("user32.dll"), nullptr);
  FARPROC p = s.GetProcAddress(k, "GetDiskFreeSpaceExA");
  ASSERT_NE(p, nullptr);
  // The cast is unchecked, so this type has to match the function behind the name looked up.
  auto ex = reinterpret_cast<zk::GetDiskFreeSpaceExAProc>(reinterpret_cast<void (*)()>(p));
  ULARGE_INTEGER avail, total, free_total;
  ASSERT_TRUE(ex("/tmp/", &avail, &total, &free_total));
  // What the caller may use can be less than what is free, since a file system may hold blocks
  // back for the superuser.
  EXPECT_LE(avail.QuadPart, free_total.QuadPart);
  EXPECT_LE(free_total.QuadPart, total.QuadPart);
  EXPECT_FALSE(ex("/no/such/dir/", &avail, &total, &free_total));
  DWORD spc, bps, fc, tc;
  ASSERT_TRUE(s.GetDiskFreeSpaceA("/tmp/", &spc, &bps, &fc, &tc));
  // Widened first, so the product is not cut to 32 bits.
  EXPECT_GT(std::uint64_t(spc) * bps, 0u);
  EXPECT_FALSE(s.GetDiskFreeSpaceA("/no/such/dir/", &spc, &bps, &fc, &tc));
}

TEST(PosixSystem, FoldersAreTheOwnersOnlyAndAttributesMapToTheWriteBit) {
  std::string dir = (fs::temp_directory_path() / ("zksys-" + std::to_string(getpid()))).string();
  // A folder left by an earlier run with the same process id would make the first creation fail.
  fs::remove_all(dir);
  zk::System& s = zk::real_sys();
  ASSERT_TRUE(s.CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_FALSE(s.CreateDirectoryA(dir.c_str(), nullptr)) << "exists";
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string file = dir + "/f";
  std::ofstream(file) << "x";
  ASSERT_TRUE(s.SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  ::stat(file.c_str(), &st);
  // Read-only clears the write bit of owner, group and others; going back to normal is only
  // required to restore the owner's.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_TRUE(s.SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  ::stat(file.c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(s.SetFileAttributesA((dir + "/missing").c_str(), FILE_ATTRIBUTE_NORMAL));
  fs::remove_all(dir);
}

TEST(PosixSystem, MessageBoxIsALineOnStderr) {
  // Capturing has to start before the call, and fetching the text ends it. The box returns IDOK
  // without waiting for anyone, and the line break inside the text is kept.
  testing::internal::CaptureStderr();
  EXPECT_EQ(zk::real_sys().MessageBoxA(nullptr, "Some text.\nMore", "Installer", MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Installer: Some text.\nMore\n");
}

TEST(PosixSystem, VolumeRootIsTheWholePath) {
  // There is no drive or share to cut off here, so all 9 characters count, the last separator
  // included.
  EXPECT_EQ(zk::volume_root_length("/var/tmp/"), 9u);
}

}  // namespace
