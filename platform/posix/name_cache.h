// Case-blind lookups of a name in a folder, for resolve_case. What a folder
// holds is cached between calls and kept up to date through inotify, so
// that creating N files in one folder does not scan it N times; where
// changes cannot be followed (another machine's on a network file system,
// no inotify instance to be had) the folder is scanned each time.
#pragma once

#include <string>

namespace zk {

class NameCache;

// The lookups of one path's resolution: holds the cache's lock while it
// lives.
class NameLookups {
 public:
  NameLookups();
  ~NameLookups();
  NameLookups(const NameLookups&) = delete;
  NameLookups& operator=(const NameLookups&) = delete;
  // The entry of `dir` ("" for the current folder) that equals `name`
  // without regard to ASCII case, or "". `name` must not be "".
  std::string find(const std::string& dir, const std::string& name);

 private:
  NameCache* cache_;
};

// How often the lookups have read a whole folder, for tests that check the
// cache does its work.
struct CaseCacheStats {
  unsigned long scans = 0;
};
CaseCacheStats case_cache_stats();

// How many lookups of a folder are answered by scans before the folder is
// watched (see name_cache.cpp), and, for tests, a way to change it (0:
// watched from the first).
constexpr unsigned kCaseCacheScansBeforeWatch = 4;
void set_case_cache_scans_before_watch(unsigned n);

}  // namespace zk
