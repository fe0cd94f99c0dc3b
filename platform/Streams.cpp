#include "Streams.h"
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr Integer CopyChunk = 64 * 1024;

Integer ClampCount(Int64 n) {
  return static_cast<Integer>(std::min<Int64>(n, CopyChunk));
}

}  // namespace

// ---------------------------------------------------------------- TStream

TStream::~TStream() {
  if (FLent) LentObjectFreed(this);
}

Int64 TStream::Size() {
  Int64 pos = Seek(0, soFromCurrent);
  Int64 size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, Integer count) {
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Integer count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (!source) throw EInvalidPointer("Invalid pointer operation");
  if (count < 0) throw EReadError("Stream read error");
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  char buffer[CopyChunk];
  for (Int64 left = count; left > 0;) {
    Integer n = ClampCount(left);
    source->ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    left -= n;
  }
  return count;
}

Byte TStream::ReadByte() {
  Byte b = 0;
  ReadBuffer(&b, 1);
  return b;
}

Word TStream::ReadUInt16() {
  Byte b[2];
  ReadBuffer(b, 2);
  return LoadLE16(b);
}

Cardinal TStream::ReadUInt32() {
  Byte b[4];
  ReadBuffer(b, 4);
  return LoadLE32(b);
}

UInt64 TStream::ReadUInt64() {
  Byte b[8];
  ReadBuffer(b, 8);
  return LoadLE64(b);
}

void TStream::WriteUInt16(Word value) {
  Byte b[2];
  StoreLE16(b, value);
  WriteBuffer(b, 2);
}

void TStream::WriteUInt32(Cardinal value) {
  Byte b[4];
  StoreLE32(b, value);
  WriteBuffer(b, 4);
}

void TStream::WriteUInt64(UInt64 value) {
  Byte b[8];
  StoreLE64(b, value);
  WriteBuffer(b, 8);
}

// ---------------------------------------------------------------- TMemoryStream

namespace {

// Reads up to count bytes of the size bytes at data from position on, and
// moves position past them: the read of every stream over bytes in memory.
Integer ReadHeldBytes(const char* data, Int64 size, Int64& position, void* buffer, Integer count) {
  const Int64 available = size - position;
  if (count <= 0 || available <= 0) return 0;
  const auto n = static_cast<Integer>(std::min<Int64>(count, available));
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

// The seek of every stream over bytes in memory: a place before the
// beginning is the beginning, one past the end stays (a write there
// fills the gap).
Int64 SeekHeldBytes(Int64 size, Int64& position, Int64 offset, Word origin) {
  switch (origin) {
    case soFromBeginning: position = offset; break;
    case soFromCurrent: position += offset; break;
    case soFromEnd: position = size + offset; break;
    default: throw EStreamError("Invalid stream operation");
  }
  if (position < 0) position = 0;
  return position;
}

}  // namespace

Integer TMemoryStream::Read(void* buffer, Integer count) {
  return ReadHeldBytes(FData.data(), Size(), FPosition, buffer, count);
}

// Bytes inside the stream are overwritten in place and the rest appended:
// new room is never cleared first only to be copied over. Appending grows
// the block geometrically, so a run of small writes stays linear.
Integer TMemoryStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  auto bytes = static_cast<const char*>(buffer);
  auto at = static_cast<size_t>(FPosition);
  auto n = static_cast<size_t>(count);
  size_t size = FData.size();
  if (at > size) {
    // The gap before a write past the end reads as zeros.
    FData.append(at - size, '\0');
    size = at;
  }
  size_t inside = std::min(size - at, n);
  if (inside > 0) std::memmove(FData.data() + at, bytes, inside);
  if (inside < n) FData.append(bytes + inside, n - inside);
  FPosition = static_cast<Int64>(at + n);
  return count;
}

Int64 TMemoryStream::Seek(Int64 offset, Word origin) { return SeekHeldBytes(Size(), FPosition, offset, origin); }

Integer TViewStream::Read(void* buffer, Integer count) {
  return ReadHeldBytes(FBytes.data(), Size(), FPosition, buffer, count);
}

