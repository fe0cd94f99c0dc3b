// Fakes of the shared interfaces: every operation answers a neutral value.
// Tests derive from them and override what they look at; a fake that stops
// compiling shows an operation that was added, dropped or reshaped.
#pragma once
#include "ABLX.h"
#include "ProjectX.h"
#include "SectorsX.h"
#include "ServerX.h"

namespace qrv::fakes {

using plat::HRESULT;
using plat::TInterfaced;
using plat::TInterfacedObject;

// Every operation of IList answers a neutral value.
class TFakeList : public TInterfaced<TInterfacedObject, IList> {
 public:
  // The braces in the returns below value-initialise the result: 0 for numbers, false for flags,
  // an empty string, a null pointer or an empty TComPtr. Setters and commands drop their
  // arguments, so nothing written to a fake can be read back. A test that needs memory keeps it in
  // its own override.
  void Add(NativeInt item) override { }
  void Insert(Integer index, NativeInt item) override { }
  void Delete(Integer index) override { }
  void Clear() override { }
  // Answers 0 and not a negative number, for any item and even though Get_Count is 0. Code that
  // takes a negative index as absent will believe the item is in the list, so override this where
  // absence matters.
  Integer IndexOf(NativeInt item) override { return {}; }
  NativeInt Get_Item(Integer index) override { return {}; }
  void Set_Item(Integer index, NativeInt item) override { }
  Integer Get_Count() override { return {}; }
  Integer Find(NativeInt item) override { return {}; }
  // Stores nothing and returns 0 each time, so two posted items get the same answer and the count
  // stays 0.
  Integer Post(NativeInt item) override { return {}; }
};

// Every operation of IConfigurator answers a neutral value.
class TFakeConfigurator : public TInterfaced<TInterfacedObject, IConfigurator> {
 public:
  WordBool StartConfig(IXMLRequest* request, IClientSession* session) override { return {}; }
  AnsiString GetParamValue(const AnsiString& name, Integer serverID) override { return {}; }
  // The result goes out through a reference, so it is cleared explicitly; without the assignment
  // the caller would read whatever its variable held before.
  void GetCLSIDOfRef(TGUID& clsid, Integer ref) override { clsid = {}; }
  // The two directions do not form a round trip: ref 7 gives the zero GUID, and that GUID gives
  // back 0.
  Integer GetRefOfCLSID(const TGUID& clsid) override { return {}; }
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override { clsid = {}; }
  void Reserved5() override { }
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override { return {}; }
  void ExecuteUpdates(IClientSession* session) override { }
};

// Every operation of IMergingManager answers a neutral value.
class TFakeMergingManager : public TInterfaced<TInterfacedObject, IMergingManager> {
 public:
  Integer GetMergeServerID(const char* clsidText) override { return {}; }
  // Null even right after SetMergingHelper, which returns false and does not keep the helper.
  // Ownership of the helper therefore stays with the test.
  Pointer GetMergingHelper(Word moduleID) override { return {}; }
  WordBool SetMergingHelper(Integer moduleID, Pointer helper, IProjectModule* module) override { return {}; }
  // The value passed in is not handed through: a key of 25 comes back as 0. A test of code that
  // expects unchanged keys overrides this and CollateParamObjectKey to return value.
  Integer CollatePrjTypeKey(Integer value, Integer objType, const TGUID& guid) override { return {}; }
  Integer CollateParamObjectKey(Integer value, Integer paramObjType, const char* ident) override { return {}; }
  void SetStateMessage(const char* text) override { }
};

// Every operation of IParamExchanger answers a neutral value.
class TFakeParamExchanger : public TInterfaced<TInterfacedObject, IParamExchanger> {
 public:
};

// Every operation of IClientSession answers a neutral value.
class TFakeClientSession : public TInterfaced<TInterfacedObject, IClientSession> {
 public:
  AnsiString GetUserName() override { return {}; }
  // Together with IsSuperUser and CheckOrgAccess, which are false too, this makes a session
  // without special rights. Override the one that the tested code asks, since they are not linked
  // to each other.
  WordBool IsAdmin() override { return {}; }
  AnsiString GetSysUserName() override { return {}; }
  // Returns false and leaves obj unwritten, so the caller's pointer keeps the value it had before
  // the call.
  WordBool CheckInterface(const TGUID& iid, void** obj) override { return {}; }
  // False with section left as it was, not reset: a pointer that held a section before the call
  // still holds it afterwards.
  WordBool GetActiveSection(TComPtr<IProjectSection>& section) override { return {}; }
  // Unlike the GUID lookups of TFakeConfigurator, this one does not clear clsid; only the false
  // result says that there is no answer.
  WordBool GetActiveSectionCLSID(TGUID& clsid) override { return {}; }
  AnsiString GetClientAddress() override { return {}; }
  WordBool SendClientRequest(IXMLRequest* request, WordBool wait) override { return {}; }
  WordBool IsSmart() override { return {}; }
  AnsiString GetSessionID() override { return {}; }
  // Stays empty after SetSessionValue too. For a working store, override both methods over one map
  // in the derived class.
  AnsiString GetSessionValue(const AnsiString& name) override { return {}; }
  void SetSessionValue(const AnsiString& name, const AnsiString& value) override { }
  // Null for each module, as SetContext does not keep what it is given. FreeContexts is empty as
  // well, so a test that allocates a context must release it itself.
  Pointer GetContext(Integer moduleID) override { return {}; }
  void SetContext(Integer moduleID, Pointer context, IProjectModule* module) override { }
  Integer GetActiveSectionID() override { return {}; }
  WordBool SetActiveSection(Integer sectionID) override { return {}; }
  WordBool GetSectionByID(Integer sectionID, TComPtr<IProjectSection>& section) override { return {}; }
  // An empty string is no usable folder. Override it before running code that creates files, or a
  // name appended to it has no folder part.
  AnsiString GetTempDir() override { return {}; }
  AnsiString GetSectionPath(Integer sectionID, Integer withParents) override { return {}; }
  // False lets code that asks first skip its logging. WriteLog takes calls regardless and neither
  // reads nor frees data.
  WordBool HasLog() override { return {}; }
  void WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value, plat::TStream* data) override { }
  Integer GetUsedDate() override { return {}; }
  void SetUsedDate(Integer date) override { }
  // The pointer is empty, so code that reaches the project through the session needs an override
  // that returns a project fake. The same goes for GetConfigurator.
  TComPtr<IProjectManager> GetSessionProject() override { return {}; }
  TComPtr<IConfigurator> GetConfigurator() override { return {}; }
  Integer GetAuditID() override { return {}; }
  AnsiString GetWorkPlace() override { return {}; }
  WordBool CheckOrgAccess(Integer value, Integer flags) override { return {}; }
  // Not tied to AuditEvent, which takes events although this is false. A test that counts events
  // overrides AuditEvent, and this one too if the tested code asks it first.
  WordBool AuditEnabled(Integer event) override { return {}; }
  AnsiString GetUserGroup() override { return {}; }
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender, const char* text) override { }
  Integer GetOrgTypeCls() override { return {}; }
  Integer GetDefaultRights() override { return {}; }
  void RestoreState(const AnsiString& moduleName, IXMLNodes* nodes) override { }
  WordBool GetConfigEnabled() override { return {}; }
  WordBool IsRestored() override { return {}; }
  void SetServerMessage(const AnsiString& text) override { }
  AnsiString GetDBUserName() override { return {}; }
  void SetProject(IProjectManager* project) override { }
  WordBool IsLocalClient() override { return {}; }
  void SetPingMessage(const AnsiString& text) override { }
  void FreeContexts() override { }
  Integer GetUserID() override { return {}; }
  WordBool GetSessionParams(IXMLNodes* nodes) override { return {}; }
  Pointer GetRequestThread(Integer threadID) override { return {}; }
  AnsiString GetConfigName() override { return {}; }
  AnsiString GetServerName() override { return {}; }
  // The defaultValue is ignored: asking with the default "80" gives an empty string, not "80".
  // Code that relies on its default needs an override that returns defaultValue.
  AnsiString GetServerSetting(const AnsiString& section, const AnsiString& key, const AnsiString& defaultValue) override { return {}; }
  Integer GetClientVersVal() override { return {}; }
  WordBool IsSuperUser() override { return {}; }
  void SetOrgTypeCls(Integer value) override { }
  AnsiString GetComputerName() override { return {}; }
  TDateTime GetUserConnectTime(const AnsiString& userName) override { return {}; }
  AnsiString GetSectionValue(const AnsiString& name) override { return {}; }
  AnsiString GetClientVersion() override { return {}; }
};

