// Names as the Windows stub meets them. The stub hands its entries' names,
// bytes as stored, to the ANSI file functions of Windows: they are read in
// the system's ANSI code page (Windows-1252 on Western systems, which is
// what the tool assumes), matched without regard to case as Windows matches
// them, and joined to the workspace path in a buffer of 259 characters.
#pragma once

#include <cstddef>
#include <string>

namespace zkpack {

// The stub's paths hold at most 259 characters. Its workspace is the
// temporary folder (with its backslash) and "ZK0000.ins\"; an entry's file
// is that and the entry's name. The stub refuses to start (F4) when its
// temporary folder leaves too little room; the tool keeps names short
// enough for any temporary folder of up to kTempFolderRoom characters.
constexpr std::size_t kStubMaxPath = 259;
constexpr std::size_t kWorkspaceNameLength = 11;  // "ZK0000.ins\"
constexpr std::size_t kTempFolderRoom = 128;
constexpr std::size_t kMaxWrittenName = kStubMaxPath - kWorkspaceNameLength - kTempFolderRoom;  // 120

// The name with every letter in upper case as Windows folds it in
// Windows-1252: ASCII a-z, the accented letters 0xE0-0xFE (not 0xF7, the
// division sign), and the four whose capitals lie elsewhere in the code
// page: š Š, œ Œ, ž Ž, ÿ Ÿ. Two names that fold alike are one file there.
std::string fold_case(const std::string& name);

// Why the stub would lose a file of this name (its written name, without
// folders), or "" when it would not: a name longer than kMaxWrittenName.
// Characters and device names are the reader's to refuse (arj_check_entry).
std::string written_name_problem(const std::string& name);

// Whether a stored name (with its folders, '/' or '\' between them) has a
// ".." part. The stub takes only the part after the last separator, but
// other extractors rebuild the folders and would step out of theirs.
bool has_parent_part(const std::string& stored);

}  // namespace zkpack
