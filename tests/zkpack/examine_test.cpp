// zkpack list, test, extract and info over archives the ARJ archiver made
// (every method, text and binary) and over installers.
#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// Each test makes its archives or installers in a temporary directory of its own, runs the zkpack
// program on them as a separate process, and judges it by exit status, by fragments of its output
// and by the files it leaves. Status 0 stands for success, 1 for an archive or file that fails, 2
// for a wrong command line. Listing, testing and extraction are checked against the same input, so
// a difference between the commands shows up. Runs whose files must not mix extract into separate
// directories, because extract leaves existing files as they are.
TEST(Examine, ListTestExtractEveryMethodByteExact) {
  TempDir t;
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::string archive = method_archive(t, method);

    Result l = run(zkpack() + " list " + q(archive));
    ASSERT_EQ(l.status, 0) << l.out;
    // One line per entry: number, method, type, sizes, CRC, stored name.
    EXPECT_NE(l.out.find("sub/noise.bin"), std::string::npos) << l.out;
    // Two spaces after the 7 make this the row of the seventh entry; the total checked below has
    // one space and the word "entries" instead.
    EXPECT_NE(l.out.find("     7  "), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("  text  "), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("     7 entries"), std::string::npos) << l.out;
    // The padding is part of the expected text: it ties the method to the binary type and the size
    // in one row. A bare digit such as "4" could match in a size or a CRC.
    EXPECT_NE(l.out.find("       " + std::to_string(method) + "  binary       42110"), std::string::npos) << l.out;

    Result tr = run(zkpack() + " test " + q(archive));
    EXPECT_EQ(tr.status, 0) << tr.out;
    EXPECT_NE(tr.out.find("7 entries OK"), std::string::npos) << tr.out;

    // One directory for each method, x0 to x4. With a shared one, files from the first method
    // would be kept and would hide a wrong result from a later one.
    fs::path dir = t.path() / ("x" + std::to_string(method));
    Result x = run(zkpack() + " extract " + q(archive) + " " + q(dir.string()));
    ASSERT_EQ(x.status, 0) << x.out;
    expect_extracted(dir);
  }
}

TEST(Examine, ListShowsTheArchiversCrc) {
  TempDir t;
  // These nine digits are the customary CRC-32 test input, so the expected value comes from
  // outside the code under test.
  write_file(t / "src/abc.txt", "123456789");
  arj_add(t.path() / "src", t / "a.arj", "-m1", {"abc.txt"});
  Result l = run(zkpack() + " list " + q(t / "a.arj"));
  EXPECT_NE(l.out.find("CBF43926  abc.txt"), std::string::npos) << l.out;  // the CRC-32 check value
}

TEST(Examine, TestNamesEachFailingEntryAndExtractStopsThere) {
  TempDir t;
  // Method 0 stores the data as it is, so a changed byte has no decoder to upset and shows up
  // purely as a CRC mismatch.
  std::string archive = method_archive(t, 0);
  std::string crc_archive = t / "damaged.arj";
  fs::copy_file(archive, crc_archive);
  // Entry 2 is the first with data in the archive's order.
  flip_byte(crc_archive, entry_data_offset(crc_archive, 2) + 10);
  // The second damage lies behind the first: test must go on past entry 2 to report entry 4, while
  // extract must end at entry 2.
  patch_header(crc_archive, 4, 5, 7);  // method 7: unsupported

  Result r = run(zkpack() + " test " + q(crc_archive));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("zkpack: " + crc_archive + ": entry 2 \"sub/noise.bin\": CRC mismatch (106)"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": entry 4 \"sub/runs.bin\": unsupported method (112)"), std::string::npos) << r.out;

  fs::path dir = t.path() / "x";
  r = run(zkpack() + " extract " + q(crc_archive) + " " + q(dir.string()));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("entry 2 \"sub/noise.bin\": CRC mismatch (106)"), std::string::npos) << r.out;
  // As the stub: entry 1 is in place, nothing from entry 2 on, no scratch file.
  EXPECT_EQ(list_tree(dir), std::vector<std::string>{"empty.bin"});
}

