// Interfaces through which the application server, the modules and their
// sections meet: the client session, the project manager of an open
// configuration, project elements (modules and sections) and the pointer
// list handed between modules. Operations stand in slot order; modules in
// other libraries call through these tables, so an operation is only ever
// added at the end.
#pragma once
#include "Com.h"
#include "Streams.h"

namespace plat {
struct IStream;
}

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::IInterface;
using plat::NativeInt;
using plat::Pointer;
using plat::TComPtr;
using plat::TDateTime;
using plat::TGUID;
using plat::UnicodeString;
using plat::Word;
using plat::WordBool;
using plat::operator""_guid;

struct TText;
struct IAnsiStrings;
struct IXMLNodes;
struct IXMLRequest;
struct IClientSession;
struct IProjectManager;
struct IProjectModule;
struct IProjectSection;

// A list of pointer-sized values handed to another module.
struct IList : IInterface {
  static constexpr TGUID IID = "{9A5EBC73-47F0-4D5D-AE17-6D5721AC33B8}"_guid;
  using Parent = IInterface;
  virtual void Add(NativeInt item) = 0;                    // 0
  virtual void Insert(Integer index, NativeInt item) = 0;  // 1
  virtual void Delete(Integer index) = 0;                  // 2
  virtual void Clear() = 0;                                // 3
  virtual Integer IndexOf(NativeInt item) = 0;             // 4
  virtual NativeInt Get_Item(Integer index) = 0;           // 5
  virtual void Set_Item(Integer index, NativeInt item) = 0;  // 6
  virtual Integer Get_Count() = 0;                         // 7
  virtual Integer Find(NativeInt item) = 0;                // 8
  virtual Integer Post(NativeInt item) = 0;                // 9
};

// The configuration service of a configuration: its parameters, and the
// identities of its modules (class identifier, name, reference number).
struct IConfigurator : IInterface {
  static constexpr TGUID IID = "{9828E558-A9D4-4AF8-8FFA-C0007704DDCD}"_guid;
  using Parent = IInterface;
  // Called once by the project manager right after it made the module,
  // with the log-in request and the session opening the configuration;
  // false keeps the configuration closed.
  virtual WordBool StartConfig(IXMLRequest* request, IClientSession* session) = 0;          // 0
  // Server -1: the configuration's own parameter; else the connection
  // parameter of that server. Empty when unknown.
  virtual AnsiString GetParamValue(const AnsiString& name, Integer serverID) = 0;            // 1
  // The null GUID for an unknown reference.
  virtual void GetCLSIDOfRef(TGUID& clsid, Integer ref) = 0;                                 // 2
  // Registers an unknown class; 0 for the null GUID.
  virtual Integer GetRefOfCLSID(const TGUID& clsid) = 0;                                     // 3
  // The module (kind 1) or interface row named ident, else the GUID ident
  // spells, else the null GUID.
  virtual void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) = 0;     // 4
  // Keeps the slot of an operation no caller of the run-time library uses.
  virtual void Reserved5() = 0;                                                              // 5
  // The name of the configuration's module of that class.
  virtual AnsiString GetModuleNameOfCLSID(const TGUID& clsid) = 0;                           // 6
  // The remaining operations have neutral bodies so that stand-ins of the
  // service need not spell them all; the configuration module answers each.
  // With a text: the description of the class's module or section and
  // true, or its GUID text and false when the configuration lists neither.
  virtual WordBool GetInterfaceText(const TGUID& clsid, TText* text) { return 0; }                // 7
  // The section tree of the named work place (of every work place for an
  // empty name) into nodes, filtered by the session's rights; false when
  // there is no such work place.
  virtual WordBool GetWorkPlaceSections(const AnsiString& workPlace, IXMLNodes* nodes, IClientSession* session) {
    return 0;
  }                                                                                          // 8
  // The picture of a work place entry; true when the stream got bytes.
  virtual WordBool GetSectionBitmap(Integer sectionID, plat::IStream* stream) { return 0; }   // 9
  // A child "Intf<ID>" per listed module or section of the kind (-1: all).
  virtual WordBool GetInterfaceList(IXMLNodes* nodes, Integer kind) { return 0; }              // 10
  virtual Integer GetInterfaceOfRef(Integer ref) { return 0; }                                 // 11
  virtual Integer GetRefOfInterface(Integer interfaceID) { return 0; }                         // 12
  virtual AnsiString GetInterfaceDescription(Integer interfaceID) { return AnsiString(); }     // 13
  // The configuration's users by name, each with its tag as the reference.
  virtual WordBool GetUserList(TComPtr<IAnsiStrings>& list) { return 0; }                      // 14
  virtual AnsiString GetSectionCaption(Integer sectionID) { return AnsiString(); }             // 15
  // Grows with every change of a work place or its entries.
  virtual Integer GetWorkPlaceChanges() { return 0; }                                          // 16
  // The configuration's users as a node tree (Name, Options, tag per child).
  virtual WordBool GetUsers(TComPtr<IXMLNodes>& users) { return 0; }                           // 17
  // Runs the configuration's pending update programs for the session.
  virtual void ExecuteUpdates(IClientSession* session) = 0;                                  // 18
  // The reference of a class the configuration already lists, else 0;
  // unlike GetRefOfCLSID it never adds a row.
  virtual Integer FindRefOfCLSID(const TGUID& clsid) { return 0; }                             // 19
};

