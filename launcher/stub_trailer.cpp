#include "launcher/stub_trailer.h"

#include <cstdio>

#include "format/stub_format.h"
#include "launcher/paths.h"
#include "launcher/startup_failure.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr unsigned kCopyBlock = 4096;

// The payload copy's one buffer: no heap allocation on the way.
unsigned char g_copy_buffer[kCopyBlock];

// Reads exactly `n` bytes into the copy buffer and writes them all.
bool copy_block(int from, int to, unsigned n) {
  zk::Files& files = zk::files();
  if (files.read(from, g_copy_buffer, n) != int(n)) return false;
  return files.write(to, g_copy_buffer, n) == int(n);
}

}  // namespace

int read_stub_trailer(const char* exe_path, int* silent_out, std::uint32_t* offset_out,
                      std::uint32_t* length_out) {
  if (!exe_path || !silent_out || !offset_out || !length_out) return 0;
  zk::Files& files = zk::files();
  // Read-only: other processes may go on reading and writing the file.
  int fd = files.open(exe_path, zk::ZK_O_RDONLY | zk::ZK_O_BINARY, 0);
  if (fd < 0) return 0;
  unsigned char trailer[zk::kStubTrailerSize];
  bool whole = files.lseek(fd, zk::kStubTrailerOffset, SEEK_SET) == zk::kStubTrailerOffset &&
               files.read(fd, trailer, sizeof trailer) == int(sizeof trailer);
  files.close(fd);
  if (!whole) return 0;
  *offset_out = zk::get_le32(trailer + zk::kTrailerPayloadOffsetAt);
  *length_out = zk::get_le32(trailer + zk::kTrailerPayloadLengthAt);
  *silent_out = static_cast<signed char>(trailer[zk::kTrailerSilentFlagAt]);
  return 1;
}

int copy_payload(const char* exe_path, const char* workspace_folder, std::uint32_t payload_offset,
                 std::uint32_t payload_length) {
  if (!exe_path || !workspace_folder) return 0;
  char target[kPathMax];
  int n = std::snprintf(target, sizeof target, "%s%s", workspace_folder, zk::kPayloadFileName);
  if (n < 0 || std::size_t(n) >= sizeof target) return 0;

  zk::Files& files = zk::files();
  int exe = files.open(exe_path, zk::ZK_O_RDONLY | zk::ZK_O_BINARY, 0);
  if (exe < 0) return 0;
  long size = files.filelength(exe);
  if (size < 0) {
    files.close(exe);
    return 0;
  }
  // In 64 bits, so that an offset and a length near 2^32 cannot wrap.
  if (std::uint64_t(payload_offset) + payload_length > std::uint64_t(size))
    fail_startup(STARTUP_F7_CORRUPT_PAYLOAD);

  int out = files.open(target, zk::ZK_O_BINARY | zk::ZK_O_CREAT | zk::ZK_O_RDWR | zk::ZK_O_TRUNC,
                       zk::ZK_S_IREAD | zk::ZK_S_IWRITE);
  if (out < 0) {
    files.close(exe);
    return 0;
  }
  // The offset fits a long: it is at most the file's length.
  files.lseek(exe, long(payload_offset), SEEK_SET);
  std::uint32_t blocks = payload_length / kCopyBlock;
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < blocks; ++i) ok = copy_block(exe, out, kCopyBlock);
  // The rest, 0 to 4095 bytes; 0 reads and writes nothing.
  if (ok) ok = copy_block(exe, out, payload_length % kCopyBlock);
  files.close(out);
  files.close(exe);
  return ok ? 1 : 0;
}
