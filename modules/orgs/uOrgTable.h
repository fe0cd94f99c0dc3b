// The module's tables that are read by key far more often than they change
// keep a hash of their records by ID next to the relation's ordered key
// index, so that naming a record costs the same whatever the table's size.
// The hash only speeds up a hit: a record found through it counts only when
// it still holds the key, and every miss asks the relation's key index.
//
// The organisations table adds an index of the keys a package names an
// organisation by: its outside key, or its BIK, correspondent account, INN
// and KPP together; of INN and KPP, letter case ignored, which no two
// organisations may share; and of names and BIKs, letter case ignored,
// which scripts find organisations and banks by. The accounts table keeps
// its numbers the same way. A look-up answers the first matching record in
// table order, as a scan from the top would, but costs the few records that
// share the value, whatever the table's size. Empty values are left out of
// the indexes (most records hold one): a look-up of an empty name, BIK,
// account number, or INN and KPP together, scans from the top, and four
// empty bank keys name no organisation. It also counts the organisations of
// each user group (negative GroupID), so the group tree learns which groups
// hold some without visiting every organisation.
//
// The relation tells the table of every record that enters or leaves it;
// a record changed in place is filed again when the table reports the
// change (OnChangeRecord). Each record is filed under the values it had
// when filed and found by its address when it leaves, so a record changed
// meanwhile takes its entries along. A candidate is answered only when it
// still holds the values looked for. Writes that put values into a record
// without a change report (a failed statement leaving the record to be read
// again, a grid request restoring a record's earlier values) pass through
// the table's end-of-update or calculated-values reset; the record is noted
// then and filed again, read afresh first when it is stale, before the next
// look-up. A record that takes a row another server changed is filed again
// inside the write hold that changed it, so no reader sees its new values
// under its old entries.
#pragma once
#include "DataMan.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orgs {

using plat::AnsiString;
using plat::Integer;

// BIK, correspondent account, INN, KPP.
using TBankKeys = std::array<AnsiString, 4>;

// Records filed under a text, letter case ignored, each by its address, so
// that a record whose text changed in place still leaves its old entry.
class TTextIndex {
 public:
  void Clear();
  void File(void* rec, const AnsiString& text);
  void Drop(const void* rec);
  bool Filed(const void* rec) const { return FFiled.count(rec) != 0; }
  // The first record in the relation's order whose field still holds the
  // text (letter case ignored) and that accept takes (every one when accept
  // is empty); nil when none.
  void* First(qrv::TRelation* relation, qrv::TDataField* field, const AnsiString& text,
              const std::function<bool(const void*)>& accept = {}) const;

 private:
  static size_t HashOf(const AnsiString& text);
  std::unordered_map<size_t, std::vector<void*>> FRows;
  // The hash a record is filed under; none for an empty text.
  std::unordered_map<const void*, std::optional<size_t>> FFiled;
};

class TOrgPackageIndex {
 public:
  void Invalidate();
  bool Valid() const { return FValid; }
  void Rebuild(qrv::TRelation* relation, qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank,
               qrv::TDataField* id, qrv::TDataField* group, qrv::TDataField* name);
  void Added(void* rec);
  void Removed(void* rec);
  bool Filed(const void* rec) const { return FFiled.count(rec) != 0; }
  // The first record in the relation's order with this outside key (not 0)
  // or these bank keys (not all empty); nil when none.
  void* ByExternalKey(Integer key) const;
  void* ByBank(const TBankKeys& keys) const;
  // The first record in the relation's order, other than the one of the key
  // id, with this INN and KPP, letter case ignored; nil when none.
  void* ByTaxPair(const AnsiString& inn, const AnsiString& kpp, Integer id) const;
  // The first record in the relation's order with this name or BIK, letter
  // case ignored; nil when none.
  void* ByName(const AnsiString& name) const { return FByName.First(FRelation, FName, name); }
  void* ByBIK(const AnsiString& bik) const { return FByBIK.First(FRelation, FBank[0], bik); }
  // The user groups that hold at least one organisation.
  std::unordered_set<Integer> FilledGroups() const;
  bool GroupFilled(Integer group) const { return FGroupCounts.count(group) != 0; }

 private:
  // The hashes a record is filed under. Most organisations have neither tax
  // numbers nor bank keys: filed together they would make one bucket as
  // large as the table, walked on every refiling, so empty ones get no hash.
  struct TFiled {
    bool HasKey = false;
    Integer Key = 0;
    std::optional<size_t> BankHash;
    std::optional<size_t> TaxHash;
    Integer Group = 0;
  };
  static size_t HashOf(const TBankKeys& keys);
  static std::optional<size_t> BankHashOf(const TBankKeys& keys);
  static std::optional<size_t> TaxHashOf(const AnsiString& inn, const AnsiString& kpp);
  TBankKeys BankOf(const void* rec) const;
  bool KeyOf(const void* rec, Integer& key) const;

