// Sectors: the columns of the raw fixed-size record buffers that every
// in-memory table of the system keeps. A record buffer holds, for each main
// sector, its value (or the address of a long buffer) followed by one status
// byte, and behind the data an information area: 32-bit identifier, 16-bit
// level, 16-bit status word, 32-bit reference count. The layout is a format
// (it goes to files as it stands) and is kept byte for byte.
//
// Memo, blob and wide values live outside the record in long buffers: a
// 4-byte length L, then L bytes of data, then a zero byte. The record's slot
// points at the first of the data bytes. A buffer made while a table is
// filled in one go is carved from a shared block (CarvedBlocks.h): its
// length word also marks it and tells its place, so only LongBufLength
// reads that word, and only InitLongBuf and DoneLongBuf make and free one.
#pragma once
#include "Objects.h"
#include "Streams.h"
#include "SysTypes.h"
#include "Variant.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <span>

namespace qrv {

using plat::AnsiString;
using plat::Byte;
using plat::Cardinal;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::Pointer;
using plat::TStream;
using plat::TVariant;
using plat::UnicodeString;
using plat::Word;
using plat::WordBool;

class TRelation;
class TSector;

enum TSectorDataType : Byte {
  sdtChar = 0,
  sdtInt = 1,
  sdtFloat = 2,
  sdtBool = 3,
  sdtPointer = 4,
  sdtMemo = 5,
  sdtBlob = 6,
  sdtWide = 7,
  sdtInt64 = 8,
};

inline bool IsLongType(TSectorDataType t) { return t == sdtMemo || t == sdtBlob || t == sdtWide; }
inline bool IsTextType(TSectorDataType t) { return t == sdtChar || t == sdtMemo || t == sdtWide; }

// Status byte bits of a sector.
constexpr Byte sbHasValue = 1;
constexpr Byte sbModified = 2;

// A sector's slot in a record is its value bytes followed by the status
// byte. Copies the value into out (when given) if there is one; answers
// whether there is.
inline bool ReadSlotValue(const void* rec, void* out, Word offset, Word size) {
  const auto* bytes = static_cast<const Byte*>(rec);
  const bool has = (bytes[offset + size] & sbHasValue) != 0;
  if (has && out) std::memcpy(out, bytes + offset, size);
  return has;
}

// Key words (TSector::PutKeyPrefix): the low width bits of value go into
// key below the bits already used; what does not fit is cut from the low
// end.
inline void PutKeyBits(plat::UInt64 value, Integer width, plat::UInt64& key, Integer& free) {
  if (width < 64) value &= (plat::UInt64{1} << width) - 1;
  if (width <= free) {
    free -= width;
    key |= free == 64 ? value : value << free;
  } else {
    key |= value >> (width - free);
    free = 0;
  }
}

// The bits of an integer, biased so that the smallest reads as zero; flip
// inverts them for a falling order.
inline void PutIntValueKeyBits(Integer value, plat::UInt64 flip, plat::UInt64& key, Integer& free) {
  PutKeyBits((static_cast<plat::UInt64>(static_cast<Cardinal>(value)) ^ 0x80000000u) ^ flip, 32, key, free);
}

// Those of a 4-byte integer slot (zero when it holds no value).
inline void PutIntKeyBits(const void* rec, Word offset, plat::UInt64 flip, plat::UInt64& key, Integer& free) {
  Integer value = 0;
  ReadSlotValue(rec, &value, offset, sizeof value);
  PutIntValueKeyBits(value, flip, key, free);
}

// The letters of a text slot read in place, each its weight plus one, as
// many as fit, then a zero byte for its end if that fits too; the text
// takes every bit left.
inline void PutTextKeyBits(const void* rec, Word offset, Word size, const Word* weights, plat::UInt64 flip,
                           plat::UInt64& key, Integer& free) {
  const char* slot = static_cast<const char*>(rec) + offset;
  const size_t length = (static_cast<const Byte*>(rec)[offset + size] & sbHasValue) != 0 ? size : 0;
  const auto letter = [&](size_t i) { return (weights[static_cast<Byte>(slot[i])] + 1u) ^ flip; };
  // Whole letters are shifted in held in registers; the last place may
  // take part of a letter or of the end mark.
  plat::UInt64 bits = key;
  Integer left = free;
  // The whole letters that fit, counted once rather than per letter.
  const size_t whole = std::min(length, static_cast<size_t>(left / 8));
  size_t i = 0;
  for (; i < whole && slot[i] != 0; ++i) {
    left -= 8;
    bits |= (letter(i) & 0xFF) << left;
  }
  if (left > 0) PutKeyBits(i < length && slot[i] != 0 ? letter(i) : flip, 8, bits, left);
  key = bits;
  free = 0;
}

// The case-blind order of two text slots read in place (a text ends at its
// first zero byte or at the slot's end, and is empty when the slot holds
// no value), given that their first from letters weigh alike: the first
// letter after them that weighs otherwise decides, then the length. Only
// the end of the shorter text is sought among those letters, so two key
// words that tie cost a few bytes read, not two scans of each slot.
inline Integer CompareSlotTextsFrom(const void* rec1, const void* rec2, Word offset, Word size, size_t from,
                                    const Word* weights) {
  const auto* a = static_cast<const Byte*>(rec1) + offset;
  const auto* b = static_cast<const Byte*>(rec2) + offset;
  const size_t endA = (a[size] & sbHasValue) != 0 ? size : 0;
  const size_t endB = (b[size] & sbHasValue) != 0 ? size : 0;
  size_t i = 0;
  while (i < from && i < endA && i < endB && a[i] != 0 && b[i] != 0) ++i;
  for (;; ++i) {
    const bool doneA = i >= endA || a[i] == 0;
    const bool doneB = i >= endB || b[i] == 0;
    if (doneA || doneB) return doneA == doneB ? 0 : (doneA ? -1 : 1);
    const Word wa = weights[a[i]];
    const Word wb = weights[b[i]];
    if (wa != wb) return wa < wb ? -1 : 1;
  }
}

// The work area of text readings; longer memo texts are read whole.
constexpr Integer SectorTextCap = 8192;

// Bytes held by record storage in the process; changed only atomically.
extern std::atomic<Int64> StaticMemoryUsage;
// Selects the partitioning sort with a final insertion pass.
extern std::atomic<bool> UseListQSort;

// ---- Sector descriptions and order lists ---------------------------------

struct TSectorInfo {
  AnsiString Name;
  Word DataSize = 0;
  TSectorDataType DataType = sdtChar;
};
using PSectorInfo = TSectorInfo*;

// A heap description; the relation's AddSectors takes ownership.
PSectorInfo NewSector(const AnsiString& name, TSectorDataType dataType, Word dataSize = 0);
// The default slot size of a type when a description gives size 0.
Word DefaultSectorSize(TSectorDataType dataType);

struct TOrderSector {
  TSector* Sector = nullptr;
  bool Down = false;
  TOrderSector* Next = nullptr;
};
using POrderSector = TOrderSector*;

// The text between the 1-based position pos and the next ";" (or the text's
// end), without leading or trailing blanks and control characters; pos ends
// up behind that ";".
AnsiString ExtractSectorName(const AnsiString& text, Integer& pos);
// A ";"-separated list of names (each may start with "+" or "-", the latter
// descending); an unknown name raises the relation's sector error.
POrderSector CreateOrderSectors(TRelation* relation, const AnsiString& text);
void DisposeOrderSector(POrderSector& list);
Integer OrderSectorCount(POrderSector list);

// ---- Long buffers ---------------------------------------------------------

// Length 0 releases; otherwise re-sizes (keeping the leading bytes) or
// allocates, sets L and the trailing zero. The relation is not used.
void InitLongBuf(Pointer& p, Cardinal length, TRelation* relation = nullptr);
void DoneLongBuf(Pointer& p, TRelation* relation = nullptr);
Cardinal LongBufLength(const void* p);
// A new long buffer holding a copy of count bytes.
Pointer CopyLongBuf(const void* data, Cardinal count);

AnsiString BoolToStr(bool value);
bool StrToBool(const AnsiString& text);
bool StrToBool(const char* text);

AnsiString GetRecordMemoryInfo();
void ResetRecordMemoryInfo();

// ---- Typed constants ------------------------------------------------------
// One element of an open array of typed constants (search keys, values of
// AssignBufValue). Literals convert implicitly.

enum TConstKind : Byte {
  ckInteger,
  ckBoolean,
  ckChar,
  ckFloat,
  ckString,
  ckWideString,
  ckPointer,
  ckPChar,
  ckCurrency,
  ckInt64,
  ckVariant,
  ckIgnored,  // kinds that change nothing (interfaces, class references)
};

struct TConstValue {
  TConstKind Kind = ckIgnored;
  Int64 Int = 0;
  double Float = 0;
  const void* Ptr = nullptr;
  AnsiString Str;
  UnicodeString Wide;
  TVariant Var;

