// What both platforms share of the file-copy and process operations: the
// accessor and the forwarding base for tests.
#include "platform/shell.h"

namespace zk {

namespace {
// Null stands for the real operations. The pointer is not owned: nothing here deletes it, so an
// object put in place must outlive its use.
Shell* g_current = nullptr;
}

// Looks the pointer up at each call, so a reference kept from before a set_shell still names the
// earlier object.
Shell& shell() { return g_current ? *g_current : real_shell(); }
Shell* set_shell(Shell* s) {
  // Null becomes the real object's address, so the result is never null and can be handed back to
  // set_shell to undo the change.
  Shell* old = g_current ? g_current : &real_shell();
  g_current = s;
  return old;
}

// Goes to real_shell(), not shell(): with a derived fake in place, shell() would be that fake, and
// an override calling this base would recurse without end.
BOOL ForwardingShell::CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) {
  return real_shell().CopyFileA(existing, target, fail_if_exists);
}
BOOL ForwardingShell::MoveFileExA(const char* existing, const char* target, DWORD flags) {
  return real_shell().MoveFileExA(existing, target, flags);
}
BOOL ForwardingShell::CreateProcessA(const char* application, char* command_line,
                                     LPSECURITY_ATTRIBUTES process_attributes,
                                     LPSECURITY_ATTRIBUTES thread_attributes,
                                     BOOL inherit_handles, DWORD creation_flags, void* environment,
                                     const char* current_directory, LPSTARTUPINFOA startup_info,
                                     LPPROCESS_INFORMATION process_info) {
  return real_shell().CreateProcessA(application, command_line, process_attributes,
                                     thread_attributes, inherit_handles, creation_flags,
                                     environment, current_directory, startup_info, process_info);
}
BOOL ForwardingShell::ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  return real_shell().ShellExecuteExA(info);
}
// A fake that makes a call fail by itself must override this too, or the real operations' last
// error is reported.
DWORD ForwardingShell::GetLastError() { return real_shell().GetLastError(); }
DWORD ForwardingShell::WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  return real_shell().WaitForSingleObject(handle, timeout_ms);
}
BOOL ForwardingShell::GetExitCodeProcess(HANDLE process, DWORD* code) {
  return real_shell().GetExitCodeProcess(process, code);
}
BOOL ForwardingShell::CloseHandle(HANDLE handle) { return real_shell().CloseHandle(handle); }

}  // namespace zk
