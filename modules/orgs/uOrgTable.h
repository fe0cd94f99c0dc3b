// The organisations table with an index of the keys a package names an
// organisation by: its outside key, or its BIK, correspondent account, INN
// and KPP together. A look-up answers the first matching record in table
// order, as a scan from the top would, but costs the few records that share
// the value, whatever the table's size.
//
// The relation tells the table of every record that enters or leaves it;
// a record changed in place is filed again when the table reports the
// change (OnChangeRecord). Each record is filed under the values it had
// when filed and found by its address when it leaves, so a record changed
// meanwhile takes its entries along. A candidate is answered only when it
// still holds the values looked for. A change read from another server
// drops the index; the next look-up builds it again.
//
// Locking: the table's lock guards the index. Look-ups run under its read
// (or write) lock; filing, dropping and building under its write lock
// (a look-up that finds the index dropped takes the write lock inside its
// read lock, as the data layer allows).
#pragma once
#include "DataMan.h"

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

namespace orgs {

using plat::AnsiString;
using plat::Integer;

// BIK, correspondent account, INN, KPP.
using TBankKeys = std::array<AnsiString, 4>;

class TOrgPackageIndex {
 public:
  void Invalidate();
  bool Valid() const { return FValid; }
  void Rebuild(qrv::TRelation* relation, qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank);
  void Added(void* rec);
  void Removed(void* rec);
  bool Filed(const void* rec) const { return FFiled.count(rec) != 0; }
  // The first record in the relation's order with this outside key (not 0)
  // or these bank keys; nil when none.
  void* ByExternalKey(Integer key) const;
  void* ByBank(const TBankKeys& keys) const;

 private:
  struct TFiled {
    bool HasKey = false;
    Integer Key = 0;
    size_t BankHash = 0;
  };
  static size_t HashOf(const TBankKeys& keys);
  TBankKeys BankOf(const void* rec) const;
  bool KeyOf(const void* rec, Integer& key) const;
  void* First(const std::vector<void*>* rows, const std::function<bool(const void*)>& same) const;

  bool FValid = false;
  qrv::TRelation* FRelation = nullptr;
  qrv::TDataField* FExternalKey = nullptr;
  std::array<qrv::TDataField*, 4> FBank{};
  std::unordered_map<Integer, std::vector<void*>> FByKey;
  std::unordered_map<size_t, std::vector<void*>> FByBank;
  std::unordered_map<const void*, TFiled> FFiled;
};

class TOrgTable : public qrv::TDataManager {
 public:
  explicit TOrgTable(plat::TComponent* owner = nullptr);

  // The fields the index reads; set once, before the table opens.
  void SetPackageFields(qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank);
  // Under the read (or write) lock: nil when none or the table is closed.
  void* FindByExternalKey(Integer key);
  void* FindByBank(const TBankKeys& keys);
  void RecordListed(void* rec, bool added);
  void RowChanged(void* rec);
  void RelationReset() { FIndex.Invalidate(); }
  void ForgetIndex();

 protected:
  qrv::TRelation* CreateRelation() override;

 private:
  bool EnsureIndex();

  qrv::TDataField* FExternalKey = nullptr;
  std::array<qrv::TDataField*, 4> FBank{};
  TOrgPackageIndex FIndex;
};

}  // namespace orgs
