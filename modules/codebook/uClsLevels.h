// The levels object of one classifier: the level view over the classifier's
// table, with the copy of the classifier's description it was made from,
// the columns the module reads and the texts of an item.
//
// A levels object owns its table (the table's owner component, which hands
// the table its module when the table asks for the project); both live as
// long as someone holds the
// levels object (the description's row, a session's image, a caller), so a
// rebuild of the descriptions frees neither under a reader. The table opens
// once, on first use, and Opened() tells readers without a lock whether
// that happened; after it they read under the table's read lock.
#pragma once
#include "LevelView.h"
#include "uClsCfgInfo.h"
#include "uClsTable.h"

#include <atomic>

namespace qrv {
class TDataField;
struct IProjectModule;
}  // namespace qrv

namespace codebook {

// Kinds of item texts.
constexpr Integer tkCode = 1;
constexpr Integer tkDescribed = 2;
constexpr Integer tkShort = 3;
constexpr Integer tkCodeAgain = 4;
constexpr Integer tkName = 5;
constexpr Integer tkDisplayCode = 6;

class TClsLevels : public qrv::TLevelView {
 public:
  // module is not counted: the module outlives its levels objects.
  TClsLevels(const TClsDescription& info, qrv::IProjectModule* module);
  void BeforeDestruction() override;
  // The module, for the table that looks for its project through its owner.
  bool GetInterface(const plat::TGUID& iid, void** obj) override;

  const TClsDescription& Info() const { return FInfo; }
  Integer ObjType() const { return FInfo.ObjType; }
  Integer Options() const { return FInfo.Options; }
  bool IsKeyCls() const { return FInfo.Has(coKey); }
  // Values other modules see are codes, or keys in a key classifier.
  bool AsCode() const { return !IsKeyCls(); }
  // The table lives in the configuration database.
  bool InConfig() const { return !FInfo.Has(coData); }

  TClsTable* Table() const { return FTable; }
  // Takes the table over; it is freed with this object.
  void SetTable(TClsTable* table);
  qrv::TDataField* NameField() const { return FNameField; }
  qrv::TDataField* FullField() const { return FFullField; }
  qrv::TDataField* DescField() const { return FDescField; }
  qrv::TDataField* CfgIDField() const { return FCfgIDField; }
  void SetColumns(qrv::TDataField* name, qrv::TDataField* full, qrv::TDataField* cfgID) {
    FNameField = name;
    FFullField = full;
    FCfgIDField = cfgID;
  }
  void SetDescField(qrv::TDataField* field) { FDescField = field; }

  // Fields that show other modules' values keep the project they found;
  // dropping it lets the project and this module go when the configuration
  // closes while someone still holds this object.
  void StopBindings();

  bool Opened() const { return FOpened.load(std::memory_order_acquire); }
  void SetOpened() { FOpened.store(true, std::memory_order_release); }

  // ---- under the table's read lock
  // 0 without a record, the ID in a key classifier, the CODE otherwise.
  Integer GetCodeKey(const void* buffer) const;
  Integer CodeOf(const void* buffer) const;
  // The key of the nearest existing ancestor of an item's key (a code, or
  // an ID in a key classifier); 0 at the top. A coded classifier climbs its
  // levels by arithmetic and the table's array of codes.
  Integer ParentKey(Integer key);
  // The text of an item of the kind; an unknown code of a coded classifier
  // is given its text through a blank record holding the code.
  AnsiString ItemText(const void* buffer, Integer kind);
  AnsiString UnknownCodeText(Integer code, Integer kind);

 private:
  AnsiString CodePiece(const void* buffer);
  AnsiString PathName(const void* buffer);
  AnsiString Described(const void* buffer);

  TClsDescription FInfo;
  qrv::IProjectModule* FModule = nullptr;
  TClsTable* FTable = nullptr;
  qrv::TDataField* FNameField = nullptr;
  qrv::TDataField* FFullField = nullptr;
  qrv::TDataField* FDescField = nullptr;
  qrv::TDataField* FCfgIDField = nullptr;
  std::atomic<bool> FOpened{false};
};

}  // namespace codebook
