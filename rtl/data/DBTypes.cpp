#include "DBTypes.h"

#include "CodePage.h"
#include "FormatText.h"
#include "Relation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qrv {

using plat::TFieldType;
using plat::TGetMode;
using plat::TGetResult;
using plat::TRecordBuffer;

namespace {

constexpr Cardinal NoPosition = 0xFFFFFFFFu;  // "no record before" in a record buffer

bool IsBlobCode(Byte code) { return (code >= plat::ftBlob && code <= plat::ftTypedBinary) || code == plat::ftServerBlob; }

// The writing side shared by both writers: the header placeholder, the
// definitions, the info block, records with roll-back, and the final header.
class TPackWriter {
 public:
  explicit TPackWriter(TStream* stream) : FStream(stream), FHeaderPos(stream->Position()) { WriteHeader(); }

  void AddField(const AnsiString& name, Byte code, Word size) {
    Byte def[PackedFieldDefSize] = {};
    size_t n = std::min<size_t>(name.size(), PackedNameLength);
    def[0] = static_cast<Byte>(n);
    std::memcpy(def + 1, name.data(), n);
    def[33] = code;
    plat::StoreLE16(def + 34, size);
    FStream->WriteBuffer(def, PackedFieldDefSize);
    ++FHeader.FieldCount;
  }

  void BeginRecords(TStream* info) {
    if (info && info->Size() > 0) FStream->CopyFrom(info, 0);
    FHeader.StartPos = Position();
    FBitmap.assign(static_cast<size_t>(NullBytesCount(FHeader.FieldCount)), 0);
  }

  void BeginRecord() {
    FRecordStart = FStream->Position();
    std::fill(FBitmap.begin(), FBitmap.end(), 0);
  }
  void SetPresent(Integer index) { FBitmap[static_cast<size_t>(index >> 3)] |= static_cast<Byte>(1 << (index & 7)); }
  void WriteBitmap() {
    if (!FBitmap.empty()) FStream->WriteBuffer(FBitmap.data(), static_cast<Integer>(FBitmap.size()));
  }
  void WriteLengthPrefixed(const void* data, size_t count) {
    if (count > 0x7FFFFFFF) throw plat::EWriteError("Value too long for packed data");
    FStream->WriteInt32(static_cast<Integer>(count));
    if (count) FStream->WriteBuffer(data, static_cast<Integer>(count));
  }
  void WriteBlob(TStream* blob) {
    Int64 size = blob->Size();
    if (size > 0x7FFFFFFF) throw plat::EWriteError("Value too long for packed data");
    FStream->WriteInt32(static_cast<Integer>(size));
    if (size > 0) {
      blob->SetPosition(0);
      FStream->CopyFrom(blob, size);
    }
  }
  void WriteFixed(const void* data, Integer count) {
    if (count > 0) FStream->WriteBuffer(data, count);
  }
  void CommitRecord() { ++FHeader.RecordCount; }
  // The next record overwrites what the failed one left.
  void RollbackRecord() { FStream->SetPosition(FRecordStart); }

  void Finish() {
    FHeader.EndPos = Position();
    FStream->SetPosition(FHeaderPos);
    WriteHeader();
    FStream->SetPosition(FHeader.EndPos);
  }

 private:
  Cardinal Position() {
    Int64 pos = FStream->Position();
    if (pos > static_cast<Int64>(NoPosition) - 1) throw plat::EWriteError("Packed data must end below 4 GiB");
    return static_cast<Cardinal>(pos);
  }
  void WriteHeader() {
    Byte head[PackedHeaderSize];
    plat::StoreLE32(head, static_cast<Cardinal>(FHeader.RecordCount));
    plat::StoreLE32(head + 4, static_cast<Cardinal>(FHeader.FieldCount));
    plat::StoreLE32(head + 8, FHeader.StartPos);
    plat::StoreLE32(head + 12, FHeader.EndPos);
    plat::StoreLE32(head + 16, PackedSignature);
    FStream->WriteBuffer(head, PackedHeaderSize);
  }

