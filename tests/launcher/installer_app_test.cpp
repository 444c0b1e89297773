// The start-up sequence, run in this process through the fake platform:
// options, every failure with its message and exit code, the workspace,
// the payload copy and the argument file.
#include "launcher/installer_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/stub_format.h"
#include "tests/launcher/launcher_fake.h"
#include "tests/support/stub_image.h"

namespace fs = std::filesystem;
using zk_test::LauncherFake;
using zk_test::ProcessExit;

namespace {

// The platform's separator: the launcher tests a directory's last character
// against it before it adds one of its own.
const std::string kSep(1, zk::kPathSep);

struct OptionCase {
  const char* command_line;
  int result;
  const char* installer_arg;
  const char* updt_path;
};

TEST(ReadCommandLineOptions, ReadsBothOptions) {
  // The two values end differently: /ZKPATH= takes the rest of the string, blanks and quotes
  // included, while /UPDTPATH= stops at the first space but not at a tab, and keeps its own switch
  // in the stored text. Both are found in the middle of a word, match by exact case, and count at
  // their first place. The result is 1 for a string that is not empty, even with no option in it,
  // so it does not tell whether a value was found.
  const OptionCase cases[] = {
      {"", 0, "", ""},
      {"/ZKPATH=C:\\Program Files\\App /UPDTPATH=D:\\upd rest", 1,
       "C:\\Program Files\\App /UPDTPATH=D:\\upd rest", "/UPDTPATH=D:\\upd"},
      {"/UPDTPATH=D:\\u\t/ZKPATH=x", 1, "x", "/UPDTPATH=D:\\u\t/ZKPATH=x"},
      {"/S /ZKPATH=", 1, "", ""},
      {"/UPDTPATH=", 1, "", "/UPDTPATH="},
      {"/zkpath=C:\\a /updtpath=b /ZkPath=c", 1, "", ""},
      {"word/ZKPATH=inside", 1, "inside", ""},
      {"\"/ZKPATH=C:\\a b\" \"/UPDTPATH=q r\"", 1, "C:\\a b\" \"/UPDTPATH=q r\"", "/UPDTPATH=q"},
      {"/ZKPATH=first /ZKPATH=second", 1, "first /ZKPATH=second", ""},
      {"no options at all", 1, "", ""},
  };
  for (const auto& c : cases) {
    CInstallerApp app;
    // A copy that can be written to, since m_lpCmdLine is pointed at its first character; it has
    // to live until the checks are done.
    std::string line = c.command_line;
    app.m_lpCmdLine = &line[0];
    EXPECT_EQ(app.ReadCommandLineOptions(), c.result) << c.command_line;
    EXPECT_STREQ(app.m_szInstallerArg, c.installer_arg) << c.command_line;
    EXPECT_STREQ(app.m_szUpdtPath, c.updt_path) << c.command_line;
  }
}

TEST(ReadCommandLineOptions, KeepsValuesWholeAndForgetsEarlierOnes) {
  CInstallerApp app;
  // Long enough to show a value cut to a path-sized buffer. The update option comes first here
  // because /ZKPATH= would otherwise take it in as part of its own value.
  std::string zk_value(5000, 'z');
  std::string updt_value(3000, 'u');
  std::string line = "/UPDTPATH=" + updt_value + " /ZKPATH=" + zk_value;
  app.m_lpCmdLine = &line[0];
  ASSERT_EQ(app.ReadCommandLineOptions(), 1);
  EXPECT_EQ(app.m_szInstallerArg, zk_value);
  EXPECT_EQ(app.m_szUpdtPath, "/UPDTPATH=" + updt_value);

  // The same object reads again, so values left from the first reading would show. An empty string
  // still gives a valid pointer, to its terminator; the null pointer below is the separate case of
  // no command line, with the same result.
  std::string none;
  app.m_lpCmdLine = &none[0];
  EXPECT_EQ(app.ReadCommandLineOptions(), 0);
  EXPECT_STREQ(app.m_szInstallerArg, "");
  EXPECT_STREQ(app.m_szUpdtPath, "");
  app.m_lpCmdLine = nullptr;
  EXPECT_EQ(app.ReadCommandLineOptions(), 0);
}

// A run of the start-up sequence in this process: a stub file with a
// payload, a temporary directory of the run's own, the fake platform.
struct StartUpRun {
  // Declared first, so it is destroyed after the other members, the application object included.
  zk_test::TempFolder tmp;
  LauncherFake fake;
  // Stays null unless a test calls hooked(), so most runs have no file hooks at all.
  std::unique_ptr<zk_test::HookedFiles> files;
  zk_test::StubImage image;
  std::string stub_file;  // where the stub with its payload is written
  std::string temp_dir;   // what GetTempPathA answers, with its separator
  std::string command_line;
  CInstallerApp app;
  // A value none of the tests expect, so a run that never reached its exit cannot pass for one
  // that did.
  UINT exit_code = 0xDEAD;
  bool exited = false;

