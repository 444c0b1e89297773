#include "launcher/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/system.h"

int has_free_space(const char* path, int min_megabytes) {
  if (!path || min_megabytes <= 0) return 0;

  char root[kPathMax];
  std::size_t n = std::strlen(path);
  if (n > zk::volume_root_length(path)) n = zk::volume_root_length(path);
  if (n > kPathMax - 1) n = kPathMax - 1;
  std::memcpy(root, path, n);
  root[n] = '\0';

  zk::System& sys = zk::sys();
  HMODULE kernel32 = sys.GetModuleHandleA("kernel32.dll");
  FARPROC proc = kernel32 ? sys.GetProcAddress(kernel32, "GetDiskFreeSpaceExA") : nullptr;
  std::uint64_t megabytes;
  if (proc) {
    // Through void(*)(): the one cast between function types that says "any".
    auto get_free_ex =
        reinterpret_cast<zk::GetDiskFreeSpaceExAProc>(reinterpret_cast<void (*)()>(proc));
    ULARGE_INTEGER avail, total, free_total;
    if (!get_free_ex(root, &avail, &total, &free_total)) return 0;
    // What this user may still use (quotas included), not the drive's total free.
    megabytes = avail.QuadPart >> 20;
  } else {
    DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
    if (!sys.GetDiskFreeSpaceA(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                               &total_clusters))
      return 0;
    // In 64 bits: the product passes 32 bits on drives with more than 4 GB free.
    megabytes = std::uint64_t(sectors_per_cluster) * bytes_per_sector * free_clusters / 1048576u;
  }
  return megabytes >= std::uint64_t(min_megabytes) ? 1 : 0;
}

int make_unique_folder_name(const char* dir, char* name_out) {
  if (!dir || !name_out) return 0;
  std::size_t len = std::strlen(dir);
  const char* sep = len > 0 && dir[len - 1] == zk::kPathSep ? "" : kPathSepString;
  // dir, separator, name, separator, a file name, NUL.
  if (len + std::strlen(sep) + kWorkspaceNameLength + 1 + kLongestFileName >= kPathMax) return 0;

  zk::System& sys = zk::sys();
  char candidate[kPathMax];
  char last_taken[kPathMax] = "";
  int taken = 0;
  for (;;) {
    sys.srand(static_cast<unsigned>(sys.time(nullptr)));
    char scratch[16];
    std::snprintf(scratch, sizeof scratch, "ZK%02d", sys.rand() % 100);
    std::snprintf(name_out, kPathMax, "%s%02d.ins", scratch, sys.rand() % 100);
    std::snprintf(candidate, sizeof candidate, "%s%s%s", dir, sep, name_out);
    if (zk::files().access(candidate, 0) != 0) return 1;
    // Within one second the same name comes again; only a new one counts.
    if (std::strcmp(name_out, last_taken) != 0) {
      if (++taken >= kMaxFolderNames) return 0;
      std::snprintf(last_taken, sizeof last_taken, "%s", name_out);
    }
  }
}

int empty_and_remove_folder(const char* path) {
  if (!path) return -1;
  std::size_t len = std::strlen(path);
  if (len > 0 && path[len - 1] == zk::kPathSep) --len;
  if (len + 1 >= kPathMax) return -1;
  char folder[kPathMax];
  std::memcpy(folder, path, len);
  folder[len] = zk::kPathSep;
  folder[len + 1] = '\0';

  char pattern[kPathMax];
  int n = std::snprintf(pattern, sizeof pattern, "%s*.*", folder);
  if (n < 0 || std::size_t(n) >= sizeof pattern) return -1;
  zk::Files& files = zk::files();
  zk::FindData found;
  std::intptr_t search = files.findfirst(pattern, &found);
  if (search != -1) {
    do {
      if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) continue;
      char full[kPathMax];
      int m = std::snprintf(full, sizeof full, "%s%s", folder, found.name);
      // A name too long for a path stays, and so does the folder.
      if (m < 0 || std::size_t(m) >= sizeof full) continue;
      // Read-only, hidden and system files can be deleted only without those attributes.
      zk::sys().SetFileAttributesA(full, FILE_ATTRIBUTE_NORMAL);
      files.remove(full);
    } while (files.findnext(search, &found) == 0);
  }
  files.findclose(search);

  folder[len] = '\0';
  return files.rmdir(folder) == 0 ? 0 : -1;
}
