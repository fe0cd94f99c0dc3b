// The two streams programs travel in between clients and the storage, read
// and written without the storage itself (the fuzz entries use them alone).
//
// Program text stream: a line count, then per line its flags (a 4-byte
// integer: 1 the line has code, 2 a breakpoint) and its text (a 4-byte
// length and the bytes). Program package: an optional mark -1 (the current
// form), a count, then per entry the main flag (one byte), the title, the
// text and, in the current form only, the short name.
//
// Both come from clients: a reader checks every count and length against
// what the stream holds and raises EReadError for a negative count, a
// length past the end or a cut entry. Bytes after the last entry are
// ignored.
#pragma once
#include "AnsiStrings.h"
#include "Streams.h"

#include <vector>

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;

struct TProgramLine {
  AnsiString Text;
  Integer Flags = 0;
  bool operator==(const TProgramLine&) const = default;
};
using TProgramLines = std::vector<TProgramLine>;

// Reads the text stream from its start.
TProgramLines ReadProgramLines(plat::TStream* stream);
// Empties the stream and writes the lines into it.
void WriteProgramLines(plat::TStream* stream, const TProgramLines& lines);
// The stored form: lines joined by CR LF, none after the last line (so a
// trailing empty line does not survive).
AnsiString JoinProgramLines(const TProgramLines& lines);
// Lines of a stored text (CR LF, CR or LF ends a line), flags 0.
TProgramLines SplitProgramText(const AnsiString& text);

struct TPackageEntry {
  bool Main = false;
  AnsiString Title;
  AnsiString Text;
  AnsiString ShortName;
  bool operator==(const TPackageEntry&) const = default;
};

struct TProgramPackage {
  // False for the older form: no mark, no short names.
  bool CurrentForm = true;
  std::vector<TPackageEntry> Entries;
};

// Reads a package from the stream's position.
TProgramPackage ReadProgramPackage(plat::TStream* stream);
// Writes a package at the stream's position.
void WriteProgramPackage(plat::TStream* stream, const TProgramPackage& package);

}  // namespace ablrunner
