// The organisations module's share in merging another database (the
// source) into this one: its organisations, banks and bank accounts, and
// the organisations' own dated parameters.
//
// What stays true:
//  1. The source is read with three fixed statements, once per helper, on
//     first need; a table the source lacks has no rows, a column it lacks
//     reads as empty (null). A read that fails keeps nothing and is tried
//     again on the next call.
//  2. This database's organisations and accounts are looked up through maps
//     built once per helper under the tables' read locks (letter case
//     ignored; the first record in table order wins) and kept up to date
//     with the records the helper adds or completes. Banks are matched by
//     INN, KPP and name, other organisations by BIK, correspondent account
//     and name, accounts by organisation and number.
//  3. Every collation through the merging manager (addresses, classifier
//     items, strings, banks, organisations) is done before a table of the
//     module is locked; records are written after, under the table's write
//     lock. A record is stored before its pair is registered, so the
//     manager never holds a key that is not in the table.
//  4. An account is stored and registered before the account it is served
//     through is collated, so two accounts served through each other
//     collate each other's key from the manager's memory, not by recursion.
//  5. A call into the helper made while another is in hand only queues
//     what follows from its record (the details of a new organisation
//     pair, an account's served-through key); the outermost call works
//     the queue off, so the depth of the stack does not grow with the
//     source's chains of references.
//  6. Only the organisation's own parameter rows (object type 2310) are
//     carried; a parameter the target lacks comes with its whole history,
//     one it has keeps its rows.
//
// The manager may ask the helper again while it carries a record (a
// collation asks back for another key), so its state has a re-entrant
// lock. The manager holds its own lock of key pairs while it asks a
// helper, so the run, too, carries each organisation through the manager
// and never calls the manager under the helper's lock first. The stop flag
// and counters of the base are atomic.
#pragma once
#include "MergingHelper.h"
#include "mOrgs.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orgs {

// One value of a source row: null, or its integer and text.
struct TSourceValue {
  bool Null = true;
  Integer Int = 0;
  AnsiString Text;
};

// A row of a source table: the values of the columns asked for, in order.
struct TSourceRow {
  std::vector<TSourceValue> Values;
  const TSourceValue& operator[](size_t i) const { return Values[i]; }
  Integer Int(size_t i) const { return Values[i].Int; }
  bool Null(size_t i) const { return Values[i].Null; }
};

// A dated parameter row of a source organisation.
struct TSourceParam {
  Integer NameID = 0;
  Integer Value = 0;
  Integer Date = 0;  // 0: undated
};

class TOrgsMerge : public qrv::TMergingHelper {
 public:
  TOrgsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TOrgsMerge() override;

  void Execute(qrv::IXMLNodes* info) override;
  // The key here of a source organisation (organisation types) or account
  // (2320); 0 when the source has none. Other types unchanged.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  // The parameters and accounts of source organisation oldPar carried to
  // newPar; the number of source rows met.
  Integer Details(plat::Word objType, Integer oldPar, Integer newPar) override;
  bool GetText(plat::Word objType, Integer objRef, qrv::TText& text) override;

 private:
  void OpenSource();
  void ReadSources();
  const TSourceRow* SourceOrganization(Integer id) const;
  const TSourceRow* SourceAccount(Integer id) const;
  void BuildTargets();
  void FileOrganization(Integer id, const AnsiString& inn, const AnsiString& kpp, const AnsiString& bik,
                        const AnsiString& cor, const AnsiString& name);
  Integer FindOrganization(const TSourceRow& row) const;
  Integer MergeOrganization(const TSourceRow& row, WordBool& linkAdded);
  // Completes organisation id here from the source row; false when the
  // record is gone.
  bool CompleteOrganization(Integer id, const TSourceRow& row);
  Integer InsertOrganization(const TSourceRow& row);
  // Sets the fields of rec that are still empty; true when one was set.
  bool FillOrganization(void* rec, const TSourceRow& row, Integer address);
  Integer MergeAccount(const TSourceRow& row, WordBool& linkAdded);
  Integer InsertAccount(const TSourceRow& row, Integer orgID);
  // Points account id here at the key here of source account served.
  void CompleteServedThrough(Integer served, Integer id);
  void CarryDetails(Integer oldID, Integer newID);
  void DrainPending();
  Integer Outermost(const std::function<Integer()>& work);
  Integer MergeDetails(Integer oldID, Integer newID);
  Integer MergeParams(Integer oldID, Integer newID);
  Integer ParamNameHere(Integer sourceNameID);
  plat::Pointer ParamCollateRelation(Integer nameID);
  Integer CollateKey(Integer value, Integer objType, const char* clsid);

  TpmOrganizations* FModule = nullptr;
  std::recursive_mutex FLock;
  bool FOpened = false;
  bool FHasParams = false;
  std::vector<TSourceRow> FOrgs;                      // by ID
  std::vector<TSourceRow> FAccounts;                  // by ID
  std::multimap<Integer, size_t> FAccountsOfOrg;      // source OrgID -> index in FAccounts
  std::multimap<Integer, TSourceParam> FOrgParams;    // source ObjID -> row, in source order
  std::map<Integer, Integer> FParamNames;             // source name ID -> here
  std::map<Integer, plat::Pointer> FCollateHandles;   // name ID here -> the manager's relation
  bool FTargetsBuilt = false;
  // What a nested call left for the outermost one.
  enum class TPendingKind { Details, ServedThrough };
  struct TPendingWork {
    TPendingKind Kind = TPendingKind::Details;
    Integer Source = 0;  // the source key: organisation, or the account served through
    Integer Here = 0;    // the record here it belongs to
  };
  std::deque<TPendingWork> FPending;
  Integer FDepth = 0;  // calls into the helper in hand (all under FLock)
  std::unordered_map<AnsiString, Integer> FByTaxKeys;   // INN, KPP, name
  std::unordered_map<AnsiString, Integer> FByBankKeys;  // BIK, COR, name
  std::unordered_map<AnsiString, Integer> FAccountsHere;  // organisation, number
};

}  // namespace orgs
