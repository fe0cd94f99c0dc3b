// Turns a Windows bitmap file into a PNG image whose background (the colour
// of the top-left pixel) is see-through: the image resources of modules
// arrive as bitmaps while browsers want PNG with transparency.
#pragma once
#include "SysTypes.h"

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;

// Bitmaps wider or taller than this are refused: the bytes come from
// outside and must not make the server allocate without bound.
constexpr Integer MaxBitmapSide = 4096;

// PNG bytes (RGBA, 8 bits a channel) of the bitmap file bmp: uncompressed,
// 1, 4, 8, 24 or 32 bits a pixel, rows bottom-up or top-down. Pixels of the
// top-left pixel's colour get alpha 0, the others 255. Answers false and
// leaves png empty when bmp is not such a file or does not hold together.
bool BitmapToPng(const AnsiString& bmp, AnsiString& png);

}  // namespace corvsrv
