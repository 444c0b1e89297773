// What a fuzz target found for each input, written down when the replayer
// asks (--transcript), so that the native and the Windows build can be held
// to the same results line for line. Each target notes its statuses, names
// and the bytes it saw written, in a form that reads the same on every
// platform; when nobody asked, the notes cost nothing.
#pragma once

#include <string>

// Where the notes of the next inputs go; nullptr: nowhere.
void fuzz_transcribe(std::string* transcript);

// "what value; "
void fuzz_note(const char* what, long value);
// "name NAME bytes LENGTH HASH; ": NAME with every byte outside printable
// ASCII (and '%') as %XX, HASH the bytes' 64-bit FNV-1a.
void fuzz_note_bytes(const char* name, const std::string& bytes);
// "TEXT; "
void fuzz_note_text(const std::string& text);
