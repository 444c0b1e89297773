#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/stub_image.h"

extern char** environ;

namespace zk_test {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

ProcessResult run_process(const ProcessRun& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool drop = false;
    for (const std::string& p : run.env_drop) drop = drop || starts_with(v, p);
    for (const std::string& s : run.env) drop = drop || starts_with(v, s.substr(0, s.find('=') + 1));
    if (!drop) env.push_back(v);
  }
  env.insert(env.end(), run.env.begin(), run.env.end());
  std::vector<std::string> argv = {run.exe};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> envp = pointers(env), argvp = pointers(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, run.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  ProcessResult r;
  pid_t pid;
  int rc = posix_spawn(&pid, run.exe.c_str(), &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  if (run.while_running) run.while_running(pid);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.err = read_file(run.stderr_file);
  return r;
}

}  // namespace zk_test
