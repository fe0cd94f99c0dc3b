// The primitives of the NTLM handshake: Base64 text of byte strings (one
// line, no breaks), the MD4 digest and DES of one 8-byte block under a
// 7-byte key. Byte strings are single-byte strings holding any byte value.
#pragma once
#include "Com.h"

namespace qrv {

using plat::AnsiString;
using plat::Byte;
using plat::Cardinal;
using plat::RawByteString;
using plat::operator""_guid;

// The MD4 context of a caller (88 bytes): state, bit count (low word
// first) and the block being filled.
struct TMD4Ctx {
  Cardinal State[4] = {};
  Cardinal Count[2] = {};
  Byte Buffer[64] = {};
};

struct IEncryption : plat::IInterface {
  static constexpr plat::TGUID IID = "{3B5BA6D3-CC96-11D6-A883-0002B30B8C0F}"_guid;
  using Parent = plat::IInterface;
  virtual void MDInit(TMD4Ctx& Context) = 0;
  virtual void MDUpdate(TMD4Ctx& Context, const void* Input, Cardinal InputLen) = 0;
  virtual RawByteString MDFinal(TMD4Ctx& Context) = 0;
  virtual AnsiString StrToBase64(const RawByteString& Buffer) = 0;
  virtual RawByteString Base64ToStr(const AnsiString& Buffer) = 0;
  // Raises EInvalidArgument unless the key has 7 bytes and the data 8 or
  // more (only the first 8 are encrypted).
  virtual RawByteString DesEcbEncrypt(const RawByteString& AKey, const RawByteString& AData) = 0;
};

// DES keeps its working state one bit per byte, as the algorithm's tables
// address bits; an instance serves one call at a time, so each user makes
// its own: plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
class TEncryption : public plat::TInterfaced<plat::TInterfacedObject, IEncryption> {
 public:
  void MDInit(TMD4Ctx& Context) override;
  void MDUpdate(TMD4Ctx& Context, const void* Input, Cardinal InputLen) override;
  RawByteString MDFinal(TMD4Ctx& Context) override;
  AnsiString StrToBase64(const RawByteString& Buffer) override;
  RawByteString Base64ToStr(const AnsiString& Buffer) override;
  RawByteString DesEcbEncrypt(const RawByteString& AKey, const RawByteString& AData) override;

 private:
  void SpreadKey(const Byte* key7);
  void MakeRoundKeys();
  void EncryptBlock();
  void RoundFunction(int round);

  Byte FRoundKeys[16][48] = {};
  Byte FC[28] = {};
  Byte FD[28] = {};
  Byte FInputValue[64] = {};
  Byte FOutputValue[64] = {};
  Byte FL[32] = {};
  Byte FR[32] = {};
  Byte FfunctionResult[32] = {};
  Byte FKey[8] = {};
  Byte FSmallBuffer[8] = {};
};

}  // namespace qrv
