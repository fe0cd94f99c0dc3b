// TFileStorage: several static sets, and further named data streams, kept
// together in one compound file. An attached set reads its element as it
// opens and writes the element back on closing with changes, after an apply
// of its updates, and with sdoForceUpdates after every post and delete. The file is open only for the length of an operation, or of an
// Open/Close bracket.
//
// What stays true:
//  1. FStorage exists exactly while FStateLevel > 0 and a file name is set.
//  2. A set's evInternalUse counter is 1 while this storage, not its user,
//     opened it; SaveData closes exactly those sets again.
//  3. A set is never reported saved when nothing was written: saving into a
//     read-only storage keeps the set's modified flag and raises.
//  4. Writes never go to a copy: a file another process holds is opened
//     read-write only by failing (the compound-file layer refuses it).
#pragma once
#include "IMDTools.h"
#include "StaticSet.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {

class TFileStorage;

using TGetFileNameEvent = std::function<void(TFileStorage* Sender, AnsiString& FileName)>;
using TStorageDataEvent = std::function<void(TFileStorage* Sender, TAxStream* Stream, Integer Index)>;
using TStorageStaticSetEvent = std::function<void(TFileStorage* Sender, TAxStream* Stream, TStaticSet* Set)>;

class TFileStorage : public plat::TComponent {
 public:
  explicit TFileStorage(plat::TComponent* owner = nullptr) : TComponent(owner) {}
  ~TFileStorage() override;
  void BeforeDestruction() override;

  // OnGetFileName may change the stored name first.
  AnsiString FileName();
  const AnsiString& StoredFileName() const { return FFileName; }
  void SetFileName(const AnsiString& value) { FFileName = value; }
  TStorage* Storage() const { return FStorage.get(); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // Names of further stream elements; an empty list when there are none.
  TAnsiStrings* Streams();
  void SetStreams(const TAnsiStrings* value);
  const std::vector<TStaticSet*>& StaticSets() const { return FStaticSets; }
  Integer StateLevel() const { return FStateLevel; }

  void Open();
  void Close();
  void LoadStaticSet(TStaticSet* set, const AnsiString& name);
  void SaveStaticSet(TStaticSet* set, const AnsiString& name);
  void LoadData();
  void SaveData();
  void LoadStreams();
  void SaveStreams();
  void ClearData();
  bool IsModified() const;
  void InsertStaticSet(TStaticSet* set);
  void RemoveStaticSet(TStaticSet* set);

  TGetFileNameEvent OnGetFileName;
  TStorageDataEvent OnLoadData;
  TStorageDataEvent OnSaveData;
  TStorageStaticSetEvent OnLoadStaticSet;
  TStorageStaticSetEvent OnSaveStaticSet;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  template <class Work>
  void WithStorage(Work work);
  void ProcessStreams(const TStorageDataEvent& handler);
  void DetachAll();

  AnsiString FFileName;
  std::unique_ptr<TStorage> FStorage;
  std::vector<TStaticSet*> FStaticSets;
  Integer FStateLevel = 0;
  plat::TOwned<TAnsiStrings> FStreams;
  bool FReadOnly = false;
};

}  // namespace qrv
