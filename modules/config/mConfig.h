// The configuration module: what every other module asks about the
// configuration itself. It numbers class identifiers by references stored in
// CLSIDRes, names the configuration's modules and sections (Interfaces),
// keeps the system parameters and users of the configuration description,
// runs the configuration's pending update programs when it opens, and keeps
// the minimum wage by month and named integer settings.
//
// Rules the module keeps:
//  1. The system parameters and the user list are replaced only by
//     StartConfig and "ResetConfig", under FLock; readers take copies.
//  2. Readers of a table hold its data manager's shared lock, writers the
//     exclusive one; a missing CLSIDRes row is looked up once more while
//     exclusive before it is added, so two sessions never add it twice.
//  3. Commands that change the configuration ("DeleteCLSID",
//     "ResetConfig") need the administrator's or the configuration right.
#pragma once
#include "ConfigX.h"
#include "ProjectModule.h"

#include <map>
#include <mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
}  // namespace qrv

namespace config {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;
using plat::operator""_guid;

// A user of the configuration description.
struct TConfigUser {
  AnsiString Name;
  Integer Options = 0;  // bit of value 4: a group
  Integer Tag = 0;
};

class TpmConfig : public qrv::TElementImpl<TpmConfig, qrv::TProjectModule, qrv::IConfigurator, qrv::ICorvaneSetup> {
 public:
  explicit TpmConfig(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(qrv::CLSID_Configurator); }
  static AnsiString WebIdent() { return "config"; }
  Integer Version() override { return 268770220; }
  // Binds the two query managers straight to the data server: the usual
  // binding asks the configuration module, which is this one.
  void Initialize() override;

  // ---- IConfigurator
  WordBool StartConfig(qrv::IXMLRequest* request, qrv::IClientSession* session) override;
  AnsiString GetParamValue(const AnsiString& name, Integer serverID) override;
  void GetCLSIDOfRef(TGUID& clsid, Integer ref) override;
  Integer GetRefOfCLSID(const TGUID& clsid) override;
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override;
  void Reserved5() override {}
  // The description of the configuration's module or section of that
  // class; "Аудит" for the audit module; else the identifier's text.
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override;
  void ExecuteUpdates(qrv::IClientSession* session) override;
  WordBool GetWorkPlaceSections(const AnsiString& workPlace, qrv::IXMLNodes* nodes,
                                qrv::IClientSession* session) override;

  // ---- ICorvaneSetup
  double GetMinWage(Integer year, Integer month) override;
  void SetMinWage(Integer year, Integer month, double value) override;
  Integer GetSetupParam(qrv::IClientSession* session, const AnsiString& name) override;
  void SetSetupParam(qrv::IClientSession* session, const AnsiString& name, Integer value) override;
  Integer GetSetupParamValue(const AnsiString& name) override;

  // Copies of the description's parameters and users.
  std::vector<std::pair<AnsiString, AnsiString>> SysParams();
  std::vector<TConfigUser> Users();

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ResetConfig(qrv::IXMLRequest* request);
  void DeleteCLSID(Integer ref);
  AnsiString SysParam(const AnsiString& name);
  AnsiString TranslatedParam(const AnsiString& name, Integer serverID);
  // The Interfaces row (description and kind) of a reference; false when none.
  bool InterfaceOfRef(Integer ref, AnsiString& description, Integer& kind);
  Integer StoredSetupParam(const AnsiString& name, Integer orgType);
  void StoreSetupParam(const AnsiString& name, Integer orgType, Integer value);
  void MarkUpdateRun(Integer id);
  // Work places (sWorkPlaces.cpp).
  struct TSectionEntry {
    Integer ID = 0;
    Integer IntfID = 0;
    Integer Deep = 0;
    AnsiString Caption;
    AnsiString Title;
    Integer Height = 0;
  };
  void CreateWorkPlaceTables();
  std::vector<TSectionEntry> SectionEntries(Integer workPlaceID);
  bool SectionShown(qrv::IClientSession* session, Integer entryID);
  AnsiString SectionCLSID(Integer intfID);
  AnsiString SectionImage(Integer entryID);
  void BuildSections(Integer workPlaceID, qrv::TXMLNodes* nodes, bool asTree, qrv::IClientSession* session);
  void GetSectionList(qrv::IClientSession* session, qrv::IXMLRequest* request);

  qrv::TQueryManager* FqmConf = nullptr;
  qrv::TQueryManager* FqmData = nullptr;
  qrv::TDataManager* FssCLSIDRes = nullptr;
  qrv::TDataManager* FssInterfaces = nullptr;
  qrv::TDataManager* FssMinWage = nullptr;
  qrv::TDataManager* FssIntParams = nullptr;
  qrv::TDataManager* FssConfigUpdates = nullptr;
  qrv::TDataManager* FssSystemUpdates = nullptr;
  qrv::TDataManager* FssWorkPlace = nullptr;
  qrv::TDataManager* FssWorkPlaceMap = nullptr;
  std::mutex FLock;  // guards FSysParams and FUsers
  std::vector<std::pair<AnsiString, AnsiString>> FSysParams;
  std::vector<TConfigUser> FUsers;
};

}  // namespace config
