#include "launcher/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arj/arj.h"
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

bool workspace_fits_below(const char* dir) {
  std::size_t len = std::strlen(dir);
  if (len == 0 || dir[len - 1] != zk::kPathSep) ++len;
  // dir, separator, name, separator, then a file name (and a NUL).
  const std::size_t folder = len + kWorkspaceNameLength + 1;
  return folder + kLongestFileName < kPathMax &&
         folder + kScratchFileNameLength <= std::size_t(kArjOutputPathMax);
}

unsigned folder_name_seed(std::time_t now, DWORD pid) {
  // Knuth's multiplier spreads neighbouring ids far apart.
  return static_cast<unsigned>(now) ^ (static_cast<unsigned>(pid) * 2654435761u);
}

int make_unique_folder_name(const char* dir, char* name_out) {
  if (!dir || !name_out) return 0;
  std::size_t len = std::strlen(dir);
  const char* sep = len > 0 && dir[len - 1] == zk::kPathSep ? "" : kPathSepString;
  if (!workspace_fits_below(dir)) return 0;

  zk::System& sys = zk::sys();
  const DWORD pid = sys.GetCurrentProcessId();
  char candidate[kPathMax];
  char last_taken[kPathMax] = "";
  int taken = 0;
  for (;;) {
    sys.srand(folder_name_seed(sys.time(nullptr), pid));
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
