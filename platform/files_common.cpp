/*
 * Upper-cases up to the NUL; `s` must not be null.
 */
#include "platform/files.h"

namespace zk {

char* strupr_ascii(char* s) {
  for (char* p = s; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

}  // namespace zk
