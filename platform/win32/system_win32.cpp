// The system operations on Windows: the real kernel32 and user32 calls.
#include "platform/system.h"

namespace zk {

namespace {

class Win32System final : public System {
 public:
  int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) override {
    return ::MessageBoxA(owner, text, caption, style);
  }
  [[noreturn]] void ExitProcess(UINT code) override { ::ExitProcess(code); }
};

Win32System g_real;
System* g_current = &g_real;

}  // namespace

System& sys() { return *g_current; }
System& real_sys() { return g_real; }
System* set_sys(System* s) {
  System* old = g_current;
  g_current = s ? s : &g_real;
  return old;
}

}  // namespace zk
