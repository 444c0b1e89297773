// Threads on Windows: none are started, and callers do their work alone.
#include "platform/workers.h"

namespace zk {

namespace {

Workers g_workers;

}  // namespace

Workers& workers() { return g_workers; }

}  // namespace zk
