/*
 * Reads and writes the binary form in which package objects keep their state. Each writer has a
 * reader that consumes the same bytes, so values must be read in the order they were written;
 * nothing in the data marks their types. Readers ask CheckStreamEnd before touching the stream,
 * and list loading goes through ReadCountedList, which adds bounds checks on every entry.
 */
#include "PrjStreams.h"

#include "CodePage.h"
#include "LiveCounter.h"

#include <bit>

namespace qrv {

namespace {

constinit TLiveCounter GProjectStreams{LiveStreamsSlot};

plat::Int64 Remaining(TStream* stream) { return stream->Size() - stream->Position(); }

// Reads a counted list entry by entry, handing each to add; the count and
// every length are bounded by what the stream still holds.
template <class Add>
void ReadCountedList(TStream* stream, Add add) {
  // A negative count skips the loop, and a missing one reads as 0. Each entry needs at least its 4
  // length bytes, so a count larger than the data ends with the stream.
  Integer count = ReadIntegerFromStream(stream);
  for (Integer i = 0; i < count && !CheckStreamEnd(stream, 4); ++i) {
    Integer length = ReadIntegerFromStream(stream);
    // Checked before the string is allocated, so a damaged length cannot request more memory than
    // the stream has bytes. Entries already read are kept.
    if (length < 0 || length > Remaining(stream)) break;  // a corrupt tail ends the list
    AnsiString text(static_cast<size_t>(length), '\0');
    if (length > 0) stream->ReadBuffer(text.data(), length);
    add(std::move(text));
  }
}

}  // namespace

TProjectStream::TProjectStream() { GProjectStreams.Increment(); }

TProjectStream::~TProjectStream() { GProjectStreams.Decrement(); }

Integer TProjectStream::InstanceCount() { return GProjectStreams.Value(); }

// With 10 bytes in all and the position at 7, a length of 3 gives false and 4 gives true. A null
// stream also gives false, which is why the readers test for null separately.
bool CheckStreamEnd(TStream* stream, plat::Int64 length) { return stream && stream->Size() < stream->Position() + length; }

void WriteStringToStream(TStream* stream, const AnsiString& value) {
  if (!stream) return;
  // The length counts bytes: "abc" takes 7 bytes in the stream, and an empty string takes just the
  // 4 bytes of its zero length.
  stream->WriteInt32(static_cast<Integer>(value.size()));
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<Integer>(value.size()));
}

void WriteIntegerToStream(TStream* stream, Integer value) {
  if (stream) stream->WriteInt32(value);
}

void WriteBooleanToStream(TStream* stream, bool value) {
  if (stream) stream->WriteByte(value ? 1 : 0);
}

void WriteFloatToStream(TStream* stream, double value) {
  if (stream) stream->WriteDouble(value);
}

// An empty result can mean a stored empty string, a missing stream or a length that does not fit;
// the caller cannot tell them apart.
AnsiString ReadStringFromStream(TStream* stream) {
  if (!stream || CheckStreamEnd(stream, 4)) return {};
  Integer length = stream->ReadInt32();
  if (length < 1 || CheckStreamEnd(stream, length)) return {};
  AnsiString text(static_cast<size_t>(length), '\0');
  stream->ReadBuffer(text.data(), length);
  return text;
}

Integer ReadIntegerFromStream(TStream* stream) {
  return !stream || CheckStreamEnd(stream, 4) ? 0 : stream->ReadInt32();
}

// Any nonzero byte counts as true, though the writer stores 1.
bool ReadBooleanFromStream(TStream* stream) {
  return !stream || CheckStreamEnd(stream, 1) ? false : stream->ReadByte() != 0;
}

double ReadFloatFromStream(TStream* stream) {
  return !stream || CheckStreamEnd(stream, 8) ? 0.0 : stream->ReadDouble();
}

// Unlike the single-value writers, a missing stream or list raises here. The count goes first
// because the loader uses it to know when to stop.
void SaveStringsToStream(TStream* stream, const TAnsiStrings* list) {
  if (!stream || !list) throw plat::EInvalidPointer("Invalid pointer operation");
  WriteIntegerToStream(stream, list->Count());
  for (Integer i = 0; i < list->Count(); ++i) WriteStringToStream(stream, list->Get(i));
}

void SaveStringsToStream(TStream* stream, const std::vector<UnicodeString>* list) {
  if (!stream || !list) throw plat::EInvalidPointer("Invalid pointer operation");
  WriteIntegerToStream(stream, static_cast<Integer>(list->size()));
  // Converted before its length is written, so the length is that of the single-byte text.
  for (const auto& item : *list) WriteStringToStream(stream, plat::UnicodeToAnsi(item));
}

void LoadStringsFromStream(TStream* stream, TAnsiStrings* list) {
  // Tested before the list is cleared, so the old contents survive when not even a count can be
  // read.
  if (!stream || !list || CheckStreamEnd(stream, 4)) return;
  list->Clear();
  ReadCountedList(stream, [list](AnsiString text) { list->Add(text); });
}

void LoadStringsFromStream(TStream* stream, std::vector<UnicodeString>* list) {
  if (!stream || !list || CheckStreamEnd(stream, 4)) return;
  list->clear();
  ReadCountedList(stream, [list](AnsiString text) { list->push_back(plat::AnsiToUnicode(text)); });
}

}  // namespace qrv
