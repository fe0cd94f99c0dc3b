// Tables exchanged with other accounting software as dBase III files: a
// reader that fills an in-memory set from a stream and a writer that puts any
// dataset into one. Both are plain functions and keep no state.
//
// The files come from outside, so the reader checks the header and every
// field descriptor against the stream and the record length before it reads
// a record; a file that fails is refused with DBFFormatError and the set is
// left closed without columns.
#pragma once
#include "StaticSet.h"

#include <functional>

namespace qrv {

// Bits of the reader's flags.
constexpr Integer dbfIntDates = 0x01;      // "D" fields as integer dates
constexpr Integer dbfFromOem = 0x02;       // every text value is CP866
constexpr Integer dbfIgnoreDriver = 0x10;  // the language driver byte is not consulted
constexpr Integer dbfNoDriver = 0x20;      // the language driver counts as 0
// Bits of the writer's flags.
constexpr Integer dbfToOem = 0x04;     // every text is written as CP866
constexpr Integer dbfTemplate = 0x08;  // keep the header and fields already in the stream

extern const char* const DBFFormatError;

// Receives (set, record bytes with the flag byte first, record number from 1,
// record count of the header) in place of the record being appended.
using TDBFRecordEvent = std::function<void(TStaticSet* set, const Byte* record, Integer recNo, Integer recCount)>;

void LoadDBFToStaticSet(TStaticSet* Set, plat::TStream* Stream, Integer Flags, const TDBFRecordEvent& OnRecord = {});
void SaveDataSetToDBF(plat::TDataSet* DataSet, plat::TStream* Stream, Integer Flags);

}  // namespace qrv
