// The three messages of the NTLM handshake (version 1 responses) as Base64
// text for "Authorization: NTLM " and "Proxy-Authorization: Negotiate ":
// the negotiate message, the reading of the server's challenge and the
// authenticate message. Names, hosts and passwords are Windows-1251 text;
// their 16-bit form is real UTF-16LE, so Cyrillic credentials authenticate.
#pragma once
#include "Encryption.h"

namespace qrv {

using plat::Word;

// The challenge (type 2) as read: the first 40 bytes of the decoded reply,
// zeros where the reply was shorter.
struct TNTLM_Message2 {
  Byte Protocol[8] = {};
  Byte MsgType = 0;
  Byte Zero1[7] = {};
  Word LenMessage = 0;
  Word Zero2 = 0;
  Word Flags = 0;
  Word Zero3 = 0;
  Byte Nonce[8] = {};  // the server challenge
  Byte Zero4[8] = {};
};

inline constexpr size_t NtlmMessage1Size = 32;   // header of the negotiate message
inline constexpr size_t NtlmMessage2Size = 40;   // the part of the challenge read
inline constexpr size_t NtlmMessage3Size = 64;   // header of the authenticate message
inline constexpr Word NtlmMessage1Flags = 0x8207;
inline constexpr Word NtlmMessage3Flags = 0x8205;

struct INTLM : plat::IInterface {
  static constexpr plat::TGUID IID = "{E184F5EF-CB02-11D6-A883-0002B30B8C0F}"_guid;
  using Parent = plat::IInterface;
  virtual AnsiString GetMessage1(const AnsiString& AHost, const AnsiString& ADomain) = 0;
  virtual TNTLM_Message2 GetMessage2(const AnsiString& AServerReply) = 0;
  virtual AnsiString GetMessage3(const AnsiString& ADomain, const AnsiString& AHost, const AnsiString& AUser,
                                 const AnsiString& APassword, const Byte (&ANonce)[8]) = 0;
};

class TNTLM : public plat::TInterfaced<plat::TInterfacedObject, INTLM> {
 public:
  AnsiString GetMessage1(const AnsiString& AHost, const AnsiString& ADomain) override;
  TNTLM_Message2 GetMessage2(const AnsiString& AServerReply) override;
  AnsiString GetMessage3(const AnsiString& ADomain, const AnsiString& AHost, const AnsiString& AUser,
                         const AnsiString& APassword, const Byte (&ANonce)[8]) override;
};

// The 16-bit form of single-byte text: UTF-16LE through the code page.
RawByteString NtlmUnicode(const AnsiString& text);
// The 24-byte responses to a challenge: LM (its first block, then 16 zero
// bytes) and NT (MD4 of the 16-bit password).
RawByteString NtlmLMResponse(IEncryption& enc, const AnsiString& password, const Byte (&nonce)[8]);
RawByteString NtlmNTResponse(IEncryption& enc, const AnsiString& password, const Byte (&nonce)[8]);

}  // namespace qrv
