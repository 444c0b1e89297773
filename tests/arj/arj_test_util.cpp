/*
 * Builds ARJ archives byte by byte for the tests, and gives them scratch folders, file access and
 * a way to run commands. An EntrySpec becomes a basic header, which is framed with its size and
 * CRC and joined with the entry's data into an archive. Compressed data is made separately: the m4
 * functions and m13_block() append codes to a BitWriter, whose bytes() can then serve as an
 * entry's data. lz_expand() turns the same item list that m13_block() encodes into the plain bytes
 * expected back. The sample texts and noise come from seeded generators.
 */
#include "tests/arj/arj_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zk_test {

#ifdef _WIN32
// The Windows build runs under Wine from a current folder on drive Z:, where
// Wine puts the Unix root: "/tmp/..." then names the same folder for the
// program (Z:\tmp\...) and for the Unix commands that run() starts, such as
// the arj archiver.
namespace {

bool on_the_unix_drive() {
  char cwd[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
  // A path too long for the buffer makes the call return the size it needs, which the second test
  // turns into false.
  return n >= 2 && n < sizeof cwd && (cwd[0] == 'Z' || cwd[0] == 'z') && cwd[1] == ':';
}

std::string unique_tmp_name(const char* prefix) {
  static unsigned serial = 0;
  // The serial number keeps names apart that are made within one clock tick; the process id does
  // so between test programs running together.
  return std::string("/tmp/") + prefix + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount()) + "-" + std::to_string(++serial);
}

}  // namespace

