// Relations that request threads share: a relation and a data list, each
// with a many-readers/one-writer lock that their users take and release
// themselves. The relation's own operations never lock it.
#pragma once
#include "DataList.h"
#include "MREWSync.h"

#include <memory>

namespace qrv {

class TMultiAccessRelation : public TRelation {
 public:
  explicit TMultiAccessRelation(const AnsiString& relIdent = AnsiString())
      : TRelation(relIdent), FLock(std::make_unique<plat::TMREWSync>()) {}
  void BeginRead() { FLock->BeginRead(); }
  void EndRead() { FLock->EndRead(); }
  bool BeginWrite() { return FLock->BeginWrite(); }
  void EndWrite() { FLock->EndWrite(); }
  plat::TMREWSync* Lock() const { return FLock.get(); }

 private:
  std::unique_ptr<plat::TMREWSync> FLock;
};

class TMultiAccessDataList : public TDataList {
 public:
  explicit TMultiAccessDataList(const AnsiString& relIdent = AnsiString())
      : TDataList(relIdent), FLock(std::make_unique<plat::TMREWSync>()) {}
  void BeginRead() override { FLock->BeginRead(); }
  void EndRead() override { FLock->EndRead(); }
  WordBool BeginWrite() override { return plat::ToWordBool(FLock->BeginWrite()); }
  void EndWrite() override { FLock->EndWrite(); }
  bool GetInterface(const TGUID& iid, void** obj) override;
  plat::TMREWSync* Lock() const { return FLock.get(); }

 private:
  std::unique_ptr<plat::TMREWSync> FLock;
};

}  // namespace qrv
