// The application object: the argument string and the one application.
#include "framework/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ArgumentString, SkipsTheProgramPathAndTheBlanksAfterIt) {
  // A quoted path ends at its closing quote, so /S may follow with no blank. Control characters
  // such as \x1f are skipped like blanks before the arguments, while blanks inside and after them
  // stay. A quote that is never closed takes the whole line.
  struct {
    const char* full;
    const char* args;
  } cases[] = {
      {"C:\\Setup\\zkstub.exe /ZKPATH=C:\\a b", "/ZKPATH=C:\\a b"},
      {"\"C:\\Program Files\\zkstub.exe\" /S", "/S"},
      {"\"C:\\Program Files\\zkstub.exe\"/S", "/S"},
      {"zkstub.exe \t \x01\x1f /a  b ", "/a  b "},
      {"zkstub.exe", ""},
      {"zkstub.exe   ", ""},
      {"\"C:\\unterminated quote /a", ""},
      {"", ""},
      {"\"\" x", "x"},
  };
  for (const auto& c : cases) {
    std::string line = c.full;
    EXPECT_STREQ(AfxArgumentString(&line[0]), c.args) << c.full;
  }
  // Null comes back as null, not as an empty string.
  EXPECT_EQ(AfxArgumentString(nullptr), nullptr);
}

// POSIX only: the Windows entry takes the system's own command line.
#ifndef _WIN32
TEST(JoinArgumentsPosix, QuotesAsTheWindowsParserExpects) {
  struct {
    std::vector<const char*> argv;
    const char* line;
  } cases[] = {
      {{"prog"}, "prog"},
      {{"/usr/bin/zk stub", "a"}, "\"/usr/bin/zk stub\" a"},
      {{"prog", "/ZKPATH=C:\\Program Files\\App", "/UPDTPATH=x"},
       "prog \"/ZKPATH=C:\\Program Files\\App\" /UPDTPATH=x"},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "tab\there"}, "prog \"tab\there\""},
      {{"prog", "say\"hi"}, "prog say\\\"hi"},
      {{"prog", "back\\\\\"q"}, "prog back\\\\\\\\\\\"q"},
      {{"prog", "C:\\dir\\"}, "prog C:\\dir\\"},
      {{"prog", "C:\\my dir\\"}, "prog \"C:\\my dir\\\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AfxJoinArguments(int(c.argv.size()), c.argv.data()), c.line) << c.line;
  }
  // The entry's whole road: join, then take the argument string.
  const char* argv[] = {"/opt/zk stub", "/ZKPATH=a b", "c"};
  std::string line = AfxJoinArguments(3, argv);
  // Only the program path is taken off; the quotes that joining put around the first argument
  // remain.
  EXPECT_STREQ(AfxArgumentString(&line[0]), "\"/ZKPATH=a b\" c");
}
#endif

class TestApp : public CWinApp {};

TEST(Application, TheFirstObjectIsTheApplication) {
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    TestApp app;
    // A later object must not replace the first one while that is alive.
    TestApp second;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.m_lpCmdLine, nullptr);
    MSG msg{};
    EXPECT_FALSE(AfxGetApp()->PreTranslateMessage(&msg));
    EXPECT_FALSE(AfxGetApp()->OnIdle(0));
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
