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
//  4. The start page and support programs are read from the configuration
//     registry once per instance (std::call_once: a second session waits
//     for the first reading instead of seeing half of it).
//  5. No other module is called while a table lock of this module is held,
//     except the modules of a work place asked for their tools, which the
//     work place tables' read locks cover.
#pragma once
#include "uConfigNames.h"
#include "ConfigX.h"
#include "PostedTree.h"
#include "ProjectModule.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
class TRecordManager;
}  // namespace qrv

namespace config {

// Object type of a work place section in the rights store: the work place
// editor and the tools of a section both ask for its rights.
inline constexpr Integer otWorkPlaceSection = 24045;

// A user of the configuration description.
struct TConfigUser {
  AnsiString Name;
  Integer Options = 0;  // bit of value 4: a group
  Integer Tag = 0;
};

// Raises unless the session may change the configuration.
void CheckConfigRight(qrv::IClientSession* session);
// Whether a named setting belongs to the session (its working date and
// interface style) rather than to the configuration.
bool IsSessionSetting(const AnsiString& name);

using qrv::LoadPostedTree;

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
  Integer FindRefOfCLSID(const TGUID& clsid) override;
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override;
  void Reserved5() override {}
  // The description of the configuration's module or section of that
  // class; "Аудит" for the audit module; else the identifier's text.
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override;
  WordBool GetInterfaceText(const TGUID& clsid, qrv::TText* text) override;
  void ExecuteUpdates(qrv::IClientSession* session) override;
  WordBool GetWorkPlaceSections(const AnsiString& workPlace, qrv::IXMLNodes* nodes,
                                qrv::IClientSession* session) override;
  WordBool GetSectionBitmap(Integer sectionID, plat::IStream* stream) override;
  WordBool GetInterfaceList(qrv::IXMLNodes* nodes, Integer kind) override;
  Integer GetInterfaceOfRef(Integer ref) override;
  Integer GetRefOfInterface(Integer interfaceID) override;
  AnsiString GetInterfaceDescription(Integer interfaceID) override;
  WordBool GetUserList(TComPtr<qrv::IAnsiStrings>& list) override;
  AnsiString GetSectionCaption(Integer sectionID) override;
  Integer GetWorkPlaceChanges() override { return FWorkPlaceChanges.load(); }
  WordBool GetUsers(TComPtr<qrv::IXMLNodes>& users) override;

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
  // Replaces the record of the update's last run; a time of 0 only
  // deletes it.
  void MarkUpdateRun(Integer id, plat::TDateTime usedTime);
  AnsiString UpdateProgramName(qrv::IClientSession* session, Integer progID);
  plat::TDateTime UpdateUsedTime(Integer id);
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
  // The ID of the first work place of that name; 0 when none.
  Integer WorkPlaceID(const AnsiString& name);
  std::vector<TSectionEntry> SectionEntries(Integer workPlaceID);
  bool SectionShown(qrv::IClientSession* session, Integer entryID);
  AnsiString SectionCLSID(Integer intfID);
  AnsiString SectionImage(Integer entryID);
  void BuildSections(Integer workPlaceID, qrv::TXMLNodes* nodes, bool asTree, qrv::IClientSession* session);
  void GetSectionList(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SectionListFlags(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SectionBitmapCommand(qrv::IXMLRequest* request);
  void SetSectionBitmap(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetWPFieldValues(qrv::IXMLRequest* request);
  // Work place tools (sTools.cpp).
  void GetTools(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetWorkPlaceTools(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Start page and support requests (sStartPage.cpp).
  static constexpr Integer SupportSend = 0;
  static constexpr Integer SupportInfo = 1;
  static constexpr Integer SupportClose = 2;
  void CheckSupportSettings();
  void StartPage(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SupportCommand(Integer action, qrv::IClientSession* session, qrv::IXMLRequest* request);
  AnsiString RunSupportProgram(qrv::IClientSession* session, const AnsiString& action, qrv::TXMLNodes* tree);
  AnsiString OwnTaxNumber(qrv::IClientSession* session);
  // Grid state and help pages (sClientPages.cpp).
  void LoadGridState(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SaveGridState(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetHTMLHelpPage(qrv::IXMLRequest* request);
  // The editors' record manager and field texts (sRecords.cpp).
  void CreateRecordManager();
  qrv::TDataManager* RecordsTable(Integer objType);
  bool ParentKeys(Integer objType, Integer group, AnsiString& keys);
  void NewRecord(Integer objType, qrv::TDataManager* dm, void* buffer);
  void AssignFieldTexts();
  Integer InterfaceByText(const AnsiString& text, Integer kind);
  AnsiString RefText(const void* interfacesRecord);
  void HandleRecords(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Script names (sScriptNames.cpp).
  void AssignScriptEvents();
  void ScriptResult(qrv::IProcessor* processor, Integer index);
  void ScriptAssignment(qrv::IProcessor* processor, Integer index);
  AnsiString ServerSetting(qrv::IProcessor* processor);
  double TaxFreeMinimum(Integer year, Integer month);
  // The commands that are not in the first table (sCommands.cpp).
  bool HandleMoreCommands(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // A snapshot of the users as a node tree, made when the list changed.
  void SnapshotUsers();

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
  qrv::TRecordManager* FrmMain = nullptr;
  std::mutex FLock;  // guards FSysParams and FUsers
  std::vector<std::pair<AnsiString, AnsiString>> FSysParams;
  std::vector<TConfigUser> FUsers;
  // Every snapshot handed out stays alive with the module: a caller may
  // keep the interface while "ResetConfig" makes a newer one.
  std::vector<plat::TOwned<qrv::TXMLNodes>> FUserTrees;
  std::atomic<Integer> FWorkPlaceChanges{0};
  std::once_flag FSupportOnce;
  std::atomic<bool> FSupportChecked{false};
  std::atomic<Integer> FStartPageProgID{0};
  std::atomic<Integer> FSupportQueryProgID{0};
};

}  // namespace config