  TStream* FStream = nullptr;
  Int64 FHeaderPos = 0;
  Int64 FRecordStart = 0;
  TStreamHeader FHeader;
  std::vector<Byte> FBitmap;
};

// Writes one record through fill (which marks and writes the values); a
// record that raises is rolled back. Answers the error message, empty on
// success.
template <class F>
AnsiString PackRecord(TPackWriter& writer, F&& fill) {
  writer.BeginRecord();
  try {
    fill();
    writer.CommitRecord();
    return AnsiString();
  } catch (const std::exception& e) {
    writer.RollbackRecord();
    AnsiString message = e.what();
    return message.empty() ? AnsiString("Error") : message;
  }
}

// ------------------------------------------------------------ dataset form

enum TValueForm : Byte { vfText, vfBlob, vfVarBytes, vfFixed };

struct TFieldPlan {
  TField* Field = nullptr;
  TValueForm Form = vfFixed;
  Integer DataSize = 0;
};

Word ClampWord(Integer value) { return static_cast<Word>(std::clamp<Integer>(value, 0, 0xFFFF)); }

// The code and size a field is stored under. Texts of every kind become
// code 1; blob kinds the reader does not know become memos, so whatever is
// written reads back.
TFieldPlan PlanField(TField* field, Byte& code, Word& size) {
  TFieldPlan plan;
  plan.Field = field;
  plan.DataSize = field->DataSize();
  code = field->DataType();
  switch (code) {
    case plat::ftWideString:
    case plat::ftFixedWideChar:
    case plat::ftString:
    case plat::ftFixedChar:
      // The size in characters: the terminator is not stored.
      code = plat::ftString;
      size = ClampWord(field->Size());
      plan.Form = vfText;
      return plan;
    case plat::ftGuid:
      size = ClampWord(plan.DataSize);
      plan.Form = vfText;
      return plan;
    case plat::ftVarBytes:
      size = ClampWord(plan.DataSize);
      plan.Form = vfVarBytes;
      return plan;
    default:
      break;
  }
  if (field->IsBlob()) {
    if (!IsBlobCode(code)) code = plat::ftMemo;
    size = ClampWord(plan.DataSize);
    plan.Form = vfBlob;
    return plan;
  }
  size = ClampWord(plan.DataSize);
  plan.Form = vfFixed;
  return plan;
}

void WriteFieldValue(TPackWriter& writer, TDataSet* dataSet, const TFieldPlan& plan, std::vector<Byte>& buffer) {
  switch (plan.Form) {
    case vfText: {
      AnsiString text = plan.Field->AsString();
      writer.WriteLengthPrefixed(text.data(), text.size());
      break;
    }
    case vfBlob: {
      std::unique_ptr<TStream> blob(dataSet->CreateBlobStream(plan.Field, plat::bmRead));
      writer.WriteBlob(blob.get());
      break;
    }
    case vfVarBytes: {
      // Native form: a 16-bit length and the bytes; stored length-prefixed.
      std::fill(buffer.begin(), buffer.end(), 0);
      plan.Field->GetData(buffer.data());
      size_t count = std::min<size_t>(plat::LoadLE16(buffer.data()), static_cast<size_t>(plan.DataSize - 2));
      writer.WriteLengthPrefixed(buffer.data() + 2, count);
      break;
    }
    case vfFixed:
      std::fill(buffer.begin(), buffer.begin() + plan.DataSize, 0);
      plan.Field->GetData(buffer.data());
      writer.WriteFixed(buffer.data(), plan.DataSize);
      break;
  }
}

struct TControlsGuard {
  TDataSet* DataSet = nullptr;
  explicit TControlsGuard(TDataSet* ds) : DataSet(ds) { DataSet->DisableControls(); }
  ~TControlsGuard() {
    try {
      DataSet->EnableControls();
    } catch (...) {
      // A control failing on the change notice must not hide the writer's own outcome.
    }
  }
};

}  // namespace

bool IsLengthPrefixedType(Byte code) {
  return code == plat::ftString || code == plat::ftVarBytes || code == plat::ftGuid || IsBlobCode(code);
}

void PackData(TDataSet* DataSet, TStream* Stream, const TCheckNextRecord& CheckNext, TStream* Info) {
  if (!DataSet || !Stream) return;
  TControlsGuard controls(DataSet);
  TPackWriter writer(Stream);
  std::vector<TFieldPlan> plans;
  Integer bufferSize = 2;
  for (TField* field : *DataSet->Fields()) {
    Byte code = 0;
    Word size = 0;
    plans.push_back(PlanField(field, code, size));
    writer.AddField(field->FieldName(), code, size);
    bufferSize = std::max(bufferSize, plans.back().DataSize);
  }
  std::vector<Byte> buffer(static_cast<size_t>(bufferSize));
  writer.BeginRecords(Info);
  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
    AnsiString error = PackRecord(writer, [&] {
      for (size_t i = 0; i < plans.size(); ++i)
        if (!plans[i].Field->IsNull()) writer.SetPresent(static_cast<Integer>(i));
      writer.WriteBitmap();
      for (const TFieldPlan& plan : plans)
        if (!plan.Field->IsNull()) WriteFieldValue(writer, DataSet, plan, buffer);
    });
    if (CheckNext && !CheckNext(plat::AnsiToUnicode(error))) break;
  }
  writer.Finish();
}

