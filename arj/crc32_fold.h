// The CRC-32 of long runs by carry-less multiplication (crc32_x86.cpp),
// where the processor has it. The reader's sink runs it over every decoded
// byte, and the build tool over every byte it packs: both take it from
// here, so that there is one folding to get right.
#pragma once

#include <cstdint>

// Whether this processor folds the CRC by carry-less multiplication, and
// whether it can also fold 32-byte registers at once (VPCLMULQDQ, with the
// system keeping those registers). The first call asks the processor and
// works out the factors: a program with threads makes it before it starts
// them.
bool crc32_fold_available();
bool crc32_fold_wide_available();
// The CRC register after `length` bytes (64 or more, a multiple of 16) from
// register `crc`, by folding; `table` is the byte table of the reflected
// polynomial 0xEDB88320 (entry b: the register's change for byte b), for the
// last reduction; `wide` takes the 32-byte registers for the bulk. Only when
// crc32_fold_available() (and `wide` only when crc32_fold_wide_available()).
uint32_t crc32_fold(uint32_t crc, const uint8_t* bytes, int32_t length, const uint32_t* table, bool wide);
