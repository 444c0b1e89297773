// The temporary workspace: a folder "ZKnnnn.ins" of its own directly below
// the temporary directory, into which the payload is copied and unpacked.
#pragma once

#include <cstddef>
#include <ctime>

#include "launcher/paths.h"
#include "platform/wintypes.h"

// The free space the start-up sequence asks for, in megabytes of 1,048,576 bytes.
constexpr int kMinFreeMegabytes = 50;

// "ZK", two digits, two digits, ".ins".
constexpr std::size_t kWorkspaceNameLength = 10;

// The longest file name the stub puts into the workspace or the temporary
// directory ("NEWFILE.TMP", "ZKDELTMP.EXE": 8.3 names), and the longest the
// reader writes there itself (the scratch file "NEWFILE.TMP"), whose path
// must also fit the reader's own limit, kArjOutputPathMax. A temporary
// directory that leaves no room for the workspace, its separator and such a
// name is refused rather than cut.
constexpr std::size_t kLongestFileName = 12;
constexpr std::size_t kScratchFileNameLength = 11;

// How many taken names a search passes over, and how many names the
// start-up sequence tries to create, before it gives up. The name search
// draws one new name a second (see make_unique_folder_name), so this also
// bounds the time spent.
constexpr int kMaxFolderNames = 10;

// 1 when the volume of `path` has at least `min_megabytes` megabytes that
// the caller may use; 0 when it has less, when the query fails, when `path`
// is null or when `min_megabytes` is 0 or less. GetDiskFreeSpaceExA is
// looked up at run time on every call; without it GetDiskFreeSpaceA answers.
int has_free_space(const char* path, int min_megabytes);

// Whether a workspace below `dir` (with or without a trailing separator)
// leaves room for every file the stub writes there: their paths must fit
// kPathMax, and the scratch file's the reader's own limit.
bool workspace_fits_below(const char* dir);

// Writes into `name_out` (kPathMax bytes) a name "ZKnnnn.ins" for which
// nothing exists in `dir` (with or without a trailing separator) at the
// moment of the test. It does not create anything, so the name is not
// reserved: the caller's creation of the folder is the reservation.
// The generator is seeded before every candidate from the clock's seconds
// and the process id, so that runs started in the same second draw other
// names; a taken name is tested again and again until the second changes;
// after kMaxFolderNames taken names, 0. Also 0 when an argument is null or
// `dir` leaves no room for the workspace (workspace_fits_below).
int make_unique_folder_name(const char* dir, char* name_out);

// The seed of a name for the clock's second `now` in process `pid`: the
// second alone for process 0, and other seeds for other processes.
unsigned folder_name_seed(std::time_t now, DWORD pid);
