// The reader's entry points: counting the entries of an archive, extracting
// (or test-decoding) one entry by number, and the walks the tools use. Each
// call is a complete operation: it opens the archive, finds and reads the
// main header, walks the entry headers from the first one, and closes the
// archive on every path before it returns. An extraction asked for a later
// entry of the archive the last one walked, unchanged, resumes after the
// entry that walk reached (ArjResume), with the same results; so unpacking N
// entries one by one reads each header once or twice, not N(N+1)/2 times.
#include <cstdint>
#include <cstring>

#include "arj/internal.h"
#include "platform/files.h"

namespace {

// Copies src into a field of `size` bytes; false (and an empty field) when
// it does not fit, so that a cut path never names another file.
bool copy_path(char* field, std::size_t size, const char* src) {
  std::size_t len = std::strlen(src);
  if (len >= size) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, src, len + 1);
  return true;
}

// The start of every operation.
void begin_operation(const char* path) {
  ArjReader& r = arj_reader;
  crc32_make_table();
  r.archive = nullptr;
  r.output = nullptr;
  r.entry_count = 0;
  r.test_only = false;
  r.archive_path_unfit = !copy_path(r.archive_path, sizeof r.archive_path, path ? path : "");
  zk::strupr_ascii(r.archive_path);
}

// Opens the archive: 0, or ARJ_E_OPEN_FAILED raised.
int16_t open_archive() {
  ArjReader& r = arj_reader;
  if (r.archive_path_unfit) return arj_fail(ARJ_E_OPEN_FAILED);
  r.archive = open_or_fail(r.archive_path, "rb");
  if (!r.archive) return ARJ_E_OPEN_FAILED;
  in_reset();
  return ARJ_OK;
}

// Finds and reads the main header of the archive just opened: 0, or the
// operation's status.
int16_t read_main_header() {
  int64_t found = arj_find_header();
  if (found < 0) return arj_fail(ARJ_E_NOT_ARJ);
  in_seek(found);
  int16_t h = arj_read_header(true);
  if (h == kEndMarker) return arj_fail(ARJ_E_NO_MAIN_HEADER);
  if (h != kHeaderRead) return h;
  return ARJ_OK;
}

int16_t open_main_header() {
  ARJ_FORWARD(open_archive());
  return read_main_header();
}

// The checks made before an output file is opened, in this order.
int16_t check_fields(uint8_t min_version, uint8_t flags, uint16_t method, uint8_t arj_version,
                     int32_t file_type) {
  if (min_version > 3) return ARJ_E_BAD_VERSION;
  if (flags & 0x01) return ARJ_E_ENCRYPTED;
  if (method > 4 || (method == 4 && arj_version == 1)) return ARJ_E_BAD_METHOD;
  if (file_type != 0 && file_type != 1) return ARJ_E_BAD_FILE_TYPE;
  return ARJ_OK;
}

// Method 0: the data in large pieces, read straight into one buffer (past
// the archive's block buffer) and each handed to the sink whole, so the
// run-time writes it with one call. The buffer is no larger than the entry
// needs, and never below one page, so that small entries cost no large
// allocation; memory does not grow with the entry.
//
// Every piece but the first starts on a page boundary of the archive (the
// first is cut to reach one), and that keeps the result of a copy in pages:
// when the archive ends inside the data (also when it is cut short while
// the copy runs), the whole pages that arrived are handed on and the page
// the end falls in is not, then ARJ_E_READ_FAILED.
//
// Each piece is copied twice by the system, from the archive's cached
// pages into the buffer and from the buffer into the output's, and where a
// piece lies in the buffer decides how fast those copies run: on some
// processors (AMD's Zen 3 here: five times slower) a copy whose
// destination lies a little ahead of its source within a page, by less
// than a cache line, waits on its own stores at every line. The C
// library's allocator (glibc) hands out large blocks 16 bytes past a page
// boundary, which is just that for the read of every piece. So each piece
// is placed at its archive offset within a page of the buffer (the read's
// destination level with its source), shifted back by kCopyLag where that
// would put the write's source just behind its destination (data that
// starts in the last line of a page): then neither copy has its
// destination just ahead.
int16_t copy_stored() {
  ArjReader& r = arj_reader;
  const int32_t start_in_page = static_cast<int32_t>(in_tell() % kStoredPage);
  int64_t size = static_cast<int64_t>(r.comp_size) + start_in_page;
  size = (size + kStoredPage - 1) / kStoredPage * kStoredPage;
  if (size < kStoredPage) size = kStoredPage;
  if (size > kStoredBlock) size = kStoredBlock;
  const int32_t block = static_cast<int32_t>(size);
  // Room to reach a page boundary of the buffer, and for the shift; an
  // entry within one page is copied in one read and one write of a few
  // bytes, too short for the place to matter, and takes its page as it is.
  const bool placed = block > kStoredPage;
  uint8_t* raw = alloc_or_fail(placed ? block + 2 * kStoredPage : block);
  if (!raw) return ARJ_E_NO_MEMORY;
  // The piece read at archive offset `at` goes to raw + origin + at % kStoredPage.
  int32_t origin = -start_in_page;
  if (placed) {
    const int32_t lead = static_cast<int32_t>((kStoredPage - reinterpret_cast<std::uintptr_t>(raw) % kStoredPage) % kStoredPage);
    const int32_t shift = start_in_page > kStoredPage - kCopyLag ? kStoredPage - kCopyLag : 0;
    origin = lead + shift;
  }
  int16_t status = ARJ_OK;
  int32_t len = block - start_in_page;
  for (;;) {
    if (r.comp_size < len) len = r.comp_size;
    if (r.comp_size <= 0) break;
    const int64_t at = in_tell();
    uint8_t* const buf = raw + (origin + static_cast<int32_t>(at % kStoredPage));
    const int32_t got = in_read(buf, len);
    if (got < len) {
      const int64_t whole = (at + got) / kStoredPage * kStoredPage - at;
      if (whole > 0) status = write_decoded(buf, static_cast<int32_t>(whole));
      if (status == ARJ_OK) status = arj_fail(ARJ_E_READ_FAILED);
      break;
    }
    r.comp_size -= len;
    status = write_decoded(buf, len);
    if (status) break;
    len = block;
  }
  zk::files().free(raw);
  return status;
}

