// A Windows command line split into arguments as CommandLineToArgvW and the
// C run-time split it, so that a program started from POSIX sees the
// arguments a Windows program would:
//   - the first argument (the program) ends at the first blank or tab, or,
//     when it starts with a quote, at the next quote; backslashes are plain;
//   - after it, blanks and tabs separate arguments outside quotes; a quote
//     opens or closes a quoted part; 2n backslashes before a quote give n
//     backslashes and the quote keeps its meaning, 2n+1 give n and a plain
//     quote; backslashes before anything else are plain; inside a quoted
//     part two quotes give one plain quote.
#pragma once

#include <string>
#include <vector>

namespace zk {

std::vector<std::string> split_command_line(const char* command_line);

}  // namespace zk
