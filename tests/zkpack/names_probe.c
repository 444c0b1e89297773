/* Asks Windows which one-character names it takes: in the empty folder
   given, creates "x" followed by each byte from 0x20 to 0xFF, in that
   order, never replacing a file, and prints one line per byte: its value in
   hex and "made", "exists" (a name Windows takes for one made before it) or
   "invalid" (a name Windows refuses), or the error code. Names are ANSI
   text, read in the system's code page. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (int b = 0x20; b <= 0xFF; ++b) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\x%c", argv[1], (char)b);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      printf("%02X made\n", b);
    } else if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      printf("%02X exists\n", b);
    } else if (error == ERROR_INVALID_NAME) {
      printf("%02X invalid\n", b);
    } else {
      printf("%02X error %lu\n", b, (unsigned long)error);
    }
  }
  printf("code page %u\n", GetACP());
  return 0;
}