// Every operation of IProjectManager answers a neutral value.
class TFakeProjectManager : public TInterfaced<TInterfacedObject, IProjectManager> {
 public:
  WordBool CheckInterface(const TGUID& iid, void** obj) override { return {}; }
  // Does not feed GetIntSetting: overriding this one to answer "5" leaves the number at 0.
  AnsiString GetSetting(const AnsiString& name, WordBool global) override { return {}; }
  void SetSetting(const AnsiString& name, const AnsiString& value, WordBool global) override { }
  Integer GetIntSetting(const AnsiString& name, WordBool global) override { return {}; }
  UnicodeString GetProjectDir() override { return {}; }
  // The content has two ways out and both stay empty: the returned string has no text, and nothing
  // is written to stream, whose position does not move.
  AnsiString GetResourceFile(const AnsiString& name, plat::TStream* stream) override { return {}; }
  AnsiString GetServerSetting(const AnsiString& name, WordBool fromSettingsFile) override { return {}; }
  // The list is not cleared, so entries it had before the call remain; the false result is the
  // only sign that nothing was listed.
  WordBool ListSessionIDs(IAnsiStrings* list, WordBool allConfigurations) override { return {}; }
  // A test that needs a session puts its own fake into session and returns true. FindSession
  // follows the same pattern, whatever sessionID it gets.
  WordBool CreateSession(TComPtr<IClientSession>& session, IXMLNodes* params) override { return {}; }
  WordBool FindSession(const AnsiString& sessionID, TComPtr<IClientSession>& session, WordBool anyConfiguration) override { return {}; }
  WordBool SetPingMessage(const AnsiString& sessionID, const AnsiString& text, WordBool allConfigurations, const AnsiString& sender) override { return {}; }
  // As with the session's GetServerSetting, the default is not handed back.
  AnsiString GetSettingsValue(const AnsiString& section, const AnsiString& key, const AnsiString& defaultValue) override { return {}; }
};

