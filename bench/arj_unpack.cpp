// The reader as the unpack pass drives it, for the benchmark: counts the
// entries of ARCHIVE, then extracts entry 1, 2, ... each into DIR under its
// own name (with --test instead of DIR: decodes and checks each, writing
// nothing). Exit status 0 when every entry extracted.
#include <cstdio>
#include <string>
#include <vector>

#include "arj/arj.h"

namespace {

int collect(const ArjEntryInfo* e, void* ctx) {
  char name[256];
  auto* names = static_cast<std::vector<std::string>*>(ctx);
  names->push_back(arj_entry_name(e, name) == 0 ? name : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: arj_unpack ARCHIVE DIR|--test\n");
    return 2;
  }
  std::vector<std::string> names;
  int16_t count = arj_list_entries(argv[1], collect, &names, nullptr);
  if (count < 0 || count != arj_count_entries(argv[1])) return 1;
  const bool test = std::string(argv[2]) == "--test";
  int failed = 0;
  for (int n = 1; n <= count; ++n) {
    std::string out = std::string(argv[2]) + "/" + names[n - 1];
    char name[256];
    int16_t s = test ? arj_test_entry(argv[1], n, name) : arj_extract_entry(argv[1], n, out.c_str(), name);
    if (s != 0) {
      std::fprintf(stderr, "%s: entry %d: %s (%d)\n", argv[1], n, arj_status_text(s), s);
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
