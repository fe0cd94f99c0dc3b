// The organisations module ("organizations", module 19): organisations,
// banks (organisations with IsBank set) and their bank accounts, the user
// groups of organisations and the tree of categories the grid lists them
// by. Other modules name and list organisations and accounts through the
// module's object events and bind IOrganizations for names and the main
// organisation.
//
// Data managers, in the lock order of the library (their Identifier):
//   ssOrganizations       Organizations        "19.1 Organizations"
//   ssAccounts            Accounts             "19.2 Accounts"
//   ssOrganizationGroups  OrganizationGroups   "19.3 OrganizationGroups"
//   ssOrganizationParams  OrganizationParams   "19.4 OrganizationParams"
// The category tree has a lock of its own, always taken last.
//
// Rules the module keeps:
//  1. No call into another module while a table lock is held: values are
//     read under the lock and turned into texts after it (classifier items,
//     stored notes, addresses); other modules' values a write needs are
//     asked before the lock; programs run after the keys were read.
//  2. A change of a stored record goes through the modify path, so that a
//     changed order field re-places it and the change event moves the
//     account counter.
//  3. The category tree is built from values collected first and replaced
//     whole; walks up the tree end after as many steps as it has rows.
//  4. "Find the address or create it" (one organisation, one address) and
//     "find the package organisation or add it" are each serialised by a
//     module mutex held across the other module's call, never by a table
//     lock.
//  5. The outside organisation database is only read, through bound
//     single selects in a transaction that is rolled back.
#pragma once
#include "BookImages.h"
#include "ConfigX.h"
#include "ProjectModule.h"
#include "uOrgCategories.h"
#include "uOrgDuplicates.h"
#include "uOrgTable.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

namespace plat {
class TDataSet;
}  // namespace plat

namespace qrv {
struct IParamSettings;
struct TParamObjectInfo;
class TAnsiStrings;
class TDataField;
class TDataManager;
class TColumnWrapper;
class TImageStaticSet;
class TItems;
class TPrjQueryManager;
class TText;
class TXMLNodes;
}  // namespace qrv