  bool FValid = false;
  qrv::TRelation* FRelation = nullptr;
  qrv::TDataField* FExternalKey = nullptr;
  std::array<qrv::TDataField*, 4> FBank{};
  std::unordered_map<Integer, std::vector<void*>> FByKey;
  std::unordered_map<size_t, std::vector<void*>> FByBank;
  std::unordered_map<size_t, std::vector<void*>> FByTaxPair;
  qrv::TDataField* FID = nullptr;
  qrv::TDataField* FGroup = nullptr;
  std::unordered_map<const void*, TFiled> FFiled;
  std::unordered_map<Integer, Integer> FGroupCounts;
  qrv::TDataField* FName = nullptr;
  TTextIndex FByName;
  TTextIndex FByBIK;
};

// Records by integer key in one flat array (open addressing, linear probes):
// a look-up touches one or two slots next to each other, not a chain of
// separately allocated nodes. Of records sharing a key the first put stays.
class TKeyHash {
 public:
  void Clear();
  void Reserve(size_t count);
  void Put(Integer key, void* rec);
  // Takes rec out, wherever it is filed.
  void Drop(Integer key, const void* rec);
  void* Find(Integer key) const;

 private:
  struct TSlot {
    Integer Key = 0;
    void* Rec = nullptr;  // nil: free
  };
  size_t Home(Integer key) const;
  size_t SlotOf(Integer key) const;  // the key's slot or the free one ending its run
  void Grow(size_t capacity);

  std::vector<TSlot> FSlots;
  size_t FCount = 0;
};

class TKeyedTable : public qrv::TDataManager {
 public:
  explicit TKeyedTable(plat::TComponent* owner = nullptr) : TDataManager(owner) {}

  // The integer key field; set once, before the table opens.
  void SetKeyField(qrv::TDataField* id) { FKeyField = id; }
  qrv::TDataField* KeyField() const { return FKeyField; }
  // Under the read (or write) lock: the record of the key; nil when none or
  // the table is closed.
  void* FindByID(Integer id);
  // Called by the relation as records enter and leave it and on resets.
  virtual void RecordListed(void* rec, bool added);
  virtual void RelationReset();

 protected:
  qrv::TRelation* CreateRelation() override;

 private:
  bool EnsureKeys();

  qrv::TDataField* FKeyField = nullptr;
  bool FKeysValid = false;
  TKeyHash FByID;
};

// The dated parameters' table with the rows of each (object type, object,
// name) kept together, so that a look-up by date costs the few rows of one
// parameter whatever the table's size. Rows are filed by address under the
// key they had; a row whose key fields change is filed again when the table
// reports the change or reads another server's row into it, and a candidate
// counts only while it holds the key.
class TParamTable : public TKeyedTable {
 public:
  explicit TParamTable(plat::TComponent* owner = nullptr) : TKeyedTable(owner) {}
  // The key fields (object type, object, name); set once, before opening.
  void SetParamFields(const std::array<qrv::TDataField*, 3>& fields) { FParamFields = fields; }
  // Under the read (or write) lock: the rows filed under the key, in no
  // order; nil when none or the table is closed.
  const std::vector<void*>* RowsOf(Integer groupID, Integer objID, Integer nameID);
  bool Holds(const void* rec, Integer groupID, Integer objID, Integer nameID) const;
  void RecordListed(void* rec, bool added) override;
  void RelationReset() override;
  void RowChanged(void* rec);

 protected:
  void SynchRowApplied(void* recBuf) override { RowChanged(recBuf); }

 private:
  static uint64_t KeyOf(Integer groupID, Integer objID, Integer nameID);
  uint64_t KeyOf(const void* rec) const;
  bool EnsureRows();

  std::array<qrv::TDataField*, 3> FParamFields{};
  bool FRowsValid = false;
  std::unordered_map<uint64_t, std::vector<void*>> FRows;
  std::unordered_map<const void*, uint64_t> FFiledUnder;
};

