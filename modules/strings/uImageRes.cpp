/*
 * Draws the built-in pictures as BMP files, packs them into one dataset string, reads such
 * datasets back and decides whether given bytes form a whole BMP file. BuiltInImages builds the
 * string on its first call and keeps it. Counting goes through the same TPackedReader as any other
 * dataset, so the writer and the reader must agree on offsets, field order and presence bits.
 * Numbers pass through PutLE and GetLE, which keeps the format independent of the machine's byte
 * order.
 */
#include "uImageRes.h"

#include "StrUtils.h"
#include "SysUtils.h"

#include <cstring>

namespace strings {

namespace {

// The lowest byte goes first: 168 in 4 bytes becomes A8 00 00 00. At most 4 bytes may be asked
// for, since the value has 32 bits.
void PutLE(AnsiString& out, uint32_t value, Integer bytes) {
  for (Integer i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The caller must have checked that pos + bytes lies within data. The step through unsigned char
// matters: a signed A8 would widen to FFFFFFA8 and spoil the higher bytes.
uint32_t GetLE(const AnsiString& data, size_t pos, Integer bytes) {
  uint32_t value = 0;
  for (Integer i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
  return value;
}

// The built-in lists: handle, picture count, side, and the indexes drawn at
// 24 bits instead of 32.
struct TBuiltInList {
  Integer Handle = 0;
  Integer Count = 0;
  Integer Side = 0;
  std::initializer_list<Integer> Indexes24;
};

const TBuiltInList BuiltInLists[] = {
    {161601, 168, 16, {26, 27, 63, 85, 147}},
    {252501, 6, 25, {}},
};

// Byte 0 holds the name's length, bytes 1 to 32 the name, 33 the type and 34 to 35 the size. A
// name longer than 32 characters would run into the type.
void PutFieldDef(AnsiString& out, const char* name, plat::Byte dataType, Integer size) {
  const size_t length = std::strlen(name);
  AnsiString def(PackedFieldDefSize, '\0');
  def[0] = static_cast<char>(length);
  std::memcpy(def.data() + 1, name, length);
  def[33] = static_cast<char>(dataType);
  def[34] = static_cast<char>(size & 0xFF);
  def[35] = static_cast<char>((size >> 8) & 0xFF);
  out += def;
}

AnsiString BuildBuiltInImages() {
  AnsiString records;
  Integer count = 0;
  for (const TBuiltInList& list : BuiltInLists)
    for (Integer index = 0; index < list.Count; ++index) {
      bool deep = true;
      // deep stays true only if index differs from every listed one. Picture 26 of list 161601 is
      // listed, so it is drawn at 24 bits and takes 822 bytes instead of 1078.
      for (Integer shallow : list.Indexes24) deep = deep && shallow != index;
      const AnsiString bitmap = MakeBitmap(list.Side, list.Side, deep ? 32 : 24, list.Handle + index);
      // 7 sets presence bits 0, 1 and 2, so all three values follow, in the order of the field
      // definitions written below.
      records += static_cast<char>(7);
      PutLE(records, static_cast<uint32_t>(list.Handle), 4);
      PutLE(records, static_cast<uint32_t>(index), 4);
      PutLE(records, static_cast<uint32_t>(bitmap.size()), 4);
      records += bitmap;
      ++count;
    }
  // Offsets count from the start of the dataset: 20 + 3 * 36 = 128. The records are built first
  // because the head also states where they end.
  const Integer start = PackedHeadSize + 3 * PackedFieldDefSize;
  AnsiString out;
  PutLE(out, static_cast<uint32_t>(count), 4);
  PutLE(out, 3, 4);
  PutLE(out, static_cast<uint32_t>(start), 4);
  PutLE(out, static_cast<uint32_t>(start + records.size()), 4);
  PutLE(out, static_cast<uint32_t>(PackedSignature), 4);
  PutFieldDef(out, "HandleID", plat::ftInteger, 4);
  PutFieldDef(out, "ListIndex", plat::ftInteger, 4);
  PutFieldDef(out, "Bitmap", plat::ftBlob, 0);
  return out + records;
}

[[noreturn]] void Malformed(const char* what) {
  throw plat::EReadError(AnsiString("Неверный формат набора изображений: ") + what);
}

// Reads a packed dataset field by field, every length checked against what
// is left before the end it names.
class TPackedReader {
 public:
  explicit TPackedReader(const AnsiString& data) : FData(data) {}

  void Read(const std::function<void(const TImageResRecord&)>& each) {
    if (FData.size() < static_cast<size_t>(PackedHeadSize)) Malformed("заголовок");
    const uint32_t records = GetLE(FData, 0, 4);
    const uint32_t fields = GetLE(FData, 4, 4);
    const uint32_t start = GetLE(FData, 8, 4);
    FEnd = GetLE(FData, 12, 4);
    if (static_cast<Integer>(GetLE(FData, 16, 4)) != PackedSignature) Malformed("сигнатура");
    // Presence is one byte per record, so a ninth field could not be flagged.
    if (fields == 0 || fields > 8) Malformed("число полей");
    const uint64_t defsEnd = PackedHeadSize + static_cast<uint64_t>(fields) * PackedFieldDefSize;
    // After this check defsEnd <= start <= FEnd <= size holds. ReadFieldDefs and Need rely on it
    // to stay inside the data.
    if (start < defsEnd || FEnd > FData.size() || start > FEnd) Malformed("границы записей");
    ReadFieldDefs(fields);
    FPos = start;
    // A record takes at least its presence byte, so a count that is too high runs into the end and
    // raises in Need. Records before that point have already been handed to each.
    for (uint32_t i = 0; i < records; ++i) each(ReadRecord());
  }

 private:
  struct TFieldDef {
    AnsiString Name;
    plat::Byte DataType = 0;
  };

  void ReadFieldDefs(uint32_t fields) {
    for (uint32_t i = 0; i < fields; ++i) {
      const size_t at = PackedHeadSize + i * PackedFieldDefSize;
      const size_t length = static_cast<unsigned char>(FData[at]);
      if (length > static_cast<size_t>(PackedFieldNameSize)) Malformed("имя поля");
      TFieldDef def{FData.substr(at + 1, length), static_cast<plat::Byte>(FData[at + 33])};
      // Only these two types have a length the reader can work out; with any other the start of
      // the next value would be unknown.
      if (def.DataType != plat::ftInteger && def.DataType != plat::ftBlob) Malformed("тип поля");
      FDefs.push_back(def);
    }
  }

  // Claims the next bytes and returns where they begin. Comparing with the remainder avoids a sum
  // that could overflow: with 8 bytes left, a request for 9 raises and FPos does not move.
  size_t Need(size_t bytes) {
    if (FPos > FEnd || bytes > FEnd - FPos) Malformed("запись выходит за границу");
    const size_t at = FPos;
    FPos += bytes;
    return at;
  }

  TImageResRecord ReadRecord() {
    TImageResRecord record;
    const auto present = static_cast<unsigned char>(FData[Need(1)]);
    for (size_t f = 0; f < FDefs.size(); ++f) {
      // An absent field occupies no bytes, and the record keeps its default for it.
      if (!(present & (1u << f))) continue;
      if (FDefs[f].DataType == plat::ftBlob) {
        const size_t length = GetLE(FData, Need(4), 4);
        // The blob is claimed even when its name is unknown, because the position must move past
        // it to reach the next value.
        const size_t at = Need(length);
        if (FDefs[f].Name == "Bitmap") record.Bitmap = FData.substr(at, length);
        continue;
      }
      const auto value = static_cast<Integer>(GetLE(FData, Need(4), 4));
      if (FDefs[f].Name == "HandleID") record.HandleID = value;
      if (FDefs[f].Name == "ListIndex") {
        record.ListIndex = value;
        // The flag separates a missing index from a stored index of 0.
        record.HasListIndex = true;
      }
    }
    return record;
  }

  // Only a reference is kept, so the data must outlive the reader.
  const AnsiString& FData;
  std::vector<TFieldDef> FDefs;
  size_t FPos = 0;
  size_t FEnd = 0;
};

}  // namespace

const AnsiString& BuiltInImages() {
  // A local static is initialised once even when several threads make the first call together.
  static const AnsiString images = BuildBuiltInImages();
  return images;
}

void ReadImageResource(const AnsiString& data, const std::function<void(const TImageResRecord&)>& each) {
  TPackedReader(data).Read(each);
}

Integer CountBuiltInImages(Integer handle) {
  Integer count = 0;
  ReadImageResource(BuiltInImages(), [&](const TImageResRecord& record) { count += record.HandleID == handle; });
  return count;
}

AnsiString MakeBitmap(Integer width, Integer height, Integer bitsPerPixel, Integer seed) {
  // Rows are padded to a multiple of 4 bytes: 25 pixels at 24 bits need 75 bytes and take (600 +
  // 31) / 32 * 4 = 76.
  const Integer rowSize = (width * bitsPerPixel + 31) / 32 * 4;
  const Integer pixels = rowSize * height;
  AnsiString out = "BM";
  PutLE(out, static_cast<uint32_t>(54 + pixels), 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<uint32_t>(width), 4);
  PutLE(out, static_cast<uint32_t>(height), 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<uint32_t>(bitsPerPixel), 2);
  PutLE(out, 0, 4);
  PutLE(out, static_cast<uint32_t>(pixels), 4);
  PutLE(out, 2835, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  const Integer bytesPerPixel = bitsPerPixel / 8;
  for (Integer y = 0; y < height; ++y) {
    AnsiString row(static_cast<size_t>(rowSize), '\0');
    for (Integer x = 0; x < width; ++x) {
      // A framed square whose colour follows the seed.
      const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      char* p = row.data() + x * bytesPerPixel;
      // An odd factor modulo 256 gives different results for seeds less than 256 apart, so no two
      // pictures of one list share a fill colour.
      p[0] = static_cast<char>(frame ? 0x40 : (seed * 37) & 0xFF);
      p[1] = static_cast<char>(frame ? 0x40 : (seed * 71) & 0xFF);
      p[2] = static_cast<char>(frame ? 0x40 : (seed * 113) & 0xFF);
      if (bytesPerPixel == 4) p[3] = static_cast<char>(0xFF);
    }
    out += row;
  }
  return out;
}

bool IsBitmapFile(const AnsiString& bytes) {
  const size_t size = bytes.size();
  // The size test comes first because the reads below reach up to byte 33.
  if (size < 54 || size > static_cast<size_t>(MaxImageFileSize) || bytes[0] != 'B' || bytes[1] != 'M') return false;
  if (GetLE(bytes, 2, 4) != size) return false;
  const uint32_t offset = GetLE(bytes, 10, 4);
  const uint32_t infoSize = GetLE(bytes, 14, 4);
  // infoSize is bounded by the file size before it is added to 14, so the sum cannot wrap.
  if (infoSize < 40 || infoSize > size - 14 || offset < 14 + infoSize || offset > size) return false;
  const auto width = static_cast<Integer>(GetLE(bytes, 18, 4));
  const auto height = static_cast<Integer>(GetLE(bytes, 22, 4));
  const uint32_t planes = GetLE(bytes, 26, 2);
  const uint32_t bits = GetLE(bytes, 28, 2);
  const uint32_t compression = GetLE(bytes, 30, 4);
  // A negative height marks rows stored from the top down and is accepted. Bounding it here also
  // keeps the negation below from overflowing.
  if (width < 1 || width > MaxImageSide || height == 0 || height < -MaxImageSide || height > MaxImageSide) return false;
  if (planes != 1 || (compression != 0 && compression != 3)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const uint64_t rowSize = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  // Bytes after the pixels are allowed, missing ones are not. A 16 x 16 picture at 32 bits needs
  // 64 * 16 = 1024 bytes, exactly what 1078 - 54 leaves.
  return rowSize * rows <= size - offset;
}

}  // namespace strings