  TConstValue() = default;
  TConstValue(Integer v) : Kind(ckInteger), Int(v) {}
  TConstValue(bool v) : Kind(ckBoolean), Int(v ? 1 : 0) {}
  TConstValue(char v) : Kind(ckChar), Int(static_cast<Byte>(v)) {}
  TConstValue(double v) : Kind(ckFloat), Float(v) {}
  TConstValue(Int64 v) : Kind(ckInt64), Int(v) {}
  TConstValue(plat::Currency v) : Kind(ckCurrency), Int(v.Value) {}
  TConstValue(const char* v) : Kind(ckString), Str(v ? v : "") {}
  TConstValue(const AnsiString& v) : Kind(ckString), Str(v) {}
  TConstValue(const UnicodeString& v) : Kind(ckWideString), Wide(v) {}
  TConstValue(const void* v) : Kind(ckPointer), Ptr(v) {}
  TConstValue(const TVariant& v) : Kind(ckVariant), Var(v) {}
  // A zero-terminated text handed over as such (SetBufAnsiChar).
  static TConstValue PChar(const char* v) {
    TConstValue c;
    c.Kind = ckPChar;
    c.Ptr = v;
    return c;
  }
};
using TConstValues = std::span<const TConstValue>;

// ---- TSector --------------------------------------------------------------

class TSector : public plat::TCollectionItem, public plat::TLendable {
 public:
  explicit TSector(plat::TCollection* collection = nullptr) : TCollectionItem(collection) {}
  ~TSector() override { ReportLentEnd(static_cast<const plat::TObject*>(this)); }

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& v) { FName = v; }
  TRelation* Relation() const { return FRelation; }
  void SetRelation(TRelation* v) { FRelation = v; }
  Pointer Data() const { return FData; }
  void SetData(Pointer v) { FData = v; }
  const AnsiString& Params() const { return FParams; }
  void SetParams(const AnsiString& v) { FParams = v; }
  const AnsiString& Caption() const { return FCaption; }
  void SetCaption(const AnsiString& v) { FCaption = v; }
  Integer Tag() const { return FTag; }
  void SetTag(Integer v) { FTag = v; }
  Word Offset() const { return FOffset; }
  void SetOffset(Word v) { FOffset = v; }
  Word Size() const { return FSize; }
  void SetSize(Word v) { FSize = v; }
  Pointer Info() const { return FInfo; }
  void SetInfo(Pointer v) { FInfo = v; }
  TSectorDataType DataType() const { return FDataType; }
  void SetDataType(TSectorDataType v) { FDataType = v; }
  Cardinal DataSize() const { return FDataSize; }
  void SetDataSize(Cardinal v) { FDataSize = v; }
  // Said by whoever made the sector and knows its class: number writes may
  // go straight to the relation, as this class's SetBufData sends them.
  void SetBaseWrite(bool v) { FBaseWrite = v; }
  AnsiString DisplayName() const override { return FName; }

