/*
 * Judges whether the stub could unpack the archives of an installer, and gathers what stands in
 * its way as sentences. The reading functions walk an archive through callbacks into a Stage,
 * which holds its entries and the problems met on the way; decoding the entries is a separate,
 * optional step. planned_entry makes the same kind of entry from a name and a size alone, so files
 * can be judged without an archive. check_stages then takes the payload and the inner stage
 * together, since both are unpacked into one workspace. An entry's name lives in `stored`, and
 * view() lends it to the reader's structure for each use.
 */
#include "tools/zkpack/stages.h"

#include <cinttypes>
#include <cstdio>
#include <map>

#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/temp_files.h"

namespace zkpack {

namespace {

// The header fields the writer gives its entries.
constexpr uint8_t kWriterVersion = 11;
#ifdef _WIN32
constexpr uint8_t kWriterHostOs = 11;
#else
constexpr uint8_t kWriterHostOs = 2;
#endif
constexpr uint8_t kHostUnix = 2;  // the one host whose names keep bit 7

struct ListContext {
  std::vector<StageEntry>* entries;
};

// The name is copied and the pointer cleared, so that no entry holds on to memory it does not own.
// Returning 0 lets the walk go on.
int collect(const ArjEntryInfo* e, void* context) {
  StageEntry entry;
  entry.info = *e;
  entry.info.file_name = nullptr;
  entry.stored = e->file_name ? e->file_name : "";
  static_cast<ListContext*>(context)->entries->push_back(entry);
  return 0;
}

// Names the source file where it is known, since that is what the user can act on; entries read
// from an archive have only their number and stored name.
std::string describe(const Stage& stage, const StageEntry& e) {
  if (!e.source.empty()) return e.source + " (" + stage.label + " entry " + std::to_string(e.info.number) + ")";
  return stage.label + " entry " + std::to_string(e.info.number) + " \"" + e.stored + "\"";
}

}  // namespace

std::string stage_limit_problem(std::size_t count) {
  if (count <= static_cast<std::size_t>(kMaxStageEntries)) return "";
  return std::to_string(count) + " entries, more than the stub counts (" + std::to_string(kMaxStageEntries) +
         "): the stub fails this stage before it extracts any of them";
}

// The result borrows the text of `e`, so it must not outlive the entry or a change to it. The
// pointer is made afresh each time because entries move when their vector grows.
ArjEntryInfo view(const StageEntry& e) {
  ArjEntryInfo info = e.info;
  info.file_name = e.stored.c_str();
  return info;
}

std::string status_text(int status) {
  const char* text = arj_status_text(status);
  return std::string(text ? text : "unknown status") + " (" + std::to_string(status) + ")";
}

// Empty when no name can be derived from the entry.
std::string written_name(const ArjEntryInfo& e) {
  char name[256] = {0};
  if (arj_entry_name(&e, name) != 0) return "";
  return name;
}

std::string ratio_text(uint64_t comp, uint64_t orig) {
  // The dash is padded to the six characters that a ratio such as " 25.0%" takes, which keeps the
  // column straight and avoids a division by zero.
  if (orig == 0) return "     -";
  char r[16];
  std::snprintf(r, sizeof r, "%5.1f%%", 100.0 * static_cast<double>(comp) / static_cast<double>(orig));
  return r;
}

std::string entry_line(const ArjEntryInfo& e) {
  char line[160];
  // The sizes pass through uint32_t on their way to ratio_text, as widening a negative one
  // directly would give a huge 64-bit number. The name is appended outside the buffer, so a long
  // one is not cut.
  std::snprintf(line, sizeof line, "%6" PRId32 "  %6u  %-6s  %10" PRId32 "  %10" PRId32 "  %s  %08" PRIX32 "  ",
                e.number, unsigned{e.method}, e.file_type == 0 ? "binary" : e.file_type == 1 ? "text" : "other",
                e.orig_size, e.comp_size,
                ratio_text(static_cast<uint32_t>(e.comp_size), static_cast<uint32_t>(e.orig_size)).c_str(), e.file_crc);
  return line + std::string(e.file_name ? e.file_name : "");
}

namespace {

// What a walk over the whole archive met: `r` and `end_offset` as
// arj_list_entries gave them, after `count` entries.
void walk_problems(Stage* stage, int16_t r, long end_offset, std::size_t count) {
  // The result is the count, or a status when not even the main header could
  // be read; the two ranges overlap, so the entries handed over decide.
  if (count == 0 && r != 0) {
    stage->read_status = r;
    stage->problems.push_back("not an archive the reader reads: " + status_text(r));
    return;
  }
  // The callers start the offset at -1, so one that was never set counts as damage as well.
  if (end_offset < 0) {
    stage->problems.push_back("damaged after entry " + std::to_string(count) + ": the stub would stop there");
  }
}

int count_one(const ArjEntryInfo*, void* context) {
  ++*static_cast<std::size_t*>(context);
  return 0;
}

struct NameContext {
  int32_t number;
  std::string* name;
};

// The result is 1 only for the wanted entry, once its name has been copied out.
int name_of(const ArjEntryInfo* e, void* context) {
  auto* c = static_cast<NameContext*>(context);
  if (e->number != c->number) return 0;
  *c->name = e->file_name ? e->file_name : "";
  return 1;
}

}  // namespace

// For when the number alone matters: the entries are not kept, so the returned Stage has an empty
// list and carries just the problems of the walk.
Stage count_stage(const std::string& path, const std::string& label, std::size_t* count) {
  Stage stage;
  stage.label = label;
  *count = 0;
  long end_offset = -1;
  int16_t r = arj_list_entries(path.c_str(), count_one, count, &end_offset);
  walk_problems(&stage, r, end_offset, *count);
  return stage;
}

// Gives "" both for a number the archive does not have and for an entry without a name.
std::string stored_name(const std::string& path, int32_t number) {
  std::string name;
  NameContext ctx{number, &name};
  arj_list_entries(path.c_str(), name_of, &ctx, nullptr);
  return name;
}

namespace {

// Decodes every entry of the stage that the stub would extract, but those
// decoded already (`known`: the statuses of entries 1, 2, ...).
void decode_problems(Stage* stage, const std::string& path, const std::vector<int16_t>& known) {
  for (const StageEntry& e : stage->entries) {
    ArjEntryInfo info = view(e);
    if (arj_check_entry(&info) != 0) continue;  // reported by check_stages
    // Entries are numbered from 1. With three known statuses, entry 3 takes known[2] and entry 4
    // is decoded here.
    const std::size_t i = static_cast<std::size_t>(e.info.number - 1);
    char name[256] = {0};
    int16_t s = i < known.size() ? known[i] : arj_test_entry(path.c_str(), e.info.number, name);
    if (s != 0)
      stage->problems.push_back("entry " + std::to_string(e.info.number) + " \"" + e.stored + "\": " + status_text(s));
  }
}

}  // namespace

// Entries read before a damaged spot stay in the list, next to the problem that reports the
// damage.
Stage read_stage(const std::string& path, const std::string& label, bool decode) {
  Stage stage;
  stage.label = label;
  ListContext ctx{&stage.entries};
  long end_offset = -1;
  int16_t r = arj_list_entries(path.c_str(), collect, &ctx, &end_offset);
  walk_problems(&stage, r, end_offset, stage.entries.size());
  if (decode) decode_problems(&stage, path, {});
  return stage;
}

// Decodes by number before anything is listed, going through the archive from the front. While
// `read_again` returns true the same entry is decoded once more, and only the last status counts.
// Entries past `expected` are not missed: decode_problems decodes whatever has no status yet.
Stage read_stage_in_order(const std::string& path, const std::string& label, int32_t expected,
                          const std::function<bool()>& read_again) {
  std::vector<int16_t> known;
  for (int32_t n = 1; n <= expected; ++n) {
    char name[256] = {0};
    int16_t s = arj_test_entry(path.c_str(), n, name);
    while (read_again && read_again()) s = arj_test_entry(path.c_str(), n, name);
    // No such entry, or no archive at all: neither has any after it.
    if (s == ARJ_E_ENTRY_NOT_FOUND || s == ARJ_E_NOT_ARJ || s == ARJ_E_NO_MAIN_HEADER || s == ARJ_E_OPEN_FAILED) break;
    // Failures are recorded too, because the position in this vector stands for the entry's number
    // and a gap would shift all the later ones.
    known.push_back(s);
  }
  // Asks for the list only; the line below adds the decoding results, reusing the statuses
  // gathered above.
  Stage stage = read_stage(path, label, false);
  decode_problems(&stage, path, known);
  return stage;
}

// The first extractable entry whose name matches, whatever its case, settles the result. Without
// one, the stage comes back as not present, which is no problem in itself.
Stage read_inner_stage(const std::string& payload_path, const Stage& payload, bool decode) {
  Stage inner;
  inner.label = kInnerName;
  inner.present = false;
  for (const StageEntry& e : payload.entries) {
    ArjEntryInfo info = view(e);
    if (arj_check_entry(&info) != 0 || fold_case(written_name(info)) != kInnerName) continue;
    // Set before the extraction is tried, since check_stages skips stages that are not present and
    // would drop the problems added below.
    inner.present = true;
    TempFile copy;
    if (copy.path().empty()) {
      inner.problems.push_back(copy.error());
      return inner;
    }
    char name[256] = {0};
    int16_t s = arj_extract_entry(payload_path.c_str(), e.info.number, copy.path().c_str(), name);
    if (s != 0) {
      inner.problems.push_back("cannot be extracted from the payload: " + status_text(s));
      return inner;
    }
    // The result is complete before `copy` is destroyed, so the temporary file is still there
    // while it is read.
    return read_stage(copy.path(), kInnerName, decode);
  }
  return inner;
}

StageEntry planned_entry(const std::string& stored_name, uint64_t size, const std::string& source) {
  StageEntry e;
  e.source = source;
  e.stored = stored_name;
  // The part after the last slash: "bin/app.exe" gives "app.exe", and entry_pos below becomes 11 -
  // 7 = 4. It is taken before bit 7 is cleared, so that check_stages can notice a name the reader
  // would change.
  e.intended = stored_name.substr(stored_name.rfind('/') == std::string::npos ? 0 : stored_name.rfind('/') + 1);
  // The reader clears bit 7 of names from every host but UNIX; the entry
  // must be judged by the name the stub will see.
  if (kWriterHostOs != kHostUnix)
    for (char& c : e.stored) c = static_cast<char>(c & 0x7F);
  e.info.arj_version = kWriterVersion;
  e.info.min_version = 1;
  e.info.host_os = kWriterHostOs;
  e.info.method = 0;
  e.info.file_type = 0;
  // A size that does not fit is marked with -1, which check_stages reports as too large.
  e.info.comp_size = size > kMaxArjSize ? -1 : static_cast<int32_t>(size);
  e.info.orig_size = e.info.comp_size;
  e.info.entry_pos = static_cast<uint16_t>(e.stored.size() - e.intended.size());
  return e;
}

// Each entry yields at most one problem, the first it runs into, and only one that passes the
// tests before it claims its name. The order matters: the name is worked out only after the
// reader's own check has accepted the entry.
std::vector<std::string> check_stages(const Stage& payload, const Stage& inner) {
  std::vector<std::string> problems;
  // Names already taken in the workspace before any entry is written: the
  // payload copy, the argument file the stub writes whenever it is given
  // arguments, and the scratch file every entry passes through.
  struct Owner {
    std::string what;
  };
  // One map for both stages, keyed by folded name, so "Setup.EXE" in the payload collides with
  // "setup.exe" in the inner stage.
  std::map<std::string, Owner> taken;
  taken[fold_case(kPayloadName)] = {"the stub's payload copy"};
  taken[fold_case(kArgumentName)] = {"the stub's argument file"};
  taken[fold_case(kScratchName)] = {"the stub's scratch file"};
  bool have_installer = false;

  for (const Stage* stage : {&payload, &inner}) {
    if (!stage->present) continue;
    std::string stage_name = stage->source.empty() ? stage->label : stage->source + " (" + stage->label + ")";
    for (const std::string& p : stage->problems) problems.push_back(stage_name + ": " + p);
    if (std::string why = stage_limit_problem(stage->entries.size()); !why.empty())
      problems.push_back(stage_name + ": " + why);
    for (const StageEntry& e : stage->entries) {
      ArjEntryInfo info = view(e);
      std::string who = describe(*stage, e);
      if (e.stored.size() > kMaxStoredName) {
        problems.push_back(who + ": a name of more than " + std::to_string(kMaxStoredName) +
                           " characters, which the reader cuts");
        continue;
      }
      if (has_parent_part(e.stored)) {
        problems.push_back(who + ": a name with a \"..\" part, which other extractors follow out of their folder");
        continue;
      }
      if (int16_t s = arj_check_entry(&info)) {
        problems.push_back(who + ": the stub cannot extract it: " + status_text(s));
        continue;
      }
      if (e.info.comp_size < 0 || e.info.orig_size < 0) {
        problems.push_back(who + ": larger than 2^31-1 bytes");
        continue;
      }
      std::string name = written_name(info);
      // Only planned entries have an intended name; for those read from an archive there is
      // nothing to compare.
      if (!e.intended.empty() && name != e.intended) {
        problems.push_back(who + ": the stub would write it as \"" + name + "\" (names must be ASCII)");
        continue;
      }
      if (std::string why = written_name_problem(name); !why.empty()) {
        problems.push_back(who + ": " + why);
        continue;
      }
      std::string key = fold_case(name);
      // emplace leaves an existing owner in place, so the message names whoever claimed the file
      // first, be it an earlier entry or one of the stub's own files.
      auto [it, fresh] = taken.emplace(key, Owner{who});
      if (!fresh) {
        problems.push_back(who + ": reaches the same file \"" + name + "\" as " + it->second.what +
                           "; the stub never replaces a file, so it would be lost");
        continue;
      }
      // Reached only by entries that passed every test above, so an installer that is present but
      // cannot be written leads to the final problem as well. The comparison is with the folded
      // key, so the constant has to be in folded form.
      if (key == kInstallerName) have_installer = true;
    }
  }
  if (!have_installer)
    problems.push_back(std::string("no ") + kInstallerName + " in either stage: the stub would have no installer to start");
  return problems;
}

}  // namespace zkpack