namespace orgs {

using plat::TComPtr;
using plat::WordBool;

constexpr Integer OrgsModuleID = 19;

// Object types.
constexpr Integer otOrganization = 2310;
constexpr Integer otOrgType = 2315;
constexpr Integer otAccount = 2320;
constexpr Integer otOrgGroup = 2325;
constexpr Integer otBank = 2330;
constexpr Integer otFundKind = 2467;
constexpr Integer otClassFirst = 2468;
constexpr Integer otClassLast = 2489;
constexpr Integer otChildOrg = 2778;
constexpr Integer otAddress = 2060;
constexpr Integer otPerson = 2040;

// The keys of a client's comma list, each once; refuses a list with an
// item that is no whole number or with too many items.
void OrgIDList(const AnsiString& text, std::vector<Integer>& ids);
// The organisation types (2310, 2330, 2468 to 2489, 2778).
bool IsOrganizationType(Integer objType);
// An object key of the framework as a key of the tables; 0 when it does
// not fit.
Integer KeyOf(plat::NativeInt value);

// Rights bits of an object type.
constexpr Integer orCreate = 1;
constexpr Integer orDelete = 4;

inline constexpr const char* OrgSettingsPath = "Конфигурация\\Организации";
inline constexpr const char* OrgProgramsPath = "Конфигурация\\Программы\\Организации";
inline constexpr const char* CategoriesSet = "Организации\\Категории";
inline constexpr const char* OrgParamsSet = "Организации\\Параметры организации";
inline constexpr const char* SearchSet = "Организации\\Поиск";
inline constexpr const char* DefaultExtraAccounts = "Рассчетный счет";
// The setup's integer parameter that names the main organisation.
inline constexpr const char* SetupMainOrg = "Организация";
// The setup's integer parameter that names the main settlement account.
inline constexpr const char* SetupSettlementAccount = "Рассчетный счет";

extern const char* const SOrgHasAccounts;
extern const char* const SOrgInUse;
extern const char* const SAccountInUse;
extern const char* const SNoCreateRights;
extern const char* const SNoDeleteRights;
extern const char* const SClearExternalKey;
extern const char* const SBadINNLength;
extern const char* const SSameINNKPP;
extern const char* const SSyncedAccount;
extern const char* const SSyncedOrganization;
extern const char* const SNoRights;
extern const char* const SGroupHasOrgs;
extern const char* const STooManyOrgs;
extern const char* const SBadOrgList;
extern const char* const SJoinIncomplete;
extern const char* const SGroupUnderItself;

// Columns of Organizations; City is calculated.
enum TOrgField : Integer {
  ofID, ofINN, ofKPP, ofName, ofBIK, ofCOR, ofIsBank, ofSerialNumber, ofRefCount, ofFullName, ofParentID,
  ofExternalKey, ofStatus, ofClassType, ofShortName, ofAddress, ofLogoType, ofDelMarks, ofGroupID, ofCloseDate,
  ofCity, ofCount
};

// Columns of Accounts.
enum TAccField : Integer {
  acID, acName, acOrgID, acBankID, acRefCount, acIsFacial, acNotes, acAccountID, acMediaType, acCloseDate,
  acExternalKey, acPriority, acFacialAcc, acDelMarks, acOwnerID, acCount
};

// Columns of OrganizationParams.
enum TParamField : Integer { pfID, pfGroupID, pfObjID, pfNameID, pfIntVal, pfUsedDate, pfCount };

// One dated value of a parameter's history; Date 0 for the undated one.
struct TParamHistoryRow {
  Integer ID = 0;
  Integer Date = 0;
  Integer Value = 0;
};

// One row of OrganizationParams; Date 0 for an undated value.
struct TParamRow {
  Integer GroupID = 0;
  Integer ObjID = 0;
  Integer NameID = 0;
  Integer Date = 0;
  Integer Value = 0;
};

// An account's values that its texts need, read under the lock.
struct TAccountRow {
  Integer ID = 0;
  Integer OrgID = 0;
  AnsiString Name;
  bool IsFacial = false;
  Integer FacialAcc = 0;
  Integer Notes = 0;
  Integer CloseDate = 0;
};

class TpmOrganizations;

// An item of a context menu the settings registries add.
struct TMenuEntry {
  AnsiString Caption;
  Integer Program = 0;
  Integer Image = 0;
};

// A built-in object page as the window's layout handed it to the session:
// the page's program and the dialog and parameter set its section named.
struct TObjPage {
  Integer ProgID = 0;
  AnsiString Path;
  Integer ParamSet = 0;
};

// An organisation a search found: its position in the table and its key.
struct TSearchHit {
  Integer Position = -1;
  Integer ID = 0;
};

// The state of one session in the module.
class TOrgContext : public qrv::TBookContext {
 public:
  explicit TOrgContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TOrgContext() override;
  std::atomic<bool> Searching{false};

  // The built-in object pages of the session's last window layout; a page
  // request is answered only for one of them.
  void SetObjPages(std::vector<TObjPage> pages);
  bool HasObjPage(Integer progID, const AnsiString& path, Integer paramSet);

  // The session's sets of duplicate organisations and accounts, built anew
  // and empty by CheckOrgRecycle and CheckAccRecycle; nil before.
  qrv::TImageStaticSet* OrgRecycle() const { return FOrgRecycle.get(); }
  qrv::TImageStaticSet* AccRecycle() const { return FAccRecycle.get(); }
  void CheckOrgRecycle();
  void CheckAccRecycle();
  // The accounts' set for 2320, the organisations' for any other type.
  qrv::TImageStaticSet* GetImage(Integer objType) const;

