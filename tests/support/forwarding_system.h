// A zk::System that passes every call to the real operations. A test fake
// derives from it and overrides only what it changes; ScopedSystem puts it
// in place for one scope.
#pragma once

#include "platform/system.h"

namespace zk_test {

// What a fake's ExitProcess throws instead of ending the test program. It
// only ever crosses the launcher's own C++ frames, never a window procedure.
struct ProcessExit {
  UINT code;
};

class ForwardingSystem : public zk::System {
 public:
  DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) override {
    return zk::real_sys().GetModuleFileNameA(module, out, size);
  }
  DWORD GetTempPathA(DWORD size, LPSTR out) override { return zk::real_sys().GetTempPathA(size, out); }
  HMODULE GetModuleHandleA(LPCSTR name) override { return zk::real_sys().GetModuleHandleA(name); }
  FARPROC GetProcAddress(HMODULE module, LPCSTR name) override {
    return zk::real_sys().GetProcAddress(module, name);
  }
  BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                         DWORD* free_clusters, DWORD* total_clusters) override {
    return zk::real_sys().GetDiskFreeSpaceA(root, sectors_per_cluster, bytes_per_sector,
                                            free_clusters, total_clusters);
  }
  BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) override {
    return zk::real_sys().CreateDirectoryA(path, security);
  }
  LPSECURITY_ATTRIBUTES PrivateFolderSecurity() override {
    return zk::real_sys().PrivateFolderSecurity();
  }
  DWORD GetLastError() override { return zk::real_sys().GetLastError(); }
  DWORD GetCurrentProcessId() override { return zk::real_sys().GetCurrentProcessId(); }
  BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) override {
    return zk::real_sys().SetFileAttributesA(path, attributes);
  }
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) override {
    return zk::real_sys().MessageBoxA(owner, text, caption, style);
  }
  // Never the real one: that would end the test program.
  [[noreturn]] void ExitProcess(UINT code) override { throw ProcessExit{code}; }
  void srand(unsigned seed) override { zk::real_sys().srand(seed); }
  int rand() override { return zk::real_sys().rand(); }
  std::time_t time(std::time_t* out) override { return zk::real_sys().time(out); }
};

// Puts a fake in place for the scope, then the previous operations again.
class ScopedSystem {
 public:
  explicit ScopedSystem(zk::System* fake) : previous_(zk::set_sys(fake)) {}
  ~ScopedSystem() { zk::set_sys(previous_); }
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  zk::System* previous_;
};

}  // namespace zk_test
