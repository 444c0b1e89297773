#include "platform/posix/case_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace zk {

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to ASCII case, or "".
std::string find_folded(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string resolve_case(const char* path) {
  std::string in(path ? path : "");
  if (in.empty() || exists(in)) return in;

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
    std::string dir = out;
    if (!out.empty() && out.back() != '/') out += '/';
    if (matching && !comp.empty() && comp != "." && comp != ".." && !exists(out + comp)) {
      std::string folded = find_folded(dir, comp);
      if (folded.empty()) {
        matching = false;
      } else {
        comp = folded;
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
