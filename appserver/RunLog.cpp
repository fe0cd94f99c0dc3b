#include "RunLog.h"

#include "ArrayDataSet.h"
#include "DBTypes.h"
#include "DateTime.h"
#include "Files.h"
#include "SrvSettings.h"
#include "SrvUtils.h"
#include "Threads.h"
#include "UText.h"

#include <mutex>

namespace corvsrv {

namespace {

std::mutex RunLogLock;

struct TRunLogField {
  const char* Name;
  plat::TFieldType Type;
  Integer Size;
};

const TRunLogField RunLogFields[] = {
    {"Time", plat::ftDateTime, 0}, {"Thread", plat::ftInteger, 0}, {"Sender", plat::ftString, RunLogSenderLength},
    {"Level", plat::ftInteger, 0}, {"Value", plat::ftInteger, 0},  {"Text", plat::ftMemo, 0},
};

// One record as a whole packed dataset of its own; its records part is
// what an append adds to the day file.
AnsiString PackedRunLogRecord(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  plat::TArrayDataSet records;
  for (const TRunLogField& field : RunLogFields) records.FieldDefs()->Add(field.Name, field.Type, field.Size);
  records.Open();
  records.Append();
  records.FieldByName("Time")->SetAsDateTime(plat::Now());
  records.FieldByName("Thread")->SetAsInteger(static_cast<Integer>(plat::GetCurrentThreadId()));
  records.FieldByName("Sender")->SetAsString(sender.substr(0, RunLogSenderLength));
  records.FieldByName("Level")->SetAsInteger(level);
  records.FieldByName("Value")->SetAsInteger(value);
  records.FieldByName("Text")->SetAsString(text);
  records.Post();
  plat::TStringStream packed{AnsiString()};
  qrv::PackData(&records, &packed);
  return packed.DataString();
}

plat::Cardinal RunLogReadLE32(const char* p) {
  plat::Cardinal v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void RunLogStoreLE32(char* p, plat::Cardinal v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Appends the records part of packed to the day file, or writes packed
// whole as the file's start. A file that is not one of ours is left alone.
void AppendRunLogRecord(const AnsiString& fileName, const AnsiString& packed) {
  if (!plat::FileExists(fileName)) {
    // Like the server log: the request texts are no one else's business.
    plat::TFileStream file(fileName, plat::fmCreate, RunLogFileRights);
    file.WriteBuffer(packed.data(), static_cast<Integer>(packed.size()));
    return;
  }
  // Whoever reads the log holds the file for the read: the record waits for
  // that rather than being lost.
  plat::TFileStream file(fileName, plat::fmOpenReadWrite, RunLogFileRights, RunLogLockWaitMs);
  char header[qrv::PackedHeaderSize];
  if (file.Read(header, sizeof header) != sizeof header) return;
  const plat::Cardinal start = RunLogReadLE32(packed.data() + 8), end = RunLogReadLE32(packed.data() + 12);
  if (RunLogReadLE32(header + 16) != qrv::PackedSignature || RunLogReadLE32(header + 4) != RunLogReadLE32(packed.data() + 4) ||
      RunLogReadLE32(header + 8) != start)
    return;
  const plat::Cardinal fileEnd = RunLogReadLE32(header + 12);
  file.SetPosition(fileEnd);
  file.WriteBuffer(packed.data() + start, static_cast<Integer>(end - start));
  RunLogStoreLE32(header, RunLogReadLE32(header) + 1);
  RunLogStoreLE32(header + 12, fileEnd + (end - start));
  file.SetPosition(0);
  file.WriteBuffer(header, sizeof header);
}

AnsiString RunLogFolder() {
  const AnsiString folder = WebIniValue("Debug", "LogPath", AnsiString());
  if (folder.empty()) return qrv::AnsiAppPath + "logs/";
  if (folder[0] != '/' && folder[0] != '\\') return plat::IncludeTrailingPathDelimiter(qrv::AnsiAppPath + folder);
  return plat::IncludeTrailingPathDelimiter(folder);
}

void RunLogProc(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  WriteRunLog(sender, text, level, value);
}

void ErrorLogProc(const AnsiString& source, const AnsiString& client, const std::exception* error, Integer level,
                  qrv::TText* details) {
  ++qrv::CriticalErrors;
  AnsiString text = error ? AnsiString(error->what()) : AnsiString("Error");
  if (!client.empty()) text = client + ": " + text;
  WriteRunLog(source.empty() ? AnsiString("Error") : source, text, level, 0);
}

void LockerProc(plat::TObject* sender, const AnsiString& info, Integer operation, Integer readLocks,
                Integer writeLocks) {
  WriteRunLog(sender ? sender->ClassName() : AnsiString("Locker"),
              info + " (" + std::to_string(readLocks) + "/" + std::to_string(writeLocks) + ")", 0, operation);
}

}  // namespace

AnsiString RunLogFileName() {
  // Asked for every record: the settings file is read again only when the
  // day or the settings file itself changes.
  struct TRunLogFileCache {
    AnsiString Conf;
    plat::Integer Day = -1;
    AnsiString FileName;
  };
  static TRunLogFileCache cache;
  static std::mutex cacheLock;
  const auto day = static_cast<plat::Integer>(plat::Date());
  std::lock_guard<std::mutex> guard(cacheLock);
  if (cache.Day != day || cache.Conf != qrv::AppServConf) {
    cache.Conf = qrv::AppServConf;
    cache.Day = day;
    cache.FileName = RunLogFolder() + plat::FormatDateTime("yyyymmdd", plat::Date()) + ".trs";
  }
  return cache.FileName;
}

void WriteRunLog(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  if (sender.empty() || level < qrv::SystemLogLevel.load()) return;
  try {
    const AnsiString packed = PackedRunLogRecord(sender, text, level, value);
    std::lock_guard<std::mutex> guard(RunLogLock);
    // The file name is taken per record: a new day starts a new file.
    const AnsiString fileName = RunLogFileName();
    plat::ForceDirectories(plat::ExtractFilePath(fileName));
    AppendRunLogRecord(fileName, packed);
  } catch (...) {
  }
}

void InstallRunLogHooks() {
  plat::WriteLogInfoProc = &RunLogProc;
  qrv::WriteErrorLogInfo = &ErrorLogProc;
  qrv::LockerLogger = &LockerProc;
}

}  // namespace corvsrv