// Every operation of IProjectElement answers a neutral value.
class TFakeProjectElement : public TInterfaced<TInterfacedObject, IProjectElement> {
 public:
  Integer Version() override { return {}; }
  // False for each request, and request gets neither a result nor an error text.
  WordBool HandleRequest(IClientSession* session, IXMLRequest* request) override { return {}; }
  AnsiString GetModuleIdent() override { return {}; }
  NativeInt GetModuleInfo(Integer flag) override { return {}; }
  WordBool GetStateInfo(IXMLNodes* info) override { return {}; }
  TComPtr<IProjectManager> Get_Project() override { return {}; }
};

// Every operation of IProjectModule answers a neutral value.
class TFakeProjectModule : public TInterfaced<TInterfacedObject, IProjectModule> {
 public:
  // This and the five operations after it repeat those of TFakeProjectElement. The class has its
  // own TInterfaced base over IProjectModule and inherits no bodies from that fake, so an override
  // made there has no effect here.
  Integer Version() override { return {}; }
  WordBool HandleRequest(IClientSession* session, IXMLRequest* request) override { return {}; }
  AnsiString GetModuleIdent() override { return {}; }
  NativeInt GetModuleInfo(Integer flag) override { return {}; }
  WordBool GetStateInfo(IXMLNodes* info) override { return {}; }
  TComPtr<IProjectManager> Get_Project() override { return {}; }
  // The project is not kept: Get_Project stays empty after InitItf. DoneItf has nothing to
  // release, and the fake does not mind the order of the two calls.
  void InitItf(IProjectManager* project) override { }
  void DoneItf() override { }
  WordBool CheckAction(Integer action, Integer data) override { return {}; }
  void ReopenData() override { }
  AnsiString GetObjectName(IClientSession* session, Integer objType, Int64 objID, Integer flags, Integer usedDate) override { return {}; }
  NativeInt SetObjectName(IClientSession* session, Integer objType, Int64 objID, const AnsiString& name, IXMLNodes* values) override { return {}; }
  // Returns false without touching text, so whatever the buffer held earlier is still there. Look
  // at the result before using the text.
  WordBool GetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text, Integer flags, Integer usedDate) override { return {}; }
  NativeInt SetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text, IXMLNodes* values) override { return {}; }
  WordBool GetObjectValues(IClientSession* session, Integer objType, IAnsiStrings* values, Int64 objID, Integer usedDate) override { return {}; }
  NativeInt LastObjectValue(Integer objType, Int64 objID) override { return {}; }
  // Gives 0 at any level, so a walk up the parents that stops at 0 ends after one step.
  NativeInt GetObjectParent(Integer objType, Int64 objID, Integer level) override { return {}; }
  Integer GetObjectOptions(Integer objType) override { return {}; }
  // Of the three ways to answer, only the return value is given, as 0; moduleIdent and text keep
  // what the caller put in them.
  Integer GetObjParamInfo(IClientSession* session, Integer objType, const AnsiString& paramName, AnsiString& moduleIdent, Int64 objID, TText* text) override { return {}; }
  WordBool GetObjParamList(IClientSession* session, Integer objType, IAnsiStrings* list) override { return {}; }
  AnsiString GetObjParamText(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName, Integer flags, Integer usedDate) override { return {}; }
  void SetObjParamText(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName, const AnsiString& text) override { }
  // Independent of GetObjParamText and GetObjParamValue, which answer an empty text and 0.0 on
  // their own. A test that fakes a parameter overrides the form that the tested code reads.
  Int64 GetObjParamRef(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName, Integer usedDate) override { return {}; }
  void SetObjParamRef(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName, Int64 ref) override { }
  // Gives 0 for each call, so created objects share one key. Override it with a counter if the
  // tested code tells them apart.
  NativeInt CreateObjectInstance(IClientSession* session, Integer objType, const AnsiString& objectName, Int64 groupID) override { return {}; }
  AnsiString DeleteObjectInstance(IClientSession* session, Integer objType, Int64 objID) override { return {}; }
  WordBool GetParamExchanger(TComPtr<IParamExchanger>& exchanger) override { return {}; }
  WordBool ValidateObject(IClientSession* session, Integer objType, Int64 oldKey, Int64 newKey, IXMLNodes* info) override { return {}; }
  void SaveClientContext(Pointer context, IXMLNodes* info) override { }
  // Releases nothing: a context passed in still belongs to the caller.
  void FreeClientContext(Pointer context) override { }
  double GetObjParamValue(IClientSession* session, Integer objType, Int64 objID, const char* paramName) override { return {}; }
  WordBool CheckPingInfo(Pointer context, TText* info) override { return {}; }
  Word GetBaseObjType(Word objType) override { return {}; }
  Integer ProcessMerging(IMergingManager* manager, Integer action, IXMLNodes* info) override { return {}; }
  // Besides returning 0 this leaves linkAdded unwritten, so the caller has to initialise that flag
  // before the call.
  Integer CollateObject(IMergingManager* manager, Word objType, Integer objRef, WordBool& linkAdded) override { return {}; }
  // The answer is neither of the two parents passed in: with 4 and 9 it is 0.
  Integer CollateParent(IMergingManager* manager, Word objType, Integer oldPar, Integer newPar) override { return {}; }
  WordBool FindMergeText(IMergingManager* manager, Word objType, Integer objRef, TText* text) override { return {}; }
  Integer MergeParentOf(IMergingManager* manager, Word objType, Integer objRef) override { return {}; }
  Integer GetMergeFlags(IMergingManager* manager, Word objType) override { return {}; }
  WordBool FillMergeList(IMergingManager* manager, Word objType, IAnsiStrings* list) override { return {}; }
  Integer LastMergeCode(IMergingManager* manager, Word objType, Integer objRef) override { return {}; }
  WordBool PackageUpdate(IClientSession* session, IXMLNodes* info) override { return {}; }
  // Here dataMan is a reference to a raw pointer and is not set to null. After the false result
  // the caller must not follow it unless it was initialised.
  WordBool GetDataManager(const UnicodeString& name, plat::TObject*& dataMan) override { return {}; }
};

