// The names the classifiers give scripts: a constant per classifier, the
// module procedures, the item types "Классификатор" and
// "КлючевойКлассификатор" with one type per classifier derived from them,
// the section window and the classifier as a whole. An item travels as its
// code (its ID in a key classifier), a classifier as its object type.
//
// Reads hold the classifier's table under its read lock. Every change takes
// the table's write lock and finds its item again under it, so that a
// reader never sees a half-changed record and two scripts adding one code
// at once get one item.
#include "mClassifiers.h"

#include "sClsScript.h"
#include "sCodeBookSection.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "ValueTexts.h"

#include <cmath>
#include <limits>

namespace codebook {

using namespace script;
using qrv::otDate;
using qrv::otObjectList;
using qrv::otRelation;

namespace script {

// Adds the digits up in 64 bits and checks the 32-bit limit after each one, so the sum cannot
// overflow before it is refused: "2147483647" passes, "2147483648" fails at its last digit. A
// sign, a space or a dot fails as well. On failure value keeps what the caller put there. An empty
// text gives 0 and true, so a caller that needs a real number has to test for emptiness itself.
bool NumericCode(const AnsiString& text, Integer& value) {
  plat::Int64 number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<Integer>::max()) return false;
  }
  value = static_cast<Integer>(number);
  return true;
}

}  // namespace script

namespace {

// Keeps the low 16 bits, 0 to 65535, which is room enough for the highest member number of the
// header, cmNextCode at 2087.
constexpr Integer MemberNumberMask = 0xFFFF;
constexpr const char* ConstantPrefix = "Классификатор_";
// The capital Cyrillic letter Kha that stands for a level's digits.
constexpr char LevelLetter = '\xD5';

void LogScript(const AnsiString& text) { plat::WriteLogInfo("codebook", text, 1, 0); }

// The section a window call is made on; nil when the object is no live
// section of the script.
TpsCodeBook* WindowOf(qrv::IProcessor* p) {
  // The address comes from the script. Where the processor offers IScriptObjects, the answer of
  // LiveObject replaces it before dynamic_cast reads the object. A null answer passes through the
  // cast as nullptr, and so does an object of another class.
  const plat::Pointer address = p->GetObj();
  if (!address) return nullptr;
  TComPtr<qrv::IScriptObjects> objects;
  plat::TObject* object = static_cast<plat::TObject*>(address);
  if (plat::SUCCEEDED(p->QueryInterface(qrv::IScriptObjects::IID, objects.PPV())) && objects)
    object = objects->LiveObject(address);
  return dynamic_cast<TpsCodeBook*>(object);
}

// The number a procedure reads from a name: the whole text as a decimal
// number, else the digits of a leading "(123)".
Integer NumberOfName(const AnsiString& name) {
  // "123" and "(123) Премии" both give 123; "Премии", "(12" and "(1a)" give 0. The emptiness test
  // is needed because NumericCode takes an empty text for 0. Callers read 0 as "no number", so a
  // name "0" counts as having none.
  Integer code = 0;
  if (NumericCode(name, code) && !name.empty()) return code;
  const size_t close = name.find(')');
  if (name.empty() || name[0] != '(' || close == AnsiString::npos) return 0;
  return NumericCode(name.substr(1, close - 1), code) ? code : 0;
}

}  // namespace

// Two events publish the names, and RouteScriptMembers sends reads to ScriptGet and assignments to
// ScriptSet. Both receive the numbers that the mapping methods gave out, so a member added to a
// mapping also needs its case in the handler.
void TpmClassifiers::AssignScriptEvents() {
  OnMapConstant = [this](plat::TObject*, const qrv::TAddConstProc& addConst) { MapScriptConstants(addConst); };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  RouteScriptMembers(this, &TpmClassifiers::ScriptGet, &TpmClassifiers::ScriptSet, MemberNumberMask);
}

// ---- the names

void TpmClassifiers::MapScriptConstants(const qrv::TAddConstProc& addConst) {
  // The value is the object type as text, declared stInteger: short name КЭСР with type 2450
  // becomes Классификатор_КЭСР = 2450. A classifier whose short name is no identifier is logged
  // and passed over, and the others still get their constants.
  for (const TClsDescription& info : GetDescriptions()) {
    if (IsClsShortName(info.ShortName))
      addConst(ConstantPrefix + info.ShortName, qrv::IntToAnsiStr(info.ObjType), stInteger);
    else
      LogScript("Classifier " + qrv::IntToAnsiStr(info.ObjType) + " has no script name: its short name is no identifier");
  }
}

