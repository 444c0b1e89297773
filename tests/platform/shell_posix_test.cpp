// The POSIX file copy and process start, with their Windows meaning.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/command_line.h"
#include "platform/shell.h"

namespace {

using Args = std::vector<std::string>;

// Each row gives a command line and the exact arguments wanted from it, compared as whole vectors,
// so the order, the count and an empty argument all matter. The C++ escapes double every
// backslash: the row with two backslashes before a quote holds p a\\"b c", where the pair yields
// one backslash and the quote then opens, which keeps the blank and gives a\b c.
TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char* line;
    Args want;
  } cases[] = {
      {"prog", {"prog"}},
      {"C:\\dir\\inst.exe /STANDARD", {"C:\\dir\\inst.exe", "/STANDARD"}},
      {"p a  b\t c", {"p", "a", "b", "c"}},
      {"p C:\\Program Files\\App", {"p", "C:\\Program", "Files\\App"}},
      {"p \"C:\\Program Files\\App\"", {"p", "C:\\Program Files\\App"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p app\" /UPDTPATH=u", {"p", "app /UPDTPATH=u"}},
      {"p \\\"q\\\"", {"p", "\"q\""}},       // \" is a plain quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},   // \\" is a backslash, then a quote
      {"p a\\\\b", {"p", "a\\\\b"}},         // backslashes before others are plain
      {"p \"a\"\"b\"", {"p", "a\"b"}},       // "" inside quotes
      {"p \"\"", {"p", ""}},
      {"\"C:\\a b\\prog.exe\" x", {"C:\\a b\\prog.exe", "x"}},
      {"C:\\a\\\"b x", {"C:\\a\\\"b", "x"}},  // the program's name has no escapes
      {"p   ", {"p"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zk::split_command_line(c.line), c.want) << c.line;
}

// Gives each test a fresh directory of its own. put and get open the spelling they are given
// directly, without the shell under test, so they show which spelling is really on the disk.
class PosixShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp fills in the six X's in place.
    char tmpl[] = "/tmp/zkshell.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  void put(const std::string& name, const std::string& data) {
    std::ofstream(dir + "/" + name, std::ios::binary) << data;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    // Tells a file that is absent from one that is empty, which comes back as "".
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string p(const std::string& name) { return dir + "/" + name; }
  std::string dir;
  zk::Shell& sh = zk::real_shell();
};

TEST_F(PosixShell, CopyFailsOnAnExistingTargetOfAnyCase) {
  put("NEWFILE.TMP", "new");
  put("A.TXT", "old");
  // TRUE asks for failure if the target exists. a.txt differs from A.TXT only in case, so it
  // counts as existing: the old bytes must stay and no second file may appear beside it.
  EXPECT_FALSE(sh.CopyFileA(p("NEWFILE.TMP").c_str(), p("a.txt").c_str(), TRUE));
  EXPECT_EQ(get("A.TXT"), "old");
  EXPECT_EQ(get("a.txt"), "<missing>");
  // The source is found under another case, while the target, which matches nothing, is created
  // with the spelling given.
  EXPECT_TRUE(sh.CopyFileA(p("newfile.tmp").c_str(), p("B.TXT").c_str(), TRUE));
  EXPECT_EQ(get("B.TXT"), "new");
}

TEST_F(PosixShell, CopyReplacesWithoutFailIfExists) {
  put("ZKDELTMP.EXE", "tool");
  // A longer name that begins like the source's, in another case; only a match of the whole name
  // may count.
  put("zkdeltmp.exe.old", "x");
  ::mkdir(p("up").c_str(), 0700);
  put("up/ZkDelTmp.exe", "older");
  // The existing ZkDelTmp.exe takes the new bytes and keeps its own spelling, so the spelling
  // asked for must not turn up as a second file.
  EXPECT_TRUE(sh.CopyFileA(p("ZKDELTMP.EXE").c_str(), p("up/ZKDELTMP.EXE").c_str(), FALSE));
  EXPECT_EQ(get("up/ZkDelTmp.exe"), "tool");
  EXPECT_EQ(get("up/ZKDELTMP.EXE"), "<missing>");
}

TEST_F(PosixShell, CopyRefusesAMissingSourceAndItself) {
  EXPECT_FALSE(sh.CopyFileA(p("none").c_str(), p("x").c_str(), FALSE));
  EXPECT_EQ(get("x"), "<missing>");
  put("SELF", "keep me");
  // Both names lead to one file. Emptying the target before reading would destroy the source, so
  // the copy has to be refused even where replacing is allowed.
  EXPECT_FALSE(sh.CopyFileA(p("SELF").c_str(), p("self").c_str(), FALSE));
  EXPECT_EQ(get("SELF"), "keep me");
}

// Bytes of every value, in sizes around the copy's steps.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  uint32_t x = 7;
  // The unsigned product wraps at 32 bits, and the shift with the cast keeps bits 23 to 30, as the
  // lowest bits of such a generator repeat quickly. From 7 the first x is 3429651764, which gives
  // 408 and, cut to eight bits, 152. The seed is fixed, so every run compares the same bytes.
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  return s;
}

