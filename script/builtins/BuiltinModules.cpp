#include "BuiltinModules.h"

#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinNodes.h"
#include "BuiltinProcessors.h"
#include "CodePage.h"
#include "ConfigUpdaterX.h"
#include "DataList.h"
#include "DataMan.h"
#include "Mapper.h"
#include "ProjectX.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace qrv::abl {

namespace {

enum TModulesGlobal : Integer { gpPrograms = 1088, gpProgramManager = 1099, gpModuleByClass = 1124 };

enum TModuleMember : Integer {
  mmOwnName = 1390,
  mmName = 1391,
  mmClass = 1392,
  mmDataList = 1393,
  mmVersion = 1394,
  mmConnection = 1395,
  mmWebRequest = 1396,
  mmDescribe = 1397,
  mmIdent = 1398,
  mmCode = 1399,
  mmFindData = 1400,
  mmSaveConfig = 1401,
  mmLoadConfig = 1402,
};

enum TProgramManagerMember : Integer { pmBeginLoad = 1321, pmEndLoad = 1322, pmFindProgram = 1323 };

// The handle of both marker objects: anything but no object.
constexpr NativeInt MarkerHandle = 1;

// ---- finding the module of an entry

Integer ModuleEntry(const TBuiltinCall& call) {
  return static_cast<Integer>(static_cast<std::uint32_t>(reinterpret_cast<NativeInt>(call.Processor.Obj)));
}

TComPtr<IConfigurator> Configurator(TBuiltinCall& call) {
  TComPtr<IConfigurator> configurator;
  if (!call.Context || !call.Context->CheckInterface(configurator)) configurator.Reset();
  return configurator;
}

// The class of the entry's module; the empty identifier when the entry
// names none or there is no configuration service.
TGUID ModuleClass(TBuiltinCall& call) {
  TGUID clsid{};
  const TComPtr<IConfigurator> configurator = Configurator(call);
  if (!configurator) return clsid;
  const Integer ref = configurator->GetRefOfInterface(ModuleEntry(call));
  if (ref != 0) configurator->GetCLSIDOfRef(clsid, ref);
  return clsid;
}

// The module of class clsid as the configuration binds it, seen as I; nil
// when there is none or it does not offer I.
template <class I>
TComPtr<I> ModuleAs(TBuiltinCall& call, const TGUID& clsid) {
  TComPtr<I> result;
  TComPtr<IInterface> found;
  if (clsid == TGUID{} || !call.Context || !call.Context->CheckInterface(clsid, found.PPV()) || !found) return result;
  if (!plat::SUCCEEDED(found->QueryInterface(I::IID, result.PPV()))) result.Reset();
  return result;
}

TComPtr<IProjectModule> BoundModule(TBuiltinCall& call) { return ModuleAs<IProjectModule>(call, ModuleClass(call)); }

TComPtr<IImplementator> ScriptSide(const TComPtr<IProjectModule>& module) {
  TComPtr<IImplementator> names;
  if (module && !plat::SUCCEEDED(module->QueryInterface(IImplementator::IID, names.PPV()))) names.Reset();
  return names;
}

// ---- the members

void ModuleName(TBuiltinCall& call) {
  const TComPtr<IConfigurator> configurator = Configurator(call);
  call.SetTextResult(configurator ? configurator->GetInterfaceDescription(ModuleEntry(call)) : AnsiString());
}

void ModuleVersion(TBuiltinCall& call) {
  const TComPtr<IProjectModule> module = BoundModule(call);
  const auto version = static_cast<std::uint32_t>(module ? module->Version() : 0);
  call.Processor.SetIntResult(call.IntParam(0) != 0 ? version >> 16 : version & 0xFFFF);
}

void ModuleIdent(TBuiltinCall& call) {
  const TComPtr<IProjectModule> module = BoundModule(call);
  if (module) call.SetTextResult(module->GetModuleIdent());
  else call.Processor.ClearResult();
}

void ModuleCode(TBuiltinCall& call) {
  const TComPtr<IImplementator> names = ScriptSide(BoundModule(call));
  if (names) call.Processor.SetIntResult(names->Get_ModuleID());
  else call.Processor.ClearResult();
}

// No module of the system tells scripts of a list of its data, so the list
// keeps what it had; the argument is still checked like any list.
void ModuleDataList(TBuiltinCall& call) { CheckedParam(call, 0, &IsListObject); }

void FindModuleData(TBuiltinCall& call) {
  const TComPtr<IProjectModule> module = BoundModule(call);
  plat::TObject* found = nullptr;
  if (!module || !module->GetDataManager(plat::AnsiToUnicode(call.TextParam(0)), found)) found = nullptr;
  ReturnLentOrNone(call, dynamic_cast<TDataManager*>(found));
}

// The request's parameters as comma text: a list's lines are joined into
// it (a line with a space or a comma goes in quotes), anything else is
// taken as already written that way.
void SetRequestParams(TBuiltinCall& call, TXMLRequest& request) {
  if (call.Processor.GetParamType(1) == vtObj) {
    const auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 1, &IsListObject));
    if (list) request.Set_ParamString(list->GetCommaText());
    return;
  }
  request.Set_ParamString(call.TextParam(1));
}

