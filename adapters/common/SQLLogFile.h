// The SQL log day file (".trs"): a 20-byte header, five field descriptors
// and records that each begin with the marker byte 255. All numbers are
// little-endian. Writers of one file in this process share one lock per
// path; across processes the file is locked while a record goes in.
#pragma once
#include "SysTypes.h"

#include <string_view>

namespace dbgate {

using plat::AnsiString;
using plat::Integer;

constexpr Integer SQLLogHeaderSize = 20;
constexpr Integer SQLLogFieldSize = 36;
constexpr Integer SQLLogFieldCount = 5;
constexpr Integer SQLLogDataStart = SQLLogHeaderSize + SQLLogFieldCount * SQLLogFieldSize;  // 200
constexpr plat::Byte SQLLogRecordMarker = 255;

struct TSQLLogRecord {
  double Time = 0;           // milliseconds since 0001-01-01 plus one day
  plat::Cardinal Thread = 0;
  Integer UserID = 0;
  Integer Flags = 0;
  std::string_view Query;
};

// "<dir>/<identifier>-yyyy-mm-dd.trs" for the whole-day number day.
AnsiString SQLLogFileName(const AnsiString& dir, const AnsiString& identifier, Integer day);

// The header and descriptors of an empty log.
std::string SQLLogFileHead();
// The bytes of one record.
std::string SQLLogRecordBytes(const TSQLLogRecord& record);

// Creates the file (mode 0640, with its folders) unless it exists; false
// when it can be neither found nor made.
bool CreateSQLLogFile(const AnsiString& fileName);
// Appends a record and updates the header's count and data end; false on
// any failure of the file.
bool AppendSQLLogRecord(const AnsiString& fileName, const TSQLLogRecord& record);

}  // namespace dbgate
