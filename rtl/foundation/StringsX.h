// Interfaces of the value store and of the image store. Records of every
// module keep only integer identifiers of their free texts, amounts and
// binary blocks; the value store turns values into identifiers and back.
// There are two stores of one kind: the system store and the configuration
// store (whose identifiers are negative). The image store hands out the
// small pictures of numbered image lists.
//
// Operations stand in slot order; callers in other libraries rely on it.
#pragma once
#include "ProjectX.h"

namespace qrv {

// Value kinds: which table of the value store an identifier belongs to.
constexpr Integer vkMoney = 0;
constexpr Integer vkFloat = 6;
constexpr Integer vkStr008 = 7;
constexpr Integer vkStr016 = 8;
constexpr Integer vkStr032 = 9;
constexpr Integer vkStr064 = 10;
constexpr Integer vkStr128 = 11;
constexpr Integer vkStr256 = 12;
constexpr Integer vkQuantity = 17;
constexpr Integer vkBinary = 20;

struct IStringManager : IInterface {
  static constexpr TGUID IID = "{5FC73622-30AB-11D4-A49F-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // The text of an identifier: empty for 0, "#<id>" for an unknown one.
  virtual AnsiString GetStr008(Integer id) = 0;                                    // 0
  // The identifier of a text, stored when new; 0 for an empty text.
  virtual Integer AddStr008(const AnsiString& value) = 0;                          // 1
  virtual AnsiString GetStr016(Integer id) = 0;                                    // 2
  virtual Integer AddStr016(const AnsiString& value) = 0;                          // 3
  virtual AnsiString GetStr032(Integer id) = 0;                                    // 4
  virtual Integer AddStr032(const AnsiString& value) = 0;                          // 5
  virtual AnsiString GetStr064(Integer id) = 0;                                    // 6
  virtual Integer AddStr064(const AnsiString& value) = 0;                          // 7
  virtual AnsiString GetStr128(Integer id) = 0;                                    // 8
  virtual Integer AddStr128(const AnsiString& value) = 0;                          // 9
  virtual AnsiString GetStr256(Integer id) = 0;                                    // 10
  virtual Integer AddStr256(const AnsiString& value) = 0;                          // 11
  virtual double GetFloatVal(Integer id) = 0;                                      // 12
  virtual Integer AddFloatVal(double value) = 0;                                   // 13
  virtual Integer NewBinaryID() = 0;                                               // 14
  virtual void DeleteBinaryVal(Integer id) = 0;                                    // 15
  // stream must offer plat::IStream; anything else is ignored.
  virtual void LoadBinaryVal(Integer id, IInterface* stream) = 0;                  // 16
  virtual void SaveBinaryVal(Integer id, IInterface* stream) = 0;                  // 17
  // Renames the stored text of id in the table of valueKind (7 to 12).
  virtual void SetStrVal(Integer id, Integer valueKind, const AnsiString& value) = 0;  // 18
  // The stored characters for a width of 8, 16, 32, 64, 128 or 256; nil
  // when unknown. The characters stay valid as long as the module lives.
  virtual const char* GetStrChars(Integer id, Integer width) = 0;                  // 19
  virtual Integer FindStrChars(const char* value, Integer width, WordBool add) = 0;  // 20
};

// The configuration store: the same operations over the configuration's
// own database.
struct IConfigResource : IStringManager {
  static constexpr TGUID IID = "{8E945D28-9B6D-4144-A438-2F485CE07824}"_guid;
  using Parent = IStringManager;
};

struct IResources : IInterface {
  static constexpr TGUID IID = "{93CD11A1-F295-11D4-A5F3-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // With a stream (plat::IStream) the image's BMP bytes go into it and the
  // result is empty; without, the path of a PNG copy for web clients.
  virtual AnsiString GetImageFile(Integer handle, Integer index, IInterface* stream) = 0;  // 0
  // The user picks an image of the list; true when index holds the pick
  // (index comes in as the image to start from).
  virtual WordBool SelectImageIndex(Integer& index) = 0;                                  // 1
};

// The image list the modules show their objects with.
constexpr Integer ImageListMain = 161601;
constexpr Integer ImageListLarge = 252501;

}  // namespace qrv
