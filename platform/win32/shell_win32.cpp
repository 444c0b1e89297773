// File copy and processes on Windows: the real kernel32 calls, and
// shell32's ShellExecuteExA loaded at run time from the system folder.

#include "platform/shell.h"
#include "platform/win32/system_dll.h"

namespace zk {

namespace {

typedef BOOL(WINAPI* ShellExecuteExAProc)(SHELLEXECUTEINFOA*);

// shell32 by its full path in the system folder, never by a search that a
// DLL planted beside the stub (a downloads folder) could answer; only the
// rare run that needs elevation loads it.
ShellExecuteExAProc shell_execute_ex() {
  static bool done = false;
  static ShellExecuteExAProc proc = nullptr;
  if (done) return proc;
  done = true;
  HMODULE shell32 = load_system_dll("\\shell32.dll");
  if (!shell32) return nullptr;
  proc = reinterpret_cast<ShellExecuteExAProc>(
      reinterpret_cast<void*>(::GetProcAddress(shell32, "ShellExecuteExA")));
  return proc;
}

class Win32Shell final : public Shell {
 public:
  BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) override {
    return ::CopyFileA(existing, target, fail_if_exists);
  }
  BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) override {
    return ::MoveFileExA(existing, target, flags);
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
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override {
    ShellExecuteExAProc proc = shell_execute_ex();
    if (!proc) {
      ::SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    return proc(info);
  }
  DWORD GetLastError() override { return ::GetLastError(); }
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