// A mapType call opens a type and the mapIdent calls after it add to that type, so the order of
// the calls decides where a name lands. The fourth argument of mapIdent is false for names a
// script may assign, such as ПодтверждениеНовогоКлассификатора, which ScriptSet stores.
void TpmClassifiers::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                    const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  // The nameless type 0 holds the module procedures; ScriptGet and ScriptSet know them by objType
  // 0.
  mapType("", 0, -1);
  mapIdent("ВыбратьКлассификатор", spSelect, stInteger, true,
           params({prm("Классификатор", stObject), prm("Тип", stInteger)}), nullptr);
  mapIdent("ОбновитьКлассификаторы", spRefresh, 0, true, params({prm("ОбновитьМетаДанные", stInteger)}), nullptr);
  mapIdent("ПроверитьКлассификатор", spCheck, stObject, true,
           params({prm("Классификатор", stObject), prm("Тип", stInteger), prm("Наименование", stString)}), nullptr);
  mapIdent("НайтиКлассификаторПоПараметру", spFindByParams, stObject, true,
           params({prm("Тип", stInteger), prm("Параметры", stString), prm("Значения...", 0)}), nullptr);
  mapIdent("ПодтверждениеНовогоКлассификатора", spConfirmNew, stInteger, false, nullptr, nullptr);
  mapIdent("СписокКлассификаторовПоПараметрам", spListByParams, stInteger, true,
           params({prm("Тип", stInteger), prm("Список", otObjectList), prm("Параметры", stString),
                   prm("Значения...", 0)}),
           nullptr);
  mapIdent("КлючевойКлассификаторПоТексту", spKeyByText, otKeyItem, true,
           params({prm("Тип", stInteger), prm("Текст", stString)}), nullptr);

  // The two item types differ in three members: a key classifier lets its
  // code be assigned and has neither filters to add nor hidden codes.
  for (const bool key : {false, true}) {
    // The coded type carries its info word above its number: 2280 + 2 * 65536 = 133352. The key
    // type is mapped with its bare number, 2281.
    mapType(key ? "КлючевойКлассификатор" : "Классификатор", key ? otKeyItem : otItem + ItemTypeInfo * 65536, -1);
    mapIdent("Код", imCode, stString, !key, params({prm("[Форматированный]", stInteger)}), nullptr);
    mapIdent("Наименование", imName, stString, false, nullptr, nullptr);
    mapIdent("СписокПоУровню", imListByLevel, 0, true,
             params({prm("Список", otObjectList), prm("[Параметры]", stInteger)}), nullptr);
    mapIdent("ВерхнееЗначение", imLast, stInteger, true, nullptr, nullptr);
    mapIdent("Принадлежит", imBelongs, stInteger, true, params({prm("Классификаторы ...", otItem)}), nullptr);
    mapIdent("РодительскийКлассификатор", imParent, otItem, true, nullptr, nullptr);
    mapIdent("КрайнееЗначение", imExtreme, stInteger, true, params({prm("[ПроверкаНаКорректность]", stInteger)}),
             nullptr);
    mapIdent("Существует", imExists, stInteger, true, nullptr, nullptr);
    mapIdent("Уровень", imLevel, stInteger, true, params({prm("[Поразрядный]", stInteger)}), nullptr);
    mapIdent("УстановитьФильтр", imSetFilter, 0, true, params({prm("Значения ...", otItem)}), nullptr);
    mapIdent("ИмяТаблицы", imTableName, stString, true, nullptr, nullptr);
    if (!key) mapIdent("ДобавитьФильтр", imAddFilter, 0, true, params({prm("Значения ...", otItem)}), nullptr);
    mapIdent("Маска", imMask, stString, true, nullptr, nullptr);
    if (!key) mapIdent("Скрытый", imHidden, stInteger, false, nullptr, nullptr);
    mapIdent("ЧислоДочерних", imChildCount, stInteger, true, nullptr, nullptr);
  }

  // The references are copied under the read lock and used after its release. They keep the levels
  // alive while MapOwnType calls the mapper, and the lock is not held during those calls. A row
  // whose Levels are not set gets no type of its own.
  std::vector<TClsLevelsRef> owned;
  {
    std::shared_lock<std::shared_mutex> read(FInfoLock);
    for (const TClsCfgRow& row : FInfo.Rows())
      if (row.Levels) owned.push_back(row.Levels);
  }
  for (const TClsLevelsRef& levels : owned) MapOwnType(levels.get(), mapType, mapIdent, params, prm);

  // Info word and number again: 2037 + 1 * 65536 = 67573.
  mapType("ОкноКлассификатора", otWindow + WindowTypeInfo * 65536, -1);
  mapIdent("Тип", wmType, stInteger, false, nullptr, nullptr);
  mapIdent("ТекущееЗначение", wmCurrent, stInteger, true, nullptr, nullptr);
  mapIdent("Обновить", wmRefresh, 0, true, nullptr, nullptr);

  mapType("КлассКлассификаторов", otClass, -1);
  mapIdent("Фильтрация", cmFiltering, stInteger, false, params({prm("Значения ...", otItem)}), nullptr);
  mapIdent("НазваниеПоКоду", cmNameByCode, stString, false, params({prm("Код", stInteger), prm("Полное", stInteger)}),
           nullptr);
  mapIdent("КодСкрыт", cmCodeHidden, stInteger, false, params({prm("Код", stInteger)}), nullptr);
  mapIdent("СписокПоКоду", cmListByCode, 0, true,
           params({prm("Код", stInteger), prm("Список", otObjectList), prm("Признаки", stInteger)}), nullptr);
  mapIdent("Заголовок", cmTitle, stString, true, nullptr, nullptr);
  mapIdent("Отношение", cmRelation, otRelation, true, nullptr, nullptr);
  mapIdent("Таблица", cmTable, stString, true, nullptr, nullptr);
  mapIdent("КодРодителя", cmParentCode, stInteger, true, params({prm("Код", stInteger), prm("ПоМаске", stInteger)}),
           nullptr);
  mapIdent("УдалитьКод", cmDeleteCode, 0, true, params({prm("Код", stInteger)}), nullptr);
  mapIdent("Обновить", cmRefresh, 0, true, params({prm("ПеречитатьИзБазыДанных", stInteger)}), nullptr);
  mapIdent("ТекстКода", cmCodeText, stString, true,
           params({prm("Код", stInteger), prm("ПоказатьЕслиНоль", stInteger), prm("Форматированный", stInteger)}),
           nullptr);
  mapIdent("ТекстКодаРодителя", cmParentCodeText, stString, true,
           params({prm("Код", stInteger), prm("ПоМаске", stInteger), prm("Форматированный", stInteger)}), nullptr);
  mapIdent("Маска", cmMask, stString, true, nullptr, nullptr);
  mapIdent("Добавить", cmAdd, stInteger, true, params({prm("Код", stString), prm("Имя", stString)}), nullptr);
  mapIdent("КлючПоКоду", cmKeyByCode, stInteger, true, params({prm("Код", stString)}), nullptr);
  mapIdent("Существует", cmExists, stInteger, true, params({prm("Код", stInteger)}), nullptr);
  mapIdent("ПараметрПоКоду", cmParamByCode, 0, false, params({prm("Код", stInteger), prm("Имя", stString)}), nullptr);
  mapIdent("Параметры", cmOptions, stInteger, true, nullptr, nullptr);
  mapIdent("СледующийКод", cmNextCode, stInteger, false, params({prm("ДочернийОтКода", stInteger)}), nullptr);
}