// The merging of another database into a configuration, module by module:
// the operations a module's merging helper calls back. The manager keeps one
// helper per module number 1..76.
struct IMergingManager : IInterface {
  static constexpr TGUID IID = "{E402FAAA-E9FE-4179-8C5F-88ED5A7E5966}"_guid;
  using Parent = IInterface;
  // The database server the module of that class identifier is merged from.
  virtual Integer GetMergeServerID(const char* clsidText) = 0;                                     // 0
  // The helper stored for the module number; nil when none or out of range.
  virtual Pointer GetMergingHelper(Word moduleID) = 0;                                             // 1
  // Stores helper and module (nil clears); false out of range.
  virtual WordBool SetMergingHelper(Integer moduleID, Pointer helper, IProjectModule* module) = 0;  // 2
  // This database's key for a key of the other one: a project-type object
  // (object type, class of the field) or a parameter object (its type and
  // identifier).
  virtual Integer CollatePrjTypeKey(Integer value, Integer objType, const TGUID& guid) = 0;          // 3
  virtual Integer CollateParamObjectKey(Integer value, Integer paramObjType, const char* ident) = 0;  // 4
  // The operations below have neutral bodies, so stand-ins of the manager
  // need not spell them all. A relation is the manager's own object for an
  // object type's key pairs, nil when keys of the type are kept; a module
  // is named by its class identifier or by that identifier's text.
  virtual Integer CollateRelationKey(Integer oldKey, Pointer relation) { return oldKey; }                 // 5
  virtual Pointer GetCollateRelation(Integer objType, const TGUID& clsid) { return nullptr; }             // 6
  virtual Pointer GetCollateRelationByName(Integer objType, const char* module) { return nullptr; }       // 7
  virtual Pointer GetCollateRelationByRef(Integer objType, Integer clsidRef) { return nullptr; }          // 8
  // The sum of the dependent modules' answers about a new pair.
  virtual Integer CollateDetailsByName(Integer objType, Integer oldKey, Integer newKey, const char* module) {
    return 0;
  }                                                                                                    // 9
  virtual Integer CollateDetails(Integer objType, Integer oldKey, Integer newKey, const TGUID& clsid) {
    return 0;
  }                                                                                                    // 10
  // Records a pair (or gives an old key its new key); false without a relation.
  virtual WordBool SetKeyPairByName(Integer objType, Integer oldKey, Integer newKey, const char* module) {
    return 0;
  }                                                                                                    // 11
  virtual WordBool SetKeyPair(Integer objType, Integer oldKey, Integer newKey, const TGUID& clsid) { return 0; }  // 12
  virtual Integer MergeParentOf(Integer objType, Integer key, const TGUID& clsid) { return 0; }          // 13
  virtual WordBool FindMergeText(Integer objType, const TGUID& clsid, Integer key, TText* text) { return 0; }  // 14
  virtual WordBool HasKeyPair(Integer objType, Integer oldKey) { return 0; }                             // 15
  // The merge parameters, with the other database's settings under "Regs".
  virtual WordBool GetParams(TComPtr<IXMLNodes>& params) { return 0; }                                   // 16
  virtual WordBool GetSession(TComPtr<IClientSession>& session) { return 0; }                            // 17
  virtual Integer GetOrgTypeCls() { return 0; }                                                          // 18
  // The other database's identifier as the audit knows it; 0 when none.
  virtual Integer GetDataBaseID() { return 0; }                                                          // 19
  virtual void SetStateMessage(const char* text) = 0;                                              // 20
  // The error is logged and ends the merge after the running module.
  virtual void SetErrorMessage(const char* text) {}                                                      // 21
  // Subdivision codes to merge: a list the helpers add to, and a range.
  virtual void AddOrgCls(Integer code) {}                                                                // 22
  virtual WordBool HasOrgCls() { return 0; }                                                             // 23
  virtual WordBool GetOrgClsRange(Integer& code, Integer& last) { return 0; }                            // 24
  virtual WordBool CheckOrgCls(Integer code, WordBool inRange) { return -1; }                            // 25
};

