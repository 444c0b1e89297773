// The compression alone, for bench/pack.sh: every file below a folder (or
// one file) into an archive through the pipeline zkpack pack uses, on the
// threads given, nothing read back.
//
//   pack_timed METHOD THREADS OUT.ARJ FILE-OR-DIR     (METHOD 1 to 4, or 5 for 1 --max)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/zkpack/arj_writer.h"
#include "tools/zkpack/packed_archive.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pack_timed METHOD THREADS OUT.ARJ FILE-OR-DIR\n");
    return 2;
  }
  zkpack::PackSettings s;
  s.method = std::atoi(argv[1]);
  if (s.method == 5) s.method = 1, s.max = true;
  s.threads = std::atoi(argv[2]);
  std::vector<zkpack::PackedFile> files;
  std::error_code ec;
  if (fs::is_directory(argv[4])) {
    // Each path the walk gives is the folder's, a separator, then the name
    // below it: the stored name is what follows (lexically_relative, which
    // takes both paths apart, cost the walk of a source tree half again).
    const std::size_t prefix = (fs::path(argv[4]) / "").string().size();
    for (auto it = fs::recursive_directory_iterator(argv[4], ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back({it->path().string(), it->path().string().substr(prefix)});
  } else {
    files.push_back({argv[4], fs::path(argv[4]).filename().string()});
  }
  std::FILE* out = std::fopen(argv[3], "w+b");
  if (!out) return 1;
  zkpack::ArjWriter w(out);
  std::string err = w.begin("OUT.ARJ");
  if (err.empty()) err = zkpack::write_packed_entries(w, out, files, s);
  if (err.empty()) err = w.finish();
  std::fclose(out);
  if (!err.empty()) std::fprintf(stderr, "pack_timed: %s\n", err.c_str());
  return err.empty() ? 0 : 1;
}
