/*
 * Asks isatty whether standard error is a terminal; a failure counts as no.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace zk {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace zk