  // The defaults describe a run that gets as far as unpacking: a stub of 64 zero bytes and 2000
  // random ones, a 10000-byte payload and some bytes after it. Tests change the fields between
  // construction and run(). The fake clock makes the folder names predictable from fake.now.
  StartUpRun() {
    temp_dir = tmp.path() + kSep + "temp" + kSep;
    fs::create_directory(temp_dir);
    stub_file = tmp.path() + "/setup.exe";
    image.stub = std::string(64, '\0') + zk_test::random_bytes(2000);
    image.payload = zk_test::random_bytes(10000);
    image.trailing = "signature block";
    image.trailer_at = zk::kStubTrailerOffset;
    image.silent = 1;
    fake.fake_clock = true;
  }

  // Creates the hooks on first use and returns the same object afterwards, so a test can set
  // several of them one by one.
  zk_test::HookedFiles& hooked() {
    if (!files) files = std::make_unique<zk_test::HookedFiles>();
    return *files;
  }

  // Writes the image only now, so that changes a test made to it count, and fills in the module
  // and temp paths only where the test left them empty. The launcher ends by exiting the process,
  // which reaches this place as a ProcessExit exception carrying the code; a plain return from
  // InitInstance is therefore a failure.
  void run() {
    ASSERT_TRUE(zk_test::write_file(stub_file, zk_test::build_stub_image(image)));
    if (fake.module_path.empty()) fake.module_path = stub_file;
    if (fake.temp_path.empty()) fake.temp_path = temp_dir;
    app.m_lpCmdLine = &command_line[0];
    try {
      app.InitInstance();
      ADD_FAILURE() << "InitInstance returned";
    } catch (const ProcessExit& e) {
      exited = true;
      exit_code = e.code;
    }
  }

  // The payload of these runs is no archive: the first stage fails, and the
  // run ends with F7's box and 130 after the dialog, as a corrupt payload.
  void expect_payload_did_not_unpack() {
    // Also catches a run that did not exit, because exit_code would still hold its starting value.
    EXPECT_EQ(exit_code, 130u);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text,
              "The Installation files seems to be corrupt.\nPlease contact your vendor.\n"
              "Installation cannot proceed further");
    EXPECT_EQ(fake.boxes[0].owner, nullptr);
  }

