// The system operations on POSIX. Paths go through resolve_case, as the
// file operations' do, so that names match without regard to case.
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/case_path.h"
#include "platform/system.h"
#include "platform/uitypes.h"

namespace zk {

namespace {

// The one module whose procedures can be looked up: a stand-in for kernel32.
char g_kernel32;

BOOL WINAPI posix_GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER avail_to_caller,
                                      PULARGE_INTEGER total, PULARGE_INTEGER free_total) {
  struct statvfs st;
  if (!root || ::statvfs(resolve_case(root).c_str(), &st) != 0) return FALSE;
  // f_bavail is what an unprivileged caller may still use, like the
  // caller's share (quotas included) that Windows reports first.
  if (avail_to_caller) avail_to_caller->QuadPart = uint64_t(st.f_bavail) * st.f_frsize;
  if (total) total->QuadPart = uint64_t(st.f_blocks) * st.f_frsize;
  if (free_total) free_total->QuadPart = uint64_t(st.f_bfree) * st.f_frsize;
  return TRUE;
}

DWORD clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(v); }

class PosixSystem final : public System {
 public:
  DWORD GetModuleFileNameA(HMODULE, LPSTR out, DWORD size) override {
    if (!out || size == 0) return 0;
    ssize_t n = ::readlink("/proc/self/exe", out, size);
    if (n <= 0) return 0;
    // As on Windows: a path that does not fit is cut, and the result is the size.
    if (DWORD(n) >= size) {
      out[size - 1] = '\0';
      return size;
    }
    out[n] = '\0';
    return DWORD(n);
  }

  DWORD GetTempPathA(DWORD size, LPSTR out) override {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    // As on Windows: when it does not fit, the size needed with its NUL.
    if (!out || dir.size() >= size) return DWORD(dir.size() + 1);
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return DWORD(dir.size());
  }

  HMODULE GetModuleHandleA(LPCSTR name) override {
    if (name && ::strcasecmp(name, "kernel32.dll") == 0) return reinterpret_cast<HMODULE>(&g_kernel32);
    return nullptr;
  }

  FARPROC GetProcAddress(HMODULE module, LPCSTR name) override {
    if (module != reinterpret_cast<HMODULE>(&g_kernel32) || !name) return nullptr;
    if (std::strcmp(name, "GetDiskFreeSpaceExA") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&posix_GetDiskFreeSpaceExA));
    return nullptr;
  }

  BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                         DWORD* free_clusters, DWORD* total_clusters) override {
    struct statvfs st;
    if (!root || ::statvfs(resolve_case(root).c_str(), &st) != 0) return FALSE;
    // One "sector" per cluster of the file system's fragment size; counts
    // beyond 32 bits are clamped, as the old call's results are.
    if (sectors_per_cluster) *sectors_per_cluster = 1;
    if (bytes_per_sector) *bytes_per_sector = clamp32(st.f_frsize);
    if (free_clusters) *free_clusters = clamp32(st.f_bavail);
    if (total_clusters) *total_clusters = clamp32(st.f_blocks);
    return TRUE;
  }

  BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) override {
    if (!path) return FALSE;
    if (::mkdir(resolve_case(path).c_str(), 0700) == 0) return TRUE;
    // mkdir never follows a link at the name: EEXIST for it too.
    last_error_ = errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                           : ERROR_ACCESS_DENIED;
    return FALSE;
  }

  LPSECURITY_ATTRIBUTES PrivateFolderSecurity() override {
    static SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    return &attributes;
  }

  DWORD GetCurrentProcessId() override { return static_cast<DWORD>(::getpid()); }
  DWORD GetLastError() override { return last_error_; }

  // Only the read-only attribute has a POSIX meaning: the owner's write bit.
  // Hidden and system files are plain files here and need nothing.
  BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) override {
    if (!path) return FALSE;
    std::string p = resolve_case(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return FALSE;
    if (S_ISLNK(st.st_mode)) return TRUE;
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
    return ::chmod(p.c_str(), mode) == 0 ? TRUE : FALSE;
  }

  // Without a window system a message box is a line on stderr.
  int MessageBoxA(HWND, const char* text, const char*, UINT) override {
    std::fprintf(stderr, "Installer: %s\n", text ? text : "");
    std::fflush(stderr);
    return IDOK;
  }

  [[noreturn]] void ExitProcess(UINT code) override {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
  }

  void srand(unsigned seed) override { std::srand(seed); }
  int rand() override { return std::rand(); }
  std::time_t time(std::time_t* out) override { return std::time(out); }

 private:
  DWORD last_error_ = 0;
};

PosixSystem g_real;
System* g_current = &g_real;

}  // namespace

std::size_t volume_root_length(const char* path) { return path ? std::strlen(path) : 0; }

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
