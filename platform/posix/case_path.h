// Case-blind path resolution for POSIX: the stub's target file system
// matches names without regard to case, Linux's does not.
#pragma once

#include <string>

namespace zk {

// Resolves `path` component by component: an exact match wins, else the first
// directory entry whose name equals the component with ASCII letters folded.
// Components that match nothing are kept as given (so a new file is created
// under the name asked for), and so is everything after them.
//
// What a directory holds is cached between calls and kept up to date through
// inotify, so that creating N files in one folder does not scan it N times;
// where changes cannot be followed (another machine's on a network file
// system, no inotify instance to be had) the folder is scanned each time.
std::string resolve_case(const char* path);

// How often resolve_case has read a whole directory, for tests that check
// the cache does its work.
struct CaseCacheStats {
  unsigned long scans = 0;
};
CaseCacheStats case_cache_stats();

}  // namespace zk
