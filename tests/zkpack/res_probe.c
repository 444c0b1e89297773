/* Reads an installer's icon, version information and manifest through
   Windows' own resource functions, and its checksum through imagehlp, and
   prints what it finds, one fact a line, for the tests to compare:
     res_probe.exe FILE
   Also prints the Windows version the system reports to a program (which
   the prefix's version setting decides). Exit status 0 when every read
   worked, 1 otherwise (what failed is printed). */
#include <windows.h>
#include <imagehlp.h>
#include <stdio.h>
#include <string.h>

/* Shared by the whole run: a failed step only raises this count and ends its own function, so the
   later facts are still printed, and main turns any non-zero count into exit status 1. */
static int failures = 0;

/* The error code is read while printf's arguments are evaluated, before printf can change it.
   Checks on content, such as a missing execution level, also come here, and their error number is
   just the last one left behind. */
static void fail(const char* what) {
  printf("FAIL %s (error %lu)\n", what, (unsigned long)GetLastError());
  failures++;
}

static void print_icons(HMODULE m) {
  HRSRC group = FindResourceA(m, MAKEINTRESOURCEA(128), (LPCSTR)RT_GROUP_ICON);
  if (!group) {
    fail("FindResource group icon 128");
    return;
  }
  const unsigned char* g = (const unsigned char*)LockResource(LoadResource(m, group));
  DWORD size = SizeofResource(m, group);
  if (!g || size < 6) {
    fail("LoadResource group icon 128");
    return;
  }
  /* A group resource is a 6-byte header, with the little-endian image count at offset 4, followed
     by 14-byte entries. */
  unsigned count = g[4] | g[5] << 8;
  printf("group 128: %u images\n", count);
  /* Stops at the resource's real size even if the count claims more: 34 bytes hold two entries (6
     + 14 * 2), and a third would need 48. */
  for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= size; i++) {
    const unsigned char* e = g + 6 + 14 * i;
    unsigned id = e[12] | e[13] << 8;
    unsigned bytes = e[8] | e[9] << 8 | e[10] << 16 | (unsigned)e[11] << 24;
    /* Each entry ends with the id of a separate RT_ICON resource. One that can't be found is
       printed as missing but doesn't count as a failure. */
    HRSRC icon = FindResourceA(m, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON);
    printf("image %ux%u %u bits: %s, %lu bytes of %u\n", e[0] ? e[0] : 256, e[1] ? e[1] : 256, e[6] | e[7] << 8,
           icon ? "found" : "missing", icon ? (unsigned long)SizeofResource(m, icon) : 0ul, bytes);
  }
  HICON h = LoadIconA(m, MAKEINTRESOURCEA(128));
  if (!h) {
    fail("LoadIcon 128");
    return;
  }
  ICONINFO info;
  BITMAP bm;
  /* The mask is measured because it exists for colour and monochrome icons alike; a 32x64 mask
     without a colour bitmap is reported as 32x32. */
  if (!GetIconInfo(h, &info) || !GetObjectA(info.hbmMask, sizeof bm, &bm)) {
    fail("GetIconInfo");
    return;
  }
  /* The mask of an icon without a colour bitmap holds both halves. */
  printf("LoadIcon 128: %ldx%ld\n", bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2);
}

/* Type 24 is RT_MANIFEST. Having no manifest is a fact to print, not a failure; a manifest without
   a level is one. */
static void print_manifest(HMODULE m) {
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!r) {
    printf("manifest: none\n");
    return;
  }
  const char* text = (const char*)LockResource(LoadResource(m, r));
  DWORD size = SizeofResource(m, r);
  const char* level = NULL;
  if (text) {
    /* Resource text has no promised terminator, so the search is bounded by size. Adding 7 to i,
       rather than subtracting it from the unsigned size, keeps a resource under 7 bytes from
       wrapping the bound. */
    for (DWORD i = 0; i + 7 <= size; i++) {
      if (memcmp(text + i, "level=\"", 7) == 0) {
        level = text + i + 7;
        break;
      }
    }
  }
  if (!level) {
    fail("manifest without an execution level");
    return;
  }
  printf("manifest: %.*s\n", (int)(strchr(level, '"') - level), level);
}

static void print_version(const char* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    printf("version: none\n");
    return;
  }
  /* VerQueryValue returns pointers into this block, so fixed, translation and value are valid only
     while it stays unchanged. */
  static char data[65536];
  if (size > sizeof data || !GetFileVersionInfoA(file, 0, size, data)) {
    fail("GetFileVersionInfo");
    return;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT len = 0;
  if (!VerQueryValueA(data, "\\", (void**)&fixed, &len) || len < sizeof *fixed) {
    fail("VerQueryValue fixed");
    return;
  }
  /* Each DWORD packs two parts, high word first: 0x00010002 prints as 1.2. */
  printf("fixed file version: %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
         fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  printf("fixed product version: %lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
         fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  WORD* translation = NULL;
  /* Here len counts bytes, and 4 is one language and code page pair. Only the first pair is used. */
  if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &len) || len < 4) {
    fail("VerQueryValue translation");
    return;
  }
  printf("translation: %04x %u\n", translation[0], translation[1]);
  static const char* keys[] = {"ProductName", "CompanyName", "FileDescription", "FileVersion",
                               "ProductVersion", "LegalCopyright", "Comments", "OriginalFilename"};
  for (unsigned i = 0; i < sizeof keys / sizeof keys[0]; i++) {
    char path[128];
    wchar_t* value = NULL;
    /* The wide query: the strings as stored, whatever the ANSI code page. */
    wchar_t wpath[128];
    /* The string table is named by both numbers in hex, so language 0x0409 with code page 1200
       gives 040904b0. A key that isn't there prints nothing. */
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], keys[i]);
    MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, 128);
    if (VerQueryValueW(data, wpath, (void**)&value, &len) && value) {
      char utf8[512];
      WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
      printf("%s: %s\n", keys[i], utf8);
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: res_probe FILE\n");
    return 2;
  }
  OSVERSIONINFOA v;
  /* GetVersionEx requires the structure's size to be set before the call. */
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExA(&v)) printf("windows: %lu.%lu\n", v.dwMajorVersion, v.dwMinorVersion);

  /* Mapped as data, the installer's resources can be read without running its code. */
  HMODULE m = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    fail("LoadLibraryEx");
  } else {
    print_icons(m);
    print_manifest(m);
    FreeLibrary(m);
  }
  print_version(argv[1]);
  DWORD header = 0, computed = 0;
  if (MapFileAndCheckSumA(argv[1], &header, &computed) != CHECKSUM_SUCCESS)
    fail("MapFileAndCheckSum");
  else
    printf("checksum: %s (header %08lx, computed %08lx)\n", header == computed ? "matches" : "differs",
           (unsigned long)header, (unsigned long)computed);
  return failures ? 1 : 0;
}
