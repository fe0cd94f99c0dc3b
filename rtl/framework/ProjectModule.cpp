#include "ProjectModule.h"

#include "CodePage.h"
#include "DataMan.h"
#include "Library.h"
#include "Mapper.h"
#include "ModuleData.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "WebIdent.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qrv {

namespace {

// Modules of different configurations come and go on different threads.
std::atomic<Integer> ModuleCount{0};

const Integer ModuleCounterIndex = RegisterClassInstanceEnum("TProjectModule", &TProjectModule::LiveCount);

// Stack room for the texts the name handlers fill.
constexpr Integer ObjectTextSize = 1024;

AnsiString ReferenceText(Int64 objID) { return "%" + IntToAnsiStr(objID); }

bool IsReferenceText(const char* text) { return text && text[0] == '%'; }

}  // namespace

Integer TProjectModule::LiveCount() { return ModuleCount.load(); }

TProjectModule::TProjectModule(plat::TComponent* owner) : TInterfaced(owner) { ++ModuleCount; }

TProjectModule::~TProjectModule() {
  if (!FLogSource.empty() && plat::WriteLogInfoProc.load()) plat::WriteLogInfo(FLogSource, "Destroy module end", 3, 0);
  --ModuleCount;
}

// The log lines name the final class, which is known only once it is built.
void TProjectModule::AfterConstruction() {
  WriteLog("Create module begin", 0);
  TInterfaced::AfterConstruction();
  WriteLog("Create module end", 0);
}

void TProjectModule::BeforeDestruction() {
  WriteLog("Destroy module begin", 0);
  // The destructor no longer knows the final class.
  FLogSource = LogSource();
  TInterfaced::BeforeDestruction();
}

AnsiString TProjectModule::LogSource() const {
  const TProjectElementClass& cls = ElementClass();
  AnsiString source = cls.WebIdent();
  return source.empty() ? cls.StrGUID() : source;
}

void TProjectModule::WriteLog(const AnsiString& info, Integer flags) {
  if (plat::WriteLogInfoProc.load()) plat::WriteLogInfo(LogSource(), info, 3, flags);
}

// ---- life in a configuration

void TProjectModule::InitItf(IProjectManager* project) {
  FProject = project;
  CheckAction(maInitItf, 0);
  Initialize();
  WriteLog("Init interface", 0);
}

void TProjectModule::DoneItf() {
  CheckAction(maDoneItf, 0);
  Finalize();
  FProject.Reset();
  WriteLog("Done interface", 0);
}

void TProjectModule::Initialize() {
  if (ComponentsOf<TQueryManager>().empty()) return;
  const TProjectElementClass& cls = ElementClass();
  ResetQueryManagers(FProject.Get(), this, cls.StrGUID(), cls.WebIdent());
  if (FOptions.Contains(TModuleOption::moAutoOpen))
    ResetData(true);
  else
    CheckAction(maDataOpened, 0);
}

void TProjectModule::Finalize() {
  if (FOptions.Contains(TModuleOption::moAutoOpen))
    ResetData(false);
  else
    CheckAction(maDataClosing, 0);
  for (TQueryManager* queryMan : ComponentsOf<TQueryManager>()) queryMan->SetQueryManager(nullptr);
}

WordBool TProjectModule::CheckAction(Integer action, Integer data) {
  if (OnCheckAction) OnCheckAction(this, action, data);
  return -1;
}

NativeInt TProjectModule::GetModuleInfo(Integer flag) {
  if (flag == 0) return reinterpret_cast<NativeInt>(this);
  return OnGetModuleInfo ? OnGetModuleInfo(this, flag) : 0;
}

// ---- data of the module

std::vector<TDataManager*> TProjectModule::ConnectedDataManagers() const {
  std::vector<TDataManager*> result;
  for (TDataManager* dataMan : ComponentsOf<TDataManager>())
    if (dataMan->QueryManager()) result.push_back(dataMan);
  return result;
}