// ------------------------------------------------------------ relation form

void PackData(TRelation* Relation, TStream* Stream, TStream* Info) {
  if (!Relation || !Relation->Active() || !Stream) return;
  TPackWriter writer(Stream);
  std::vector<TSector*> sectors;
  size_t bufferSize = 8;
  for (Integer i = 0; i < Relation->SectorCount(); ++i) {
    TSector* s = Relation->GetSector(i);
    Byte code = SectorTypeToFieldType(s->DataType(), s->DataSize());
    Word size = static_cast<Word>(s->DataSize());
    if (code == plat::ftWideString)
      code = plat::ftString;
    else if (code == plat::ftString && size > 0)
      size = static_cast<Word>(size - 1);
    writer.AddField(s->Name(), code, size);
    sectors.push_back(s);
    bufferSize = std::max<size_t>(bufferSize, s->Size());
  }
  std::vector<Byte> buffer(bufferSize);
  writer.BeginRecords(Info);
  for (Integer r = 0; r < Relation->Count(); ++r) {
    void* rec = Relation->Records(r);
    PackRecord(writer, [&] {
      for (size_t i = 0; i < sectors.size(); ++i)
        if (!sectors[i]->BufIsNull(rec)) writer.SetPresent(static_cast<Integer>(i));
      writer.WriteBitmap();
      for (TSector* s : sectors) {
        if (s->BufIsNull(rec)) continue;
        switch (s->DataType()) {
          case sdtChar:
          case sdtMemo:
          case sdtWide: {
            AnsiString text = s->GetBufString(rec);
            writer.WriteLengthPrefixed(text.data(), text.size());
            break;
          }
          case sdtBlob: {
            Pointer lb = s->LongBuf(rec);
            writer.WriteLengthPrefixed(lb, LongBufLength(lb));
            break;
          }
          default:
            std::fill(buffer.begin(), buffer.end(), 0);
            s->GetBufData(rec, buffer.data());
            writer.WriteFixed(buffer.data(), static_cast<Integer>(s->DataSize()));
            break;
        }
      }
    });
  }
  writer.Finish();
}

// ------------------------------------------------------------ type mappings

TFieldType SectorTypeToFieldType(TSectorDataType dataType, Cardinal dataSize) {
  switch (dataType) {
    case sdtChar:
    case sdtMemo: return plat::ftString;
    case sdtInt: return dataSize < 4 ? plat::ftSmallint : dataSize == 4 ? plat::ftInteger : plat::ftLargeint;
    case sdtFloat: return plat::ftFloat;
    case sdtBool: return plat::ftSmallint;
    case sdtPointer:
    case sdtInt64: return plat::ftLargeint;
    case sdtBlob: return plat::ftBlob;
    case sdtWide: return plat::ftWideString;
  }
  return plat::ftString;
}

TSectorDataType FieldTypeToSectorType(TFieldType fieldType) {
  switch (fieldType) {
    case plat::ftSmallint:
    case plat::ftInteger:
    case plat::ftWord:
    case plat::ftDate:
    case plat::ftTime:
    case plat::ftAutoInc: return sdtInt;
    case plat::ftBoolean: return sdtBool;
    case plat::ftFloat:
    case plat::ftCurrency:
    case plat::ftDateTime: return sdtFloat;
    case plat::ftMemo: return sdtBlob;
    case plat::ftWideString: return sdtWide;
    case plat::ftLargeint: return sdtInt64;
    default: break;
  }
  // 50: an object reference.
  if (static_cast<Byte>(fieldType) == 50) return sdtPointer;
  return sdtChar;
}

// ------------------------------------------------------------ TTransporter

namespace {

// Datasets reading streams they do not own, by stream.
struct TBorrowTable {
  // Recursive: closing a dataset under it may free another lent stream.
  std::recursive_mutex Lock;
  std::unordered_multimap<const void*, TTransporter*> Readers;
};

TBorrowTable& Borrowers() {
  static TBorrowTable table;
  return table;
}

}  // namespace

