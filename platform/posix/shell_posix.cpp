// File copy and processes on POSIX, with their Windows meaning: names match
// without regard to case, the program is started with its command line split
// by the Windows rules, and a process handle can be waited for and asked for
// its exit code.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/case_path.h"
#include "platform/posix/command_line.h"
#include "platform/shell.h"

extern char** environ;

namespace zk {

namespace {

// What a HANDLE of a started program points to. The process handle and the
// thread handle are two objects, closed one by one, as on Windows.
struct ProcessHandle {
  pid_t pid = -1;
  bool is_thread = false;
  bool ended = false;
  int status = 0;
};

bool write_all(int fd, const char* buf, ssize_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= w;
  }
  return true;
}

// Copies what is left of `in` to `out`: in the kernel where it can
// (copy_file_range: no trip through a buffer of ours, and a file system may
// share the blocks), else through a buffer.
bool copy_data(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Not between these two files (another file system on an older kernel,
    // a file system that lacks it): the failed call copied nothing, so the
    // buffered copy goes on from where the kernel's stopped.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(out, buf, n)) return false;
  }
}

// Both handles of one process share its end once either was waited for.
std::vector<ProcessHandle*>& open_handles() {
  static std::vector<ProcessHandle*> handles;
  return handles;
}

// The open handle `h` points to, or nullptr for anything else (a closed one).
ProcessHandle* as_process(HANDLE h) {
  for (ProcessHandle* p : open_handles()) {
    if (p == h) return p;
  }
  return nullptr;
}

void record_end(pid_t pid, int status) {
  for (ProcessHandle* p : open_handles()) {
    if (p->pid == pid) {
      p->ended = true;
      p->status = status;
    }
  }
}

class PosixShell final : public Shell {
 public:
  BOOL CopyFileA(const char* existing, const char* target, BOOL fail_if_exists) override {
    if (!existing || !target) return FALSE;
    std::string from = resolve_case(existing);
    std::string to = resolve_case(target);
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FALSE;
    struct stat src;
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
      ::close(in);
      return FALSE;
    }
    struct stat dst;
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      ::close(in);  // a file copied onto itself would be emptied
      return FALSE;
    }
    // resolve_case found any file whose name differs only in case, so
    // O_EXCL refuses it as well.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, src.st_mode & 0777);
    if (out < 0) {
      ::close(in);
      return FALSE;
    }
    bool ok = copy_data(in, out);
    // The copy keeps the source's permissions, as a copy on Windows keeps
    // its attributes; a replaced target had its own.
    if (ok) ::fchmod(out, src.st_mode & 0777);
    if (::close(out) != 0) ok = false;
    ::close(in);
    // Like CopyFile, leave no half-written target behind.
    if (!ok) ::unlink(to.c_str());
    return ok ? TRUE : FALSE;
  }

  // rename() replaces whatever is at the target, a link included, without
  // following it. Only replacing is needed; without the flag an existing
  // target is refused, as on Windows.
  BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) override {
    if (!existing || !target) return FALSE;
    std::string from = resolve_case(existing);
    std::string to = resolve_case(target);
    struct stat st;
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0) return FALSE;
    return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FALSE;
  }

  // The program starts in the caller's current directory with the caller's
  // environment when none is given; other directories and environments are
  // not needed and are refused.
  BOOL CreateProcessA(const char* application, char* command_line, LPSECURITY_ATTRIBUTES,
                      LPSECURITY_ATTRIBUTES, BOOL, DWORD, void* environment,
                      const char* current_directory, LPSTARTUPINFOA,
                      LPPROCESS_INFORMATION process_info) override {
    last_error_ = ERROR_NOT_SUPPORTED;
    if (!application || !process_info || environment || current_directory) return FALSE;
    std::string program = resolve_case(application);
    struct stat st;
    last_error_ = ERROR_FILE_NOT_FOUND;
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    last_error_ = ERROR_ACCESS_DENIED;
    // The unpacked program has no execute permission: whoever may read it
    // may run it, as on Windows.
    mode_t x = ((st.st_mode & S_IRUSR) ? S_IXUSR : 0) | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
               ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
    if ((st.st_mode & x) != x) ::chmod(program.c_str(), st.st_mode | x);

    std::vector<std::string> args = split_command_line(command_line ? command_line : application);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      return FALSE;
    }
    auto* process = new ProcessHandle;
    process->pid = pid;
    auto* thread = new ProcessHandle;
    thread->pid = pid;
    thread->is_thread = true;
    open_handles().push_back(process);
    open_handles().push_back(thread);
    process_info->hProcess = process;
    process_info->hThread = thread;
    process_info->dwProcessId = static_cast<DWORD>(pid);
    process_info->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
  }

  // No elevation to ask for: the program starts as CreateProcessA starts it,
  // its command line the quoted program and the parameters, as the shell
  // composes it on Windows; the process handle is kept, the thread's closed.
  BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) override {
    last_error_ = ERROR_NOT_SUPPORTED;
    if (!info || !info->lpFile || info->lpDirectory) return FALSE;
    std::string line = std::string("\"") + info->lpFile + "\"";
    if (info->lpParameters && *info->lpParameters) line += std::string(" ") + info->lpParameters;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(info->lpFile, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return FALSE;
    }
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
      info->hProcess = pi.hProcess;
    } else {
      CloseHandle(pi.hProcess);
    }
    return TRUE;
  }

  DWORD GetLastError() override { return last_error_; }

  DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) override {
    ProcessHandle* p = as_process(handle);
    if (!p) return WAIT_FAILED;
    struct timespec slice{0, 10 * 1000000L};
    DWORD waited = 0;
    while (!p->ended) {
      int status;
      pid_t r = ::waitpid(p->pid, &status, timeout_ms == INFINITE ? 0 : WNOHANG);
      if (r == p->pid) {
        record_end(p->pid, status);
        break;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return WAIT_FAILED;
      if (waited >= timeout_ms) return 0x00000102u;  // WAIT_TIMEOUT
      ::nanosleep(&slice, nullptr);
      waited += 10;
    }
    return WAIT_OBJECT_0;
  }

  // The exit status of a program that ended; 128 and the signal's number for
  // one a signal ended; STILL_ACTIVE (259) while it runs.
  BOOL GetExitCodeProcess(HANDLE process, DWORD* code) override {
    ProcessHandle* p = as_process(process);
    if (!p || p->is_thread || !code) return FALSE;
    if (!p->ended) {
      int status;
      pid_t r = ::waitpid(p->pid, &status, WNOHANG);
      if (r == p->pid) record_end(p->pid, status);
      if (r < 0) return FALSE;
    }
    if (!p->ended) {
      *code = STILL_ACTIVE;
    } else if (WIFEXITED(p->status)) {
      *code = static_cast<DWORD>(WEXITSTATUS(p->status));
    } else {
      *code = 128u + static_cast<DWORD>(WTERMSIG(p->status));
    }
    return TRUE;
  }

  BOOL CloseHandle(HANDLE handle) override {
    ProcessHandle* p = as_process(handle);
    if (!p) return FALSE;
    auto& all = open_handles();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (*it == p) {
        all.erase(it);
        break;
      }
    }
    delete p;
    return TRUE;
  }

 private:
  // The stub runs its processes from one thread: one value serves.
  DWORD last_error_ = 0;
};

PosixShell g_real;

}  // namespace

Shell& real_shell() { return g_real; }

}  // namespace zk