void TProjectModule::ResetData(bool active) {
  if (!active) CheckAction(maDataClosing, 0);
  for (TDataManager* dataMan : ConnectedDataManagers()) dataMan->SetActive(active);
  if (active) CheckAction(maDataOpened, 0);
}

void TProjectModule::ReopenData() {
  for (TDataManager* dataMan : ConnectedDataManagers()) {
    dataMan->BeginWrite();
    try {
      dataMan->Reopen();
    } catch (...) {
      dataMan->EndWrite();
      throw;
    }
    dataMan->EndWrite();
  }
}

WordBool TProjectModule::GetDataManager(const UnicodeString& name, plat::TObject*& dataMan) {
  auto* found = dynamic_cast<TDataManager*>(FindComponent(plat::UnicodeToAnsi(name)));
  if (!found) return 0;
  dataMan = found;
  return -1;
}

WordBool TProjectModule::GetStateInfo(IXMLNodes* info) {
  GetModuleDataManStateInfo(this, info);
  if (info) info->Set_Value("Address", IntToAnsiStr(reinterpret_cast<NativeInt>(this)));
  return -1;
}

void GetModuleDataManStateInfo(plat::TComponent* module, IXMLNodes* info) {
  if (!module || !info) return;
  TComPtr<IXMLNodes> node;
  for (Integer i = 0; i < module->ComponentCount(); ++i) {
    auto* dataMan = dynamic_cast<TDataManager*>(module->Components(i));
    if (!dataMan) continue;
    if (!node) node = info->CreateItem("DataManagers");
    CreateDataManStateInfo(node.Get(), dataMan);
  }
}

void CreateDataManStateInfo(IXMLNodes* node, TDataManager* dataMan) {
  if (!node || !dataMan) return;
  TComPtr<IXMLNodes> item = node->CreateItem(dataMan->Name().empty() ? dataMan->TableName() : dataMan->Name());
  item->Set_IntVal("RecordCount", dataMan->RecordCount());
  item->Set_IntVal("ReadLocks", dataMan->GetReadLocks());
  item->Set_IntVal("WriteLocks", dataMan->GetWriteLocks());
}

// ---- binding other modules

bool TProjectModule::CheckInterface(const TGUID& iid, void** obj) {
  if (!FProject || !obj) return false;
  return FProject->CheckInterface(iid, obj) != 0;
}

bool TProjectModule::CheckModule(const TGUID& iid, TComPtr<IProjectModule>& module) {
  module.Reset();
  TComPtr<IInterface> found;
  if (!CheckInterface(iid, found.PPV()) || !found) return false;
  return plat::SUCCEEDED(found->QueryInterface(IProjectModule::IID, module.PPV())) && module;
}

bool TProjectModule::GetWebModule(const char* ident, TComPtr<IProjectModule>& module) {
  module.Reset();
  TGUID clsid;
  return WebIdentClassID(ident, clsid) && CheckModule(clsid, module);
}

bool TProjectModule::CheckQueryMan(Integer serverID, TQueryManager*& queryMan) {
  queryMan = nullptr;
  for (TQueryManager* candidate : ComponentsOf<TQueryManager>())
    if (candidate->ServerID() == serverID) {
      queryMan = candidate;
      break;
    }
  TComPtr<IDataServer> dataServer;
  if (!queryMan && CheckInterface(dataServer)) {
    queryMan = plat::Construct<TQueryManager>(this);
    queryMan->SetServerID(serverID);
    TComPtr<IQueryManager> server;
    dataServer->GetQueryManager(server, serverID);
    queryMan->SetQueryManager(server.Get());
  }
  return queryMan && queryMan->QueryManager();
}

// ---- client contexts

TClientContext* TProjectModule::GetContext(IClientSession* session) {
  if (FModuleID < MinModuleID || FModuleID > MaxModuleID)
    throw plat::Exception("Модуль " + ElementClass().ClassName() + ": номер модуля " + IntToAnsiStr(FModuleID) +
                          " вне диапазона 1..76, контекст сеанса не может быть сохранен");
  if (!session) return nullptr;
  if (auto* context = static_cast<TClientContext*>(session->GetContext(FModuleID))) return context;
  // Two requests of one session may arrive together: only one makes it.
  std::lock_guard<std::mutex> guard(FContextLock);
  if (auto* context = static_cast<TClientContext*>(session->GetContext(FModuleID))) return context;
  TClientContext* context = GetContextClass()(this, session);
  session->SetContext(FModuleID, context, static_cast<IProjectModule*>(this));
  return context;
}