struct IParamProperty;
struct IRelation;

// The parameter exchange of a module: what its parameter dialogs ask of it.
// Every operation answers the neutral value unless a module's exchanger
// says otherwise (the framework's TParamExchanger is the base of those).
struct IParamExchanger : IInterface {
  static constexpr TGUID IID = "{60C05373-AF4C-49BA-892E-F32D8562E642}"_guid;
  using Parent = IInterface;
  virtual WordBool CheckDefaultValue(IParamProperty* prop, Integer& value) { return 0; }                // 0
  virtual Integer GetCheckState(IParamProperty* prop) { return -1; }                                   // 1
  virtual Integer GetPropNodeValues(IClientSession* session, IXMLNodes* node) { return 0; }            // 2
  virtual WordBool SetPropNodeValues(IClientSession* session, IXMLNodes* node, Integer flags) { return 0; }  // 3
  virtual WordBool CheckPropHistory(IXMLNodes* node, IXMLNodes* items, WordBool get) { return 0; }     // 4
  virtual Integer GetGroupObjType(IXMLNodes* node) { return -1; }                                      // 5
};

// Asked while a client request waits: non-zero ends the wait unanswered.
using TClientWaitStopped = WordBool (*)(Pointer data);

// One client's session on the application server: who the user is, the
// per-module contexts, the session's log and audit, the way back to the
// client, and the configuration it is logged in to.
struct IClientSession : IInterface {
  static constexpr TGUID IID = "{FB435FCB-71B3-4FB2-BB45-18C2F13DB41F}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetUserName() = 0;                                                  // 0
  virtual WordBool IsAdmin() = 0;                                                        // 1
  virtual AnsiString GetSysUserName() = 0;                                               // 2
  // An interface of the session itself, else of its configuration's modules.
  virtual WordBool CheckInterface(const TGUID& iid, void** obj) = 0;                     // 3
  virtual WordBool GetActiveSection(TComPtr<IProjectSection>& section) = 0;              // 4
  virtual WordBool GetActiveSectionCLSID(TGUID& clsid) = 0;                              // 5
  virtual AnsiString GetClientAddress() = 0;                                             // 6
  // Hands a request tree to the client; with wait the answer fills it.
  virtual WordBool SendClientRequest(IXMLRequest* request, WordBool wait) = 0;           // 7
  virtual WordBool IsSmart() = 0;                                                        // 8
  virtual AnsiString GetSessionID() = 0;                                                 // 9
  virtual AnsiString GetSessionValue(const AnsiString& name) = 0;                        // 10
  virtual void SetSessionValue(const AnsiString& name, const AnsiString& value) = 0;     // 11
  // Contexts of modules 1..76; nil and ignored outside.
  virtual Pointer GetContext(Integer moduleID) = 0;                                      // 12
  virtual void SetContext(Integer moduleID, Pointer context, IProjectModule* module) = 0;  // 13
  virtual Integer GetActiveSectionID() = 0;                                              // 14
  virtual WordBool SetActiveSection(Integer sectionID) = 0;                              // 15
  virtual WordBool GetSectionByID(Integer sectionID, TComPtr<IProjectSection>& section) = 0;  // 16
  virtual AnsiString GetTempDir() = 0;                                                   // 17
  virtual AnsiString GetSectionPath(Integer sectionID, Integer withParents) = 0;         // 18
  virtual WordBool HasLog() = 0;                                                         // 19
  virtual void WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value,
                        plat::TStream* data) = 0;                                        // 20
  virtual Integer GetUsedDate() = 0;                                                     // 21
  virtual void SetUsedDate(Integer date) = 0;                                            // 22
  virtual TComPtr<IProjectManager> GetSessionProject() = 0;                              // 23
  virtual TComPtr<IConfigurator> GetConfigurator() = 0;                                  // 24
  virtual Integer GetAuditID() = 0;                                                      // 25
  virtual AnsiString GetWorkPlace() = 0;                                                 // 26
  // Whether the session may see objects of a subdivision (bit 0: value is a code).
  virtual WordBool CheckOrgAccess(Integer value, Integer flags) = 0;                     // 27
  virtual WordBool AuditEnabled(Integer event) = 0;                                      // 28
  virtual AnsiString GetUserGroup() = 0;                                                 // 29
  virtual void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                          const char* text) = 0;                                         // 30
  virtual Integer GetOrgTypeCls() = 0;                                                   // 31
  virtual Integer GetDefaultRights() = 0;                                                // 32
  // Copies a module's part of the saved session state into nodes.
  virtual void RestoreState(const AnsiString& moduleName, IXMLNodes* nodes) = 0;        // 33
  virtual WordBool GetConfigEnabled() = 0;                                               // 34
  virtual WordBool IsRestored() = 0;                                                     // 35
  virtual void SetServerMessage(const AnsiString& text) = 0;                             // 36
  virtual AnsiString GetDBUserName() = 0;                                                // 37
  virtual void SetProject(IProjectManager* project) = 0;                                 // 38
  virtual WordBool IsLocalClient() = 0;                                                  // 39
  virtual void SetPingMessage(const AnsiString& text) = 0;                               // 40
  virtual void FreeContexts() = 0;                                                       // 41
  virtual Integer GetUserID() = 0;                                                       // 42
  virtual WordBool GetSessionParams(IXMLNodes* nodes) = 0;                               // 43
  virtual Pointer GetRequestThread(Integer threadID) = 0;                                // 44
  virtual AnsiString GetConfigName() = 0;                                                // 45
  virtual AnsiString GetServerName() = 0;                                                // 46
  virtual AnsiString GetServerSetting(const AnsiString& section, const AnsiString& key,
                                      const AnsiString& defaultValue) = 0;               // 47
  virtual Integer GetClientVersVal() = 0;                                                // 48
  virtual WordBool IsSuperUser() = 0;                                                    // 49
  virtual void SetOrgTypeCls(Integer value) = 0;                                         // 50
  virtual AnsiString GetComputerName() = 0;                                              // 51
  virtual TDateTime GetUserConnectTime(const AnsiString& userName) = 0;                  // 52
  virtual AnsiString GetSectionValue(const AnsiString& name) = 0;                        // 53
  virtual AnsiString GetClientVersion() = 0;                                             // 54
  // As SendClientRequest with wait, but the wait also gives up, unanswered,
  // once stopped(data) answers non-zero (asked now and then while waiting)
  // or after the server's "ClientRequestTimeout" seconds. A session that
  // cannot bound its wait just sends.
  virtual WordBool SendClientRequestWhile(IXMLRequest* request, TClientWaitStopped stopped, Pointer data) {  // 55
    return SendClientRequest(request, -1);
  }
};