ScratchDir::ScratchDir() {
  if (!on_the_unix_drive())
    throw std::runtime_error("run the tests from a folder on drive Z: (Wine's Unix root)");
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = unique_tmp_name("zk-arj-test-");
    // Creation fails when the name is taken, so success means the folder is new and belongs to
    // this object; otherwise another name is tried.
    if (CreateDirectoryA(name.c_str(), nullptr)) {
      path_ = name;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}
#else
ScratchDir::ScratchDir() {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char tmpl[] = "/tmp/zk-arj-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With the error code given, a failed removal is ignored and does not throw out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as empty, just like an empty one.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

#ifdef _WIN32
// Wine starts a Unix program like a Windows one, but the wait for it returns
// at once and its exit status does not come back. So the command runs in a
// shell script that writes its status into a file once it is done, and the
// file is awaited (a command that never ends fails the test at its time
// limit).
int run(const std::string& command) {
  std::string base = unique_tmp_name("zk-run-");
  std::string script = base + ".sh", status = base + ".status";
  // The status goes to a .tmp file that is then renamed, so the waiting loop cannot read a
  // half-written one. The newline before the closing parenthesis keeps a comment at the end of the
  // command from swallowing it.
  write_file(script, "( " + command + "\n)\necho $? >'" + base + ".tmp' && mv '" + base + ".tmp' '" +
                         status + "'\n");
  std::string line = "/bin/sh " + script;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::remove(script.c_str());
    return -1;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  while (!file_exists(status)) Sleep(5);
  int code = std::atoi(read_file(status).c_str());
  std::remove(script.c_str());
  std::remove(status.c_str());
  return code;
}
#else
int run(const std::string& command) {
  int s = std::system(command.c_str());
  // A command ended by a signal, or one that system() could not start, gives -1.
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}
#endif

uint32_t crc32_of(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The CRC-32 of ZIP and ARJ, low bit first: the subtraction makes a mask of all ones when the
    // bit shifted out is 1, else 0. Empty input gives 0, and "123456789" gives CBF43926.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Expects bare line feeds: a line that already ends in CR LF gets a second CR.
Bytes crlf(const Bytes& text) {
  Bytes out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// Low byte first, so 0xEA60 is written as 60 EA.
void put16(Bytes& b, uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

EntrySpec stored(const std::string& name, const Bytes& content) {
  EntrySpec e;
  e.name = name;
  e.data = content;
  e.plain = content;
  return e;
}

// Fields set to kAuto are worked out from data and plain; set ones are written as they are, so a
// test can make a header that contradicts its content. The fixed fields take 30 bytes: a
// first_hdr_size of 34 adds four zero bytes before the name, while one below 30 cuts nothing off.
// A non-empty raw_basic replaces the whole header.
Bytes basic_header(const EntrySpec& e) {
  if (!e.raw_basic.empty()) return e.raw_basic;
  Bytes h;
  h += static_cast<char>(e.first_hdr_size);
  h += static_cast<char>(e.arj_version);
  h += static_cast<char>(e.min_version);
  h += static_cast<char>(e.host_os);
  h += static_cast<char>(e.flags);
  h += static_cast<char>(e.method);
  h += static_cast<char>(e.file_type);
  h += '\0';
  put32(h, 0x5A6B1234);  // date and time
  put32(h, static_cast<uint32_t>(e.comp_size != kAuto ? e.comp_size : static_cast<int64_t>(e.data.size())));
  put32(h, static_cast<uint32_t>(e.orig_size != kAuto ? e.orig_size : static_cast<int64_t>(e.plain.size())));
  put32(h, static_cast<uint32_t>(e.file_crc != kAuto ? e.file_crc : crc32_of(e.plain)));
  put16(h, e.entry_pos);
  put16(h, 0644);
  put16(h, 0);
  while (static_cast<int>(h.size()) < e.first_hdr_size) h += '\0';
  h += e.name;
  h += '\0';
  h += e.comment;
  h += '\0';
  return h;
}

Bytes framed_header(const EntrySpec& e) {
  Bytes basic = basic_header(e);
  Bytes out("\x60\xEA", 2);
  put16(out, static_cast<uint32_t>(basic.size()));
  out += basic;
  put32(out, crc32_of(basic));
  for (const Bytes& x : e.extended) {
    put16(out, static_cast<uint32_t>(x.size()));
    out += x;
    put32(out, crc32_of(x));
  }
  // A size of 0 ends the list of extended headers, so an empty string in e.extended would look
  // like this end.
  put16(out, 0);
  return out;
}

EntrySpec main_header_spec() {
  EntrySpec m;
  m.file_type = 2;
  m.name = "TEST.ARJ";
  return m;
}

Bytes archive_of(const std::vector<EntrySpec>& entries) {
  Bytes out = framed_header(main_header_spec());
  for (const EntrySpec& e : entries) out += framed_header(e) + e.data;
  return out + end_marker();
}

// Writes the low `bits` bits of value, highest first, filling each byte from its top: put(5, 3)
// and then put(0, 5) give the byte A0. Zero bits write nothing.
void BitWriter::put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((value >> i) & 1);
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      n_ = 0;
    }
  }
}

Bytes BitWriter::bytes() const {
  Bytes b(out_.begin(), out_.end());
  // The unfinished byte is padded with zero bits at its low end. The state is left alone, so more
  // can be put afterwards.
  if (n_ > 0) b += static_cast<char>(acc_ << (8 - n_));
  return b;
}

void m4_literal(BitWriter& w, uint8_t byte) {
  w.put(0, 1);
  w.put(byte, 8);
}

// Lengths run from 3 to 256. Length 10 gives c = 8 and width 3: the prefix 111, a closing 0, then
// 8 - 7 = 1 in three bits. Length 2 would come out as a single 0, the mark of a literal.
void m4_match(BitWriter& w, int length, int distance) {
  int c = length - 2;  // 1..254
  int width = 0;
  while (width < 7 && c >= (2 << width) - 1) ++width;
  w.put((1u << width) - 1, width);  // the prefix's 1 bits
  // The longest prefix needs no closing 0, as no longer one exists.
  if (width < 7) w.put(0, 1);
  w.put(static_cast<uint32_t>(c - ((1 << width) - 1)), width);
  int j = 0;
  int base = 0;
  // Classes of 512, 1024, 2048, 4096 and 8192 distances follow each other. Distance 600 falls in
  // the second: base 512, the prefix 1 and 0, then 88 in ten bits. The largest distance is 15871.
  while (j < 4 && distance >= base + (512 << j)) {
    base += 512 << j;
    ++j;
  }
  w.put((1u << j) - 1, j);
  if (j < 4) w.put(0, 1);
  w.put(static_cast<uint32_t>(distance - base), 9 + j);
}

// Returns a code length for each symbol, 0 for unused ones. With fewer than two used symbols all
// lengths are 0, and the caller has to write the single-value form.
std::vector<int> code_lengths(const std::vector<long>& freq, int max_len) {
  // Plain Huffman; when a code comes out too long, flatten the frequencies
  // and try again (enough for the small streams of the tests).
  std::vector<long> f = freq;
  for (;;) {
    std::vector<int> len(f.size(), 0);
    using Node = std::pair<long, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] > 0) {
        // Leaves take the first node numbers, in symbol order, so node k is the symbol leaf_of[k].
        // Equal frequencies are ordered by node number, which makes the result repeatable.
        q.push({f[i], static_cast<int>(parent.size())});
        parent.push_back(-1);
      }
    }
    std::vector<int> leaf_of;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] > 0) leaf_of.push_back(static_cast<int>(i));
    }
    if (leaf_of.size() < 2) return len;
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      int id = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = id;
      parent[b.second] = id;
      q.push({a.first + b.first, id});
    }
    bool ok = true;
    for (std::size_t k = 0; k < leaf_of.size(); ++k) {
      int d = 0;
      for (int n = static_cast<int>(k); parent[n] >= 0; n = parent[n]) ++d;
      len[leaf_of[k]] = d;
      if (d > max_len) ok = false;
    }
    if (ok) return len;
    for (long& x : f) {
      // Used symbols stay above 0 while large differences shrink: 100 becomes 51 and 1 stays 1.
      // Repeated, this ends at 1s and 2s and a nearly even tree, so max_len must leave room for
      // that.
      if (x > 0) x = x / 2 + 1;
    }
  }
}