  // Virtual operations: the calculated sector reaches its value elsewhere.
  virtual bool GetBufStatus(const void* buffer, Byte flags);
  virtual void SetBufStatus(void* buffer, Byte flags, bool value);
  // An override clears FPlainSlot, or comparisons would not see it.
  virtual bool GetBufData(const void* recBuf, void* data);
  virtual void SetBufData(void* recBuf, const void* data);
  virtual WordBool BufIsNull(const void* buffer);
  virtual const char* GetBufAnsiChar(const void* buffer);
  // Blob writes fill the long buffer in place, past SetBufData: a sector
  // that guards its records refuses them here (by throwing).
  virtual void BeforeLongWrite(void* /*recBuf*/) {}

  // Typed readers; a null sector reads as 0, 0.0, false, none or "".
  AnsiString GetBufString(const void* buffer);
  Integer GetBufInteger(const void* buffer);
  Int64 GetBufInt64(const void* buffer);
  double GetBufFloat(const void* buffer);
  bool GetBufBoolean(const void* buffer);
  Pointer GetBufPointer(const void* buffer);
  TVariant GetBufVariant(const void* buffer);
  UnicodeString GetBufWideStr(const void* buffer);
  UnicodeString GetUniCodeString(const void* buffer);

  // Typed writers with conversion to the sector's type.
  void SetBufString(void* buffer, const AnsiString& value);
  void SetBufInteger(void* buffer, Integer value);
  // SetBufInteger and SetBufString for a record InitRecord has just made
  // that no list holds yet: its slots are still zero and no key word
  // follows its values, so a plain slot takes the bytes and its status in
  // place, with no dispatch on the type and no padding to write (a compile
  // makes a row for every name it declares). Other sectors take the
  // general writes.
  void FillNewInteger(void* rec, Integer value) {
    if (!FBaseWrite || FDataType != sdtInt || FSize != sizeof value) return SetBufInteger(rec, value);
    FillNewSlot(rec, value);
  }
  // SetBufBoolean the same way.
  void FillNewBoolean(void* rec, WordBool value) {
    if (!FBaseWrite || FDataType != sdtBool || FSize != sizeof value) return SetBufBoolean(rec, value);
    FillNewSlot(rec, value);
  }
  void FillNewText(void* rec, const AnsiString& text) {
    if (!FBaseWrite || FDataType != sdtChar || FSize == 0 || FDataSize == 0) return SetBufString(rec, text);
    // The cuts SetBufString makes: the text area, then the slot less its
    // end byte.
    const size_t length = std::min({text.size(), std::min<size_t>(FDataSize - 1, SectorTextCap), size_t{FSize} - 1u});
    Byte* slot = FreshSlot(rec);
    std::memcpy(slot, text.data(), length);
    slot[FSize] = sbHasValue | sbModified;
  }
  void SetBufInt64(void* buffer, Int64 value);
  void SetBufFloat(void* buffer, double value);
  void SetBufBoolean(void* buffer, WordBool value);
  void SetBufPointer(void* buffer, Pointer value);
  void SetBufVariant(void* buffer, const TVariant& value);
  void SetBufWideStr(void* buffer, const UnicodeString& value);
  void SetBufAnsiChar(void* buffer, const char* value);
  void SetUniCodeString(void* buffer, const UnicodeString& value);
  void AssignBufValue(void* recBuf, const TConstValue& value);
  void BufClear(void* buffer) { SetBufData(buffer, nullptr); }

