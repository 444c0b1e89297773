// The name an entry is written under. It becomes a file name inside the
// destination folder, so it must be a plain name of that folder: from a
// damaged or hostile archive the stored name can still hold separators, a
// drive, "." or "..", or a device name, and the path built from it would
// then lie outside the folder or open a device.
#include <cstring>

#include "arj/internal.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether name[0..len) equals word, ASCII case ignored.
bool same_word(const char* name, std::size_t len, const char* word) {
  if (std::strlen(word) != len) return false;
  for (std::size_t i = 0; i < len; ++i) {
    if (upper(name[i]) != word[i]) return false;
  }
  return true;
}

// Windows opens a device for these names, whatever extension follows and
// with blanks before it: "CON", "con.txt", "NUL .x", "COM1.log".
bool is_device_name(const char* name) {
  std::size_t len = std::strcspn(name, ".");
  while (len > 0 && name[len - 1] == ' ') --len;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices) {
    if (same_word(name, len, d)) return true;
  }
  // Also with the superscript digits of the ANSI code page (Windows-1252
  // 0xB9, 0xB2, 0xB3: COM¹, LPT²), which Windows reserves as well.
  const unsigned char digit = len == 4 ? static_cast<unsigned char>(name[3]) : 0;
  const bool port_digit = (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  if (port_digit && (same_word(name, 3, "COM") || same_word(name, 3, "LPT"))) return true;
  return false;
}

}  // namespace

int16_t arj_safe_entry_name(const char* file_name, uint16_t entry_pos, char* name_out) {
  // entry_pos may point past the stored name on damaged data: the name then
  // starts at its end (and is empty).
  std::size_t stored_len = std::strlen(file_name);
  const char* name = file_name + (entry_pos < stored_len ? entry_pos : stored_len);
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  // A name longer than the field is cut; the checks below see the cut name,
  // which is the one that would be opened.
  std::size_t len = std::strlen(name);
  if (len > 255) len = 255;
  std::memcpy(name_out, name, len);
  name_out[len] = '\0';

  if (len == 0 || std::strcmp(name_out, ".") == 0 || std::strcmp(name_out, "..") == 0) {
    return ARJ_E_BAD_NAME;
  }
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(name_out[i]);
    // ':' names a drive or an alternate data stream; Windows refuses the
    // wildcards and the other characters below in any name, so the file
    // could not be made there (and the native build refuses the same).
    if (c < 0x20 || std::strchr(":<>\"|?*", c) != nullptr) return ARJ_E_BAD_NAME;
  }
  // Windows drops a trailing dot or blank and would reach another file.
  if (name_out[len - 1] == '.' || name_out[len - 1] == ' ') return ARJ_E_BAD_NAME;
  if (is_device_name(name_out)) return ARJ_E_BAD_NAME;
  return ARJ_OK;
}