void put_aux_lengths(BitWriter& w, const std::vector<int>& lengths, int count_bits, int special_index) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  w.put(static_cast<uint32_t>(n), count_bits);
  for (int i = 0; i < n;) {
    int v = lengths[i];
    if (v < 7) {
      w.put(static_cast<uint32_t>(v), 3);
    } else {
      // Lengths from 7 up are 111, a 1 for each step above 7, and a closing 0: 9 is written as
      // 111110.
      w.put(7, 3);
      for (int k = 7; k < v; ++k) w.put(1, 1);
      w.put(0, 1);
    }
    ++i;
    // After the first special_index lengths the format has a two-bit count of zero lengths to
    // skip; 0 says that none is. An index of -1 is never reached.
    if (i == special_index) w.put(0, 2);
  }
}

namespace {

// Emits a code: the single-value form when at most one symbol is used.
struct Code {
  std::vector<int> len;
  std::vector<uint32_t> code;
};

// Gives out codes by rising length, then by symbol, as a decoder rebuilds them from the lengths
// alone: lengths 1, 2, 2 give 0, 10, 11.
Code canonical(const std::vector<int>& len) {
  Code c{len, std::vector<uint32_t>(len.size(), 0)};
  uint32_t next = 0;
  for (int l = 1; l <= 16; ++l) {
    for (std::size_t s = 0; s < len.size(); ++s) {
      if (len[s] == l) c.code[s] = next++;
    }
    next <<= 1;
  }
  return c;
}

void put_symbol(BitWriter& w, const Code& c, int s) {
  // A length of 0 means the single-value form, where the table already names the symbol and it
  // costs no bits.
  if (c.len[s] > 0) w.put(c.code[s], c.len[s]);
}

int position_symbol(int d, int* extra_bits, uint32_t* extra) {
  if (d == 0) {
    *extra_bits = 0;
    *extra = 0;
    return 0;
  }
  // The symbol is the number of bits in d, and the extra bits are d without its leading 1: d = 5
  // gives symbol 3 and the value 1 in two bits.
  int p = 1;
  while ((d >> p) != 0) ++p;
  *extra_bits = p - 1;
  *extra = static_cast<uint32_t>(d - (1 << (p - 1)));
  return p;
}

}  // namespace

