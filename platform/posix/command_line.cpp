/*
 * Splits in one pass: the program name by its own rule, then the arguments, where `quoted` decides
 * whether a blank ends one.
 */
#include "platform/posix/command_line.h"

namespace zk {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> split_command_line(const char* s) {
  std::vector<std::string> out;
  if (!s) return out;

  std::string arg;
  if (*s == '"') {
    ++s;
    while (*s && *s != '"') arg += *s++;
    if (*s == '"') ++s;
  } else {
    while (*s && !is_blank(*s)) arg += *s++;
  }
  // Pushed even when empty, so a non-null line gives at least one element.
  out.push_back(arg);

  for (;;) {
    while (is_blank(*s)) ++s;
    if (!*s) break;
    arg.clear();
    bool quoted = false;
    while (*s && (quoted || !is_blank(*s))) {
      if (*s == '\\') {
        std::size_t n = 0;
        while (*s == '\\') {
          ++n;
          ++s;
        }
        if (*s == '"') {
          // Three backslashes and a quote give one backslash and a plain quote; after an even
          // count the quote is left for the next turn.
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++s;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (*s == '"') {
        if (quoted && s[1] == '"') {
          arg += '"';
          s += 2;
        } else {
          quoted = !quoted;
          ++s;
        }
      } else {
        arg += *s++;
      }
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace zk