// A classifier's own type: its fields after the name (those with a label;
// a dated one takes its date) and a member per level boundary of a dotted
// mask, each naming the digits up to that level by "Х".
void TpmClassifiers::MapOwnType(TClsLevels* levels, const qrv::TMapTypeProc& mapType,
                                const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                                const qrv::TMapPRMProc& prm) {
  const TClsDescription& info = levels->Info();
  if (!IsClsShortName(info.ShortName)) return;
  // The third argument is the base type, given as the bare number without the info word. Through
  // it the classifier's type gets the common item members mapped in MapScriptNames.
  mapType(info.ShortName, info.ObjType, levels->IsKeyCls() ? otKeyItem : otItem);
  TClsTable* table = levels->Table();
  // Without a name field the start is put at the field count, so the loop below adds nothing.
  const Integer nameIndex = levels->NameField() ? levels->NameField()->Index() : table->FieldCount();
  for (Integer i = nameIndex + 1; i < table->FieldCount(); ++i) {
    qrv::TDataField* field = table->GetField(i);
    if (field->DisplayLabel().empty()) continue;
    // A dated field is taken whatever its kind. Any other field must hold stored data, which
    // leaves calculated and lookup fields out. The member number carries the field's index: the
    // field at index 5 becomes member 105.
    const bool dated = qrv::IsHistoryField(field);
    if (!dated && field->FieldKind() != plat::fkData) continue;
    mapIdent(field->DisplayLabel(), FirstFieldMember + i, field->Tag(), false,
             dated ? params({prm("[Дата]", otDate)}) : nullptr, nullptr);
  }
  // A mask without a dot has a single level, so there is no boundary to name.
  if (info.Mask.find('.') == AnsiString::npos) return;
  AnsiString name = info.Mask;
  std::replace(name.begin(), name.end(), '.', '_');
  Integer index = FirstLevelMember;
  // One walk overwrites the digits and maps the name as it stands at each boundary; what lies to
  // the right still shows the mask's own digits. The mask 0.0.00.0.0 gives Х_0_00_0_0 (200),
  // Х_Х_00_0_0 (201), Х_Х_ХХ_0_0 (202), Х_Х_ХХ_Х_0 (203) and, after the loop, Х_Х_ХХ_Х_Х (204).
  for (char& c : name) {
    if (c == '_') {
      mapIdent(name, index++, info.ObjType, true, nullptr, nullptr);
      continue;
    }
    // One byte replaces one byte, so the name keeps its length while the loop runs over it.
    c = LevelLetter;
  }
  // No separator follows the last level, so it is mapped here under the next number.
  mapIdent(name, index, info.ObjType, true, nullptr, nullptr);
}

