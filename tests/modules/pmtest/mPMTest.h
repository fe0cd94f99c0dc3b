// Two modules built on the project module: "pmbooks" keeps a table of
// persons in a data manager, answers a command of its own and binds
// "pmpeer" through the configuration.
#pragma once
#include "PMTestX.h"
#include "ProjectModule.h"

namespace pmtest {

class TpmBooks : public qrv::TElementImpl<TpmBooks, qrv::TProjectModule, IPMBooks> {
 public:
  explicit TpmBooks(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_PMBooks); }
  static AnsiString WebIdent() { return WebIdentPMBooks; }
  Integer Version() override { return 2; }
  qrv::TClientContextClass GetContextClass() override;

  AnsiString Actions() override { return FActions; }
  void SetAutoOpen(bool value) override;
  Integer PersonCount() override;
  AnsiString BindPeer(const char* webIdent) override;
  Integer LiveContexts() override;

 private:
  AnsiString FActions;
  qrv::TDataManager* FPersons = nullptr;
};

class TpmPeer : public qrv::TElementImpl<TpmPeer, qrv::TProjectModule, IPMPeer> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_PMPeer); }
  static AnsiString WebIdent() { return WebIdentPMPeer; }
  AnsiString PeerName() override { return "Сосед"; }
};

}  // namespace pmtest
