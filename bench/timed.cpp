// Times one command for the benchmarks: runs it with its output thrown
// away and prints "wall user peak_kb" (seconds with 4 decimals, and peak
// resident memory in KB) to the file given, or to stdout.
//
//   timed [-o FILE] COMMAND [ARG...]
//
// Wall time comes from the monotonic clock around fork and wait, user CPU
// and peak memory from the child's own rusage: /usr/bin/time gives wall
// time in 10 ms steps, too coarse for runs of a few tens of milliseconds.
// Exit status: the command's, or 127 when it could not be started, or 128
// plus the signal that ended it; nothing is printed unless it ended with 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    out_path = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: timed [-o FILE] COMMAND [ARG...]\n");
    return 2;
  }
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("timed: fork");
    return 127;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(null);
    }
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("timed: wait4");
      return 127;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  const int code = WEXITSTATUS(status);
  if (code != 0) return code;

  std::FILE* out = out_path ? std::fopen(out_path, "w") : stdout;
  if (!out) {
    std::perror(out_path);
    return 127;
  }
  // ru_maxrss is in kilobytes on Linux.
  std::fprintf(out, "%.4f %.4f %ld\n", seconds(t1) - seconds(t0), seconds(usage.ru_utime), usage.ru_maxrss);
  if (out != stdout && std::fclose(out) != 0) return 127;
  return 0;
}