  // The folders that the run left in the temporary directory.
  std::vector<std::string> workspaces() {
    // Takes in every entry directly below temp_dir, files too, and sorts them because directory
    // iteration has no fixed order.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(temp_dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(StartUp, ANormalRunCopiesThePayloadAndWritesTheArgumentFile) {
  StartUpRun r;
  r.image.silent = 0;
  // The update option lies inside the installer argument, which runs to the end, and its own value
  // stops before the y.
  r.command_line = "/ZKPATH=C:\\Program Files\\App /UPDTPATH=D:\\x y";
  r.run();
  ASSERT_TRUE(r.exited);
  r.expect_payload_did_not_unpack();
  auto ws = r.workspaces();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_TRUE(zk_test::is_workspace_name(ws[0]));
  const std::string dir = r.temp_dir + ws[0];
  EXPECT_EQ(std::string(r.app.m_szWorkDir), dir);
  // Equal to the payload alone: neither the stub before it nor the trailing block after it may get
  // into the copy.
  EXPECT_EQ(zk_test::read_file(dir + "/ZKDATA.ARJ"), r.image.payload);
  // The file gets the argument string as it was given, not the values parsed from it.
  EXPECT_EQ(zk_test::read_file(dir + "/RPARA.DAT"), r.command_line);
  EXPECT_STREQ(r.app.m_szInstallerArg, "C:\\Program Files\\App /UPDTPATH=D:\\x y");
  EXPECT_STREQ(r.app.m_szUpdtPath, "/UPDTPATH=D:\\x");
#ifndef _WIN32
  // Windows keeps no such mode: the folder's protection there is its DACL,
  // which the Win32 layer's own tests read back.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST(StartUp, AnEmptyArgumentStringWritesNoArgumentFile) {
  StartUpRun r;
  r.run();
  r.expect_payload_did_not_unpack();
  auto ws = r.workspaces();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_FALSE(fs::exists(r.temp_dir + ws[0] + "/RPARA.DAT"));
  EXPECT_EQ(zk_test::read_file(r.temp_dir + ws[0] + "/ZKDATA.ARJ"), r.image.payload);
}

TEST(StartUp, TheArgumentFileHoldsALongArgumentStringWhole) {
  StartUpRun r;
  r.command_line = "/ZKPATH=" + std::string(20000, 'p') + " tail";
  r.run();
  r.expect_payload_did_not_unpack();
  auto ws = r.workspaces();
  ASSERT_EQ(ws.size(), 1u);
  // The length shows that neither the file nor the parsed argument is cut to a fixed size.
  EXPECT_EQ(zk_test::read_file(r.temp_dir + ws[0] + "/RPARA.DAT"), r.command_line);
  EXPECT_EQ(std::string(r.app.m_szInstallerArg), std::string(20000, 'p') + " tail");
}

TEST(StartUp, ATemporaryDirectoryWithoutItsSeparatorGetsOne) {
  StartUpRun r;
  r.fake.temp_path = r.tmp.path() + kSep + "temp";
  r.run();
  r.expect_payload_did_not_unpack();
  auto ws = r.workspaces();
  ASSERT_EQ(ws.size(), 1u);
  // temp_dir ends with one separator, so equality shows that exactly one was added between the
  // directory and the folder name.
  EXPECT_EQ(std::string(r.app.m_szWorkDir), r.temp_dir + ws[0]);
}

// What another run (or another user) puts at the chosen name between the
// search and the creation is passed over untouched.
struct PlantCase {
  const char* what;
  // Called with the first folder name the run will try, and with a folder holding one file that
  // must come through unchanged.
  std::function<void(const std::string& at, const std::string& victim)> plant;
};

// Names follow from the clock: the first try uses fake.now, and once that name is taken the run is
// expected to settle on the name for fake.now + 1. The planting happens in the hook just before
// creation, after the search has already found the name free, so it is the creation itself that
// must notice.
void expect_planted_names_passed_over(const std::vector<PlantCase>& cases) {
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartUpRun r;
    const std::string victim = r.tmp.path() + "/victim";
    fs::create_directory(victim);
    zk_test::write_file(victim + "/precious", "mine");
    const std::string first = r.temp_dir + zk_test::folder_name_for(r.fake.now);
    const std::string second = r.temp_dir + zk_test::folder_name_for(r.fake.now + 1);
    // With equal names the checks below could not tell a second choice from the first.
    ASSERT_NE(first, second);
    std::map<std::string, std::string> before;
    // The hook sees every creation; only the first name is planted, so the next attempt can
    // succeed. The regular files then below the temporary directory are recorded for comparison
    // after the run.
    r.fake.before_create = [&](const std::string& path) {
      if (path != first) return;
      c.plant(first, victim);
      for (auto& e : fs::recursive_directory_iterator(r.temp_dir))
        if (!e.is_symlink() && e.is_regular_file()) before[e.path().string()] = zk_test::read_file(e.path().string());
    };
    r.run();
    r.expect_payload_did_not_unpack();
    EXPECT_EQ(std::string(r.app.m_szWorkDir), second);
    // Only the folder the run made itself is listed; the refused attempt must not appear.
    EXPECT_EQ(r.fake.created, std::vector<std::string>{second});
    EXPECT_EQ(zk_test::read_file(second + "/ZKDATA.ARJ"), r.image.payload);
    // Everything planted is as it was, and the victim's file is there.
    for (const auto& [path, bytes] : before) EXPECT_EQ(zk_test::read_file(path), bytes) << path;
    EXPECT_EQ(zk_test::read_file(victim + "/precious"), "mine");
    // Still a single entry: a payload or argument file written through a planted link would have
    // landed here and raised the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  }
}

// A live workspace with files, one with a subfolder, a file.
TEST(StartUp, ANameTakenBeforeTheCreationIsPassedOverUntouched) {
  expect_planted_names_passed_over({
      {"a workspace of files",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         zk_test::write_file(at + "/inst.exe", "planted");
         zk_test::write_file(at + "/ro", "r");
         // A read-only file among them, so that the planted folder holds both kinds.
         fs::permissions(at + "/ro", fs::perms::owner_read);
       }},
      {"a workspace with a subfolder",
       [](const std::string& at, const std::string&) {
         fs::create_directories(at + "/sub");
         zk_test::write_file(at + "/inst.exe", "planted");
       }},
      {"a file", [](const std::string& at, const std::string&) { zk_test::write_file(at, "f"); }},
  });
}