// A dying lent stream closes whatever still reads it and leaves none of them
// pointing at it, an inactive one (whose opening failed) included. The lock
// stays held meanwhile, so no reader can start dying in between; the
// stream's entries go at once, so a later stream at the same address never
// finds them.
//
// The table's lock is meant to be the innermost one: the closing runs on the
// freeing thread with it held, so that thread may already hold any lock of
// its own. The reader's BeforeClose and AfterClose handlers are skipped for
// that reason (see DoBeforeClose). What the closing still reaches is the
// reader's own teardown, this lock again (closing may free another lent
// stream) and the state change its data sources hear: a borrowing reader's
// data sources must take no lock when told.
void TTransporter::BorrowedStreamDied(const void* stream) {
  TBorrowTable& table = Borrowers();
  const std::lock_guard<std::recursive_mutex> guard(table.Lock);
  auto [first, last] = table.Readers.equal_range(stream);
  if (first == last) return;
  std::vector<TTransporter*> readers;
  for (auto it = first; it != last; ++it) readers.push_back(it->second);
  table.Readers.erase(first, last);
  for (TTransporter* reader : readers)
    if (reader->FStream == stream) reader->StreamGone();
}

const bool TTransporter::FBorrowHookAdded = plat::AddLentObjectHook(&TTransporter::BorrowedStreamDied);

void TTransporter::StreamGone() {
  FStreamDying = true;
  try {
    Close();
  } catch (...) {
    // A destructor reports the death: nothing may leave it.
  }
  FStreamDying = false;
  FStream = nullptr;
  FBorrowed = nullptr;
}

void TTransporter::DoBeforeClose() {
  if (!FStreamDying) TDataSet::DoBeforeClose();
}

void TTransporter::DoAfterClose() {
  if (!FStreamDying) TDataSet::DoAfterClose();
}

TTransporter::~TTransporter() {
  Unlist();
  if (FFreeStreamAfterClose) delete FStream;
  FStream = nullptr;
}

void TTransporter::Destroying() {
  Unlist();
  TDataSet::Destroying();
}

void TTransporter::Unlist() {
  if (!FHasBorrowed) return;
  TBorrowTable& table = Borrowers();
  const std::lock_guard<std::recursive_mutex> guard(table.Lock);
  if (!FBorrowed) return;
  auto [first, last] = table.Readers.equal_range(FBorrowed);
  for (auto it = first; it != last; ++it)
    if (it->second == this) {
      table.Readers.erase(it);
      break;
    }
  FBorrowed = nullptr;
}

void TTransporter::OpenBorrowed(TStream* stream) {
  Close();
  SetStream(nullptr);
  FFreeStreamAfterClose = false;
  stream->MarkLent();
  FStream = stream;
  FHasBorrowed = true;
  {
    TBorrowTable& table = Borrowers();
    const std::lock_guard<std::recursive_mutex> guard(table.Lock);
    table.Readers.emplace(stream, this);
    FBorrowed = stream;
  }
  Open();
}

void TTransporter::Corrupt() { plat::DatabaseError("Data Stream Corrupt"); }

void TTransporter::InternalDelete() { plat::DatabaseError("Cannot modify a read-only dataset"); }

void TTransporter::SetStream(TStream* value) {
  if (value == FStream) return;
  CheckInactive();
  Unlist();
  if (FStream && FFreeStreamAfterClose) delete FStream;
  FStream = value;
}

void TTransporter::OpenStream(TStream* stream) {
  Close();
  if (stream != FStream) SetStream(nullptr);
  FFreeStreamAfterClose = true;
  FStream = stream;
  Open();
}

void TTransporter::OpenFile(const AnsiString& fileName) {
  Close();
  auto stream = std::make_unique<plat::TMemoryStream>();
  stream->LoadFromFile(fileName);
  OpenStream(stream.release());
}

bool TTransporter::GetInfo(TStream* info) {
  if (!FStream || !info || FHeader.StartPos <= FInfoPos) return false;
  Int64 saved = FStream->Position();
  FStream->SetPosition(FInfoPos);
  try {
    info->CopyFrom(FStream, FHeader.StartPos - FInfoPos);
  } catch (...) {
    FStream->SetPosition(saved);
    throw;
  }
  FStream->SetPosition(saved);
  return true;
}