// Who answers a web request: the entry's module, or for entry 0 the
// session's own commands.
TComPtr<IProjectElement> WebHandler(TBuiltinCall& call) {
  if (ModuleEntry(call) != 0) return ModuleAs<IProjectElement>(call, ModuleClass(call));
  TComPtr<IProjectElement> element;
  IClientSession* session = call.Session();
  if (!session || !plat::SUCCEEDED(session->QueryInterface(IProjectElement::IID, element.PPV()))) element.Reset();
  return element;
}

AnsiString WebRequest(TBuiltinCall& call) {
  const TComPtr<IProjectElement> handler = WebHandler(call);
  if (!handler) return AnsiString();
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Token(call.TextParam(0));
  SetRequestParams(call, *request);
  if (!handler->HandleRequest(call.Session(), request.get())) return AnsiString();
  TXMLNodes* result = request->NodeByName("Result", false);
  if (!result) return AnsiString();
  AnsiString text;
  bool utf8 = false;
  result->SaveXMLNodes(text, utf8, 0, false);
  return text;
}

// The module reads a posted tree from the request's own data, so the tree
// is written there raw, with nothing around it.
bool SaveConfigObject(TBuiltinCall& call) {
  auto* tree = static_cast<TXMLNodes*>(CheckedParam(call, 0, &IsNodeObject));
  // The module reads the key as a 32-bit number: a wider one would name
  // another set.
  const Int64 key = call.IntParam(1);
  if (key < std::numeric_limits<Integer>::min() || key > std::numeric_limits<Integer>::max())
    throw plat::Exception("Ключ объекта конфигурации вне допустимых пределов");
  const TComPtr<IProjectModule> module = tree ? BoundModule(call) : TComPtr<IProjectModule>();
  if (!module) return false;
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Token("SaveConfigNodes");
  if (key != 0) request->Set_Param("NodeID", std::to_string(key));
  request->Set_Param("Path", call.TextParam(2));
  tree->SaveRawStream(request->Data());
  if (!module->HandleRequest(call.Session(), request.get())) return false;
  TXMLNodes* result = request->NodeByName("Result", false);
  if (!result || !result->HasData()) return false;
  // A module that finds nothing to write hands the tree back as it came
  // (perhaps renamed): that is no success.
  plat::TMemoryStream* data = result->Data();
  data->SetPosition(0);
  TXMLNodes answer;
  answer.LoadRawStream(data);
  answer.SetName(tree->Name());
  plat::TMemoryStream sent, back;
  tree->SaveRawStream(&sent);
  answer.SaveRawStream(&back);
  if (sent.Size() == back.Size() &&
      std::equal(static_cast<const char*>(sent.Memory()), static_cast<const char*>(sent.Memory()) + sent.Size(),
                 static_cast<const char*>(back.Memory())))
    return false;
  data->SetPosition(0);
  tree->LoadRawStream(data);
  return true;
}

// Loading an object changes the configuration (programs, parameter sets,
// registry entries), so it asks the same right the client's command does.
Integer LoadConfigObject(TBuiltinCall& call) {
  if (!MayChangeConfiguration(call.Session())) throw plat::Exception("Недостаточно прав для изменения конфигурации");
  auto* tree = static_cast<TXMLNodes*>(CheckedParam(call, 0, &IsNodeObject));
  const TComPtr<IConfigUpdater> updater = tree ? ModuleAs<IConfigUpdater>(call, ModuleClass(call)) : nullptr;
  return updater ? updater->ImportConfigObject(call.Session(), NodeInterface(tree).Get(), call.TextParam(1)) : 0;
}

// ---- the description of the name space

struct TNamedMember {
  AnsiString Name;
  Integer Number = 0;
  Integer ResType = 0;
  bool ReadOnly = true;
  std::vector<AnsiString> Params;
};
struct TNamedType {
  AnsiString Name;
  Integer Number = 0;
  Integer Options = 0;
  Integer Parent = 0;
  std::vector<TNamedMember> Members;
};
using TNameSpace = std::vector<TNamedType>;