// POSIX only: symbolic links, which any user may plant there (Windows lets
// only the privileged make them): a link to a folder of someone else's, a
// link that points nowhere.
#ifndef _WIN32
TEST(StartUpPosix, ALinkPlantedBeforeTheCreationIsPassedOverUntouched) {
  expect_planted_names_passed_over({
      {"a link to another folder",
       [](const std::string& at, const std::string& victim) { fs::create_directory_symlink(victim, at); }},
      {"a link to nothing",
       [](const std::string& at, const std::string& victim) {
         // The target does not exist, so a check that follows the link finds nothing there,
         // although the name itself is taken.
         fs::create_directory_symlink(victim + "/gone", at);
       }},
  });
}
#endif

TEST(StartUp, AFolderCreatedByAnotherRunFirstMakesItChooseAnother) {
  StartUpRun r;
  const std::string first = r.temp_dir + zk_test::folder_name_for(r.fake.now);
  r.fake.before_create = [&](const std::string& path) {
    // Makes an empty folder, which has no content to give it away: the run must not adopt it as
    // its own, and must leave it empty.
    if (path == first) fs::create_directory(path);
  };
  r.run();
  r.expect_payload_did_not_unpack();
  ASSERT_EQ(r.fake.created.size(), 1u);
  EXPECT_NE(r.fake.created[0], first);
  EXPECT_EQ(std::string(r.app.m_szWorkDir), r.fake.created[0]);
  EXPECT_TRUE(fs::is_empty(first));
}

// The workspace is made with the platform's private-folder security (on
// Windows a protected DACL; what it holds is checked under Wine).
TEST(StartUp, TheWorkspaceIsCreatedWithThePrivateSecurity) {
  StartUpRun r;
  r.run();
  ASSERT_EQ(r.fake.securities.size(), 1u);
  EXPECT_NE(r.fake.securities[0], nullptr);
  // Compares the pointers, so the folder must be created with the very descriptor the platform
  // layer hands out, not with another of similar content.
  EXPECT_EQ(r.fake.securities[0], zk::real_sys().PrivateFolderSecurity());
}

