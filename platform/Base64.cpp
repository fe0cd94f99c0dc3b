#include "Base64.h"

#include <array>

namespace plat {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr Byte NotInAlphabet = 0xFF;

constexpr std::array<Byte, 256> MakeDecodeTable() {
  std::array<Byte, 256> table{};
  table.fill(NotInAlphabet);
  for (Byte i = 0; i < 64; ++i) table[static_cast<Byte>(Alphabet[i])] = i;
  return table;
}
constexpr std::array<Byte, 256> DecodeTable = MakeDecodeTable();

// Input bytes per encoded line; a multiple of 3 so lines split on groups.
constexpr size_t BytesPerLine = Base64LineLength / 4 * 3;

// Encodes whole lines of input; `column` carries the characters already on
// the current line between calls, so a stream encodes in chunks exactly as
// the whole would.
class TEncoder {
 public:
  explicit TEncoder(AnsiString& out) : FOut(out) {}

  void Add(const Byte* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      FGroup[FCount++] = p[i];
      if (FCount == 3) EmitGroup();
    }
  }

  void Finish() {
    if (FCount == 0) return;
    Byte b[3] = {FGroup[0], FCount > 1 ? FGroup[1] : Byte(0), 0};
    char c[4] = {Alphabet[b[0] >> 2], Alphabet[((b[0] & 3) << 4) | (b[1] >> 4)],
                 FCount > 1 ? Alphabet[(b[1] & 15) << 2] : '=', '='};
    Put(c);
    FCount = 0;
  }

 private:
  void EmitGroup() {
    const Byte* b = FGroup;
    char c[4] = {Alphabet[b[0] >> 2], Alphabet[((b[0] & 3) << 4) | (b[1] >> 4)],
                 Alphabet[((b[1] & 15) << 2) | (b[2] >> 6)], Alphabet[b[2] & 63]};
    Put(c);
    FCount = 0;
  }

  void Put(const char (&c)[4]) {
    if (FColumn == Base64LineLength) {
      FOut.append("\r\n");
      FColumn = 0;
    }
    FOut.append(c, 4);
    FColumn += 4;
  }

  AnsiString& FOut;
  Byte FGroup[3] = {};
  size_t FCount = 0;
  Integer FColumn = 0;
};

// Collects sextets; every full quantum of four gives three bytes. "=" ends a
// quantum early, so padded and unpadded input decode alike.
class TDecoder {
 public:
  explicit TDecoder(RawByteString& out) : FOut(out) {}

  void Add(std::string_view text) {
    for (char ch : text) {
      if (ch == '=') {
        Flush();
        continue;
      }
      Byte v = DecodeTable[static_cast<Byte>(ch)];
      if (v == NotInAlphabet) continue;
      FBits = (FBits << 6) | v;
      if (++FCount == 4) {
        FOut.push_back(static_cast<char>(FBits >> 16));
        FOut.push_back(static_cast<char>(FBits >> 8));
        FOut.push_back(static_cast<char>(FBits));
        FBits = 0;
        FCount = 0;
      }
    }
  }

  // A partial quantum of 2 or 3 sextets holds 1 or 2 bytes; a single sextet
  // holds no whole byte and is dropped.
  void Flush() {
    if (FCount >= 2) FOut.push_back(static_cast<char>(FBits >> (6 * FCount - 8)));
    if (FCount == 3) FOut.push_back(static_cast<char>(FBits >> 2));
    FBits = 0;
    FCount = 0;
  }

 private:
  RawByteString& FOut;
  Cardinal FBits = 0;
  Integer FCount = 0;
};

constexpr Integer StreamChunk = static_cast<Integer>(BytesPerLine * 1024);

}  // namespace

AnsiString EncodeBase64(const void* data, size_t size) {
  AnsiString out;
  size_t chars = (size + 2) / 3 * 4;
  out.reserve(chars + chars / Base64LineLength * 2);
  TEncoder encoder(out);
  encoder.Add(static_cast<const Byte*>(data), size);
  encoder.Finish();
  return out;
}

RawByteString DecodeBase64(std::string_view text) {
  RawByteString out;
  out.reserve(text.size() / 4 * 3);
  TDecoder decoder(out);
  decoder.Add(text);
  decoder.Flush();
  return out;
}

void EncodeStream(TStream* input, TStream* output) {
  if (!input || !output) throw EInvalidPointer("Invalid pointer operation");
  Byte buffer[StreamChunk];
  AnsiString out;
  TEncoder encoder(out);
  while (Integer n = input->Read(buffer, StreamChunk)) {
    encoder.Add(buffer, static_cast<size_t>(n));
    output->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
    out.clear();
  }
  encoder.Finish();
  output->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

void DecodeStream(TStream* input, TStream* output) {
  if (!input || !output) throw EInvalidPointer("Invalid pointer operation");
  char buffer[StreamChunk];
  RawByteString out;
  TDecoder decoder(out);
  while (Integer n = input->Read(buffer, StreamChunk)) {
    decoder.Add(std::string_view(buffer, static_cast<size_t>(n)));
    output->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
    out.clear();
  }
  decoder.Flush();
  output->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

}  // namespace plat
