// Case-blind path resolution for POSIX: the stub's target file system
// matches names without regard to case, Linux's does not.
#pragma once

#include <string>

namespace zk {

// Resolves `path` component by component: an exact match wins, else the first
// directory entry whose name equals the component with ASCII letters folded
// (looked up through the cache of name_cache.h). Components that match
// nothing are kept as given (so a new file is created under the name asked
// for), and so is everything after them.
std::string resolve_case(const char* path);

}  // namespace zk