// Where GetTempPath2A exists it names the temporary directory.
DWORD WINAPI temp_path2_for_test(DWORD size, LPSTR out);
// A global because the function is passed as a plain pointer, which cannot carry a captured path.
std::string g_temp_path2;
DWORD WINAPI temp_path2_for_test(DWORD size, LPSTR out) {
  // Keeps the Win32 convention: a buffer without room for the terminator is left alone and the
  // needed size, terminator included, is returned; success returns the length without it. For a
  // path of 10 characters, size 10 gives 11, and size 11 copies it and gives 10.
  if (g_temp_path2.size() >= size) return DWORD(g_temp_path2.size() + 1);
  std::memcpy(out, g_temp_path2.c_str(), g_temp_path2.size() + 1);
  return DWORD(g_temp_path2.size());
}

TEST(StartUp, GetTempPath2AIsPreferredWhereTheSystemHasIt) {
  StartUpRun r;
  const std::string system_temp = r.tmp.path() + kSep + "systemp" + kSep;
  fs::create_directory(system_temp);
  g_temp_path2 = system_temp;
  // run() still sets the ordinary temp path to temp_dir, so both sources answer and the place of
  // the new folder shows which one was used.
  r.fake.temp_path2 = &temp_path2_for_test;
  r.run();
  ASSERT_EQ(r.fake.created.size(), 1u);
  EXPECT_EQ(r.fake.created[0].rfind(system_temp, 0), 0u) << r.fake.created[0];
  EXPECT_TRUE(r.workspaces().empty()) << "nothing below GetTempPathA's folder";
}

// The boxes are compared with these texts character by character, line breaks included, so a
// change to a message in the launcher has to be made here too. F6 and F8 share one text.
const char kF1[] = "Internal error occured.Installation cannot proceed further.\n\nAborting Installation";
const char kF2[] =
    "Could not get the Temp folder location.Installation cannot proceed further.\n\nAborting "
    "Installation";
const char kF3[] =
    "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting "
    "Installation";
const char kF4[] =
    "Could not get the Temp folder name.Installation cannot proceed further.\n\nAborting "
    "Installation";
const char kF5[] =
    "Cannot create folder for extracting installation files.\nInstallation cannot proceed "
    "further.\nAborting Installation";
const char kF6F8[] =
    "Internal error occured while extracting files for installation.\nInstallation cannot "
    "proceed further.\nAborting Installation";
const char kF7[] =
    "The Installation files seems to be corrupt.\nPlease contact your vendor.\nInstallation "
    "cannot proceed further";

// Every start-up failure, with the silent flag set: its message box, then its exit code.
struct FailureCase {
  const char* what;
  // Runs on a fresh StartUpRun before run(), so it can change the image, the fake platform or the
  // file hooks.
  std::function<void(StartUpRun&)> arrange;
  const char* message;
  UINT exit_code;
  // True for the failures that come after the folder is created, from F6 on; the folder then stays
  // behind.
  bool leaves_workspace;
};

