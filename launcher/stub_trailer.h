// The stub trailer and the payload copy. The trailer's layout and the
// payload copy's name are in format/stub_format.h.
#pragma once

#include <cstdint>

// Reads the trailer of the file `exe_path`. 1 on success, with the three
// outputs written; 0 when an argument is null, the file does not open or it
// is too short to hold the trailer, and the outputs are left alone. The
// silent flag is a signed byte, widened with its sign.
int read_stub_trailer(const char* exe_path, int* silent_out, std::uint32_t* offset_out,
                      std::uint32_t* length_out);

// Copies `payload_length` bytes from `payload_offset` of `exe_path` into
// "ZKDATA.ARJ" in `workspace_folder` (ending with a separator), truncating
// any file of that name. 1 when every byte was read and written; 0 when the
// file does not open, the target cannot be created, or a read or a write
// falls short (the partly written copy stays). When the payload does not lie
// inside the file it does not return: STARTUP_F7_CORRUPT_PAYLOAD ends the process.
int copy_payload(const char* exe_path, const char* workspace_folder, std::uint32_t payload_offset,
                 std::uint32_t payload_length);
