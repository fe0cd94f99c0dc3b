// The packed dataset: the self-describing binary form of a table that goes
// on the wire, into files, resources and COM streams. PackData writes it from
// a dataset or from a relation; TTransporter reads it back as a read-only
// dataset.
//
// Layout (little-endian, positions absolute in the holding stream):
//   header, 20 bytes: RecordCount, FieldCount (32-bit signed), StartPos,
//     EndPos (32-bit unsigned), Signature 0x03545253;
//   FieldCount definitions of 36 bytes: length byte (0..32) and 32 name
//     bytes, field-type code, 16-bit Size;
//   an info block of the caller's bytes up to StartPos;
//   records up to EndPos: a presence bitmap of ceil(FieldCount / 8) bytes
//     (bit i mod 8 of byte i div 8 set = field i has a value), then the value
//     of each present field: length-prefixed (32-bit length, bytes) for texts
//     and blobs, exactly Size bytes of native data for the others.
//
// Packed data also arrives from remote servers, so the reader checks every
// header value, length and position against the data it has and raises
// "Data Stream Corrupt" rather than looping or allocating what it is told.
#pragma once
#include "DataSet.h"
#include "Sectors.h"

#include <functional>
#include <vector>

namespace qrv {

class TRelation;

using plat::TDataSet;
using plat::TField;
using plat::TFieldType;

constexpr Cardinal PackedSignature = 0x03545253;
constexpr Integer PackedHeaderSize = 20;
constexpr Integer PackedFieldDefSize = 36;
constexpr Integer PackedNameLength = 32;
// Upper bound of the reader's per-record data area; definitions asking for
// more are taken as corrupt.
constexpr Integer PackedMaxDataSize = 16 * 1024 * 1024;

struct TStreamHeader {
  Integer RecordCount = 0;
  Integer FieldCount = 0;
  Cardinal StartPos = 0;
  Cardinal EndPos = 0;
  Cardinal Signature = 0;
};

struct TFieldDefInfo {
  AnsiString FieldName;  // at most PackedNameLength characters
  Byte DataType = 0;
  Word Size = 0;
};

// The bytes of a null bitmap of fieldCount fields.
inline Integer NullBytesCount(Integer fieldCount) { return (fieldCount + 7) / 8; }
// Codes stored as a 32-bit length and that many bytes (13 and 35 included:
// the reader takes them as memo and text).
bool IsLengthPrefixedType(Byte code);

// Called after each record of the dataset writer with the error of that
// record (empty when it was written); false stops the writing.
using TCheckNextRecord = std::function<bool(const UnicodeString& ErrorMsg)>;

// Writes the whole dataset from its first record at the stream's position.
// A record that raises is rolled back and left out. Nothing is written
// without a dataset or a stream.
void PackData(TDataSet* DataSet, TStream* Stream, const TCheckNextRecord& CheckNext = nullptr,
              TStream* Info = nullptr);
// Writes every record buffer of an active relation in list order.
void PackData(TRelation* Relation, TStream* Stream, TStream* Info = nullptr);

TFieldType SectorTypeToFieldType(TSectorDataType dataType, Cardinal dataSize);
TSectorDataType FieldTypeToSectorType(TFieldType fieldType);

// The reader's field map: one (Offset, Size) pair per field index.
class TDataMap {
 public:
  void Add(Integer offset, Integer size) { FItems.push_back({offset, size}); }
  Integer GetOffset(Integer index) const { return FItems.at(static_cast<size_t>(index)).Offset; }
  Integer GetSize(Integer index) const { return FItems.at(static_cast<size_t>(index)).Size; }
  Integer Count() const { return static_cast<Integer>(FItems.size()); }

 private:
  struct TItem {
    Integer Offset = 0;
    Integer Size = 0;
  };
  std::vector<TItem> FItems;
};

enum TStreamStatus : Byte { ssCurrent, ssBof, ssEof, ssEmpty };

// A packed stream presented as a read-only, forward-oriented dataset.
// Records are found by scanning: moving back and Last read from the first
// record. Blobs stay in the stream until a blob stream asks for them.
class TTransporter : public plat::TDataSet {
 public:
  explicit TTransporter(plat::TComponent* owner = nullptr) : TDataSet(owner) {}
  ~TTransporter() override;

  TStream* Stream() const { return FStream; }
  void SetStream(TStream* value);
  bool FreeStreamAfterClose() const { return FFreeStreamAfterClose; }
  void SetFreeStreamAfterClose(bool value) { FFreeStreamAfterClose = value; }

