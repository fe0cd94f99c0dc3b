// Small bitmap files made to order and a strict reader of the PNG files the
// server makes of them, for the tests of the conversion.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "SysTypes.h"

namespace srvtest {

using plat::AnsiString;
using plat::Cardinal;
using plat::Integer;

// Colours are 0xRRGGBB; Pixels run row by row from the top, holding palette
// indices for 8 bits a pixel or fewer and colours above that.
struct TTestBitmap {
  Integer Width = 0;
  Integer Height = 0;
  Integer Bits = 24;
  bool TopDown = false;
  std::vector<Cardinal> Palette;
  std::vector<Cardinal> Pixels;
};

inline void PutLE(AnsiString& out, Cardinal value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline AnsiString BitmapRow(const TTestBitmap& bmp, Integer y) {
  AnsiString row;
  Cardinal acc = 0;
  int filled = 0;
  for (Integer x = 0; x < bmp.Width; ++x) {
    const Cardinal value = bmp.Pixels[static_cast<size_t>(y * bmp.Width + x)];
    if (bmp.Bits > 8) {
      PutLE(row, value, bmp.Bits / 8);
      continue;
    }
    acc = (acc << bmp.Bits) | value;
    filled += bmp.Bits;
    if (filled == 8) row += static_cast<char>(acc), acc = 0, filled = 0;
  }
  if (filled > 0) row += static_cast<char>(acc << (8 - filled));
  while (row.size() % 4 != 0) row += '\0';
  return row;
}

// A BITMAPFILEHEADER + BITMAPINFOHEADER file of bmp.
inline AnsiString BitmapFile(const TTestBitmap& bmp) {
  AnsiString pixels;
  for (Integer i = 0; i < bmp.Height; ++i) pixels += BitmapRow(bmp, bmp.TopDown ? i : bmp.Height - 1 - i);
  const Cardinal offset = 54 + static_cast<Cardinal>(bmp.Palette.size()) * 4;
  AnsiString out = "BM";
  PutLE(out, offset + static_cast<Cardinal>(pixels.size()), 4);
  PutLE(out, 0, 4);
  PutLE(out, offset, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<Cardinal>(bmp.Width), 4);
  PutLE(out, static_cast<Cardinal>(bmp.TopDown ? -bmp.Height : bmp.Height), 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<Cardinal>(bmp.Bits), 2);
  for (int i = 0; i < 4; ++i) PutLE(out, 0, 4);  // compression, image size, resolution
  PutLE(out, static_cast<Cardinal>(bmp.Palette.size()), 4);
  PutLE(out, 0, 4);
  for (Cardinal colour : bmp.Palette) PutLE(out, colour, 4);
  return out + pixels;
}

struct TDecodedPng {
  Cardinal Width = 0;
  Cardinal Height = 0;
  AnsiString Rgba;  // unfiltered, row by row
};

inline Cardinal GetBE(const AnsiString& s, size_t at) {
  Cardinal value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<plat::Byte>(s[at + i]);
  return value;
}

// Reads png, checking the signature, every chunk's CRC, the head (8-bit
// RGBA, no interlace), the order IHDR .. IDAT .. IEND and filter type 0 on
// every row. Fails the test on any fault.
inline TDecodedPng DecodePng(const AnsiString& png) {
  TDecodedPng result;
  EXPECT_EQ(AnsiString("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));
  AnsiString packed, order;
  for (size_t at = 8; at + 12 <= png.size();) {
    const Cardinal length = GetBE(png, at);
    if (at + 12 + length > png.size()) break;
    const AnsiString body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())),
              GetBE(png, at + 8 + length)) << body.substr(0, 4);
    const AnsiString type = body.substr(0, 4), data = body.substr(4);
    if (order.empty() || order.substr(order.size() - 4) != type) order += type;
    if (type == "IHDR") {
      result.Width = GetBE(data, 0);
      result.Height = GetBE(data, 4);
      EXPECT_EQ(AnsiString("\x08\x06\x00\x00\x00", 5), data.substr(8));
    }
    if (type == "IDAT") packed += data;
    at += 12 + length;
  }
  EXPECT_EQ("IHDRIDATIEND", order);
  const size_t stride = result.Width * 4 + 1;
  AnsiString raw(stride * result.Height, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                             reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size())));
  EXPECT_EQ(raw.size(), size);
  for (size_t y = 0; y < result.Height; ++y) {
    EXPECT_EQ('\0', raw[y * stride]) << "filter of row " << y;
    result.Rgba += raw.substr(y * stride + 1, stride - 1);
  }
  return result;
}

// The RGBA bytes expected of colours (0xRRGGBB, top row first): the colour
// of the first pixel is transparent wherever it appears.
inline AnsiString ExpectedRgba(const std::vector<Cardinal>& colours) {
  AnsiString out;
  for (Cardinal c : colours) {
    out += static_cast<char>(c >> 16), out += static_cast<char>(c >> 8), out += static_cast<char>(c);
    out += static_cast<char>(c == colours.front() ? 0 : 255);
  }
  return out;
}

}  // namespace srvtest
