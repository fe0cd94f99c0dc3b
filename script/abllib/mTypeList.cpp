// The configuration's list of script object types: every module the
// configurator lists is asked once for the types it declares, the script
// machine adds the types of its own name space, and the list answers which
// module owns a type number, its name, and the number of a module's type
// name. Questions about one module's names ask that module each time.
#include "CodePage.h"
#include "ConfigX.h"
#include "DataList.h"
#include "Mapper.h"
#include "ModuleLoader.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "Files.h"
#include "mABLLib.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace abllib {

namespace {

// The configurator lists the configuration's modules under this kind.
constexpr Integer ModuleKind = 1;
// The print-form preview declares types on behalf of the print-form module,
// which is the one other modules should bind.
constexpr const char* PreviewCLSID = "{C35052B1-E354-4DB9-AC12-1D8E0ACEB54F}";
constexpr const char* PrintFormCLSID = "{92D717A1-78DC-11D4-A516-0000E8D9CBDB}";
// The script machine numbers its own object types in this range.
constexpr Integer FirstMachineType = 1000, LastMachineType = 1999;
constexpr Integer DateType = 2400;
constexpr const char* PlainTypeWord = "integer";

// An empty relation of the columns a module's name mapping writes.
plat::TOwned<qrv::TDataList> NewTypesRelation() {
  plat::TOwned<qrv::TDataList> types(plat::Construct<qrv::TDataList>("Types"));
  plat::TOwned<qrv::TDataList> members(plat::Construct<qrv::TDataList>("Members"));
  qrv::TABLParamHandler::InitImplRelations(types.get(), members.get());
  return types;
}

// The name of type number index among the rows; empty when none has it.
AnsiString IdentOf(qrv::TDataList* types, Integer index) {
  for (Integer i = 0; i < types->Count(); ++i) {
    const TScriptTypeRow row = TypeRowAt(types, i);
    if (row.Index == index) return row.Ident;
  }
  return {};
}

bool RowBefore(const TScriptTypeRow& a, const TScriptTypeRow& b) {
  return std::tie(a.Index, a.Info, a.ModuleID) < std::tie(b.Index, b.Info, b.ModuleID);
}

}  // namespace

bool TpmABLLib::GetImplementator(const AnsiString& clsid, TComPtr<qrv::IImplementator>& names) {
  names.Reset();
  plat::TGUID guid{};
  if (!qrv::IsValidStrGUID(clsid) || !plat::TryStringToGUID(clsid, guid)) return false;
  TComPtr<plat::IInterface> module;
  if (!CheckInterface(guid, module.PPV()) || !module) return false;
  return plat::SUCCEEDED(module->QueryInterface(qrv::IImplementator::IID, names.PPV())) && names;
}

bool TpmABLLib::GatherTypes(std::vector<TScriptTypeRow>& rows) {
  rows.clear();
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return false;
  plat::TOwned<qrv::TXMLNodes> modules(plat::Construct<qrv::TXMLNodes>());
  if (!configurator->GetInterfaceList(qrv::NodeInterface(modules.get()).Get(), ModuleKind)) return false;
  for (Integer m = 0; m < modules->GetNodeCount(); ++m) {
    plat::TGUID clsid{};
    configurator->GetCLSIDOfRef(clsid, static_cast<Integer>(modules->GetNode(m)->GetIntVal("CLSIDRef")));
    const AnsiString clsidText = plat::GUIDToString(clsid);
    TComPtr<qrv::IImplementator> names;
    // A module that cannot be bound adds nothing; the others still count.
    if (clsid == plat::TGUID{} || !GetImplementator(clsidText, names)) continue;
    plat::TOwned<qrv::TDataList> types = NewTypesRelation();
    names->MapIdentifiers(nullptr, types.get(), nullptr, nullptr);
    for (Integer i = 0; i < types->Count(); ++i) {
      TScriptTypeRow row = TypeRowAt(types.get(), i);
      // The nameless entry a module opens its global names with is no type.
      if (row.Ident.empty()) continue;
      row.CLSID = clsidText;
      rows.push_back(std::move(row));
    }
  }
  TComPtr<qrv::IABLMachine> machine;
  if (CheckInterface(machine) && machine) {
    plat::TOwned<qrv::TDataList> types = NewTypesRelation();
    if (machine->ListObjectTypes(types.get()))
      for (Integer i = 0; i < types->Count(); ++i) {
        TScriptTypeRow row = TypeRowAt(types.get(), i);
        row.ModuleID = 0;
        rows.push_back(std::move(row));
      }
  }
  return true;
}

// The cached list while it is current, else the list gathered anew (and
// cached when the configuration could list its modules).
// A cache file that cannot be written does not lose the list: the error is
// handed back for the caller to raise once the list is in use.
std::vector<TScriptTypeRow> TpmABLLib::LoadTypes(std::exception_ptr& writeError) {
  std::vector<TScriptTypeRow> rows;
  const AnsiString path = TypesCachePath();
  if (!path.empty() && ReadTypesCache(path, rows)) return rows;
  if (GatherTypes(rows)) {
    std::stable_sort(rows.begin(), rows.end(), RowBefore);
    try {
      if (!path.empty()) WriteTypesCache(path, rows);
    } catch (const std::exception&) {
      writeError = std::current_exception();
    }
  }
  return rows;
}

