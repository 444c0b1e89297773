#include "tools/zkpack/arj_writer.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "platform/files.h"
#include "tools/zkpack/crc32.h"
#include "tools/zkpack/le_fields.h"

namespace zkpack {

namespace {

// Basic header fields, as the ARJ archiver of each platform records them.
constexpr unsigned char kArjVersion = 11;  // the archiver's own version number
constexpr unsigned char kMinVersion = 1;   // stored entries need nothing newer
constexpr unsigned char kFileTypeBinary = 0;
constexpr unsigned char kFileTypeMain = 2;  // the main header's "file type"
constexpr unsigned char kFlagPathSym = 0x10;  // names carry '/' separators
constexpr std::size_t kFirstHeaderSize = 30;  // nothing after the host data field
constexpr std::size_t kMaxBasicHeader = kArjHeaderMax;

#ifdef _WIN32
// ARJ32 stamps its archives with host OS 11 (WIN32) and DOS date-time stamps;
// it converts '\' to '/' in names and says so with the path-symbol flag.
constexpr unsigned char kHostOs = 11;
constexpr unsigned char kEntryFlags = kFlagPathSym;
uint32_t stamp(std::time_t t) {
  std::tm* lt = std::localtime(&t);
  if (!lt || lt->tm_year < 80) return 0x00210000u;  // 1980-01-01
  return static_cast<uint32_t>(((lt->tm_year - 80) << 25) | ((lt->tm_mon + 1) << 21) | (lt->tm_mday << 16) |
                               (lt->tm_hour << 11) | (lt->tm_min << 5) | (lt->tm_sec / 2));
}
constexpr uint16_t kFileMode = 0x20;  // the DOS archive attribute
#else
// The ARJ archiver on UNIX records host OS 2 and keeps the time as seconds
// since 1970; names already use '/', so entries carry no path-symbol flag.
constexpr unsigned char kHostOs = 2;
constexpr unsigned char kEntryFlags = 0;
uint32_t stamp(std::time_t t) { return static_cast<uint32_t>(t); }
constexpr uint16_t kFileMode = 0x11A4;  // what the archiver stores for a plain 0644 file
#endif


std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The basic header of one entry or of the main header: fixed fields, the
// name, an empty comment.
std::vector<unsigned char> basic_header(unsigned char flags, unsigned char file_type, uint32_t date,
                                        uint32_t size, uint32_t crc, const std::string& name,
                                        uint16_t entry_pos, uint16_t mode, unsigned char method = 0,
                                        uint32_t comp_size = 0) {
  std::vector<unsigned char> h(kFirstHeaderSize + name.size() + 2, 0);
  h[0] = kFirstHeaderSize;
  h[1] = kArjVersion;
  h[2] = kMinVersion;
  h[3] = kHostOs;
  h[4] = flags;
  h[5] = method;
  h[6] = file_type;
  put32(&h[8], date);
  put32(&h[12], method ? comp_size : size);  // stored: the same as the size
  put32(&h[16], size);
  put32(&h[20], crc);
  put16(&h[24], entry_pos);
  put16(&h[26], mode);
  std::memcpy(&h[kFirstHeaderSize], name.data(), name.size());
  return h;
}

}  // namespace

std::string ArjWriter::write_header(const unsigned char* basic, std::size_t size) {
  if (size > kMaxBasicHeader) return "header too long";
  unsigned char frame[4];
  put16(frame, 0xEA60);
  put16(frame + 2, static_cast<uint32_t>(size));
  unsigned char tail[6];
  put32(tail, crc32_of(basic, size));
  put16(tail + 4, 0);  // no extended header
  if (zk::files().fwrite(frame, 1, 4, out_) != 4 || zk::files().fwrite(basic, 1, size, out_) != size ||
      zk::files().fwrite(tail, 1, 6, out_) != 6)
    return sys_error("write failed");
  return "";
}

std::string ArjWriter::begin(const std::string& archive_name) {
  uint32_t now = stamp(std::time(nullptr));
  std::vector<unsigned char> h = basic_header(kFlagPathSym, kFileTypeMain, now, 0, 0, archive_name, 0, 0);
  // In the main header bytes 12-15 are the modification date, not a size.
  put32(&h[12], now);
  return write_header(h.data(), h.size());
}

// Whether every part of a stored name between the slashes names a file or
// folder below the archive's root: none empty (so no leading slash), none
// "." or "..". Other extractors rebuild the folders of a name, and a ".."
// would take them out of the folder they extract into.
bool plain_relative_name(const std::string& name) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string ArjWriter::add_file(const std::string& source, const std::string& stored_name) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return sys_error("cannot open");
  PendingEntry e;
  std::string err = begin_entry(source, stored_name, &e);

