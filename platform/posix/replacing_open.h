// The "w" and "wb" opens of an existing file on POSIX.
#pragma once

#include <cstdio>
#include <string>

namespace zk {

// Opening an existing file for writing empties it. On file systems that
// allocate blocks late (ext4), a file emptied and written again, even one
// that was empty already, is pushed to the disk when it is closed, and its
// old blocks are freed (and, on a volume mounted with discard, trimmed) by
// the open itself: costs a file written anew does not have, which the
// unpack pass's scratch file, rewritten for every entry, would pay each
// time. So an existing file that nothing can tell from a new one (a regular
// file of this user with one link, open to writing) is replaced by a new
// file with its permissions; the stream is the one "w" gives. Anything
// else, and any step that fails, is left to the run-time's open, which
// empties the file as usual.
//
// Measured: the native stub's whole run over an installer of 10,000 small
// entries on ext4 (mounted with discard) takes 1.6 times as long without
// this, 4 times on a busy disk (medians: 1.85 s against 3.0 s, 2.0 s
// against 8.4 s); 1,000 entries, 0.39 s against 0.48 s.
//
// Returns nullptr whenever the file is not such a one or a step fails; the
// caller then opens the path with the run-time's fopen.
std::FILE* open_replacing(const std::string& path, const char* mode);

}  // namespace zk
