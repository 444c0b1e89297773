// Fuzz target over the stub's first reading of its own file: the input is
// the stub's executable. The trailer is read, then the payload it names is
// copied into the workspace, and both are held to what the bytes say:
// - the trailer reads when the file holds its nine bytes, and its fields
//   are those bytes (the silent flag widened with its sign);
// - a payload that does not lie wholly inside the file ends the run with
//   start-up failure F7 (exit code 130), and nothing else does;
// - a payload inside the file is copied byte for byte;
// - a copy whose writes fall short (a full disk) reports failure.
// Every file the two open is closed again, except on the F7 exit, which
// ends the process.
//
// It notes nothing in the replayer's transcript: the trailer lies at 0x20
// in the Windows stub and at 0x28 in the native one, so the two builds
// read other fields of the same input by design.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/stub_format.h"
#include "fuzz/memory_files.h"
#include "launcher/stub_trailer.h"
#include "platform/system.h"
#include "tests/support/forwarding_system.h"

namespace {

const char kExe[] = "SETUP.EXE";
const char kWorkspace[] = "W/";
const std::string kCopy = std::string(kWorkspace) + zk::kPayloadFileName;
constexpr unsigned kF7ExitCode = 130;

// Where an exit of the process returns to, and its code. A jump, not an
// exception: the Windows build of the launcher has no exception support,
// and the frames it leaves (copy_payload, fail_startup) own nothing that
// would need its destructor run.
std::jmp_buf g_exit;
UINT g_exit_code = 0;

// Start-up failures show no box and end nothing: the exit comes back to
// g_exit.
class QuietSystem : public zk_test::ForwardingSystem {
 public:
  int MessageBoxA(HWND, const char*, const char*, UINT) override { return 1; }
  [[noreturn]] void ExitProcess(UINT code) override {
    g_exit_code = code;
    std::longjmp(g_exit, 1);
  }
};

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// copy_payload over the input, with every file capped at `cap` bytes.
// Returns its result, or -1 when it ended the run with F7.
int copy_with_cap(const uint8_t* data, std::size_t size, uint32_t offset, uint32_t length, std::size_t cap,
                  std::string* copy) {
  // What changes between setjmp and the jump back lives on the heap or is
  // volatile, so that it holds its value after the jump.
  auto files = std::make_unique<zk_fuzz::MemoryFiles>(cap);
  files->put(kExe, data, size);
  zk::Files* const previous = zk::set_files(files.get());
  volatile int result = -1;
  if (setjmp(g_exit) == 0) {
    result = copy_payload(kExe, kWorkspace, offset, length);
    if (files->open_count() != 0) std::abort();
  } else if (g_exit_code != kF7ExitCode) {
    std::abort();
  }
  zk::set_files(previous);
  copy->clear();
  files->get(kCopy, copy);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  QuietSystem quiet;
  zk_test::ScopedSystem scoped(&quiet);

  int silent = 0x5A5A;
  uint32_t offset = 0x5A5A5A5A, length = 0x5A5A5A5A;
  int read;
  {
    zk_fuzz::MemoryFiles files(size);
    files.put(kExe, data, size);
    zk::Files* previous = zk::set_files(&files);
    read = read_stub_trailer(kExe, &silent, &offset, &length);
    if (files.open_count() != 0) std::abort();
    // No file, no trailer.
    int absent = read_stub_trailer("MISSING.EXE", &silent, &offset, &length);
    zk::set_files(previous);
    if (absent != 0) std::abort();
  }
  const std::size_t end = static_cast<std::size_t>(zk::kStubTrailerOffset) + zk::kStubTrailerSize;
  if (read != (size >= end ? 1 : 0)) std::abort();
  if (!read) {
    // The outputs are left alone.
    if (silent != 0x5A5A || offset != 0x5A5A5A5A || length != 0x5A5A5A5A) std::abort();
    return 0;
  }
  const uint8_t* t = data + zk::kStubTrailerOffset;
  if (offset != le32(t + zk::kTrailerPayloadOffsetAt) || length != le32(t + zk::kTrailerPayloadLengthAt) ||
      silent != static_cast<signed char>(t[zk::kTrailerSilentFlagAt]))
    std::abort();

  const bool inside = uint64_t{offset} + length <= size;
  std::string copy;
  int copied = copy_with_cap(data, size, offset, length, size, &copy);
  if (!inside) {
    if (copied != -1) std::abort();
    return 0;
  }
  if (copied != 1 || copy.size() != length || std::memcmp(copy.data(), data + offset, length) != 0) std::abort();
  // The same with room for one byte less than the payload: the copy
  // falls short and says so.
  if (length > 0) {
    if (copy_with_cap(data, size, offset, length, length - 1, &copy) != 0) std::abort();
  }
  return 0;
}