  // What the session's last search of a list found, kept apart from the
  // list the client may post to: the type searched for and the records of
  // each group by its number. A join takes only pairs of one found group.
  struct TFoundGroups {
    Integer ObjType = 0;
    std::map<Integer, std::set<Integer>> Members;
    bool Together(Integer objType, Integer group, Integer a, Integer b) const;
  };
  TFoundGroups& Found(Integer objType) { return objType == otAccount ? FAccFound : FOrgFound; }

  // The IDs of one organisation's accounts, valid while the module's
  // account counter stays at AccFlag.
  std::mutex AccLock;
  std::vector<Integer> AccList;
  Integer AccOrgID = 0;
  Integer AccFlag = 0;
  bool AccValid = false;

 private:
  void OrgRecycleCalcFields(plat::TDataSet* set);
  void AccRecycleCalcFields(plat::TDataSet* set);

  TpmOrganizations* FModule = nullptr;
  std::mutex FObjPagesLock;
  std::vector<TObjPage> FObjPages;
  plat::TOwned<qrv::TImageStaticSet> FOrgRecycle;
  plat::TOwned<qrv::TImageStaticSet> FAccRecycle;
  TFoundGroups FOrgFound;
  TFoundGroups FAccFound;
};

class TpmOrganizations : public qrv::TElementImpl<TpmOrganizations, qrv::TProjectModule, qrv::IOrganizations> {
 public:
  explicit TpmOrganizations(plat::TComponent* owner = nullptr);
  ~TpmOrganizations() override;

  static AnsiString StrGUID() { return "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "organizations"; }
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TOrgContext>(); }
  TOrgContext* GetContext(qrv::IClientSession* session);

  // A new exchanger of organisation parameters for a dialog.
  WordBool GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) override;

  // ---- IOrganizations
  AnsiString GetOrganizationName(Integer orgID) override;
  Integer GetMainOrganization() override { return FMainOrgID.load(); }
  void MainOrganizationStored(Integer orgID) override { FMainOrgID.store(orgID); }

  // ---- the module's data (mOrgs.cpp)
  void ReopenData() override;
  // Organisations of the node "organizations" of an update package.
  WordBool PackageUpdate(qrv::IClientSession* session, qrv::IXMLNodes* package) override;
  void BuildCategoryTree();

  // ---- objects (mOrgObjects.cpp)
  // 0 when the type makes no object or the session may not create one.
  Integer CreateObject(qrv::IClientSession* session, Integer objType, const AnsiString& name, Integer groupID);
  // Empty when the object is gone (or was none); else why it stays.
  AnsiString DeleteObject(qrv::IClientSession* session, Integer objType, Integer objID);
  // Why the organisation or account may not be deleted; empty when it may.
  AnsiString DeleteRefusal(qrv::IClientSession* session, Integer objType, Integer objID);

  // ---- shared operations (mOrgService.cpp)
  Integer MainOrganization(qrv::IClientSession* session);
  // The setup's integer parameter of the session; 0 without the setup.
  Integer SetupParam(qrv::IClientSession* session, const AnsiString& name);
  static Integer CategoryObjType(Integer number, Integer filter);
  Integer ObjTypeOfCategory(Integer categoryID) const { return FCategories.ObjTypeOf(categoryID); }
  Integer CategoryValue(Integer categoryID, TCategoryField field) const { return FCategories.Value(categoryID, field); }
  Integer CategoryOfObjType(Integer objType) const;
  Integer CategoryRoot(Integer categoryID) const;
  bool GroupHasOrganizations(Integer groupID);
  void SetOrganizationKind(qrv::IClientSession* session, Integer orgID, Integer kind, Integer groupID,
                           Integer classType);
  void ToggleOrganizationLock(qrv::IClientSession* session, Integer orgID);
  void ToggleAccountLock(qrv::IClientSession* session, Integer accID);
  Integer JoinedOrganizationID(Integer id) { return JoinedID("DupOrgs", id); }
  Integer JoinedAccountID(Integer id) { return JoinedID("DupAccounts", id); }
  void RunOrgSyncProgram(qrv::IClientSession* session, Integer id, bool isAccount) {
    RunOrgProgram(session, FOrgSyncProgID, id, isAccount);
  }
  void RunOrgSendProgram(qrv::IClientSession* session, Integer objRef, bool isAccount) {
    RunOrgProgram(session, FOrgSendProgID, objRef, isAccount);
  }
  bool GetSearchParams(qrv::IClientSession* session, TComPtr<qrv::IParamDialog>& dialog);
  Integer GetOrganizationGroup(Integer orgID);
  AnsiString GetOrgAddressValue(Integer orgID, const AnsiString& ident);
  void SetOrgAddressValue(Integer orgID, const AnsiString& ident, const AnsiString& value);

