/*
 * Overrides platform and file calls so that they fail, answer from public fields or pass on to the
 * forwarding base class. A bare function pointer carries no object, so the constructor stores the
 * instance in g_fake, and the free-space function that GetProcAddress hands out finds its way back
 * through it. HookedFiles adds callbacks and one-time short transfers to the file calls.
 * folder_name_for repeats the name draw, so a test can work out the expected name beforehand.
 */
#include "tests/launcher/launcher_fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk_test {

namespace {

// There is one slot, cleared by the destructor: keep a single LauncherFake alive at a time, and
// call the handed-out pointer only during its life.
LauncherFake* g_fake = nullptr;

BOOL WINAPI fake_get_disk_free_space_ex(LPCSTR root, PULARGE_INTEGER avail, PULARGE_INTEGER total,
                                        PULARGE_INTEGER free_total) {
  if (total) total->QuadPart = 0;
  if (free_total) free_total->QuadPart = 0;
  return g_fake->FakeGetDiskFreeSpaceEx(root, avail);
}

}  // namespace

LauncherFake::LauncherFake() : scope_(this) { g_fake = this; }

LauncherFake::~LauncherFake() { g_fake = nullptr; }

DWORD LauncherFake::GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) {
  if (module_fails) return 0;
  // A result equal to `size` is how the real call reports a cut path. With size 260 the buffer
  // gets 259 'x' and the terminator.
  if (module_cut) {
    std::memset(out, 'x', size - 1);
    out[size - 1] = '\0';
    return size;
  }
  if (module_path.empty()) return ForwardingSystem::GetModuleFileNameA(module, out, size);
  std::snprintf(out, size, "%s", module_path.c_str());
  return DWORD(module_path.size());
}

DWORD LauncherFake::GetTempPathA(DWORD size, LPSTR out) {
  if (temp_fails) return 0;
  if (temp_too_long) return size + 40;
  if (temp_path.empty()) return ForwardingSystem::GetTempPathA(size, out);
  // The needed size counts the terminator, the success result does not: a 5-character path answers
  // 6 for size 5, but is copied and answers 5 for size 6.
  if (temp_path.size() >= size) return DWORD(temp_path.size() + 1);
  std::memcpy(out, temp_path.c_str(), temp_path.size() + 1);
  return DWORD(temp_path.size());
}

FARPROC LauncherFake::GetProcAddress(HMODULE module, LPCSTR name) {
  ++proc_lookups;
  // Tested ahead of fake_free_space, so temp_path2 decides this name in either mode.
  if (std::strcmp(name, "GetTempPath2A") == 0) {
    return temp_path2 ? reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(temp_path2)) : nullptr;
  }
  if (!fake_free_space) return ForwardingSystem::GetProcAddress(module, name);
  if (ex_missing || std::strcmp(name, "GetDiskFreeSpaceExA") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&fake_get_disk_free_space_ex));
}

BOOL LauncherFake::FakeGetDiskFreeSpaceEx(LPCSTR root, PULARGE_INTEGER avail) {
  // Recorded before the failure test, so a refused query still shows which root was asked about.
  roots.push_back(root);
  if (ex_fails) return FALSE;
  avail->QuadPart = ex_available;
  return TRUE;
}

BOOL LauncherFake::GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster,
                                     DWORD* bytes_per_sector, DWORD* free_clusters,
                                     DWORD* total_clusters) {
  if (!fake_free_space)
    return ForwardingSystem::GetDiskFreeSpaceA(root, sectors_per_cluster, bytes_per_sector,
                                               free_clusters, total_clusters);
  roots.push_back(root);
  if (old_fails) return FALSE;
  *sectors_per_cluster = old_sectors_per_cluster;
  *bytes_per_sector = old_bytes_per_sector;
  *free_clusters = old_free_clusters;
  *total_clusters = old_free_clusters;
  return TRUE;
}

BOOL LauncherFake::CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  if (before_create) before_create(path);
  securities.push_back(security);
  // Reset on each call; otherwise an earlier made-up error would hide the real one in
  // GetLastError.
  forced_error_ = create_fails ? ERROR_ACCESS_DENIED : 0;
  if (create_fails) return FALSE;
  BOOL ok = ForwardingSystem::CreateDirectoryA(path, security);
  if (ok) created.push_back(path);
  return ok;
}

DWORD LauncherFake::GetLastError() {
  return forced_error_ ? forced_error_ : ForwardingSystem::GetLastError();
}

LPSECURITY_ATTRIBUTES LauncherFake::PrivateFolderSecurity() {
  if (security_fails) return nullptr;
  return ForwardingSystem::PrivateFolderSecurity();
}

int LauncherFake::MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
  boxes.push_back({owner, text ? text : "(null)", caption ? caption : "(null)", style});
  return IDOK;
}

void LauncherFake::srand(unsigned seed) {
  seeds.push_back(seed);
  ForwardingSystem::srand(seed);
}

std::time_t LauncherFake::time(std::time_t* out) {
  if (!fake_clock) return ForwardingSystem::time(out);
  std::time_t t = now;
  // `t` was taken before the step. With calls_per_second 5, calls 1 to 5 answer the same second
  // and call 6 the next; the divisor must not be 0.
  if (++clock_calls_ % calls_per_second == 0) ++now;
  if (out) *out = t;
  return t;
}

int HookedFiles::open(const char* path, int flags, int mode) {
  if (fail_open && fail_open(path)) return -1;
  return ForwardingFiles::open(path, flags, mode);
}

int HookedFiles::access(const char* path, int mode) {
  if (before_access) before_access(path);
  return ForwardingFiles::access(path, mode);
}

int HookedFiles::read(int fd, void* buf, unsigned n) {
  ++reads;
  // Fires once, then disarms. A request smaller than short_read_by passes whole and leaves the
  // hook armed.
  if (short_read_by && n >= short_read_by) {
    n -= short_read_by;
    short_read_by = 0;
  }
  return ForwardingFiles::read(fd, buf, n);
}

int HookedFiles::write(int fd, const void* buf, unsigned n) {
  if (short_write_by && n >= short_write_by) {
    n -= short_write_by;
    short_write_by = 0;
  }
  return ForwardingFiles::write(fd, buf, n);
}

std::string folder_name_for(std::time_t t) {
  // Goes round the fake's srand, so `seeds` gets no entry, but it does reseed the shared
  // generator.
  std::srand(static_cast<unsigned>(t));
  // Two statements fix the order of the draws: 7 then 42 gives ZK0742.ins.
  int a = std::rand() % 100;
  int b = std::rand() % 100;
  char name[16];
  std::snprintf(name, sizeof name, "ZK%02d%02d.ins", a, b);
  return name;
}

}  // namespace zk_test