  // The long buffers of memo and wide values: Buffer is re-sized (or
  // released for an empty text) and the result is the buffer or none.
  Pointer CreateAnsiMemo(const char* source, Pointer buffer);
  Pointer CreateWideMemo(const char16_t* source, Pointer buffer);
  // Stores the address of a blob's long buffer as the caller built it, or
  // clears the slot for none; never releases what the slot held. For
  // callers (blob streams) that manage the long buffer themselves.
  void StoreLongBuf(void* recBuf, Pointer longBuf);
  // The long buffer a long-type sector holds in the record, or none.
  Pointer LongBuf(const void* recBuf) const;

  void LoadFromStream(void* buffer, TStream* stream);
  void SaveToStream(void* buffer, TStream* stream);

  // -1, 0 or 1; Down negates.
  Integer CompareRecords(const void* rec1, const void* rec2, bool down);
  // CompareRecords of a text whose first `from` letters are known to weigh
  // alike in both records (their key words tie): the letters are read from
  // there on.
  Integer CompareTextsFrom(const void* rec1, const void* rec2, size_t from, bool down);
  // A record's value as bits whose unsigned order is CompareRecords' order
  // (a list keeps them beside its records so that a search reads fewer
  // records). 32 or 64 for a plain number, 0 for a value that has no such
  // form; a text takes every bit left and is the last value of a key.
  Integer KeyPrefixWidth() const;
  // Puts the value's bits below the first (64 - free) bits of key, cut at
  // the end of key; free becomes the number of bits still unused.
  void PutKeyPrefix(const void* rec, bool down, plat::UInt64& key, Integer& free);