TEST(StartUp, EveryFailureShowsItsMessageAndEndsWithItsCode) {
  // Codes are shared between failures, 129 by F3, F6 and F8 for example, so the message has to be
  // checked as well. The disk limit is 50 * 1048576 = 52428800 bytes, and one byte less must fail.
  // In the case with 235 letters the temp path has 237 characters; a folder name of 10, a
  // separator and a file name of 12 bring it to 260, one more than the 259 that fit.
  const FailureCase cases[] = {
      {"F1 own path", [](StartUpRun& r) { r.fake.module_fails = true; }, kF1, 126, false},
      {"F1 own path cut", [](StartUpRun& r) { r.fake.module_cut = true; }, kF1, 126, false},
      {"F2 temp path", [](StartUpRun& r) { r.fake.temp_fails = true; }, kF2, 126, false},
      {"F3 one byte under 50 MB", [](StartUpRun& r) { r.fake.ex_available = 50 * 1048576ull - 1; }, kF3,
       129, false},
      {"F3 query fails", [](StartUpRun& r) { r.fake.ex_fails = true; }, kF3, 129, false},
      {"F4 temp path larger than the buffer", [](StartUpRun& r) { r.fake.temp_too_long = true; }, kF4,
       127, false},
      {"F4 no room below the temp path",
       [](StartUpRun& r) { r.fake.temp_path = kSep + std::string(235, 't') + kSep; }, kF4, 127, false},
      // 233 characters and a separator: the workspace and every 12-character
      // name fit 259, but the scratch file's path not the reader's 255.
      {"F4 no room for the scratch file",
       [](StartUpRun& r) { r.fake.temp_path = kSep + std::string(232, 't') + kSep; }, kF4, 127, false},
      {"F4 every name the search draws is taken",
       [](StartUpRun& r) {
         // Copied, and captured by value, so that the hook does not depend on the run object.
         std::string temp = r.temp_dir;
         r.hooked().before_access = [temp](const std::string& path) {
           // The length picks out the folder names themselves, 10 characters below the temp path,
           // and not files inside them. Creating the folder just before the access check makes
           // every drawn name look taken.
           if (path.rfind(temp, 0) == 0 && path.size() == temp.size() + 10)
             fs::create_directories(path);
         };
       },
       kF4, 127, false},
      {"F4 every name held just after the search",
       [](StartUpRun& r) {
         // Each name the search finds free is taken just before its creation.
         r.fake.before_create = [](const std::string& path) { fs::create_directories(path); };
       },
       kF4, 127, false},
      {"F5 folder not created", [](StartUpRun& r) { r.fake.create_fails = true; }, kF5, 127, false},
      {"F5 no private security to make it with", [](StartUpRun& r) { r.fake.security_fails = true; },
       kF5, 127, false},
      {"F6 own file missing", [](StartUpRun& r) { r.fake.module_path = r.tmp.path() + "/elsewhere.exe"; },
       kF6F8, 129, true},
      {"F6 own file too short",
       [](StartUpRun& r) {
         // Unlike the missing file above, this one opens, but it ends 8 bytes after the trailer's
         // start.
         r.fake.module_path = r.tmp.path() + "/short.exe";
         zk_test::write_file(r.fake.module_path, std::string(zk::kStubTrailerOffset + 8, '\0'));
       },
       kF6F8, 129, true},
      {"F7 payload one byte beyond the end",
       [](StartUpRun& r) {
         // With nothing after the payload, the file ends where the payload does. The fields then
         // claim 10001 bytes from offset 2064, a range that ends one byte past the end of the
         // file.
         r.image.trailing.clear();
         r.image.override_fields = true;
         r.image.offset = std::uint32_t(r.image.stub.size());
         r.image.length = std::uint32_t(r.image.payload.size() + 1);
       },
       kF7, 130, true},
      {"F8 payload copy not created",
       [](StartUpRun& r) {
         r.hooked().fail_open = [](const std::string& p) {
           // Matches by the last 10 characters because the workspace name in front is not known
           // yet; the length test keeps the subtraction from wrapping on shorter paths.
           return p.size() >= 10 && p.compare(p.size() - 10, 10, "ZKDATA.ARJ") == 0;
         };
       },
       kF6F8, 129, true},
      {"F8 short write (disk full)", [](StartUpRun& r) { r.hooked().short_write_by = 1; }, kF6F8, 129,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case, so that no hook, box or folder carries over to the next.
    StartUpRun r;
    c.arrange(r);
    r.run();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_EQ(r.fake.boxes.size(), 1u);
    EXPECT_EQ(r.fake.boxes[0].text, c.message);
    EXPECT_EQ(r.fake.boxes[0].caption, "Installer");
    EXPECT_EQ(r.fake.boxes[0].style, 0x10u);
    EXPECT_EQ(r.fake.boxes[0].owner, nullptr);
    auto ws = r.workspaces();
    if (c.leaves_workspace) {
      ASSERT_EQ(ws.size(), 1u);
      EXPECT_EQ(std::string(r.app.m_szWorkDir), r.temp_dir + ws[0]);
    } else {
      // Only the recorded path is checked here, not the directory: some cases fill it with folders
      // of their own to make the names look taken.
      EXPECT_STREQ(r.app.m_szWorkDir, "");
    }
  }
}

}  // namespace
