// The zkpack commands. Each prints its messages (errors on stderr, one line
// each, naming the file) and returns the exit status: 0 success, 1 failure,
// 2 usage error.
#pragma once

#include <string>

#include "tools/zkpack/branding.h"

namespace zkpack {

struct PackOptions {
  std::string out;
  std::string stub;       // empty: the built-in stub
  std::string payload;    // an existing archive, appended as it is
  std::string installer;  // or the parts of a payload to build
  std::string cleanup;
  std::string outer;
  std::string root;
  bool silent = false;
  bool replace = false;
  Branding branding;      // written into a Windows stub's resources
  int method = 1;   // of the entries of both stages: 0 stored, 1 to 4
  bool max = false; // the method's maximum mode
  int threads = 0;  // 0: one per processor
};

int run_pack(const PackOptions& options);
// With `brief`, the summary without the entry tables.
int run_info(const std::string& file, bool brief);
int run_list(const std::string& file, bool inner);
int run_test(const std::string& file, bool inner);
int run_extract(const std::string& file, const std::string& dir, bool inner);

}  // namespace zkpack
