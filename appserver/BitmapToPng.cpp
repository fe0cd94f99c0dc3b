/*
 * Decodes an uncompressed bitmap held in memory and writes it again as a PNG with one see-through
 * colour. ReadLayout checks the head and fills TBitmapLayout; the later steps rely on its bounds
 * and do not check the file size again. DecodePixels then brings all depths and both row orders
 * into one RGB array, top row first, from which WritePng builds the filtered rows, packs them with
 * zlib and wraps them in chunks. A failure at any step ends in false and an empty result.
 */
#include "BitmapToPng.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace corvsrv {

namespace bmppng {

using plat::Byte;
using plat::Cardinal;
using plat::Int64;

constexpr Int64 FileHeadSize = 14;
constexpr Int64 InfoHeadSize = 40;

// Little-endian reads; callers check the bounds first.
Cardinal Get16(const AnsiString& s, Int64 at) {
  return static_cast<Byte>(s[at]) | static_cast<Cardinal>(static_cast<Byte>(s[at + 1])) << 8;
}

// The low half comes first: the bytes 01 02 00 00 give 0x0201, which is 513.
Cardinal Get32(const AnsiString& s, Int64 at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

// The fields are 64 bits wide so that offsets and products computed from 32-bit values in the file
// do not overflow before they are compared with its size.
struct TBitmapLayout {
  Int64 Width = 0;
  Int64 Height = 0;
  bool TopDown = false;
  Cardinal BitsPerPixel = 0;
  Int64 PixelOffset = 0;
  Int64 RowBytes = 0;
  Int64 PaletteOffset = 0;
  Int64 PaletteCount = 0;
};

bool IsSupportedDepth(Cardinal bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// The palette sits right after the info head and must lie inside the file.
bool ReadPalette(const AnsiString& bmp, Int64 infoSize, TBitmapLayout& layout) {
  // At 24 and 32 bits the pixels hold their colours themselves, so PaletteCount stays 0.
  if (layout.BitsPerPixel > 8) return true;
  const Int64 most = Int64{1} << layout.BitsPerPixel;
  const Int64 used = Get32(bmp, FileHeadSize + 32);
  if (used > most) return false;
  // A count of 0 stands for a full palette: 16 entries at 4 bits. Entries take 4 bytes each.
  layout.PaletteCount = used == 0 ? most : used;
  layout.PaletteOffset = FileHeadSize + infoSize;
  return layout.PaletteOffset + layout.PaletteCount * 4 <= static_cast<Int64>(bmp.size());
}

bool ReadLayout(const AnsiString& bmp, TBitmapLayout& layout) {
  const Int64 size = static_cast<Int64>(bmp.size());
  if (size < FileHeadSize + InfoHeadSize || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const Int64 infoSize = Get32(bmp, FileHeadSize);
  if (infoSize < InfoHeadSize || FileHeadSize + infoSize > size) return false;
  // Both sides are signed in the file. A negative height marks rows stored top-down, while a
  // negative width is refused by the range check below.
  const Int64 width = static_cast<plat::Integer>(Get32(bmp, FileHeadSize + 4));
  const Int64 height = static_cast<plat::Integer>(Get32(bmp, FileHeadSize + 8));
  layout.BitsPerPixel = Get16(bmp, FileHeadSize + 14);
  if (Get16(bmp, FileHeadSize + 12) != 1 || !IsSupportedDepth(layout.BitsPerPixel)) return false;
  if (Get32(bmp, FileHeadSize + 16) != 0) return false;  // compressed or bit fields
  layout.Width = width;
  // Negated as a 64-bit number, so even the lowest 32-bit value has a positive counterpart, which
  // the side limit then refuses.
  layout.Height = height < 0 ? -height : height;
  layout.TopDown = height < 0;
  if (width < 1 || width > MaxBitmapSide || layout.Height < 1 || layout.Height > MaxBitmapSide) return false;
  // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
  // gives 4 groups, so 16 bytes for 15 used.
  layout.RowBytes = (width * layout.BitsPerPixel + 31) / 32 * 4;
  layout.PixelOffset = Get32(bmp, 10);
  if (layout.PixelOffset < FileHeadSize + infoSize) return false;
  // This check lets DecodePixels read all rows without testing bounds again.
  if (layout.PixelOffset + layout.RowBytes * layout.Height > size) return false;
  return ReadPalette(bmp, infoSize, layout);
}

// The colour index of pixel x in a row of at most 8 bits a pixel.
Cardinal IndexAt(const Byte* row, Int64 x, Cardinal bits) {
  const Int64 bit = x * bits;
  // The leftmost pixel sits in the highest bits. At 4 bits, pixel 2 starts at bit 8 and is shifted
  // by 4, the high half of byte 1; pixel 3 starts at bit 12 and is shifted by 0, the low half.
  const Cardinal shift = 8 - bits - static_cast<Cardinal>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// One decoded row as RGB triples; false for an index outside the palette.
bool DecodeRow(const AnsiString& bmp, const TBitmapLayout& layout, const Byte* row, Byte* rgb) {
  const auto* base = reinterpret_cast<const Byte*>(bmp.data());
  for (Int64 x = 0; x < layout.Width; ++x, rgb += 3) {
    const Byte* bgr = nullptr;
    if (layout.BitsPerPixel <= 8) {
      const Cardinal index = IndexAt(row, x, layout.BitsPerPixel);
      // A short palette can have fewer entries than the bits can address; without this test the
      // read could leave the palette.
      if (index >= layout.PaletteCount) return false;
      bgr = base + layout.PaletteOffset + index * 4;
    } else {
      // At 32 bits the step is 4 bytes and the fourth is ignored, so alpha in the source has no
      // effect.
      bgr = row + x * (layout.BitsPerPixel / 8);
    }
    // Bitmaps store blue first, in the palette as in the pixels.
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
  }
  return true;
}

// The pixels as RGB triples, top row first.
bool DecodePixels(const AnsiString& bmp, const TBitmapLayout& layout, std::vector<Byte>& rgb) {
  rgb.assign(static_cast<size_t>(layout.Width * layout.Height * 3), 0);
  const auto* base = reinterpret_cast<const Byte*>(bmp.data()) + layout.PixelOffset;
  for (Int64 y = 0; y < layout.Height; ++y) {
    // In a bottom-up file of 3 rows, output row 0 is stored row 2.
    const Int64 stored = layout.TopDown ? y : layout.Height - 1 - y;
    if (!DecodeRow(bmp, layout, base + stored * layout.RowBytes, rgb.data() + y * layout.Width * 3)) return false;
  }
  return true;
}

// Each PNG row: filter type 0, then RGBA with the key colour see-through.
std::vector<Byte> FilteredRows(const std::vector<Byte>& rgb, Int64 width, Int64 height) {
  std::vector<Byte> rows;
  // One filter byte and 4 bytes a pixel: a 2 by 2 image takes 2 * 9 = 18 bytes.
  rows.reserve(static_cast<size_t>(height * (width * 4 + 1)));
  for (Int64 y = 0; y < height; ++y) {
    rows.push_back(0);
    for (Int64 x = 0; x < width; ++x) {
      const Byte* px = rgb.data() + (y * width + x) * 3;
      rows.insert(rows.end(), px, px + 3);
      // The first three bytes of rgb are the top-left pixel, since the rows are already in
      // top-down order. All pixels of that colour turn see-through, also those inside the picture.
      rows.push_back(std::memcmp(px, rgb.data(), 3) == 0 ? 0 : 255);
    }
  }
  return rows;
}

void Put32(AnsiString& out, Cardinal value) {
  // PNG numbers are big-endian, unlike those of the bitmap: 258 is written as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(AnsiString& out, const char* type, const AnsiString& data) {
  // The length counts the data alone, while the checksum covers the type and the data. An empty
  // IEND chunk therefore has length 0 and still a checksum.
  Put32(out, static_cast<Cardinal>(data.size()));
  const AnsiString body = AnsiString(type, 4) + data;
  out += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  Put32(out, static_cast<Cardinal>(crc));
}

bool Deflate(const std::vector<Byte>& raw, AnsiString& packed) {
  // compressBound gives the worst case, so the buffer cannot be too small; the second resize cuts
  // it to the size that compress2 reports.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  packed.resize(size);
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return false;
  packed.resize(size);
  return true;
}

bool WritePng(const std::vector<Byte>& rgb, Int64 width, Int64 height, AnsiString& png) {
  AnsiString packed;
  if (!Deflate(FilteredRows(rgb, width, height), packed)) return false;
  AnsiString head;
  Put32(head, static_cast<Cardinal>(width));
  Put32(head, static_cast<Cardinal>(height));
  // The length is passed because the text contains zero bytes, at which a plain C string would
  // end.
  head += AnsiString("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, filter set 0, no interlace
  png.assign("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", head);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", AnsiString());
  return true;
}

}  // namespace bmppng

bool BitmapToPng(const AnsiString& bmp, AnsiString& png) {
  png.clear();
  bmppng::TBitmapLayout layout;
  std::vector<plat::Byte> rgb;
  if (!bmppng::ReadLayout(bmp, layout) || !bmppng::DecodePixels(bmp, layout, rgb)) return false;
  if (bmppng::WritePng(rgb, layout.Width, layout.Height, png)) return true;
  // WritePng may fail after writing, and the caller is promised an empty result.
  png.clear();
  return false;
}

}  // namespace corvsrv
