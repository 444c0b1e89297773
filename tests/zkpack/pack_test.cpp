// zkpack pack: the installer it writes (stub, payload, trailer), and every
// refusal, each of which must leave nothing behind.
#include <functional>
#include <map>

#include "tests/zkpack/test_util.h"

namespace zktest {
namespace {

// Builds the value from the highest byte down, so the byte at `at` ends up lowest: 00 02 01 00
// gives 0, 1, 0x102 and then 0x10200. Nothing checks the range, so the caller must know that four
// bytes follow `at`.
uint32_t le32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  // Where char is signed, a byte of 0x80 or more would turn negative without the cast, and its
  // sign bits would overwrite the bytes already shifted up.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// An installer program and a root folder of two files.
std::string good_parts(const TempDir& t) {
  // The string returned holds neither -o nor --stub, so that each test can add its own. Several
  // expected messages depend on these two root files: a name sorting between data/ and readme.txt
  // becomes entry 2 of ROOT.ARJ.
  write_file(t / "parts/inst.exe", "MZ pretend installer");
  write_file(t / "parts/root/readme.txt", "read me\n");
  // The same two arguments give the same bytes again, which is how later tests know what to expect
  // after extraction.
  write_file(t / "parts/root/data/values.bin", random_bytes(5000, 7));
  return "--installer " + q(t / "parts/inst.exe") + " --root " + q(t / "parts/root");
}

// An archive made by the ARJ archiver of the given files (name, bytes).
std::string arj_archive(const TempDir& t, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& options = "-m1") {
  // Each archive gets a source folder named after it, so the files for ROOT.ARJ and those for the
  // payload around it do not mix within one TempDir.
  fs::path dir = t.path() / ("src-" + name);
  std::vector<std::string> names;
  for (const auto& [n, bytes] : files) {
    write_file((dir / n).string(), bytes);
    names.push_back(n);
  }
  std::string archive = t / name;
  arj_add(dir, archive, options, names);
  return archive;
}

// A payload holding INST.EXE and a ROOT.ARJ of the given files.
std::string payload_with_root(const TempDir& t, const std::vector<std::pair<std::string, std::string>>& root_files,
                              const std::vector<std::pair<std::string, std::string>>& outer_files = {}) {
  // The inner archive has to be finished first, since its bytes become an entry of the outer one.
  // The outer one is stored (-m0), while ROOT.ARJ takes the default, -m1.
  std::string root = arj_archive(t, "ROOT.ARJ", root_files);
  std::vector<std::pair<std::string, std::string>> outer = outer_files;
  outer.push_back({"INST.EXE", "MZ pretend"});
  outer.push_back({"ROOT.ARJ", read_file(root)});
  return arj_archive(t, "payload.arj", outer, "-m0");
}

// One way to make the pack refuse. The setup works in a fresh folder, and whether its arguments
// contain --stub decides which command the test runs.
struct Refusal {
  const char* name;
  // Prepares the case and returns the arguments after "pack -o OUT".
  std::function<std::string(const TempDir&)> setup;
  const char* message;  // part of the one-line message
};

// Built on the first call and kept until the program ends, so the reference stays valid. The
// setups capture nothing and get everything through the TempDir they are given.
const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases = {
      {"stub is not an executable",
       [](const TempDir& t) {
         write_file(t / "stub.exe", "just some text, no MZ");
         return "--stub " + q(t / "stub.exe") + " " + good_parts(t);
       },
       "not an MZ/PE executable"},
      {"stub has an MZ header but no PE image",
       [](const TempDir& t) {
         // Long enough for the 64-byte DOS header, so the length alone does not rule it out. The
         // field at 0x3C, which should lead to the PE header, is zero and leads back to "MZ",
         // where no PE signature stands.
         write_file(t / "stub.exe", "MZ" + std::string(200, '\0'));
         return "--stub " + q(t / "stub.exe") + " " + good_parts(t);
       },
       "not an MZ/PE executable"},
      {"stub already carries a payload",
       [](const TempDir& t) {
         // The same parts are packed twice. The first run shows that they are acceptable, which
         // leaves the stub as the one thing to refuse in the second.
         std::string parts = good_parts(t);
         Result r = run(pack_cmd() + " -o " + q(t / "first.exe") + " " + parts);
         // EXPECT rather than ASSERT, here and in the other setups: a fatal assertion returns
         // without a value, which a function returning a string cannot do.
         EXPECT_EQ(r.status, 0) << r.out;
         return "--stub " + q(t / "first.exe") + " " + parts;
       },
       "already carries a payload"},
      {"stub carries an Authenticode signature",
       [](const TempDir& t) {
         std::string cert, key;
         make_signing_cert(t.path(), &cert, &key);
         // Signs into a new file, so the test stub shared by the other tests is left alone. An
         // Authenticode signature covers the header bytes where the trailer goes, so writing the
         // trailer would break it.
         Result r = run("osslsigncode sign -certs " + q(cert) + " -key " + q(key) + " -in " + q(test_stub()) +
                        " -out " + q(t / "signed.exe"));
         EXPECT_EQ(r.status, 0) << r.out;
         return "--stub " + q(t / "signed.exe") + " " + good_parts(t);
       },
       "carries an Authenticode signature"},
      {"payload is not an archive",
       [](const TempDir& t) {
         write_file(t / "payload.arj", random_bytes(3000, 1));
         return "--payload " + q(t / "payload.arj");
       },
       "not an archive the reader reads: not an ARJ archive (111)"},
      {"payload ends without an end marker",
       [](const TempDir& t) {
         // Stored, so that the data of entry 1 is exactly the two bytes "MZ" and the start of the
         // next header can be worked out.
         std::string a = arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"b.txt", "bbbb"}}, "-m0");
         // Cut inside entry 2's header: entry 1 reads, then the walk stops.
         long first_data = entry_data_offset(a, 1);
         // Entry 2's header starts two bytes after first_data. The ten bytes kept of it are its id
         // and size (four bytes) and the first six of the header proper, so the header announces
         // more than the file holds.
         write_file(a, read_file(a).substr(0, static_cast<std::size_t>(first_data) + 2 + 10));
         return "--payload " + q(a);
       },
       "damaged after entry 1"},
      {"entry with method 5",
       [](const TempDir& t) {
         std::string a = payload_with_root(t, {{"a.txt", "aaa"}});
         // Offsets given to patch_header count from behind the header's id and size, four bytes
         // in. Byte 5 there is the method; byte 2, changed in the next case, is the version needed
         // to extract.
         patch_header(a, 1, 5, 5);
         return "--payload " + q(a);
       },
       "unsupported method (112)"},
      {"entry needing version 4",
       [](const TempDir& t) {
         std::string a = payload_with_root(t, {{"a.txt", "aaa"}});
         patch_header(a, 1, 2, 4);
         return "--payload " + q(a);
       },
       "unsupported version (114)"},
      {"encrypted entry",
       [](const TempDir& t) {
         // Just the inner archive is encrypted; the payload around it reads normally. The refusal
         // therefore shows that the entries of ROOT.ARJ are checked too.
         std::string root = arj_archive(t, "ROOT.ARJ", {{"secret.txt", "hush"}}, "-m1 -gpassword");
         return "--payload " + q(arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"ROOT.ARJ", read_file(root)}}));
       },
       "encrypted entry (108)"},
      {"directory entry",
       [](const TempDir& t) {
         fs::create_directories(t.path() / "src/dir/sub");
         write_file(t / "src/INST.EXE", "MZ");
         write_file(t / "src/dir/sub/f.txt", "f");
         // Called directly instead of through arj_archive, because the entry wanted is the folder
         // itself, which these switches have the archiver store.
         arj_add(t.path() / "src", t / "payload.arj", "-r -a1", {"INST.EXE", "dir"});
         return "--payload " + q(t / "payload.arj");
       },
       "unsupported file type (113)"},
      {"entry named after a device",
       [](const TempDir& t) {
         // Windows takes CON for the console whatever extension follows, so CON.TXT would not
         // become a file.
         return "--payload " + q(arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"CON.TXT", "con"}}));
       },
       "unsafe entry name (107)"},
      {"entry whose data does not match its CRC",
       [](const TempDir& t) {
         std::string a = arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"b.bin", random_bytes(100, 3)}}, "-m0");
         // Entry 2 is stored, so its 100 bytes lie in the archive as they are and byte 50 is in
         // the middle of them. No decoder can stumble over the change; the CRC alone shows it.
         flip_byte(a, entry_data_offset(a, 2) + 50);
         return "--payload " + q(a);
       },
       "\"b.bin\": CRC mismatch (106)"},
      {"inner archive that is no archive",
       [](const TempDir& t) {
         // The archiver computes a correct CRC for these random bytes, so the outer entry passes
         // and the refusal has to come from opening it as an archive.
         return "--payload " +
                q(arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"ROOT.ARJ", random_bytes(2000, 4)}}));
       },
       "ROOT.ARJ: not an archive the reader reads"},
      {"entry of ROOT.ARJ reaching a file of the payload",
       [](const TempDir& t) {
         // Both stages unpack into one workspace without their folders, and Windows ignores case.
         // docs/readme.txt and Readme.TXT are therefore one file there.
         return "--payload " + q(payload_with_root(t, {{"Readme.TXT", "inner"}}, {{"docs/readme.txt", "outer"}}));
       },
       "reaches the same file \"Readme.TXT\""},
      {"two files of the root folder reaching one name",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // Sorts before readme.txt, so the name met second, the one the message quotes, is
         // "readme.txt".
         write_file(t / "parts/root/other/README.TXT", "another readme");
         return parts;
       },
       "reaches the same file \"readme.txt\""},
      {"outer file named like the installer",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // The program given with --installer is packed as INST.EXE, so an outer file of that name
         // in any case collides with it.
         write_file(t / "outer/Inst.Exe", "a second installer");
         return parts + " --outer " + q(t / "outer");
       },
       "reaches the same file \"Inst.Exe\""},
      {"file named like the stub's scratch file",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         write_file(t / "parts/root/newfile.tmp", "x");
         return parts;
       },
       "the stub's scratch file"},
      {"entry named like the stub's argument file",
       [](const TempDir& t) { return "--payload " + q(payload_with_root(t, {{"rpara.dat", "args"}})); },
       "the stub's argument file"},
      {"name longer than the reader keeps",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         std::string deep = "parts/root";
         for (int i = 0; i < 6; ++i) deep += "/" + std::string(90, 'd');
         // The name below the root has 554 characters: six folders of 90, five slashes between
         // them, and the nine of "/file.txt". Each part is short enough for the file system, and
         // the last is well under the limit for a file name, so just the whole is too long.
         write_file(t / (deep + "/file.txt"), "deep");
         return parts;
       },
       "a name of more than 511 characters"},
      {"file of the root folder named with a character Windows refuses",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         write_file(t / "parts/root/docs/what?.txt", "?");
         return parts;
       },
       "docs/what?.txt (ROOT.ARJ entry 2): the stub cannot extract it: unsafe entry name (107)"},
      {"entry named with a character Windows refuses",
       [](const TempDir& t) { return "--payload " + q(payload_with_root(t, {{"a|b.txt", "pipe"}})); },
       "ROOT.ARJ entry 1 \"a|b.txt\": the stub cannot extract it: unsafe entry name (107)"},
      {"entry named after a port with a superscript digit",
       [](const TempDir& t) { return "--payload " + q(payload_with_root(t, {{"COM\xB9.TXT", "port"}})); },
       "ROOT.ARJ entry 1 \"COM\xB9.TXT\": the stub cannot extract it: unsafe entry name (107)"},
      {"file of the root folder named after a printer port with a superscript digit",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // 0xB3 is a superscript three in Windows-1252, and Windows counts the superscripts one to
         // three as port digits, so this is LPT3 with an extension.
         write_file(t / "parts/root/lpt\xB3.log", "port");
         return parts;
       },
       "lpt\xB3.log (ROOT.ARJ entry 2): the stub cannot extract it: unsafe entry name (107)"},
      {"entries differing only in the case of an accented letter",
       [](const TempDir& t) {
         // In Windows-1252 0xE9 and 0xC9 are the small and the capital e with an acute accent,
         // 0x20 apart like ASCII letters. A comparison that folds A to Z alone would let the pair
         // through.
         return "--payload " + q(payload_with_root(t, {{"\xE9t\xE9.txt", "summer"}, {"\xC9T\xC9.TXT", "SUMMER"}}));
       },
       "reaches the same file \"\xC9T\xC9.TXT\" as ROOT.ARJ entry 1 \"\xE9t\xE9.txt\""},
      {"files of the root folder differing only in the case of letters Windows-1252 puts apart",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // These pairs do not follow the usual distance of 0x20 between cases: 0x9A and 0x8A are
         // 0x10 apart, 0xFF and 0x9F are 0x60 apart. Folding by a fixed distance would miss both.
         write_file(t / "parts/root/a/\x9Aum\xFF.txt", "lower");  // šumÿ
         write_file(t / "parts/root/b/\x8AUM\x9F.TXT", "upper");  // ŠUMŸ
         return parts;
       },
       "reaches the same file \"\x8AUM\x9F.TXT\" as "},
      {"file name longer than fits the stub's paths",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // 117 and the four of ".txt" make 121, one more than fits. The test of names at the edges
         // packs one of 116 and four, exactly 120.
         write_file(t / ("parts/root/" + std::string(117, 'n') + ".txt"), "long");
         return parts;
       },
       ".txt (ROOT.ARJ entry 2): a name of 121 characters, more than the 120 that fit"},
      {"entry of ROOT.ARJ whose stored name has a \"..\" part",
       [](const TempDir& t) {
         std::string root = arj_archive(t, "ROOT.ARJ", {{"ab/up.txt", "up"}});
         // The archiver stores no ".." part: its "ab" becomes ".." by hand.
         std::string bytes = read_file(root);
         std::size_t name = bytes.find("ab/up.txt");
         // Searches backwards from the name for the two-byte id that opens an ARJ header, to find
         // where this entry's header starts. Taking that and four more from the name's position
         // gives the offset patch_header expects.
         std::size_t header = bytes.rfind("\x60\xEA", name);
         EXPECT_NE(header, std::string::npos);
         // Two dots replace two letters, so the name keeps its length and the header its size.
         patch_header(root, 1, name - (header + 4), '.');
         patch_header(root, 1, name - (header + 4) + 1, '.');
         // Read again from the disk, because `bytes` still holds the archive as it was before the
         // patches.
         return "--payload " + q(arj_archive(t, "payload.arj", {{"INST.EXE", "MZ"}, {"ROOT.ARJ", read_file(root)}}, "-m0"));
       },
       "ROOT.ARJ entry 1 \"../up.txt\": a name with a \"..\" part"},
      {"link to nothing below the root folder",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // A link's target counts from the folder the link is in, so this one leads to
         // parts/gone.txt, which no step creates.
         fs::create_symlink("../gone.txt", t.path() / "parts/root/dangling.txt");
         return parts;
       },
       "dangling.txt: a link to nothing"},
      {"link below the root folder back to a folder above it",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // From data/ the target ".." is the root folder itself. The pack follows links to
         // folders, so without a refusal data/up/data/up and so on would have no end.
         fs::create_directory_symlink("..", t.path() / "parts/root/data/up");
         return parts;
       },
       "data/up: a link back to the folder"},
      {"payload without INST.EXE",
       [](const TempDir& t) { return "--payload " + q(arj_archive(t, "payload.arj", {{"setup.exe", "MZ"}})); },
       "no INST.EXE in either stage"},
      {"more than 32767 entries in a stage",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // With the two files of good_parts this makes 32769. The limit, 32767, is the largest
         // signed 16-bit number. If a file could not be created, the count in the message would
         // differ and the case would fail.
         for (int i = 0; i < 32767; ++i) {
           std::FILE* f = std::fopen((t / ("parts/root/f" + std::to_string(i))).c_str(), "wb");
           if (f) std::fclose(f);
         }
         return parts;
       },
       "32769 entries, more than the stub counts (32767)"},
      {"file larger than 2^31-1 bytes",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // Exactly one byte over the largest size allowed.
         fs::resize_file(t / "parts/root/readme.txt", uint64_t{1} << 31);  // sparse: no disk space taken
         return parts;
       },
       "larger than 2^31-1 bytes"},
      {"installer that does not exist",
       [](const TempDir& t) {
         // Called for the files it writes, not for its arguments: the root folder exists, so the
         // installer is all that is wrong.
         good_parts(t);
         return "--installer " + q(t / "nothing.exe") + " --root " + q(t / "parts/root");
       },
       "nothing.exe: no such file"},
  };
  return cases;
}

