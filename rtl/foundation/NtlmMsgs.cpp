#include "NtlmMsgs.h"

#include "CodePage.h"
#include "Streams.h"

#include <algorithm>
#include <cstring>

namespace qrv {

namespace {

constexpr char Signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Only ASCII letters change: that is what the handshake upper-cases.
AnsiString AsciiUpper(const AnsiString& text) {
  AnsiString upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Appends a little-endian 16-bit field.
void Put16(RawByteString& out, size_t value) {
  Byte bytes[2];
  plat::StoreLE16(bytes, static_cast<Word>(value));
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

// A length pair and its offset, then the 2 zero bytes that follow it.
void PutField(RawByteString& out, size_t length, size_t offset) {
  Put16(out, length);
  Put16(out, length);
  Put16(out, offset);
  Put16(out, 0);
}

RawByteString NonceBlock(const Byte (&nonce)[8]) { return RawByteString(reinterpret_cast<const char*>(nonce), 8); }

}  // namespace

RawByteString NtlmUnicode(const AnsiString& text) {
  RawByteString wide;
  wide.reserve(text.size() * 2);
  for (char c : text) {
    const char16_t unit = plat::Cp1251ToUnicode(static_cast<Byte>(c));
    wide += static_cast<char>(unit & 0xFF);
    wide += static_cast<char>(unit >> 8);
  }
  return wide;
}

RawByteString NtlmLMResponse(IEncryption& enc, const AnsiString& password, const Byte (&nonce)[8]) {
  static const RawByteString Magic = "KGS!@#$%";
  RawByteString key = AsciiUpper(password.substr(0, 14));
  key.resize(14, '\0');
  RawByteString hash = enc.DesEcbEncrypt(key.substr(0, 7), Magic) + enc.DesEcbEncrypt(key.substr(7, 7), Magic);
  // Of the three response blocks only the first is computed; the rest stays
  // zero, which servers that check LM reject anyway.
  return enc.DesEcbEncrypt(hash.substr(0, 7), NonceBlock(nonce)) + RawByteString(16, '\0');
}

RawByteString NtlmNTResponse(IEncryption& enc, const AnsiString& password, const Byte (&nonce)[8]) {
  const RawByteString wide = NtlmUnicode(password);
  TMD4Ctx context;
  enc.MDInit(context);
  enc.MDUpdate(context, wide.data(), static_cast<Cardinal>(wide.size()));
  RawByteString hash = enc.MDFinal(context) + RawByteString(5, '\0');
  const RawByteString block = NonceBlock(nonce);
  return enc.DesEcbEncrypt(hash.substr(0, 7), block) + enc.DesEcbEncrypt(hash.substr(7, 7), block) +
         enc.DesEcbEncrypt(hash.substr(14, 7), block);
}

AnsiString TNTLM::GetMessage1(const AnsiString& AHost, const AnsiString& ADomain) {
  const AnsiString host = AsciiUpper(AHost), domain = AsciiUpper(ADomain);
  RawByteString msg(Signature, sizeof Signature);
  msg += '\x01';
  msg.append(3, '\0');
  Put16(msg, NtlmMessage1Flags);
  Put16(msg, 0);
  PutField(msg, domain.size(), NtlmMessage1Size + host.size());
  PutField(msg, host.size(), NtlmMessage1Size);
  msg += host;
  msg += domain;
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  return enc->StrToBase64(msg);
}

TNTLM_Message2 TNTLM::GetMessage2(const AnsiString& AServerReply) {
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  RawByteString raw = enc->Base64ToStr(AServerReply);
  raw.resize(NtlmMessage2Size, '\0');  // a short challenge reads as zeros
  const auto* p = reinterpret_cast<const Byte*>(raw.data());
  TNTLM_Message2 msg;
  std::memcpy(msg.Protocol, p, 8);
  msg.MsgType = p[8];
  std::memcpy(msg.Zero1, p + 9, 7);
  msg.LenMessage = plat::LoadLE16(p + 16);
  msg.Zero2 = plat::LoadLE16(p + 18);
  msg.Flags = plat::LoadLE16(p + 20);
  msg.Zero3 = plat::LoadLE16(p + 22);
  std::memcpy(msg.Nonce, p + 24, 8);
  std::memcpy(msg.Zero4, p + 32, 8);
  return msg;
}

AnsiString TNTLM::GetMessage3(const AnsiString& ADomain, const AnsiString& AHost, const AnsiString& AUser,
                              const AnsiString& APassword, const Byte (&ANonce)[8]) {
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  const RawByteString domain = NtlmUnicode(AsciiUpper(ADomain));
  const RawByteString user = NtlmUnicode(AUser);
  const RawByteString host = NtlmUnicode(AsciiUpper(AHost));
  const size_t payload = NtlmMessage3Size + domain.size() + user.size() + host.size();
  RawByteString msg(Signature, sizeof Signature);
  msg.reserve(payload + 48);
  msg += '\x03';
  msg.append(3, '\0');
  PutField(msg, 24, payload);                                       // LM response
  PutField(msg, 24, payload + 24);                                  // NT response
  PutField(msg, domain.size(), NtlmMessage3Size);                   // domain
  PutField(msg, user.size(), NtlmMessage3Size + domain.size());     // user
  PutField(msg, host.size(), NtlmMessage3Size + domain.size() + user.size());  // host
  msg.append(4, '\0');  // with the two above: the empty key field
  Put16(msg, payload + 48);
  Put16(msg, 0);
  Put16(msg, NtlmMessage3Flags);
  msg += '\x88';
  msg += '\xA2';
  msg += domain;
  msg += user;
  msg += host;
  msg += NtlmLMResponse(*enc, APassword, ANonce);
  msg += NtlmNTResponse(*enc, APassword, ANonce);
  return enc->StrToBase64(msg);
}

}  // namespace qrv
