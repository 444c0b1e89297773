// zkpack as a command-line tool: usage, misspellings, messages that name
// the user's files, info's summary, and progress only on a terminal.
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// An installer program and a root folder of two files.
std::string parts(const TempDir& t) {
  write_file(t / "parts/inst.exe", "MZ pretend installer");
  write_file(t / "parts/root/readme.txt", "read me\n");
  write_file(t / "parts/root/data/values.bin", random_bytes(5000, 7));
  return "--installer " + q(t / "parts/inst.exe") + " --root " + q(t / "parts/root");
}

// The message a use of the tool gives, and its exit status; and that no
// message names a temporary file of the tool's own.
struct UsageCase {
  std::string args;
  int status;
  std::string message;
};

void expect_cases(const std::vector<UsageCase>& cases) {
  for (const UsageCase& c : cases) {
    Result r = run(zkpack() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find(".zkpack-"), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST(Cli, UsageVersionAndMisspellings) {
  TempDir t;
  expect_cases({
      {"", 2, "usage:\n  zkpack pack -o OUT"},
      {"--version", 0, "zkpack 1."},
      {"--versoin", 2, "unknown option --versoin; did you mean --version?"},
      {"-o x.exe pack", 2, "unknown option -o; the command comes first"},
      // The command is judged before its options.
      {"pakc -o x", 2, "unknown command pakc; did you mean pack?"},
      {"extarct a b", 2, "unknown command extarct; did you mean extract?"},
      {"lsit x", 2, "unknown command lsit; did you mean list?"},
      {"frobnicate", 2, "unknown command frobnicate (zkpack --help"},
      {"pack -o x --instaler a --root b", 2, "pack: unknown option --instaler; did you mean --installer?"},
      {"pack -o x --silnet", 2, "did you mean --silent?"},
      {"pack -o x --paylaod p", 2, "did you mean --payload?"},
      {"pack -o x --fancy", 2, "pack: unknown option --fancy (zkpack"},
      {"pack -o", 2, "pack: -o needs a value (-o OUT)"},
      {"pack --root=", 2, "pack: --root needs a value"},
      {"pack --silent=yes", 2, "pack: --silent takes no value"},
      {"pack -o a -o b", 2, "pack: -o given twice"},
      {"pack -o a stray", 2, "pack: unexpected argument stray"},
      {"list --iner x", 2, "list: unknown option --iner; did you mean --inner?"},
      {"info --breif x", 2, "info: unknown option --breif; did you mean --brief?"},
      {"info --inner x", 2, "info: --inner is not for info"},
  });
  // "--name=value" means "--name value".
  Result r = run(pack_cmd() + " -o=" + q(t / "a.exe") + " " + parts(t));
  EXPECT_EQ(r.status, 2) << "-o takes no '=' form, being short\n" << r.out;
  r = run(pack_cmd() + " --root=" + q(t / "parts/root") + " -o " + q(t / "a.exe") + " --installer=" +
          q(t / "parts/inst.exe"));
  EXPECT_EQ(r.status, 0) << r.out;
}

// Files that exist but are no regular file are called what they are, in
// every place a file is read; and an output in a missing folder says that
// the folder does not exist.
TEST(Cli, MessagesNameTheUsersFiles) {
  TempDir t;
  std::string p = parts(t);
  fs::create_directories(t.path() / "afolder");
  std::string inst = q(t / "parts/inst.exe"), root = q(t / "parts/root");
  expect_cases({
      {"pack -o " + q(t / "nowhere/setup.exe") + " " + p, 1, "the folder " + (t / "nowhere") + " does not exist"},
      {"pack -o " + q(t / "afolder") + " " + p, 1, "afolder: a folder; give the name of the file to write"},
      {"pack -o " + q(t / "parts/inst.exe/setup.exe") + " " + p, 1, "is not a folder"},
      {"pack -o " + q(t / "s.exe") + " --installer /dev/null --root " + root, 1, "/dev/null: not a regular file"},
      {"pack -o " + q(t / "s.exe") + " --installer " + q(t / "afolder") + " --root " + root, 1, "afolder: a folder, not a file"},
      {"pack -o " + q(t / "s.exe") + " --installer " + inst + " --cleanup /dev/null --root " + root, 1,
       "/dev/null: not a regular file"},
      {"pack -o " + q(t / "s.exe") + " --installer " + inst + " --root /dev/null", 1, "/dev/null: not a folder"},
      {"pack -o " + q(t / "s.exe") + " --installer " + inst + " --root " + q(t / "gone"), 1, "gone: no such folder"},
      {"pack -o " + q(t / "s.exe") + " --payload /dev/null", 1, "/dev/null: not a regular file"},
      {"pack -o " + q(t / "s.exe") + " --stub /dev/null " + p, 1, "/dev/null: not a regular file"},
      {"pack -o " + q(t / "s.exe") + " --stub " + q(t / "gone.exe") + " " + p, 1, "gone.exe: no such file"},
      {"info /dev/null", 1, "/dev/null: not a regular file"},
      {"list /dev/null", 1, "/dev/null: not a regular file"},
      {"test /dev/null", 1, "/dev/null: not a regular file"},
      {"extract /dev/null " + q(t / "x"), 1, "/dev/null: not a regular file"},
      {"info " + q(t / "gone.exe"), 1, "gone.exe: no such file"},
  });
  EXPECT_FALSE(fs::exists(t.path() / "s.exe"));
}

// info on a file that is neither: one line, exit 1. On an installer: the
// summary first, the tables after it; --brief: the summary alone.
TEST(Cli, InfoSummaryFirstAndBrief) {
  TempDir t;
  write_file(t / "notes.txt", "just some notes\nno archive here\n");
  Result r = run(zkpack() + " info " + q(t / "notes.txt"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "zkpack: " + (t / "notes.txt") +
                       ": neither an installer nor an ARJ archive (the reader says: not an ARJ archive (111))\n");

  std::string archive = method_archive(t, 1);
  fs::create_directories(t.path() / "outer");
  fs::copy_file(archive, t.path() / "outer/EXTRA.ARJ");
  std::string setup = t / "setup.exe";
  write_file(t / "inst.exe", "MZ pretend installer");
  for (const auto& [n, b] : binary_files()) write_file(t / ("root/" + n), b);
  ASSERT_EQ(run(pack_cmd() + " -o " + q(setup) + " --installer " + q(t / "inst.exe") + " --outer " + q(t / "outer") +
                " --root " + q(t / "root"))
                .status,
            0);
  Result full = run(zkpack() + " info " + q(setup));
  ASSERT_EQ(full.status, 0) << full.out;
  std::size_t n = binary_files().size();
  std::vector<std::string> summary = {
      "setup.exe: installer, ",
      "  stub:     MZ/PE",
      "  payload:  ",
      "no signature",
      "  stage 1:  ZKDATA.ARJ: 3 entries, ",
      // INST.EXE and ROOT.ARJ stored (the one too small to gain, the other
      // compressed inside), EXTRA.ARJ compressed by the default method.
      "methods: 2 stored, 1 method 1",
      "  stage 2:  ROOT.ARJ: " + std::to_string(n) + " entries, ",
      "verdict: the stub unpacks everything",
  };
  std::size_t at = 0;
  for (const std::string& s : summary) {
    std::size_t found = full.out.find(s, at);
    EXPECT_NE(found, std::string::npos) << "in order: " << s << "\n" << full.out;
    if (found != std::string::npos) at = found;
  }
  std::size_t tables = full.out.find("stage 1, ZKDATA.ARJ:");
  EXPECT_NE(tables, std::string::npos) << full.out;
  EXPECT_GT(tables, full.out.find("verdict:")) << "the tables come after the summary\n" << full.out;
  EXPECT_NE(full.out.find("EXTRA.ARJ"), std::string::npos) << full.out;

  Result brief = run(zkpack() + " info --brief " + q(setup));
  ASSERT_EQ(brief.status, 0) << brief.out;
  EXPECT_EQ(brief.out, full.out.substr(0, tables)) << "--brief is the summary alone";

  // An archive's method mix is counted from its entries.
  Result a = run(zkpack() + " info --brief " + q(archive));
  EXPECT_NE(a.out.find(": archive\n"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("methods: "), std::string::npos) << a.out;
  EXPECT_NE(a.out.find(" method 1"), std::string::npos) << a.out;
}

// Progress: a bar with bytes and rate on a terminal (here a pseudo-terminal
// from script(1)), and not a byte of it when stderr is a file or a pipe.
TEST(Cli, ProgressOnlyOnATerminal) {
  TempDir t;
  write_file(t / "inst.exe", "MZ pretend installer");
  write_file(t / "root/big.bin", random_bytes(3 << 20, 5));
  std::string pack = pack_cmd() + " --installer " + q(t / "inst.exe") + " --root " + q(t / "root") + " -o ";
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"pack", pack + q(t / "a.exe")},
      {"extract", zkpack() + " extract --inner " + q(t / "a.exe") + " " + q(t / "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t.path() / "x");
    Result plain = run(c.command + " 2>" + q(t / "err.txt"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(read_file(t / "err.txt"), "") << "nothing on stderr that is no terminal";
    fs::remove_all(t.path() / "x");
    Result tty = run("script -qec " + q(c.command + " >/dev/null") + " /dev/null");
    ASSERT_EQ(tty.status, 0) << tty.out;
    EXPECT_NE(tty.out.find("[##############################] 100% "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" MB of "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" MB/s"), std::string::npos) << tty.out;
  }
}

}  // namespace
}  // namespace zktest
