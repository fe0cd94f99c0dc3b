// Bitmap files of every supported depth and row order turn into PNG images
// with the background see-through; damaged or unsupported files are refused
// whole.
#include "BitmapToPng.h"

#include "TestBitmaps.h"

namespace {

using namespace srvtest;

// Five entries, so the valid indexes are 0 to 4. Both the pixel offset and the bad index in the
// refusal test depend on this count.
const std::vector<Cardinal> Palette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The colours of bmp's pixels, top row first.
std::vector<Cardinal> Colours(const TTestBitmap& bmp) {
  // Above 8 bits the pixels are colours already; at 8 bits or fewer they are indexes to look up in
  // the bitmap's own palette.
  if (bmp.Bits > 8) return bmp.Pixels;
  std::vector<Cardinal> out;
  for (Cardinal index : bmp.Pixels) out.push_back(bmp.Palette[index]);
  return out;
}

TEST(BitmapToPngTest, EveryDepthAndRowOrderKeepsThePixelsAndHidesTheBackground) {
  // Bitmap rows are padded to a multiple of four bytes, and most widths here leave a gap: 3 pixels
  // at 24 bits take 9 bytes of 12, 9 pixels at 1 bit take 2 of 4. Colours such as 0x010203 beside
  // 0x030201 show up a swap of red and blue.
  const TTestBitmap cases[] = {
      {3, 2, 8, false, Palette, {0, 1, 2, 3, 0, 4}},
      {5, 3, 8, true, Palette, {4, 4, 0, 1, 2, 3, 4, 4, 0, 1, 2, 3, 0, 0, 4}},
      {3, 2, 24, false, {}, {0xABCDEF, 0x000000, 0xABCDEF, 0x123456, 0xABCDEE, 0xFFFFFF}},
      {3, 3, 24, true, {}, {0x010203, 0x030201, 0x010203, 0x0, 0x010203, 0x7F7F7F, 0x1, 0x100, 0x10000}},
      {2, 2, 32, false, {}, {0x445566, 0x665544, 0x445566, 0xFFFFFF}},
      {9, 2, 1, false, {0x000000, 0xFFFFFF}, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1}},
      {5, 2, 4, true, Palette, {2, 0, 1, 3, 4, 4, 3, 2, 1, 0}},
  };
  for (const TTestBitmap& bmp : cases) {
    SCOPED_TRACE(testing::Message() << bmp.Bits << " bits, " << bmp.Width << "x" << bmp.Height
                                    << (bmp.TopDown ? " top-down" : " bottom-up"));
    AnsiString png;
    ASSERT_TRUE(corvsrv::BitmapToPng(BitmapFile(bmp), png));
    const TDecodedPng decoded = DecodePng(png);
    EXPECT_EQ(static_cast<Cardinal>(bmp.Width), decoded.Width);
    EXPECT_EQ(static_cast<Cardinal>(bmp.Height), decoded.Height);
    EXPECT_EQ(ExpectedRgba(Colours(bmp)), decoded.Rgba);
  }
}

// good with the bytes at offset replaced by value (little-endian, size bytes).
AnsiString Patched(AnsiString good, size_t offset, Cardinal value, int size) {
  AnsiString bytes;
  PutLE(bytes, value, size);
  // As many bytes are replaced as are put in, so the file keeps its length and only the patched
  // field differs.
  return good.replace(offset, bytes.size(), bytes);
}

TEST(BitmapToPngTest, DamagedOrUnsupportedFilesAreRefusedWhole) {
  const AnsiString good = BitmapFile({3, 2, 8, false, Palette, {0, 1, 2, 3, 0, 4}});
  const AnsiString wide = BitmapFile({corvsrv::MaxBitmapSide + 1, 1, 8, false, Palette,
                                      std::vector<Cardinal>(corvsrv::MaxBitmapSide + 1, 1)});
  // The file head takes 14 bytes, the info head 40 and the palette five entries of 4, so pixels
  // start at 74. Rows are stored bottom first, so this byte is the index 3 that opens the second
  // row.
  const Cardinal pixelOffset = 54 + 5 * 4;
  struct Case {
    const char* What;
    AnsiString Bytes;
  } cases[] = {
      {"empty", ""},
      {"file head only", good.substr(0, 14)},
      {"last pixel row cut", good.substr(0, good.size() - 1)},
      {"palette cut", good.substr(0, 60)},
      {"not BM", Patched(good, 0, 'X', 1)},
      {"pixels past the end", Patched(good, 10, 0x7FFFFFF0, 4)},
      {"pixels inside the heads", Patched(good, 10, 20, 4)},
      {"info head past the end", Patched(good, 14, 0xFFFFFFF0, 4)},
      {"info head too short", Patched(good, 14, 12, 4)},
      {"width 0", Patched(good, 18, 0, 4)},
      {"width negative", Patched(good, 18, 0xFFFFFFFD, 4)},
      {"height 0", Patched(good, 22, 0, 4)},
      {"height most negative", Patched(good, 22, 0x80000000, 4)},
      {"side over the cap", wide},
      {"two planes", Patched(good, 26, 2, 2)},
      {"16 bits", Patched(good, 28, 16, 2)},
      {"run-length compressed", Patched(good, 30, 1, 4)},
      {"palette larger than the depth", Patched(good, 46, 257, 4)},
      {"index outside the palette", Patched(good, pixelOffset, 5, 1)},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so a refusal that merely leaves the output untouched fails the test.
    AnsiString png = "left over";
    EXPECT_FALSE(corvsrv::BitmapToPng(c.Bytes, png)) << c.What;
    EXPECT_TRUE(png.empty()) << c.What;
  }
}

}  // namespace