// An administrator, or a user with the right to change the configuration:
// who may change what every session of the server shares.
inline bool MayChangeConfiguration(IClientSession* session) {
  return session && (session->IsAdmin() || session->GetConfigEnabled());
}

// The manager of one open configuration: binds its modules by interface,
// reads its settings and those of the server, and knows its sessions.
struct IProjectManager : IInterface {
  static constexpr TGUID IID = "{AFF34299-0004-4741-964B-964683B00065}"_guid;
  using Parent = IInterface;
  // Non-zero when the manager or a module of the configuration offers iid.
  virtual WordBool CheckInterface(const TGUID& iid, void** obj) = 0;                     // 0
  virtual AnsiString GetSetting(const AnsiString& name, WordBool global) = 0;            // 1
  virtual void SetSetting(const AnsiString& name, const AnsiString& value, WordBool global) = 0;  // 2
  virtual Integer GetIntSetting(const AnsiString& name, WordBool global) = 0;            // 3
  virtual UnicodeString GetProjectDir() = 0;                                             // 4
  // Path (relative to the server root) of the configuration's resource file.
  virtual AnsiString GetResourceFile(const AnsiString& name, plat::TStream* stream) = 0;  // 5
  // Key of section "Corvane" of the server's settings.
  virtual AnsiString GetServerSetting(const AnsiString& name, WordBool fromSettingsFile) = 0;  // 6
  virtual WordBool ListSessionIDs(IAnsiStrings* list, WordBool allConfigurations) = 0;  // 7
  virtual WordBool CreateSession(TComPtr<IClientSession>& session, IXMLNodes* params) = 0;  // 8
  virtual WordBool FindSession(const AnsiString& sessionID, TComPtr<IClientSession>& session,
                               WordBool anyConfiguration) = 0;                           // 9
  virtual WordBool SetPingMessage(const AnsiString& sessionID, const AnsiString& text, WordBool allConfigurations,
                                  const AnsiString& sender) = 0;                         // 10
  virtual AnsiString GetSettingsValue(const AnsiString& section, const AnsiString& key,
                                      const AnsiString& defaultValue) = 0;               // 11
};

