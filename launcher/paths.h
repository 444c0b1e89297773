// Path buffers of the launcher.
#pragma once

#include <cstddef>

#include "platform/files.h"

// Every path is NUL-terminated ANSI text in a buffer of this size (259
// characters at most), as the system's own path calls expect.
constexpr std::size_t kPathMax = 260;

// The separator as a string, for building paths with snprintf.
constexpr char kPathSepString[] = {zk::kPathSep, '\0'};
