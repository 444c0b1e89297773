// The Windows binaries under Wine: the Windows build of zkpack, installers
// packed by zkpack and run end to end, and signed installers.
#include <set>
#include <sstream>

#include "arj/arj.h"
#include "tests/zkpack/test_util.h"
#include "tools/zkpack/names.h"

namespace zktest {
namespace {

// The Windows build of the tool, under Wine, unpacks the same archives to
// the same bytes.
TEST(ExamineWine, Win32ZkpackExtractsEveryMethodByteExact) {
  std::string exe = win32_bin("zkpack.exe");
  ASSERT_TRUE(fs::exists(exe)) << exe << " is missing: build the win32 preset first";
  TempDir t;
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::string archive = method_archive(t, method);
    fs::path dir = t.path() / ("x" + std::to_string(method));
    Result r = run(wine(q(exe) + " extract " + q(archive) + " " + q(dir.string())));
    ASSERT_EQ(r.status, 0) << r.out;
    expect_extracted(dir);
    Result tr = run(wine(q(exe) + " test " + q(archive)));
    EXPECT_EQ(tr.status, 0) << tr.out;
  }
}

// The Windows build of the tool packs too: its installer (its own built-in
// stub, its writer's archives) passes the native tool's checks and the
// archivers, and packing again over it replaces it.
TEST(ExamineWine, Win32ZkpackPacksAnInstaller) {
  std::string exe = win32_bin("zkpack.exe");
  ASSERT_TRUE(fs::exists(exe)) << exe << " is missing: build the win32 preset first";
  TempDir t;
  write_file(t / "inst.exe", "MZ installer");
  for (const auto& [n, b] : binary_files()) write_file(t / ("root/sub/" + n), b);
  std::string setup = t / "setup.exe";
  std::string pack = q(exe) + " pack -o " + q(setup) + " --installer " + q(t / "inst.exe") + " --root " + q(t / "root");
  for (int round = 0; round < 2; ++round) {
    Result r = run(wine(pack));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  Result info = run(zkpack() + " info " + q(setup));
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("sub/noise.bin"), std::string::npos) << info.out;
  EXPECT_EQ(read_file(setup).substr(0, 0x20), read_file(win32_bin("zkstub.exe")).substr(0, 0x20));
  Result x = run(zkpack() + " extract --inner " + q(setup) + " " + q(t / "x"));
  ASSERT_EQ(x.status, 0) << x.out;
  for (const auto& [n, b] : binary_files()) EXPECT_EQ(read_file(t / ("x/" + n)), b) << n;
  EXPECT_EQ(run("7zz t " + q(setup)).status, 0);
  EXPECT_EQ(list_tree(t.path()).size(), 1 + binary_files().size() * 2 + 1) << "temporary files left behind";
}

// Both builds of the tool brand alike: the Windows zkpack under Wine and
// the native one make the same image, byte for byte, from the same icon,
// version information and manifest. (Their payloads differ where the
// archive records the host system and its time; so does the checksum,
// which covers the payload.)
TEST(ExamineWine, Win32ZkpackBrandsAsTheNativeOneDoes) {
  std::string exe = win32_bin("zkpack.exe");
  ASSERT_TRUE(fs::exists(exe)) << exe << " is missing: build the win32 preset first";
  TempDir t;
  write_file(t / "inst.exe", "MZ installer");
  write_file(t / "root/readme.txt", "read me\n");
  std::string ico = t / "app.ico";
  ASSERT_EQ(run("convert -size 64x64 gradient:red-blue -define icon:auto-resize=48,32,16 " + q(ico)).status, 0);
  std::string args = " --installer " + q(t / "inst.exe") + " --root " + q(t / "root") + " --icon " + q(ico) +
                     " --product Twin --company 'Twin Co' --file-version 1.2.3.4 --version-info Comments=both"
                     " --manifest highestAvailable";
  Result w = run(wine(q(exe) + " pack -o " + q(t / "win.exe") + args));
  ASSERT_EQ(w.status, 0) << w.out;
  Result n = run(zkpack() + " pack -o " + q(t / "native.exe") + args);
  ASSERT_EQ(n.status, 0) << n.out;
  auto image = [](std::string bytes) {
    auto le32 = [&](std::size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    std::size_t checksum = le32(0x3C) + 24 + 64;
    bytes.replace(checksum, 4, 4, '\0');
    return bytes.substr(0, le32(0x20));
  };
  std::string a = image(read_file(t / "win.exe")), b = image(read_file(t / "native.exe"));
  EXPECT_GT(a.size(), read_file(win32_bin("zkstub.exe")).size()) << "the branded image is larger than the stub";
  EXPECT_TRUE(a == b) << "the two builds' images differ";
  EXPECT_FALSE(run("wrestool -l --type=16 " + q(t / "win.exe")).out.empty());
}

// Windows itself judges the tool's name rules: every one-character name
// "x?" that the reader accepts, Windows makes as a file of its own unless it
// folds to the same name as one made before it, exactly where the tool's
// case folding says so; every name Windows refuses as invalid, the reader
// refuses too (so the pack refuses it, and neither build of the stub tries).
TEST(NamesWine, WindowsFoldsAndRefusesNamesAsTheToolSays) {
  TempDir t;
  fs::create_directories(t.path() / "names");
  Result r = run(wine(q(ZK_NAMES_PROBE) + " " + q("Z:" + (t.path() / "names").string())));
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("code page 1252"), std::string::npos) << r.out;
  std::map<int, std::string> said;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    unsigned byte = 0;
    char what[32] = {0};
    if (line.size() > 3 && line[2] == ' ' && std::sscanf(line.c_str(), "%2X %31[a-z0-9 ]", &byte, what) == 2)
      said[static_cast<int>(byte)] = what;
  }
  ASSERT_EQ(said.size(), 0xE0u) << r.out;
  std::set<std::string> folded;
  int accepted = 0, folded_away = 0;
  for (int b = 0x20; b <= 0xFF; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    std::string name = std::string("x") + static_cast<char>(b);
    ArjEntryInfo info{};
    info.file_name = name.c_str();
    info.min_version = 1;
    bool refused = arj_check_entry(&info) != 0;
    if (said[b] == "invalid") {
      EXPECT_TRUE(refused) << "Windows refuses it";
    }
    if (refused) continue;
    ++accepted;
    bool fresh = folded.insert(zkpack::fold_case(name)).second;
    if (!fresh) ++folded_away;
    EXPECT_EQ(said[b], fresh ? "made" : "exists");
  }
  // The letters of both cases are all there: 26 ASCII, 30 accented, 4 more.
  EXPECT_EQ(folded_away, 60);
  EXPECT_GT(accepted, 200);
}