// Asks the file layer to set room aside for a stored binary entry of more
// than a block (see zk::Files::reserve): as much as the copy will write,
// which is never more than the archive holds from the data on, so that a
// header claiming more than the file has reserves nothing the copy will not
// fill. `archive_size` is -1 when unknown, and then nothing is asked.
void reserve_stored(int64_t archive_size) {
  const ArjReader& r = arj_reader;
  if (archive_size < 0) return;
  int64_t size = r.comp_size;
  if (archive_size - in_tell() < size) size = archive_size - in_tell();
  if (size > kStoredBlock) zk::files().reserve(r.output, size);
}

// Extracts the entry whose header was just read, from an archive of
// `archive_size` bytes (-1 when unknown).
int16_t extract_current(int64_t archive_size) {
  ArjReader& r = arj_reader;
  int16_t name_status = arj_safe_entry_name(r.file_name, r.entry_pos, r.entry_name);
  if (r.output_path_arg[0] != '\0') {
    std::memcpy(r.output_path, r.output_path_arg, sizeof r.output_path_arg);
  } else {
    std::memcpy(r.output_path, r.entry_name, sizeof r.entry_name);
  }
  if (int16_t s = check_fields(r.min_version, r.arj_flags, r.method, r.arj_version, r.file_type)) {
    return arj_fail(s);
  }
  if (name_status) return arj_fail(name_status);

  if (!r.test_only) {
    if (r.output_path_unfit) return arj_fail(ARJ_E_OPEN_FAILED);
    r.output = zk::files().fopen(r.output_path, r.file_type == 1 ? "w" : "wb");
    if (!r.output) return arj_fail(ARJ_E_OPEN_FAILED);
    // The stored copy of a binary entry hands over pieces of up to a block,
    // each already whole: the run-time writes each with one call straight
    // from the piece, where a stream buffer would only copy it once more.
    // The decoders' smaller windows and the bytes of text entries are
    // gathered in the stream's buffer.
    if (r.method == 0 && r.file_type != 1) {
      zk::files().setvbuf(r.output, nullptr, _IONBF, 0);
      reserve_stored(archive_size);
    } else {
      zk::files().setvbuf(r.output, r.output_buffer, _IOFBF, sizeof r.output_buffer);
    }
  }
  r.crc = 0xFFFFFFFFu;
  int16_t status;
  if (r.method == 0) {
    status = copy_stored();
  } else if (r.method <= 3) {
    status = decode_methods_1_3();
  } else {
    status = decode_method_4();
  }
  if (r.output) {
    // The run-time stream may hold the last bytes until it is closed: a
    // failure there is a write failure, not a success.
    int closed = zk::files().fclose(r.output);
    r.output = nullptr;
    if (closed != 0 && status == ARJ_OK) status = arj_fail(ARJ_E_WRITE_FAILED);
  }
  if (status) return status;
  if (~r.crc != r.file_crc) return arj_fail(ARJ_E_CRC_MISMATCH);
  return ARJ_OK;
}

// Whether the walk to entry n can resume where the last one ended: the same
// path, the same unchanged file (its reached entry's header still in place),
// and a later entry.
bool can_resume(int32_t n, const zk::FileIdentity& id) {
  const ArjReader& r = arj_reader;
  const ArjResume& k = r.resume;
  if (!k.valid || n <= k.entry_number || std::strcmp(k.archive_path, r.archive_path) != 0 ||
      !(k.identity == id)) {
    return false;
  }
  uint8_t now[sizeof k.entry_header_bytes];
  in_seek(k.entry_header);
  return in_read(now, k.entry_header_len) == k.entry_header_len &&
         std::memcmp(now, k.entry_header_bytes, static_cast<std::size_t>(k.entry_header_len)) == 0;
}

