// The system operations on Windows: the real kernel32 and user32 calls, and
// advapi32's, loaded at run time, for the private folder's security.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>

#include "platform/system.h"
#include "platform/win32/system_dll.h"

// After windows.h (through system.h), which it builds on.
#include <sddl.h>

namespace zk {

namespace {

// The advapi32 calls the private folder's security needs, loaded by the
// DLL's full path in the system folder at the first use: the stub imports
// nothing beyond kernel32, user32 and msvcrt.
struct Advapi32 {
  BOOL(WINAPI* OpenProcessToken)(HANDLE, DWORD, PHANDLE);
  BOOL(WINAPI* GetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  BOOL(WINAPI* ConvertSidToStringSidA)(PSID, LPSTR*);
  BOOL(WINAPI* ConvertStringSecurityDescriptorToSecurityDescriptorA)(LPCSTR, DWORD,
                                                                    PSECURITY_DESCRIPTOR*, PULONG);
};

template <typename F>
bool look_up(HMODULE dll, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
  return *out != nullptr;
}

const Advapi32* advapi32() {
  static bool done = false;
  static Advapi32 calls;
  static const Advapi32* result = nullptr;
  if (done) return result;
  done = true;
  HMODULE dll = load_system_dll("\\advapi32.dll");
  if (dll && look_up(dll, "OpenProcessToken", &calls.OpenProcessToken) &&
      look_up(dll, "GetTokenInformation", &calls.GetTokenInformation) &&
      look_up(dll, "ConvertSidToStringSidA", &calls.ConvertSidToStringSidA) &&
      look_up(dll, "ConvertStringSecurityDescriptorToSecurityDescriptorA",
              &calls.ConvertStringSecurityDescriptorToSecurityDescriptorA)) {
    result = &calls;
  }
  return result;
}

// The current user's SID as text ("S-1-5-21-...") into `out` of `size`
// bytes; false when it cannot be had or does not fit.
bool current_user_sid(const Advapi32& api, char* out, std::size_t size) {
  HANDLE token = nullptr;
  if (!api.OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // A TOKEN_USER and the SID it points to.
  union {
    TOKEN_USER user;
    unsigned char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD got = 0;
  bool ok = false;
  char* text = nullptr;
  if (api.GetTokenInformation(token, TokenUser, &info, sizeof info, &got) &&
      api.ConvertSidToStringSidA(info.user.User.Sid, &text)) {
    const std::size_t n = std::strlen(text);
    ok = n < size;
    if (ok) std::memcpy(out, text, n + 1);
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return ok;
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
    const Advapi32* api = advapi32();
    char user[192];
    if (!api || !current_user_sid(*api, user, sizeof user)) return nullptr;
    // P: protected, nothing inherited from %TEMP% (C:\Windows\Temp lets
    // every user add files to folders made there). Full access (FA) for the
    // user, SYSTEM (SY) and Administrators (BA), inherited by files (OI) and
    // folders (CI) made inside.
    char sddl[320];
    int n = std::snprintf(sddl, sizeof sddl, "D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                          user);
    if (n < 0 || std::size_t(n) >= sizeof sddl) return nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!api->ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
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

// The root a free-space query takes, with its trailing separator, which the
// query wants: "C:\" of a drive path; "\\server\share\" of a UNC path (also
// in its long spelling "\\?\UNC\server\share\"), or the whole path when
// nothing follows the share. Either separator counts, as for the system.
std::size_t volume_root_length(const char* path) {
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  if (!path || !is_sep(path[0]) || !is_sep(path[1])) return 3;
  std::size_t i = std::strncmp(path + 2, "?\\UNC\\", 6) == 0 ? 8 : 2;
  // The server's name, then the share's, each with the separator after it.
  // ("\\?\C:\" is taken as server "?" and share "C:", which is its root.)
  for (int part = 0; part < 2; ++part) {
    while (path[i] && !is_sep(path[i])) ++i;
    if (path[i]) ++i;
  }
  return i;
}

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