// Every operation of IProjectSection answers a neutral value.
class TFakeProjectSection : public TInterfaced<TInterfacedObject, IProjectSection> {
 public:
  // The session is not kept, so Get_Session is empty before and after this call.
  void InitItf(IClientSession* session) override { }
  void DoneItf() override { }
  WordBool CheckAction(Integer action, Integer data) override { return {}; }
  WordBool HandleRequest(IXMLRequest* request) override { return {}; }
  AnsiString Get_Caption() override { return {}; }
  void Set_Caption(const AnsiString& value) override { }
  Integer Get_PageID() override { return {}; }
  // Not stored: Set_PageID(5) followed by Get_PageID gives 0.
  void Set_PageID(Integer value) override { }
  void GetMembers(IXMLNodes* members) override { }
  TComPtr<IClientSession> Get_Session() override { return {}; }
  NativeInt Get_ABLHandle() override { return {}; }
  WordBool GetRefreshParams(IXMLNodes* params) override { return {}; }
  void SetDialogParams(IXMLNodes* params) override { }
};

// Every operation of IXMLNodes answers a neutral value; I is IXMLNodes or
// an interface derived from it.
template <class I>
class TNeutralXMLNodes : public TInterfaced<TInterfacedObject, I> {
 public:
  AnsiString GetNodeValue(const AnsiString& ident, const AnsiString& name) override { return {}; }
  void SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) override { }
  // The createIfNotExists flag has no effect: even with true the pointer is empty. CreateItem
  // gives an empty pointer too, so code that builds a tree needs overrides that return nodes.
  TComPtr<IXMLNodes> ItemByName(const AnsiString& ident, WordBool createIfNotExists) override { return {}; }
  TComPtr<IXMLNodes> CreateItem(const AnsiString& name) override { return {}; }
  // With 0 items a counted loop over the children does not run. Get_Item accepts any index, also
  // one out of range, and gives an empty pointer.
  Integer Get_ItemCount() override { return {}; }
  TComPtr<IXMLNodes> Get_Item(Integer index) override { return {}; }
  AnsiString Get_Value(const AnsiString& name) override { return {}; }
  void Set_Value(const AnsiString& name, const AnsiString& value) override { }
  AnsiString Get_Content() override { return {}; }
  void Set_Content(const AnsiString& value) override { }
  WordBool GetParamList(TComPtr<IAnsiStrings>& list) override { return {}; }
  TXMLNodes* GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) override { return {}; }
  Integer Get_Level() override { return {}; }
  Integer Get_Tag() override { return {}; }
  void Set_Tag(Integer value) override { }
  TXMLNodes* Get_Handle() override { return {}; }
  TComPtr<IXMLNodes> Get_Parent() override { return {}; }
  void Set_Parent(IXMLNodes* parent) override { }
  void Reset() override { }
  // The stream stays unassigned even when creation is asked for. LoadNodes and SaveNodes do not
  // look at their argument, so passing them a null stream does no harm here.
  WordBool GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) override { return {}; }
  void LoadNodes(plat::IStream* stream) override { }
  void SaveNodes(plat::IStream* stream) override { }
  AnsiString Get_Name() override { return {}; }
  void Set_Name(const AnsiString& value) override { }
  Int64 Get_IntVal(const AnsiString& ident) override { return {}; }
  void Set_IntVal(const AnsiString& ident, Int64 value) override { }
  WordBool Get_IsGroup() override { return {}; }
  void Set_IsGroup(WordBool value) override { }
  AnsiString GetNodePath(IXMLNodes* fromNode) override { return {}; }
  // Empty, and not the node itself, so a node without a parent does not count as its own root
  // here.
  TComPtr<IXMLNodes> Get_Root() override { return {}; }
  WordBool Get_BoolVal(const AnsiString& ident) override { return {}; }
  void Set_BoolVal(const AnsiString& ident, WordBool value) override { }
  // Returns 0 whatever delta is, and Get_Level does not follow: after ShiftLevel(2) it is still 0.
  Integer ShiftLevel(Integer delta) override { return {}; }
  double Get_FloatVal() override { return {}; }
  void Set_FloatVal(double value) override { }
  Integer Get_AsDate(const AnsiString& ident) override { return {}; }
  void Set_AsDate(const AnsiString& ident, Integer value) override { }
  void SortNodes(const AnsiString& order) override { }
  // A null pointer and not an empty C string, in contrast to Get_Value. Code that measures it or
  // builds a string from it needs an override, whose text must outlive the call.
  const char* Get_StrVal(const AnsiString& ident) override { return {}; }
  void Set_StrVal(const AnsiString& ident, const char* value) override { }
};
using TFakeXMLNodes = TNeutralXMLNodes<IXMLNodes>;

