#include "NtlmMsgs.h"

#include "Base64.h"
#include "HexBytes.h"
#include "Streams.h"

#include <gtest/gtest.h>

namespace {

using namespace qrv;
using qrv::test::FromHex;

constexpr Byte Nonce[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// A decoded message with little-endian field readers.
struct TRaw {
  RawByteString Bytes;
  explicit TRaw(const AnsiString& base64) : Bytes(plat::DecodeBase64(base64)) {}
  Word W(size_t offset) const { return plat::LoadLE16(reinterpret_cast<const Byte*>(Bytes.data()) + offset); }
  RawByteString At(size_t offset, size_t size) const { return Bytes.substr(offset, size); }
};

plat::TComPtr<INTLM> NewNTLM() { return plat::TComPtr<INTLM>(plat::Construct<TNTLM>()); }

TEST(NtlmMessage1, EmptyHostAndDomainIsTheBareHeader) {
  const AnsiString text = NewNTLM()->GetMessage1("", "");
  EXPECT_EQ(text.size(), 44u);
  TRaw raw(text);
  ASSERT_EQ(raw.Bytes.size(), 32u);
  EXPECT_EQ(raw.At(0, 8), RawByteString("NTLMSSP\0", 8));
  EXPECT_EQ(raw.At(8, 8), RawByteString("\x01\0\0\0\x07\x82\0\0", 8));
  EXPECT_EQ(raw.W(16), 0);
  EXPECT_EQ(raw.W(20), 32);  // domain offset
  EXPECT_EQ(raw.W(24), 0);
  EXPECT_EQ(raw.W(28), 32);  // host offset
}

TEST(NtlmMessage1, HostThenDomainUpperCased) {
  TRaw raw(NewNTLM()->GetMessage1("pc1", "Corp"));
  ASSERT_EQ(raw.Bytes.size(), 39u);
  EXPECT_EQ(raw.W(16), 4);
  EXPECT_EQ(raw.W(18), 4);
  EXPECT_EQ(raw.W(20), 35);
  EXPECT_EQ(raw.W(24), 3);
  EXPECT_EQ(raw.W(26), 3);
  EXPECT_EQ(raw.W(28), 32);
  EXPECT_EQ(raw.At(32, 7), "PC1CORP");
}

TEST(NtlmMessage2, ReadsTheChallengeAndZeroFillsAShortOne) {
  RawByteString challenge("NTLMSSP\0\x02\0\0\0\0\0\0\0\x28\0\0\0\x05\x82\0\0", 24);
  challenge += RawByteString(reinterpret_cast<const char*>(Nonce), 8);
  challenge += RawByteString(8, '\0');
  const TNTLM_Message2 msg = NewNTLM()->GetMessage2(plat::EncodeString(challenge));
  EXPECT_EQ(msg.MsgType, 2);
  EXPECT_EQ(msg.LenMessage, 40);
  EXPECT_EQ(msg.Flags, 0x8205);
  EXPECT_EQ(RawByteString(reinterpret_cast<const char*>(msg.Nonce), 8), RawByteString(reinterpret_cast<const char*>(Nonce), 8));

  const TNTLM_Message2 shortMsg = NewNTLM()->GetMessage2(plat::EncodeString(challenge.substr(0, 28)));
  EXPECT_EQ(shortMsg.MsgType, 2);
  EXPECT_EQ(shortMsg.Nonce[3], 0x67);
  EXPECT_EQ(shortMsg.Nonce[4], 0);  // beyond what arrived
  const TNTLM_Message2 empty = NewNTLM()->GetMessage2("");
  EXPECT_EQ(empty.MsgType, 0);
}

TEST(NtlmMessage3, LayoutForHostPC1AndUserU1) {
  TRaw raw(NewNTLM()->GetMessage3("", "pc1", "u1", "secret", Nonce));
  ASSERT_EQ(raw.Bytes.size(), 122u);
  EXPECT_EQ(raw.At(0, 12), RawByteString("NTLMSSP\0\x03\0\0\0", 12));
  struct TField {
    size_t At;
    Word Length;
    Word Offset;
  };
  const TField fields[] = {{12, 24, 74}, {20, 24, 98}, {28, 0, 64}, {36, 4, 64}, {44, 6, 68}};
  for (const auto& f : fields) {
    EXPECT_EQ(raw.W(f.At), f.Length) << "field at " << f.At;
    EXPECT_EQ(raw.W(f.At + 2), f.Length) << "field at " << f.At;
    EXPECT_EQ(raw.W(f.At + 4), f.Offset) << "field at " << f.At;
  }
  EXPECT_EQ(raw.At(50, 6), RawByteString(6, '\0'));
  EXPECT_EQ(raw.W(56), 122);
  EXPECT_EQ(raw.At(60, 4), RawByteString("\x05\x82\x88\xA2", 4));
  EXPECT_EQ(raw.At(64, 4), RawByteString("u\0" "1\0", 4));      // user as given
  EXPECT_EQ(raw.At(68, 6), RawByteString("P\0C\0" "1\0", 6));   // host upper-cased
  EXPECT_EQ(raw.At(74 + 8, 16), RawByteString(16, '\0'));       // LM beyond its first block
}

TEST(NtlmResponses, PublishedVersionOneVector) {
  // User "User", password "Password", challenge 0123456789abcdef.
  TRaw raw(NewNTLM()->GetMessage3("Domain", "COMPUTER", "User", "Password", Nonce));
  const size_t lm = raw.W(16), nt = raw.W(24);
  EXPECT_EQ(raw.At(nt, 24), FromHex("67c43011f30298a2ad35ece64f16331c44bdbed927841f94"));
  EXPECT_EQ(raw.At(lm, 8), FromHex("98def7b87f88aa5d"));
  EXPECT_EQ(raw.At(raw.W(32), raw.W(28)), RawByteString("D\0O\0M\0A\0I\0N\0", 12));
}

TEST(NtlmResponses, CyrillicPasswordHashesItsUtf16Form) {
  // "Пароль" in UTF-16LE, written out here rather than converted.
  const RawByteString utf16 = FromHex("1f04300440043e043b044c04");
  EXPECT_EQ(NtlmUnicode("Пароль"), utf16);
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  TMD4Ctx context;
  enc->MDInit(context);
  enc->MDUpdate(context, utf16.data(), static_cast<Cardinal>(utf16.size()));
  EXPECT_EQ(enc->MDFinal(context), FromHex("6815d932e4d9612d4fa3897c07a7815d"));

  TRaw raw(NewNTLM()->GetMessage3("", "PC1", "Иванов", "Пароль", Nonce));
  EXPECT_EQ(raw.At(raw.W(24), 24), FromHex("fb744221846c4485d6490253592bbebad0bf13176cd32533"));
  EXPECT_EQ(raw.At(raw.W(40), raw.W(36)), NtlmUnicode("Иванов"));
  EXPECT_EQ(raw.W(36), 12);
}

TEST(NtlmResponses, LMCutsAtFourteenWhileNTUsesThePasswordWhole) {
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  const AnsiString longer = "abcdefghijklmnop", cut = "ABCDEFGHIJKLMN";
  EXPECT_EQ(NtlmLMResponse(*enc, longer, Nonce), NtlmLMResponse(*enc, cut, Nonce));
  EXPECT_NE(NtlmNTResponse(*enc, longer, Nonce), NtlmNTResponse(*enc, "abcdefghijklmn", Nonce));
  const RawByteString lm = NtlmLMResponse(*enc, "", Nonce);
  ASSERT_EQ(lm.size(), 24u);
  EXPECT_EQ(lm.substr(8), RawByteString(16, '\0'));
}

}  // namespace