  uint64_t size = 0;
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<unsigned char> buf(1 << 16);
  while (err.empty()) {
    std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0) {
      if (std::ferror(in)) err = sys_error("read failed");
      break;
    }
    size += n;
    if (size > kMaxArjSize) {
      err = "larger than 2^31-1 bytes";
      break;
    }
    crc = crc32_update(crc, buf.data(), n);
    if (zk::files().fwrite(buf.data(), 1, n, out_) != n) err = sys_error("write failed");
  }
  std::fclose(in);
  if (!err.empty()) return err;
  return end_entry(e, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(size), ~crc);
}

std::string ArjWriter::name_entry(const std::string& source, const std::string& stored_name, PendingEntry* e) {
  if (stored_name.empty() || stored_name.size() > kMaxStoredName) return "name too long for the archive";
  if (!plain_relative_name(stored_name)) return "\"" + stored_name + "\" is no plain name below the archive's root";
  std::size_t slash = stored_name.rfind('/');
  e->stored = stored_name;
  e->entry_pos = static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1);
  struct stat st;
  e->date = stamp(stat(source.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr));
  return "";
}

std::string ArjWriter::add_entry(const std::string& source, const std::string& stored_name, int method, uint32_t size,
                                 uint32_t crc, const uint8_t* data, std::size_t n) {
  PendingEntry e;
  if (std::string err = name_entry(source, stored_name, &e); !err.empty()) return err;
  std::vector<unsigned char> h = basic_header(kEntryFlags, kFileTypeBinary, e.date, size, crc, e.stored, e.entry_pos,
                                              kFileMode, static_cast<unsigned char>(method), static_cast<uint32_t>(n));
  if (std::string err = write_header(h.data(), h.size()); !err.empty()) return err;
  if (n && zk::files().fwrite(data, 1, n, out_) != n) return sys_error("write failed");
  return "";
}

std::string ArjWriter::begin_entry(const std::string& source, const std::string& stored_name, PendingEntry* e,
                                   int method, uint32_t size) {
  if (std::string err = name_entry(source, stored_name, e); !err.empty()) return err;
  e->header_at = std::ftell(out_);
  if (e->header_at < 0) return sys_error("cannot tell position");
  std::vector<unsigned char> h = basic_header(kEntryFlags, kFileTypeBinary, e->date, size, 0, e->stored, e->entry_pos,
                                              kFileMode, static_cast<unsigned char>(method), size);
  std::string err = write_header(h.data(), h.size());
  if (err.empty()) e->data_at = std::ftell(out_);
  return err;
}

std::string ArjWriter::end_entry(const PendingEntry& e, int method, uint32_t comp_size, uint32_t size, uint32_t crc) {
  std::vector<unsigned char> h = basic_header(kEntryFlags, kFileTypeBinary, e.date, size, crc, e.stored, e.entry_pos,
                                              kFileMode, static_cast<unsigned char>(method), comp_size);
  std::string err;
  if (std::fseek(out_, e.header_at, SEEK_SET) != 0) return sys_error("seek failed");
  if (!(err = write_header(h.data(), h.size())).empty()) return err;
  if (std::fseek(out_, e.data_at + static_cast<long>(method ? comp_size : size), SEEK_SET) != 0)
    return sys_error("seek failed");
  return "";
}

std::string ArjWriter::finish() {
  unsigned char end[4];
  put16(end, 0xEA60);
  put16(end + 2, 0);
  if (zk::files().fwrite(end, 1, 4, out_) != 4) return sys_error("write failed");
  return "";
}

}  // namespace zkpack
