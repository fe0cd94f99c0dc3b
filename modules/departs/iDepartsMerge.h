// The subdivisions' share in merging another database in. The other
// database's subdivisions are hung below a base subdivision of this one
// (the top without one): a subdivision already paired, or named like a
// child of its new parent, is taken as it is; any other is made below its
// parent with the next free code there and gets its columns, name history,
// users and shared parameters. The merging manager asks the helper for the
// key here of an old identifier (2790) or code (2773).
//
// What stays true:
//  1. The other database is read once, on the first call, with constant
//     statements; with an organisation chosen for the merge only that
//     organisation's subtree is read into the tree.
//  2. A subdivision made here always has a valid, free code: where its
//     parent has no free code left it is not made and the log says so;
//     its children then hang under the last subdivision found.
//  3. No call into another module (the manager, the value store, the
//     parameters) while a table of the module is locked: names, keys and
//     columns are translated first, the records written after.
//
// It runs on the merging thread; the manager may also call Collate from a
// module's helper on that thread. Preparation is guarded by its own lock.
#pragma once
#include "Collation.h"
#include "MergingHelper.h"
#include "mDepartments.h"

#include <map>
#include <memory>
#include <mutex>

namespace qrv {
class TStaticSet;
class TLevelView;
}  // namespace qrv

namespace departs {

class TDepartsMerge : public qrv::TMergingHelper {
 public:
  TDepartsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TDepartsMerge() override;

  void Execute(qrv::IXMLNodes* info) override;
  // The identifier (2790) or code (2773) here of one of the other database.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  Integer Options(plat::Word objType) override;
  Integer LastCls(plat::Word objType, Integer objRef) override;

 private:
  struct TSharedRow {
    Integer NameID = 0;
    Integer UsedDate = 0;
    Integer Value = 0;
  };
  struct TParamType {
    Integer ObjType = 0;
    AnsiString CLSID;
  };
  struct TNameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const { return plat::AnsiCompareText(a, b) < 0; }
  };

  void Prepare();
  Integer ReadSettings();
  void ReadSource();
  void ReadDetails();
  void ReadParamTypes();
  void KeepOrganisation(Integer code);

  Integer MergeDepartment(const void* row, bool byCode);
  AnsiString NameText(const void* row);
  AnsiString SourceText(Integer objType, const char* clsid, Integer key);
  // The child of parent here named so (0: the top ones); 0 when none.
  Integer ChildNamed(Integer parent, const AnsiString& name);
  // A new subdivision below parent made of the row; 0 when no code is left.
  Integer CreateBelow(Integer parent, const void* row, const AnsiString& name);
  void RegisterPairs(const void* row, Integer id);
  void CopyDetails(Integer oldID, Integer newID);
  Integer TranslateShared(Integer nameID, Integer value);

  Integer SourceInt(const void* row, const char* column) const;
  Integer CodeOfID(Integer id);

  TpmDepartments* FModule = nullptr;
  std::mutex FPrepareLock;
  bool FPrepared = false;
  Integer FBaseKey = 0;
  Integer FOldNameType = 0;
  AnsiString FMask;
  // The other database's subdivisions, keyed by identifier, in code order.
  std::unique_ptr<qrv::TStaticSet, plat::TObjectDeleter> FDepartments;
  std::unique_ptr<qrv::TLevelView, plat::TObjectDeleter> FLevelView;
  std::multimap<Integer, THistoryRow> FDepNames;    // by subdivision
  std::multimap<Integer, Integer> FDepUsers;        // subdivision -> user name identifier
  std::multimap<Integer, TSharedRow> FSharedParams; // by subdivision
  // Parameters of this database's parameter set, by short name.
  std::map<AnsiString, TParamType, TNameLess> FObjInfo;
  // The collation table of a parameter name's object type; nil: kept as is.
  std::map<Integer, plat::Pointer> FHandles;
};

}  // namespace departs