// Every operation of IXMLRequest answers a neutral value.
class TFakeXMLRequest : public TNeutralXMLNodes<IXMLRequest> {
 public:
  // Only the request's own operations are added here; those of the nodes come from the template
  // base, so one object serves as request and as node.
  AnsiString Get_Module() override { return {}; }
  void Set_Module(const AnsiString& value) override { }
  AnsiString Get_Token() override { return {}; }
  void Set_Token(const AnsiString& value) override { }
  // Get_Param, Get_IntPrm and Get_BoolPrm are not views of one value: overriding the first to
  // answer "1" leaves the others at 0 and false.
  AnsiString Get_Param(const AnsiString& ident) override { return {}; }
  void Set_Param(const AnsiString& ident, const AnsiString& value) override { }
  Integer Get_IntPrm(const AnsiString& ident) override { return {}; }
  void Set_IntPrm(const AnsiString& ident, Integer value) override { }
  AnsiString Get_ParamString() override { return {}; }
  void Set_ParamString(const AnsiString& value) override { }
  AnsiString Get_ErrorMsg() override { return {}; }
  void Set_ErrorMsg(const AnsiString& value) override { }
  // Neither throws nor records anything, whatever the code, so a failing HRESULT passes unnoticed.
  // A test of an error path overrides it.
  void CheckError(plat::HRESULT errorCode) override { }
  void WriteResult(const AnsiString& value) override { }
  AnsiString Get_ErrVal(const AnsiString& name) override { return {}; }
  void Set_ErrVal(const AnsiString& name, const AnsiString& value) override { }
  // Code that writes its answer into the result node needs an override that returns one, for
  // example a TFakeXMLNodes.
  TComPtr<IXMLNodes> CreateResult() override { return {}; }
  WordBool Get_IsJSON() override { return {}; }
  WordBool Get_BoolPrm(const AnsiString& ident) override { return {}; }
  void Set_BoolPrm(const AnsiString& ident, WordBool value) override { }
  // Keeps neither the text nor the class, and Get_ErrorMsg stays empty afterwards. To check that
  // an error was reported, override this method and remember errorMsg.
  void WriteError(const AnsiString& errorMsg, const AnsiString& exceptClass) override { }
};

// Every operation of IQueryManager answers a neutral value.
class TFakeQueryManager : public TInterfaced<TInterfacedObject, IQueryManager> {
 public:
  // Returns 0 for any ident and delta, so keys are not unique: two calls give 0 and 0. Override it
  // with a counter when records must differ.
  Integer GenerateKey(const AnsiString& ident, Integer delta) override { return {}; }
  WordBool ObjectExists(const AnsiString& objectName, Integer objectType) override { return {}; }
  WordBool GetObjectList(const AnsiString& objectName, Integer objectType, IAnsiStrings* list) override { return {}; }
  WordBool DeleteObject(const AnsiString& objectName, Integer objectType) override { return {}; }
  // Neither this nor CreateQueryObject assigns its pointer. To let code run from the manager to a
  // query, override them to hand out TFakeSQLUpdater and TFakeQueryObject.
  WordBool CreateUpdater(TComPtr<ISQLUpdater>& updater) override { return {}; }
  WordBool CreateQueryObject(TComPtr<IQueryObject>& query) override { return {}; }
  void CheckStructure(plat::IStream* info) override { }
  // The params come by reference, but no value is written back into them.
  WordBool ExecStoredProc(const AnsiString& procName, plat::TVariant& params) override { return {}; }
  // Stays false after SetConnected(true), so a loop that waits for the connection would not end on
  // the bare fake.
  WordBool GetConnected() override { return {}; }
  void SetConnected(WordBool value) override { }
  AnsiString GetDBParams(const AnsiString& ident) override { return {}; }
  void SetDBParams(const AnsiString& ident, const AnsiString& value) override { }
  void DisableMonitor() override { }
  void EnableMonitor() override { }
  // The limit and GetUserCount are both 0, so a check of the form count < limit fails as 0 < 0.
  // Override the limit when users have to be let in.
  Integer GetMaxUserCount() override { return {}; }
  void SetMaxUserCount(Integer value) override { }
  void ReserveKeys(const AnsiString& ident, Integer delta) override { }
  Integer GetUserCount() override { return {}; }
  WordBool RenameField(const AnsiString& tableName, const AnsiString& oldName, const AnsiString& newName) override { return {}; }
  WordBool ResetSequence(const AnsiString& ident, Integer value) override { return {}; }
  void CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields) override { }
  void Synchronize(const char* module, const char* bookName, Integer key, Integer status, WordBool order) override { }
  WordBool SynchActive() override { return {}; }
  Integer GetOptions() override { return {}; }
};

// Every operation of IQueryObject answers a neutral value.
class TFakeQueryObject : public TInterfaced<TInterfacedObject, IQueryObject> {
 public:
  void ResetParams() override { }
  void CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize, const void* data) override { }
  // Null, with getForUse true as well, so there is no dataset to read or to free.
  plat::TDataSet* OpenQuery(const AnsiString& sql, WordBool getForUse) override { return {}; }
  WordBool ExecQuery(const AnsiString& sql) override { return {}; }
};

