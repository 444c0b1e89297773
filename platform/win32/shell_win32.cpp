// File copy and processes on Windows: the real kernel32 calls.
#include "platform/shell.h"

namespace zk {

namespace {

class Win32Shell final : public Shell {
 public:
  BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) override {
    return ::CopyFileA(existing, target, fail_if_exists);
  }
  BOOL CreateProcessA(const char* application, char* command_line,
                      LPSECURITY_ATTRIBUTES process_attributes,
                      LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                      DWORD creation_flags, void* environment, const char* current_directory,
                      LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_info) override {
    return ::CreateProcessA(application, command_line, process_attributes, thread_attributes,
                            inherit_handles, creation_flags, environment, current_directory,
                            startup_info, process_info);
  }
  DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) override {
    return ::WaitForSingleObject(handle, timeout_ms);
  }
  BOOL GetExitCodeProcess(HANDLE process, DWORD* code) override {
    DWORD c = 0;
    BOOL ok = ::GetExitCodeProcess(process, &c);
    *code = c;
    return ok;
  }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
};

Win32Shell g_real;

}  // namespace

Shell& real_shell() { return g_real; }

}  // namespace zk
