// The system operations on Windows: the real kernel32 and user32 calls.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/system.h"

namespace zk {

namespace {

class Win32System final : public System {
 public:
  DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) override {
    return ::GetModuleFileNameA(module, out, size);
  }
  DWORD GetTempPathA(DWORD size, LPSTR out) override { return ::GetTempPathA(size, out); }
  HMODULE GetModuleHandleA(LPCSTR name) override { return ::GetModuleHandleA(name); }
  FARPROC GetProcAddress(HMODULE module, LPCSTR name) override { return ::GetProcAddress(module, name); }
  BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                         DWORD* free_clusters, DWORD* total_clusters) override {
    return ::GetDiskFreeSpaceA(root, sectors_per_cluster, bytes_per_sector, free_clusters,
                               total_clusters);
  }
  BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) override {
    return ::CreateDirectoryA(path, security);
  }
  BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) override {
    return ::SetFileAttributesA(path, attributes);
  }
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) override {
    return ::MessageBoxA(owner, text, caption, style);
  }
  [[noreturn]] void ExitProcess(UINT code) override { ::ExitProcess(code); }
  void srand(unsigned seed) override { std::srand(seed); }
  int rand() override { return std::rand(); }
  std::time_t time(std::time_t* out) override { return std::time(out); }
};

Win32System g_real;
System* g_current = &g_real;

}  // namespace

// The drive root: drive letter, colon, backslash.
std::size_t volume_root_length(const char*) { return 3; }

System& sys() { return *g_current; }

void exit_process(UINT code) {
  g_current->ExitProcess(code);
  // Only a broken fake gets here.
  std::abort();
}
System& real_sys() { return g_real; }
System* set_sys(System* s) {
  System* old = g_current;
  g_current = s ? s : &g_real;
  return old;
}

}  // namespace zk