// Every operation of ISQLUpdater answers a neutral value.
class TFakeSQLUpdater : public TInterfaced<TInterfacedObject, ISQLUpdater> {
 public:
  AnsiString GetSQL() override { return {}; }
  void SetSQL(const AnsiString& sql) override { }
  // Returns null, which SetParamData and SetParamBlob accept because they do not look at param.
  // Adding, filling and executing thus run through, provided the tested code does not follow the
  // pointer itself.
  plat::TParam* AddParam(const AnsiString& name, Integer dataType) override { return {}; }
  void SetParamData(plat::TParam* param, const void* data) override { }
  void SetParamBlob(plat::TParam* param, const void* data, Integer size) override { }
  void Execute() override { }
  // Begin and end are not counted, so an EndUpdates without a BeginUpdates passes. A test of their
  // balance must count in its overrides.
  void BeginUpdates() override { }
  void EndUpdates(WordBool commit) override { }
};

// Every operation of IDataServer answers a neutral value.
class TFakeDataServer : public TInterfaced<TInterfacedObject, IDataServer> {
 public:
  WordBool OpenConnections(IXMLRequest* request, IClientSession* session) override { return {}; }
  // There is no return value and queryMan is not assigned, so only a look at the pointer itself
  // tells the caller that it got no manager.
  void GetQueryManager(TComPtr<IQueryManager>& queryMan, Integer serverID) override { }
  AnsiString GetServerParam(Integer serverID, const AnsiString& name) override { return {}; }
  void SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) override { }
  // Answers 0 for any name, while GetServerCount is 0 and HasServers is false. Override the three
  // together when the tested code uses the index.
  Integer IndexOfServer(const AnsiString& name) override { return {}; }
  Integer GetVersionValue(Integer serverID, Integer key) override { return {}; }
  // Each added server gets 0, and the count does not grow.
  Integer AddServer(const AnsiString& dataBase, IAnsiStrings* params) override { return {}; }
  Integer GetServerCount() override { return {}; }
  AnsiString GetServerName(Integer serverID) override { return {}; }
  WordBool HasServers() override { return {}; }
  AnsiString GetMainHost() override { return {}; }
};

// Every operation of ISector answers a neutral value.
class TFakeSector : public TInterfaced<TInterfacedObject, ISector> {
 public:
  AnsiString Get_Name() override { return {}; }
  Pointer Get_Data() override { return {}; }
  void Set_Data(Pointer value) override { }
  Integer Get_DataSize() override { return {}; }
  Integer Get_DataType() override { return {}; }
  // The As accessors do not convert one stored value: after Set_AsString("12") this is still 0,
  // and an override of one form does not reach the others.
  Integer Get_AsInteger() override { return {}; }
  void Set_AsInteger(Integer value) override { }
  Int64 Get_AsInt64() override { return {}; }
  void Set_AsInt64(Int64 value) override { }
  AnsiString Get_AsString() override { return {}; }
  void Set_AsString(const AnsiString& value) override { }
  plat::WideString Get_AsWideStr() override { return {}; }
  void Set_AsWideStr(const plat::WideString& value) override { }
  double Get_AsFloat() override { return {}; }
  void Set_AsFloat(double value) override { }
  WordBool Get_AsBoolean() override { return {}; }
  void Set_AsBoolean(WordBool value) override { }
  Pointer Get_AsPointer() override { return {}; }
  void Set_AsPointer(Pointer value) override { }
  // Null, where Get_AsString gives an empty string; the same holds for Get_BufAnsiChars.
  const char* Get_AsAnsiChars() override { return {}; }
  void Set_AsAnsiChars(const char* value) override { }
  // The buffer is not read, so the answer is the same for any record and a null buffer does no
  // harm.
  Integer Get_BufInteger(Pointer buffer) override { return {}; }
  void Set_BufInteger(Pointer buffer, Integer value) override { }
  Int64 Get_BufInt64(Pointer buffer) override { return {}; }
  void Set_BufInt64(Pointer buffer, Int64 value) override { }
  AnsiString Get_BufString(Pointer buffer) override { return {}; }
  void Set_BufString(Pointer buffer, const AnsiString& value) override { }
  plat::WideString Get_BufWideStr(Pointer buffer) override { return {}; }
  void Set_BufWideStr(Pointer buffer, const plat::WideString& value) override { }
  double Get_BufFloat(Pointer buffer) override { return {}; }
  void Set_BufFloat(Pointer buffer, double value) override { }
  Pointer Get_BufPointer(Pointer buffer) override { return {}; }
  void Set_BufPointer(Pointer buffer, Pointer value) override { }
  WordBool Get_BufBoolean(Pointer buffer) override { return {}; }
  void Set_BufBoolean(Pointer buffer, WordBool value) override { }
  const char* Get_BufAnsiChars(Pointer buffer) override { return {}; }
  void Set_BufAnsiChars(Pointer buffer, const char* value) override { }
  // False although the values are 0 or empty, so the sector looks like one that holds a zero and
  // not like a null. Clear does not change this; override it, or BufIsNull for buffers, to test
  // the handling of nulls.
  WordBool IsNull() override { return {}; }
  WordBool BufIsNull(Pointer buffer) override { return {}; }
  void Clear() override { }
  void BufClear(Pointer buffer) override { }
  plat::TObject* GetClassHandle() override { return {}; }
  Integer Get_Tag() override { return {}; }
  void Set_Tag(Integer value) override { }
};