// Everything the library itself declares, as a script is compiled against.
TNameSpace LibraryNames() {
  TNameSpace names;
  MapScriptIdentifiers(
      [&names](const AnsiString& ident, Integer index, Integer inhObj, Integer) {
        const auto packed = static_cast<std::uint32_t>(index);
        names.push_back({ident, static_cast<Integer>(packed & 0xFFFF), static_cast<Integer>(packed >> 16), inhObj, {}});
      },
      [&names](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
               const TCheckSessionProc&) {
        const std::unique_ptr<TAnsiStrings> owned(params);
        TNamedMember member{ident, index, resType, readOnly, {}};
        for (Integer i = 0; owned && i < owned->Count(); ++i) member.Params.push_back(owned->Strings(i));
        if (!names.empty()) names.back().Members.push_back(std::move(member));
      });
  return names;
}

// Collects the parameter names a module reports for the member row being
// written; the row is the members table's current record.
class TParamNames : public plat::TObject, public IParamMapper {
 public:
  explicit TParamNames(TDataList& members) : FMembers(members) {}
  plat::HRESULT QueryInterface(const TGUID&, void** obj) override {
    if (obj) *obj = nullptr;
    return plat::E_NOINTERFACE;
  }
  Integer _AddRef() override { return 0; }
  Integer _Release() override { return 0; }
  void MapParam(const char* name, Integer) override { Names[FMembers.GetRecord()].push_back(name ? name : ""); }

  std::map<const void*, std::vector<AnsiString>> Names;

 private:
  TDataList& FMembers;
};

// What one module maps for scripts, read back from the tables it fills.
TNameSpace ModuleNames(TBuiltinCall& call, IImplementator& names) {
  const plat::TOwned<TDataList> types(plat::Construct<TDataList>("Types"));
  const plat::TOwned<TDataList> members(plat::Construct<TDataList>("Members"));
  TABLParamHandler::InitImplRelations(types.get(), members.get());
  TParamNames params(*members);
  names.MapIdentifiers(call.Session(), types.get(), members.get(), &params);
  enum { tIdent, tIndex, tInhObj, tModuleID, tInfo };
  enum { mTypeIndex, mIdent, mIndex, mReadOnly, mResType };
  TNameSpace result;
  for (Integer i = 0; i < types->Count(); ++i) {
    void* rec = types->Items(i);
    result.push_back({types->GetSector(tIdent)->GetBufString(rec), types->GetSector(tIndex)->GetBufInteger(rec),
                      types->GetSector(tInfo)->GetBufInteger(rec), types->GetSector(tInhObj)->GetBufInteger(rec), {}});
  }
  for (Integer i = 0; i < members->Count(); ++i) {
    void* rec = members->Items(i);
    const Integer type = members->GetSector(mTypeIndex)->GetBufInteger(rec);
    auto owner = std::find_if(result.begin(), result.end(), [type](const TNamedType& t) { return t.Number == type; });
    if (owner == result.end()) continue;
    TNamedMember member{members->GetSector(mIdent)->GetBufString(rec), members->GetSector(mIndex)->GetBufInteger(rec),
                        members->GetSector(mResType)->GetBufInteger(rec),
                        members->GetSector(mReadOnly)->GetBufBoolean(rec) != 0, {}};
    if (auto found = params.Names.find(rec); found != params.Names.end()) member.Params = found->second;
    owner->Members.push_back(std::move(member));
  }
  return result;
}

void WriteMember(TXMLNodes& typeNode, const TNamedMember& member) {
  TXMLNodes* node = typeNode.NodeByName(member.Name, true);
  node->SetTag(member.Number);
  node->SetIntVal("ResType", member.ResType);
  node->SetIntVal("ReadOnly", member.ReadOnly ? 1 : 0);
  if (member.Params.empty()) return;
  TXMLNodes* params = node->NodeByName("params", true);
  params->ClearNodes();
  params->Clear();
  for (const AnsiString& name : member.Params) params->Add(name);
}

void WriteNames(TXMLNodes& tree, TNameSpace names) {
  std::stable_sort(names.begin(), names.end(), [](const TNamedType& a, const TNamedType& b) {
    return a.Number != b.Number ? a.Number < b.Number : a.Options < b.Options;
  });
  for (TNamedType& type : names) {
    TXMLNodes* node = tree.NodeByName(type.Name.empty() ? AnsiString("functions") : "objects\\" + type.Name, true);
    node->SetIntVal("inherited", type.Parent < 0 ? 0 : type.Parent);
    node->SetIntVal("info", type.Options);
    node->SetTag(type.Number);
    std::stable_sort(type.Members.begin(), type.Members.end(),
                     [](const TNamedMember& a, const TNamedMember& b) { return a.Name < b.Name; });
    for (const TNamedMember& member : type.Members)
      if (!member.Name.empty()) WriteMember(*node, member);
  }
}

