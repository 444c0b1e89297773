// The two stages of an installer's payload as the stub will unpack them,
// and the checks that make sure it unpacks them whole.
//
// The stub unpacks the payload ("ZKDATA.ARJ") into its workspace, then the
// inner archive "ROOT.ARJ" that the first stage wrote, every entry under its
// name without the directory part, never replacing a file, and stops a stage
// at the first entry that fails. It reports none of this. So whatever would
// make it lose an entry silently is refused here, before an installer is made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arj/arj.h"
#include "format/stub_format.h"
#include "tools/zkpack/names.h"

namespace zkpack {

// The stub's fixed names, as the entries the tool writes are stored.
constexpr const char* kPayloadName = zk::kPayloadFileName;
constexpr const char* kInnerName = zk::kInnerArchiveName;
constexpr const char* kCleanupName = zk::kCleanupToolName;
constexpr const char* kScratchName = zk::kScratchFileName;
constexpr const char* kArgumentName = zk::kArgumentFileName;

// Most entries a stage may have: what the reader counts.
constexpr int kMaxStageEntries = kArjCountMax;

// What the stub does with a stage of `count` entries when that is more than
// it may have: "" for a count within the limit.
std::string stage_limit_problem(std::size_t count);

struct StageEntry {
  ArjEntryInfo info{};      // file_name is set only by view()
  std::string stored;       // the stored name, as the reader keeps it
  std::string intended;     // for planned entries: the name the file should get
  std::string source;       // for planned entries: the file it is made from
};

// The entry's fields with file_name pointing at its stored name, for the
// reader's checks; valid while the entry lives unchanged.
ArjEntryInfo view(const StageEntry& e);

struct Stage {
  std::string label;        // kPayloadName or kInnerName
  std::vector<StageEntry> entries;
  // What the reader met (unreadable, damaged, an entry that fails to
  // decode), one line each, without the stage's label.
  std::vector<std::string> problems;
  bool present = true;      // false: no such stage (no ROOT.ARJ in the payload)
  int16_t read_status = 0;  // the reader's status when it read no entry at all
  std::string source;       // for planned stages: the folder it is made from
};

// Reads the archive at `path` through the reader, as the stub would see it.
// With `decode`, also decodes every entry and checks its CRC.
Stage read_stage(const std::string& path, const std::string& label, bool decode);

// The same as read_stage(path, label, true), found in another order: the
// entries are decoded first, one after the other from the first (up to
// `expected` of them, then any more the walk finds), and only then walked
// for the list; so that an archive still being written (see follow.h) has
// each entry decoded as soon as its bytes are final. `read_again`, when
// given, is asked after each entry's run whether that run is no result
// (Follower::last_run_void); the entry is then decoded again.
Stage read_stage_in_order(const std::string& path, const std::string& label, int32_t expected,
                          const std::function<bool()>& read_again = nullptr);

// What read_stage finds without decoding, in memory that does not grow with
// the archive: the problems, and in `count` the number of entries, which
// are not kept.
Stage count_stage(const std::string& path, const std::string& label, std::size_t* count);

// The stored name of entry `number` of the archive at `path`, or "".
std::string stored_name(const std::string& path, int32_t number);

// The second stage: "ROOT.ARJ" extracted from the payload at `payload_path`
// exactly as the stub extracts it, then read. Not present when the payload
// holds no such entry.
Stage read_inner_stage(const std::string& payload_path, const Stage& payload, bool decode);

// A planned entry of an archive the tool is about to write, with the header
// fields the writer will give it.
StageEntry planned_entry(const std::string& stored_name, uint64_t size, const std::string& source);

// Checks both stages together: every entry extractable by the stub under a
// name the reader accepts and that fits the stub's paths, no two entries
// reaching the same file (nor one of the stub's own files) in the workspace, "INST.EXE" in one of the stages,
// the entry count and the sizes in range. Returns one line per problem.
std::vector<std::string> check_stages(const Stage& payload, const Stage& inner);

// "CRC mismatch (106)".
std::string status_text(int status);

// One line describing an entry for listings: number, method, file type,
// original and compressed size, the ratio of the two, CRC-32, stored name.
std::string entry_line(const ArjEntryInfo& e);

// "23.4%": compressed size against original; "-" for an empty entry.
std::string ratio_text(uint64_t comp, uint64_t orig);

// The name the stub writes the entry under, or "" when the reader refuses it.
std::string written_name(const ArjEntryInfo& e);

// The installer's entry: the program the stub starts, stored in upper case
// like the stub's other names.
inline const std::string kInstallerName = fold_case(zk::kInstallerFileName);

}  // namespace zkpack