void TProjectModule::FreeClientContext(Pointer context) { plat::Free(static_cast<TClientContext*>(context)); }

void TProjectModule::SaveClientContext(Pointer context, IXMLNodes* info) {
  if (context) static_cast<TClientContext*>(context)->SaveState(info);
}

WordBool TProjectModule::CheckPingInfo(Pointer context, TText* info) {
  return OnCheckPingInfo && OnCheckPingInfo(this, context, info) ? -1 : 0;
}

// ---- object texts

AnsiString TProjectModule::GetObjectName(IClientSession* session, Integer objType, Int64 objID, Integer flags,
                                         Integer usedDate) {
  TObjectValueInfo info{objType, objID, flags, usedDate};
  AnsiString result;
  if (OnGetObjectName) {
    result = OnGetObjectName(this, session, info);
  } else if (OnGetObjectText) {
    char buffer[ObjectTextSize + 1] = {};
    TText text(buffer, sizeof buffer);
    if (OnGetObjectText(this, session, info, text)) result = text.AsAnsiString();
  }
  if (result.empty() && objID > 0) result = ReferenceText(objID);
  return result;
}

WordBool TProjectModule::GetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text,
                                       Integer flags, Integer usedDate) {
  if (!text) return 0;
  TObjectValueInfo info{objType, objID, flags, usedDate};
  text->Clear();
  bool result = true;
  if (OnGetObjectText)
    result = OnGetObjectText(this, session, info, *text);
  else if (OnGetObjectName)
    text->Assign(OnGetObjectName(this, session, info));
  if (text->IsEmpty() && objID > 0) text->Assign(ReferenceText(objID));
  return result ? -1 : 0;
}

// "%<number>" names an object by its key: no handler is asked.
NativeInt TProjectModule::NameAsReference(const char* rest) const { return AnsiStrToInt64Def(rest, 0); }

NativeInt TProjectModule::SetObjectName(IClientSession* session, Integer objType, Int64 objID,
                                        const AnsiString& name, IXMLNodes* values) {
  NativeInt result = -1;
  if (IsReferenceText(name.c_str())) {
    result = NameAsReference(name.c_str() + 1);
  } else if (OnSetObjectName) {
    result = OnSetObjectName(this, session, objType, objID, name, values);
  } else if (OnSetObjectText) {
    char buffer[ObjectTextSize + 1] = {};
    TText text(buffer, sizeof buffer);
    text.Assign(name);
    result = OnSetObjectText(this, session, objType, objID, text, values);
  }
  if (values) values->Set_IsGroup(-1);
  return result;
}

NativeInt TProjectModule::SetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text,
                                        IXMLNodes* values) {
  if (!text) return -1;
  if (!text->IsEmpty() && IsReferenceText(text->AsAnsiChar())) return NameAsReference(text->AsAnsiChar() + 1);
  if (OnSetObjectText) return OnSetObjectText(this, session, objType, objID, *text, values);
  if (OnSetObjectName) return OnSetObjectName(this, session, objType, objID, text->AsAnsiString(), values);
  return -1;
}

WordBool TProjectModule::GetObjectValues(IClientSession* session, Integer objType, IAnsiStrings* values, Int64 objID,
                                         Integer usedDate) {
  if (!OnGetObjectValues) return 0;
  TObjectValueInfo info{objType, objID, -1, usedDate};
  return OnGetObjectValues(this, session, info, values) ? -1 : 0;
}

NativeInt TProjectModule::LastObjectValue(Integer objType, Int64 objID) {
  return OnLastObjectValue ? OnLastObjectValue(this, objType, objID) : objID;
}