  // Field access by key; the field's own table is used.
  AnsiString FieldStringByID(Integer id, qrv::TDataField* field);
  void FieldTextByID(Integer id, qrv::TDataField* field, qrv::TText& text);
  Integer FieldIntegerByID(Integer id, qrv::TDataField* field);
  // A mark (IsBank, IsFacial) as stored: 0 or -1.
  Integer FlagByID(Integer id, qrv::TDataField* field);
  void SetFieldIntegerByID(Integer id, qrv::TDataField* field, Integer value);
  void SetFieldPointerByID(Integer id, qrv::TDataField* field, Integer value) { SetFieldIntegerByID(id, field, value); }
  void SetFieldTextByID(Integer id, qrv::TDataField* field, const AnsiString& text);
  void SetFieldRefStringByID(Integer id, qrv::TDataField* field, const AnsiString& text);

  // ---- names and value lists (mOrgNames.cpp)
  AnsiString ObjectName(qrv::IClientSession* session, const qrv::TObjectValueInfo& info);
  bool ObjectValues(qrv::IClientSession* session, const qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  AnsiString AccountText(const TAccountRow& row, qrv::TSessionContext* context);

  // ---- the grid (mOrgGrid.cpp)
  qrv::TBookManager* BookManager() const { return FbmMain; }
  // The organisations of a category (filter 1 to 3, code the first class
  // type) or of a user group (groupID < 0), in table order.
  void SelectOrganizations(qrv::IClientSession* session, plat::TList* buffers, Integer filter, Integer groupID,
                           Integer code);
  // The name of another organisation with this INN and KPP; empty when none.
  AnsiString SameINNKPP(Integer id, const AnsiString& inn, const AnsiString& kpp);
  // Raises the uniqueness message when the record's changed INN or KPP make
  // a pair another organisation holds.
  void RefuseTakenTaxPair(const void* rec);
  // The session's list of the accounts of orgID; the same object each time.
  const std::vector<Integer>& AccountList(TOrgContext* context, Integer orgID);

  // ---- dated parameters, attributes, the main organisation (mOrgParams.cpp)
  // The parameter name's ID among the 32-character strings; 0 without them.
  Integer ParamNameID(const AnsiString& name);
  Integer ParamSetOfObjType(Integer objType);
  // The first (undated or earliest) value; 0 when none.
  Integer GetParamValue(Integer groupID, Integer objID, const AnsiString& ident);
  // Value 0 removes every dated and undated row.
  void SetParamValue(Integer groupID, Integer objID, const AnsiString& ident, Integer value);
  bool ParamValueOnDate(Integer nameID, Integer groupID, Integer objID, Integer date, Integer& value);
  Integer OrgAttributeOnDate(qrv::IClientSession* session, Integer orgID, const AnsiString& name, Integer date);
  void SetOrgAttribute(qrv::IClientSession* session, Integer objID, const AnsiString& ident, Integer date,
                       Integer value);
  // Get: history takes the stored rows; else the stored rows become history
  // (whose IDs are written back).
  void CheckHistory(const AnsiString& paramName, Integer objID, Integer groupID,
                    std::vector<TParamHistoryRow>& history, bool get);
  // The parameters of objID that newID lacks, with their histories; address
  // values get addresses of their own.
  void CreateParamCopy(Integer groupID, Integer objID, Integer newID, qrv::IClientSession* session);
  // newID below 1: a new copy of address oldID (0 when there is none); else
  // the empty values of newID are filled from oldID. -1 without addresses.
  void CreateAddressCopy(Integer oldID, Integer& newID);
  // A parameter of the organisations' set named by info.Ident: its data
  // type and the class identifier of the module it refers to.
  bool ObjParamInfo(qrv::TParamObjectInfo& info);
  void SetMainOrganization(qrv::IClientSession* session, Integer id);
  // FMainOrgID from the setup's stored common value.
  void ReadMainOrganization();
  Integer MainSettlementAccount();

  // ---- merging another database in (iOrgs.cpp)
  qrv::TMergingHelperClass GetMergingClass() override;
  // Under the table's write lock, the record of the key changed by change
  // and stored when change answers true; false when there is no such
  // record or nothing changed.
  bool ChangeRecordByID(qrv::TDataManager* table, Integer id, const std::function<bool(void*)>& change);
  bool HasParam(Integer groupID, Integer objID, Integer nameID);
  // The rows of the parameters objID lacks, in one transaction under the
  // write lock; the number of rows stored.
  Integer InsertMergedParams(Integer groupID, Integer objID, const std::vector<TParamRow>& rows);

  // ---- duplicates (mOrgDuplicates.cpp)
  // Raises the refusal when the configuration's list of users allowed to
  // join leaves the session's user out (checked only while joins are
  // blocked by the setting).
  void CheckJoinRights(qrv::IClientSession* session, Integer objType, bool searchWithoutName);
  // Every reference to oldID becomes newID, here and in the modules linked
  // to the type, then oldID is deleted; false (nothing changed) when the
  // object-link service is missing or refuses. Joins run one at a time.
  bool ReplaceOrganization(Integer oldID, Integer newID, qrv::IClientSession* session);
  bool ReplaceBankAccount(Integer oldID, Integer newID, qrv::IClientSession* session);
  void SendStepProgress(qrv::IClientSession* session, Integer objType, Integer step, Integer total);
  TDuplicateGroups<TOrgDupKey> OrganizationDuplicates(bool banks, const std::array<bool, 4>& criteria);
  TDuplicateGroups<TAccDupKey> AccountDuplicates(bool onlyOrg, bool only20);

  // ---- settings and state
  Integer OrgSyncProgID() const { return FOrgSyncProgID; }
  Integer OrgSendProgID() const { return FOrgSendProgID; }
  const AnsiString& ExtraAccountIdentifiers() const { return FExtraAccountIdentifiers; }
  bool NeedCheckINNKPP() const { return FNeedCheckINNKPP; }
  bool UseTrescaTables() const { return FUseTrescaTables; }
  bool BlockJoin() const { return FBlockJoin; }
  Integer ParamSetID() const { return FParamSetID; }
  Integer CategorySetID() const { return FCategorySetID; }
  const std::vector<AnsiString>& ParamNames() const { return FParamNames; }
  // One child node per parameter of the organisations' parameter set.
  qrv::TXMLNodes* OrganizationParamNodes() const { return FOrganizationParams.get(); }
  Integer FacialAccType() const;
  Integer ChangeAccountFlag() const { return FChangeAccountFlag.load(); }
  // Moved by the main organisation's setting and by joins.
  void SetMainOrgID(Integer value) { FMainOrgID.store(value); }
  const TCategoryTree& Categories() const { return FCategories; }

  qrv::TDataManager* Organizations() const { return FssOrganizations; }
  qrv::TDataManager* Accounts() const { return FssAccounts; }
  qrv::TDataManager* OrganizationGroups() const { return FssOrganizationGroups; }
  qrv::TDataManager* OrganizationParams() const { return FssOrganizationParams; }
  qrv::TDataField* OrgField(Integer index) const { return FOrgFields[static_cast<size_t>(index)]; }
  qrv::TDataField* AccField(Integer index) const { return FAccFields[static_cast<size_t>(index)]; }

 private:
  // Frame (mOrgs.cpp).
  void CreateTables();
  void CheckAction(Integer action);
  void ReadSettings();
  void ReadParamSettings();
  void ReadTrescaSettings();
  std::vector<TCategory> ParamSetCategories(qrv::IParamSettings* settings, std::vector<TOrgInfo>& infos);
  std::vector<TCategory> UserGroups();
  // Import of one organisation node of a package.
  void ImportOrganization(qrv::IClientSession* session, qrv::IProjectModule* addresses, qrv::TXMLNodes* node);
  void* FindPackageOrganization(Integer externalKey, const TBankKeys& bank);
  Integer ImportAddress(qrv::IClientSession* session, qrv::IProjectModule* addresses, qrv::TXMLNodes* node);

  // Objects (mOrgObjects.cpp).
  void AssignObjectEvents();
  bool MayDo(qrv::IClientSession* session, Integer objType, Integer right);

  // Grid (mOrgGrid.cpp).
  void AssignGridEvents();
  void AssignFieldTexts();
  void CheckGridRights(qrv::TBookImage* image, qrv::TXMLNodes* tree);
  void ResetImage(qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session);
  void NewImageRecord(qrv::TBookImage* image, void* buffer);
  void ValidateImageRecord(qrv::TBookImage* image, void* work);

  // Parameters (mOrgParams.cpp).
  qrv::TDataField* ParField(TParamField field) const;
  bool ParamRows(Integer groupID, Integer objID, Integer nameID, Integer& first, Integer& last);
  void InsertParam(Integer groupID, Integer objID, Integer nameID, Integer date, Integer value);
  void StoreUndatedParam(Integer groupID, Integer objID, Integer nameID, Integer value);
  void* NewParamRow(const TParamRow& row);
  void StoreParamRows(Integer first, Integer last, const std::vector<void*>& made);
  bool TargetParam(Integer groupID, Integer objID, Integer nameID, Integer& value);
  TParamRow ParamRowOf(const void* rec) const;
  bool OrgParamType(const AnsiString& shortName, Integer& dataType, AnsiString& clsid);

  // Services (mOrgService.cpp).
  Integer JoinedID(const char* table, Integer id);
  void RunOrgProgram(qrv::IClientSession* session, Integer progID, Integer id, bool isAccount);
  // Under the table's write lock: the record of the key changed by change
  // and written through the modify path; false when there is none.
  template <class F>
  bool ChangeByID(qrv::TDataManager* table, Integer id, F change);
  qrv::TDataManager* TableOf(qrv::TDataField* field) const;

  // Duplicates (mOrgDuplicates.cpp).
  void CheckDeleteJoined(qrv::IClientSession* session, Integer objType);
  void FindDuplicatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleJoinedCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void JoinChangeOrgCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CheckAllCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void JoinDuplicatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool JoinPair(qrv::IClientSession* session, Integer objType, Integer oldID, Integer newID);
  bool RepointAccount(Integer oldID, Integer newID);
  bool WithSettingMoved(const std::function<bool(Integer, Integer)>& move, Integer oldID, Integer newID,
                        const std::function<bool()>& change);
  bool MoveSetupValue(const char* name, Integer oldID, Integer newID);
  bool LinkReplaced(qrv::IClientSession* session, Integer objType, Integer oldID, Integer newID);
  bool MoveMainOrganization(Integer oldID, Integer newID);
  bool RepointOrganization(Integer oldID, Integer newID, Integer& address);
  void MergeAddress(Integer oldAddress, Integer newID);
  void RepointField(qrv::TDataManager* table, qrv::TDataField* field, Integer oldID, Integer newID,
                    const void* skipped = nullptr);
  void InPairTransaction(const std::vector<qrv::TDataManager*>& tables, const std::function<void()>& change);

  // Web commands (sOrgCommands.cpp).
  void CreateColumnSets();
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Raises the refusal unless the session holds the right on the type.
  void CheckCommandRights(qrv::IClientSession* session, Integer objType, Integer right);
  void AddAccountReference(qrv::TXMLNodes* node) const;
  void LayoutColumns(qrv::IClientSession* session, qrv::IParamSettings* settings, Integer groupID, Integer type,
                     qrv::TXMLNodes* result);
  void LayoutDetails(qrv::IClientSession* session, qrv::TXMLNodes* details);
  void AddSectionParams(qrv::IClientSession* session, qrv::IABLMachine* machine, const AnsiString& clsid,
                        Integer startProgram, qrv::TXMLNodes* item);
  void ParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ObjParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The common end of the parameter pages; whole asks for the whole dialog
  // where the request alone would take its values only.
  void SendParamDialog(qrv::IParamDialog* dialog, Integer orgID, qrv::IXMLRequest* request, bool whole);
  void TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void DialogParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ToolsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void MainOrgCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The user groups that hold organisations.
  std::unordered_set<Integer> FilledGroups();
  void GroupTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ChangeTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void MoveObjectsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  Integer InsertGroup(Integer parentID, const AnsiString& name);
  // False when there is no such group.
  bool RenameGroup(Integer id, const AnsiString& name);
  bool DeleteGroup(Integer id);
  void ContextMenuCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ContextMenuActionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The shown entries of a menu key of one registry, in the key's order.
  std::vector<TMenuEntry> MenuEntries(const AnsiString& path, const plat::TGUID& registry);
  void SearchParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void StopSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void InitSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  std::vector<std::pair<AnsiString, qrv::TDataField*>> SearchConditions(qrv::IParamDialog* dialog);
  // The first match from index on; false when none, or the search stopped.
  bool SearchByConditions(TOrgContext* context, qrv::IParamDialog* dialog, Integer index, TSearchHit& hit);
  // As above, by the dialog's program; false as well when the program
  // cannot run for the session (tried tells which).
  bool SearchByProgram(qrv::IClientSession* session, TOrgContext* context, qrv::IParamDialog* dialog, Integer index,
                       TSearchHit& hit, bool& tried);
  void RunMenuProgram(qrv::IClientSession* session, bool account, Integer program, Integer objRef);

  // Script names (sOrgScript.cpp, sOrgMembers.cpp, sOrgOutside.cpp).
  void AssignScriptEvents();
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void MapOrganizationMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                              const qrv::TMapPRMProc& prm);
  void MapAccountMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                         const qrv::TMapPRMProc& prm);
  void MapClassTypes(const qrv::TMapTypeProc& mapType);
  void ScriptGet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ScriptSet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void GlobalProcedure(qrv::IProcessor* p, Integer index);
  void SelectObject(qrv::IProcessor* p, Integer objType);
  Integer KeyOfRecord(const void* rec) const;
  // The key of the record find gives under the table's read lock; 0 for none.
  Integer FoundKey(TKeyedTable* table, const std::function<void*()>& find);
  Integer AccountByExternalKey(Integer key, Integer facial);
  // Under the table's write lock: a new record filled by fill(rec, the key
  // the table gave it) and inserted; the key it was inserted with (fill may
  // change it), 0 when the insert failed. A failure leaves nothing behind.
  static Integer InsertNew(qrv::TDataManager* table, qrv::TDataField* key,
                           const std::function<void(void*, Integer)>& fill);
  Integer CreateOrganization(qrv::IProcessor* p);
  Integer CreateBank(const AnsiString& bik, const AnsiString& name);
  Integer CreateAccount(const AnsiString& number, Integer orgID, Integer bankID);
  void ModuleMember(qrv::IProcessor* p, Integer index);
  Integer FindGroupByPath(const AnsiString& path);
  Integer TopGroupByName(const AnsiString& name) const;
  Integer ChildGroupByName(Integer parentID, const AnsiString& name);
  bool LoadOutsideTable(qrv::IProcessor* p);
  void OrganizationGet(qrv::IProcessor* p, Integer index);
  void OrganizationSet(qrv::IProcessor* p, Integer index);
  AnsiString CodeAttributeText(qrv::IProcessor* p, Integer id, const char* attribute);
  std::vector<Integer> AccountsOf(qrv::IClientSession* session, Integer orgID);
  void ListChildren(qrv::TItems* list, Integer orgID);
  Integer AccountByFunds(Integer orgID, Integer funds, Integer date);
  bool BankGet(qrv::IProcessor* p, Integer index);
  bool BankSet(qrv::IProcessor* p, Integer index);
  void AccountGet(qrv::IProcessor* p, Integer index);
  void AccountSet(qrv::IProcessor* p, Integer index);
  std::vector<Integer> DependentAccounts(Integer accountID, bool firstOnly);
  void GroupGet(qrv::IProcessor* p, Integer index);
  void GroupSet(qrv::IProcessor* p, Integer index);
  bool GroupBelow(Integer start, Integer group);
  // The object a user's text names (2310, 2320); -1 when none or several,
  // which then stay in the values' pick list.
  plat::NativeInt ObjectByText(Integer objType, const AnsiString& text, qrv::IXMLNodes* values);
  plat::NativeInt OrganizationByText(const AnsiString& text, qrv::IXMLNodes* values);
  plat::NativeInt AccountByText(const AnsiString& text, qrv::IXMLNodes* values);

  // Names (mOrgNames.cpp).
  TAccountRow AccountRow(const void* rec) const;
  void AddOrganizations(qrv::IClientSession* session, const qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  void AddBanks(qrv::IAnsiStrings* values);
  void AddAccounts(qrv::IClientSession* session, const qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  std::vector<TAccountRow> AccountChoice(qrv::IClientSession* session, const qrv::TObjectValueInfo& info);

  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgOrgs = nullptr;
  qrv::TColumnWrapper* FcgAccounts = nullptr;
  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TPrjQueryManager* FqmAudit = nullptr;
  TOrgTable* FssOrganizations = nullptr;
  TAccTable* FssAccounts = nullptr;
  qrv::TDataManager* FssOrganizationGroups = nullptr;
  TParamTable* FssOrganizationParams = nullptr;
  std::array<qrv::TDataField*, ofCount> FOrgFields{};
  std::array<qrv::TDataField*, acCount> FAccFields{};
  std::array<qrv::TDataField*, pfCount> FParFields{};
  qrv::TDataField* FGroupParentID = nullptr;
  qrv::TDataField* FGroupName = nullptr;

  TCategoryTree FCategories;
  std::atomic<Integer> FMainOrgID{0};
  std::atomic<Integer> FChangeAccountFlag{0};
  // Settings, read when the module is bound.
  Integer FOrgSyncProgID = 0;
  Integer FOrgSendProgID = 0;
  AnsiString FExtraAccountIdentifiers;
  Integer FParamSetID = 0;
  Integer FCategorySetID = 0;
  std::vector<AnsiString> FParamNames;
  std::unique_ptr<qrv::TXMLNodes> FOrganizationParams;
  bool FUseTrescaTables = false;
  bool FNeedCheckINNKPP = true;
  bool FBlockJoin = false;

  std::mutex FAddressLock;
  std::mutex FPackageLock;
  // One pair of records is joined at a time, across the object-link
  // service's call: two sessions joining overlapping groups never delete
  // each other's survivor.
  std::mutex FJoinLock;
};

}  // namespace orgs
