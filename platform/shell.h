// The kernel32 operations of the unpack pass and the installer hand-off:
// copying a file and starting and waiting for a program. The real calls on
// Windows; on POSIX their counterparts with the Windows meaning (names
// matched without regard to case, the command line split by the Windows
// rules), and a test's fake wherever it puts one in place.
#pragma once

#include "platform/uitypes.h"

namespace zk {

class Shell {
 public:
  virtual ~Shell() = default;

  // With fail_if_exists TRUE the copy fails, leaving the target untouched,
  // when a file of the target's name exists; with FALSE it replaces it.
  virtual BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) = 0;
  // Renames `existing` to `target`; with MOVEFILE_REPLACE_EXISTING whatever
  // is at `target` (a file, or a link, which is replaced and not followed)
  // goes, in one step. Both in one folder.
  virtual BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) = 0;
  // Starts `application` with `command_line` as its command line. On
  // failure nothing was started and no handle exists.
  virtual BOOL CreateProcessA(const char* application, char* command_line,
                              LPSECURITY_ATTRIBUTES process_attributes,
                              LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                              DWORD creation_flags, void* environment,
                              const char* current_directory, LPSTARTUPINFOA startup_info,
                              LPPROCESS_INFORMATION process_info) = 0;
  // Starts info->lpFile with info->lpParameters through the shell, with the
  // verb info->lpVerb ("runas": the user is asked to let it run elevated);
  // with SEE_MASK_NOCLOSEPROCESS, info->hProcess receives the process (it
  // may stay null when the shell started nothing of its own). On Windows
  // shell32 is loaded at the first call, by its full path in the system
  // folder. POSIX knows no elevation: the program is started as
  // CreateProcessA would start it.
  virtual BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) = 0;
  // The error of the last call that failed on this thread: for
  // CreateProcessA, ERROR_ELEVATION_REQUIRED (740) when the program needs
  // elevation; for ShellExecuteExA, ERROR_CANCELLED (1223) when the user
  // declined.
  virtual DWORD GetLastError() = 0;
  virtual DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) = 0;
  virtual BOOL GetExitCodeProcess(HANDLE process, DWORD* code) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
};

// Passes every call to the real operations; a test's fake derives from it.
class ForwardingShell : public Shell {
 public:
  BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) override;
  BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) override;
  BOOL CreateProcessA(const char* application, char* command_line,
                      LPSECURITY_ATTRIBUTES process_attributes,
                      LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                      DWORD creation_flags, void* environment, const char* current_directory,
                      LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_info) override;
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override;
  DWORD GetLastError() override;
  DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) override;
  BOOL GetExitCodeProcess(HANDLE process, DWORD* code) override;
  BOOL CloseHandle(HANDLE handle) override;
};

// The operations in force: the real ones unless a test has put others in place.
Shell& shell();
// Puts `s` in place (nullptr restores the real operations); returns the previous one.
Shell* set_shell(Shell* s);
// The real operations of this platform.
Shell& real_shell();

}  // namespace zk