// Every operation of IRelation answers a neutral value.
class TFakeRelation : public TInterfaced<TInterfacedObject, IRelation> {
 public:
  // Empty for any index, which fits a Get_SectorCount of 0.
  TComPtr<ISector> Get_Sector(Integer index) override { return {}; }
  void Append() override { }
  void Insert() override { }
  void Edit() override { }
  // No edit state is kept: Post passes without an Append, Insert or Edit before it, and the record
  // count stays 0 afterwards.
  void Post() override { }
  void First() override { }
  void Next() override { }
  void Prior() override { }
  void Last() override { }
  void Delete() override { }
  void Reset() override { }
  // Returns 0 whether or not the values could match, and FindRecord does the same. Code that takes
  // a negative result as not found will go on as if it had a record.
  Integer Locate(const AnsiString& names, const plat::TVariant& values, Integer flags) override { return {}; }
  Integer FindRecord(Pointer recBuf, Integer sectorCount, Integer flags) override { return {}; }
  Integer SetRangeScope(const plat::TVariant& values) override { return {}; }
  void ResetRange() override { }
  void SaveRange() override { }
  void RestoreRange() override { }
  // Stays false although Get_RecordCount is 0, and Next does not change it. A loop that runs until
  // Eof never ends on the bare fake, so override Eof together with Next and a counter. Bof and
  // Prior need the same care.
  WordBool Eof() override { return {}; }
  WordBool Bof() override { return {}; }
  Integer Get_RecordCount() override { return {}; }
  Pointer Get_Record(Integer index) override { return {}; }
  Integer Get_Count() override { return {}; }
  Integer Get_RecordIndex() override { return {}; }
  void Set_RecordIndex(Integer value) override { }
  Pointer Get_DataBuffer() override { return {}; }
  Pointer Get_TempBuffer() override { return {}; }
  void Set_TempBuffer(Pointer value) override { }
  Integer Get_SectorCount() override { return {}; }
  // Gives no buffer, and DoneRecord frees none. A test that hands out buffers from its own
  // override has to release them in DoneRecord or by itself; CheckOut frees nothing either, even
  // with freeRecord true.
  Pointer InitRecord(WordBool forList) override { return {}; }
  void DoneRecord(Pointer recBuf) override { }
  Integer CheckIn(Pointer recBuf, Integer index) override { return {}; }
  Integer CheckOut(Pointer recBuf, Integer index, WordBool freeRecord) override { return {}; }
  // With mustExist true there is still no exception, just an empty pointer.
  TComPtr<ISector> SearchSector(const AnsiString& name, WordBool mustExist) override { return {}; }
  AnsiString Get_Order() override { return {}; }
  void Set_Order(const AnsiString& value) override { }
  AnsiString Get_Filter() override { return {}; }
  void Set_Filter(const AnsiString& value) override { }
  Integer Get_RecordID(Pointer recBuf) override { return {}; }
  // First and last index are both 0, so an inclusive loop from first to last runs once, for index
  // 0, and Get_Record gives it null.
  Integer GetFirstIndex() override { return {}; }
  Integer GetLastIndex() override { return {}; }
  void ApplyRecord(Pointer recBuf, Integer value1, Integer value2) override { }
  // Gives 0 for any two buffers, which under the usual convention for comparisons makes all
  // records equal.
  Integer CompareRecords(Pointer rec1, Pointer rec2, Integer sectorCount) override { return {}; }
  Integer Get_RecordStatus(Pointer recBuf) override { return {}; }
  void Set_RecordStatus(Pointer recBuf, Integer value) override { }
  Integer Get_RecordLevel(Pointer recBuf) override { return {}; }
  void Set_RecordLevel(Pointer recBuf, Integer value) override { }
  Integer Get_FilterState(WordBool exclude) override { return {}; }
  void Set_FilterState(WordBool exclude, Integer value) override { }
  plat::TObject* GetClassHandle() override { return {}; }
};

// Every operation of IABLCastType answers a neutral value.
class TFakeABLCastType : public TInterfaced<TInterfacedObject, IABLCastType> {
 public:
  // The text is neither cleared nor extended, so the caller's old content stays in it.
  void _StrVal(TText* text) override { }
  double _FltVal() override { return {}; }
  Int64 _IntVal() override { return {}; }
  WordBool _IsText() override { return {}; }
};

// Every operation of IScriptResult answers a neutral value; I is
// IScriptResult or an interface derived from it.
template <class I>
class TNeutralScriptResult : public TInterfaced<TInterfacedObject, I> {
 public:
  Pointer GetObj() override { return {}; }
  void SetObj(Pointer value) override { }
  Integer GetResultType() override { return {}; }
  NativeInt GetIntResult() override { return {}; }
  void SetIntResult(NativeInt value) override { }
  double GetFltResult() override { return {}; }
  void SetFltResult(double value) override { }
  // Null and not an empty text object. Code that reads or fills the string result needs an
  // override that returns a TText kept by the test.
  TText* GetStrResult() override { return {}; }
  Pointer GetPtrResult() override { return {}; }
  void SetPtrResult(Pointer value) override { }
};
using TFakeScriptResult = TNeutralScriptResult<IScriptResult>;