TEST_F(PosixShell, CopyIsWholeKeepsThePermissionsAndCutsAReplacedTarget) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                        std::size_t{3} << 20}) {
    SCOPED_TRACE(n);
    std::string bytes = pattern(n);
    put("src", bytes);
    // The size is part of the target's name because TRUE would refuse a name left by an earlier
    // round.
    EXPECT_TRUE(sh.CopyFileA(p("src").c_str(), p("copy" + std::to_string(n)).c_str(), TRUE));
    EXPECT_EQ(get("copy" + std::to_string(n)), bytes);
  }
  // 100000 bytes replaced by three: if the target were not cut, the rest of the old bytes would
  // follow "new".
  put("long", std::string(100000, 'o'));
  put("short", "new");
  ::chmod(p("short").c_str(), 0640);
  EXPECT_TRUE(sh.CopyFileA(p("short").c_str(), p("LONG").c_str(), FALSE));
  EXPECT_EQ(get("long"), "new");
  struct stat st;
  ASSERT_EQ(::stat(p("long").c_str(), &st), 0);
  // The mode is the source's 0640, not the one the replaced file had.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::mkdir(p("dir").c_str(), 0700);
  EXPECT_FALSE(sh.CopyFileA(p("dir").c_str(), p("x").c_str(), FALSE));
  EXPECT_EQ(get("x"), "<missing>");
}

// From tmpfs to the disk: where the kernel does not copy between two file
// systems, the buffered copy takes over.
TEST_F(PosixShell, CopiesAcrossFileSystems) {
  // Outside the fixture's directory, so TearDown does not reach it and the test removes it itself.
  char tmpl[] = "/dev/shm/zkshell.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string shm = tmpl;
  std::string bytes = pattern(200000);
  std::ofstream(shm + "/src", std::ios::binary) << bytes;
  EXPECT_TRUE(sh.CopyFileA((shm + "/src").c_str(), p("dst").c_str(), TRUE));
  EXPECT_EQ(get("dst"), bytes);
  std::system(("rm -rf '" + shm + "'").c_str());
}

TEST_F(PosixShell, StartsAProgramFoundWithoutRegardToCase) {
  // Not executable as unpacked; records its arguments and directory.
  put("INST.EXE", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$OUT\"\npwd >> \"$OUT\"\nexit 3\n");
  ::chmod(p("INST.EXE").c_str(), 0644);
  ::setenv("OUT", p("args").c_str(), 1);
  // The path with a blank is left unquoted on purpose and must arrive as two arguments, while "a
  // b" arrives as one.
  std::string cmd = p("inst.exe") + " /STANDARD C:\\Program Files\\App \"a b\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The command line is passed as a writable buffer, as CreateProcessA requires. With no
  // environment or directory given, the script inherits OUT and runs in the caller's directory,
  // which its pwd line is checked against below.
  ASSERT_TRUE(sh.CreateProcessA(p("inst.exe").c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &si, &pi));
  EXPECT_EQ(sh.WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(sh.GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  // A thread handle can be waited on and closed, but it has no process exit code to give.
  EXPECT_FALSE(sh.GetExitCodeProcess(pi.hThread, &code));
  EXPECT_TRUE(sh.CloseHandle(pi.hProcess));
  EXPECT_TRUE(sh.CloseHandle(pi.hThread));
  // Closing ends a handle's validity: a second close fails, and so does a wait on the closed
  // process handle.
  EXPECT_FALSE(sh.CloseHandle(pi.hThread));
  EXPECT_EQ(sh.WaitForSingleObject(pi.hProcess, INFINITE), WAIT_FAILED);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(get("args"), "/STANDARD\nC:\\Program\nFiles\\App\na b\n" + std::string(cwd) + "\n");
  struct stat st;
  ASSERT_EQ(::stat(p("INST.EXE").c_str(), &st), 0);
  // The start itself added the execute bits: the file was 0644 before it.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(PosixShell, ExitCodesWhileRunningAndAfterASignal) {
  // The sleep leaves time for the first query to find the script running; then it kills itself
  // with signal 9, reported as 128 + 9 = 137.
  put("run", "#!/bin/sh\nsleep 0.3\nkill -9 $$\n");
  std::string cmd = p("run");
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(sh.CreateProcessA(cmd.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &si, &pi));
  DWORD code = 0;
  EXPECT_TRUE(sh.GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Waits on the thread handle this time, which must also be signalled once the process has ended.
  EXPECT_EQ(sh.WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(sh.GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 128u + 9u);
  sh.CloseHandle(pi.hProcess);
  sh.CloseHandle(pi.hThread);
}

TEST_F(PosixShell, AMissingProgramStartsNothing) {
  std::string cmd = p("inst.exe") + " /SILENT";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(sh.CreateProcessA(p("inst.exe").c_str(), &cmd[0], nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &si, &pi));
  // Both handles stay null, so after a failed start there is nothing to close.
  EXPECT_EQ(pi.hProcess, nullptr);
  EXPECT_EQ(pi.hThread, nullptr);
}

}  // namespace