// Walks to entry n and extracts it; the result of arj_extract_entry.
int16_t walk_to_entry(int32_t n) {
  ArjReader& r = arj_reader;
  ArjResume& k = r.resume;
  if (int16_t s = open_archive()) {
    k.valid = false;
    return s;
  }
  zk::FileIdentity id{};
  const bool identified = zk::files().identify(r.archive, &id);
  if (identified && can_resume(n, id)) {
    // The main header and the entries up to the last one reached read as
    // before; go on from the header after it.
    std::memcpy(r.header, k.header, sizeof r.header);
    r.entry_count = k.entry_number;
    in_seek(k.next_header);
  } else {
    k.valid = false;
    in_seek(0);
    ARJ_FORWARD(read_main_header());
  }
  for (;;) {
    const int64_t header_at = in_tell();
    if (arj_read_header(false) != kHeaderRead) {
      k.valid = false;
      return arj_fail(ARJ_E_ENTRY_NOT_FOUND);
    }
    if (++r.entry_count == n) {
      // Remember where the header after this entry begins, as skipping its
      // data would find it, before the extraction consumes comp_size.
      const int64_t data_at = in_tell();
      const int64_t len = data_at - header_at;
      k.valid = identified && len <= static_cast<int64_t>(sizeof k.entry_header_bytes);
      if (k.valid) {
        k.entry_header = header_at;
        k.entry_header_len = static_cast<int32_t>(len);
        in_seek(header_at);
        in_read(k.entry_header_bytes, k.entry_header_len);
        in_seek(data_at);
      }
      k.entry_number = n;
      k.next_header = r.comp_size < 0 ? kPastTheEnd : data_at + r.comp_size;
      k.identity = id;
      std::memcpy(k.archive_path, r.archive_path, sizeof k.archive_path);
      std::memcpy(k.header, r.header, sizeof k.header);
      int16_t status = extract_current(identified ? id.size : -1);
      arj_close_archive();
      return status;
    }
    skip_entry_data();
  }
}

void fill_info(ArjEntryInfo* e, int64_t header_offset) {
  const ArjReader& r = arj_reader;
  e->number = r.entry_count;
  e->header_offset = static_cast<long>(header_offset);
  e->data_offset = static_cast<long>(in_tell());
  e->arj_version = r.arj_version;
  e->min_version = r.min_version;
  e->host_os = r.host_os;
  e->arj_flags = r.arj_flags;
  e->method = r.method;
  e->file_type = r.file_type;
  e->comp_size = r.comp_size;
  e->orig_size = r.orig_size;
  e->file_crc = r.file_crc;
  e->entry_pos = r.entry_pos;
  e->file_name = r.file_name;
}

// The count as a 16-bit result; more entries than it can say are outside
// the reader's range, and the count stops at the largest it can give.
int16_t count_result(int32_t count) {
  return static_cast<int16_t>(count > kArjCountMax ? kArjCountMax : count);
}

}  // namespace

int16_t arj_list_entries(const char* path, ArjEntryVisitor visit, void* context, long* end_offset) {
  ArjReader& r = arj_reader;
  begin_operation(path);
  if (end_offset) *end_offset = -1;
  ARJ_FORWARD(open_main_header());
  for (;;) {
    int64_t at = in_tell();
    int16_t h = arj_read_header(false);
    if (h == kEndMarker && end_offset) *end_offset = static_cast<long>(in_tell());
    if (h != kHeaderRead) break;
    ++r.entry_count;
    if (visit) {
      ArjEntryInfo info;
      fill_info(&info, at);
      if (visit(&info, context) != 0) break;
    }
    skip_entry_data();
  }
  arj_close_archive();
  return count_result(r.entry_count);
}

int16_t arj_count_entries(const char* path) { return arj_list_entries(path, nullptr, nullptr, nullptr); }

int16_t arj_extract_entry(const char* path, int32_t n, const char* output_path, char* name_out) {
  ArjReader& r = arj_reader;
  begin_operation(path);
  r.output_path_unfit = !copy_path(r.output_path_arg, sizeof r.output_path_arg, output_path ? output_path : "");
  std::memcpy(r.output_path, r.output_path_arg, sizeof r.output_path_arg);
  int16_t status = walk_to_entry(n);
  if (name_out) std::memcpy(name_out, r.entry_name, sizeof r.entry_name);
  return status;
}

int16_t arj_test_entry(const char* path, int32_t n, char* name_out) {
  ArjReader& r = arj_reader;
  begin_operation(path);
  r.test_only = true;
  r.output_path_unfit = false;
  r.output_path_arg[0] = '\0';
  r.output_path[0] = '\0';
  int16_t status = walk_to_entry(n);
  r.test_only = false;
  if (name_out) std::memcpy(name_out, r.entry_name, sizeof r.entry_name);
  return status;
}

int16_t arj_check_entry(const ArjEntryInfo* entry) {
  ARJ_FORWARD(check_fields(entry->min_version, entry->arj_flags, entry->method, entry->arj_version,
                           entry->file_type));
  char name[256];
  return arj_entry_name(entry, name);
}

int16_t arj_entry_name(const ArjEntryInfo* entry, char* name_out) {
  return arj_safe_entry_name(entry->file_name ? entry->file_name : "", entry->entry_pos, name_out);
}