// The Windows sample, packed with the built-in stub, run under Wine; the
// sample installer writes what it was given to ZK_SAMPLE_REPORT.
struct WineRun {
  Result result;
  std::string report;
  fs::path workspace;  // on the Unix side
};

std::string pack_sample(const TempDir& t, const std::string& extra) {
  std::string setup = t / "setup.exe";
  Result p = run(zkpack() + " pack -o " + q(setup) + " --installer " + q(win32_bin("sample_installer.exe")) +
                 " --cleanup " + q(win32_bin("sample_cleanup.exe")) + " --outer " +
                 q(source_dir() + "/samples/outer") + " --root " + q(source_dir() + "/samples/files") + " " + extra);
  EXPECT_EQ(p.status, 0) << p.out;
  return setup;
}

// As Wine's default Windows version, or as Windows version `version`.
WineRun run_under_wine(const TempDir& t, const std::string& setup, const std::string& version = "") {
  WineRun w;
  std::string report = t / "report.txt";
  // The sample reads these from its environment; the report path in the
  // Unix file system as Wine's drive Z: shows it.
  std::string env = "ZK_SAMPLE_REPORT=" + q("Z:" + report) + " ZK_SAMPLE_EXIT=3 ZK_SAMPLE_CLOSE_AFTER=1 ";
  std::string args = "'/ZKPATH=C:\\Product'";
  w.result = run(env + (version.empty() ? wine(q(setup) + " " + args) : wine_as(version, setup, args)));
  w.report = read_file(report);
  std::size_t at = w.report.find("Folder:\r\n  ");
  if (at != std::string::npos) {
    std::string win = w.report.substr(at + 11, w.report.find("\r\n", at + 11) - at - 11);
    Result u = run(wine_path_command(win));
    w.workspace = u.out.substr(0, u.out.find('\n'));
  }
  return w;
}

