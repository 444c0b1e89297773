// The system operations on Windows: the real kernel32 and user32 calls, and
// advapi32's for the private folder's security descriptor.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/system.h"

// After windows.h (through system.h), which it builds on.
#include <sddl.h>

namespace zk {

namespace {

// The current user's SID as text ("S-1-5-21-..."), or empty.
std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::string out;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0) {
    std::string buffer(size, '\0');
    char* text = nullptr;
    if (::GetTokenInformation(token, TokenUser, &buffer[0], size, &size) &&
        ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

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
  LPSECURITY_ATTRIBUTES PrivateFolderSecurity() override {
    static bool built = false;
    static SECURITY_ATTRIBUTES attributes;
    static LPSECURITY_ATTRIBUTES result = nullptr;
    if (built) return result;
    built = true;
    std::string user = current_user_sid();
    if (user.empty()) return nullptr;
    // P: protected, nothing inherited from %TEMP% (C:\Windows\Temp lets
    // every user add files to folders made there). Full access (FA) for the
    // user, SYSTEM (SY) and Administrators (BA), inherited by files (OI) and
    // folders (CI) made inside.
    std::string sddl = "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
      return nullptr;
    }
    // Kept for the whole run: the process ends without freeing it.
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    result = &attributes;
    return result;
  }
  DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
  DWORD GetLastError() override { return ::GetLastError(); }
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
