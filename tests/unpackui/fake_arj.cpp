/*
 * Plays the archive reader from a script held in one shared FakeArj, which a test fills in before
 * it runs the code that calls the reader. An archive's script is found by the file name without
 * its folder, while the full path must exist on disk. Each call also leaves a line in the log, if
 * one is set.
 */
#include "tests/unpackui/fake_arj.h"

#include <cstdio>
#include <filesystem>

#include "arj/arj.h"

namespace {

// After the platform's separator (either one on Windows).
std::string base_name(const char* path) { return std::filesystem::path(path).filename().string(); }

bool exists(const char* path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void note(const std::string& s) {
  if (fake_arj().log) fake_arj().log->push_back(s);
}

}  // namespace

FakeArj& fake_arj() {
  // One object serves the whole program, so a script stays in force until a test replaces it.
  static FakeArj f;
  return f;
}

int16_t arj_count_entries(const char* path) {
  std::string name = base_name(path);
  int16_t r = ARJ_E_OPEN_FAILED;
  if (exists(path)) {
    // A file on disk without a script gets an empty one here and counts 0 entries.
    const FakeArchive& a = fake_arj().archives[name];
    r = a.has_count ? a.count : static_cast<int16_t>(a.entries.size());
  }
  note("count " + name + " = " + std::to_string(r));
  return r;
}

int16_t arj_extract_entry(const char* path, int32_t n, const char* output_path, char* name_out) {
  std::string name = base_name(path);
  if (fake_arj().on_extract) fake_arj().on_extract(n);
  int16_t r = ARJ_E_OPEN_FAILED;
  if (exists(path)) {
    const FakeArchive& a = fake_arj().archives[name];
    // Entries are numbered from 1: with three of them, 0 and 4 are not found.
    if (n < 1 || n > static_cast<int32_t>(a.entries.size())) {
      r = ARJ_E_ENTRY_NOT_FOUND;
    } else {
      const FakeEntry& e = a.entries[n - 1];
      r = e.status;
      // Independent of the status, so a failing extraction can still leave output behind.
      if (e.writes_output) {
        std::FILE* f = std::fopen(output_path, "wb");
        if (f) {
          std::fwrite(e.data.data(), 1, e.data.size(), f);
          std::fclose(f);
        }
      }
      if (r == 0) std::snprintf(name_out, 256, "%s", e.name.c_str());
    }
  }
  note("extract " + name + " #" + std::to_string(n) + " = " + std::to_string(r));
  return r;
}

int16_t arj_list_entries(const char* path, ArjEntryVisitor visit, void* context, long* end_offset) {
  std::string name = base_name(path);
  if (end_offset) *end_offset = -1;
  note("list " + name);
  if (!exists(path)) return ARJ_E_OPEN_FAILED;
  const FakeArchive& a = fake_arj().archives[name];
  // With listed at 40000 the visitor can see 40000 entries, while the returned count stops at
  // 32767.
  int32_t n = a.listed >= 0 ? a.listed : static_cast<int32_t>(a.entries.size());
  for (int32_t i = 1; i <= n; ++i) {
    ArjEntryInfo info{};
    info.number = i;
    info.file_name = "";
    // A nonzero answer ends the walk early but does not lower the returned count.
    if (visit && visit(&info, context) != 0) break;
  }
  return static_cast<int16_t>(n > 32767 ? 32767 : n);
}