TpmABLLib::TScriptTypesRef TpmABLLib::EnsureTypesLoaded() {
  std::unique_lock<std::mutex> lock(FTypesLock);
  if (FTypes && !FTypes->empty()) return FTypes;
  if (FTypesBuilder == std::this_thread::get_id()) return std::make_shared<const std::vector<TScriptTypeRow>>();
  if (FTypesBuilder != std::thread::id{}) {
    // Another thread builds: its list serves this lookup too.
    FTypesBuilt.wait(lock, [this] { return FTypesBuilder == std::thread::id{}; });
    return FTypes ? FTypes : std::make_shared<const std::vector<TScriptTypeRow>>();
  }
  FTypesBuilder = std::this_thread::get_id();
  const uint64_t generation = FTypesGeneration;
  lock.unlock();
  // Built outside the lock: binding a module may start it, and a module
  // starting may ask this one about types.
  TScriptTypesRef built;
  std::exception_ptr writeError;
  try {
    built = std::make_shared<const std::vector<TScriptTypeRow>>(LoadTypes(writeError));
  } catch (...) {
    lock.lock();
    FTypesBuilder = {};
    FTypesBuilt.notify_all();
    throw;
  }
  lock.lock();
  // A change announced meanwhile makes this list stale; the next lookup
  // builds again.
  if (generation == FTypesGeneration) FTypes = built;
  FTypesBuilder = {};
  FTypesBuilt.notify_all();
  lock.unlock();
  if (writeError) std::rethrow_exception(writeError);
  return built;
}

std::vector<TScriptTypeRow> TpmABLLib::ScriptTypes() { return *EnsureTypesLoaded(); }

void TpmABLLib::TypeListChanged() {
  const AnsiString path = TypesCachePath();
  std::lock_guard<std::mutex> guard(FTypesLock);
  ++FTypesGeneration;
  FTypes.reset();
  if (!path.empty()) plat::DeleteFile(path);  // a missing file is no error
}

WordBool TpmABLLib::GetTypeList(TComPtr<qrv::IRelation>& list) {
  const TScriptTypesRef types = EnsureTypesLoaded();
  plat::TOwned<qrv::TDataList> made(TypesListRelation(*types));
  made->SetInterfaced(true);
  list = TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(made.release()));
  return plat::WordTrue;
}

namespace {

// The row of a type number, one without a mark preferred.
const TScriptTypeRow* FindTypeRow(const std::vector<TScriptTypeRow>& types, Integer objType) {
  TScriptTypeRow key;
  key.Index = objType;
  key.Info = std::numeric_limits<Integer>::min();
  key.ModuleID = std::numeric_limits<Integer>::min();
  auto first = std::lower_bound(types.begin(), types.end(), key, RowBefore);
  if (first == types.end() || first->Index != objType) return nullptr;
  for (auto it = first; it != types.end() && it->Index == objType; ++it)
    if (it->Info == 0) return &*it;
  return &*first;
}

}  // namespace

bool TpmABLLib::GetTypeCLSID(Integer objType, plat::TGUID& clsid) {
  clsid = plat::TGUID{};
  if (objType <= 0) return false;
  const TScriptTypesRef types = EnsureTypesLoaded();
  const TScriptTypeRow* row = FindTypeRow(*types, objType);
  if (row && qrv::IsValidStrGUID(row->CLSID) && plat::TryStringToGUID(row->CLSID, clsid)) return true;
  clsid = plat::TGUID{};
  return false;
}

WordBool TpmABLLib::GetObjTypeModule(Integer objType, plat::TGUID& clsid) {
  if (!GetTypeCLSID(objType, clsid)) return plat::WordFalse;
  if (clsid == plat::StringToGUID(PreviewCLSID)) clsid = plat::StringToGUID(PrintFormCLSID);
  return plat::WordTrue;
}

AnsiString TpmABLLib::GetObjTypeName(Integer objType) {
  const TScriptTypesRef types = EnsureTypesLoaded();
  if (const TScriptTypeRow* row = FindTypeRow(*types, objType)) return row->Ident;
  if (objType == DateType) return "Дата";
  if (objType < 1) return {};
  return "Тип (" + std::to_string(objType) + ")";
}

void TpmABLLib::GetModuleObjTypeName(AnsiString& name, qrv::IClientSession* session, Integer objType,
                                     const AnsiString& moduleCLSID) {
  name.clear();
  if (objType >= 0 && objType < static_cast<Integer>(std::size(ValueTypeWords))) {
    name = plat::AnsiLowerCase(ValueTypeWords[objType]);
    return;
  }
  plat::TOwned<qrv::TDataList> types = NewTypesRelation();
  if (objType >= FirstMachineType && objType <= LastMachineType) {
    TComPtr<qrv::IABLMachine> machine;
    if (!CheckInterface(machine) || !machine) return;
    name = machine->ListObjectTypes(types.get()) ? IdentOf(types.get(), objType) : AnsiString();
  } else if (!moduleCLSID.empty()) {
    TComPtr<qrv::IImplementator> names;
    if (!GetImplementator(moduleCLSID, names)) return;
    names->MapIdentifiers(session, types.get(), nullptr, nullptr);
    name = IdentOf(types.get(), objType);
  }
  if (name.empty()) name = PlainTypeWord;
}

Integer TpmABLLib::GetModuleObjType(qrv::IClientSession* session, const AnsiString& typeName,
                                    const AnsiString& moduleCLSID) {
  TComPtr<qrv::IImplementator> names;
  if (!GetImplementator(moduleCLSID, names)) return -1;
  plat::TOwned<qrv::TDataList> types = NewTypesRelation();
  names->MapIdentifiers(session, types.get(), nullptr, nullptr);
  for (Integer i = 0; i < types->Count(); ++i) {
    const TScriptTypeRow row = TypeRowAt(types.get(), i);
    if (!row.Ident.empty() && row.Ident == typeName) return row.Index;
  }
  // Not a name of the module: maybe the number itself.
  char* end = nullptr;
  const long long number = typeName.empty() ? 0 : std::strtoll(typeName.c_str(), &end, 10);
  return !typeName.empty() && end && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX
             ? static_cast<Integer>(number)
             : -1;
}

}  // namespace abllib
