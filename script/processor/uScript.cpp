/*
 * Feeds a script compiler with names and passes the compiled code on to the processor it derives
 * from. Types, members, constants and modules are held in tables, which a mapping callback or a
 * ready-made image fills before a compile. While it runs, the compiler asks about names through
 * hooks set in the constructor, and the answers come from those tables, with the owner's event
 * handlers consulted before or after them. Member rows hold numbers into a shared vector of
 * parameter lists, so the rows and that vector have to be filled and cleared together. The last
 * part turns type codes and parameter lists into text for an editor.
 */
#include "uScript.h"

#include "ABLWords.h"
#include "BuiltinWords.h"
#include "Mapper.h"
#include "Streams.h"

#include <algorithm>
#include <utility>

namespace ablrunner {

using qrv::TAnsiStrings;
using qrv::TDataList;
using qrv::abl::TLinkInfo;
using qrv::abl::TValueType;

namespace {

// Built-in object types are numbered below this; module types above.
constexpr Integer FirstModuleType = 2000;

// The members every module type has without declaring them: its display
// name, its edit dialog and its value list (the module serves them).
struct TImplicitMember {
  const char* Ident;
  // Goes into the low 16 bits of the link index, below the module number, so it must fit in 16
  // bits.
  Integer Index;
  TValueType Result;
  // Type of the single parameter announced to the compiler when the member is bound.
  TValueType Param;
};
constexpr TImplicitMember ImplicitMembers[] = {
    {"Наименование", 65534, qrv::abl::vtChars, qrv::abl::vtInt},
    {"Редактировать", 65533, qrv::abl::vtInt, qrv::abl::vtObj},
    {"СписокЗначений", 65532, qrv::abl::vtInt, qrv::abl::vtObj},
};

// The compiler's standard procedures as the editor shows them: each
// parameter "name:code", joined by "|"; nullptr for none.
constexpr const char* StdProcParamTexts[] = {
    "Подстрока:3|ВСтроке:3",
    "Значение:3",
    "Значение:3",
    "Информация:3|Заголовок:3|Флаги:1",
    "Значение:1|[Разрядность = 10]:1",
    "Значение:3|[Разрядность = 10]:1",
    "Значение:3|Позиция:1|Количество:1",
    "Значение:2",
    "Значение:3",
    "Год:1|Месяц:1|День:1",
    "Дата:2|Год:1|Месяц:1|День:1",
    "Часы:1|Минуты:1|Секунды:1|МСек.:1",
    "Время:2|Часы:1|Минуты:1|Секунды:1|МСек.:1",
    nullptr,
    "Дата:2",
    "Строка:3",
    "Время:2",
    "Строка:3",
    "Значение:2",
    nullptr,
    "Идентификатор:3|Размещение:1",
    "Объект:5",
    "Формат:3|Значение:2",
    "Формат:3|Значение:2",
    nullptr,
    "Значение:3",
    nullptr,
    "Номер:1",
    "Номер:1",
    "Значение:0",
    nullptr,
    "Адрес:1|[ЧислоПараметров]:1",
    nullptr,
    "ИндексТипаОбъекта:1",
};
// Bounds both StdProcIdent and StdProcParams. The identifiers come from BuiltinNames at the same
// index, so that table must have at least this many entries and keep the same order as the texts
// above.
constexpr Integer StdProcCount = static_cast<Integer>(std::size(StdProcParamTexts));

plat::TOwned<TDataList> NewList(const char* ident) { return plat::TOwned<TDataList>(plat::Construct<TDataList>(ident)); }

}  // namespace

// Turns a declared type code into the compiler's value type. Codes above 3 and negative ones fall
// to vtObj, because a code outside the basic range is the index of an object type.
TValueType DeclaredValueType(Integer typeCode) {
  switch (typeCode) {
    case 0: return qrv::abl::vtVoid;
    case 1: return qrv::abl::vtInt;
    case 2: return qrv::abl::vtFloat;
    case 3: return qrv::abl::vtChars;
    default: return qrv::abl::vtObj;
  }
}

TCorvaneScript::TCorvaneScript(plat::TComponent* owner)
    : TCorvaneProcessor(owner),
      FCompiler(std::make_unique<qrv::abl::TCompiler>()),
      FTypes(NewList("Types")),
      FMembers(NewList("Members")),
      FConstants(NewList("Constants")),
      FModules(NewList("Modules")) {
  using qrv::NewSector;
  qrv::TABLParamHandler::InitImplRelations(FTypes.get(), FMembers.get());
  // FindType searches by Index alone and BindImplicitMember by Index and Info together; both rely
  // on this key order.
  FTypes->SetOrder("Index;Info");
  FMembers->SetOrder("TypeIndex;Ident");
  FMemberIndex = std::make_unique<qrv::abl::TNameIndex>(FMembers.get(), "TypeIndex", "Ident");
  // AddScriptConst and CompilerMapConstant reach these columns by position (0 Ident, 1 Value, 2
  // Type), so new ones belong at the end.
  FConstants->AddSectors({NewSector("Ident", qrv::sdtChar, 64), NewSector("Value", qrv::sdtChar, 255),
                          NewSector("Type", qrv::sdtInt), NewSector("ModuleID", qrv::sdtInt),
                          NewSector("Local", qrv::sdtBool)});
  FConstants->Open();
  FConstants->SetOrder("Ident");
  // AppendModule writes columns 0 and 1 by position; keep Ident and Index first.
  FModules->AddSectors({NewSector("Ident", qrv::sdtChar, 64), NewSector("Index", qrv::sdtInt),
                        NewSector("Check", qrv::sdtBool)});
  FModules->Open();
  FCompiler->SetClearProcVars(1);
  HookCompiler();
}

TCorvaneScript::~TCorvaneScript() { ClearMaps(); }

// Connects the compiler's questions to this object. The lambdas read the On... handlers when they
// are called, so a handler may be assigned after construction. They capture this, which ties the
// hooks to the object's lifetime.
void TCorvaneScript::HookCompiler() {
  using namespace qrv::abl;
  TCompiler& c = *FCompiler;
  c.OnBindObjType = [this](TCompiler*, const AnsiString& ident, Integer& objType) {
    return CompilerBindObjType(ident, objType);
  };
  c.OnBindIdentifier = [this](TCompiler*, const AnsiString& ident, TLinkInfo& link, Integer objType,
                              const TAddParamProc& addParam, TValueType& valType) {
    return CompilerBindIdentifier(ident, link, objType, addParam, valType);
  };
  c.OnGetTypeInfo = [this](TCompiler*, Integer typeIndex, TObjTypeInfo& info) {
    return CompilerGetTypeInfo(typeIndex, info);
  };
  c.OnGetAddress = [this](TCompiler*, const AnsiString& ident, Integer& address) {
    return CompilerGetAddress(ident, address);
  };
  c.OnMapConstant = [this](TCompiler*, const TMapConstProc& addConst) { CompilerMapConstant(addConst); };
  // An include adds no source text: the result is always empty. Its effect is a row in the module
  // table, and that only if the handler accepts the name and may fill in the module number.
  c.OnIncludeText = [this](TCompiler*, const AnsiString& ident) {
    Integer moduleID = 0;
    if (OnIncludeModule && OnIncludeModule(this, ident, moduleID)) AppendModule(ident, moduleID);
    return AnsiString();
  };
  c.OnIncludeUses = [this](TCompiler*, const AnsiString& ident) {
    if (OnUsingProgram) OnUsingProgram(this, ident);
  };
  c.OnPredefine = [this](TCompiler*, const AnsiString& text) {
    if (OnPredefine) OnPredefine(this, text);
  };
  // With a handler set, the error is its business; without one it leaves the compile as an
  // exception.
  c.OnCompileError = [this](TCompiler*, const AnsiString& msg, const TLexeme& lexeme) {
    if (OnCompileError) return OnCompileError(this, msg, lexeme);
    throw qrv::abl::EABLCompileError(msg);
  };
}

// ---- the name space ----

void TCorvaneScript::MapIdentifiers() {
  // Names left over from an unfinished PRM sequence would otherwise be given to the first
  // parameter list built here.
  FParamNames.clear();
  AppendModule("Стандартные функции и объекты", 0);
  // Empty tables take the image's rows as they are, in their order; rows
  // already there need the mapping's ordered inserts among them.
  if (!OnMapIdentifiers && FMappedNames && FTypes->Count() == 0 && FMembers->Count() == 0)
    return LoadMappedNames(*FMappedNames);
  // The script's own handler wins. Otherwise the callback that the image was made from is
  // replayed, which happens when the tables already hold rows. With neither there is nothing to
  // map.
  const TScriptMapIdentifiersEvent& source = OnMapIdentifiers || !FMappedNames ? OnMapIdentifiers : FMappedNames->Source;
  if (!source) return;
  // The source must announce a type before its members: the member callback has no type argument
  // and attaches to the type added last.
  source(
      this,
      [this](const AnsiString& ident, Integer index, Integer inhObj, Integer defProp) {
        AddMappedType(ident, index, inhObj, defProp);
      },
      [this](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
             const qrv::TCheckSessionProc&) { AddMappedIdent(ident, index, resType, readOnly, params); },
      [this](std::initializer_list<Integer> map) { return MakeParamList(map); });
}

// Freezes the current types and members into byte images that other scripts can load instead of
// running the mapping again. The source callback is kept along with them for scripts whose tables
// are not empty.
std::shared_ptr<const TMappedNames> TCorvaneScript::TakeMappedNames(TScriptMapIdentifiersEvent source) const {
  auto names = std::make_shared<TMappedNames>();
  auto image = [](qrv::TDataList* list) {
    plat::TMemoryStream stream;
    list->SaveData(&stream, false);
    return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  };
  names->Types = image(FTypes.get());
  names->Members = image(FMembers.get());
  // Copies the vector of pointers, not the lists, so the lists are shared. They have to travel
  // with the images because the member rows refer to them by number.
  names->ParamLists = FParamLists;
  names->Source = std::move(source);
  return names;
}

void TCorvaneScript::LoadMappedNames(const TMappedNames& names) {
  // Every compile loads the names from the images made once: read where
  // they lie, not copied into a stream of each compile's own.
  plat::TViewStream types(names.Types);
  FTypes->LoadData(&types, false);
  plat::TViewStream members(names.Members);
  FMembers->LoadData(&members, false);
  // Replaces the whole vector, which fits because the caller takes this path only with empty
  // tables: no existing row can hold a number into the old one.
  FParamLists = names.ParamLists;
  // Lists below this position are on loan from the image; MemberParams copies them before handing
  // them out for change.
  FSharedParamLists = FParamLists.size();
}

void TCorvaneScript::MapConstants() {
  if (OnMapConstant)
    OnMapConstant(this, [this](const AnsiString& ident, const AnsiString& value, qrv::abl::TLexemeKind kind) {
      AddScriptConst(ident, value, kind);
    });
}

// The lists go whole: no one watches their rows one by one.
void TCorvaneScript::ClearMaps() {
  // The constants go too, and MapIdentifiers does not bring them back. During a compile they come
  // from the OnMapConstant handler through CompilerMapConstant.
  for (TDataList* list : {FConstants.get(), FTypes.get(), FMembers.get(), FModules.get()}) list->DropRows();
  FParamLists.clear();
  FSharedParamLists = 0;
  FTypeInfos.clear();
}

// Prefers the message the processor has recorded and falls back to the exception's own text when
// there is none.
AnsiString TCorvaneScript::FailureText(const std::exception& error) const {
  return ErrorMessage().empty() ? AnsiString(error.what()) : ErrorMessage();
}

void TCorvaneScript::CompileText(AnsiString text, bool remap, Integer progID, bool withMessages,
                                 TDataList* asmCode) {
  CompileToImage(std::move(text), remap, progID, withMessages, asmCode);
  // Reached only if the compile did not throw, so an exception leaves the code set earlier in
  // place.
  SetCode(FCompiler->Code());
}

// Compiles without installing the result; CompileText adds that step. With remap the tables are
// emptied and filled anew, without it the names of the previous mapping serve again.
void TCorvaneScript::CompileToImage(AnsiString text, bool remap, Integer progID, bool withMessages,
                                    TDataList* asmCode) {
  if (remap) {
    ClearMaps();
    MapIdentifiers();
  } else {
    FMembers->ResetRange();
  }
  if (asmCode) asmCode->Clear();
  // Takes the caller's listing off the compiler on every way out, exceptions included, so that the
  // compiler does not keep a pointer to a list it does not own.
  struct TListing {
    qrv::abl::TCompiler& C;
    ~TListing() { C.SetASMCode(nullptr); }
  } listing{*FCompiler};
  FCompiler->SetASMCode(asmCode);
  FCompiler->CompileText(std::move(text), progID, withMessages);
}

// Notes a name and returns the type code unchanged, so it can stand inside the braces passed to
// MakeParamList. Braced lists are evaluated left to right: {PRM("A", 1), PRM("B", 3)} queues A, B
// and yields the codes 1, 3.
Integer TCorvaneScript::PRM(const AnsiString& name, Integer index) {
  FParamNames.push_back(name);
  return index;
}

// Pairs type codes with the queued names by position; codes beyond the queue get a generated name.
// For {1, PRM("B", 3)} the name B would land on the first parameter, so named ones must come
// first. The caller owns the returned list, and AddMember takes it over.
TAnsiStrings* TCorvaneScript::MakeParamList(std::initializer_list<Integer> map) {
  auto* list = plat::Construct<TAnsiStrings>();
  Integer i = 0;
  for (Integer type : map) {
    const auto at = static_cast<size_t>(i);
    list->AddObjectValue(at < FParamNames.size() ? FParamNames[at] : qrv::abl::UnnamedParam(i), type);
    ++i;
  }
  // The queue belongs to one list; names kept here would shift into the next.
  FParamNames.clear();
  return list;
}

// Splits a packed index: the low 16 bits are the type's number, the high 16 its option bits.
// 0x00020005 is stored as Index 5 and Info 2, and ReadTypeInfo shifts the 2 back up.
void TCorvaneScript::AddMappedType(const AnsiString& ident, Integer index, Integer inhObj, Integer defProp) {
  // Remembered as the owner of the members that AddMappedIdent adds next.
  FMapTypeIndex = index & 0xFFFF;
  void* rec = FTypes->InitRecord(plat::WordTrue);
  FTypes->GetSector(tcIdent)->SetBufString(rec, ident);
  FTypes->GetSector(tcIndex)->SetBufInteger(rec, FMapTypeIndex);
  FTypes->GetSector(tcInhObj)->SetBufInteger(rec, inhObj);
  // The unsigned cast keeps a set top bit from being spread over the result by the shift.
  FTypes->GetSector(tcInfo)->SetBufInteger(rec, static_cast<Integer>(static_cast<plat::Cardinal>(index) >> 16));
  FTypes->GetSector(tcDefProp)->SetBufInteger(rec, defProp);
  FTypes->CheckIn(rec, -1);
}

void TCorvaneScript::AddMappedIdent(const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                                    TAnsiStrings* params, Integer progID) {
  AddMember(FMapTypeIndex, ident, index, resType, readOnly, params, progID);
}

void TCorvaneScript::AddMember(Integer objType, const AnsiString& ident, Integer index, Integer resType,
                               bool readOnly, TAnsiStrings* params, Integer progID) {
  // Ownership is taken first, so the list is freed if filling the row throws.
  std::unique_ptr<TAnsiStrings> owned(params);
  void* rec = FMembers->InitRecord(plat::WordTrue);
  FMembers->GetSector(mcTypeIndex)->SetBufInteger(rec, objType);
  FMembers->GetSector(mcIdent)->SetBufString(rec, ident);
  FMembers->GetSector(mcIndex)->SetBufInteger(rec, index);
  FMembers->GetSector(mcReadOnly)->SetBufBoolean(rec, plat::ToWordBool(readOnly));
  FMembers->GetSector(mcResType)->SetBufInteger(rec, resType);
  FMembers->GetSector(mcProgID)->SetBufInteger(rec, progID);
  if (owned) {
    FParamLists.push_back(std::shared_ptr<TAnsiStrings>(std::move(owned)));
    // Numbers start at 1: the size after the push is the new list's number, and 0 is left to mean
    // no parameters.
    FMembers->GetSector(mcParams)->SetBufInteger(rec, static_cast<Integer>(FParamLists.size()));
  }
  FMembers->CheckIn(rec, -1);
}

void TCorvaneScript::AddScriptConst(const AnsiString& ident, const AnsiString& value, qrv::abl::TLexemeKind kind) {
  void* rec = FConstants->InitRecord(plat::WordTrue);
  FConstants->GetSector(0)->SetBufString(rec, ident);
  FConstants->GetSector(1)->SetBufString(rec, value);
  // Only numbers are told apart; any other kind is stored as 0 and comes back as lkString.
  FConstants->GetSector(2)->SetBufInteger(rec, kind == qrv::abl::lkNumber ? 1 : 0);
  FConstants->CheckIn(rec, -1);
}

// Gives the row's list number, or 0 if it is out of range, so callers can subtract 1 and index
// without a further check.
Integer TCorvaneScript::ParamListNumber(const void* memberRec) const {
  const Integer number = FMembers->GetSector(mcParams)->GetBufInteger(memberRec);
  return number > 0 && number <= static_cast<Integer>(FParamLists.size()) ? number : 0;
}

const TAnsiStrings* TCorvaneScript::MemberParamList(const void* memberRec) const {
  const Integer number = memberRec ? ParamListNumber(memberRec) : 0;
  return number > 0 ? FParamLists[static_cast<size_t>(number - 1)].get() : nullptr;
}

// Returns a list that may be changed. With 40 lent lists, a row numbered 7 gets a copy stored as
// number 41; the next call finds position 40, past the lent ones, and returns that copy directly.
// The lent case copies even when create is false, as create matters just for rows without a list.
// The script keeps ownership, and the pointer stays good while the vector grows, until the maps
// are cleared.
TAnsiStrings* TCorvaneScript::MemberParams(void* memberRec, bool create) {
  if (!memberRec) return nullptr;
  const Integer number = ParamListNumber(memberRec);
  if (number == 0 && !create) return nullptr;
  const size_t at = number > 0 ? static_cast<size_t>(number - 1) : 0;
  if (number > 0 && at >= FSharedParamLists) return FParamLists[at].get();
  // A list the image lent is read by other scripts: the row is given a
  // copy to change.
  auto own = std::make_shared<TAnsiStrings>();
  if (number > 0) own->Assign(FParamLists[at].get());
  FParamLists.push_back(std::move(own));
  FMembers->GetSector(mcParams)->SetBufInteger(memberRec, static_cast<Integer>(FParamLists.size()));
  return FParamLists.back().get();
}

void TCorvaneScript::AppendModule(const AnsiString& ident, Integer moduleID) {
  void* rec = FModules->InitRecord(plat::WordTrue);
  FModules->GetSector(0)->SetBufString(rec, ident);
  FModules->GetSector(1)->SetBufInteger(rec, moduleID);
  FModules->CheckIn(rec, -1);
}

// While the compiler has a parser, its constant list is the one shown; otherwise the script's own
// table. The result can therefore change between calls and should not be kept.
TDataList* TCorvaneScript::Constants() const {
  qrv::abl::TParser* parser = FCompiler->Parser();
  return parser ? parser->ConstList() : FConstants.get();
}

bool TCorvaneScript::SkipOnDefine() const {
  qrv::abl::TParser* parser = FCompiler->Parser();
  return parser && parser->SkipOnDefine();
}

void TCorvaneScript::SetSkipOnDefine(bool value) {
  // Without a parser the value is dropped, not remembered for the next one.
  if (qrv::abl::TParser* parser = FCompiler->Parser()) parser->SetSkipOnDefine(value);
}

// ---- lookups ----

void* TCorvaneScript::FindMember(Integer typeIndex, const AnsiString& ident) const {
  return FMemberIndex->Find(typeIndex, ident);
}

// Searches by the first key of the table's order, whatever the option bits are; null if the number
// is unknown.
void* TCorvaneScript::FindType(Integer index) const {
  void* rec = nullptr;
  return FTypes->FindOrderedData({qrv::TConstValue(index)}, rec) >= 0 ? rec : nullptr;
}

Integer TCorvaneScript::MemberInt(const void* rec, Integer column) const {
  return FMembers->GetSector(column)->GetBufInteger(rec);
}

// ---- the compiler's questions ----

bool TCorvaneScript::CompilerBindObjType(const AnsiString& ident, Integer& objType) {
  // The handler is asked first and can override a mapped type. The table is ordered by number, not
  // name, hence the scan, which ignores case and takes the first match.
  if (OnBindObjType && OnBindObjType(this, ident, objType)) return true;
  qrv::TSector* name = FTypes->GetSector(tcIdent);
  for (Integer i = 0; i < FTypes->Count(); ++i) {
    void* rec = FTypes->Records(i);
    if (!plat::AnsiSameText(name->GetBufString(rec), ident)) continue;
    objType = FTypes->GetSector(tcIndex)->GetBufInteger(rec);
    return true;
  }
  return false;
}

bool TCorvaneScript::CompilerBindIdentifier(const AnsiString& ident, TLinkInfo& linkInfo, Integer objType,
                                            const qrv::abl::TAddParamProc& addParam, TValueType& valType) {
  // Walk up the parents; a type met twice ends the walk (a cycle in the
  // mapped types must not hang the compiler).
  Integer t = objType;
  // Holds the module of the type the walk left last. It stays 0 when the member is found on the
  // starting type itself.
  Integer module = 0;
  void* member = nullptr;
  std::vector<Integer> seen;
  while (t != -1) {
    // Looking before climbing lets a type's own member hide one of the same name in a parent.
    if ((member = FindMember(t, ident))) break;
    void* type = std::find(seen.begin(), seen.end(), t) == seen.end() ? FindType(t) : nullptr;
    seen.push_back(t);
    if (!type) break;
    module = FTypes->GetSector(tcModuleID)->GetBufInteger(type);
    t = FTypes->GetSector(tcInhObj)->GetBufInteger(type);
  }
  // Mapped members come first, then the implicit ones, and the handler is the last resort.
  if (!member) {
    if (BindImplicitMember(ident, linkInfo, objType, addParam, valType)) return true;
    return OnBindIdentifier && OnBindIdentifier(this, ident, linkInfo, objType, addParam, valType);
  }
  if (const TAnsiStrings* params = MemberParamList(member))
    for (Integer i = 0; i < params->Count(); ++i)
      addParam(DeclaredValueType(static_cast<Integer>(params->GetObjectValue(i))));
  Integer n = MemberInt(member, mcIndex);
  // The module number replaces the high word: module 7 with member index 12 gives 0x0007000C. With
  // module 0 the index keeps whatever high word it was mapped with.
  if (module != 0) n = static_cast<Integer>((static_cast<plat::Cardinal>(module) << 16) | (n & 0xFFFF));
  const Integer resType = MemberInt(member, mcResType);
  linkInfo.Index = n;
  // Codes 0 to 4 are value types and name no object type; anything else is the number of the type
  // whose members may follow.
  linkInfo.ObjType = resType >= 0 && resType <= 4 ? 0 : resType;
  linkInfo.ReadOnly = FMembers->GetSector(mcReadOnly)->GetBufBoolean(member);
  linkInfo.CodeID = MemberInt(member, mcProgID);
  valType = DeclaredValueType(resType);
  // Must come after the module is merged in, since the high word decides whether this is a
  // program.
  AddLinkedProg(n);
  return true;
}

bool TCorvaneScript::BindImplicitMember(const AnsiString& ident, TLinkInfo& linkInfo, Integer objType,
                                        const qrv::abl::TAddParamProc& addParam, TValueType& valType) {
  if (objType <= FirstModuleType) return false;
  void* type = nullptr;
  // Both keys are needed here: only a type row whose option bits are 0 has implicit members.
  if (FTypes->FindOrderedData({qrv::TConstValue(objType), qrv::TConstValue(0)}, type) < 0 || !type) return false;
  for (const TImplicitMember& implicit : ImplicitMembers) {
    if (!plat::AnsiSameText(ident, implicit.Ident)) continue;
    const auto module = static_cast<plat::Cardinal>(FTypes->GetSector(tcModuleID)->GetBufInteger(type));
    // For module 3 and index 65534 this gives 0x0003FFFE.
    linkInfo.Index = static_cast<Integer>((module << 16) | static_cast<plat::Cardinal>(implicit.Index));
    linkInfo.ObjType = objType;
    linkInfo.ReadOnly = true;
    valType = implicit.Result;
    addParam(implicit.Param);
    return true;
  }
  return false;
}

// Answers from a cache that lasts as long as neither table changes. The change counts are compared
// on each call, and a difference in either drops all cached entries.
bool TCorvaneScript::CompilerGetTypeInfo(Integer typeIndex, qrv::abl::TObjTypeInfo& info) {
  if (FTypeInfoTypes != FTypes->ChangeCount() || FTypeInfoMembers != FMembers->ChangeCount()) {
    FTypeInfos.clear();
    FTypeInfoTypes = FTypes->ChangeCount();
    FTypeInfoMembers = FMembers->ChangeCount();
  }
  if (const auto known = FTypeInfos.find(typeIndex); known != FTypeInfos.end()) {
    info = known->second;
    return true;
  }
  // Failures are not cached, so an unknown type is looked up again next time.
  if (!ReadTypeInfo(typeIndex, info)) return false;
  FTypeInfos.emplace(typeIndex, info);
  return true;
}

bool TCorvaneScript::ReadTypeInfo(Integer typeIndex, qrv::abl::TObjTypeInfo& info) const {
  void* type = FindType(typeIndex);
  if (!type) return false;
  info.Ident = FTypes->GetSector(tcIdent)->GetBufString(type);
  info.InhObj = FTypes->GetSector(tcInhObj)->GetBufInteger(type);
  info.Options = FTypes->GetSector(tcInfo)->GetBufInteger(type) << 16;
  info.DefPropName.clear();
  const Integer defProp = FTypes->GetSector(tcDefProp)->GetBufInteger(type);
  if (defProp == 0) return true;
  // The default property is stored by number while the members are ordered by name, so they are
  // scanned. If none matches, the name stays empty and the type is still reported as found.
  for (Integer i = 0; i < FMembers->Count(); ++i) {
    void* rec = FMembers->Records(i);
    if (MemberInt(rec, mcTypeIndex) != typeIndex || MemberInt(rec, mcIndex) != defProp) continue;
    info.DefPropName = FMembers->GetSector(mcIdent)->GetBufString(rec);
    break;
  }
  return true;
}

bool TCorvaneScript::CompilerGetAddress(const AnsiString& ident, Integer& address) {
  // Type 0 holds the global names; parents are not searched here.
  void* member = FindMember(0, ident);
  if (!member) return false;
  const Integer index = MemberInt(member, mcIndex);
  // The address is the low word alone, while AddLinkedProg gets the full index because it needs
  // the high word.
  address = index & 0xFFFF;
  AddLinkedProg(index);
  return true;
}

void TCorvaneScript::CompilerMapConstant(const qrv::abl::TMapConstProc& addConst) {
  for (Integer i = 0; i < FConstants->Count(); ++i) {
    void* rec = FConstants->Records(i);
    addConst(FConstants->GetSector(0)->GetBufString(rec), FConstants->GetSector(1)->GetBufString(rec),
             FConstants->GetSector(2)->GetBufInteger(rec) == 1 ? qrv::abl::lkNumber : qrv::abl::lkString);
  }
  // The handler adds straight to the compiler, after the table's constants and without storing
  // anything in the table.
  if (OnMapConstant) OnMapConstant(this, addConst);
}

// Collects the programs a script refers to, once each and in order of first use. An index counts
// if its high word is 24: 0x00180005 records program 5. Nothing is done unless a list to collect
// into has been set.
void TCorvaneScript::AddLinkedProg(Integer index) {
  constexpr plat::Cardinal ProgramsModule = 24;
  if (!FLinkedProgs || (static_cast<plat::Cardinal>(index) >> 16) != ProgramsModule) return;
  const Integer progID = index & 0xFFFF;
  if (std::find(FLinkedProgs->begin(), FLinkedProgs->end(), progID) == FLinkedProgs->end())
    FLinkedProgs->push_back(progID);
}

// ---- texts for the editor ----

AnsiString TCorvaneScript::StdProcIdent(Integer index) {
  if (index < 0 || index >= StdProcCount) return {};
  return qrv::abl::ABLWords().BuiltinNames[static_cast<size_t>(index)];
}

bool TCorvaneScript::StdProcParams(Integer index, TAnsiStrings* list) {
  if (!list) return false;
  // Cleared before the index is checked, so a false result with a valid list leaves it empty and
  // not with the previous procedure's parameters.
  list->Clear();
  if (index < 0 || index >= StdProcCount || !StdProcParamTexts[index]) return false;
  const AnsiString text = StdProcParamTexts[index];
  size_t start = 0;
  // When the last item ends at the end of the text, start becomes size + 1 and the loop stops. An
  // empty tail would still be parsed, so the texts must not end with a bar.
  while (start <= text.size()) {
    size_t end = text.find('|', start);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString item = text.substr(start, end - start);
    // Splits at the last colon, so a name may itself contain one. The part after it must be a
    // number, or std::stoi throws.
    const size_t colon = item.rfind(':');
    list->AddObjectValue(item.substr(0, colon), std::stoi(item.substr(colon + 1)));
    start = end + 1;
  }
  return true;
}

// Low codes are names of the built-in types and hide any mapped type with the same number; higher
// ones are looked up in the type table, and an unknown code gives the error word.
AnsiString TCorvaneScript::GetTypeName(Integer code) const {
  const auto& names = qrv::abl::ABLWords().TypeNames;
  if (code >= 0 && code < static_cast<Integer>(names.size())) return names[static_cast<size_t>(code)];
  if (void* type = FindType(code)) return FTypes->GetSector(tcIdent)->GetBufString(type);
  return qrv::abl::TypeErrorWord();
}

// Writes the type once for a run of neighbours that share it. Names A, B, C with codes 1, 1, 3
// become "A, B: " and the name of type 1, then "; C: " and the name of type 3.
AnsiString TCorvaneScript::ParamStringFromList(const TAnsiStrings* list) const {
  AnsiString text;
  if (!list) return text;
  const Integer count = list->Count();
  for (Integer i = 0; i < count; ++i) {
    text += list->Strings(i);
    const auto code = static_cast<Integer>(list->GetObjectValue(i));
    const bool last = i + 1 == count;
    if (!last && static_cast<Integer>(list->GetObjectValue(i + 1)) == code) {
      text += ", ";
      continue;
    }
    text += ": " + GetTypeName(code);
    if (!last) text += "; ";
  }
  return text;
}

void TCorvaneScript::TraceHook(Integer, bool, bool&) {
  if (OnTraceStep) OnTraceStep();
}

void TParamMapper::MapParam(const char* name, Integer type) {
  // Works on the current row of the member table, creating its list or copying a lent one, so that
  // row must be the member being described. With no current row the parameter is ignored.
  TAnsiStrings* params = FScript->MemberParams(FScript->Members()->GetRecord(), true);
  if (params) params->AddObjectValue(name ? name : "", type);
}

}  // namespace ablrunner
