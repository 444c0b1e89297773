/*
 * Gives each test a scratch folder, repeatable contents and shell access to the packer, the
 * archiver, openssl and Wine. The command builders return text quoted with q(), and run() executes
 * such text and hands back its exit status and output. Contents come from fixed seeds, so
 * method_archive() can pack them and expect_extracted() can later compute them anew for
 * comparison. Archives are damaged or inspected by loading the file whole, walking its headers and
 * writing it back.
 */
#include "tests/zkpack/test_util.h"

#include "tools/zkpack/crc32.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace zktest {

// Must be built while a test runs, since the folder takes its name from that test. Two objects
// alive in one test would share a folder, and the second would empty it under the first.
TempDir::TempDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have '/' in their names; turning it into '_' keeps the name a single
  // folder.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  path_ = fs::path(ZK_TEST_TMP) / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // A failed test keeps its folder for inspection. The error_code form keeps a failed removal from
  // throwing out of the destructor.
  if (!::testing::Test::HasFailure()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
}

Result run(const std::string& command) {
  Result r;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  // When no shell starts, the status stays -1 and the output empty.
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Inside single quotes only the quote itself is special: it's becomes 'it'\''s', which closes,
// adds an escaped quote and reopens. Quoted text can be quoted again for a nested shell.
std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a comparison with empty contents does
// not prove that the file exists.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string text_lines(std::size_t lines, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t len = gen() % 70;
    // About one letter in seven drops by 65, which maps a to z (97 to 122) onto 32 to 57: space,
    // punctuation and digits. No CR or LF can arise inside a line.
    for (std::size_t k = 0; k < len; ++k) s += static_cast<char>('a' + gen() % 26 + (gen() % 7 == 0 ? -65 : 0));
    s += '\n';
  }
  return s;
}

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> list_tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
  // Directory iteration has no defined order, so sorting is what makes lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

void arj_add(const fs::path& dir, const std::string& archive, const std::string& options,
             const std::vector<std::string>& names) {
  // The names are stored relative to `dir`, hence the cd; a relative `archive` would therefore
  // also resolve there.
  std::string cmd = "cd " + q(dir.string()) + " && arj a -y " + options + " " + q(archive);
  for (const std::string& n : names) cmd += " " + q(n);
  Result r = run(cmd);
  ASSERT_EQ(r.status, 0) << cmd << "\n" << r.out;
}

namespace {
uint32_t get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }
}  // namespace

// Walks from the main header, entry by entry, until number `entry`. `offset` must be below the
// basic header's size. A patched compressed size misleads later calls that have to step over that
// entry.
long patch_header(const std::string& archive, int entry, std::size_t offset, int value) {
  std::string s = read_file(archive);
  std::size_t p = 0;
  for (int i = 0;; ++i) {
    EXPECT_TRUE(p + 4 <= s.size() && get16(s, p) == 0xEA60) << "no header " << i;
    std::size_t n = get16(s, p + 2);
    EXPECT_NE(n, 0u) << "entry " << entry << " not found";
    // A header size of 0 ends the archive, so the entry was not found.
    if (n == 0 || p + 4 > s.size()) return -1;
    // Skips the 4 bytes of id and size, the header and its CRC. With p = 0 and n = 46, the first
    // extended header size lies at 54; if it is 0, the data starts at 56.
    std::size_t next = p + 4 + n + 4;
    for (;;) {  // extended headers: a size, then its bytes and CRC; size 0 ends them
      std::size_t m = get16(s, next);
      next += 2;
      if (m == 0) break;
      next += m + 4;
    }
    bool main_header = i == 0;
    if (i == entry) {
      // A negative value only asks for the data's position; the file stays untouched.
      if (value < 0) return static_cast<long>(next);
      s[p + 4 + offset] = static_cast<char>(value);
      uint32_t crc = zkpack::crc32_of(s.data() + p + 4, n);
      for (int k = 0; k < 4; ++k) s[p + 4 + n + k] = static_cast<char>(crc >> (8 * k));
      write_file(archive, s);
      return static_cast<long>(next);
    }
    // Bytes 12 to 15 of an entry's header hold its compressed size; the main header has no data to
    // skip.
    if (!main_header) next += get32(s, p + 4 + 12);
    p = next;
  }
}

long entry_data_offset(const std::string& archive, int entry) { return patch_header(archive, entry, 0, -1); }

void flip_byte(const std::string& path, long offset) {
  std::string s = read_file(path);
  // Applying the same flip twice restores the file.
  s[static_cast<std::size_t>(offset)] ^= 0x10;
  write_file(path, s);
}

void make_signing_cert(const fs::path& dir, std::string* cert, std::string* key) {
  *cert = (dir / "cert.pem").string();
  *key = (dir / "key.pem").string();
  // The key has no passphrase, so signing never prompts, and the self-signed certificate can serve
  // as its own CA when verifying.
  Result r = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=zkpack test signer' "
                 "-addext extendedKeyUsage=codeSigning -keyout " + q(*key) + " -out " + q(*cert));
  ASSERT_EQ(r.status, 0) << r.out;
}