Int64 TViewStream::Seek(Int64 offset, Word origin) { return SeekHeldBytes(Size(), FPosition, offset, origin); }

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(newSize));
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::SetSizeUncleared(Int64 newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The count handed to the callback may be the grown capacity, not the
  // size asked for: the size comes from here.
  const auto size = static_cast<size_t>(newSize);
  FData.resize_and_overwrite(size, [size](char*, size_t) { return size; });
#else
  FData.resize(static_cast<size_t>(newSize));
#endif
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::SetCapacity(Int64 value) {
  if (value > 0) FData.reserve(static_cast<size_t>(value));
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  if (!stream) throw EInvalidPointer("Invalid pointer operation");
  stream->SetPosition(0);
  Int64 size = stream->Size();
  SetSize(size);
  FPosition = 0;
  // Chunks keep each read within the 32-bit count of Read.
  for (Int64 done = 0; done < size;) {
    Integer n = ClampCount(size - done);
    stream->ReadBuffer(FData.data() + done, n);
    done += n;
  }
}

void TMemoryStream::SaveToStream(TStream* stream) {
  if (!stream) throw EInvalidPointer("Invalid pointer operation");
  for (Int64 done = 0, size = Size(); done < size;) {
    Integer n = ClampCount(size - done);
    stream->WriteBuffer(FData.data() + done, n);
    done += n;
  }
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// ---------------------------------------------------------------- TStringStream

AnsiString TStringStream::ReadString(Integer count) {
  Int64 n = std::clamp<Int64>(Size() - FPosition, 0, std::max(count, 0));
  AnsiString result(FData, static_cast<size_t>(std::min(FPosition, Size())), static_cast<size_t>(n));
  FPosition += n;
  return result;
}

// ---------------------------------------------------------------- TFileStream

namespace {

int OpenFlags(Word mode) {
  if (mode >= fmCreate) return O_RDWR | O_CREAT | O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY | O_CLOEXEC;
    case fmOpenReadWrite: return O_RDWR | O_CLOEXEC;
    default: return O_RDONLY | O_CLOEXEC;
  }
}

int LockKind(Word mode) {
  Word share = mode & 0xF0;
  return share == fmShareDenyWrite || share == fmShareDenyNone ? LOCK_SH : LOCK_EX;
}

[[noreturn]] void RaiseOpenError(const AnsiString& fileName, bool create, int error) {
  AnsiString text = error == EWOULDBLOCK ? AnsiString("The file is in use by another process")
                                         : SysErrorMessage(error);
  AnsiString message = (create ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " + text;
  if (create) throw EFCreateError(message);
  throw EFOpenError(message);
}

// Takes the lock, trying again while another opener holds the file and
// waitMs has not passed; false with errno set when it could not.
bool LockFile(int handle, int kind, Cardinal waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
  while (::flock(handle, kind | LOCK_NB) != 0) {
    const int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || Clock::now() >= until) {
      errno = error;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TFileStream::TFileStream(const AnsiString& fileName, Word mode, Cardinal rights, Cardinal lockWaitMs)
    : FFileName(fileName) {
  bool create = mode >= fmCreate;
  FHandle = ::open(ToSysPath(fileName).c_str(), OpenFlags(mode), static_cast<mode_t>(rights));
  if (FHandle < 0) RaiseOpenError(fileName, create, errno);
  // The lock comes before truncation, so creating over a file that another
  // opener holds leaves its contents alone.
  if (!LockFile(FHandle, LockKind(mode), lockWaitMs) || (create && ::ftruncate(FHandle, 0) != 0)) {
    int error = errno;
    ::close(FHandle);
    FHandle = -1;
    RaiseOpenError(fileName, create, error);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

Integer TFileStream::Read(void* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Integer TFileStream::Write(const void* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Int64 TFileStream::Seek(Int64 offset, Word origin) {
  int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (pos < 0) throw EStreamError("Stream seek error: " + SysErrorMessage(errno));
  return pos;
}

void TFileStream::SetSize(Int64 newSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size error: " + SysErrorMessage(errno));
  if (Position() > newSize) Seek(newSize, soFromBeginning);
}

}  // namespace plat