// ---- dispatch

void TpmClassifiers::ScriptGet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  // The object type picks the handler and also says where the classifier is found: for otClass the
  // object's key is the classifier's type number, for an item the object type itself is. The
  // levels reference is held until the handler returns. A class object of an unknown classifier
  // gets a cleared result.
  if (objType == 0) return ModuleProcedure(p, index, paramCount);
  if (objType == otWindow) return WindowMember(p, index, false);
  TClsLevelsRef levels;
  if (objType == otClass) {
    if (!GetClassifier(ObjKey(p), levels)) return p->ClearResult();
    return ClassGet(p, index, levels.get(), paramCount);
  }
  if (GetClassifier(objType, levels)) ItemGet(p, index, levels.get(), paramCount);
}

void TpmClassifiers::ScriptSet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  TComPtr<qrv::IClientSession> session;
  // The session is fetched inside the condition, so only for spConfirmNew; without a session the
  // assignment is dropped. The number is stored as text because ModuleProcedure compares that text
  // with "1".
  if (objType == 0 && index == spConfirmNew && (session = p->GetSession()))
    session->SetSessionValue(ConfirmNewValue, qrv::IntToAnsiStr(static_cast<Integer>(p->GetIntResult())));
  if (objType == 0) return;
  if (objType == otWindow) return WindowMember(p, index, true);
  TClsLevelsRef levels;
  if (objType == otClass) {
    if (GetClassifier(ObjKey(p), levels)) ClassSet(p, index, levels.get());
    return;
  }
  if (GetClassifier(objType, levels)) ItemSet(p, index, levels.get(), paramCount);
}

// ---- module procedures

void TpmClassifiers::ModuleProcedure(qrv::IProcessor* p, Integer index, Integer paramCount) {
  // These three do more than return a value: they write parameter 0 back, may add an item, or
  // refill the caller's list. While the processor is watching they are not run, and the watch is
  // disabled instead.
  const bool changes = index == spSelect || index == spCheck || index == spListByParams;
  if (changes && p->GetWatching()) return p->DisableWatch();
  switch (index) {
    case spSelect: return SelectItem(p);
    case spCheck: return CheckItemByName(p);
    case spFindByParams: return FindByParams(p, false, paramCount);
    case spListByParams: return FindByParams(p, true, paramCount);
    case spKeyByText: return KeyItemByText(p);
    case spConfirmNew: {
      // Only the stored text "1" reads as true; any other text, or no session, gives false.
      TComPtr<qrv::IClientSession> session = p->GetSession();
      return SetBool(p, session && session->GetSessionValue(ConfirmNewValue) == "1");
    }
    default: return;
  }
}