NativeInt TProjectModule::GetObjectParent(Integer objType, Int64 objID, Integer level) {
  return OnGetObjectParent ? OnGetObjectParent(this, objType, objID, level) : 0;
}

Integer TProjectModule::GetObjectOptions(Integer objType) {
  return OnObjectOptions ? OnObjectOptions(this, objType) : 0;
}

NativeInt TProjectModule::CreateObjectInstance(IClientSession* session, Integer objType, const AnsiString& objectName,
                                               Int64 groupID) {
  return OnCreateObject ? OnCreateObject(this, session, objType, objectName, groupID) : 0;
}

AnsiString TProjectModule::DeleteObjectInstance(IClientSession* session, Integer objType, Int64 objID) {
  return OnDeleteObject ? OnDeleteObject(this, session, objType, objID) : AnsiString();
}

WordBool TProjectModule::ValidateObject(IClientSession* session, Integer objType, Int64 oldKey, Int64 newKey,
                                        IXMLNodes* info) {
  if (!OnValidateObject) return -1;
  return OnValidateObject(this, session, objType, oldKey, newKey, info) ? -1 : 0;
}

Word TProjectModule::GetBaseObjType(Word objType) {
  return OnGetBaseObjType ? OnGetBaseObjType(this, objType) : objType;
}

WordBool TProjectModule::GetParamExchanger(TComPtr<IParamExchanger>& exchanger) {
  exchanger.Reset();
  return 0;
}

// ---- object parameters: the script parameter handler answers them; until
// the module has one, no object type has parameters.

// ---- script parameters of the module's objects, answered by its handler

TABLParamHandler* TProjectModule::Mapper() {
  std::call_once(FMapperOnce, [this] { FMapper = plat::Construct<TABLParamHandler>(this); });
  return FMapper;
}

Integer TProjectModule::GetObjParamInfo(IClientSession* session, Integer objType, const AnsiString& paramName,
                                        AnsiString& moduleIdent, Int64 objID, TText*) {
  Integer paramType = -1;
  moduleIdent.clear();
  if (!Mapper()->GetObjectParamInfo(session, objType, static_cast<NativeInt>(objID), paramName.c_str(), moduleIdent,
                                    paramType))
    return -1;
  return paramType;
}

WordBool TProjectModule::GetObjParamList(IClientSession* session, Integer objType, IAnsiStrings* list) {
  return Mapper()->GetObjectParamList(session, objType, list) ? -1 : 0;
}

AnsiString TProjectModule::GetObjParamText(IClientSession* session, Integer objType, Int64 objID,
                                           const AnsiString& paramName, Integer flags, Integer usedDate) {
  TText text;
  Mapper()->GetObjectParamText(session, objType, static_cast<NativeInt>(objID), paramName.c_str(), flags, usedDate,
                               text);
  return text.AsAnsiString();
}

Int64 TProjectModule::GetObjParamRef(IClientSession* session, Integer objType, Int64 objID,
                                     const AnsiString& paramName, Integer usedDate) {
  return Mapper()->GetObjectParamRef(session, objType, static_cast<NativeInt>(objID), paramName.c_str(), usedDate);
}

// ---- script names

void TProjectModule::MapConstant(IRelation* consts) {
  if (!OnMapConstant) return;
  TConstMapper mapper(FModuleID, consts);
  OnMapConstant(&mapper, mapper.AddConstProc());
}

void TProjectModule::MapIdentifiers(IClientSession* session, IRelation* types, IRelation* members,
                                    IParamMapper* params) {
  if (!OnMapIdentifiers) return;
  TIdentMapper mapper(session, FModuleID, types, members, params);
  OnMapIdentifiers(&mapper, mapper.MapTypeProc(), mapper.MapIdentProc(), mapper.ParamsProc(), mapper.PRMProc());
}

void TProjectModule::GetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) {
  if (OnGetResult)
    OnGetResult(this, processor, index, objType, paramCount);
  else if (processor)
    processor->ClearResult();
}

void TProjectModule::SetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) {
  if (OnSetResult) OnSetResult(this, processor, index, objType, paramCount);
}

}  // namespace qrv