void TTransporter::StopTrace() {
  FCurrPos = FHeader.EndPos;
  FStatus = ssEof;
  FStopTrace = true;
}

// ---- structure

void TTransporter::CheckHeader(Int64 headerPos, Int64 size) {
  const TStreamHeader& h = FHeader;
  if (h.RecordCount < 0 || h.FieldCount < 0) Corrupt();
  Int64 defsEnd = headerPos + PackedHeaderSize + static_cast<Int64>(h.FieldCount) * PackedFieldDefSize;
  if (defsEnd > size || h.StartPos > h.EndPos || h.EndPos > size) Corrupt();
  // Records need room of their own behind the definitions, and a bitmap
  // byte at least, or a scan would never advance.
  if (h.StartPos < h.EndPos && (h.StartPos < defsEnd || h.FieldCount == 0)) Corrupt();
}

void TTransporter::ReadFieldDefs() {
  Byte def[PackedFieldDefSize];
  for (Integer i = 0; i < FHeader.FieldCount; ++i) {
    FStream->ReadBuffer(def, PackedFieldDefSize);
    if (def[0] > PackedNameLength) Corrupt();
    AnsiString name(reinterpret_cast<const char*>(def + 1), def[0]);
    Byte code = def[33];
    Word size = plat::LoadLE16(def + 34);
    if (code == plat::ftVarBytes)
      code = plat::ftMemo;
    else if (code == plat::ftGuid)
      code = plat::ftString;
    // A repeated name gets the field's index appended (again while it is
    // still taken, so every field keeps a name of its own).
    while (FieldDefs()->IndexOf(name) >= 0) name += plat::IntToStr(i);
    bool sized = code == plat::ftString || code == plat::ftBytes || IsBlobCode(code);
    FieldDefs()->Add(name, static_cast<TFieldType>(code), sized ? size : 0, false);
    Integer slot = code == plat::ftString ? size + 1 : size;
    FDataMap.Add(FDataSize, slot);
    FDataSize += slot + 1;
    if (FDataSize > PackedMaxDataSize) Corrupt();
    FCodes.push_back(code);
  }
}

Int64 TTransporter::ReadStructure() {
  FieldDefs()->Clear();
  FDataMap = TDataMap();
  FCodes.clear();
  FDataSize = 0;
  FHeader = TStreamHeader();
  Int64 pos = FStream->Position();
  Int64 size = FStream->Size();
  if (size - pos < PackedHeaderSize) return pos;
  Byte head[PackedHeaderSize];
  FStream->ReadBuffer(head, PackedHeaderSize);
  FHeader.RecordCount = static_cast<Integer>(plat::LoadLE32(head));
  FHeader.FieldCount = static_cast<Integer>(plat::LoadLE32(head + 4));
  FHeader.StartPos = plat::LoadLE32(head + 8);
  FHeader.EndPos = plat::LoadLE32(head + 12);
  FHeader.Signature = plat::LoadLE32(head + 16);
  if (FHeader.Signature != PackedSignature && FHeader.Signature != 0) {
    // Foreign data: no fields, and no records to read.
    FHeader = TStreamHeader{0, 0, 0, 0, FHeader.Signature};
    return pos + PackedHeaderSize;
  }
  CheckHeader(pos, size);
  ReadFieldDefs();
  return FStream->Position();
}

void TTransporter::InternalInitFieldDefs() {
  // Lets callers make fields (calculated ones among them) before opening.
  if (!FStream || Active()) return;
  Int64 saved = FStream->Position();
  try {
    ReadStructure();
  } catch (...) {
    FStream->SetPosition(saved);
    throw;
  }
  FStream->SetPosition(saved);
}

void TTransporter::InternalOpen() {
  if (!FStream) plat::DatabaseError("Data Stream Missing");
  FInfoPos = ReadStructure();
  FNullBytesCount = NullBytesCount(FHeader.FieldCount);
  FNullBytes.assign(static_cast<size_t>(FNullBytesCount), 0);
  FPrevPos = -1;
  FCurrPos = FHeader.StartPos;
  FStatus = ssBof;
  FStopTrace = false;
}

void TTransporter::InternalClose() {
  Unlist();
  FDataMap = TDataMap();
  FCodes.clear();
  FNullBytes.clear();
  FNullBytesCount = 0;
  if (FFreeStreamAfterClose) delete FStream;
  FStream = nullptr;
  FDataSize = 0;
  FStopTrace = false;
}