TEST(InstallerWine, SampleUnpacksBothStagesAndPassesTheExitCode) {
  ASSERT_TRUE(fs::exists(win32_bin("sample_installer.exe")));
  TempDir t;
  std::string setup = pack_sample(t, "");
  WineRun w = run_under_wine(t, setup);
  EXPECT_EQ(w.result.status, 3) << w.result.out;
  EXPECT_NE(w.report.find("inst.exe /STANDARD C:\\Product"), std::string::npos) << w.report;
  for (const char* name : {"INST.EXE", "ZKDELTMP.EXE", "license.txt", "ROOT.ARJ", "blob.bin", "notes.txt",
                           "settings.ini", "readme.txt"})
    EXPECT_NE(w.report.find(std::string("  ") + name + "\r\n"), std::string::npos) << name << "\n" << w.report;
  ASSERT_FALSE(w.workspace.empty()) << w.report;
  EXPECT_EQ(read_file((w.workspace / "blob.bin").string()), read_file(source_dir() + "/samples/files/data/blob.bin"));
  EXPECT_EQ(read_file((w.workspace / "INST.EXE").string()), read_file(win32_bin("sample_installer.exe")));
}

TEST(InstallerWine, SilentRunGivesTheInstallerSilent) {
  TempDir t;
  WineRun w = run_under_wine(t, pack_sample(t, "--silent"));
  EXPECT_EQ(w.result.status, 3) << w.result.out;
  EXPECT_NE(w.report.find("inst.exe /SILENT C:\\Product"), std::string::npos) << w.report;
}

// Installers are signed after packing: the signature covers the trailer and
// the payload, lies after the payload, and the signed installer still runs.
TEST(InstallerWine, SignedInstallerVerifiesRunsAndShowsItsSignature) {
  TempDir t;
  std::string setup = pack_sample(t, "");
  std::string cert, key;
  make_signing_cert(t.path(), &cert, &key);
  std::string signed_exe = t / "signed.exe";
  Result s = run("osslsigncode sign -certs " + q(cert) + " -key " + q(key) + " -n 'zkpack sample' -in " + q(setup) +
                 " -out " + q(signed_exe));
  ASSERT_EQ(s.status, 0) << s.out;
  Result v = run("osslsigncode verify -CAfile " + q(cert) + " -in " + q(signed_exe));
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("Signature verification: ok"), std::string::npos) << v.out;

  Result info = run(zkpack() + " info " + q(signed_exe));
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("then an Authenticode signature at"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("verdict: the stub unpacks everything"), std::string::npos) << info.out;

  // The signed file cannot be packed again: that would break the signature.
  Result again = run(zkpack() + " pack -o " + q(t / "again.exe") + " --replace --stub " + q(signed_exe) +
                     " --payload " + q(t / "whatever.arj"));
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("carries an Authenticode signature"), std::string::npos) << again.out;

  WineRun w = run_under_wine(t, signed_exe);
  EXPECT_EQ(w.result.status, 3) << w.result.out;
  EXPECT_NE(w.report.find("inst.exe /STANDARD"), std::string::npos) << w.report;
}

