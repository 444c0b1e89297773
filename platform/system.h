// The kernel32 and user32 operations the stub needs, behind one interface:
// the real calls on Windows, their POSIX counterparts on Linux, and a fake
// of a test's own wherever it puts one in place.
#pragma once

#include "platform/wintypes.h"

namespace zk {

class System {
 public:
  virtual ~System() = default;

  // ---- process, paths, disk and files (launcher) ----
  virtual int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) = 0;
  [[noreturn]] virtual void ExitProcess(UINT code) = 0;

  // ---- windows, messages, dialog and progress bar (unpacking dialog) ----
};

// The operations in force: the real ones unless a test has put others in place.
System& sys();
// Puts `s` in place (nullptr restores the real operations); returns the previous one.
System* set_sys(System* s);
// The real operations of this platform, for fakes that change only a few of them.
System& real_sys();

}  // namespace zk
