// The stream form of a data list: a 136-byte header (magic, header size 128,
// count, bytes per record, next identifier, 116 bytes for the owner) and the
// raw record buffers in list order. Long values never go out as addresses:
// their slots are stored as zero and, when the list has long sectors, each
// record is followed by its long values (count, then slot offset, length and
// bytes of each), which the bytes-per-record field announces by its top bit.
#include "DataList.h"

#include "Files.h"
#include "PrjUtils.h"

#include <cstring>
#include <vector>

namespace qrv {

namespace {

constexpr Integer HeaderSize = 128;

Integer ReadFileInt(TStream* s) {
  if (s->Size() - s->Position() < 4) return 0;
  return s->ReadInt32();
}

bool SlotWithin(const TSector* s, Integer bytes) { return s->Offset() + s->Size() < bytes; }

}  // namespace

void TDataList::WriteRecord(TStream* stream, const void* rec, Integer bytes, bool longValues) {
  std::vector<Byte> image(static_cast<const Byte*>(rec), static_cast<const Byte*>(rec) + bytes);
  for (TSector* s : FMemoSectors)
    if (SlotWithin(s, bytes)) std::memset(image.data() + s->Offset(), 0, s->Size());
  if (bytes > FInfoOffset + 8) std::memset(image.data() + FInfoOffset + 8, 0, 4);  // no owners travel
  stream->WriteBuffer(image.data(), bytes);
  if (!longValues) return;
  stream->WriteInt32(static_cast<Integer>(FMemoSectors.size()));
  for (TSector* s : FMemoSectors) {
    Pointer lb = s->BufIsNull(rec) ? nullptr : s->LongBuf(rec);
    Cardinal l = LongBufLength(lb);
    stream->WriteInt32(s->Offset());
    stream->WriteInt32(static_cast<Integer>(l));
    if (l) stream->WriteBuffer(lb, static_cast<Integer>(l));
  }
}

void TDataList::SaveData(TStream* stream, bool full) {
  if (!stream || !FActive) return;
  Integer bytes = full ? FRecordSize : FInfoOffset;
  bool longValues = !FMemoSectors.empty();
  std::array<Integer, 3> head{Count(), bytes, NextID()};
  if (longValues) head[1] = static_cast<Integer>(static_cast<uint32_t>(bytes) | DataListLongValues);
  TInformation info{};
  if (OnSaveData) OnSaveData(&info);
  stream->WriteInt32(DataListMagic);
  stream->WriteInt32(HeaderSize);
  for (Integer v : head) stream->WriteInt32(v);
  for (Integer v : info) stream->WriteInt32(v);
  for (Integer i = 0; i < Count(); ++i) WriteRecord(stream, Items(i), bytes, longValues);
}

// Reads the long values that follow a record into its long slots; false when
// the stream ends inside them. Every buffer read is owned by the record
// from then on, so freeing the record frees it: its slot is marked as
// holding a value, and a slot the stream names twice keeps the later
// value only.
bool TDataList::ReadLongValues(TStream* stream, void* rec, Integer stored) {
  Integer count = ReadFileInt(stream);
  for (Integer k = 0; k < count; ++k) {
    if (stream->Size() - stream->Position() < 8) return false;
    Integer offset = stream->ReadInt32();
    Integer length = stream->ReadInt32();
    if (length < 0 || stream->Size() - stream->Position() < length) return false;
    TSector* target = nullptr;
    for (TSector* s : FMemoSectors)
      if (s->Offset() == offset && SlotWithin(s, stored)) target = s;
    if (!target || length == 0) {
      stream->Seek(length, plat::soFromCurrent);
      continue;
    }
    Byte* slot = static_cast<Byte*>(rec) + target->Offset();
    Pointer lb = nullptr;
    std::memcpy(&lb, slot, sizeof lb);
    InitLongBuf(lb, static_cast<Cardinal>(length));
    std::memcpy(slot, &lb, sizeof lb);
    slot[target->Size()] |= sbHasValue;
    stream->ReadBuffer(lb, length);
  }
  return true;
}

void TDataList::LoadData(TStream* stream, bool full) {
  if (!stream || stream->Size() - stream->Position() - 1 <= 3 || !FActive) return;
  Reset();
  if (ReadFileInt(stream) != DataListMagic || ReadFileInt(stream) != HeaderSize) return;
  std::array<Integer, 32> header{};
  for (Integer& v : header) v = ReadFileInt(stream);
  TInformation info{};
  std::copy(header.begin() + 3, header.end(), info.begin());
  if (OnLoadData) OnLoadData(&info);
  FNextID.store(header[2]);
  auto field = static_cast<uint32_t>(header[1]);
  bool longValues = (field & DataListLongValues) != 0;
  auto stored = static_cast<Integer>(field & ~DataListLongValues);
  Integer own = full ? FRecordSize : FInfoOffset;
  Integer bytes = MinInt(stored, own);
  if (stored <= 0) {  // records of no bytes: nothing to carry, and no bound on the count
    Resync();
    return;
  }
  for (Integer i = 0; i < header[0]; ++i) {
    void* rec = TRelation::InitRecord(true);
    Int64 start = stream->Position();
    bool complete = stream->Size() - start >= stored;
    if (complete) {
      stream->ReadBuffer(rec, bytes);
      for (TSector* s : FMemoSectors) {
        if (!SlotWithin(s, bytes)) continue;
        std::memset(static_cast<Byte*>(rec) + s->Offset(), 0, s->Size());
        if (!longValues) static_cast<Byte*>(rec)[s->Offset() + s->Size()] &= static_cast<Byte>(~sbHasValue);
      }
      if (bytes > FInfoOffset + 8) *RecordRefValue(rec) = 0;
      stream->Seek(start + stored, plat::soFromBeginning);
      if (longValues) complete = ReadLongValues(stream, rec, bytes);
    }
    if (!complete) {
      TRelation::DoneRecord(rec);
      break;
    }
    TCheckList::Add(rec);
  }
  Resync();
}

void TDataList::SaveToFile(const AnsiString& fileName) {
  if (fileName.empty()) return;
  plat::TFileStream stream(fileName, plat::fmCreate);
  SaveData(&stream, false);
}

void TDataList::LoadFromFile(const AnsiString& fileName) {
  if (!plat::FileExists(fileName)) return;
  plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  LoadData(&stream, false);
}

}  // namespace qrv
