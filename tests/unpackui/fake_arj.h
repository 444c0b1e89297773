// A scripted stand-in for the reader's two entry points, so that the unpack
// pass can be driven through every result the reader can give. Archives are
// looked up by their file name; an archive that is not on disk gives
// ARJ_E_OPEN_FAILED, as the reader does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeEntry {
  std::string name;
  std::string data;         // what extraction writes to the output file
  int16_t status = 0;       // nonzero: the extraction fails with it
  bool writes_output = true;  // false: it fails before the output is opened
};

struct FakeArchive {
  std::vector<FakeEntry> entries;
  bool has_count = false;  // count given instead of entries.size()
  int16_t count = 0;
  // How many entries a walk of arj_list_entries finds (entries.size() when
  // negative): more than the 16-bit count can say.
  int32_t listed = -1;
};

struct FakeArj {
  std::map<std::string, FakeArchive> archives;
  // Every call, in order: "count ZKDATA.ARJ = 3", "extract ZKDATA.ARJ #1 = 0".
  std::vector<std::string>* log = nullptr;
  // Called at the start of every extraction, with the entry number.
  std::function<void(int32_t)> on_extract;
};

// The script in force for the calls.
FakeArj& fake_arj();