// The same for IScriptParams and the interfaces derived from it.
template <class I>
class TNeutralScriptParams : public TNeutralScriptResult<I> {
 public:
  // The index is not checked: type, number and pointer are 0, 0 and null for any position, also a
  // negative one.
  Integer GetParamType(Integer index) override { return {}; }
  NativeInt GetIntParam(Integer index) override { return {}; }
  void SetIntParam(Integer index, NativeInt value) override { }
  double GetFltParam(Integer index) override { return {}; }
  void SetFltParam(Integer index, double value) override { }
  TText* GetStrParam(Integer index) override { return {}; }
  Pointer GetPtrParam(Integer index) override { return {}; }
  void SetPtrParam(Integer index, Pointer value) override { }
};
using TFakeScriptParams = TNeutralScriptParams<IScriptParams>;

// Every operation of IProcessor answers a neutral value.
class TFakeProcessor : public TNeutralScriptParams<IProcessor> {
 public:
  // The Main group does not forward to the operations without Main in their names, so overriding
  // GetIntResult leaves GetMainIntResult at 0.
  Integer GetMainResultType() override { return {}; }
  NativeInt GetMainIntResult() override { return {}; }
  void SetMainIntResult(NativeInt value) override { }
  double GetMainFltResult() override { return {}; }
  void SetMainFltResult(double value) override { }
  AnsiString GetMainStrResult() override { return {}; }
  void SetMainStrResult(const AnsiString& value) override { }
  Pointer GetMainPtrResult() override { return {}; }
  void SetMainPtrResult(Pointer value) override { }
  Integer GetMainParamType(Integer index) override { return {}; }
  Integer GetMainParamCount() override { return {}; }
  NativeInt GetMainIntParam(Integer index) override { return {}; }
  void SetMainIntParam(Integer index, NativeInt value) override { }
  double GetMainFltParam(Integer index) override { return {}; }
  void SetMainFltParam(Integer index, double value) override { }
  AnsiString GetMainStrParam(Integer index) override { return {}; }
  void SetMainStrParam(Integer index, const AnsiString& value) override { }
  Pointer GetMainPtrParam(Integer index) override { return {}; }
  void SetMainPtrParam(Integer index, Pointer value) override { }
  // False with processor unassigned, so code that starts a child needs an override that supplies
  // one.
  WordBool CreateChildProcessor(TComPtr<IProcessor>& processor) override { return {}; }
  void LoadCode(plat::IStream* stream) override { }
  // Code that stops on a false result does not get as far as ExecCode; return true from an
  // override to test what follows.
  WordBool InitProcess() override { return {}; }
  WordBool DoneProcess() override { return {}; }
  void ExecCode() override { }
  void ExecProc(Integer address, Integer paramCount) override { }
  void CheckObj(Pointer value) override { }
  void GetResult(Integer index, Integer objType, Integer paramCount) override { }
  void SetResult(Integer index, Integer objType, Integer paramCount) override { }
  // Nothing is stacked: PushInt(5) and then PopInt gives 0, and a pop without a push passes.
  // Errors in the balance of the stack do not show on the bare fake.
  void PushInt(NativeInt value) override { }
  void PushFlt(double value) override { }
  // Null, so code that writes the parameter through the returned pointer needs an override that
  // returns a real TText.
  TText* PushStrParam() override { return {}; }
  void PushPtr(Pointer value) override { }
  NativeInt PopInt() override { return {}; }
  double PopFlt() override { return {}; }
  TText* PopStrParam() override { return {}; }
  Pointer PopPtr() override { return {}; }
  void ClearResult() override { }
  WordBool GetWatching() override { return {}; }
  void DisableWatch() override { }
  void InitLocalStack(Integer delta) override { }
  void DoneLocalStack(Integer delta) override { }
  // Accepts any count without an exception, so a wrong number of parameters goes unnoticed unless
  // a test overrides this.
  void CheckParamCount(Integer count) override { }
  void InheritedGetResult(Integer index, Integer objType, Integer paramCount) override { }
  void InheritedSetResult(Integer index, Integer objType, Integer paramCount) override { }
  Integer GetCodeID() override { return {}; }
  Integer GetCodePos() override { return {}; }
  TComPtr<IClientSession> GetSession() override { return {}; }
  Pointer GetInfo() override { return {}; }
  void SetInfo(Pointer value) override { }
  WordBool GetBoolRes() override { return {}; }
  void SetBoolRes(WordBool value) override { }
  // Keeps no list: the same object may be registered twice, or unregistered without having been
  // registered. The fake does not own it.
  void RegisterObject(Pointer object) override { }
  void UnregisterObject(Pointer object) override { }
  // A null pointer to the flag, not a pointer to a false one. Code that polls the flag without
  // testing the pointer needs an override that returns the address of a bool which lives as long
  // as the run.
  bool* GetStopFlag() override { return {}; }
};

// Every operation of IParamMapper answers a neutral value.
class TFakeParamMapper : public TInterfaced<TInterfacedObject, IParamMapper> {
 public:
  // The name is not read, so even null passes. To see which parameters are mapped and in what
  // order, override this and collect copies of the names.
  void MapParam(const char* paramName, Integer paramType) override { }
};

}  // namespace qrv::fakes
