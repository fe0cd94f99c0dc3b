#include "SegStream.h"

#include "ABLErrors.h"
#include "LiveCounter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qrv::abl {

namespace {

constinit TLiveCounter GAblSegmentStreams{LiveSegmentsSlot};

[[maybe_unused]] const bool GSegCounterRegistered =
    (RegisterClassInstanceEnum("TSegmentStream", &TSegmentStream::InstanceCount), true);

void SegPutLE(std::uint8_t* p, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The entries a list holds, read without a virtual call: every reload asks.
Integer EntryCount(const TAnsiStrings& list) { return static_cast<Integer>(list.Items().size()); }

// Whether list may stand for the first count texts of an image: it has at
// least that many, in the order they were added (a sorted list's order is
// not the image's).
bool MayHoldImageTexts(const TAnsiStrings& list, Integer count) { return EntryCount(list) >= count && !list.Sorted(); }

// Drops the entries after the first count: the texts a run appended.
void DropAddedTexts(TAnsiStrings& list, Integer count) {
  for (Integer n = EntryCount(list); n > count; --n) list.Delete(n - 1);
}

}  // namespace

Integer ValueTypeToCastType(Integer valueType) {
  switch (valueType & 0xFF) {
    case vtVoid: return 0;
    case vtFloat: return 2;
    case vtChars: return 3;
    case vtInt: return 1;
    default: return 4;
  }
}

TValueType CastTypeToValueType(Integer castType) {
  switch (castType) {
    case 0: return vtVoid;
    case 1: return vtInt;
    case 2: return vtFloat;
    case 3: return vtChars;
    default: return vtObj;
  }
}

TSegmentStream::TSegmentStream() { GAblSegmentStreams.Increment(); }

TSegmentStream::~TSegmentStream() { GAblSegmentStreams.Decrement(); }

Integer TSegmentStream::InstanceCount() { return GAblSegmentStreams.Value(); }

TCodeHeader TSegmentStream::ReadHeader() {
  // The fields are stored as TCodeHeader declares them, little-endian 32-bit
  // integers one after another: a whole header on a little-endian host is
  // one copy. Every run reads it.
  static_assert(sizeof(TCodeHeader) == CodeHeaderSize && std::is_trivially_copyable_v<TCodeHeader>);
  if (std::endian::native == std::endian::little && ByteSize() >= CodeHeaderSize) {
    TCodeHeader h;
    std::memcpy(&h, Bytes(), CodeHeaderSize);
    return h;
  }
  std::uint8_t raw[CodeHeaderSize] = {};
  std::memcpy(raw, Bytes(), static_cast<size_t>(std::min<Int64>(Size(), CodeHeaderSize)));
  TCodeHeader h;
  Integer* fields[] = {&h.StartPos, &h.StackSize, &h.StringResPos, &h.MainParamsPos,
                       &h.MainParamCount, &h.MainResultPos, &h.ClassPropsPos, &h.Spare};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = ReadLEInt32(raw + 4 * i);
  return h;
}

Integer TSegmentStream::FullLine(Integer pos, Integer line) const {
  if (FLineSteps.empty() || line < 0) return line;
  const auto next = std::upper_bound(FLineSteps.begin(), FLineSteps.end(), pos,
                                     [](Integer at, const TLineStep& step) { return at < step.Pos; });
  const Integer high = next == FLineSteps.begin() ? 0 : std::prev(next)->High;
  return high << 16 | (line & 0xFFFF);
}

void TSegmentStream::Initialize() {
  Seek(0, plat::soFromBeginning);
  TCodeHeader h = ReadHeader();
  Seek(h.StringResPos, plat::soFromBeginning);
  LoadStringRes(h.StringResPos);
}

void TSegmentStream::ClearStringRes() {
  FEdited.clear();
  FResPos = -1;
  FResKept = false;
  if (FShownRes->Items().empty()) return;
  FAsideRes->Clear();
  std::swap(FShownRes, FAsideRes);
}

void TSegmentStream::CopyBytes(const void* bytes, size_t size) {
  // A kept processor reloads the same image run after run: bytes of the
  // size already held are copied straight over them. The general assign
  // (room and overlap checks, the length and closing zero written again)
  // costs a short run some three percent more.
  if (FData.size() == size) {
    if (size > 0) std::memcpy(FData.data(), bytes, size);
  } else {
    // Within the buffer's room the copy is made in place, no allocation.
    FData.assign(static_cast<const char*>(bytes), size);
  }
  FPosition = 0;
}

void TSegmentStream::LoadImage(const void* bytes, size_t size) {
  ClearStringRes();
  // The steps described the code held before; whoever knows the new
  // code's sets them after the load.
  FLineSteps.clear();
  FID = 0;
  FReloadable = false;
  FAsKept = false;
  ++FImageLoads;
  CopyBytes(bytes, size);
}

void TSegmentStream::LoadKeptImage(const void* bytes, size_t size) {
  LoadImage(bytes, size);
  FReloadable = true;
  FAsKept = true;
}

void TSegmentStream::ReloadImage(const void* bytes, size_t size) {
  if (!FReloadable || FResPos < 0 || FData.size() != size) return LoadKeptImage(bytes, size);
  // Most runs neither add a text nor edit one: only the global cells they
  // wrote need the copy, and nothing of the list is looked at twice.
  const bool textsAsParsed = FEdited.empty() && EntryCount(*FShownRes) == FResCount && !FShownRes->Sorted();
  if (!textsAsParsed && !DropRunTexts()) return LoadKeptImage(bytes, size);
  FID = 0;
  CopyBytes(bytes, size);
  FResKept = true;
  FAsKept = true;
}

bool TSegmentStream::DropRunTexts() {
  if (!MayHoldImageTexts(*FShownRes, FResCount)) return false;
  DropAddedTexts(*FShownRes, FResCount);
  FEdited.clear();
  return true;
}

void TSegmentStream::LoadStringRes(Int64 pos) {
  // A reload of the same bytes kept the entries parsed from them.
  if (FResKept && pos == FResPos) {
    FResKept = false;
    return;
  }
  ClearStringRes();
  if (!Contains(pos, 4)) return;
  const Integer count = ReadLEInt32(Bytes() + pos);
  // Every string takes at least its 4-byte length: a count that cannot fit
  // in what is left is refused before anything is reserved for it.
  if (count < 0 || count > (Size() - pos - 4) / 4) RaiseImageCutShort(pos + 4);
  if (!TakeBackAside(pos + 4, count)) ParseStringRes(pos + 4, count);
  FResPos = pos;
  FResCount = count;
}

void TSegmentStream::ParseStringRes(Int64 pos, Integer count) {
  // Another image's strings: they would only wait for the next clear.
  FAsideRes->Clear();
  TAnsiStrings& strings = *FShownRes;
  // A list sorted from outside stays sorted through a clear: it would put
  // the image's texts out of their order.
  strings.SetSorted(false);
  strings.SetCapacity(count);
  for (Integer i = 0; i < count; ++i) {
    const Integer length = ReadLEInt32(Bytes() + pos);
    pos += 4;
    if (length < 0 || !Contains(pos, length)) {
      strings.Clear();
      RaiseImageCutShort(pos);
    }
    strings.Add(AnsiString(reinterpret_cast<const char*>(Bytes() + pos), static_cast<size_t>(length)));
    pos += length;
    if (i + 1 < count && !Contains(pos, 4)) {
      strings.Clear();
      RaiseImageCutShort(pos);
    }
  }
}

bool TSegmentStream::TakeBackAside(Int64 pos, Integer count) {
  TAnsiStrings& aside = *FAsideRes;
  if (!MayHoldImageTexts(aside, count)) return false;
  const std::span<const TAnsiStrItem> items = aside.Items();
  for (Integer i = 0; i < count; ++i) {
    if (!Contains(pos, 4)) return false;
    const Integer length = ReadLEInt32(Bytes() + pos);
    pos += 4;
    if (length < 0 || !Contains(pos, length)) return false;
    const TAnsiStrItem& item = items[static_cast<size_t>(i)];
    const std::string_view stored(reinterpret_cast<const char*>(Bytes() + pos), static_cast<size_t>(length));
    if (item.FObject != 0 || item.FString.View() != stored) return false;
    pos += length;
  }
  // Texts the last run added follow the image's own.
  DropAddedTexts(aside, count);
  std::swap(FShownRes, FAsideRes);
  return true;
}

// ---- raw access ----

Integer TSegmentStream::GetData(void* data, Int64 pos, Integer count) {
  if (pos >= Size() || !Contains(pos, count)) return 0;
  if (count > 0) std::memcpy(data, Bytes() + pos, static_cast<size_t>(count));
  return count;
}

Integer TSegmentStream::PutData(const void* data, Int64 pos, Integer count) {
  if (pos >= Size() || !Contains(pos, count)) return 0;
  if (count > 0) std::memcpy(static_cast<std::uint8_t*>(Memory()) + pos, data, static_cast<size_t>(count));
  return count;
}

Int64 TSegmentStream::ReadIntData(Integer& pos) {
  if (!Contains(pos, DataCellSize)) return 0;
  Int64 v = ReadLEInt64(Bytes() + pos);
  pos += DataCellSize;
  return v;
}

double TSegmentStream::ReadFltData(Integer& pos) {
  Int64 bits = ReadIntData(pos);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

Pointer TSegmentStream::ReadPtrData(Integer& pos) {
  return reinterpret_cast<Pointer>(static_cast<NativeInt>(ReadIntData(pos)));
}

AnsiString TSegmentStream::ReadStrData(Integer& pos) {
  TText text;
  ReadText(pos, text);
  return text.AsAnsiString();
}

void TSegmentStream::ReadText(Integer& pos, TText& text) {
  text.Clear();
  if (!Contains(pos, DataCellSize)) return;
  Int64 length = ReadLEInt64(Bytes() + pos);
  pos += DataCellSize;
  if (length <= 0 || !Contains(pos, length)) return;
  text.Append(reinterpret_cast<const char*>(Bytes() + pos), static_cast<size_t>(length));
  pos += static_cast<Integer>(length);
}

void TSegmentStream::WriteIntData(Int64 value) {
  std::uint8_t raw[8];
  SegPutLE(raw, static_cast<std::uint64_t>(value), 8);
  WriteBuffer(raw, 8);
}

void TSegmentStream::WriteFltData(double value) {
  Int64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteIntData(bits);
}

void TSegmentStream::WritePtrData(Pointer value) { WriteIntData(reinterpret_cast<NativeInt>(value)); }

void TSegmentStream::WriteStrData(const AnsiString& value) {
  WriteIntData(static_cast<Int64>(value.size()));
  if (!value.empty()) WriteBuffer(value.data(), static_cast<Integer>(value.size()));
}

void TSegmentStream::TradeRoom(AnsiString& room) noexcept {
  FData.swap(room);
  FData.clear();
  room.clear();
  FPosition = 0;
  // The bytes a reload would copy again are gone.
  FReloadable = false;
  FResKept = false;
  FAsKept = false;
}

// ---- data cells ----

Int64 TSegmentStream::GetIntData(Integer pos, Pointer context) {
  return Contains(pos, DataCellSize) ? CellInt(pos) : 0;
}

double TSegmentStream::GetFltData(Integer pos, Pointer context) {
  Int64 bits = GetIntData(pos, context);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

Pointer TSegmentStream::GetPtrData(Integer pos, Pointer context) {
  return reinterpret_cast<Pointer>(static_cast<NativeInt>(GetIntData(pos, context)));
}

Integer TSegmentStream::EntryIndex(Integer pos, Pointer context) {
  const Int64 index = GetIntData(pos, context);
  return index >= 0 && index < FShownRes->Count() ? static_cast<Integer>(index) : -1;
}

const char* TSegmentStream::GetStrData(Integer pos, Pointer context) {
  const Integer index = EntryIndex(pos, context);
  if (index < 0) return nullptr;
  if (const TText* text = EditedEntry(index)) return text->IsEmpty() ? "" : text->Local.Ptr;
  return FShownRes->ItemChars(index);
}

TText* TSegmentStream::EditText(Integer pos, Pointer context) {
  if (!Contains(pos, DataCellSize)) return nullptr;
  const Integer index = EntryIndex(pos, context);
  if (index < 0) return nullptr;
  if (TText* text = EditedEntry(index)) return text;
  if (FEdited.size() <= static_cast<size_t>(index)) FEdited.resize(static_cast<size_t>(index) + 1);
  auto& slot = FEdited[static_cast<size_t>(index)];
  slot = std::make_unique<TText>();
  // Texts are read up to their first zero byte, as the list gives them.
  const char* stored = FShownRes->ItemChars(index);
  slot->Append(stored, std::strlen(stored));
  return slot.get();
}

void TSegmentStream::PutIntData(Integer pos, Int64 value, Pointer context) {
  if (!Contains(pos, DataCellSize)) return;
  SetCellInt(pos, value);
}

void TSegmentStream::PutFltData(Integer pos, double value, Pointer context) {
  Int64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutIntData(pos, bits, context);
}

void TSegmentStream::PutPtrData(Integer pos, Pointer value, Pointer context) {
  PutIntData(pos, reinterpret_cast<NativeInt>(value), context);
}

void TSegmentStream::PutStrData(Integer pos, const char* value, Pointer context) {
  if (TText* text = EditText(pos, context)) {
    if (!value || !*value) {
      text->SetEmpty();
    } else if (text->PtrOffset(value) > 0) {  // a tail of itself: taken whole first
      const std::string tail(value);
      text->Assign(tail.c_str());
    } else if (value != text->Local.Ptr) {  // not the text written onto itself
      text->Assign(value);
    }
    return;
  }
  if (!Contains(pos, DataCellSize)) return;
  // The value may be the characters of a list entry that moves when the
  // list grows: take it whole first.
  AnsiString text(value ? value : "");
  PutIntData(pos, FShownRes->Add(std::move(text)), context);
}

}  // namespace qrv::abl
