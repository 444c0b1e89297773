/*
 * Rebuilds a path from left to right, asking the name cache for a folder entry's real spelling
 * only where the given one does not exist.
 */
#include "platform/posix/case_path.h"

#include <sys/stat.h>

#include "platform/posix/name_cache.h"

namespace zk {

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::string resolve_case(const char* path) {
  std::string in(path ? path : "");
  if (in.empty() || exists(in)) return in;

  // Holds the cache's lock until return, so paths that exist as given return before it.
  NameLookups names;
  std::string out;
  std::size_t i = 0;
  if (in[0] == '/') {
    out = "/";
    i = 1;
  }
  bool matching = true;  // false once a component matched nothing
  while (i <= in.size()) {
    std::size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string comp = in.substr(i, j - i);
    // Taken before the separator is added: for "a/B" the folder searched is "a".
    std::string dir = out;
    if (!out.empty() && out.back() != '/') out += '/';
    if (matching && !comp.empty() && comp != "." && comp != ".." && !exists(out + comp)) {
      std::string found = names.find(dir, comp);
      if (found.empty()) {
        matching = false;
      } else {
        comp = found;
      }
    }
    out += comp;
    if (j == in.size()) break;
    i = j + 1;
    if (i == in.size()) {  // keep a trailing separator
      out += '/';
      break;
    }
  }
  return out;
}

}  // namespace zk