  // Takes the stream (freed when the dataset closes) and opens at its
  // position.
  void OpenStream(TStream* stream);
  // Loads the whole file into memory and opens it.
  void OpenFile(const AnsiString& fileName);
  // Reads a stream this dataset does not own and whose owner may free it
  // first, on any thread: the stream is marked lent, and when it dies this
  // dataset closes (without its close events) and forgets it. Opens at the
  // stream's position.
  void OpenBorrowed(TStream* stream);
  // Leaves the table of borrowed streams before anything of this dataset
  // changes, so a borrowed stream dying on another thread has either
  // closed it already or no longer finds it.
  void Destroying() override;
  // Copies the info block into info; false when there is none.
  bool GetInfo(TStream* info);
  // The next forward move reports the end.
  void StopTrace();
  const TStreamHeader& Header() const { return FHeader; }

  bool BookmarkValid(const plat::TBookmark&) override { return false; }
  Integer CompareBookmarks(const plat::TBookmark&, const plat::TBookmark&) override { return 0; }
  TStream* CreateBlobStream(TField* field, plat::TBlobStreamMode mode) override;

 protected:
  bool GetCanModify() const override { return false; }
  Integer GetRecordCount() const override { return FHeader.RecordCount; }
  Integer GetRecNo() const override { return 0; }
  void DoSetRecNo(Integer) override {}
  plat::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(plat::TRecordBuffer& buffer) override;
  Integer GetRecordSize() const override { return RecordHeadSize; }
  void InternalGotoBookmark(const plat::TBookmark&) override {}
  // Read-only: a delete must fail rather than leave the record in place.
  void InternalDelete() override;
  void InternalPost() override {}
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(plat::TRecordBuffer buffer) override;
  plat::TGetResult GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool doCheck) override;
  void InternalClose() override;
  void InternalOpen() override;
  bool IsCursorOpen() const override { return FStream != nullptr; }
  void DoBeforeClose() override;
  void DoAfterClose() override;
  bool GetFieldData(TField* field, void* buffer) override;
  bool IsSequenced() const override { return false; }

 private:
  // Previous position, own position, pointer to the data area.
  static constexpr Integer RecordHeadSize = 16;

  bool HasRecords() const { return FHeader.StartPos < FHeader.EndPos; }
  // Reads the header and the definitions at the stream's position into
  // FieldDefs, the field map and the codes; answers the info position.
  Int64 ReadStructure();
  void ReadFieldDefs();
  void CheckHeader(Int64 headerPos, Int64 size);
  void ReadNextRecord();
  void ReadPrevRecord();
  // The position behind the record at pos.
  Cardinal NextRecordPos(Cardinal pos);
  // Reads the bitmap of the record at pos; answers where its values start.
  Cardinal ReadBitmap(Cardinal pos);
  bool HasValue(Integer index) const { return (FNullBytes[static_cast<size_t>(index >> 3)] >> (index & 7)) & 1; }
  // The length of the value at pos (checked against EndPos).
  Integer ReadLength(Cardinal pos);
  // The position behind field index's value at pos.
  Cardinal SkipValue(Integer index, Cardinal pos);
  void ReadAt(Cardinal pos, void* buffer, Integer count);
  void ReadRecordData(Cardinal pos, Byte* data);
  Byte* DataArea(plat::TRecordBuffer buffer) const;
  [[noreturn]] static void Corrupt();
  // Takes this dataset out of the table of borrowed streams.
  void Unlist();
  // Runs on the thread freeing a lent stream, under the table's lock.
  static void BorrowedStreamDied(const void* stream);
  static const bool FBorrowHookAdded;
  // Closes this dataset and drops the dead borrowed stream; under the
  // table's lock.
  void StreamGone();

  TStream* FStream = nullptr;
  TStreamHeader FHeader;
  Int64 FInfoPos = 0;  // where the info block begins
  Cardinal FCurrPos = 0;
  Int64 FPrevPos = -1;
  Integer FDataSize = 0;
  TDataMap FDataMap;
  std::vector<Byte> FCodes;  // stored codes as the reader takes them
  std::vector<Byte> FNullBytes;
  Integer FNullBytesCount = 0;
  TStreamStatus FStatus = ssEmpty;
  bool FFreeStreamAfterClose = false;
  bool FStopTrace = false;
  // The stream this dataset is listed under; read and written under the
  // table's lock once the dataset has borrowed (a dying stream's thread
  // closes it).
  const void* FBorrowed = nullptr;
  bool FHasBorrowed = false;  // set on the owner's thread before listing
  bool FStreamDying = false;  // closing because the borrowed stream died
};

}  // namespace qrv