TEST(Pack, RefusesBeforeWritingAnything) {
  for (const Refusal& c : refusals()) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string args = c.setup(t);
    // Made after the setup and used for OUT alone, so whatever is found in it at the end came from
    // the refused run.
    fs::create_directories(t.path() / "out");
    std::string out = t / "out/setup.exe";
    // pack_cmd already names the test stub. A case that brings its own stub has to start from the
    // bare command, or --stub would be given twice.
    std::string pack = args.find("--stub") == std::string::npos ? pack_cmd() : zkpack() + " pack";
    Result r = run(pack + " -o " + q(out) + " " + args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // Searching backwards from position 0 can match at the very start and nowhere else, so the
    // message must be the first thing printed.
    EXPECT_EQ(r.out.rfind("zkpack: ", 0), 0u) << r.out;
    EXPECT_TRUE(list_tree(t.path() / "out").empty()) << "left behind in out/: " << list_tree(t.path() / "out").size();
  }
}

TEST(Pack, UsageErrorsExitWith2) {
  TempDir t;
  std::string parts = good_parts(t);
  // In turn: nothing at all, no -o, neither payload nor parts, both payload and parts, an unknown
  // option, and an installer without a root folder. Status 2 sets these apart from refused input,
  // which ends with 1.
  for (const std::string& args : std::vector<std::string>{"", "--installer x --root y", "-o o.exe", "-o o.exe --payload p " + parts,
                                  "-o o.exe --bogus " + parts, "-o o.exe --installer " + q(t / "parts/inst.exe")}) {
    Result r = run(zkpack() + " pack " + args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("zkpack: pack: "), std::string::npos) << r.out;
  }
  EXPECT_EQ(run(zkpack() + " frobnicate").status, 2);
  Result help = run(zkpack() + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"pack", "info", "list", "test", "extract", "--inner", "--replace", "--silent", "--stub",
                           "--payload", "--installer", "--cleanup", "--outer", "--root"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// Every file below a folder with its bytes (links as what they lead to).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keyed by the path below the folder, so comparing two snapshots finds a file added, removed or
  // changed.
  std::map<std::string, std::string> files;
  for (const std::string& name : list_tree(dir)) files[name] = read_file((dir / name).string());
  return files;
}

// OUT naming one of the pack's own inputs, however it is spelt or linked,
// is refused, and that input (like everything else) stays as it was.
TEST(Pack, RefusesAnOutThatIsOneOfItsInputs) {
  struct Case {
    const char* name;
    // Prepares the case; returns the arguments after "pack", -o included.
    std::function<std::string(const TempDir&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"the stub",
       [](const TempDir& t) {
         // A copy, so that a pack that did overwrite its stub would not spoil the one the other
         // tests share.
         fs::copy_file(test_stub(), t / "stub.exe");
         return "--stub " + q(t / "stub.exe") + " -o " + q(t / "stub.exe") + " " + good_parts(t);
       },
       "stub.exe: is the stub,"},
      {"the stub, an installer packed again in place with --replace",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         EXPECT_EQ(run(pack_cmd() + " -o " + q(t / "first.exe") + " " + parts).status, 0);
         // Without --replace the stub would be refused for the payload it carries, and the check
         // on OUT would not be what the case shows.
         return "--replace --stub " + q(t / "first.exe") + " -o " + q(t / "first.exe") + " " + parts;
       },
       "first.exe: is the stub,"},
      {"the payload",
       [](const TempDir& t) {
         std::string payload = payload_with_root(t, {{"a.txt", "aaa"}});
         return "--stub " + q(test_stub()) + " -o " + q(payload) + " --payload " + q(payload);
       },
       "payload.arj: is the payload,"},
      {"the installer, by another spelling of its path",
       [](const TempDir& t) {
         return "--stub " + q(test_stub()) + " -o " + q(t / "parts/root/../inst.exe") + " " + good_parts(t);
       },
       "is the installer ("},
      {"the cleanup tool, through a link",
       [](const TempDir& t) {
         write_file(t / "cleanup.exe", "MZ cleanup");
         fs::create_symlink(t / "cleanup.exe", t.path() / "out.exe");
         return "--stub " + q(test_stub()) + " -o " + q(t / "out.exe") + " --cleanup " + q(t / "cleanup.exe") + " " +
                good_parts(t);
       },
       "out.exe: is the cleanup tool ("},
      {"a file below --root, through a second name of it",
       [](const TempDir& t) {
         std::string parts = good_parts(t);
         // A hard link has no target to resolve, and its path has nothing in common with the root
         // folder. What gives it away is that both names belong to the same file.
         fs::create_hard_link(t / "parts/root/data/values.bin", t.path() / "out.exe");
         return "--stub " + q(test_stub()) + " -o " + q(t / "out.exe") + " " + parts;
       },
       "out.exe: is a file below --root ("},
      {"a file below --outer",
       [](const TempDir& t) {
         write_file(t / "outer/licence.txt", "licence");
         return "--stub " + q(test_stub()) + " -o " + q(t / "outer/licence.txt") + " --outer " + q(t / "outer") + " " +
                good_parts(t);
       },
       "licence.txt: is a file below --outer,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string args = c.setup(t);
    // Taken after the setup, which writes the inputs and in one case runs a pack of its own, so
    // the comparison covers the refused run alone.
    std::map<std::string, std::string> before = snapshot(t.path());
    Result r = run(zkpack() + " pack " + args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("give -o another name"), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

// Names just inside each rule are packed: the longest that fits, letters
// Windows-1252 keeps apart (ß has no capital, µ's lies outside the code
// page), a port name without a digit.
TEST(Pack, NamesAtTheEdgesOfTheRulesArePacked) {
  TempDir t;
  std::string parts = good_parts(t);
  // The literal for the sharp s is split because the "e" after it would be read as another hex
  // digit. 0xB4 is an accent, not a superscript digit, and LPT with two digits is no port. The
  // sharp s must not be taken for "SS", nor the accented e for a plain one.
  std::vector<std::string> names = {std::string(116, 'n') + ".txt", "stra\xDF" "e.txt", "STRASSE.TXT", "\xB5.txt",
                                    "\xCC.txt", "\xEC\xED.txt", "COM\xB4.TXT", "LPT\xB9\xB9", "caf\xE9.txt",
                                    "cafe.txt"};
  // Each file holds its own name, so two names that ended up as one file would show in the
  // comparison after extraction.
  for (const std::string& n : names) write_file(t / ("parts/root/" + n), n);
  std::string out = t / "setup.exe";
  Result r = run(pack_cmd() + " -o " + q(out) + " " + parts);
  ASSERT_EQ(r.status, 0) << r.out;
  Result x = run(zkpack() + " extract --inner " + q(out) + " " + q(t / "x"));
  ASSERT_EQ(x.status, 0) << x.out;
  for (const std::string& n : names) EXPECT_EQ(read_file(t / ("x/" + n)), n);
}

// Links below the root folder are stored under their own names with what
// they lead to, also where that lies outside the folder: the archive holds
// no name with "..", and every extractor (the stub's reader, arj, 7-Zip)
// puts the files where the folder shows them.
TEST(Pack, LinksBelowTheRootAreStoredUnderTheirOwnNames) {
  TempDir t;
  std::string parts = good_parts(t);
  write_file(t / "parts/outside.txt", "outside the root");
  write_file(t / "parts/shared/common.bin", random_bytes(3000, 5));
  // Counted from parts/root/data, this leads to parts/outside.txt. The folder link below leaves
  // the root as well; the third link stays inside it.
  fs::create_symlink("../../outside.txt", t.path() / "parts/root/data/outside-link.txt");
  fs::create_directory_symlink("../shared", t.path() / "parts/root/shared-link");
  fs::create_symlink("readme.txt", t.path() / "parts/root/readme-again.txt");
  std::string out = t / "setup.exe";
  Result r = run(pack_cmd() + " -o " + q(out) + " " + parts);
  ASSERT_EQ(r.status, 0) << r.out;

  Result inner = run(zkpack() + " list --inner " + q(out));
  ASSERT_EQ(inner.status, 0) << inner.out;
  EXPECT_EQ(inner.out.find(".."), std::string::npos) << inner.out;
  for (const char* name : {"data/outside-link.txt", "shared-link/common.bin", "readme-again.txt"})
    EXPECT_NE(inner.out.find(name), std::string::npos) << name << "\n" << inner.out;

  ASSERT_EQ(run(zkpack() + " extract " + q(out) + " " + q(t / "stage1")).status, 0);
  Result x = run("cd " + q(t.path().string()) + " && 7zz x -y -ostage2 stage1/ROOT.ARJ && arj t -y stage1/ROOT.ARJ");
  ASSERT_EQ(x.status, 0) << x.out;
  // The whole list is compared: the two files of good_parts and the three reached through links,
  // with nothing stored twice or under its target's name.
  EXPECT_EQ(list_tree(t.path() / "stage2"),
            (std::vector<std::string>{"data/outside-link.txt", "data/values.bin", "readme-again.txt", "readme.txt",
                                      "shared-link/common.bin"}));
  EXPECT_EQ(read_file(t / "stage2/data/outside-link.txt"), "outside the root");
  EXPECT_EQ(read_file(t / "stage2/shared-link/common.bin"), random_bytes(3000, 5));
  EXPECT_EQ(read_file(t / "stage2/readme-again.txt"), "read me\n");
}

// The installer is the stub byte for byte but for the trailer, then the
// payload; the trailer says where the payload is and whether the run is
// silent.
TEST(Pack, InstallerIsStubThenPayloadWithTrailer) {
  TempDir t;
  std::string stub = read_file(test_stub());
  // Keeps the offsets used below within the stub; substr throws when it is asked to start past the
  // end.
  ASSERT_GT(stub.size(), 64u);
  std::string payload = payload_with_root(t, {{"a.txt", "aaa"}});
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "standard");
    std::string out = t / (silent ? "silent.exe" : "standard.exe");
    Result r = run(pack_cmd() + " -o " + q(out) + " --payload " + q(payload) + (silent ? " --silent" : ""));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string exe = read_file(out);
    ASSERT_EQ(exe.size(), stub.size() + read_file(payload).size());
    // The trailer takes nine bytes: the payload's offset at 0x20, its length at 0x24, four bytes
    // each, and the silent flag at 0x28. That is why the stub is compared up to 0x20 and again
    // from 0x29.
    EXPECT_EQ(le32(exe, 0x20), stub.size());
    EXPECT_EQ(le32(exe, 0x24), read_file(payload).size());
    EXPECT_EQ(exe[0x28], silent ? 1 : 0);
    EXPECT_EQ(exe.substr(0, 0x20), stub.substr(0, 0x20));
    EXPECT_EQ(exe.substr(0x29, stub.size() - 0x29), stub.substr(0x29));
    EXPECT_EQ(exe.substr(stub.size()), read_file(payload));
    EXPECT_TRUE((fs::status(out).permissions() & fs::perms::owner_exec) != fs::perms::none);
  }
}

// Without --stub, the installer starts with the Windows build's zkstub.exe,
// which zkpack carries inside.
TEST(Pack, DefaultStubIsTheWindowsZkstub) {
  std::string zkstub = win32_bin("zkstub.exe");
  ASSERT_TRUE(fs::exists(zkstub)) << zkstub << " is missing: build the win32 preset first";
  TempDir t;
  std::string payload = payload_with_root(t, {{"a.txt", "aaa"}});
  // Uses the bare command, since pack_cmd would name a stub and the built-in one would not be
  // used.
  Result r = run(zkpack() + " pack -o " + q(t / "setup.exe") + " --payload " + q(payload));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string stub = read_file(zkstub), exe = read_file(t / "setup.exe");
  ASSERT_EQ(le32(exe, 0x20), stub.size());
  EXPECT_EQ(exe.substr(0, 0x20), stub.substr(0, 0x20));
  EXPECT_EQ(exe.substr(0x29, stub.size() - 0x29), stub.substr(0x29));
}

// A payload built from the parts holds them as the stub expects: INST.EXE,
// ZKDELTMP.EXE, the outer files, ROOT.ARJ; ROOT.ARJ holds the root folder
// with its folder names. The ARJ archiver and 7-Zip read both.
TEST(Pack, BuiltPayloadHoldsThePartsInOrder) {
  TempDir t;
  std::string parts = good_parts(t);
  write_file(t / "cleanup.exe", "MZ cleanup");
  write_file(t / "outer/licence.txt", "licence");
  std::string out = t / "setup.exe";
  Result r = run(pack_cmd() + " -o " + q(out) + " " + parts + " --cleanup " + q(t / "cleanup.exe") + " --outer " +
                 q(t / "outer"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string exe = read_file(out);
  uint32_t offset = le32(exe, 0x20), length = le32(exe, 0x24);
  // Added in 64 bits, so that a wrong offset or length cannot wrap round to the right sum. The
  // payload must end exactly where the file does.
  ASSERT_EQ(uint64_t{offset} + length, exe.size());
  write_file(t / "payload.arj", exe.substr(offset, length));

  Result x = run("cd " + q(t.path().string()) + " && 7zz x -y -ostage1 payload.arj && 7zz x -y -ostage2 stage1/ROOT.ARJ");
  ASSERT_EQ(x.status, 0) << x.out;
  // This shows which files there are, not their order in the archive; the listing by arj further
  // down shows that.
  EXPECT_EQ(list_tree(t.path() / "stage1"),
            (std::vector<std::string>{"INST.EXE", "ROOT.ARJ", "ZKDELTMP.EXE", "licence.txt"}));
  EXPECT_EQ(read_file(t / "stage1/INST.EXE"), "MZ pretend installer");
  EXPECT_EQ(read_file(t / "stage1/ZKDELTMP.EXE"), "MZ cleanup");
  EXPECT_EQ(list_tree(t.path() / "stage2"), (std::vector<std::string>{"data/values.bin", "readme.txt"}));
  EXPECT_EQ(read_file(t / "stage2/data/values.bin"), random_bytes(5000, 7));
  EXPECT_EQ(run("arj t -y " + q(t / "payload.arj")).status, 0);
  EXPECT_EQ(run("arj t -y " + q(t / "stage1/ROOT.ARJ")).status, 0);

  Result l = run("arj l " + q(t / "payload.arj"));
  std::size_t inst = l.out.find("INST.EXE"), tool = l.out.find("ZKDELTMP.EXE"), lic = l.out.find("licence.txt"),
              root = l.out.find("ROOT.ARJ");
  // A name that is not found gives npos, the largest value. For the first three that breaks the
  // chain of comparisons, but for ROOT.ARJ it would satisfy it, hence the separate check.
  EXPECT_TRUE(inst < tool && tool < lic && lic < root && root != std::string::npos) << l.out;
}

TEST(Pack, ReplaceSwapsThePayloadOfAnInstaller) {
  TempDir t;
  std::string parts = good_parts(t);
  ASSERT_EQ(run(pack_cmd() + " -o " + q(t / "first.exe") + " " + parts).status, 0);
  std::string payload = payload_with_root(t, {{"other.txt", "other"}});
  Result r = run(zkpack() + " pack -o " + q(t / "second.exe") + " --replace --stub " + q(t / "first.exe") +
                 " --payload " + q(payload));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string stub = read_file(test_stub()), second = read_file(t / "second.exe");
  // The size is the bare stub's plus the new payload's. Had the old payload been kept as part of
  // the stub, the file would be longer and the offset in the trailer larger.
  EXPECT_EQ(second.size(), stub.size() + read_file(payload).size());
  EXPECT_EQ(le32(second, 0x20), stub.size());
  EXPECT_EQ(second.substr(stub.size()), read_file(payload));
}

// A write that fails half-way (the file size limit of the process) leaves
// neither OUT nor a temporary file, and an OUT that was there stays as it was.
TEST(Pack, FailedWriteLeavesNothingBehind) {
  TempDir t;
  std::string parts = good_parts(t);
  write_file(t / "parts/root/large.bin", random_bytes(300000, 9));
  fs::create_directories(t.path() / "out");
  std::string out = t / "out/setup.exe";
  std::string pack = pack_cmd() + " -o " + q(out) + " " + parts;
  // A file size limit (bash counts KiB) between the payload's size (the
  // large file and a little) and the installer's (the stub on top): the
  // inner archive and the payload are written, the installer is cut short.
  uint64_t limit_kib = (300000 + 20000 + fs::file_size(test_stub()) / 2) / 1024;
  // Makes sure the limit falls between the two sizes. For a stub of 100000 bytes it is 370000 /
  // 1024, 361 KiB or 369664 bytes: above the payload's 300000 and a little, below the installer's
  // 400000 and more. The random data does not compress, so the payload cannot shrink out of this
  // range.
  ASSERT_GT(fs::file_size(test_stub()) / 2, 20000u);
  // Passing the limit normally raises SIGXFSZ, which ends the process. The empty trap has it
  // ignored, also in the programs bash starts, so zkpack sees a failed write and can tidy up.
  std::string limited = "bash -c " + q("trap '' XFSZ; ulimit -f " + std::to_string(limit_kib) + "; " + pack);
  Result r = run(limited);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("write failed"), std::string::npos) << r.out;
  EXPECT_TRUE(list_tree(t.path() / "out").empty());

  // The same run again with a file already at OUT: the failure must neither remove it, nor cut it
  // short, nor leave a second file beside it.
  write_file(out, "an older installer");
  r = run(limited);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(list_tree(t.path() / "out"), std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(read_file(out), "an older installer");
}

}  // namespace
}  // namespace zktest