// A keyed table with indexes of its own besides the key: the relation
// reports records entering and leaving it, a record changed in place is
// filed again on the table's change report, and records the data layer
// rewrote without one (a failed statement, a restored grid row) are noted
// and filed again, read afresh when stale, before the next look-up.
//
// Locking: the table's lock guards the indexes. Look-ups run under its read
// (or write) lock; filing, dropping and building under its write lock (a
// look-up that finds the index dropped takes the write lock inside its
// read lock, as the data layer allows). The notes of records to file again
// have a mutex of their own: they are taken wherever the data layer resets
// a record.
class TIndexedTable : public TKeyedTable {
 public:
  explicit TIndexedTable(plat::TComponent* owner = nullptr) : TKeyedTable(owner) {}
  void RecordListed(void* rec, bool added) override;
  void RelationReset() override;
  void RowChanged(void* rec);
  void EndUpdateRecord(void* recBuf) override;
  void ResetCalcRecord(const void* recBuf, qrv::TSessionContext* context) override;

 protected:
  void SynchRowApplied(void* recBuf) override { RowChanged(recBuf); }
  // Under the read (or write) lock: true once the indexes answer.
  bool EnsureIndex();

  // The fields the indexes read are known.
  virtual bool IndexFieldsSet() const = 0;
  virtual bool IndexValid() const = 0;
  virtual void RebuildIndex() = 0;
  virtual void InvalidateIndex() = 0;
  virtual bool IndexFiled(const void* rec) const = 0;
  virtual void FileRecord(void* rec) = 0;
  virtual void DropRecord(void* rec) = 0;

 private:
  // Notes a record whose values may have changed without a change report.
  void Suspect(const void* rec);
  // Under the write lock: files the noted records again.
  void RefileSuspects();

  std::mutex FSuspectLock;
  std::unordered_set<const void*> FSuspects;
};

class TOrgTable : public TIndexedTable {
 public:
  explicit TOrgTable(plat::TComponent* owner = nullptr) : TIndexedTable(owner) {}

  // The fields the index reads; set once, before the table opens.
  void SetPackageFields(qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank,
                        qrv::TDataField* group, qrv::TDataField* name);
  // Under the read (or write) lock: nil when none or the table is closed.
  void* FindByExternalKey(Integer key);
  void* FindByBank(const TBankKeys& keys);
  void* FindByTaxPair(const AnsiString& inn, const AnsiString& kpp, Integer id);
  void* FindByName(const AnsiString& name);
  void* FindByBIK(const AnsiString& bik);
  // Under the read (or write) lock: the user groups holding organisations.
  std::unordered_set<Integer> FilledGroups();
  bool GroupFilled(Integer group);

 protected:
  bool IndexFieldsSet() const override { return FExternalKey != nullptr; }
  bool IndexValid() const override { return FIndex.Valid(); }
  void RebuildIndex() override { FIndex.Rebuild(Relation(), FExternalKey, FBank, KeyField(), FGroup, FName); }
  void InvalidateIndex() override { FIndex.Invalidate(); }
  bool IndexFiled(const void* rec) const override { return FIndex.Filed(rec); }
  void FileRecord(void* rec) override { FIndex.Added(rec); }
  void DropRecord(void* rec) override { FIndex.Removed(rec); }

 private:
  qrv::TDataField* FExternalKey = nullptr;
  std::array<qrv::TDataField*, 4> FBank{};
  qrv::TDataField* FGroup = nullptr;
  qrv::TDataField* FName = nullptr;
  TOrgPackageIndex FIndex;
};

// The accounts with their numbers indexed, letter case ignored.
class TAccTable : public TIndexedTable {
 public:
  explicit TAccTable(plat::TComponent* owner = nullptr) : TIndexedTable(owner) {}
  // The number field; set once, before the table opens.
  void SetNumberField(qrv::TDataField* number) { FNumber = number; }
  // Under the read (or write) lock: the first account in table order with
  // the number that accept takes (every one when accept is empty); nil when
  // none or the table is closed.
  void* FindByNumber(const AnsiString& number, const std::function<bool(const void*)>& accept = {});
  // Called whenever an account may have entered, left or changed outside
  // the table's change report: another server's row, the table read again.
  std::function<void()> OnRowsMoved;
  void RecordListed(void* rec, bool added) override;
  void RelationReset() override;

 protected:
  void SynchRowApplied(void* recBuf) override;
  bool IndexFieldsSet() const override { return FNumber != nullptr; }
  bool IndexValid() const override { return FValid; }
  void RebuildIndex() override;
  void InvalidateIndex() override;
  bool IndexFiled(const void* rec) const override { return FByNumber.Filed(rec); }
  void FileRecord(void* rec) override;
  void DropRecord(void* rec) override;

 private:
  qrv::TDataField* FNumber = nullptr;
  bool FValid = false;
  TTextIndex FByNumber;
};

}  // namespace orgs
