// A plain main for a fuzz target: runs it over every file named on the
// command line (or in the folders named), so the corpus replays without
// libFuzzer, under any compiler and on the Windows build.
//
//   TARGET_replay [--transcript FILE] PATH...
//
// With --transcript, FILE gets one line per input: its path (below the
// folder named, with '/' between its parts), a tab, and what the target
// found (statuses, names, the bytes written). Inputs go in the order of
// their paths, so that the native and the Windows build write the same
// file for the same corpus when they decode alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Each input and the name it goes by in the transcript.
std::vector<std::pair<std::string, fs::path>> inputs_of(const fs::path& p) {
  std::vector<std::pair<std::string, fs::path>> found;
  if (fs::is_directory(p)) {
    for (const auto& e : fs::recursive_directory_iterator(p)) {
      if (e.is_regular_file()) found.emplace_back(fs::relative(e.path(), p).generic_string(), e.path());
    }
    std::sort(found.begin(), found.end());
  } else {
    found.emplace_back(p.filename().generic_string(), p);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::FILE* transcript = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--transcript") == 0) {
    transcript = std::fopen(argv[2], "wb");
    if (!transcript) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    first = 3;
  }
  int done = 0;
  std::string found;
  for (int i = first; i < argc; ++i) {
    for (const auto& input : inputs_of(argv[i])) {
      std::ifstream f(input.second, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      found.clear();
      fuzz_transcribe(transcript ? &found : nullptr);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      fuzz_transcribe(nullptr);
      if (transcript) std::fprintf(transcript, "%s\t%s\n", input.first.c_str(), found.c_str());
      ++done;
    }
  }
  if (transcript && std::fclose(transcript) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("replayed %d inputs\n", done);
  return done > 0 ? 0 : 1;
}
