// Byte streams of the platform: the abstract TStream with its buffer and
// little-endian helpers, memory, file and string streams. Every binary
// format of the system is read and written value by value through these
// helpers, never by copying a struct, so the layout is the same on any
// compiler.
#pragma once
#include "Objects.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace plat {

// Seek origins.
constexpr Word soFromBeginning = 0;
constexpr Word soFromCurrent = 1;
constexpr Word soFromEnd = 2;

// File stream modes: one access mode, optionally or-ed with one sharing mode.
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

// Little-endian values in raw buffers, byte by byte.
inline void StoreLE16(Byte* p, Word v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
inline void StoreLE32(Byte* p, Cardinal v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
inline void StoreLE64(Byte* p, UInt64 v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
inline Word LoadLE16(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
inline Cardinal LoadLE32(const Byte* p) {
  Cardinal v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline UInt64 LoadLE64(const Byte* p) {
  UInt64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

class TStream : public TObject {
 public:
  ~TStream() override;

  // Marks a stream a script host lends out: its end is reported
  // (LentObjectFreed, Objects.h).
  void MarkLent() { FLent = true; }
  bool IsLent() const { return FLent; }

  // Reads up to count bytes; answers how many were read (0 at the end).
  virtual Integer Read(void* buffer, Integer count) = 0;
  // Writes up to count bytes; answers how many were written.
  virtual Integer Write(const void* buffer, Integer count) = 0;
  // Moves the position; answers the new position from the beginning.
  virtual Int64 Seek(Int64 offset, Word origin) = 0;

  virtual Int64 Position() { return Seek(0, soFromCurrent); }
  void SetPosition(Int64 value) { Seek(value, soFromBeginning); }
  virtual Int64 Size();
  // Streams of a fixed size ignore it.
  virtual void SetSize(Int64 newSize) {}

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, Integer count);
  void WriteBuffer(const void* buffer, Integer count);
  // Copies count bytes from source's position; count 0 copies the whole
  // source from its beginning. Answers the number of bytes copied.
  Int64 CopyFrom(TStream* source, Int64 count);

  Byte ReadByte();
  SmallInt ReadInt16() { return static_cast<SmallInt>(ReadUInt16()); }
  Word ReadUInt16();
  Integer ReadInt32() { return static_cast<Integer>(ReadUInt32()); }
  Cardinal ReadUInt32();
  Int64 ReadInt64() { return static_cast<Int64>(ReadUInt64()); }
  UInt64 ReadUInt64();
  Double ReadDouble() { return std::bit_cast<Double>(ReadUInt64()); }

  void WriteByte(Byte value) { WriteBuffer(&value, 1); }
  void WriteInt16(SmallInt value) { WriteUInt16(static_cast<Word>(value)); }
  void WriteUInt16(Word value);
  void WriteInt32(Integer value) { WriteUInt32(static_cast<Cardinal>(value)); }
  void WriteUInt32(Cardinal value);
  void WriteInt64(Int64 value) { WriteUInt64(static_cast<UInt64>(value)); }
  void WriteUInt64(UInt64 value);
  void WriteDouble(Double value) { WriteUInt64(std::bit_cast<UInt64>(value)); }

 private:
  bool FLent = false;
};

// A stream over a growable block of memory. The bytes live in an AnsiString
// so a string stream can hand them out without a copy.
class TMemoryStream : public TStream {
 public:
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, Word origin) override;
  Int64 Position() override { return FPosition; }
  Int64 Size() override { return static_cast<Int64>(FData.size()); }
  void SetSize(Int64 newSize) override;
  // The same without clearing the bytes it adds, for a writer that fills
  // every one of them before anything reads them.
  void SetSizeUncleared(Int64 newSize);

  // The bytes; valid until the next change of size.
  void* Memory() { return FData.data(); }
  const void* Memory() const { return FData.data(); }
  void Clear();
  // Room reserved ahead of writes.
  void SetCapacity(Int64 value);
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream);
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);

 protected:
  AnsiString FData;
  Int64 FPosition = 0;
};

// A stream that reads bytes kept elsewhere, where they lie, for a reader
// of bytes that outlive it: a memory stream of its own would first copy
// them whole. It writes nothing, the bytes not being its own to change.
class TViewStream final : public TStream {
 public:
  explicit TViewStream(std::string_view bytes) : FBytes(bytes) {}
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void*, Integer) override { return 0; }
  Int64 Seek(Int64 offset, Word origin) override;
  Int64 Position() override { return FPosition; }
  Int64 Size() override { return static_cast<Int64>(FBytes.size()); }

 private:
  std::string_view FBytes;
  Int64 FPosition = 0;
};

// A memory stream whose bytes are a single-byte string.
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(AnsiString data) { FData = std::move(data); }
  const AnsiString& DataString() const { return FData; }
  // Reads count bytes (fewer at the end) from the position.
  AnsiString ReadString(Integer count);
  void WriteString(const AnsiString& value) { WriteBuffer(value.data(), static_cast<Integer>(value.size())); }
};

// A stream over an operating-system file. Sharing modes are kept between
// openers through flock: exclusive (and compatibility) and deny-read
// openings take an exclusive lock, deny-write and deny-none a shared one;
// an opening that cannot get its lock fails, at once or after lockWaitMs.
class TFileStream : public TStream {
 public:
  // rights: the permission bits a file created here gets (less the
  // process's umask). lockWaitMs: how long to wait for another opener to
  // let go of the file before failing as in use.
  TFileStream(const AnsiString& fileName, Word mode, Cardinal rights = 0666, Cardinal lockWaitMs = 0);
  ~TFileStream() override;

  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, Word origin) override;
  void SetSize(Int64 newSize) override;
  const AnsiString& FileName() const { return FFileName; }
  Integer Handle() const { return FHandle; }

 private:
  AnsiString FFileName;
  Integer FHandle = -1;
};

}  // namespace plat