TEST(Examine, ExtractNeverReplacesAFileInAnyCase) {
  TempDir t;
  std::string archive = method_archive(t, 1);
  fs::path dir = t.path() / "x";
  // The kept file differs from the entry's name in case alone. The entry is sub/noise.bin, but
  // extraction drops the stored directory, so the two meet in the same place.
  write_file((dir / "NOISE.BIN").string(), "keep me");
  Result r = run(zkpack() + " extract " + q(archive) + " " + q(dir.string()));
  // A file left in place is reported but does not count as a failure.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("zkpack: " + (dir / "noise.bin").string() + ": exists, not replaced"), std::string::npos)
      << r.out;
  EXPECT_EQ(read_file((dir / "NOISE.BIN").string()), "keep me");
  EXPECT_FALSE(fs::exists(dir / "noise.bin"));  // no second file beside the kept one
  // This entry must still come out whole, which shows that a kept file does not end the
  // extraction.
  EXPECT_EQ(read_file((dir / "runs.bin").string()), binary_files()["runs.bin"]);
}

// A stage of more entries than the stub counts is failed by the stub as a
// whole, before any entry is extracted: test and extract say so and fail
// too, and extract writes nothing. One entry fewer is a stage like any other.
TEST(Examine, MoreEntriesThanTheStubCountsFailTestAndExtract) {
  TempDir t;
  struct Case {
    int entries;
    // 32767 is the largest value of a signed 16-bit number, so the two cases sit directly on
    // either side of the limit.
    bool fits;
  } cases[] = {{32767, true}, {32768, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    fs::path src = t.path() / ("src" + std::to_string(c.entries));
    fs::create_directories(src);
    // Empty files are enough, since what matters here is the number of entries and not their data.
    for (int i = 0; i < c.entries; ++i) std::fclose(std::fopen((src / ("f" + std::to_string(i))).c_str(), "wb"));
    std::string archive = t / (std::to_string(c.entries) + ".arj");
    // Running arj inside the directory without naming files avoids a command line with tens of
    // thousands of names.
    Result a = run("cd " + q(src.string()) + " && arj a -y " + q(archive) + " >/dev/null");
    ASSERT_EQ(a.status, 0) << a.out;
    std::string says = std::to_string(c.entries) + " entries, more than the stub counts (32767): the stub fails this stage";

    Result tr = run(zkpack() + " test " + q(archive));
    EXPECT_EQ(tr.status, c.fits ? 0 : 1) << tr.out;
    // Comparing the two truth values checks both directions: the message must appear for 32768
    // entries and must be absent for 32767.
    EXPECT_EQ(tr.out.find(says) != std::string::npos, !c.fits) << tr.out;
    fs::path dir = t.path() / ("x" + std::to_string(c.entries));
    Result x = run(zkpack() + " extract " + q(archive) + " " + q(dir.string()));
    EXPECT_EQ(x.status, c.fits ? 0 : 1) << x.out;
    EXPECT_EQ(x.out.find(says) != std::string::npos, !c.fits) << x.out;
    EXPECT_EQ(list_tree(dir).size(), c.fits ? static_cast<std::size_t>(c.entries) : 0u);
  }
}

// An installer given as FILE: its payload; with --inner, the ROOT.ARJ inside.
TEST(Examine, InstallerAndInnerArchive) {
  TempDir t;
  write_file(t / "inst.exe", "MZ installer");
  fs::path root = t.path() / "root";
  for (const auto& [n, b] : binary_files()) write_file((root / "bin" / n).string(), b);
  std::string setup = t / "setup.exe";
  Result p = run(pack_cmd() + " -o " + q(setup) + " --installer " + q(t / "inst.exe") + " --root " + q(root.string()));
  ASSERT_EQ(p.status, 0) << p.out;

  Result l = run(zkpack() + " list " + q(setup));
  EXPECT_EQ(l.status, 0) << l.out;
  EXPECT_NE(l.out.find("INST.EXE"), std::string::npos);
  EXPECT_NE(l.out.find("ROOT.ARJ"), std::string::npos);
  Result li = run(zkpack() + " list --inner " + q(setup));
  EXPECT_EQ(li.status, 0) << li.out;
  EXPECT_NE(li.out.find("bin/noise.bin"), std::string::npos) << li.out;
  // With --inner the outer archive's entries must be gone from the listing, not merely joined by
  // the inner ones.
  EXPECT_EQ(li.out.find("INST.EXE"), std::string::npos) << li.out;

  EXPECT_EQ(run(zkpack() + " test " + q(setup)).status, 0);
  EXPECT_EQ(run(zkpack() + " test --inner " + q(setup)).status, 0);

  // Both levels go into one directory, which works because their names do not collide. The &&
  // makes the single status cover both runs.
  Result x = run(zkpack() + " extract " + q(setup) + " " + q(t / "x") + " && " + zkpack() + " extract --inner " +
                 q(setup) + " " + q(t / "x"));
  ASSERT_EQ(x.status, 0) << x.out;
  std::vector<std::string> expected{"INST.EXE", "ROOT.ARJ"};
  for (const auto& [n, b] : binary_files()) {
    // The inner entries are stored under bin/ but land directly in x, so the bare name is
    // expected.
    expected.push_back(n);
    EXPECT_EQ(read_file(t / ("x/" + n)), b);
  }
  // The lists are compared element by element, so the expected names, gathered from two sources,
  // have to be put in order first.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_tree(t.path() / "x"), expected);

  Result info = run(zkpack() + " info " + q(setup));
  EXPECT_EQ(info.status, 0) << info.out;
  for (const char* part : {"payload_offset", "payload_length", "silent_flag 0", "stage 1, ZKDATA.ARJ",
                           "stage 2, ROOT.ARJ", "bin/window.bin", "nothing; the payload ends the file",
                           "verdict: the stub unpacks everything"})
    EXPECT_NE(info.out.find(part), std::string::npos) << part << "\n" << info.out;

  // Filler after the payload is named as such, and ignored by the reader.
  std::string bytes = read_file(setup);
  write_file(setup, bytes + std::string(100, '\xAA'));
  info = run(zkpack() + " info " + q(setup));
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("100 bytes of filler"), std::string::npos) << info.out;
}

