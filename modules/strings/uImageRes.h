// The built-in images of the Strings library and the checks of image data
// that comes from outside.
//
// The built-in images are kept as a packed dataset: a 20-byte head (record
// count, field count, offset of the first record, offset after the last,
// signature), 36-byte field definitions, then records of one byte of
// presence bits followed by the present values (integers in 4 bytes, blobs
// as a 4-byte length and their bytes), all little-endian. Lists 161601
// (168 pictures of 16 x 16) and 252501 (6 of 25 x 25) are drawn here in
// code: the pictures themselves carry no meaning beyond their places and
// sizes.
#pragma once
#include "SysTypes.h"

#include <functional>

namespace strings {

using plat::AnsiString;
using plat::Integer;

constexpr Integer PackedSignature = 55857747;  // the bytes 53 52 54 03
constexpr Integer PackedHeadSize = 20;
constexpr Integer PackedFieldDefSize = 36;
// A field definition names at most this many characters.
constexpr Integer PackedFieldNameSize = 32;

// An uploaded picture larger than this is refused: the store keeps list
// icons, and every one stays in memory for the configuration's life.
constexpr Integer MaxImageFileSize = 4 * 1024 * 1024;
// Widths and heights past this are no list icon.
constexpr Integer MaxImageSide = 1024;

struct TImageResRecord {
  Integer HandleID = 0;
  Integer ListIndex = 0;
  bool HasListIndex = false;
  AnsiString Bitmap;
};

// The packed dataset of the built-in images (made once).
const AnsiString& BuiltInImages();

// Calls each for every record of a packed image dataset, in order. Raises
// EReadError for data that does not hold together; nothing is reported for
// the records after the fault.
void ReadImageResource(const AnsiString& data, const std::function<void(const TImageResRecord&)>& each);

// The records of handle in the built-in images.
Integer CountBuiltInImages(Integer handle);

// A whole uncompressed (or bit-field) BMP file whose heads agree with its
// size; width and height at most MaxImageSide.
bool IsBitmapFile(const AnsiString& bytes);

// A BMP file of width x height pixels at bitsPerPixel (24 or 32), bottom-up,
// coloured after seed.
AnsiString MakeBitmap(Integer width, Integer height, Integer bitsPerPixel, Integer seed);

}  // namespace strings
