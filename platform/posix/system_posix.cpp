// The system operations on POSIX.
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace zk {

namespace {

class PosixSystem final : public System {
 public:
  // Without a window system a message box is a line on stderr.
  int MessageBoxA(HWND, const char* text, const char*, UINT) override {
    std::fprintf(stderr, "Installer: %s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
  }
  [[noreturn]] void ExitProcess(UINT code) override {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
  }
};

PosixSystem g_real;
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
