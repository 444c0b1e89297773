// Writes deterministic benchmark inputs: `gen_data mix SIZE FILE` a mix of
// text-like and binary-like data (so that compression has the usual amount
// of work: literals, short and long matches); `gen_data small N DIR` N small
// files of a few hundred bytes to a few kilobytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fixed start value makes each run begin the same sequence. All pieces draw from this one state,
// so an added, dropped or reordered draw changes everything generated after it.
uint32_t g_state = 12345;
uint32_t next() {
  g_state = g_state * 1664525u + 1013904223u;
  // The low bits of a generator modulo 2^32 repeat quickly (the lowest just alternates), and
  // callers take small remainders, so the low eight are dropped.
  return g_state >> 8;
}

// text_piece draws an index modulo 30, the length of this list; change both together.
const char* const kWords[] = {"the",     "installer", "archive", "window",  "table",  "setup",
                              "file",    "data",      "and",     "version", "return", "int",
                              "static",  "void",      "struct",  "const",   "for",    "if",
                              "while",   "char",      "unsigned", "{",      "}",      "(",
                              ")",       ";",         "=",       "0",       "1",      "size"};

void text_piece(std::string& out, std::size_t n) {
  std::size_t end = out.size() + n;
  while (out.size() < end) {
    out += kWords[next() % 30];
    uint32_t r = next() % 16;
    out += r == 0 ? "\n" : r == 1 ? "\n    " : " ";
  }
}

void binary_piece(std::string& out, std::size_t n) {
  std::size_t end = out.size() + n;
  while (out.size() < end) {
    switch (next() % 5) {
      case 0: out.append(next() % 64, static_cast<char>(next())); break;
      case 1: {  // records: an id, a counter, some flags
        uint32_t id = next();
        for (int i = 0; i < 8; ++i) {
          uint32_t v = id + static_cast<uint32_t>(i);
          out.append(reinterpret_cast<const char*>(&v), 4);
          out += static_cast<char>(i);
          out += '\0';
        }
        break;
      }
      case 2:
        // The distance back can reach 20000, so shorter output gets nothing here and the loop
        // draws again. The pieces for small files never grow that far.
        if (out.size() > 20000) {
          std::size_t back = 1 + next() % 20000;
          std::size_t len = 4 + next() % 120;
          // The size grows with each byte, so the distance stays constant and a copy may overlap
          // itself: with back 1 and len 4, the last byte is repeated four times.
          for (std::size_t i = 0; i < len; ++i) out += out[out.size() - back];
        }
        break;
      default:
        for (uint32_t i = 0, k = next() % 48; i < k; ++i) out += static_cast<char>(next());
        break;
    }
  }
}

bool write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its own failure counts
  // too, since buffered bytes may only reach the disk there.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "mix") == 0) {
    std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::string out;
    out.reserve(size + 70000);
    while (out.size() < size) {
      if (next() % 2) {
        text_piece(out, 8192 + next() % 65536);
      } else {
        binary_piece(out, 8192 + next() % 65536);
      }
    }
    // Pieces end past their requested length, so the excess is cut to give exactly SIZE bytes.
    out.resize(size);
    return write(argv[3], out) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "small") == 0) {
    int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) {
      std::string s;
      if (i % 2) {
        text_piece(s, 200 + next() % 3000);
      } else {
        binary_piece(s, 200 + next() % 3000);
      }
      if (!write(std::string(argv[3]) + "/f" + std::to_string(i) + ".dat", s)) return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: gen_data mix SIZE FILE | gen_data small N DIR\n");
  return 2;
}