TEST(Examine, FailuresAndUsage) {
  TempDir t;
  write_file(t / "noise", random_bytes(1000, 5));
  // The stub by itself is an executable to which no payload has been added.
  write_file(t / "plain.exe", read_file(test_stub()));
  // An installer cut short inside its payload.
  write_file(t / "inst.exe", "MZ");
  write_file(t / "root/a.txt", "a");
  Result packed = run(pack_cmd() + " -o " + q(t / "cut.exe") + " --installer " + q(t / "inst.exe") + " --root " +
                      q(t / "root"));
  ASSERT_EQ(packed.status, 0) << packed.out;
  std::string cut = read_file(t / "cut.exe");
  // One byte is the smallest possible cut: the payload ends the file, so its recorded end now lies
  // one byte past the file's end.
  write_file(t / "cut.exe", cut.substr(0, cut.size() - 1));
  // The usage cases show that arguments are judged before the file: "noise" gives 1 under test,
  // but 2 under extract without a DIR, and --bogus is reported although x does not exist.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"list " + q(t / "missing.arj"), 1, "missing.arj: no such file"},
      {"test " + q(t / "noise"), 1, "not an ARJ archive (111)"},
      {"list " + q(t / "plain.exe"), 1, "plain.exe: an executable that carries no payload"},
      {"list --inner " + q(method_archive(t, 2)), 1, "holds no ROOT.ARJ"},
      {"info " + q(t / "cut.exe"), 1, "its payload lies beyond the end of the file"},
      {"info " + q(t / "noise"), 1, "not an ARJ archive (111)"},
      {"extract " + q(t / "noise"), 2, "extract: give FILE and DIR"},
      {"list", 2, "list: give one FILE"},
      {"test --bogus x", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    Result r = run(zkpack() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
}  // namespace zktest
