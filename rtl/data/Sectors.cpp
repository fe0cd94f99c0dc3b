/*
 * Reads, writes, converts and compares the value one column holds inside raw record buffers, and
 * manages the separately allocated buffers of memo, wide and blob columns. A value sits in FSize
 * bytes at FOffset with a status byte right behind them; for the long types those bytes are the
 * address of a buffer that carries a 4-byte word in front of its data. Typed getters pick a
 * conversion by FDataType and fetch through ReadValue or TextOf; typed setters convert first and
 * end in the relation's write or in SetBufData. A long buffer may move when it is re-sized, so its
 * address has to be stored back in the record after each change. Sorting goes through
 * CompareRecords, or through key words built by PutKeyPrefix once KeyPrefixWidth has allowed them.
 */
#include "Sectors.h"

#include "CarvedBlocks.h"
#include "Collation.h"
#include "CodePage.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "Relation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace qrv {

// A long buffer counts here as its length plus the 4 bytes of the word before it; the closing zero
// is left out. Adding and subtracting must use the same sum, or the total drifts.
std::atomic<Int64> StaticMemoryUsage{0};
std::atomic<bool> UseListQSort{false};

namespace {

// The text readers return this in place of a null pointer when a record has no value, so their
// result can be read as a text without a check.
const char kEmptyText[1] = {0};

// Copied byte by byte, so the place in the record need not be aligned for a pointer.
Pointer LoadPtr(const void* at) {
  Pointer p = nullptr;
  std::memcpy(&p, at, sizeof p);
  return p;
}

// The word before a long buffer's data: its length, or for a buffer carved
// from a block the mark, the place of the word in its block (in 4-byte
// steps) and the length, which a carved piece keeps below 16 bits.
constexpr Cardinal CarvedTextMark = 0x80000000u;
constexpr Cardinal CarvedLengthMask = 0xFFFFu;
constexpr Integer CarvedPlaceShift = 16;
constexpr Cardinal CarvedPlaceMask = 0x7FFFu;
// The word has 15 bits for the place, counted in steps of 4 bytes, so a block may span at most
// 32768 steps or 131072 bytes. A larger block or piece would spill into the neighbouring bits and
// be given back at the wrong place.
static_assert(MaxCarvedPiece <= CarvedLengthMask && CarvedBlockSize / 4 <= CarvedPlaceMask + 1);
// Heap lengths stay below the mark.
constexpr Cardinal MaxLongBufLength = CarvedTextMark - 1;

// Takes the address of the data, not of the block, and must not be given null: the word lies in
// the 4 bytes before it.
Cardinal LoadWord(const void* data) {
  Cardinal w = 0;
  std::memcpy(&w, static_cast<const Byte*>(data) - 4, 4);
  return w;
}

Cardinal LoadLength(const void* data) {
  const Cardinal w = LoadWord(data);
  return (w & CarvedTextMark) ? (w & CarvedLengthMask) : w;
}

// A new long buffer of length bytes and its closing zero, counted: carved
// while the thread fills a table, from the heap otherwise.
Byte* NewLongBuf(Cardinal length) {
  // Four bytes for the word and one for the closing zero. The sum is made in size_t so that a
  // length near the top of Cardinal cannot wrap.
  const size_t bytes = size_t{length} + 5;
  Cardinal word = length;
  Byte* block = nullptr;
  if (TBlockCarver* carver = ThreadCarver()) {
    Cardinal place = 0;
    // Take may return null, and then the heap serves the request although a carver is active.
    block = carver->Take(bytes, place);
    if (block) {
      // A piece of 20 bytes at place 64 gives 0x80000000 | 16 << 16 | 20 = 0x80100014. FreeLongBuf
      // takes the same word apart to find the block again.
      word = CarvedTextMark | (place / 4) << CarvedPlaceShift | length;
      carver->Count(static_cast<Int64>(length) + 4);
    }
  }
  if (!block) {
    block = static_cast<Byte*>(std::malloc(bytes));
    if (!block) throw plat::EOutOfMemory("Out of memory");
    StaticMemoryUsage.fetch_add(static_cast<Int64>(length) + 4);
  }
  std::memcpy(block, &word, 4);
  // This zero lies behind the counted length, so LoadLength does not include it.
  block[4 + size_t{length}] = 0;
  return block + 4;
}

// Gives a long buffer's memory back (the count is the caller's).
void FreeLongBuf(Byte* data) {
  // The word alone decides who gets the memory back. 0x80100014 gives place 16 * 4 = 64 and 20 + 5
  // = 25 bytes, the same figures NewLongBuf asked for.
  const Cardinal w = LoadWord(data);
  if (w & CarvedTextMark)
    FreeCarved(data - 4, ((w >> CarvedPlaceShift) & CarvedPlaceMask) * 4, size_t{w & CarvedLengthMask} + 5);
  else
    std::free(data - 4);
}

Integer Sign(Integer v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Cuts the fraction before converting, so 2.9 gives 2 and -2.9 gives -2 whatever way RoundToInt64
// treats fractions.
Int64 TruncToInt64(double v) { return RoundToInt64(std::trunc(v)); }

// Keeps the low 32 bits and reads them as signed: 4294967301 gives 5 and 4294967295 gives -1.
// Nothing is clamped.
Integer Low32(Int64 v) { return static_cast<Integer>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Shows just the low 32 bits as eight hex digits, so on a 64-bit platform two different addresses
// can give the same text.
AnsiString PointerText(Pointer p) {
  auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  return "$" + plat::IntToHex(low, 8);
}

Pointer IntToPtr(Int64 v) { return reinterpret_cast<Pointer>(static_cast<intptr_t>(v)); }
Int64 PtrToInt(Pointer p) { return static_cast<Int64>(reinterpret_cast<intptr_t>(p)); }

// The cast to Byte matters: characters from 0x80 up are negative where char is signed and would
// otherwise be trimmed as if they were control characters.
bool IsTrimmed(char c) { return static_cast<Byte>(c) <= ' '; }

// A zeroed scratch area of at least n bytes, on the stack for small slots.
class TScratch {
 public:
  explicit TScratch(size_t n) : FSize(n) {
    if (n > sizeof FSmall) FBig.assign(n, 0);
  }
  // The 64 bytes inside the object serve sizes up to 64, the vector serves larger ones. Both start
  // as zeros, and the writers rely on that for their padding.
  Byte* Data() { return FSize > sizeof FSmall ? FBig.data() : FSmall; }

 private:
  size_t FSize = 0;
  alignas(8) Byte FSmall[64] = {};
  std::vector<Byte> FBig;
};

}  // namespace

// ---- Free routines ---------------------------------------------------------

Word DefaultSectorSize(TSectorDataType dataType) {
  switch (dataType) {
    case sdtChar: return 255;
    case sdtInt: return 4;
    case sdtBool: return 2;
    // Floats, 64-bit integers and pointers take 8 bytes, and so do the long types, whose slot
    // holds a buffer address and not the value itself.
    default: return 8;
  }
}

// The description is allocated with new and belongs to the caller.
PSectorInfo NewSector(const AnsiString& name, TSectorDataType dataType, Word dataSize) {
  auto* info = new TSectorInfo;
  info->Name = name;
  info->DataType = dataType;
  info->DataSize = dataSize;
  return info;
}

// Cuts one trimmed name out of a list parted by semicolons and moves pos, which counts from 1,
// behind it. For "A; B" the first call returns "A" and sets pos to 3; the second returns "B" and
// sets pos to 6, past the end, which stops the caller's loop.
AnsiString ExtractSectorName(const AnsiString& text, Integer& pos) {
  size_t start = pos > 0 ? static_cast<size_t>(pos - 1) : 0;
  if (start >= text.size()) {
    pos = static_cast<Integer>(text.size()) + 1;
    return AnsiString();
  }
  size_t end = text.find(';', start);
  if (end == AnsiString::npos) end = text.size();
  // One step to pass the semicolon and one because pos counts from 1 while end counts from 0.
  pos = static_cast<Integer>(end) + 2;
  size_t b = start, e = end;
  while (b < e && IsTrimmed(text[b])) ++b;
  while (e > b && IsTrimmed(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Turns a list such as "Name;-Age" into a chain in the same order, here Name rising and Age
// falling. The caller owns the chain and frees it with DisposeOrderSector.
POrderSector CreateOrderSectors(TRelation* relation, const AnsiString& text) {
  POrderSector head = nullptr;
  // Points at the link to be filled next, at first head itself, so the first node needs no special
  // case.
  POrderSector* tail = &head;
  Integer pos = 1;
  try {
    while (pos <= static_cast<Integer>(text.size())) {
      AnsiString name = ExtractSectorName(text, pos);
      // Empty entries, as in "A;;B" or after a closing semicolon, are passed over.
      if (name.empty()) continue;
      bool down = false;
      if (name[0] == '+' || name[0] == '-') {
        down = name[0] == '-';
        name.erase(0, 1);
      }
      TSector* sector = relation->SectorByName(name);
      *tail = new TOrderSector{sector, down, nullptr};
      tail = &(*tail)->Next;
    }
  } catch (...) {
    // Nodes are linked as soon as they are made, so head reaches all of them when a later name
    // fails, and nothing is left behind before the exception goes on.
    DisposeOrderSector(head);
    throw;
  }
  return head;
}

void DisposeOrderSector(POrderSector& list) {
  while (list) {
    // The link must be read before its node is deleted. The caller's pointer ends as null, so a
    // second call does nothing.
    POrderSector next = list->Next;
    delete list;
    list = next;
  }
}

Integer OrderSectorCount(POrderSector list) {
  Integer n = 0;
  for (; list; list = list->Next) ++n;
  return n;
}

// Gives p a buffer of exactly length bytes and keeps as many leading bytes of the old one as fit.
// Length 0 frees the buffer and leaves null. The address may change, so a caller that took p from
// a record has to store it back. Bytes gained by growing are not cleared.
void InitLongBuf(Pointer& p, Cardinal length, TRelation*) {
  if (length == 0) {
    DoneLongBuf(p);
    return;
  }
  // A greater length would set the mark bit, and the buffer would later be taken for a carved
  // piece.
  if (length > MaxLongBufLength) throw plat::EOutOfMemory("Out of memory");
  // A heap buffer stays on the heap here even while the thread has a carver.
  if (p && !(LoadWord(p) & CarvedTextMark)) {
    // The old length is read before the realloc, since the old block may be gone afterwards.
    StaticMemoryUsage.fetch_sub(static_cast<Int64>(LoadLength(p)) + 4);
    auto* block = static_cast<Byte*>(std::realloc(static_cast<Byte*>(p) - 4, size_t{length} + 5));
    if (!block) {
      p = nullptr;
      throw plat::EOutOfMemory("Out of memory");
    }
    std::memcpy(block, &length, 4);
    block[4 + size_t{length}] = 0;
    p = block + 4;
    StaticMemoryUsage.fetch_add(static_cast<Int64>(length) + 4);
    return;
  }
  // A carved buffer is never grown in place: its neighbours are in use.
  Byte* fresh = NewLongBuf(length);
  // The new buffer exists before the old one is touched, so when the allocation throws, p still
  // holds its old value.
  if (p) {
    std::memcpy(fresh, p, std::min(LoadLength(p), length));
    DoneLongBuf(p);
  }
  p = fresh;
}

// Frees the buffer and sets p to null; a null p is accepted. The length is read for the count
// first, because it is stored in the memory about to be given back.
void DoneLongBuf(Pointer& p, TRelation*) {
  if (!p) return;
  StaticMemoryUsage.fetch_sub(static_cast<Int64>(LoadLength(p)) + 4);
  FreeLongBuf(static_cast<Byte*>(p));
  p = nullptr;
}

Cardinal LongBufLength(const void* p) { return p ? LoadLength(p) : 0; }

// The caller owns the copy. A count of 0 gives null and not an empty buffer.
Pointer CopyLongBuf(const void* data, Cardinal count) {
  Pointer p = nullptr;
  InitLongBuf(p, count);
  if (p && count) std::memcpy(p, data, count);
  return p;
}

AnsiString BoolToStr(bool value) { return value ? "TRUE" : "FALSE"; }

// The first character decides alone: "Yes", "true" and "10" are true, while "0", "no" and a text
// with a leading blank are false.
bool StrToBool(const char* text) {
  if (!text || !*text) return false;
  switch (static_cast<Byte>(*text)) {
    case '1': case 'T': case 't': case 'Y': case 'y': case 0xC4: case 0xE4: return true;
    default: return false;
  }
}

bool StrToBool(const AnsiString& text) { return StrToBool(text.c_str()); }

AnsiString GetRecordMemoryInfo() { return AnsiString(); }
void ResetRecordMemoryInfo() {}

// ---- TSector: raw access -----------------------------------------------------

bool TSector::GetBufStatus(const void* buffer, Byte flags) {
  if (!buffer) return false;
  // True as soon as one of the asked flags is set, not just when all of them are.
  return (FRelation->ReadSectorStatus(buffer, FOffset, FSize) & flags) != 0;
}

// Reads the status, changes the asked bits and writes it back, so the other flags keep their
// state.
void TSector::SetBufStatus(void* buffer, Byte flags, bool value) {
  if (!buffer) return;
  Byte s = FRelation->ReadSectorStatus(buffer, FOffset, FSize);
  s = value ? static_cast<Byte>(s | flags) : static_cast<Byte>(s & ~flags);
  FRelation->WriteSectorStatus(buffer, FOffset, FSize, s);
}

// A missing record counts as null, because GetBufStatus answers false for it.
WordBool TSector::BufIsNull(const void* buffer) { return plat::ToWordBool(!GetBufStatus(buffer, sbHasValue)); }

// Looks at the status byte directly and trusts the address in the slot only if the value flag is
// set; otherwise the slot's bytes are ignored. The buffer still belongs to the record.
Pointer TSector::LongBuf(const void* recBuf) const {
  if (!recBuf) return nullptr;
  const Byte* rec = static_cast<const Byte*>(recBuf);
  if ((rec[FOffset + FSize] & sbHasValue) == 0) return nullptr;
  return LoadPtr(rec + FOffset);
}

// For memo and wide columns data receives the text itself and needs room for the buffer's whole
// length. A blob takes the last line, so data receives the address of its buffer and not its
// bytes.
bool TSector::GetBufData(const void* recBuf, void* data) {
  if (!recBuf) return false;
  if (FDataType == sdtMemo || FDataType == sdtWide) {
    bool has = GetBufStatus(recBuf, sbHasValue);
    Pointer lb = LongBuf(recBuf);
    if (has && lb && data) std::memcpy(data, lb, LoadLength(lb));
    return has;
  }
  return FRelation->ReadBufSector(recBuf, data, FOffset, FSize);
}

// The slot stores the address, hence the relation gets a pointer to the pointer. Without a buffer
// it is handed no data at all.
void TSector::WriteLongBuf(void* recBuf, Pointer longBuf) {
  if (longBuf)
    FRelation->WriteBufSector(recBuf, &longBuf, FOffset, FSize);
  else
    FRelation->WriteBufSector(recBuf, nullptr, FOffset, FSize);
}

void TSector::StoreLongBuf(void* recBuf, Pointer longBuf) {
  if (recBuf) WriteLongBuf(recBuf, longBuf);
}

// Frees the buffer and zeroes the slot but leaves the status byte as it is. The zeroed address
// keeps a second release from freeing the same buffer again.
void TSector::ReleaseLongValue(void* recBuf) {
  Pointer lb = LongBuf(recBuf);
  if (!lb) return;
  DoneLongBuf(lb);
  std::memset(static_cast<Byte*>(recBuf) + FOffset, 0, FSize);
}

// What data points at depends on the type: a zero-ended text for memo and wide, a variable holding
// a buffer address for blob, and the FSize raw bytes of the slot for the others.
void TSector::SetBufData(void* recBuf, const void* data) {
  if (!recBuf) return;
  switch (FDataType) {
    case sdtMemo:
      // The old buffer is handed over to be reused or freed, so the result must replace the
      // address in the slot even if it is null.
      WriteLongBuf(recBuf, CreateAnsiMemo(static_cast<const char*>(data), LongBuf(recBuf)));
      return;
    case sdtWide:
      WriteLongBuf(recBuf, CreateWideMemo(static_cast<const char16_t*>(data), LongBuf(recBuf)));
      return;
    case sdtBlob:
      if (data) {
        // An address replacing another one: the old buffer has no owner left.
        Pointer now = LoadPtr(data);
        Pointer old = LongBuf(recBuf);
        // Writing back the address the slot already has must not free it, or the record would keep
        // a pointer to released memory.
        if (old && old != now) DoneLongBuf(old);
        WriteLongBuf(recBuf, now);
      } else {
        ReleaseLongValue(recBuf);
        WriteLongBuf(recBuf, nullptr);
      }
      return;
    default:
      FRelation->WriteBufSector(recBuf, data, FOffset, FSize);
  }
}

// Returns a pointer into the record or its long buffer, valid until that value changes. For a
// number it points at the raw bytes of the slot, not at a text.
const char* TSector::GetBufAnsiChar(const void* buffer) {
  if (!buffer || BufIsNull(buffer)) return kEmptyText;
  if (IsLongType(FDataType)) {
    Pointer lb = LongBuf(buffer);
    return lb ? static_cast<const char*>(lb) : kEmptyText;
  }
  return static_cast<const char*>(buffer) + FOffset;
}

namespace {

// Re-sizes buffer to length and puts bytes of source at its start. A
// source inside the buffer itself (a cell set from part of its own value)
// is moved to the start first: a re-size keeps the leading bytes, but it
// may give the old place back before a copy afterwards could read it.
void RefillLongBuf(Pointer& buffer, Cardinal length, const void* source, size_t bytes) {
  const auto* start = static_cast<const Byte*>(buffer);
  const auto* from = static_cast<const Byte*>(source);
  // std::less orders pointers into unrelated memory reliably, which the built-in comparison does
  // not promise.
  const std::less<const Byte*> before;
  if (start && !before(from, start) && before(from, start + LongBufLength(buffer))) {
    // With a buffer of "abcdef" and a source at its "def", the move gives "defdef" and the re-size
    // to 4 keeps "defd"; the zero the caller then writes at index 3 leaves "def". The two ranges
    // can overlap, hence memmove.
    std::memmove(buffer, source, bytes);
    InitLongBuf(buffer, length);
    return;
  }
  InitLongBuf(buffer, length);
  std::memcpy(buffer, source, bytes);
}

}  // namespace

// Takes over buffer and returns what replaces it, so the caller must not use the old address
// again. An empty text frees the buffer and gives null, which makes it the same as no value.
Pointer TSector::CreateAnsiMemo(const char* source, Pointer buffer) {
  // One of the FDataSize characters is kept for the closing zero; the test keeps a size of 0 from
  // wrapping to a huge limit.
  size_t cap = FDataSize > 0 ? FDataSize - 1 : 0;
  size_t n = source ? strnlen(source, cap) : 0;
  if (n == 0) {
    DoneLongBuf(buffer);
    return nullptr;
  }
  RefillLongBuf(buffer, static_cast<Cardinal>(n + 1), source, n);
  static_cast<char*>(buffer)[n] = 0;
  return buffer;
}

// Works as CreateAnsiMemo does, but FDataSize limits the 16-bit units here and none is set aside
// for the zero.
Pointer TSector::CreateWideMemo(const char16_t* source, Pointer buffer) {
  size_t n = 0;
  if (source)
    while (n < FDataSize && source[n]) ++n;
  if (n == 0) {
    DoneLongBuf(buffer);
    return nullptr;
  }
  // Three units give a length of 7, and GetUniCodeString gets back 7 / 2 = 3. The odd byte and the
  // zero that follows each long buffer together form the 16-bit zero that ends the text.
  RefillLongBuf(buffer, static_cast<Cardinal>(2 * n + 1), source, 2 * n);
  static_cast<Byte*>(buffer)[2 * n] = 0;
  return buffer;
}

// ---- TSector: typed reading --------------------------------------------------

template <class T>
[[gnu::always_inline]] inline T TSector::ReadValue(const void* buffer) {
  T v{};
  if (!buffer) return v;
  // A plain slot as wide as the value is read by a copy of known size.
  if (FPlainSlot && FSize == sizeof v && !IsLongType(FDataType)) {
    // The size is a constant of the type here, so the copy needs no loop or call of its own.
    ReadSlotValue(buffer, &v, FOffset, sizeof v);
    return v;
  }
  return ReadOtherValue<T>(buffer);
}

template <class T>
T TSector::ReadOtherValue(const void* buffer) {
  T v{};
  // A value no wider than T is read in place (searches read one per probe);
  // a wider one through scratch room, of which v takes its first bytes.
  if (FSize <= sizeof v && !IsLongType(FDataType)) {
    GetBufData(buffer, &v);
    return v;
  }
  // GetBufData fills FSize bytes, more than v can hold, so it must not write into v directly.
  TScratch tmp(FSize);
  if (GetBufData(buffer, tmp.Data())) std::memcpy(&v, tmp.Data(), sizeof v);
  return v;
}

// Gives the text and its length without copying it; the pointer belongs to the record. A missing
// record or value gives length 0 and an empty text.
const char* TSector::TextOf(const void* buffer, size_t& length) {
  length = 0;
  if (!buffer || BufIsNull(buffer)) return kEmptyText;
  if (FDataType == sdtChar) {
    const char* p = GetBufAnsiChar(buffer);
    // The search for the closing zero is bounded by the slot, so a text that fills it completely
    // does not run on into the status byte.
    length = strnlen(p, FSize);
    return p;
  }
  Pointer lb = LongBuf(buffer);
  if (!lb) return kEmptyText;
  Cardinal l = LoadLength(lb);
  // A blob may contain zero bytes, so its stored length counts; a memo ends at its first zero.
  length = FDataType == sdtBlob ? l : strnlen(static_cast<const char*>(lb), l);
  return static_cast<const char*>(lb);
}

AnsiString TSector::GetBufString(const void* buffer) {
  switch (FDataType) {
    case sdtChar:
    case sdtMemo:
    case sdtBlob: {
      size_t n = 0;
      const char* p = TextOf(buffer, n);
      return AnsiString(p, n);
    }
    case sdtWide: return plat::UnicodeToAnsi(GetUniCodeString(buffer));
    case sdtInt: return IntToAnsiStr(ReadValue<Integer>(buffer));
    case sdtInt64: return IntToAnsiStr(ReadValue<Int64>(buffer));
    case sdtFloat: return FloatToAnsiStr(ReadValue<double>(buffer));
    case sdtBool: return BoolToStr(ReadValue<WordBool>(buffer) != 0);
    case sdtPointer: return PointerText(ReadValue<Pointer>(buffer));
  }
  return AnsiString();
}

UnicodeString TSector::GetUniCodeString(const void* buffer) {
  // GetBufString calls this method for wide columns and is called here for the others, so the two
  // cannot call each other without end.
  if (FDataType != sdtWide) return plat::AnsiToUnicode(GetBufString(buffer));
  if (!buffer || BufIsNull(buffer)) return UnicodeString();
  Pointer lb = LongBuf(buffer);
  if (!lb) return UnicodeString();
  size_t units = LoadLength(lb) / 2;
  UnicodeString s(units, u'\0');
  std::memcpy(s.data(), lb, units * 2);
  // Cuts the string at its first zero unit, since the buffer may be longer than its text.
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  return s;
}

UnicodeString TSector::GetBufWideStr(const void* buffer) { return GetUniCodeString(buffer); }

// Values wider than 32 bits lose their upper half without a sign of it, so 4294967301 reads as 5.
Integer TSector::GetBufInteger(const void* buffer) {
  switch (FDataType) {
    case sdtInt: return ReadValue<Integer>(buffer);
    case sdtFloat: return Low32(RoundToInt64(ReadValue<double>(buffer)));
    case sdtBool: return ReadValue<WordBool>(buffer) != 0 ? 1 : 0;
    case sdtPointer: return Low32(PtrToInt(ReadValue<Pointer>(buffer)));
    case sdtInt64: return Low32(ReadValue<Int64>(buffer));
    default: return AnyStrToInt(GetBufString(buffer));
  }
}

Int64 TSector::GetBufInt64(const void* buffer) {
  switch (FDataType) {
    case sdtInt: return ReadValue<Integer>(buffer);
    case sdtFloat: return RoundToInt64(ReadValue<double>(buffer));
    case sdtBool: return ReadValue<WordBool>(buffer) != 0 ? 1 : 0;
    case sdtPointer: return PtrToInt(ReadValue<Pointer>(buffer));
    case sdtInt64: return ReadValue<Int64>(buffer);
    default: return AnyStrToInt(GetBufString(buffer));
  }
}

double TSector::GetBufFloat(const void* buffer) {
  switch (FDataType) {
    case sdtInt: return ReadValue<Integer>(buffer);
    case sdtFloat: return ReadValue<double>(buffer);
    case sdtBool: return ReadValue<WordBool>(buffer) != 0 ? 1.0 : 0.0;
    // The address goes through its low 32 bits, read as signed, so one with bit 31 set gives a
    // negative number.
    case sdtPointer: return Low32(PtrToInt(ReadValue<Pointer>(buffer)));
    // Beyond 2 to the 53rd a double can no longer hold each whole number, so large values may come
    // back changed.
    case sdtInt64: return static_cast<double>(ReadValue<Int64>(buffer));
    default: return AnyStrToFloat(GetBufString(buffer));
  }
}

bool TSector::GetBufBoolean(const void* buffer) {
  switch (FDataType) {
    case sdtInt: return ReadValue<Integer>(buffer) != 0;
    case sdtFloat: return ReadValue<double>(buffer) != 0;
    case sdtBool: return ReadValue<WordBool>(buffer) != 0;
    case sdtPointer: return ReadValue<Pointer>(buffer) != nullptr;
    case sdtInt64: return ReadValue<Int64>(buffer) != 0;
    default: return StrToBool(GetBufString(buffer));
  }
}

Pointer TSector::GetBufPointer(const void* buffer) {
  switch (FDataType) {
    case sdtInt: return IntToPtr(ReadValue<Integer>(buffer));
    // Fractions are cut here, while GetBufInteger and GetBufInt64 pass theirs to RoundToInt64.
    case sdtFloat: return IntToPtr(TruncToInt64(ReadValue<double>(buffer)));
    case sdtBool: return nullptr;
    case sdtPointer: return ReadValue<Pointer>(buffer);
    case sdtInt64: return IntToPtr(ReadValue<Int64>(buffer));
    // Hands out the address of the blob's own buffer, which the record goes on owning.
    case sdtBlob: return BufIsNull(buffer) ? nullptr : LongBuf(buffer);
    default: return IntToPtr(AnsiStrToInt64Def(GetBufString(buffer), 0));
  }
}

TVariant TSector::GetBufVariant(const void* buffer) {
  // Here a missing value stays apart from zero or an empty text, which the typed getters do not
  // report.
  if (!buffer || BufIsNull(buffer)) return TVariant::Null();
  switch (FDataType) {
    case sdtInt: return TVariant(ReadValue<Integer>(buffer));
    case sdtFloat: return TVariant(ReadValue<double>(buffer));
    case sdtBool: return TVariant(ReadValue<WordBool>(buffer) != 0);
    case sdtPointer: return TVariant(Low32(PtrToInt(ReadValue<Pointer>(buffer))));
    case sdtInt64: return TVariant(ReadValue<Int64>(buffer));
    default: return TVariant(GetBufString(buffer));
  }
}

// ---- TSector: typed writing --------------------------------------------------

// Most writes are of a plain slot as wide as the value: a store of known
// size, inlined into each typed writer. The rest go out of line.
template <class T>
[[gnu::always_inline]] inline void TSector::WriteValue(void* buffer, T value) {
  if (!buffer) return;
  // Going straight to the relation is right only while FBaseWrite is set; otherwise the bytes must
  // pass through SetBufData, as WriteNumberBytes sees to.
  if (FBaseWrite && FSize == sizeof value) {
    FRelation->WriteBufSector(buffer, &value, FOffset, sizeof value);
    return;
  }
  WriteNumber(buffer, &value, sizeof value);
}

// A slot no wider than the value takes its first bytes as they are; only
// a wider one needs a zero-padded copy.
void TSector::WriteNumber(void* buffer, const void* bytes, size_t width) {
  if (FSize <= width) {
    WriteNumberBytes(buffer, bytes);
    return;
  }
  // An Integer of -1 in an 8-byte slot is stored as four FF bytes and four zeros. ReadOtherValue
  // takes back the first four, so -1 is read again.
  TScratch tmp(FSize);
  std::memcpy(tmp.Data(), bytes, width);
  WriteNumberBytes(buffer, tmp.Data());
}

// Numbers never live in long buffers, so this class's SetBufData would only
// hand the bytes to the relation.
void TSector::WriteNumberBytes(void* buffer, const void* bytes) {
  if (FBaseWrite)
    FRelation->WriteBufSector(buffer, bytes, FOffset, FSize);
  else
    SetBufData(buffer, bytes);
}

// Inlined into both writers of text: most rows a table makes take their
// texts here, and the call would cost as much as the store.
[[gnu::always_inline]] inline void TSector::WriteCutText(void* buffer, const char* text, size_t length) {
  if (!buffer) return;
  // A text of 12 characters with an FDataSize of 10 is cut to 9, or shorter if SectorTextCap is
  // lower. The test for 0 prevents a wrap to a huge limit.
  size_t cut = std::min<size_t>(FDataSize > 0 ? FDataSize - 1 : 0, SectorTextCap);
  size_t n = std::min(length, cut);
  if (FDataType == sdtChar) {
    // The slot can be narrower than FDataSize says; one byte of it stays free for the closing
    // zero.
    n = std::min<size_t>(n, FSize > 0 ? FSize - 1u : 0u);
    // A record no list tracks takes the text in place: no padded copy of
    // the whole slot is made first.
    if (FBaseWrite && !FRelation->WritesTracked(buffer)) {
      FRelation->StoreText(buffer, text, n, FOffset, FSize);
      return;
    }
    WritePaddedText(buffer, text, n);
  } else if (n == length) {
    // SetBufData looks for the closing zero itself, so text must be zero-ended at length. The
    // string that SetBufString passes is.
    SetBufData(buffer, text);
  } else {
    WriteTextPart(buffer, text, n);
  }
}

// The copies the other ways make live out of line: the in-place store,
// taken for most rows a table makes, then needs no frame of its own.
void TSector::WritePaddedText(void* buffer, const char* text, size_t length) {
  // SetBufData copies the whole slot, so the zeros behind the text are needed to wipe what is left
  // of a longer old one.
  TScratch tmp(FSize);
  std::memcpy(tmp.Data(), text, length);
  SetBufData(buffer, tmp.Data());
}

void TSector::WriteTextPart(void* buffer, const char* text, size_t length) {
  // A cut text has no zero at its new end, so the part is copied to give it one.
  AnsiString part(text, length);
  SetBufData(buffer, part.c_str());
}

void TSector::SetBlobBytes(void* buffer, const char* bytes, size_t count) {
  if (!buffer) return;
  if (count == 0) {
    BufClear(buffer);
    return;
  }
  // Has to come before the buffer is fetched, because the refill overwrites or frees the old
  // bytes.
  BeforeLongWrite(buffer);
  Pointer lb = LongBuf(buffer);
  RefillLongBuf(lb, static_cast<Cardinal>(count), bytes, count);
  // The refill may have moved the buffer, so the slot gets the address anew.
  StoreLongBuf(buffer, lb);
}

// What a char column would receive goes to the text types; a blob takes
// the characters as its bytes.
void TSector::WriteAsText(void* buffer, const AnsiString& text) { SetBufString(buffer, text); }

void TSector::SetBufString(void* buffer, const AnsiString& value) {
  switch (FDataType) {
    case sdtChar:
    case sdtMemo: WriteCutText(buffer, value.data(), value.size()); return;
    case sdtInt: WriteValue<Integer>(buffer, AnyStrToInt(value)); return;
    case sdtFloat: WriteValue<double>(buffer, AnyStrToFloat(value)); return;
    case sdtBool: WriteValue<WordBool>(buffer, plat::ToWordBool(StrToBool(value))); return;
    case sdtPointer: WriteValue<Pointer>(buffer, IntToPtr(AnsiStrToIntDef(value, 0))); return;
    case sdtBlob: SetBlobBytes(buffer, value.data(), value.size()); return;
    case sdtWide: SetUniCodeString(buffer, plat::AnsiToUnicode(value)); return;
    case sdtInt64: WriteValue<Int64>(buffer, AnsiStrToInt64Def(value, 0)); return;
  }
}

void TSector::SetBufInteger(void* buffer, Integer value) {
  if (FDataType == sdtInt)
    WriteValue<Integer>(buffer, value);
  else
    SetBufInt64(buffer, value);
}

void TSector::SetBufInt64(void* buffer, Int64 value) {
  switch (FDataType) {
    case sdtInt: WriteValue<Integer>(buffer, Low32(value)); return;
    case sdtFloat: WriteValue<double>(buffer, static_cast<double>(value)); return;
    case sdtBool: WriteValue<WordBool>(buffer, plat::ToWordBool(value != 0)); return;
    case sdtPointer: WriteValue<Pointer>(buffer, IntToPtr(value)); return;
    case sdtInt64: WriteValue<Int64>(buffer, value); return;
    default: WriteAsText(buffer, IntToAnsiStr(value));
  }
}

void TSector::SetBufFloat(void* buffer, double value) {
  switch (FDataType) {
    case sdtInt: WriteValue<Integer>(buffer, Low32(RoundToInt64(value))); return;
    case sdtFloat: WriteValue<double>(buffer, value); return;
    case sdtBool: WriteValue<WordBool>(buffer, plat::ToWordBool(value != 0)); return;
    case sdtPointer: WriteValue<Pointer>(buffer, IntToPtr(RoundToInt64(value))); return;
    case sdtInt64: WriteValue<Int64>(buffer, RoundToInt64(value)); return;
    default: WriteAsText(buffer, plat::FloatToStr(value));
  }
}

void TSector::SetBufBoolean(void* buffer, WordBool value) {
  switch (FDataType) {
    case sdtInt: WriteValue<Integer>(buffer, value ? 1 : 0); return;
    case sdtFloat: WriteValue<double>(buffer, value ? 1.0 : 0.0); return;
    case sdtBool: WriteValue<WordBool>(buffer, value); return;
    case sdtPointer:
      // False becomes a null address; true has no address to stand for it and leaves the slot as
      // it was.
      if (!value) WriteValue<Pointer>(buffer, nullptr);
      return;
    case sdtInt64: WriteValue<Int64>(buffer, value ? 1 : 0); return;
    default: WriteAsText(buffer, BoolToStr(value != 0));
  }
}

void TSector::SetBufPointer(void* buffer, Pointer value) {
  switch (FDataType) {
    case sdtInt: WriteValue<Integer>(buffer, Low32(PtrToInt(value))); return;
    case sdtFloat: WriteValue<double>(buffer, Low32(PtrToInt(value))); return;
    case sdtBool: WriteValue<WordBool>(buffer, plat::WordFalse); return;
    case sdtPointer: WriteValue<Pointer>(buffer, value); return;
    case sdtBlob:
      // The column takes the buffer over and later frees it with DoneLongBuf, so value has to be
      // the data address of a long buffer, or null to drop the present one.
      if (buffer) SetBufData(buffer, &value);
      return;
    case sdtInt64: WriteValue<Int64>(buffer, PtrToInt(value)); return;
    default: WriteAsText(buffer, PointerText(value));
  }
}

void TSector::SetBufWideStr(void* buffer, const UnicodeString& value) {
  if (FDataType == sdtWide)
    SetUniCodeString(buffer, value);
  else
    SetBufString(buffer, plat::UnicodeToAnsi(value));
}

void TSector::SetUniCodeString(void* buffer, const UnicodeString& value) {
  if (FDataType != sdtWide) {
    SetBufString(buffer, plat::UnicodeToAnsi(value));
    return;
  }
  // The text ends at its first zero unit, even if the string goes on behind it.
  SetBufData(buffer, value.c_str());
}

void TSector::SetBufAnsiChar(void* buffer, const char* value) {
  if (!buffer) return;
  if (!value) {
    // A null pointer removes the value, which is different from writing an empty text into a char
    // column.
    BufClear(buffer);
    return;
  }
  switch (FDataType) {
    case sdtChar: WriteCutText(buffer, value, std::strlen(value)); return;
    // Goes past WriteCutText, since CreateAnsiMemo cuts the text by FDataSize itself;
    // SectorTextCap does not apply on this way.
    case sdtMemo: SetBufData(buffer, value); return;
    case sdtInt: WriteValue<Integer>(buffer, AnsiStrToIntDef(value, 0)); return;
    case sdtFloat: WriteValue<double>(buffer, AnsiStrToFloatDef(value, 0)); return;
    // The text counts by its number here: "1" is true, while "T", which SetBufString takes as
    // true, is not a number and gives false.
    case sdtBool: WriteValue<WordBool>(buffer, plat::ToWordBool(AnsiStrToIntDef(value, 0) != 0)); return;
    case sdtInt64: WriteValue<Int64>(buffer, AnsiStrToInt64Def(value, 0)); return;
    case sdtBlob: SetBlobBytes(buffer, value, std::strlen(value)); return;
    // A text into a pointer or wide sector is converted, never read as raw
    // bytes of another type.
    case sdtPointer:
    case sdtWide: SetBufString(buffer, AnsiString(value)); return;
  }
}

void TSector::SetBufVariant(void* buffer, const TVariant& value) {
  using namespace plat;
  if (value.IsNull()) {
    BufClear(buffer);
    return;
  }
  TVarType vt = value.VarType();
  if (vt & varArray) {
    SetBufPointer(buffer, &value.ArrayData());
    return;
  }
  // The variant's own type chooses the setter first, and that setter converts to the column's
  // type. Types not listed fall through to the second switch, where the column's type decides.
  switch (vt) {
    case varSmallint: case varInteger: case varError: case varShortInt:
      SetBufInteger(buffer, value.AsInteger());
      return;
    case varSingle: case varDouble: case varDate: SetBufFloat(buffer, value.AsDouble()); return;
    case varCurrency: SetBufFloat(buffer, value.AsCurrency().ToDouble()); return;
    case varOleStr: SetBufString(buffer, UnicodeToAnsi(value.AsUnicodeString())); return;
    case varString: SetBufString(buffer, value.AsString()); return;
    case varBoolean: SetBufBoolean(buffer, ToWordBool(value.AsBoolean())); return;
    case varInt64: SetBufInt64(buffer, value.AsInt64()); return;
    case varDispatch: case varUnknown: SetBufPointer(buffer, value.AsInterface()); return;
    default: break;
  }
  switch (FDataType) {
    case sdtChar: case sdtMemo: case sdtWide: SetBufString(buffer, VarToStr(value)); return;
    case sdtInt: SetBufInteger(buffer, value.AsInteger()); return;
    case sdtFloat: SetBufFloat(buffer, value.AsDouble()); return;
    case sdtBool: SetBufBoolean(buffer, ToWordBool(value.AsBoolean())); return;
    case sdtInt64: SetBufInt64(buffer, value.AsInt64()); return;
    default: return;  // pointer and blob stay unchanged
  }
}

void TSector::AssignBufValue(void* recBuf, const TConstValue& value) {
  switch (value.Kind) {
    case ckInteger: SetBufInteger(recBuf, static_cast<Integer>(value.Int)); return;
    case ckBoolean: SetBufBoolean(recBuf, plat::ToWordBool(value.Int != 0)); return;
    case ckChar: SetBufString(recBuf, AnsiString(1, static_cast<char>(value.Int))); return;
    case ckFloat: SetBufFloat(recBuf, value.Float); return;
    case ckString: SetBufString(recBuf, value.Str); return;
    case ckWideString: SetBufString(recBuf, plat::UnicodeToAnsi(value.Wide)); return;
    case ckPointer: SetBufPointer(recBuf, const_cast<Pointer>(value.Ptr)); return;
    case ckPChar: SetBufAnsiChar(recBuf, static_cast<const char*>(value.Ptr)); return;
    // The integer holds ten-thousandths, so 125000 stands for 12.5.
    case ckCurrency: SetBufFloat(recBuf, static_cast<double>(value.Int) / 10000.0); return;
    case ckInt64: SetBufInt64(recBuf, value.Int); return;
    case ckVariant:
      // An empty variant leaves the column as it is, while a null one clears it.
      if (value.Var.IsEmpty()) return;
      if (value.Var.IsNull()) {
        BufClear(recBuf);
        return;
      }
      if (FDataType == sdtBlob) return;
      if (IsTextType(FDataType)) {
        SetBufString(recBuf, plat::VarToStr(value.Var));
        return;
      }
      SetBufVariant(recBuf, value.Var);
      return;
    case ckIgnored: return;
  }
}

// ---- TSector: streams and comparison ----------------------------------------

void TSector::SaveToStream(void* buffer, TStream* stream) {
  if (!stream) return;
  if (FDataType == sdtBlob) {
    size_t n = 0;
    const char* p = TextOf(buffer, n);
    if (n) stream->WriteBuffer(p, static_cast<Integer>(n));
    return;
  }
  // In the other types the column's integer is the number of a page that the relation keeps, and
  // the relation writes that page out.
  FRelation->SavePage(GetBufInteger(buffer), stream);
}

void TSector::LoadFromStream(void* buffer, TStream* stream) {
  if (!stream) return;
  if (FDataType != sdtBlob) {
    // The relation returns the page number to keep, which replaces the one in the record.
    SetBufInteger(buffer, FRelation->LoadPage(GetBufInteger(buffer), stream));
    return;
  }
  if (!buffer) return;
  BeforeLongWrite(buffer);
  Int64 size = stream->Size();
  Pointer lb = LongBuf(buffer);
  // A stream of size 0 frees the old buffer and leaves lb null, so the read below is skipped.
  InitLongBuf(lb, static_cast<Cardinal>(size));
  if (lb) {
    // The whole stream is loaded, wherever its position was before the call.
    stream->Seek(0, plat::soFromBeginning);
    stream->ReadBuffer(lb, static_cast<Integer>(size));
  }
  StoreLongBuf(buffer, lb);
  // An empty stream gives a blob that has a value of length 0, unlike SetBlobBytes, which clears
  // the column. The status must be written last, since storing the null buffer writes to the same
  // slot.
  if (!lb) FRelation->WriteSectorStatus(buffer, FOffset, FSize, sbHasValue | sbModified);
}

namespace {

// A plain sector's number read straight from the record, as the reading
// through GetBufData gives it (0 without a value): the binary searches of a
// table compare one pair per probe, and the calls in between cost more than
// the comparison. False where that reading does not apply.
template <class T>
bool ReadPlainNumber(const void* rec, Word offset, Word size, T& value) {
  // A slot wider than T would overrun value, so it is left to the general reading.
  if (!rec || size > sizeof(T)) return false;
  value = T{};
  ReadSlotValue(rec, &value, offset, size);
  return true;
}

template <class T>
bool ComparePlainNumbers(const void* rec1, const void* rec2, Word offset, Word size, Integer& result) {
  T a{}, b{};
  if (!ReadPlainNumber(rec1, offset, size, a) || !ReadPlainNumber(rec2, offset, size, b)) return false;
  // Compared and not subtracted, because the difference of two distant numbers can overflow and
  // turn the sign round.
  result = a < b ? -1 : (b < a ? 1 : 0);
  return true;
}

using plat::UInt64;

}  // namespace

// Tells how many bits of a sort key word the column may fill; 0 means it has no key word and must
// be compared by CompareRecords. PutKeyPrefix relies on this answer and does not repeat the tests.
// A char column claims 64 bits, as its text can use up whatever room there is.
Integer TSector::KeyPrefixWidth() const {
  if (!FPlainSlot || FSharedSlot) return 0;
  if (FDataType == sdtInt && FSize <= 4) return 32;
  if (FDataType == sdtInt64 && FSize <= 8) return 64;
  return FDataType == sdtChar ? 64 : 0;
}

// Numbers are biased so that the smallest reads as zero; each character of
// a text gives its weight plus one and its end a zero byte, so a text sorts
// before the longer ones it begins. A falling order inverts the bits.
void TSector::PutKeyPrefix(const void* rec, bool down, UInt64& key, Integer& free) {
  const UInt64 flip = down ? ~UInt64{0} : 0;
  if (FDataType == sdtInt) {
    if (FSize == sizeof(Integer)) return PutIntKeyBits(rec, FOffset, flip, key, free);
    Integer value = 0;
    ReadSlotValue(rec, &value, FOffset, FSize);
    return PutIntValueKeyBits(value, flip, key, free);
  }
  if (FDataType == sdtInt64) {
    Int64 value = 0;
    ReadSlotValue(rec, &value, FOffset, FSize);
    // Turning the sign bit makes signed numbers sort as unsigned ones: -1 becomes
    // 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000. With down set both are inverted and 0
    // comes first.
    PutKeyBits((static_cast<UInt64>(value) ^ (UInt64{1} << 63)) ^ flip, 64, key, free);
    return;
  }
  const Word* weights = plat::AnsiPrimaryWeights();
  // Only plain slots have a word (KeyPrefixWidth): the text is read in
  // place, and only as many letters as the word has room for.
  if (FDataType == sdtChar) return PutTextKeyBits(rec, FOffset, FSize, weights, flip, key, free);
  size_t length = 0;
  const char* text = TextOf(rec, length);
  for (size_t i = 0; i < length && free > 0; ++i)
    PutKeyBits((weights[static_cast<Byte>(text[i])] + 1u) ^ flip, 8, key, free);
  if (free > 0) PutKeyBits(flip, 8, key, free);
  free = 0;
}

// Texts compare case-insensitively by their letters' weights, then by
// length, so past letters known to weigh alike the rest decides alone. A
// text read otherwise than in place has no word and is compared whole.
Integer TSector::CompareTextsFrom(const void* rec1, const void* rec2, size_t from, bool down) {
  // The caller must know that the first from letters weigh alike; they are not looked at again.
  // Where the text cannot be read in place, from is ignored.
  if (FDataType != sdtChar || !FPlainSlot || FSharedSlot || !rec1 || !rec2) return CompareRecords(rec1, rec2, down);
  const Integer r = CompareSlotTextsFrom(rec1, rec2, FOffset, FSize, from, plat::AnsiPrimaryWeights());
  return down ? -r : r;
}

// Gives a negative number, 0 or a positive one, turned round for a falling order. Texts without a
// value compare as empty ones.
Integer TSector::CompareRecords(const void* rec1, const void* rec2, bool down) {
  Integer r = 0;
  const bool plain =
      FPlainSlot && ((FDataType == sdtInt && ComparePlainNumbers<Integer>(rec1, rec2, FOffset, FSize, r)) ||
                     (FDataType == sdtInt64 && ComparePlainNumbers<Int64>(rec1, rec2, FOffset, FSize, r)));
  // A null record makes the quick reading fail, and the getters below then treat it as zero.
  if (plain) return down ? -r : r;
  switch (FDataType) {
    case sdtInt: r = CompareInteger(GetBufInteger(rec1), GetBufInteger(rec2)); break;
    case sdtInt64: r = CompareInt64(GetBufInt64(rec1), GetBufInt64(rec2)); break;
    case sdtBool: r = CompareBoolean(GetBufBoolean(rec1), GetBufBoolean(rec2)); break;
    case sdtPointer: r = CompareInt64(PtrToInt(GetBufPointer(rec1)), PtrToInt(GetBufPointer(rec2))); break;
    case sdtFloat: r = CompareFloat(GetBufFloat(rec1), GetBufFloat(rec2)); break;
    case sdtChar:
    case sdtMemo: {
      size_t n1 = 0, n2 = 0;
      const char* a = TextOf(rec1, n1);
      AnsiString first;
      // With a shared slot the fetch of the second text may reuse the place of the first, so the
      // first is copied before that. Without the copy a text could be compared with itself.
      if (FSharedSlot) {
        first.assign(a, n1);
        a = first.data();
      }
      const char* b = TextOf(rec2, n2);
      r = Sign(plat::AnsiCompareText({a, n1}, {b, n2}));
      break;
    }
    case sdtWide: r = Sign(plat::WideCompareText(GetBufWideStr(rec1), GetBufWideStr(rec2))); break;
    case sdtBlob: {
      size_t n1 = 0, n2 = 0;
      const char* a = TextOf(rec1, n1);
      const char* b = TextOf(rec2, n2);
      // Only the first 255 bytes count, so two blobs of 300 bytes that differ at byte 280 compare
      // as equal.
      n1 = std::min<size_t>(n1, 255);
      n2 = std::min<size_t>(n2, 255);
      int c = std::memcmp(a, b, std::min(n1, n2));
      // If the common bytes are alike, the shorter blob comes first.
      r = c != 0 ? Sign(c) : (n1 < n2 ? -1 : (n1 > n2 ? 1 : 0));
      break;
    }
  }
  return down ? -r : r;
}

}  // namespace qrv
