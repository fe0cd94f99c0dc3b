#include "Mapper.h"

#include "Collation.h"
#include "DataList.h"
#include "DateTime.h"
#include "FieldKinds.h"
#include "FormatText.h"
#include "ParamObjects.h"
#include "ParamProcessor.h"
#include "ProjectModule.h"
#include "RegistryX.h"
#include "StrUtils.h"
#include "ValueTexts.h"

#include <algorithm>
#include <vector>

namespace qrv {

namespace {

constexpr const char* ExtensionModulesPath = "Конфигурация\\Модули расширений";
// A walk that passes this many names is logged and stops for that module.
constexpr Integer ParamListWarnCount = 1024;
// Width of the cached parameter name; longer names are cut as the cache
// column cuts them.
constexpr size_t ParamIdentWidth = 64;
// The noted type Info bit that keeps the asked type as the found one.
constexpr Integer InfoKeepAskedType = 2;

// Columns of the types and members tables.
enum TTypeColumn { tcIdent, tcIndex, tcInhObj, tcModuleID, tcInfo, tcDefProp };
enum TMemberColumn { mcTypeIndex, mcIdent, mcIndex, mcReadOnly, mcResType, mcParams, mcProgID };

Integer IntAt(IRelation* relation, Integer column) { return relation->Get_Sector(column)->Get_AsInteger(); }
AnsiString TextAt(IRelation* relation, Integer column) { return relation->Get_Sector(column)->Get_AsString(); }

// Moves relation to the type numbered index; false when it has none.
bool SeekType(IRelation* types, Integer index) {
  for (Integer i = 0; i < types->Get_RecordCount(); ++i) {
    types->Set_RecordIndex(i);
    if (IntAt(types, tcIndex) == index) return true;
  }
  return false;
}

bool SeekMember(IRelation* members, Integer typeIndex, const AnsiString& name) {
  for (Integer i = 0; i < members->Get_RecordCount(); ++i) {
    members->Set_RecordIndex(i);
    if (IntAt(members, mcTypeIndex) == typeIndex && plat::AnsiSameText(TextAt(members, mcIdent), name)) return true;
  }
  return false;
}

bool InChain(const std::vector<Integer>& list, Integer value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Shared or exclusive section of the handler's lock, ended on every path.
class TReadScope {
 public:
  explicit TReadScope(TABLParamHandler* h) : FHandler(h) { FHandler->BeginRead(); }
  ~TReadScope() { FHandler->EndRead(); }

 private:
  TABLParamHandler* FHandler;
};

class TWriteScope {
 public:
  explicit TWriteScope(TABLParamHandler* h) : FHandler(h) { FHandler->BeginWrite(); }
  ~TWriteScope() { FHandler->EndWrite(); }

 private:
  TABLParamHandler* FHandler;
};

// The two tables a module's MapIdentifiers fills, made afresh per question.
struct TImplTables {
  plat::TOwned<TDataList> Types{plat::Construct<TDataList>("Types")};
  plat::TOwned<TDataList> Members{plat::Construct<TDataList>("Members")};
  TImplTables() { TABLParamHandler::InitImplRelations(Types.get(), Members.get()); }
  void Clear() {
    Types->Clear();
    Members->Clear();
  }
};

// A field of the module labelled with the parameter's name may tell which
// objects the parameter holds: a project-type field by its tag and module,
// a parameter-object field by its own type. It answers for the member's
// result type, or for any type when the generic member serves the name.
bool OwnerFieldKind(TProjectModule* owner, const char* paramName, bool isPRM, TParamObjectInfo& info) {
  for (Integer i = 0; i < owner->ComponentCount(); ++i) {
    auto* field = dynamic_cast<TDataField*>(owner->Components(i));
    if (!field || !plat::AnsiSameText(field->DisplayLabel(), paramName)) continue;
    if (auto* typed = dynamic_cast<TPrjTypeField*>(field)) {
      const auto type = static_cast<Integer>(typed->Tag());
      if (type != info.DataType && !isPRM) continue;
      info.DataType = type;
      info.Ident = typed->StrGUID();
      return true;
    }
    if (auto* param = dynamic_cast<TParamObjectField*>(field)) {
      if (param->ParamObjType() != info.DataType && !isPRM) continue;
      info.DataType = param->ParamObjType();
      info.Ident = param->Identifier();
      return true;
    }
  }
  return false;
}

bool NameOffered(const AnsiString& name) {
  return name.find("ить") == AnsiString::npos && name.find("ать") == AnsiString::npos;
}

}  // namespace

// What a successful search of one module found.
struct TABLParamHandler::TSearch {
  TImplTables Tables;
  TParamMapper Mapper{nullptr};
  AnsiString Module;
  Integer FoundType = 0;
  Integer Index = 0;
  Integer ResType = 0;
  Integer Params = 0;
  bool ResTypeKnown = false;  // the module's tables hold a type numbered ResType
  TSearch() : Mapper(Tables.Members.get()) {}
};

bool TABLParamHandler::TKeyLess::operator()(const std::pair<Integer, AnsiString>& a,
                                            const std::pair<Integer, AnsiString>& b) const {
  if (a.first != b.first) return a.first < b.first;
  return plat::AnsiCompareText(a.second, b.second) < 0;
}

TABLParamHandler::TABLParamHandler(plat::TComponent* owner) : TProjectComponent(owner) {}

TABLParamHandler::~TABLParamHandler() = default;

TProjectModule* TABLParamHandler::OwnerModule() const { return dynamic_cast<TProjectModule*>(Owner()); }

bool TABLParamHandler::CheckInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  TProjectModule* module = OwnerModule();
  return module && module->CheckInterface(iid, obj) && *obj;
}

bool TABLParamHandler::CheckImplementator(const char* module, TComPtr<IImplementator>& impl) {
  impl.Reset();
  TGUID clsid{};
  if (!module || !plat::TryStringToGUID(module, clsid)) return false;
  TComPtr<IInterface> object;
  if (!CheckInterface(clsid, object.PPV())) return false;
  return plat::SUCCEEDED(object->QueryInterface(IImplementator::IID, impl.PPV())) && impl;
}

void TABLParamHandler::CheckLinkedModules() {
  TProjectModule* module = OwnerModule();
  if (FModules || !module) return;
  TWriteScope write(this);
  if (FModules) return;  // another thread built it while this one waited
  auto modules = std::make_unique<TAnsiStrings>();
  const AnsiString own = module->ElementClass().StrGUID();
  modules->Add(own);
  TComPtr<IConfigRegistry> registry;
  TComPtr<IConfigurator> configurator;
  if (CheckInterface(IConfigRegistry::IID, registry.PPV()) && CheckInterface(IConfigurator::IID, configurator.PPV())) {
    TComPtr<IRegistryKey> key = registry->OpenKey(AnsiString());
    TComPtr<IRegistryNode> node = key ? key->Get_Node(ExtensionModulesPath) : nullptr;
    const AnsiString name = configurator->GetModuleNameOfCLSID(plat::StringToGUID(own));
    if (node && !name.empty() && node->EntryExists(name)) {
      TAnsiStrings lines;
      lines.SetText(node->EntryByName(name)->Get_AsString());
      for (Integer i = 0; i < lines.Count(); ++i) {
        TGUID clsid{};
        configurator->GetCLSIDOfIdent(clsid, lines.Strings(i), 1);
        if (clsid != TGUID{}) modules->Add(GUIDToAnsiStr(clsid));
      }
    }
  }
  FModules = std::move(modules);
}

void TABLParamHandler::InitImplRelations(TDataList* types, TDataList* members) {
  types->AddSectors({NewSector("Ident", sdtChar, 64), NewSector("Index", sdtInt), NewSector("InhObj", sdtInt),
                     NewSector("ModuleID", sdtInt), NewSector("Info", sdtInt), NewSector("DefProp", sdtInt)});
  types->Open();
  // Some modules' member names run past 32 letters; they are kept whole.
  members->AddSectors({NewSector("TypeIndex", sdtInt), NewSector("Ident", sdtChar, 64), NewSector("Index", sdtInt),
                       NewSector("ReadOnly", sdtBool), NewSector("ResType", sdtInt),
                       NewSector("Params", sdtInt), NewSector("ProgID", sdtInt)});
  members->Open();
}

// ---- finding a parameter ------------------------------------------------------------------

TParamRecord* TABLParamHandler::FindRecord(Integer objType, const AnsiString& ident) {
  if (!FParams) return nullptr;
  auto it = FParams->find({objType, ident});
  return it == FParams->end() ? nullptr : it->second.get();
}

bool TABLParamHandler::SearchModules(IClientSession* session, Integer objType, const AnsiString& name,
                                     TSearch& search) {
  for (Integer m = 0; FModules && m < FModules->Count(); ++m) {
    const AnsiString module = FModules->Strings(m);
    TComPtr<IImplementator> impl;
    if (!CheckImplementator(module.c_str(), impl)) continue;
    search.Tables.Clear();
    impl->MapIdentifiers(session, search.Tables.Types.get(), search.Tables.Members.get(), &search.Mapper);
    IRelation* types = search.Tables.Types.get();
    IRelation* members = search.Tables.Members.get();
    // The chain of types from the asked one up through its parents.
    std::vector<Integer> chain;
    Integer t = objType & 0xFFFF, note = 0;
    while (SeekType(types, t)) {
      if (!InChain(chain, t)) {
        note = IntAt(types, tcInfo);
        chain.push_back(t);
      }
      const Integer parent = IntAt(types, tcInhObj);
      if (parent == t || InChain(chain, parent)) break;
      note = 0;
      t = parent;
    }
    for (Integer type : chain) {
      if (!SeekMember(members, type, name)) continue;
      search.Module = module;
      search.FoundType = (note & InfoKeepAskedType) ? objType : type;
      search.Index = IntAt(members, mcIndex) & 0xFFFF;
      search.ResType = IntAt(members, mcResType);
      search.Params = IntAt(members, mcParams);
      search.ResTypeKnown = SeekType(types, search.ResType);
      return true;
    }
  }
  return false;
}

void TABLParamHandler::FillFromMember(IClientSession* session, TParamRecord& rec, const TSearch& search) {
  rec.ObjType = search.FoundType;
  rec.Index = search.Index;
  rec.ResType = search.ResType;
  rec.Module = search.Module.substr(0, 39);
  rec.Count = search.Params;
  if (rec.ResType >= 5) {
    if (!search.ResTypeKnown) return;
    rec.CLSID = search.Module;
    rec.DataType = rec.ResType;
    rec.Found = true;
  } else if (rec.ResType == 1 || rec.ResType == 2) {
    rec.DataType = rec.ResType == 1 ? 5 : 6;
    TProjectModule* owner = OwnerModule();
    if (owner && owner->OnGetObjParamInfo) {
      TParamObjectInfo info;
      info.DataType = rec.ObjType;
      info.Ident = rec.Ident;
      if (owner->OnGetObjParamInfo(owner, session, info)) rec.DataType = info.DataType;
    }
    rec.Found = true;
  } else if (rec.ResType == 3) {
    rec.DataType = 2655;
    rec.CLSID = TextResultModule;
    rec.Found = true;
  } else {
    rec.DataType = rec.ObjType;
    rec.Found = true;
  }
}

std::unique_ptr<TParamRecord> TABLParamHandler::MakeRecord(IClientSession* session, Integer objType,
                                                           const AnsiString& ident) {
  auto rec = std::make_unique<TParamRecord>();
  rec->FixType = objType;
  rec->ObjType = objType;
  rec->Ident = ident;
  CheckLinkedModules();
  auto search = std::make_unique<TSearch>();
  if (SearchModules(session, objType, ident, *search)) {
    FillFromMember(session, *rec, *search);
  } else if (SearchModules(session, objType, GenericParamMember, *search)) {
    rec->ObjType = search->FoundType;
    rec->Index = search->Index;
    rec->ResType = search->ResType;
    rec->IsPRM = true;
    rec->Module = search->Module.substr(0, 39);
  }
  return rec;
}

bool TABLParamHandler::CheckParams(IClientSession* session, Integer objType, const char* ident, TParamRecord*& rec) {
  const AnsiString name = AnsiString(ident ? ident : "").substr(0, ParamIdentWidth);
  TReadScope read(this);
  rec = FindRecord(objType, name);
  if (rec) return true;
  TWriteScope write(this);
  // Look again: the upgrade lets other writers in first.
  rec = FindRecord(objType, name);
  if (rec) return true;
  std::unique_ptr<TParamRecord> made = MakeRecord(session, objType, name);
  if (!FParams) FParams = std::make_unique<TCache>();
  rec = made.get();
  (*FParams)[{objType, name}] = std::move(made);
  return true;
}

// ---- data type of a parameter ---------------------------------------------------------

bool TABLParamHandler::KindOfDataType(const char* column, const AnsiString& value, TParamObjectInfo& info) {
  TComPtr<IParamSettings> settings;
  if (!CheckInterface(IParamSettings::IID, settings.PPV())) return false;
  TComPtr<IRelation> kinds;
  if (!settings->GetParamList(nullptr, 0, kinds, 2, 0) || !kinds) return false;
  TComPtr<ISector> key = kinds->SearchSector(column, 0);
  if (!key) return false;
  for (Integer i = 0; i < kinds->Get_RecordCount(); ++i) {
    kinds->Set_RecordIndex(i);
    if (!plat::AnsiSameText(key->Get_AsString(), value)) continue;
    info.DataType = kinds->Get_Sector(3)->Get_AsInteger();
    info.Ident = kinds->Get_Sector(4)->Get_AsString();
    return true;
  }
  return false;
}

void TABLParamHandler::ResolveInfo(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                                   const TParamRecord& rec, TParamObjectInfo& info) {
  TProjectModule* owner = OwnerModule();
  if (owner && owner->OnGetObjParamInfo) {
    info.DataType = objType;
    info.Ident = paramName;
    info.ObjRef = objID;
    if (owner->OnGetObjParamInfo(owner, session, info)) return;
    info = TParamObjectInfo();
  }
  info.DataType = rec.ResType;
  if (owner && OwnerFieldKind(owner, paramName, rec.IsPRM, info)) return;
  if (info.DataType != 0 && KindOfDataType("DataType", std::to_string(info.DataType), info)) return;
  if (info.DataType == ParamTypeDate) {
    info.DataType = 4;
  } else if (info.DataType >= 5000 && info.DataType <= 5999) {
    info.Ident = FixedTypesModule;
  } else if (!(rec.IsPRM && KindOfDataType("ShortName", paramName, info))) {
    info.DataType = -1;
    info.Ident.clear();
  }
}

bool TABLParamHandler::CheckParamInfo(IClientSession* session, Integer objType, NativeInt objID,
                                      const char* paramName, TParamRecord*& rec, TParamObjectInfo& info) {
  if (!CheckParams(session, objType, paramName, rec)) return false;
  info = TParamObjectInfo();
  TReadScope read(this);
  if (rec->Found) {
    info.DataType = rec->DataType;
    info.Ident = rec->CLSID;
    return true;
  }
  ResolveInfo(session, objType, objID, paramName, *rec, info);
  TWriteScope write(this);
  if (!rec->Found) {  // another thread may have resolved it meanwhile: keep the first answer
    rec->DataType = info.DataType;
    if (info.DataType > 1999) rec->CLSID = info.Ident;
    rec->Found = true;
  }
  return true;
}

// ---- computing a parameter --------------------------------------------------------------

bool TABLParamHandler::CheckResult(IProcessor* processor, const char* paramName, Integer objType, Integer usedDate,
                                   TParamRecord*& rec) {
  TComPtr<IClientSession> session = processor->GetSession();
  if (!CheckParams(session.Get(), objType, paramName, rec)) return false;
  TComPtr<IImplementator> impl;
  if (!CheckImplementator(rec->Module.c_str(), impl)) return false;
  Integer paramCount = 0;
  if (rec->IsPRM) {
    paramCount = usedDate >= 1 ? 2 : 1;
    processor->CheckParamCount(paramCount);
    processor->GetStrParam(0)->Assign(paramName);
    if (usedDate >= 1) processor->SetPtrParam(1, reinterpret_cast<Pointer>(static_cast<NativeInt>(usedDate)));
  } else if (usedDate >= 1 && rec->Count >= 1) {
    paramCount = rec->Count;
    processor->CheckParamCount(paramCount);
    processor->SetPtrParam(paramCount - 1, reinterpret_cast<Pointer>(static_cast<NativeInt>(usedDate)));
  } else {
    processor->CheckParamCount(0);
  }
  impl->GetResult(processor, rec->Index, static_cast<Word>(rec->ObjType), static_cast<Word>(paramCount));
  return true;
}

Integer TABLParamHandler::TemporaryObject(IClientSession* session, const char* text) {
  if (!text || !*text) return 0;
  TComPtr<IABLMapper> mapper;
  if (!CheckInterface(IABLMapper::IID, mapper.PPV())) return 0;
  return mapper->TemporaryObject(session, text);
}

AnsiString TABLParamHandler::FloatText(const TParamRecord&, Integer dataType, double value, bool& zeroDate) const {
  zeroDate = false;
  switch (dataType) {
    case 0: return UnitMoneyToText(value, false, false);
    case 17: return UnitQuantityToText(value, 3, false);
    case 19:
      zeroDate = value == 0;
      return zeroDate ? AnsiString() : plat::DateTimeToStr(value);
    default: return plat::FloatToStrG(value, 15);
  }
}

NativeInt TABLParamHandler::GetObjectParamRef(IClientSession* session, Integer objType, NativeInt objID,
                                              const char* paramName, Integer usedDate) {
  TComPtr<TParamProcessor> frame(plat::Construct<TParamProcessor>(session, TFrameObjects::None));
  frame->SetObj(reinterpret_cast<Pointer>(objID));
  TReadScope read(this);
  TParamRecord* rec = nullptr;
  if (!CheckResult(frame.Get(), paramName, objType, usedDate, rec)) return 0;
  switch (rec->ResType) {
    case 1: return frame->GetIntResult();
    case 2: {
      bool zeroDate = false;
      const AnsiString text = FloatText(*rec, rec->DataType, frame->GetFltResult(), zeroDate);
      return zeroDate ? 0 : TemporaryObject(session, text.c_str());
    }
    case 3:
      if (rec->DataType == 10) return frame->GetIntResult();
      return TemporaryObject(session, frame->GetStrResult()->AsAnsiString().c_str());
    default: return reinterpret_cast<NativeInt>(frame->GetPtrResult());
  }
}

bool TABLParamHandler::GetObjectParamText(IClientSession* session, Integer objType, NativeInt objID,
                                          const char* paramName, Integer flags, Integer usedDate, TText& text) {
  TComPtr<TParamProcessor> frame(plat::Construct<TParamProcessor>(session, TFrameObjects::None));
  frame->SetObj(reinterpret_cast<Pointer>(objID));
  TReadScope read(this);
  TParamRecord* rec = nullptr;
  if (!CheckResult(frame.Get(), paramName, objType, usedDate, rec)) return false;
  TParamObjectInfo info;
  if (rec->ResType == 3 || !CheckParamInfo(session, objType, objID, paramName, rec, info)) {
    text.Assign(frame->GetStrResult()->AsAnsiString());
  } else if (rec->ResType == 2) {
    bool zeroDate = false;
    const AnsiString value = FloatText(*rec, info.DataType, frame->GetFltResult(), zeroDate);
    if (!zeroDate) text.Assign(value);
  } else {
    info.ObjRef = rec->ResType == 1 ? frame->GetIntResult() : reinterpret_cast<NativeInt>(frame->GetPtrResult());
    TSessionContext context(session);
    info.Context = &context;
    text.Assign(GetParamObjectText(info, flags, usedDate));
  }
  return true;
}

bool TABLParamHandler::GetObjectParamInfo(IClientSession* session, Integer objType, NativeInt objID,
                                          const char* paramName, AnsiString& moduleIdent, Integer& paramType) {
  TReadScope read(this);
  TParamRecord* rec = nullptr;
  TParamObjectInfo info;
  if (!CheckParamInfo(session, objType, objID, paramName, rec, info)) return false;
  moduleIdent = info.Ident;
  paramType = info.DataType;
  return true;
}

// ---- list of parameters ----------------------------------------------------------------

bool TABLParamHandler::GetObjectParamList(IClientSession* session, Integer objType, IAnsiStrings* list) {
  if (!list) return false;
  TReadScope read(this);
  TImplTables tables;
  TComPtr<TParamChecker> checker(plat::Construct<TParamChecker>(tables.Members.get()));
  CheckLinkedModules();
  for (Integer m = 0; FModules && m < FModules->Count(); ++m) {
    TComPtr<IImplementator> impl;
    if (!CheckImplementator(FModules->Strings(m).c_str(), impl)) continue;
    tables.Clear();
    impl->MapIdentifiers(session, tables.Types.get(), tables.Members.get(), checker.Get());
    IRelation* types = tables.Types.get();
    IRelation* members = tables.Members.get();
    std::vector<Integer> visited;
    Integer t = objType;
    while (SeekType(types, t)) {
      visited.push_back(t);
      const Integer parent = IntAt(types, tcInhObj);
      std::vector<AnsiString> names;
      for (Integer i = 0; i < members->Get_RecordCount(); ++i) {
        members->Set_RecordIndex(i);
        const AnsiString name = TextAt(members, mcIdent);
        if (IntAt(members, mcTypeIndex) == t && IntAt(members, mcParams) != -1 && NameOffered(name))
          names.push_back(name);
      }
      std::sort(names.begin(), names.end(),
                [](const AnsiString& a, const AnsiString& b) { return plat::AnsiCompareText(a, b) < 0; });
      for (const auto& name : names) list->Add(name);
      if (list->Get_Count() > ParamListWarnCount) {
        plat::WriteLogInfo("ABLMapper", plat::Format("GetObjectParamList:%d->%d", {objType, t}), 9,
                           static_cast<Integer>(visited.size()));
        break;
      }
      if (parent == t || InChain(visited, parent)) break;
      t = parent;
    }
  }
  return true;
}

}  // namespace qrv
