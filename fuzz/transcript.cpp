/*
 * Appends each note to one caller-owned string, reached through a file-wide pointer; the string
 * must outlive its use here, until fuzz_transcribe sets another or null.
 */
#include "fuzz/transcript.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string* g_transcript = nullptr;

}  // namespace

void fuzz_transcribe(std::string* transcript) { g_transcript = transcript; }

void fuzz_note(const char* what, long value) {
  if (g_transcript) *g_transcript += std::string(what) + " " + std::to_string(value) + "; ";
}

void fuzz_note_bytes(const char* name, const std::string& bytes) {
  if (!g_transcript) return;
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char hex[32];
  // Two zero-padded 32-bit halves give 16 digits whatever the platform's width of long, with no
  // 64-bit format specifier.
  std::snprintf(hex, sizeof hex, "%08x%08x", static_cast<unsigned>(h >> 32), static_cast<unsigned>(h & 0xFFFFFFFFu));
  std::string shown;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > 0x20 && c < 0x7F && c != '%') {
      shown += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the NUL; a blank becomes %20, so the name stays one word.
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      shown += esc;
    }
  }
  *g_transcript += "name " + shown + " bytes " + std::to_string(bytes.size()) + " " + hex + "; ";
}

void fuzz_note_text(const std::string& text) {
  if (g_transcript) *g_transcript += text + "; ";
}