void DescribeNames(TBuiltinCall& call) {
  auto* tree = static_cast<TXMLNodes*>(CheckedParam(call, 0, &IsNodeObject));
  if (!tree) return;
  const TComPtr<IProjectModule> module = ModuleEntry(call) != 0 ? BoundModule(call) : TComPtr<IProjectModule>();
  const TComPtr<IImplementator> names = ScriptSide(module);
  // Only entry 0 stands for the whole library; a module without names of
  // its own describes nothing.
  if (ModuleEntry(call) != 0 && !names) return;
  if (!names) return WriteNames(*tree, LibraryNames());
  TNameSpace described = ModuleNames(call, *names);
  tree->SetValue("WEBIDENT", module->GetModuleIdent());
  tree->SetTag(names->Get_ModuleID());
  WriteNames(*tree, std::move(described));
}

// Members that reach outside the script do nothing in a debugger's watch.
bool RefusedInWatch(TBuiltinCall& call) {
  if (!call.Watching()) return false;
  call.Processor.DisableWatch();
  return true;
}

// "МодульПоКлассу": only a class identifier text in braces is looked up.
void ModuleByClass(TBuiltinCall& call) {
  TGUID clsid{};
  const AnsiString text = call.TextParam(0);
  const TComPtr<IConfigurator> configurator =
      !text.empty() && text.front() == '{' && plat::TryStringToGUID(text, clsid) ? Configurator(call)
                                                                                : TComPtr<IConfigurator>();
  // A look-up only reads: an unknown class must not be added to the
  // configuration.
  const Integer ref = configurator ? configurator->FindRefOfCLSID(clsid) : 0;
  const Integer entry = ref != 0 ? configurator->GetInterfaceOfRef(ref) : 0;
  call.Processor.SetPtrResult(reinterpret_cast<Pointer>(static_cast<NativeInt>(entry)));
}

}  // namespace

const TBuiltinMember ModuleMembers[12] = {
    {"Наименование", mmName, 3, true, ""},
    {"Класс", mmClass, 3, true, ""},
    {"СписокДанных", mmDataList, 0, true, "Список:1190"},
    {"Версия", mmVersion, 1, true, "[Конфигурация]:1"},
    {"Подключение", mmConnection, 1300, true, ""},
    {"ОбработатьВЕБЗапрос", mmWebRequest, 3, true, "Выражение:3|Параметры:1190"},
    {"ОписаниеABL", mmDescribe, 0, true, "Узлы:1440"},
    {"Идентификатор", mmIdent, 3, true, ""},
    {"Код", mmCode, 1, true, ""},
    {"НайтиДанные", mmFindData, 1478, true, "Идентификатор:3"},
    {"СохранитьОбъектКонфигурации", mmSaveConfig, 1, true, "Узлы:1440|Ключ:1|[Имя]:3"},
    {"ЗагрузитьОбъектКонфигурации", mmLoadConfig, 1, true, "Узлы:1440|Имя:3"},
};

const TBuiltinMember ProgramManagerMembers[3] = {
    {"НачатьЗагрузкуПрограмм", pmBeginLoad, 0, true, ""},
    {"ЗакончитьЗагрузкуПрограмм", pmEndLoad, 0, true, ""},
    {"НайтиПрограмму", pmFindProgram, 2001, true, "Наименование:3"},
};


bool ModulesGlobalGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpPrograms:
    case gpProgramManager: call.Processor.SetPtrResult(reinterpret_cast<Pointer>(MarkerHandle)); return true;
    case gpModuleByClass: ModuleByClass(call); return true;
    default: return false;
  }
}

bool ModuleGet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case mmOwnName:
    case mmName: ModuleName(call); return true;
    case mmClass: call.SetTextResult(plat::GUIDToString(ModuleClass(call))); return true;
    case mmDataList: ModuleDataList(call); return true;
    case mmVersion: ModuleVersion(call); return true;
    // No module says which connection is its own: the main one.
    case mmConnection: p.SetPtrResult(nullptr); return true;
    case mmWebRequest:
      if (!RefusedInWatch(call)) call.SetTextResult(WebRequest(call));
      return true;
    case mmDescribe:
      if (!RefusedInWatch(call)) DescribeNames(call);
      return true;
    case mmIdent: ModuleIdent(call); return true;
    case mmCode: ModuleCode(call); return true;
    case mmFindData: FindModuleData(call); return true;
    case mmSaveConfig:
      if (!RefusedInWatch(call)) p.SetBoolRes(SaveConfigObject(call));
      return true;
    case mmLoadConfig:
      if (!RefusedInWatch(call)) p.SetIntResult(LoadConfigObject(call));
      return true;
    default: return false;
  }
}

bool ProgramManagerGet(TBuiltinCall& call) {
  switch (call.Index) {
    case pmBeginLoad:
    case pmEndLoad: return true;
    case pmFindProgram:
      SetNumberObjectResult(call.Processor, call.Context ? call.Context->FindProgramByTitle(call.TextParam(0)) : 0);
      return true;
    default: return false;
  }
}

}  // namespace qrv::abl
