// Rewriting an existing file by making it anew (see replacing_open.h).
#include "platform/posix/replacing_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk {

std::FILE* open_replacing(const std::string& path, const char* mode) {
  struct stat st;
  // lstat does not follow a symbolic link, so one fails S_ISREG; unlink runs last, only after
  // every check has passed.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != ::geteuid() || ::access(path.c_str(), W_OK) != 0 || ::unlink(path.c_str()) != 0) {
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // Unlike the mode given to open, fchmod ignores the umask, so 0664 stays 0664 under umask 022.
  std::FILE* f = ::fchmod(fd, st.st_mode & 07777) == 0 ? ::fdopen(fd, mode) : nullptr;
  if (!f) ::close(fd);
  return f;
}

}  // namespace zk
