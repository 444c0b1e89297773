/*
 * Folds names to upper case, measures them against the stub's path limit and looks for ".."
 * folders, working on single bytes and leaving the argument unchanged.
 */
#include "tools/zkpack/names.h"

namespace zkpack {

namespace {

unsigned char fold_1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  // Capitals lie 0x20 lower: é, 0xE9, becomes É, 0xC9. Without the exception, ÷ (0xF7) would fold
  // to × (0xD7), a different character.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;       // µ and ƒ have capitals outside the code page, ß none
  }
}

}  // namespace

std::string fold_case(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(fold_1252(static_cast<unsigned char>(c)));
  return out;
}

std::string written_name_problem(const std::string& name) {
  if (name.size() > kMaxWrittenName)
    return "a name of " + std::to_string(name.size()) + " characters, more than the " +
           std::to_string(kMaxWrittenName) + " that fit below a temporary folder of up to " +
           std::to_string(kTempFolderRoom) + " characters in the stub's 259-character paths";
  return "";
}

bool has_parent_part(const std::string& stored) {
  std::size_t start = 0;
  // With "a/..", the parts start at 0 and 2. Equality admits an empty last part, and `start` then
  // passes the size, ending the loop.
  while (start <= stored.size()) {
    std::size_t end = stored.find_first_of("/\\", start);
    if (end == std::string::npos) end = stored.size();
    if (stored.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace zkpack
