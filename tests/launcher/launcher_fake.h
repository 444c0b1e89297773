// The fake platform of the launcher's tests: every operation the start-up
// sequence uses can be made to fail or to answer what a case needs; the
// rest goes to the real operations. Message boxes are recorded, and
// ExitProcess throws zk_test::ProcessExit.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/forwarding_files.h"
#include "tests/support/forwarding_system.h"

namespace zk_test {

struct ShownBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
};

class LauncherFake : public ForwardingSystem {
 public:
  LauncherFake();
  ~LauncherFake() override;

  // GetModuleFileNameA: `module_path` when not empty; `module_result` when set.
  std::string module_path;
  bool module_fails = false;
  bool module_cut = false;  // answers like a path that did not fit

  // GetTempPathA: `temp_path` when not empty.
  std::string temp_path;
  bool temp_fails = false;
  bool temp_too_long = false;  // answers the size a longer path would need

  // Free space. With `fake_free_space`, GetDiskFreeSpaceExA (found through
  // GetProcAddress unless `ex_missing`) reports `ex_available` bytes, and
  // GetDiskFreeSpaceA the three counts below.
  bool fake_free_space = true;
  bool ex_missing = false;
  bool ex_fails = false;
  std::uint64_t ex_available = std::uint64_t(1) << 40;
  bool old_fails = false;
  DWORD old_sectors_per_cluster = 8, old_bytes_per_sector = 512, old_free_clusters = 1u << 20;
  std::vector<std::string> roots;  // every root asked about
  int proc_lookups = 0;

  // CreateDirectoryA: `before_create` runs first (it may make the folder, as
  // another run would); `create_fails` answers FALSE without creating.
  std::function<void(const std::string&)> before_create;
  bool create_fails = false;
  std::vector<std::string> created;
  // The security each CreateDirectoryA was given, and what
  // PrivateFolderSecurity answers (`security_fails`: null).
  std::vector<LPSECURITY_ATTRIBUTES> securities;
  bool security_fails = false;

  // GetCurrentProcessId: 0 unless a case sets it, so that names are those
  // of folder_name_for.
  DWORD pid = 0;

  // GetProcAddress answers `temp_path2` for "GetTempPath2A" when set.
  zk::GetTempPath2AProc temp_path2 = nullptr;

  // The clock: with `fake_clock`, time() answers `now` and moves it on by
  // one second after every `calls_per_second` calls.
  bool fake_clock = false;
  std::time_t now = 1000000;
  int calls_per_second = 1;
  std::vector<unsigned> seeds;  // every srand, in order

  std::vector<ShownBox> boxes;

  DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) override;
  DWORD GetTempPathA(DWORD size, LPSTR out) override;
  FARPROC GetProcAddress(HMODULE module, LPCSTR name) override;
  BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                         DWORD* free_clusters, DWORD* total_clusters) override;
  BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) override;
  LPSECURITY_ATTRIBUTES PrivateFolderSecurity() override;
  DWORD GetCurrentProcessId() override { return pid; }
  DWORD GetLastError() override;
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) override;
  void srand(unsigned seed) override;
  std::time_t time(std::time_t* out) override;

  // The fake GetDiskFreeSpaceExA that GetProcAddress hands out.
  BOOL FakeGetDiskFreeSpaceEx(LPCSTR root, PULARGE_INTEGER avail);

 private:
  int clock_calls_ = 0;
  DWORD forced_error_ = 0;  // the error of a failure the fake made up
  ScopedSystem scope_;
};

// The file operations with hooks for the cases that need a failing open,
// a short read or write, or something to happen at a given test of existence.
class HookedFiles : public ForwardingFiles {
 public:
  HookedFiles() : scope_(this) {}

  // Return true to make the call fail as the real one would (-1).
  std::function<bool(const std::string& path)> fail_open;
  // Called before each access(); may change the file system.
  std::function<void(const std::string& path)> before_access;
  // Bytes to drop from the next write of at least that many bytes (once).
  unsigned short_write_by = 0;
  // Bytes to drop from the next read of at least that many bytes (once).
  unsigned short_read_by = 0;
  int reads = 0;

  int open(const char* path, int flags, int mode) override;
  int access(const char* path, int mode) override;
  int read(int fd, void* buf, unsigned n) override;
  int write(int fd, const void* buf, unsigned n) override;

 private:
  ScopedFiles scope_;
};

// The name make_unique_folder_name draws for the clock's second `t`.
std::string folder_name_for(std::time_t t);

}  // namespace zk_test
