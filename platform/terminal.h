// Whether the standard error stream is a terminal: tools draw progress only
// for someone watching, never into a log or a pipe.
#pragma once

namespace zk {

bool stderr_is_terminal();

}  // namespace zk