// Writes one block: item count, code-length table, char/length table, position table, then the
// items. The tables come first, so the items are gone through twice, once to count symbols and
// once to write them.
void m13_block(BitWriter& w, const std::vector<LzItem>& items, int block_count) {
  std::vector<long> cfreq(510, 0), pfreq(17, 0);
  for (const LzItem& it : items) {
    if (it.length == 0) {
      ++cfreq[it.value];
    } else {
      // Values 0 to 255 are literal bytes, and match lengths 3 to 256 follow as 256 to 509.
      ++cfreq[it.length + 253];
      int eb;
      uint32_t ex;
      ++pfreq[position_symbol(it.value, &eb, &ex)];
    }
  }
  std::vector<int> clen = code_lengths(cfreq, 16);
  std::vector<int> plen = code_lengths(pfreq, 16);
  auto used = [](const std::vector<long>& f) {
    int n = 0, last = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i]) {
        ++n;
        last = static_cast<int>(i);
      }
    }
    return std::make_pair(n, last);
  };

  // A block_count of 0 or more replaces the true count, so that a test can make the two disagree.
  w.put(static_cast<uint32_t>(block_count >= 0 ? block_count : static_cast<int>(items.size())), 16);

  // The char/length lengths as code-length symbols (no zero runs: one
  // symbol 0 per zero length keeps the encoder plain).
  auto cu = used(cfreq);
  std::vector<int> tsyms;
  if (cu.first >= 2) {
    int n = 510;
    while (n > 0 && clen[n - 1] == 0) --n;
    // Symbols 1 and 2 stand for zero runs in this format, so lengths 1 to 16 move up to 3 to 18.
    for (int i = 0; i < n; ++i) tsyms.push_back(clen[i] == 0 ? 0 : clen[i] + 2);
  }
  std::vector<long> tfreq(19, 0);
  for (int s : tsyms) ++tfreq[s];
  auto tu = used(tfreq);
  std::vector<int> tlen = code_lengths(tfreq, 16);
  if (tu.first >= 2) {
    put_aux_lengths(w, tlen, 5, 3);
  } else {
    // A count of 0 announces the single-value form. It occurs even with two characters in use: if
    // they are bytes 0 and 1, both lengths are 1 and the only symbol is 3.
    w.put(0, 5);
    w.put(static_cast<uint32_t>(tu.second), 5);
  }
  Code tcode = canonical(tlen);
  if (cu.first >= 2) {
    w.put(static_cast<uint32_t>(tsyms.size()), 9);
    for (int s : tsyms) put_symbol(w, tcode, s);
  } else {
    w.put(0, 9);
    w.put(static_cast<uint32_t>(cu.second), 9);
  }
  auto pu = used(pfreq);
  if (pu.first >= 2) {
    put_aux_lengths(w, plen, 5, -1);
  } else {
    w.put(0, 5);
    w.put(static_cast<uint32_t>(pu.second), 5);
  }
  Code ccode = canonical(clen);
  Code pcode = canonical(plen);
  for (const LzItem& it : items) {
    if (it.length == 0) {
      put_symbol(w, ccode, it.value);
    } else {
      put_symbol(w, ccode, it.length + 253);
      int eb;
      uint32_t ex;
      int p = position_symbol(it.value, &eb, &ex);
      put_symbol(w, pcode, p);
      w.put(ex, eb);
    }
  }
}

Bytes lz_expand(const std::vector<LzItem>& items) {
  Bytes out;
  for (const LzItem& it : items) {
    if (it.length == 0) {
      out += static_cast<char>(it.value);
    } else {
      // A value of 0 means the byte just before. Copying one byte at a time lets a match overlap
      // its own output: after "a", value 0 and length 3 give "aaaa". No item may reach back before
      // the start.
      for (int k = 0; k < it.length; ++k) out += out[out.size() - 1 - it.value];
    }
  }
  return out;
}

// Text-like bytes: words and line ends, compressible the way real files are.
Bytes text_like(std::size_t size, uint32_t seed) {
  static const char* const kWords[] = {"installer", "archive", "the", "of", "window", "table",
                                       "Setup", "=", "0x6800", "file", "data", "and", "run"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    // The 13 is the number of words in kWords and must change with it.
    out += kWords[rng() % 13];
    out += (rng() % 9 == 0) ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

Bytes random_bytes(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Binary-like bytes: structured records with runs, repeats and noise.
Bytes binary_like(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: out += Bytes(rng() % 300, static_cast<char>(rng())); break;
      case 1: {
        uint32_t v = rng();
        // Repeats the four bytes of v, each raised by its index, so the groups are alike but not
        // equal.
        for (int i = 0; i < 16; ++i) out += static_cast<char>((v >> (i % 4 * 8)) + i);
        break;
      }
      case 2:
        // The size test keeps the start inside the output, since it lies up to 1000 bytes back.
        // Near the end, substr gives fewer bytes than asked for.
        if (out.size() > 1000) out += out.substr(out.size() - 1 - rng() % 1000, rng() % 200);
        break;
      default: out += random_bytes(rng() % 64, rng()); break;
    }
  }
  out.resize(size);
  return out;
}


}  // namespace zk_test
