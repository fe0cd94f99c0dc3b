#include "Encryption.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qrv;
using qrv::test::FromHex;

plat::TComPtr<IEncryption> NewEncryption() { return plat::TComPtr<IEncryption>(plat::Construct<TEncryption>()); }

std::string ToHex(const RawByteString& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST(Base64, EncodesRfc4648VectorsOnOneLine) {
  auto enc = NewEncryption();
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}, {"fooba", "Zm9vYmE="},
  };
  for (auto [plain, text] : cases) {
    EXPECT_EQ(enc->StrToBase64(plain), text) << plain;
    EXPECT_EQ(enc->Base64ToStr(text), plain) << text;
  }
  // Long input stays one line (it goes into a header), and every byte value
  // round-trips.
  RawByteString all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const AnsiString text = enc->StrToBase64(all);
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(text.find_first_of("\r\n"), AnsiString::npos);
  EXPECT_EQ(enc->Base64ToStr(text), all);
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
  auto enc = NewEncryption();
  EXPECT_EQ(enc->Base64ToStr(" YW\r\nJj "), "abc");
}

RawByteString MD4Of(IEncryption& enc, const RawByteString& data, size_t piece) {
  TMD4Ctx context;
  enc.MDInit(context);
  for (size_t i = 0; i < data.size(); i += piece)
    enc.MDUpdate(context, data.data() + i, static_cast<Cardinal>(std::min(piece, data.size() - i)));
  return enc.MDFinal(context);
}

TEST(MD4, Rfc1320VectorsWhateverTheUpdateSizes) {
  auto enc = NewEncryption();
  const std::pair<const char*, const char*> cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (auto [text, digest] : cases) {
    // Pieces of 1, 63 and 64 bytes cross the block borders differently.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000)})
      EXPECT_EQ(ToHex(MD4Of(*enc, text, piece)), digest) << '"' << text << "\" in pieces of " << piece;
  }
}

TEST(MD4, ContextIsEightyEightBytes) { EXPECT_EQ(sizeof(TMD4Ctx), 88u); }

TEST(DES, KnownAnswerWithTheKeySpreadOverEightBytes) {
  auto enc = NewEncryption();
  // The classic vector: key 133457799BBCDFF1 (parity bits included) is the
  // 56 bits 12695BC9B7B7F8; plaintext 0123456789ABCDEF.
  EXPECT_EQ(ToHex(enc->DesEcbEncrypt(FromHex("12695bc9b7b7f8"), FromHex("0123456789abcdef"))), "85e813540f0ab405");
  // The LM hash of "password": two blocks of "KGS!@#$%" under PASSWOR and D.
  const RawByteString magic = "KGS!@#$%";
  EXPECT_EQ(ToHex(enc->DesEcbEncrypt("PASSWOR", magic)), "e52cac67419a9a22");
  EXPECT_EQ(ToHex(enc->DesEcbEncrypt(RawByteString("D\0\0\0\0\0\0", 7), magic)), "4a3b108f3fa6cb6d");
  // Only the first 8 data bytes count.
  EXPECT_EQ(enc->DesEcbEncrypt("PASSWOR", magic + "tail"), enc->DesEcbEncrypt("PASSWOR", magic));
}

TEST(DES, WrongKeyOrDataSizeRaises) {
  auto enc = NewEncryption();
  EXPECT_THROW(enc->DesEcbEncrypt("short", "12345678"), plat::EInvalidArgument);
  EXPECT_THROW(enc->DesEcbEncrypt("8 bytes!", "12345678"), plat::EInvalidArgument);
  EXPECT_THROW(enc->DesEcbEncrypt("7 bytes", "1234567"), plat::EInvalidArgument);
}

TEST(Encryption, ReachedThroughItsInterface) {
  auto enc = NewEncryption();
  plat::TComPtr<IEncryption> again;
  EXPECT_EQ(enc->QueryInterface(IEncryption::IID, again.PPV()), plat::S_OK);
  EXPECT_EQ(again.Get(), enc.Get());
}

}  // namespace