void TpmClassifiers::SelectItem(qrv::IProcessor* p) {
  // The choice is made on a local copy, and parameter 0 is written back only when something was
  // chosen, so a refused choice leaves the script's variable as it was. Without a session nothing
  // can be chosen and the result is 0.
  Integer value = KeyArg(p, 0);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  const bool chosen = session && SelectClsValue(value, IntArg(p, 1), session.Get());
  if (chosen) p->SetPtrParam(0, qrv::AsPointer(value));
  p->SetIntResult(chosen ? 1 : 0);
}

void TpmClassifiers::CheckItemByName(qrv::IProcessor* p) {
  TClsLevelsRef levels;
  if (!GetClassifier(IntArg(p, 1), levels)) return SetKeyResult(p, 0);
  const AnsiString name = qrv::StrParamText(p, 2);
  // A number in the name wins over the code argument: "(123) Премии" returns 123 at once, with no
  // look into the table and no item added.
  const Integer number = NumberOfName(name);
  if (number != 0) return SetKeyResult(p, number);
  const Integer code = KeyArg(p, 0);
  // Adding takes both a name and a code; a blank name or code 0 ends with the empty key.
  if (qrv::TrimAnsiStr(name).empty() || code == 0) return SetKeyResult(p, 0);
  {
    // The inner block ends the read hold before AddItem asks for the write hold on the same table.
    // Another script may add the code in between, which is why AddItem searches once more.
    qrv::TDataReadHold read(levels->Table());
    if (levels->KeyOfCode(code) != 0) return SetKeyResult(p, code);
  }
  TComPtr<qrv::IClientSession> session = p->GetSession();
  const TAdded item = AddItem(levels.get(), session ? GetContext(session.Get()) : nullptr, code, AnsiString(), name);
  SetKeyResult(p, item.Created ? item.ID : item.Code);
}

// Found again under the write lock, so that callers adding one code at once
// share one item.
TpmClassifiers::TAdded TpmClassifiers::AddItem(TClsLevels* levels, qrv::TSessionContext* context, Integer code,
                                               const AnsiString& letters, const AnsiString& name) {
  TClsTable* table = levels->Table();
  // Held to the end of the method, so that search, creation and insertion are one step for
  // everyone else using the table.
  qrv::TDataWriteHold write(table);
  // Key and code are read from the record while the write hold still stands, since the return
  // value is built before the hold is released.
  const auto added = [&](const void* row, bool created) {
    return TAdded{levels->KeyOfBuffer(row), levels->CodeOf(row), created};
  };
  // Used only when letters is not empty, so a caller that passes letters needs a classifier with a
  // text code field.
  qrv::TDataField* strCode = levels->StrCodeField();
  if (!letters.empty()) {
    // Letters are compared without regard to case: "ab" finds an item stored as "AB".
    for (Integer i = 0; i < table->RecordCount(); ++i)
      if (plat::AnsiSameText(strCode->GetAsString(table->GetRecord(i)), letters))
        return added(table->GetRecord(i), false);
  } else if (void* row = nullptr; code != 0 && levels->GetBufferOfKey(code, row, true)) {
    return added(row, false);
  }
  // With neither letters nor a code nothing was searched, and each such call makes a new item.
  // From here until the insertion the record is this method's to release.
  void* row = table->CreateRecord(context);
  try {
    if (!letters.empty()) {
      // An item known by its letters takes its own ID, negated, as its number code: ID 5 gives
      // code -5. Different IDs thus give different codes, and the record must have its ID by now.
      levels->CodeField()->SetAsInteger(row, -levels->KeyOfBuffer(row));
      strCode->SetAsString(row, letters);
    } else if (code != 0) {
      levels->CodeField()->SetAsInteger(row, code);
    } else if (!levels->InitNewRecord(row, 0, false, false)) {
      // No code was given and InitNewRecord found none; the throw passes through the catch below,
      // which releases the record.
      throw plat::Exception("Нет свободного кода классификатора");
    }
    levels->NameField()->SetAsString(row, name);
    table->InsertRecord(row, context);
  } catch (...) {
    // Covers a failure in setting the fields as well as in the insertion; the caller gets the
    // original error.
    table->DisposeRecord(row);
    throw;
  }
  return added(row, true);
}