// ---- record buffers

TRecordBuffer TTransporter::AllocRecordBuffer() {
  size_t total = static_cast<size_t>(RecordHeadSize + CalcFieldsSize());
  auto buffer = std::make_unique<Byte[]>(total);
  std::memset(buffer.get(), 0, total);
  Byte* data = new Byte[static_cast<size_t>(std::max(FDataSize, 1))]();
  std::memcpy(buffer.get() + 8, &data, sizeof(data));
  return buffer.release();
}

void TTransporter::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (!buffer) return;
  delete[] DataArea(buffer);
  delete[] buffer;
  buffer = nullptr;
}

Byte* TTransporter::DataArea(TRecordBuffer buffer) const {
  Byte* data = nullptr;
  std::memcpy(&data, buffer + 8, sizeof(data));
  return data;
}

// ---- scanning

void TTransporter::ReadAt(Cardinal pos, void* buffer, Integer count) {
  if (static_cast<Int64>(pos) + count > FHeader.EndPos) Corrupt();
  if (count == 0) return;
  FStream->SetPosition(pos);
  FStream->ReadBuffer(buffer, count);
}

Cardinal TTransporter::ReadBitmap(Cardinal pos) {
  ReadAt(pos, FNullBytes.data(), FNullBytesCount);
  return pos + static_cast<Cardinal>(FNullBytesCount);
}

Integer TTransporter::ReadLength(Cardinal pos) {
  Byte raw[4];
  ReadAt(pos, raw, 4);
  auto length = static_cast<Integer>(plat::LoadLE32(raw));
  if (length < 0 || static_cast<Int64>(pos) + 4 + length > FHeader.EndPos) Corrupt();
  return length;
}

Cardinal TTransporter::SkipValue(Integer index, Cardinal pos) {
  if (IsLengthPrefixedType(FCodes[static_cast<size_t>(index)])) return pos + 4 + static_cast<Cardinal>(ReadLength(pos));
  Int64 next = static_cast<Int64>(pos) + FDataMap.GetSize(index);
  if (next > FHeader.EndPos) Corrupt();
  return static_cast<Cardinal>(next);
}

Cardinal TTransporter::NextRecordPos(Cardinal pos) {
  Cardinal p = ReadBitmap(pos);
  for (Integer i = 0; i < FHeader.FieldCount; ++i)
    if (HasValue(i)) p = SkipValue(i, p);
  return p;
}

void TTransporter::ReadNextRecord() {
  if (!HasRecords()) {
    FStatus = ssEmpty;
  } else if (FStatus == ssBof) {
    FStatus = ssCurrent;
  } else if (FCurrPos >= FHeader.EndPos) {
    FStatus = ssEof;
  } else {
    Cardinal next = NextRecordPos(FCurrPos);
    if (next < FHeader.EndPos) {
      FPrevPos = FCurrPos;
      FCurrPos = next;
      FStatus = ssCurrent;
    } else {
      FStatus = ssEof;
    }
  }
}

void TTransporter::ReadPrevRecord() {
  if (!HasRecords()) {
    FStatus = ssEmpty;
    return;
  }
  if (FStatus == ssEof && FCurrPos < FHeader.EndPos) {
    FStatus = ssCurrent;
    return;
  }
  Int64 target = FHeader.EndPos;  // past the end after StopTrace: the last record
  if (FStatus != ssEof) {
    if (FPrevPos < 0) {
      FStatus = ssBof;
      return;
    }
    target = FPrevPos;
  }
  // No backward links: scan from the first record up to the target.
  FPrevPos = -1;
  FCurrPos = FHeader.StartPos;
  for (;;) {
    Cardinal next = NextRecordPos(FCurrPos);
    if (next > target || next >= FHeader.EndPos) break;
    FPrevPos = FCurrPos;
    FCurrPos = next;
    if (next == target) break;
  }
  FStatus = ssCurrent;
}

void TTransporter::InternalFirst() {
  FPrevPos = -1;
  FCurrPos = FHeader.StartPos;
  FStatus = ssBof;
  FStopTrace = false;
}

void TTransporter::InternalLast() {
  FPrevPos = -1;
  FCurrPos = FHeader.StartPos;
  FStatus = ssCurrent;
  FStopTrace = false;
  while (FStatus == ssCurrent) ReadNextRecord();
  FStatus = ssEof;
}