// What every module and section is: a versioned element that handles
// requests and reports its state.
struct IProjectElement : IInterface {
  static constexpr TGUID IID = "{DDDB80EF-96E7-4D2F-B7A2-2DC364BDC465}"_guid;
  using Parent = IInterface;
  virtual Integer Version() = 0;                                                         // 0
  virtual WordBool HandleRequest(IClientSession* session, IXMLRequest* request) = 0;     // 1
  virtual AnsiString GetModuleIdent() = 0;                                               // 2
  virtual NativeInt GetModuleInfo(Integer flag) = 0;                                     // 3
  virtual WordBool GetStateInfo(IXMLNodes* info) = 0;                                    // 4
  virtual TComPtr<IProjectManager> Get_Project() = 0;                                    // 5
};

// A module as the application server and other modules see it: its life in
// a configuration, the texts and parameters of its objects, client contexts,
// merging and its data managers.
struct IProjectModule : IProjectElement {
  static constexpr TGUID IID = "{4D3A02B3-DA56-47C5-951D-7721EA0BC347}"_guid;
  using Parent = IProjectElement;
  virtual void InitItf(IProjectManager* project) = 0;                                    // 6
  virtual void DoneItf() = 0;                                                            // 7
  virtual WordBool CheckAction(Integer action, Integer data) = 0;                        // 8
  virtual void ReopenData() = 0;                                                         // 9
  virtual AnsiString GetObjectName(IClientSession* session, Integer objType, Int64 objID, Integer flags,
                                   Integer usedDate) = 0;                                // 10
  virtual NativeInt SetObjectName(IClientSession* session, Integer objType, Int64 objID, const AnsiString& name,
                                  IXMLNodes* values) = 0;                                // 11
  virtual WordBool GetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text, Integer flags,
                                 Integer usedDate) = 0;                                  // 12
  virtual NativeInt SetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text,
                                  IXMLNodes* values) = 0;                                // 13
  virtual WordBool GetObjectValues(IClientSession* session, Integer objType, IAnsiStrings* values, Int64 objID,
                                   Integer usedDate) = 0;                                // 14
  virtual NativeInt LastObjectValue(Integer objType, Int64 objID) = 0;                   // 15
  virtual NativeInt GetObjectParent(Integer objType, Int64 objID, Integer level) = 0;    // 16
  virtual Integer GetObjectOptions(Integer objType) = 0;                                 // 17
  virtual Integer GetObjParamInfo(IClientSession* session, Integer objType, const AnsiString& paramName,
                                  AnsiString& moduleIdent, Int64 objID, TText* text) = 0;  // 18
  virtual WordBool GetObjParamList(IClientSession* session, Integer objType, IAnsiStrings* list) = 0;  // 19
  virtual AnsiString GetObjParamText(IClientSession* session, Integer objType, Int64 objID,
                                     const AnsiString& paramName, Integer flags, Integer usedDate) = 0;  // 20
  virtual void SetObjParamText(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName,
                               const AnsiString& text) = 0;                              // 21
  virtual Int64 GetObjParamRef(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName,
                               Integer usedDate) = 0;                                    // 22
  virtual void SetObjParamRef(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName,
                              Int64 ref) = 0;                                            // 23
  virtual NativeInt CreateObjectInstance(IClientSession* session, Integer objType, const AnsiString& objectName,
                                         Int64 groupID) = 0;                             // 24
  virtual AnsiString DeleteObjectInstance(IClientSession* session, Integer objType, Int64 objID) = 0;  // 25
  virtual WordBool GetParamExchanger(TComPtr<IParamExchanger>& exchanger) = 0;           // 26
  virtual WordBool ValidateObject(IClientSession* session, Integer objType, Int64 oldKey, Int64 newKey,
                                  IXMLNodes* info) = 0;                                  // 27
  virtual void SaveClientContext(Pointer context, IXMLNodes* info) = 0;                  // 28
  virtual void FreeClientContext(Pointer context) = 0;                                   // 29
  virtual double GetObjParamValue(IClientSession* session, Integer objType, Int64 objID,
                                  const char* paramName) = 0;                            // 30
  virtual WordBool CheckPingInfo(Pointer context, TText* info) = 0;                      // 31
  virtual Word GetBaseObjType(Word objType) = 0;                                         // 32
  virtual Integer ProcessMerging(IMergingManager* manager, Integer action, IXMLNodes* info) = 0;  // 33
  virtual Integer CollateObject(IMergingManager* manager, Word objType, Integer objRef, WordBool& linkAdded) = 0;  // 34
  virtual Integer CollateParent(IMergingManager* manager, Word objType, Integer oldPar, Integer newPar) = 0;  // 35
  virtual WordBool FindMergeText(IMergingManager* manager, Word objType, Integer objRef, TText* text) = 0;  // 36
  virtual Integer MergeParentOf(IMergingManager* manager, Word objType, Integer objRef) = 0;  // 37
  virtual Integer GetMergeFlags(IMergingManager* manager, Word objType) = 0;             // 38
  virtual WordBool FillMergeList(IMergingManager* manager, Word objType, IAnsiStrings* list) = 0;  // 39
  virtual Integer LastMergeCode(IMergingManager* manager, Word objType, Integer objRef) = 0;  // 40
  virtual WordBool PackageUpdate(IClientSession* session, IXMLNodes* info) = 0;          // 41
  virtual WordBool GetDataManager(const UnicodeString& name, plat::TObject*& dataMan) = 0;  // 42
};

