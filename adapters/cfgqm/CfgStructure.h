// The table-structure record a data manager hands to CheckStructure: TABLE,
// INDEX and COMPOUND entries of little-endian integers and length-prefixed
// strings. It comes from another library, so every length and count is
// checked against the bytes there are.
//
// The query manager builds on this unit (its CreateTable, AlterTable and
// CheckStructure live in CfgStructure.cpp); this header needs nothing of
// the query manager, so the two headers never include each other.
#pragma once
#include "ComStream.h"
#include "DBGateApi.h"

#include <string_view>
#include <vector>

namespace dbgate {

// One column of a table as the structure check wants it.
struct TTableField {
  AnsiString Name;
  plat::TFieldType FieldType = plat::ftUnknown;
  Integer Size = 0;
};

// One index: its name and its ";"-separated column names.
struct TTableIndex {
  AnsiString Name;
  AnsiString Fields;
};

// Column names longer than this are cut.
constexpr size_t MaxStructFieldName = 32;

struct TStructureEntry {
  bool IsTable = false;  // a TABLE entry, else an INDEX entry
  AnsiString Table;
  std::vector<TTableField> Fields;
  std::vector<TTableIndex> Indices;
};

// The TABLE and INDEX entries of the record in order, COMPOUND entries
// flattened; unknown kinds are skipped, a record ending early ends the
// lists it was in.
std::vector<TStructureEntry> ReadStructure(std::string_view data);

// The whole content of a stream, read from its start.
AnsiString ReadWholeStream(plat::IStream* stream);

// The column names of a ";"-separated list, trimmed, empty ones left out.
std::vector<AnsiString> SplitFieldList(std::string_view fields);

}  // namespace dbgate