namespace {

// The fields a script names by their labels, and the values it passes for
// them, set into a work record of the classifier's table.
class TParamSearch {
 public:
  // The parameter numbered labels holds field labels separated by semicolons. The values start at
  // the parameter numbered first and are handed out, in order, to the fields that were found.
  TParamSearch(TClsLevels* levels, qrv::TSessionContext* context, qrv::IProcessor* p, Integer labels, Integer first,
               Integer paramCount)
      : FTable(levels->Table()) {
    const AnsiString text = qrv::StrParamText(p, labels);
    size_t from = 0;
    while (from < text.size()) {
      // For the last label find returns npos, which min turns into the text's length, and from
      // then lands past the end and stops the loop. "A; B" has length 4: end is 1, then 4, and
      // from becomes 2, then 5.
      const size_t end = std::min(text.find(';', from), text.size());
      const AnsiString label = qrv::TrimAnsiStr(text.substr(from, end - from));
      from = end + 1;
      if (label.empty()) continue;
      if (qrv::TDataField* field = qrv::FindDisplayLabelField(FTable, label)) FFields.push_back(field);
    }
    FRec = FTable->Relation()->InitRecord(true);
    // A destructor does not run for an object whose constructor threw, so the work record has to
    // be released here.
    try {
      const Integer values = std::max<Integer>(0, paramCount - first);
      // A field without a value is dropped instead of being compared with an empty one: three
      // labels with two values search by the first two fields. The max above keeps the count from
      // going negative when the call is shorter than first.
      if (static_cast<Integer>(FFields.size()) > values) FFields.resize(static_cast<size_t>(values));
      for (size_t i = 0; i < FFields.size(); ++i) SetValue(FFields[i], context, p, first + static_cast<Integer>(i));
    } catch (...) {
      FTable->Relation()->DoneRecord(FRec);
      throw;
    }
  }
  ~TParamSearch() { FTable->Relation()->DoneRecord(FRec); }
  // The destructor releases FRec, so a copy would release the same record twice.
  TParamSearch(const TParamSearch&) = delete;
  TParamSearch& operator=(const TParamSearch&) = delete;

  bool Empty() const { return FFields.empty(); }
  bool Matches(const void* rec) const {
    // Both sides are compared in the field's own text form, and the texts must be equal to the
    // letter. With no fields this is true for every record, so the caller has to ask Empty()
    // first.
    for (qrv::TDataField* field : FFields)
      if (field->GetAsString(rec) != field->GetAsString(FRec)) return false;
    return true;
  }

 private:
  // An integer as it is (a flag for a flag field), a float as a currency
  // amount, a text through a value field's naming, else an object's key.
  void SetValue(qrv::TDataField* field, qrv::TSessionContext* context, qrv::IProcessor* p, Integer n) {
    // The type of the passed value, not that of the field, chooses the conversion; the field
    // matters only for flags and for named values.
    switch (p->GetParamType(n)) {
      case stInteger:
        if (field->FieldType() == plat::ftBoolean)
          field->SetAsBoolean(FRec, p->GetIntParam(n) != 0);
        else
          field->SetAsInt64(FRec, p->GetIntParam(n));
        return;
      // Scaled by 10000: 12.34 becomes 123400. Rounding matters because a product a hair below the
      // whole number would lose a unit in a plain cast.
      case stFloat: field->SetAsInt64(FRec, static_cast<plat::Int64>(std::llround(p->GetFltParam(n) * 10000))); return;
      case stString: {
        const AnsiString text = qrv::StrParamText(p, n);
        // Such a field stores an integer and shows a name, so the text has to be turned into its
        // ID before records can be compared.
        if (auto* named = dynamic_cast<qrv::TIntValueField*>(field))
          named->SetAsInteger(FRec, named->IDFromString(text, context));
        else
          field->SetAsString(FRec, text);
        return;
      }
      default: field->SetAsInteger(FRec, KeyArg(p, n)); return;
    }
  }

  TClsTable* FTable = nullptr;
  void* FRec = nullptr;
  std::vector<qrv::TDataField*> FFields;
};

}  // namespace