// A section (page) of a module, one per session.
struct IProjectSection : IInterface {
  static constexpr TGUID IID = "{BC21B40C-C208-457F-B3E6-B91F058C190D}"_guid;
  using Parent = IInterface;
  virtual void InitItf(IClientSession* session) = 0;                                     // 0
  virtual void DoneItf() = 0;                                                            // 1
  virtual WordBool CheckAction(Integer action, Integer data) = 0;                        // 2
  virtual WordBool HandleRequest(IXMLRequest* request) = 0;                              // 3
  virtual AnsiString Get_Caption() = 0;                                                  // 4
  virtual void Set_Caption(const AnsiString& value) = 0;                                 // 5
  virtual Integer Get_PageID() = 0;                                                      // 6
  virtual void Set_PageID(Integer value) = 0;                                            // 7
  virtual void GetMembers(IXMLNodes* members) = 0;                                       // 8
  virtual TComPtr<IClientSession> Get_Session() = 0;                                     // 9
  virtual NativeInt Get_ABLHandle() = 0;                                                 // 10
  virtual WordBool GetRefreshParams(IXMLNodes* params) = 0;                              // 11
  virtual void SetDialogParams(IXMLNodes* params) = 0;                                   // 12
};

// The audit service of a configuration: who did what to which object. A
// session registers its user once and hands every event on.
struct IProjectAudit : IInterface {
  static constexpr TGUID IID = "{28D08353-37A5-438F-8268-755EE1869CC2}"_guid;
  using Parent = IInterface;
  // Each set bit of event stands for one kind of event, the lowest bit for kind 1.
  virtual WordBool AllowRegister(Integer event, Integer objType) = 0;                    // 0
  virtual Integer RegisterUser(const AnsiString& configName, const AnsiString& orgName, const AnsiString& userName,
                               const AnsiString& sysName, const AnsiString& computer, const AnsiString& address,
                               const AnsiString& clientVer, const AnsiString& webServer) = 0;  // 1
  virtual void RegisterEvent(Integer userID, Integer event, Integer objType, Integer objID, Integer count,
                             const char* sender, const char* info) = 0;                  // 2
  virtual Integer GetObjectOptions(const AnsiString& objName) = 0;                       // 3
  virtual WordBool CheckNotification(IClientSession* session, IXMLNodes* nodes, Integer& notificationID,
                                     Integer& notifyStatus) = 0;                         // 4
  virtual WordBool CopyDSigns(Integer dataBaseID, Integer objType, Integer oldObjID, Integer newObjID) = 0;  // 5
  virtual Integer GetDataBaseID(const char* ident) = 0;                                  // 6
  virtual void GetUserText(Integer id, TText& res, Integer flag) = 0;                    // 7
};

}  // namespace qrv
