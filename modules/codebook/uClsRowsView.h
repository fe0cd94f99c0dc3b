// A classifier's records as a script relation of one session: a data list
// whose records are the table's own buffers, looked at and never changed.
//
// The table is shared by every session and changed only through the
// module, under its write lock, with its statements; so the view refuses
// every edit (adding, posting, deleting, checking records in or out, their
// status and level, any value written into one of the table's records).
// Its cursor, order, filter and ranges are the session's own.
//
// What stays true:
//  1. Between the view's brackets (the lock operations the script
//     relations call around every member) the table's read lock is held
//     and the view lists exactly the table's current records, in the
//     table's order unless the script ordered the view otherwise.
//  2. Outside the brackets the view holds no reference that keeps the
//     table alive: a renewed classifier lets its former table go, and the
//     next bracket finds the current one. The list still holds the
//     records' raw addresses; they may dangle and are only used again
//     after the next Follow() (every bracket, the inner ones too). A view
//     laid out for a former layout of the classifier lists nothing from
//     then on (scripts may hold its sectors).
//  3. The view never frees a record of the table.
// Locking: a mutex of the view (requests of one session may run together)
// and inside it the table's read lock; a cursor move changes only the
// view, so the writer's bracket takes the same. Nothing that holds the
// table's lock waits for the view's mutex (the module never reaches its
// views), so taking the mutex first cannot close a cycle.
#pragma once
#include "DataList.h"
#include "uClsLevels.h"
#include "uClsTable.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace codebook {

class TpmClassifiers;

class TClsRowsView : public qrv::TDataList {
 public:
  TClsRowsView(TpmClassifiers* module, Integer objType);
  ~TClsRowsView() override;
  void BeforeDestruction() override;

  Integer ObjType() const { return FObjType; }
  // Follows the table once; false when the classifier's layout changed
  // since the view was laid out (it shows nothing any more).
  bool Fits();

  // ---- the brackets
  void BeginRead() override { Enter(); }
  void EndRead() override { Leave(); }
  plat::WordBool BeginWrite() override {
    Enter();
    return plat::WordTrue;
  }
  void EndWrite() override { Leave(); }
  bool GetInterface(const plat::TGUID& iid, void** obj) override;

  // ---- edits refused
  void Append() override;
  void Insert() override;
  void Edit() override;
  void Post() override;
  void Delete() override;
  Integer CheckIn(plat::Pointer recBuf, Integer index) override;
  Integer CheckOut(plat::Pointer recBuf, Integer index, plat::WordBool freeRecord) override;
  void Set_RecordStatus(plat::Pointer recBuf, Integer value) override;
  void Set_RecordLevel(plat::Pointer recBuf, Integer value) override;
  void DoneRecord(plat::Pointer recBuf) override;
  void Set_TempBuffer(plat::Pointer value) override;
  // Refuses a buffer the view lists (one of the table's records).
  void CheckOwnBuffer(const void* recBuf);
  [[noreturn]] static void RefuseChange();

  void DoneRelation() override;
  plat::TCollection* CreateMainSectors() override;

 private:
  void Enter();
  void Leave();
  void Follow();
  bool SameLayout(const qrv::TRelation& source) const;
  // Once, before the view opens.
  void LayOut(const qrv::TRelation& source);
  void Refill(const qrv::TRelation& source);
  // Forgets the listed buffers without freeing them.
  void DropRecords();

  TpmClassifiers* FModule = nullptr;
  Integer FObjType = 0;
  std::recursive_mutex FLock;
  Integer FDepth = 0;
  // The levels object in use between the brackets only.
  TClsLevelsRef FHeld;
  std::weak_ptr<TClsLevels> FBound;
  const qrv::TRelation* FSource = nullptr;
  plat::UInt64 FOpenings = 0;
  plat::UInt64 FSeen = 0;
  std::atomic<bool> FStale{false};
};

}  // namespace codebook
