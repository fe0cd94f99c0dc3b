#include "Encryption.h"

#include "Base64.h"
#include "SysUtils.h"

#include <cstring>

namespace qrv {

namespace {

// --- MD4 (RFC 1320) ---------------------------------------------------------

constexpr Cardinal Rotl(Cardinal x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr Cardinal F(Cardinal x, Cardinal y, Cardinal z) { return (x & y) | (~x & z); }
constexpr Cardinal G(Cardinal x, Cardinal y, Cardinal z) { return (x & y) | (x & z) | (y & z); }
constexpr Cardinal H(Cardinal x, Cardinal y, Cardinal z) { return x ^ y ^ z; }

void MD4Transform(Cardinal state[4], const Byte block[64]) {
  Cardinal x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = Cardinal(block[4 * i]) | Cardinal(block[4 * i + 1]) << 8 | Cardinal(block[4 * i + 2]) << 16 |
           Cardinal(block[4 * i + 3]) << 24;
  Cardinal a = state[0], b = state[1], c = state[2], d = state[3];
  static constexpr int Shift1[4] = {3, 7, 11, 19};
  static constexpr int Shift2[4] = {3, 5, 9, 13};
  static constexpr int Shift3[4] = {3, 9, 11, 15};
  static constexpr int Order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int Order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Step i updates regs[i % 4] (a, d, c, b in turn) from the other three.
  Cardinal* regs[4] = {&a, &d, &c, &b};
  auto reg = [&](int i, int k) -> Cardinal& { return *regs[(i + k) % 4]; };
  auto step = [&](int i, Cardinal value, int shift) { reg(i, 0) = Rotl(reg(i, 0) + value, shift); };
  for (int i = 0; i < 16; ++i) step(i, F(reg(i, 3), reg(i, 2), reg(i, 1)) + x[i], Shift1[i % 4]);
  for (int i = 0; i < 16; ++i)
    step(i, G(reg(i, 3), reg(i, 2), reg(i, 1)) + x[Order2[i]] + 0x5A827999u, Shift2[i % 4]);
  for (int i = 0; i < 16; ++i)
    step(i, H(reg(i, 3), reg(i, 2), reg(i, 1)) + x[Order3[i]] + 0x6ED9EBA1u, Shift3[i % 4]);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// --- DES (FIPS 46-3) tables, 1-based bit numbers -----------------------------

constexpr Byte IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr Byte FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                         38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                         36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                         34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr Byte E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr Byte P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr Byte PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr Byte PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr Byte Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr Byte SBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5, 8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3, 15, 13, 0,  14, 9,  14, 11, 2, 12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7, 4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit i (0 = most significant of the first byte) of a byte block.
Byte BitOf(const Byte* bytes, int i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// --- MD4 ---------------------------------------------------------------------

void TEncryption::MDInit(TMD4Ctx& Context) {
  Context.State[0] = 0x67452301u;
  Context.State[1] = 0xEFCDAB89u;
  Context.State[2] = 0x98BADCFEu;
  Context.State[3] = 0x10325476u;
  Context.Count[0] = Context.Count[1] = 0;
}

void TEncryption::MDUpdate(TMD4Ctx& Context, const void* Input, Cardinal InputLen) {
  if (InputLen == 0) return;
  if (!Input) throw plat::EInvalidPointer("MDUpdate: no input");
  const Byte* in = static_cast<const Byte*>(Input);
  Cardinal used = (Context.Count[0] >> 3) & 63;
  const Cardinal bits = InputLen << 3;
  Context.Count[0] += bits;
  if (Context.Count[0] < bits) ++Context.Count[1];
  Context.Count[1] += InputLen >> 29;
  Cardinal i = 0;
  const Cardinal room = 64 - used;
  if (InputLen >= room) {
    std::memcpy(Context.Buffer + used, in, room);
    MD4Transform(Context.State, Context.Buffer);
    for (i = room; i + 63 < InputLen; i += 64) MD4Transform(Context.State, in + i);
    used = 0;
  }
  std::memcpy(Context.Buffer + used, in + i, InputLen - i);
}

RawByteString TEncryption::MDFinal(TMD4Ctx& Context) {
  Byte length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<Byte>(Context.Count[i / 4] >> (8 * (i % 4)));
  const Cardinal used = (Context.Count[0] >> 3) & 63;
  const Cardinal padLen = used < 56 ? 56 - used : 120 - used;
  Byte padding[64] = {0x80};
  MDUpdate(Context, padding, padLen);
  MDUpdate(Context, length, 8);
  RawByteString digest(16, '\0');
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<char>(Context.State[i / 4] >> (8 * (i % 4)));
  Context = TMD4Ctx{};  // nothing of the message stays behind
  return digest;
}

// --- Base64 ------------------------------------------------------------------

AnsiString TEncryption::StrToBase64(const RawByteString& Buffer) {
  const auto* in = reinterpret_cast<const Byte*>(Buffer.data());
  const size_t size = Buffer.size();
  AnsiString text;
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t n = size - i < 3 ? size - i : 3;
    Cardinal group = Cardinal(in[i]) << 16;
    if (n > 1) group |= Cardinal(in[i + 1]) << 8;
    if (n > 2) group |= in[i + 2];
    text += Base64Alphabet[(group >> 18) & 63];
    text += Base64Alphabet[(group >> 12) & 63];
    text += n > 1 ? Base64Alphabet[(group >> 6) & 63] : '=';
    text += n > 2 ? Base64Alphabet[group & 63] : '=';
  }
  return text;
}

RawByteString TEncryption::Base64ToStr(const AnsiString& Buffer) {
  // The platform's decoder reads the same groups and skips what is not
  // Base64 (line breaks, blanks).
  return plat::DecodeBase64(Buffer);
}

// --- DES ---------------------------------------------------------------------

RawByteString TEncryption::DesEcbEncrypt(const RawByteString& AKey, const RawByteString& AData) {
  if (AKey.size() != 7 || AData.size() < 8)
    throw plat::EInvalidArgument("DesEcbEncrypt: the key must have 7 bytes and the data 8");
  SpreadKey(reinterpret_cast<const Byte*>(AKey.data()));
  std::memcpy(FSmallBuffer, AData.data(), 8);
  MakeRoundKeys();
  EncryptBlock();
  RawByteString out(8, '\0');
  for (int i = 0; i < 64; ++i) out[i / 8] = static_cast<char>(out[i / 8] | (FOutputValue[i] << (7 - i % 8)));
  return out;
}

// 56 key bits, most significant first, go 7 to a byte into the top bits of
// 8 bytes; the lowest bit of each (parity) stays 0.
void TEncryption::SpreadKey(const Byte* key7) {
  for (int i = 0; i < 8; ++i) {
    Byte b = 0;
    for (int k = 0; k < 7; ++k) b = static_cast<Byte>(b | (BitOf(key7, 7 * i + k) << (7 - k)));
    FKey[i] = b;
  }
}

void TEncryption::MakeRoundKeys() {
  for (int i = 0; i < 28; ++i) {
    FC[i] = BitOf(FKey, PC1[i] - 1);
    FD[i] = BitOf(FKey, PC1[i + 28] - 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < Shifts[round]; ++s) {
      Byte c0 = FC[0], d0 = FD[0];
      std::memmove(FC, FC + 1, 27);
      std::memmove(FD, FD + 1, 27);
      FC[27] = c0;
      FD[27] = d0;
    }
    for (int j = 0; j < 48; ++j) {
      const int bit = PC2[j] - 1;
      FRoundKeys[round][j] = bit < 28 ? FC[bit] : FD[bit - 28];
    }
  }
}

void TEncryption::RoundFunction(int round) {
  Byte expanded[48];
  for (int j = 0; j < 48; ++j) expanded[j] = FR[E[j] - 1] ^ FRoundKeys[round][j];
  Byte substituted[32];
  for (int box = 0; box < 8; ++box) {
    const Byte* six = expanded + 6 * box;
    const int row = six[0] << 1 | six[5];
    const int col = six[1] << 3 | six[2] << 2 | six[3] << 1 | six[4];
    const Byte value = SBox[box][row * 16 + col];
    for (int k = 0; k < 4; ++k) substituted[4 * box + k] = (value >> (3 - k)) & 1;
  }
  for (int j = 0; j < 32; ++j) FfunctionResult[j] = substituted[P[j] - 1];
}

void TEncryption::EncryptBlock() {
  for (int i = 0; i < 64; ++i) FInputValue[i] = BitOf(FSmallBuffer, IP[i] - 1);
  std::memcpy(FL, FInputValue, 32);
  std::memcpy(FR, FInputValue + 32, 32);
  for (int round = 0; round < 16; ++round) {
    RoundFunction(round);
    for (int j = 0; j < 32; ++j) {
      const Byte right = FL[j] ^ FfunctionResult[j];
      FL[j] = FR[j];
      FR[j] = right;
    }
  }
  // The last round's halves go out swapped (R16 L16) through the final
  // permutation.
  Byte preOutput[64];
  std::memcpy(preOutput, FR, 32);
  std::memcpy(preOutput + 32, FL, 32);
  for (int i = 0; i < 64; ++i) FOutputValue[i] = preOutput[FP[i] - 1];
}

}  // namespace qrv