// The items whose labelled fields hold the values: the first one (as an
// object), or all of them into a list (their codes, and their count).
void TpmClassifiers::FindByParams(qrv::IProcessor* p, bool toList, Integer paramCount) {
  TClsLevelsRef levels;
  if (!GetClassifier(IntArg(p, 0), levels)) {
    if (toList) p->DisableWatch();
    return p->ClearResult();
  }
  // The parameters shift by one between the two forms: the list form has the list at 1, labels at
  // 2 and values from 3, the object form has labels at 1 and values from 2.
  qrv::TItems* list = toList ? qrv::ObjectParamAs<qrv::TItems>(p, 1) : nullptr;
  if (toList && !list) return p->ClearResult();
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TClsTable* table = levels->Table();
  // Value fields name their values through other modules: the search is
  // built before the table is locked.
  const TParamSearch search(levels.get(), session ? GetContext(session.Get()) : nullptr, p, toList ? 2 : 1,
                            toList ? 3 : 2, paramCount);
  // With nothing to compare, Matches would accept every record, so the call ends here and leaves
  // the list as it was.
  if (search.Empty()) return;
  std::vector<Integer> found;
  {
    // Only numbers are gathered under the read hold; the script's list is filled after its
    // release.
    qrv::TDataReadHold read(table);
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      const void* rec = table->GetRecord(i);
      if (!search.Matches(rec)) continue;
      // The list takes plain codes, the single result the key from GetCodeKey; without a list the
      // first match in table order ends the search.
      found.push_back(toList ? levels->CodeOf(rec) : levels->GetCodeKey(rec));
      if (!toList) break;
    }
  }
  if (!toList) return found.empty() ? p->ClearResult() : SetKeyResult(p, found.front());
  // The old contents go even when nothing was found, and the count is then 0.
  list->Clear();
  for (const Integer code : found) list->Add(qrv::AsPointer(code));
  p->SetIntResult(static_cast<Integer>(found.size()));
}

void TpmClassifiers::KeyItemByText(qrv::IProcessor* p) {
  TClsLevelsRef levels;
  if (!GetClassifier(IntArg(p, 0), levels) || !levels->IsKeyCls()) return;
  const AnsiString text = qrv::StrParamText(p, 1);
  TClsTable* table = levels->Table();
  // The caller must hold the table: this runs once under the read hold and once under the write
  // hold. The name must equal the text exactly, the first record in table order wins, and 0 means
  // none.
  const auto find = [&]() -> Integer {
    for (Integer i = 0; i < table->RecordCount(); ++i)
      if (levels->NameField()->GetAsString(table->GetRecord(i)) == text) return levels->KeyOfBuffer(table->GetRecord(i));
    return 0;
  };
  {
    qrv::TDataReadHold read(table);
    if (const Integer key = find()) return SetKeyResult(p, key);
  }
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session ? GetContext(session.Get()) : nullptr;
  qrv::TDataWriteHold write(table);
  // Another script may have added the same text between the two holds, so the search is repeated
  // before anything is added.
  if (const Integer key = find()) return SetKeyResult(p, key);
  // Code 0 without letters makes AddItem skip its own search, so the search just above, under the
  // same write hold, is what prevents a second item. AddItem takes the hold again, so the hold has
  // to nest on one thread.
  SetKeyResult(p, AddItem(levels.get(), context, 0, AnsiString(), text).ID);
}

// ---- the window

void TpmClassifiers::WindowMember(qrv::IProcessor* p, Integer index, bool assign) {
  TpsCodeBook* window = WindowOf(p);
  if (!window) return;
  if (assign) {
    // The type is the one member a script can assign here; assignments to the others are ignored.
    if (index == wmType) window->SetClsType(static_cast<Integer>(p->GetIntResult()));
    return;
  }
  switch (index) {
    case wmType: return p->SetIntResult(window->ClsType());
    case wmCurrent: return p->SetIntResult(0);
    case wmRefresh: {
      TClsLevelsRef levels;
      if (!GetClassifier(window->ClsType(), levels)) return;
      // Resetting the calculated records is a change to the table, so it needs the write hold.
      qrv::TDataWriteHold write(levels->Table());
      levels->Table()->ResetCalcRecords();
      return;
    }
    default: return;
  }
}

}  // namespace codebook
