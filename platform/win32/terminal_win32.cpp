#include <windows.h>

#include "platform/terminal.h"

namespace zk {

// A console, not merely a character device: the C run-time's _isatty also
// says yes for NUL, where a bar would be noise no one reads.
bool stderr_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace zk
