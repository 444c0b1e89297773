// The installer stub's file format, shared by the stub and the tool that
// makes installers: where the stub trailer sits and what it holds, and the
// fixed names of the files in the stub's workspace. It depends on nothing,
// so the build tool includes it on any system without the stub's platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

// ---- The stub trailer ----
//
// The build tool appends the payload (an ARJ archive) to the stub's file and
// writes three little-endian fields into reserved bytes of the stub's own
// header:
//   +0  4 bytes  payload offset (unsigned): file offset of the payload's first byte
//   +4  4 bytes  payload length (unsigned)
//   +8  1 byte   silent flag: 0 standard, 1 silent; other values passed on.
//                The stub reads it as a signed byte (0xFF arrives as -1).
// The payload must lie wholly inside the file; bytes after it are ignored.
constexpr std::size_t kTrailerPayloadOffsetAt = 0;
constexpr std::size_t kTrailerPayloadLengthAt = 4;
constexpr std::size_t kTrailerSilentFlagAt = 8;
constexpr std::size_t kStubTrailerSize = 9;

// Where the trailer sits. The Windows stub: reserved words of the 64-byte
// DOS header that the loader ignores (the last two words of e_res, e_oemid,
// e_oeminfo, the first byte of e_res2). An ELF header has no such words at
// 0x20 (the program header offset is there), so the native stub uses its
// section header offset and the flags word at 0x28, which neither the kernel
// nor ld.so reads. A tool that packs the Windows stub uses
// kWin32StubTrailerOffset on whatever system it runs.
constexpr long kWin32StubTrailerOffset = 0x20;
constexpr long kElfStubTrailerOffset = 0x28;
// The trailer's place in this build's own stub.
#ifdef _WIN32
constexpr long kStubTrailerOffset = kWin32StubTrailerOffset;
#else
constexpr long kStubTrailerOffset = kElfStubTrailerOffset;
#endif

// The trailer's fields, little-endian.
inline std::uint32_t get_le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline void put_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// ---- The workspace ----
//
// The stub copies the payload into a fresh folder, unpacks it there, then
// the inner archive the payload carries, each entry first into the scratch
// file and then under its own name; it copies the cleanup tool into the
// folder above and starts the installer. The names are compared without
// regard to case on Windows; the stub writes and opens them as given here.
constexpr char kPayloadFileName[] = "ZKDATA.ARJ";
constexpr char kInnerArchiveName[] = "ROOT.ARJ";
constexpr char kScratchFileName[] = "NEWFILE.TMP";
constexpr char kCleanupToolName[] = "ZKDELTMP.EXE";
// The stub's command-line arguments, byte for byte, for the installer.
constexpr char kArgumentFileName[] = "RPARA.DAT";
// The program the hand-off starts.
constexpr char kInstallerFileName[] = "inst.exe";

}  // namespace zk