// The installer as its author ships it: branded by one zkpack command,
// signed, and run end to end on Windows XP, 7 and 10 as Wine plays them.
// Its resources are read by wrestool and by Windows' own functions (the
// probe: FindResource, LoadIcon, GetFileVersionInfo, MapFileAndCheckSum).
struct WindowsVersion {
  const char* setting;   // winecfg's name; XP as the 64-bit prefix knows it
  const char* reported;  // what GetVersionEx tells a program without a manifest
};

class BrandedInstallerWine : public testing::TestWithParam<WindowsVersion> {};

TEST_P(BrandedInstallerWine, ShowsItsBrandingVerifiesAndRuns) {
  const WindowsVersion& v = GetParam();
  TempDir t;
  std::string ico = t / "app.ico";
  ASSERT_EQ(run("convert -size 128x128 gradient:navy-gold -define icon:auto-resize=48,32,16 " + q(ico)).status, 0);
  std::string setup = pack_sample(t, "--icon " + q(ico) + " --product 'Sample Product' --company 'Sample Co'"
                                     " --file-version 3.1.4.1 --copyright 'Copyright Sample Co' --manifest asInvoker");
  std::string cert, key;
  make_signing_cert(t.path(), &cert, &key);
  std::string signed_exe = t / "signed.exe";
  ASSERT_EQ(run("osslsigncode sign -certs " + q(cert) + " -key " + q(key) + " -n Sample -in " + q(setup) + " -out " +
                q(signed_exe)).status, 0);
  Result verify = run("osslsigncode verify -CAfile " + q(cert) + " -in " + q(signed_exe));
  EXPECT_NE(verify.out.find("Signature verification: ok"), std::string::npos) << verify.out;
  Result listing = run("wrestool -l " + q(signed_exe));
  for (const char* r : {"--type=3 --name=3 ", "--type=14 --name=128 ", "--type=16 --name=1 ", "--type=24 --name=1 "})
    EXPECT_NE(listing.out.find(r), std::string::npos) << r << "\n" << listing.out;

  // Each version runs copies of its own names, which carry the setting.
  std::string probe_exe = t / (std::string("res_probe-") + v.setting + ".exe");
  std::string setup_exe = t / (std::string("setup-") + v.setting + ".exe");
  fs::copy_file(ZK_RES_PROBE, probe_exe);
  fs::copy_file(signed_exe, setup_exe);
  Result probe = run(wine_as(v.setting, probe_exe, q(setup_exe) + " 2>/dev/null"));
  EXPECT_EQ(probe.status, 0) << probe.out;
  for (const std::string& line :
       {std::string("windows: ") + v.reported, std::string("group 128: 3 images"),
        std::string("image 48x48 32 bits: found"), std::string("image 16x16 32 bits: found"),
        std::string("LoadIcon 128: 32x32"), std::string("manifest: asInvoker"),
        std::string("fixed file version: 3.1.4.1"), std::string("translation: 0409 1200"),
        std::string("ProductName: Sample Product"), std::string("CompanyName: Sample Co"),
        std::string("FileVersion: 3.1.4.1"), std::string("LegalCopyright: Copyright Sample Co"),
        std::string("checksum: matches")})
    EXPECT_NE(probe.out.find(line), std::string::npos) << line << "\n" << probe.out;

  WineRun w = run_under_wine(t, setup_exe, v.setting);
  EXPECT_EQ(w.result.status, 3) << w.result.out;
  EXPECT_NE(w.report.find("inst.exe /STANDARD C:\\Product"), std::string::npos) << w.report;
  ASSERT_FALSE(w.workspace.empty()) << w.report;
  EXPECT_EQ(read_file((w.workspace / "blob.bin").string()), read_file(source_dir() + "/samples/files/data/blob.bin"));
}

INSTANTIATE_TEST_SUITE_P(Versions, BrandedInstallerWine,
                         testing::Values(WindowsVersion{"winxp64", "5.2"}, WindowsVersion{"win7", "6.1"},
                                         WindowsVersion{"win10", "6.2"}),
                         [](const testing::TestParamInfo<WindowsVersion>& i) { return std::string(i.param.setting); });

}  // namespace
}  // namespace zktest
