/*
 * Spawns a program, waits for it to end and hands back its exit code and stderr text. The child's
 * environment is the caller's own, less the dropped and replaced variables, plus the requested
 * ones. The callback runs between the spawn and the wait, so the process is not yet reaped and its
 * id stays valid.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/stub_image.h"

extern char** environ;

namespace zk_test {

namespace {

// The result points into the strings themselves, so they must stay alive and unchanged while it is
// used. The closing null marks the end of the array for posix_spawn.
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
    // The prefix keeps its '=': "TMP=/x" drops an inherited "TMP=/a" but leaves "TMPDIR=/b". Each
    // entry needs its '=', or the prefix is empty and matches everything.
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
  int pipe_fds[2] = {-1, -1};
  if (run.stderr_unread_pipe) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return ProcessResult{};
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, run.stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ProcessResult r;
  pid_t pid;
  int rc = posix_spawn(&pid, run.exe.c_str(), &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return r;
  }
  if (run.while_running) run.while_running(pid);
  int status = 0;
  // A process ended by a signal keeps the exit code -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  // The read end stays open, unread, until the process has ended.
  if (pipe_fds[0] >= 0) {
    close(pipe_fds[0]);
  } else {
    r.err = read_file(run.stderr_file);
  }
  return r;
}

}  // namespace zk_test
