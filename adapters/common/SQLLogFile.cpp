/*
 * Creates the day file of the SQL log and appends binary records to it. Creation writes a header
 * with a zero record count and the data end set to the start of the data. An append reads that
 * header, writes its record at the data end, then stores the raised count and the new end. Both
 * work under a mutex per path for threads and an flock on the file for other processes. Appending
 * does not create a missing file, so creation has to come first.
 */
#include "SQLLogFile.h"

#include "DateTime.h"
#include "Files.h"
#include "FormatText.h"
#include "Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace dbgate {

using plat::Byte;

namespace {

struct TFieldDescriptor {
  const char* Name;
  Byte Type;
  plat::Word Size;
};

constexpr TFieldDescriptor kFields[SQLLogFieldCount] = {
    {"Time", 11, 8}, {"Thread", 3, 4}, {"UserID", 3, 4}, {"Flags", 3, 4}, {"Query", 16, 0}};

// One lock per log file for every adapter of the process.
std::mutex& FileLock(const AnsiString& fileName) {
  static std::mutex mapLock;
  // Entries are never erased, so the returned reference stays valid after mapLock is released.
  static std::map<AnsiString, std::unique_ptr<std::mutex>> locks;
  std::lock_guard guard(mapLock);
  auto& slot = locks[fileName];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// A descriptor closed on every path.
class TFileHandle {
 public:
  explicit TFileHandle(int fd) : FFd(fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }
  bool Valid() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

bool WriteAll(int fd, const std::string& bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may store fewer bytes than asked, so each round goes on at the offset plus what is
    // already done.
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

AnsiString SQLLogFileName(const AnsiString& dir, const AnsiString& identifier, Integer day) {
  plat::Word year = 0, month = 0, dayOfMonth = 0;
  plat::DecodeDate(day, year, month, dayOfMonth);
  return plat::IncludeTrailingPathDelimiter(plat::NormalizePath(dir)) + identifier +
         plat::CFormat("-%.4d-%.2d-%.2d.trs", {year, month, dayOfMonth});
}

std::string SQLLogFileHead() {
  std::string head(static_cast<size_t>(SQLLogDataStart), '\0');
  auto* p = reinterpret_cast<Byte*>(head.data());
  // The record count in bytes 0 to 3 stays zero from the fill, and the data end at byte 12 begins
  // equal to the data start, 200.
  plat::StoreLE32(p + 4, SQLLogFieldCount);
  plat::StoreLE32(p + 8, SQLLogDataStart);
  plat::StoreLE32(p + 12, SQLLogDataStart);
  for (Integer i = 0; i < SQLLogFieldCount; ++i) {
    // The descriptors begin at 20, 56, 92, 128 and 164, and the last one ends at 200, where the
    // records start. A name is stored with its length in front.
    Byte* d = p + SQLLogHeaderSize + i * SQLLogFieldSize;
    std::string_view name = kFields[i].Name;
    d[0] = static_cast<Byte>(name.size());
    std::copy(name.begin(), name.end(), d + 1);
    d[33] = kFields[i].Type;
    plat::StoreLE16(d + 34, kFields[i].Size);
  }
  return head;
}

std::string SQLLogRecordBytes(const TSQLLogRecord& record) {
  // The fixed part takes 1 + 8 + 4 * 4 = 25 bytes and the query follows without a terminator, so
  // an 8-byte query makes a record of 33.
  std::string bytes(25 + record.Query.size(), '\0');
  auto* p = reinterpret_cast<Byte*>(bytes.data());
  p[0] = SQLLogRecordMarker;
  plat::StoreLE64(p + 1, std::bit_cast<plat::UInt64>(record.Time));
  plat::StoreLE32(p + 9, record.Thread);
  plat::StoreLE32(p + 13, static_cast<plat::Cardinal>(record.UserID));
  plat::StoreLE32(p + 17, static_cast<plat::Cardinal>(record.Flags));
  plat::StoreLE32(p + 21, static_cast<plat::Cardinal>(record.Query.size()));
  std::copy(record.Query.begin(), record.Query.end(), bytes.begin() + 25);
  return bytes;
}

bool CreateSQLLogFile(const AnsiString& fileName) {
  std::lock_guard guard(FileLock(fileName));
  if (plat::FileExists(fileName)) return true;
  if (!plat::ForceDirectories(plat::ExtractFileDir(fileName))) return false;
  // Locked at once, so an appender of another process waits for the header.
  TFileHandle fd(::open(plat::ToSysPath(fileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
  // EEXIST means the file was made by someone else after the check above, which counts as found.
  if (!fd.Valid()) return errno == EEXIST;
  if (::flock(fd.Fd(), LOCK_EX) != 0) return false;
  bool ok = WriteAll(fd.Fd(), SQLLogFileHead(), 0);
  ::flock(fd.Fd(), LOCK_UN);
  return ok;
}

bool AppendSQLLogRecord(const AnsiString& fileName, const TSQLLogRecord& record) {
  std::lock_guard guard(FileLock(fileName));
  // The early returns below leave the flock to the handle, since closing the descriptor releases
  // it.
  TFileHandle fd(::open(plat::ToSysPath(fileName).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.Valid() || ::flock(fd.Fd(), LOCK_EX) != 0) return false;
  Byte head[SQLLogHeaderSize] = {};
  struct stat st {};
  if (::pread(fd.Fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || ::fstat(fd.Fd(), &st) != 0)
    return false;
  // The header comes from a file anyone may have touched: a data end outside
  // the file makes the record go at the file's end.
  plat::Cardinal count = plat::LoadLE32(head);
  off_t end = plat::LoadLE32(head + 12);
  if (end < SQLLogDataStart || end > st.st_size) end = st.st_size;
  std::string bytes = SQLLogRecordBytes(record);
  // The record goes in before the header changes. If this write fails, the header still has the
  // old count and end, so a partial record is not counted.
  if (!WriteAll(fd.Fd(), bytes, end)) return false;
  plat::StoreLE32(head, count + 1);
  // In a fresh file an 8-byte query is written at 200 and moves the data end to 233.
  plat::StoreLE32(head + 12, static_cast<plat::Cardinal>(end + static_cast<off_t>(bytes.size())));
  bool ok = ::pwrite(fd.Fd(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  ::flock(fd.Fd(), LOCK_UN);
  return ok;
}

}  // namespace dbgate
