// The server's binary run log: one file per day ("yyyymmdd.trs" in [Debug]
// LogPath of CorvWeb.ini, default "logs" beside the program), a packed
// dataset whose records are appended in place: each record goes after the
// last one and the header's record count and end position are rewritten,
// so the file reads back as a packed dataset at every moment between two
// writes. Fields: Time (date-time), Thread, Sender (38 characters), Level,
// Value (integers), Text (memo).
#pragma once
#include "SysTypes.h"

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;

// Longest sender kept in a record.
constexpr Integer RunLogSenderLength = 38;
// The permissions a new day file gets: its owner writes, its group reads.
constexpr plat::Cardinal RunLogFileRights = 0640;
// How long a record waits for a reader of the day file to let go.
constexpr plat::Cardinal RunLogLockWaitMs = 2000;

// Appends one record when sender is given and level reaches SystemLogLevel;
// errors are swallowed (a log must never fail the work it records).
void WriteRunLog(const AnsiString& sender, const AnsiString& text, Integer level, Integer value);
// The day file the next record of today goes to.
AnsiString RunLogFileName();
// Installs the run log as the process's log writer, the error-log writer
// and the lock-trace writer.
void InstallRunLogHooks();

}  // namespace corvsrv
