#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32/file_number.h"
#include "tools/zkpack/temp_files_os.h"

namespace zkpack::os {

namespace {

std::string last_error() {
  char text[256] = {0};
  DWORD e = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, text, sizeof text,
                     nullptr) == 0)
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(e));
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
  return text;
}

}  // namespace

int create_exclusive(const std::string& path, std::string* error) {
  // CREATE_NEW fails on any name that exists, a link or junction included,
  // which it does not follow. Shared for deleting, so that the file can be
  // renamed and removed while a stream on it is still open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    *error = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? "" : last_error();
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(path.c_str());
    *error = "no descriptor for it";
    return -1;
  }
  error->clear();
  return fd;
}

std::FILE* reopen(int fd, const char* mode) {
  int copy = _dup(fd);
  if (copy < 0) return nullptr;
  bool empty_it = mode[0] == 'w' && _filelengthi64(copy) != 0;
  if (_lseek(copy, 0, SEEK_SET) != 0 || (empty_it && _chsize(copy, 0) != 0)) {
    _close(copy);
    return nullptr;
  }
  _setmode(copy, std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
  std::FILE* f = _fdopen(copy, mode);
  if (!f) _close(copy);
  return f;
}

int64_t size_of(int fd) { return _filelengthi64(fd); }

// A read at an offset through a handle still moves that handle's file
// pointer, which the copies of `fd` share: the reads get a file object of
// their own.
intptr_t open_reads_at(int fd) {
  HANDLE h = ReOpenFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

int64_t read_at(intptr_t reader, int64_t offset, void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    OVERLAPPED at = {};
    const uint64_t from = static_cast<uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = n - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n - done);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(reader), static_cast<char*>(buf) + done, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

void close_reads_at(intptr_t reader) { CloseHandle(reinterpret_cast<HANDLE>(reader)); }

int open_input(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int64_t read_input(int fd, int64_t offset, void* buf, std::size_t n) {
  const int64_t got = read_at(_get_osfhandle(fd), offset, buf, n);
  if (got < 0) errno = EIO;
  return got;
}

void set_mode(int, unsigned) {}

bool names_file(const std::string& path, int fd) {
  // The name itself, not what a link there leads to. The two are compared
  // by their numbers alone: the name is looked up in the folder the file
  // was made in, and neither a rename nor a second name takes a file to
  // another volume, so the volume's serial number (see
  // platform/win32/file_number.h for its cost) would tell nothing more.
  HANDLE named = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  uint64_t a = 0, b = 0;
  bool same = zk::file_number(named, &a) && zk::file_number(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &b) && a == b;
  CloseHandle(named);
  return same;
}

void close(int fd) { _close(fd); }

void remove(const std::string& path) { DeleteFileA(path.c_str()); }

std::string rename_no_replace(const std::string& from, const std::string& to, bool* existed) {
  *existed = false;
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any name that exists.
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return "";
  DWORD e = GetLastError();
  *existed = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
  return *existed ? "exists" : last_error();
}

}  // namespace zkpack::os
