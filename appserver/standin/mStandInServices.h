// Stand-in of the configuration module every configuration opens with,
// until that module is built: it keeps the system parameters and users of
// the description and numbers class identifiers in memory.
#pragma once
#include "ProjectModule.h"

#include <map>
#include <mutex>
#include <vector>

namespace corvstandin {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TpmConfigStandIn : public qrv::TElementImpl<TpmConfigStandIn, qrv::TProjectModule, qrv::IConfigurator> {
 public:
  explicit TpmConfigStandIn(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(qrv::CLSID_Configurator); }
  static AnsiString WebIdent() { return "config"; }
  Integer Version() override { return 1; }

  WordBool StartConfig(qrv::IXMLRequest* request, qrv::IClientSession* session) override;
  AnsiString GetParamValue(const AnsiString& name, Integer serverID) override;
  void GetCLSIDOfRef(TGUID& clsid, Integer ref) override;
  Integer GetRefOfCLSID(const TGUID& clsid) override;
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override;
  void Reserved5() override {}
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override;
  void ExecuteUpdates(qrv::IClientSession* session) override;

 private:
  std::mutex FLock;
  std::map<AnsiString, AnsiString> FSysParams;
  std::vector<AnsiString> FUsers;
  std::vector<TGUID> FRefs;  // reference n is FRefs[n - 1]
};

}  // namespace corvstandin