std::string wine(const std::string& command) {
  std::string display = std::getenv("ZK_DISPLAY") ? std::getenv("ZK_DISPLAY") : "93";
  // The script is sourced so that its settings reach wine in the same shell. `command` must
  // already be quoted for that shell.
  std::string script = ". " + q(source_dir() + "/scripts/wine-env.sh") + " && wine " + command;
  return "ZK_DISPLAY=" + display + " bash -c " + q(script);
}

// Binary and text contents that give every decoder work: runs, repeats at
// long distances, incompressible stretches, and sizes around the window.
std::map<std::string, std::string> binary_files() {
  std::string runs = std::string(30000, 'a') + random_bytes(2000, 11) + std::string(5000, '\0');
  std::string repeats;
  std::string unit = random_bytes(700, 12);
  // The counter after each 700-byte unit differs, so copies lie 701 or 702 bytes apart.
  for (int i = 0; i < 60; ++i) repeats += unit + std::to_string(i);
  return {{"empty.bin", ""},
          {"noise.bin", random_bytes(70000, 13)},
          {"runs.bin", runs},
          {"repeats.bin", repeats},
          {"window.bin", random_bytes(26624, 14)}};
}
std::map<std::string, std::string> text_files() {
  return {{"lines.txt", text_lines(3000, 21)}, {"short.txt", "one line\n"}};
}

// One archive per method: the binary files as binary entries, the text files
// as text entries (-t1), all stored below a folder "sub/".
std::string method_archive(const TempDir& t, int method) {
  // A source folder per method lets one TempDir hold several archives.
  fs::path src = t.path() / ("src" + std::to_string(method));
  std::vector<std::string> bins, texts;
  for (const auto& [n, b] : binary_files()) write_file((src / "sub" / n).string(), b), bins.push_back("sub/" + n);
  for (const auto& [n, b] : text_files()) write_file((src / "sub" / n).string(), b), texts.push_back("sub/" + n);
  std::string archive = t / ("m" + std::to_string(method) + ".arj");
  arj_add(src, archive, "-m" + std::to_string(method), bins);
  // The second run adds to the same archive, because -t1 applies to all files of a run.
  arj_add(src, archive, "-m" + std::to_string(method) + " -t1", texts);
  return archive;
}

void expect_extracted(const fs::path& dir) {
  std::vector<std::string> expected;
  for (const auto& [n, b] : binary_files()) {
    EXPECT_EQ(read_file((dir / n).string()), b) << n;
    expected.push_back(n);
  }
  for (const auto& [n, b] : text_files()) {
    EXPECT_EQ(read_file((dir / n).string()), crlf(b)) << n;
    expected.push_back(n);
  }
  std::sort(expected.begin(), expected.end());
  // Catches stray files, and also a missing empty.bin, which the content check above would let
  // pass.
  EXPECT_EQ(list_tree(dir), expected);
}

std::string wine_as(const std::string& version, const std::string& program, const std::string& args) {
  // Wine reads the version a program sees from the AppDefaults key of its
  // file name, in the one project prefix: a prefix per version would cost
  // about 1.3 GB of disk each. Callers give each version its own file name.
  std::string name = fs::path(program).filename().string();
  std::string key = "HKCU\\Software\\Wine\\AppDefaults\\" + name;
  std::string display = std::getenv("ZK_DISPLAY") ? std::getenv("ZK_DISPLAY") : "93";
  // The setting stays in the prefix after the run; /f overwrites an earlier one for the same file
  // name. `args` goes in as given, so callers quote it.
  std::string script = ". " + q(source_dir() + "/scripts/wine-env.sh") + " && wine reg add " + q(key) +
                       " /v Version /t REG_SZ /d " + q(version) + " /f >/dev/null 2>&1 && wine " + q(program) + " " +
                       args;
  return "ZK_DISPLAY=" + display + " bash -c " + q(script);
}

std::string wine_path_command(const std::string& windows_path) {
  return "bash -c " + q(". " + q(source_dir() + "/scripts/wine-env.sh") + " && winepath -u " + q(windows_path)) +
         " 2>/dev/null";
}

std::string zkpack() { return ZKPACK_BIN; }
std::string win32_bin(const std::string& name) { return std::string(ZK_WIN32_BIN_DIR) + "/" + name; }
std::string source_dir() { return ZK_SOURCE_DIR; }

std::string test_stub() {
  std::string stub = win32_bin("sample_cleanup.exe");
  // Records a failure but still returns the path, so the caller carries on.
  EXPECT_TRUE(fs::exists(stub)) << stub << " is missing: build the win32 preset first";
  return stub;
}

std::string pack_cmd() { return zkpack() + " pack --stub " + q(test_stub()); }

}  // namespace zktest