 protected:
  // Reads the slot's raw bytes into out (zero when null); out holds Size.
  bool ReadSlot(const void* buffer, void* out, Word size);
  void WriteCutText(void* buffer, const char* text, size_t length);
  // The slot's text as a zero-padded copy, or the first length bytes of a
  // longer one, handed to SetBufData.
  [[gnu::noinline]] void WritePaddedText(void* buffer, const char* text, size_t length);
  [[gnu::noinline]] void WriteTextPart(void* buffer, const char* text, size_t length);
  void WriteAsText(void* buffer, const AnsiString& text);
  void WriteLongBuf(void* recBuf, Pointer longBuf);
  void ReleaseLongValue(void* recBuf);
  const char* TextOf(const void* buffer, size_t& length);

  // The value of every record is read from one buffer that reading the next
  // record fills anew (a calculated sector): a comparison keeps the first
  // text apart before it reads the second.
  bool FSharedSlot = false;
  // The value is the record's own bytes, as this class's GetBufData reads
  // them, so a comparison may read them in place. A class overriding
  // GetBufData clears it.
  bool FPlainSlot = true;
  // SetBufData is this class's own (no override guards or redirects the
  // writes), so a number is written into the slot without the virtual call.
  // Off unless the maker of the sector knows its class.
  bool FBaseWrite = false;

 private:
  // The slot of a fresh record, checked to be clear in builds with
  // assertions.
  Byte* FreshSlot(void* rec) const {
    Byte* slot = static_cast<Byte*>(rec) + FOffset;
    assert(std::all_of(slot, slot + FSize + 1, [](Byte b) { return b == 0; }));
    return slot;
  }
  // A value as wide as the fresh record's slot, and its status.
  template <class T>
  void FillNewSlot(void* rec, T value) {
    Byte* slot = FreshSlot(rec);
    std::memcpy(slot, &value, sizeof value);
    slot[sizeof value] = sbHasValue | sbModified;
  }
  template <class T>
  T ReadValue(const void* buffer);
  template <class T>
  T ReadOtherValue(const void* buffer);
  template <class T>
  void WriteValue(void* buffer, T value);
  void WriteNumber(void* buffer, const void* bytes, size_t width);
  void WriteNumberBytes(void* buffer, const void* bytes);
  void SetBlobBytes(void* buffer, const char* bytes, size_t count);

  AnsiString FName;
  TRelation* FRelation = nullptr;
  Pointer FData = nullptr;
  AnsiString FParams;
  AnsiString FCaption;
  Integer FTag = 0;
  std::atomic<Integer> FRefCount{0};
  Word FOffset = 0;
  Word FSize = 0;
  Pointer FInfo = nullptr;
  TSectorDataType FDataType = sdtChar;
  Cardinal FDataSize = 0;

  friend class TDataSector;
};

}  // namespace qrv