void TTransporter::InternalSetToRecord(TRecordBuffer buffer) {
  Cardinal prev = plat::LoadLE32(buffer);
  FPrevPos = prev == NoPosition ? -1 : static_cast<Int64>(prev);
  FCurrPos = plat::LoadLE32(buffer + 4);
  FStatus = ssCurrent;
}

// ---- reading

void TTransporter::ReadRecordData(Cardinal pos, Byte* data) {
  std::memset(data, 0, static_cast<size_t>(FDataSize));
  Cardinal p = ReadBitmap(pos);
  for (Integer i = 0; i < FHeader.FieldCount; ++i) {
    Byte* slot = data + FDataMap.GetOffset(i);
    Integer size = FDataMap.GetSize(i);
    if (!HasValue(i)) continue;  // presence byte stays 0
    Byte code = FCodes[static_cast<size_t>(i)];
    if (code == plat::ftString) {
      // Longer texts are cut to the definition's size; the zeroed byte
      // behind keeps the slot terminated.
      Integer length = ReadLength(p);
      ReadAt(p + 4, slot, std::min(length, size - 1));
      p += 4 + static_cast<Cardinal>(length);
    } else if (IsLengthPrefixedType(code)) {
      p = SkipValue(i, p);
    } else {
      ReadAt(p, slot, size);
      p += static_cast<Cardinal>(size);
    }
    slot[size] = 1;
  }
}

TGetResult TTransporter::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  TGetResult result = plat::grOK;
  bool stopped = FStopTrace;
  FStopTrace = false;
  switch (mode) {
    case plat::gmNext:
      if (stopped) {
        FCurrPos = FHeader.EndPos;
        FStatus = ssEof;
      } else {
        ReadNextRecord();
      }
      if (FStatus == ssEof || FStatus == ssEmpty) result = plat::grEOF;
      break;
    case plat::gmPrior:
      ReadPrevRecord();
      if (FStatus == ssBof || FStatus == ssEmpty) result = plat::grBOF;
      break;
    case plat::gmCurrent:
      if (!HasRecords() || FCurrPos >= FHeader.EndPos) result = plat::grError;
      break;
  }
  if (result != plat::grOK) return result;
  plat::StoreLE32(buffer, FPrevPos < 0 ? NoPosition : static_cast<Cardinal>(FPrevPos));
  plat::StoreLE32(buffer + 4, FCurrPos);
  ReadRecordData(FCurrPos, DataArea(buffer));
  return result;
}

bool TTransporter::GetFieldData(TField* field, void* buffer) {
  if (!HasRecords() || !field) return false;
  Integer index = field->FieldNo() - 1;
  TRecordBuffer rec = ActiveBuffer();
  if (!rec || index < 0 || index >= FDataMap.Count()) return false;
  const Byte* slot = DataArea(rec) + FDataMap.GetOffset(index);
  Integer size = FDataMap.GetSize(index);
  if (!slot[size]) return false;
  // A field made by the caller may be smaller than the stored slot.
  if (buffer) std::memcpy(buffer, slot, static_cast<size_t>(std::min(size, field->DataSize())));
  return true;
}

TStream* TTransporter::CreateBlobStream(TField* field, plat::TBlobStreamMode mode) {
  auto blob = std::make_unique<plat::TMemoryStream>();
  TRecordBuffer rec = ActiveBuffer();
  if (!FStream || !field || !rec || !HasRecords()) return blob.release();
  Cardinal pos = plat::LoadLE32(rec + 4);
  Integer index = field->FieldNo() - 1;
  if (pos < FHeader.StartPos || pos >= FHeader.EndPos || index < 0 || index >= FDataMap.Count())
    return blob.release();
  Int64 saved = FStream->Position();
  try {
    Cardinal p = ReadBitmap(pos);
    for (Integer i = 0; i < FHeader.FieldCount; ++i) {
      if (!HasValue(i)) continue;
      if (i == index && IsBlobCode(FCodes[static_cast<size_t>(i)])) {
        Integer length = ReadLength(p);
        if (length > 0) {
          FStream->SetPosition(p + 4);
          blob->CopyFrom(FStream, length);
          blob->SetPosition(0);
        }
        break;
      }
      p = SkipValue(i, p);
    }
  } catch (...) {
    FStream->SetPosition(saved);
    throw;
  }
  FStream->SetPosition(saved);
  return blob.release();
}

}  // namespace qrv
