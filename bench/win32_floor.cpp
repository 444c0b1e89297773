// The floor of the Win32 benchmark (bench/wine.sh): a minimal Windows
// program doing only the file operations of the stub's unpack pass, so that
// its time under Wine is what Wine allows for them.
//
//   win32_floor.exe [ARG...]           exits at once with 0 (the bench's
//                                      installer and cleanup tool, and Wine's
//                                      start-up)
//   win32_floor.exe copy SRC DST       a plain copy in 1 MB pieces
//   win32_floor.exe entries LIST DIR   for each line "SIZE NAME" of LIST:
//                                      creates DIR\NEWFILE.TMP, writes SIZE
//                                      bytes into it, closes it, and copies
//                                      it to DIR\NAME (never replacing)
//
// The calls are the stub's own: the C run-time's _open/_write/_close for the
// scratch file and CopyFileA for the copy. Exit status 0 when every step
// succeeded.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kPiece = 1 << 20;
char g_buffer[kPiece];

int copy(const char* from, const char* to) {
  int in = _open(from, _O_RDONLY | _O_BINARY);
  if (in < 0) return 1;
  int out = _open(to, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (out < 0) {
    _close(in);
    return 1;
  }
  int status = 0;
  for (;;) {
    int n = _read(in, g_buffer, kPiece);
    if (n < 0) status = 1;
    if (n <= 0) break;
    if (_write(out, g_buffer, static_cast<unsigned>(n)) != n) {
      status = 1;
      break;
    }
  }
  _close(in);
  if (_close(out) != 0) status = 1;
  return status;
}

int entries(const char* list, const char* dir) {
  std::FILE* f = std::fopen(list, "r");
  if (!f) return 1;
  char scratch[MAX_PATH];
  std::snprintf(scratch, sizeof scratch, "%s\\NEWFILE.TMP", dir);
  std::memset(g_buffer, 'x', sizeof g_buffer);
  unsigned size;
  char name[MAX_PATH];
  char target[2 * MAX_PATH];
  int status = 0;
  while (status == 0 && std::fscanf(f, "%u %259s", &size, name) == 2) {
    if (size > kPiece) {
      status = 1;
      break;
    }
    int out = _open(scratch, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (out < 0 || _write(out, g_buffer, size) != static_cast<int>(size)) status = 1;
    if (out >= 0 && _close(out) != 0) status = 1;
    std::snprintf(target, sizeof target, "%s\\%s", dir, name);
    if (status == 0 && !CopyFileA(scratch, target, TRUE)) status = 1;
  }
  std::fclose(f);
  return status;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (__argc == 4 && std::strcmp(__argv[1], "copy") == 0) return copy(__argv[2], __argv[3]);
  if (__argc == 4 && std::strcmp(__argv[1], "entries") == 0) return entries(__argv[2], __argv[3]);
  return 0;
}
