// A module's share in merging another database into the configuration.
//
// The configuration's merging manager runs the merge on a worker thread of
// its own and asks each module, through the module's merge operations, for
// a helper object: the helper does the module's part of the work (Execute),
// reports its progress and answers how the other database's objects map to
// this one's. Modules that take part derive from TMergingHelper and name
// their class through TProjectModule::GetMergingClass.
//
// Stop and progress requests come from other threads while Execute runs, so
// the stop flag, the counters and the status are atomic and the state text
// is guarded.
#pragma once
#include "DataMan.h"
#include "QueryMan.h"
#include "UText.h"

#include <atomic>
#include <mutex>

namespace qrv {

class TProjectModule;

class TMergingHelper : public plat::TObject {
 public:
  TMergingHelper(IMergingManager* manager, TProjectModule* module);
  ~TMergingHelper() override;

  // The helper's own query manager on the database being merged in;
  // unbound when the module reaches no data server.
  TQueryManager* QueryMan() const { return FQueryMan.get(); }
  IMergingManager* Manager() const { return FManager.Get(); }
  Integer Status() const { return FStatus.load(); }
  void SetStatus(Integer value) { FStatus.store(value); }
  // Moves the status from 0 to 1 once; false when it was started already.
  bool Start() {
    Integer expected = 0;
    return FStatus.compare_exchange_strong(expected, 1);
  }
  bool Stop() const { return FStop.load(); }
  Integer Count() const { return FCount.load(); }
  Integer Index() const { return FIndex.load(); }
  AnsiString State() const;

  // ---- the operations a module's helper replaces
  virtual void Execute(IXMLNodes* info) { FStop.store(false); }
  virtual void GetState(IXMLNodes* info);
  virtual void Terminate() { FStop.store(true); }
  virtual Integer Collate(Word objType, Integer objRef, WordBool& linkAdded) { return objRef; }
  virtual Integer Details(Word objType, Integer oldPar, Integer newPar) { return 0; }
  virtual bool GetText(Word objType, Integer objRef, TText& text) { return false; }
  virtual Integer Options(Word objType) { return 0; }
  virtual Integer GroupOf(Word objType, Integer objRef) { return 0; }
  virtual Integer LastCls(Word objType, Integer objRef) { return objRef; }
  virtual bool ObjList(Word objType, IAnsiStrings* list) { return false; }

  // ---- for descendants
  void Progress(Integer count, Integer index) {
    FCount.store(count);
    FIndex.store(index);
  }
  void Step() { FIndex.fetch_add(1); }
  // The state message, here and in the manager's merge log.
  void AddInLog(const AnsiString& value);
  // The statement that reads a table of the other database: configured
  // (trimmed) when it is one plain select, else fallback, with refused
  // set. The statement runs there as it stands and inside a table's
  // script, so anything that could write or chain a second statement is
  // refused.
  static AnsiString SourceStatement(const AnsiString& configured, const AnsiString& fallback,
                                    bool* refused = nullptr);
  // Adds (name, key) of every record of relation, in its current order.
  static void FillObjList(IAnsiStrings* list, TRelation* relation, TSector* keySector, TSector* nameSector);
  // Copies the values of a record of the other database (buffer, laid out
  // by relation) into destBuffer, a record of field's data manager: the
  // plain data fields from field's index + index on, each from the sector
  // of its name; null sectors and skipField are passed over.
  void MergeFields(TRelation* relation, TDataField* field, const void* buffer, void* destBuffer, Integer index,
                   TDataField* skipField);

 private:
  // The key of an integer field as this database knows it.
  Integer MergedKey(TDataField* field, Integer value) const;
  std::unique_ptr<TQueryManager, plat::TObjectDeleter> FQueryMan;
  TComPtr<IMergingManager> FManager;
  std::atomic<Integer> FCount{0};
  std::atomic<Integer> FIndex{0};
  std::atomic<Integer> FStatus{0};
  mutable std::mutex FStateLock;  // guards FState
  AnsiString FState;
  std::atomic<bool> FStop{false};
};

// A module's helper class: makes a helper for the manager and module.
using TMergingHelperClass = TMergingHelper* (*)(IMergingManager* manager, TProjectModule* module);
template <class T>
TMergingHelper* NewMergingHelper(IMergingManager* manager, TProjectModule* module) {
  return plat::Construct<T>(manager, module);
}

// Merge actions of ProcessMerging.
constexpr Integer maMergeStart = 1;
constexpr Integer maMergeStop = 2;
constexpr Integer maMergeProgress = 3;
constexpr Integer maMergeRelease = 4;

}  // namespace qrv
