// Runs a program of the project as a real process, the way the tests that
// treat the stub as a black box need it: its environment changed, its
// current directory and its stderr chosen, and a look at it while it runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zk_test {

struct ProcessRun {
  std::string exe;
  std::vector<std::string> args;
  // "NAME=value": set in place of an inherited variable of that name.
  std::vector<std::string> env;
  // Inherited variables whose names start with one of these are dropped.
  std::vector<std::string> env_drop;
  std::string cwd;          // empty: the test's own
  std::string stderr_file;  // receives the process's stderr
  // Instead: stderr is a pipe that nobody reads (a parent that collects the
  // output only at the end); what the process writes is not kept.
  bool stderr_unread_pipe = false;
  // Called with the process id while the process runs.
  std::function<void(pid_t)> while_running;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not start or did not exit normally
  std::string err;     // what it wrote to stderr
};

ProcessResult run_process(const ProcessRun& run);

}  // namespace zk_test
