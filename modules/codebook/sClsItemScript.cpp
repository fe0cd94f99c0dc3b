// The members of a classifier item in scripts: the fifteen every item has,
// one per own field of the classifier (index 100 on, dated fields by date)
// and one per level of its mask (index 200 on). The object of a call is the
// item's code, or its ID in a key classifier.
//
// Reads hold the table's read lock. Dated values and the texts of value
// fields are asked of other modules with no table locked. Changes take the
// table's write lock and find their item again under it.
#include "mClassifiers.h"

#include "sClsScript.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "UText.h"

#include <unordered_set>

namespace codebook {

using namespace script;

namespace {

// Options of an item's lists when the script names none.
constexpr Integer AggregatedWalk = qrv::liDescendants;
constexpr Integer LeafWalk = qrv::liDescendants | qrv::liLeaves;
// A climb never takes more steps than a code string has levels.
constexpr Integer ClimbLimit = qrv::StrCodeSize;

[[noreturn]] void RaiseBadCode(Integer key) {
  throw plat::Exception("Код \"" + qrv::IntToAnsiStr(key) + "\" задан не верно");
}

// The item's record, or nil; the caller holds the table's read lock.
void* RowOf(TClsLevels* levels, Integer key) {
  void* row = nullptr;
  return key != 0 && levels->GetBufferOfKey(key, row, levels->AsCode()) ? row : nullptr;
}

// The value a script assigns to a field of the type: its number, float,
// text or object as the type asks.
struct TAssigned {
  plat::NativeInt Int = 0;
  double Flt = 0;
  AnsiString Text;
  Integer Object = 0;
  explicit TAssigned(qrv::IProcessor* p)
      : Int(p->GetIntResult()), Flt(p->GetFltResult()),
        Text(p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString()),
        Object(qrv::AsKey(p->GetPtrResult())) {}
};

// The assigned text of a code: its digits, at most ten; none gives 0.
bool DigitsOf(const AnsiString& text, Integer& value) {
  AnsiString digits;
  for (const char c : text)
    if (c >= '0' && c <= '9' && digits.size() < 10) digits += c;
  return NumericCode(digits, value);
}

}  // namespace

void TpmClassifiers::ItemGet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount) {
  const Integer key = ObjKey(p);
  if (index >= FirstFieldMember && index < FirstLevelMember)
    return ItemFieldGet(p, levels, key, index - FirstFieldMember, paramCount);
  switch (index) {
    case imListByLevel: return ItemListByLevel(p, levels, key, paramCount);
    case imSetFilter:
    case imAddFilter: return ItemFilter(p, levels, index == imSetFilter, paramCount);
    case imHidden: return SetBool(p, (GetClsUserInfo(levels->ObjType(), key) & cuiNotActual) != 0);
    case imExtreme: {
      TComPtr<qrv::IClientSession> session = p->GetSession();
      return p->SetIntResult(ItemExtreme(session.Get(), levels, key, paramCount > 0 && IntArg(p, 0) != 0));
    }
    case imParent: return SetKeyResult(p, ItemParent(levels, key));
    case imTableName: return qrv::SetTextResult(p, levels->Table()->TableName());
    case imMask: return qrv::SetTextResult(p, levels->Mask());
    default: break;
  }
  const bool asCode = levels->AsCode();
  qrv::TDataReadHold read(levels->Table());
  switch (index) {
    case imCode: {
      qrv::TStrCode code;
      levels->KeyToStrCode(key, code, asCode, 0);
      qrv::TText text;
      levels->StrCodeToText(code, &text, nullptr, paramCount > 0 && IntArg(p, 0) != 0);
      return qrv::SetTextResult(p, text.AsAnsiString());
    }
    case imName: {
      const void* row = RowOf(levels, key);
      if (!row) return;
      AnsiString name = levels->FullField() ? levels->FullField()->GetAsString(row) : AnsiString();
      return qrv::SetTextResult(p, name.empty() ? levels->NameField()->GetAsString(row) : name);
    }
    case imLast: return p->SetIntResult(levels->LastCodeOfKey(key, asCode, 0));
    case imBelongs: {
      for (Integer i = 0; i < paramCount; ++i) {
        const Integer first = KeyArg(p, i);
        if (key >= first && key <= levels->LastCodeOfKey(first, asCode, 0)) return p->SetIntResult(1);
      }
      return p->SetIntResult(0);
    }
    case imExists: return SetBool(p, levels->IsKeyExists(key, asCode));
    case imLevel: return p->SetIntResult(levels->LevelOfKey(key, asCode, paramCount > 0 && IntArg(p, 0) != 0));
    case imChildCount: return p->SetIntResult(levels->GetCountOfKey(key, asCode));
    default: break;
  }
  if (index < FirstLevelMember) return;
  // The item's ancestor on that level of the mask (the item itself when it
  // is not deeper).
  const Integer level = index - FirstLevelMember;
  if (level > MaxLevelMember) return SetKeyResult(p, 0);
  Integer code = key;
  for (Integer step = 0; step < ClimbLimit && level < levels->LevelOfCode(code); ++step) code = levels->ParentOfCode(code);
  SetKeyResult(p, code);
}

void TpmClassifiers::ItemSet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount) {
  const Integer key = ObjKey(p);
  if (index >= FirstFieldMember && index < FirstLevelMember)
    return ItemFieldSet(p, levels, key, index - FirstFieldMember, paramCount);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session ? GetContext(session.Get()) : nullptr;
  switch (index) {
    case imCode: {
      // Only a key classifier lets scripts change an item's code.
      Integer code = 0;
      if (!levels->IsKeyCls() || !DigitsOf(TAssigned(p).Text, code)) return;
      p->SetIntResult(code);
      return ChangeItem(levels, key, context, [&](void* row) { levels->CodeField()->SetAsInteger(row, code); });
    }
    case imName: {
      const AnsiString name = TAssigned(p).Text;
      return ChangeItem(levels, key, context, [&](void* row) { levels->NameField()->SetAsString(row, name); });
    }
    case imHidden: return UpdateClsUserInfo(levels->ObjType(), key, cuiNotActual, p->GetIntResult() != 0);
    default: return;
  }
}

void TpmClassifiers::ChangeItem(TClsLevels* levels, Integer key, qrv::TSessionContext* context,
                                const std::function<void(void* row)>& change) {
  TClsTable* table = levels->Table();
  qrv::TDataWriteHold write(table);
  void* row = RowOf(levels, key);
  if (!row) return;
  change(row);
  table->ModifyRecord(row, -1, context);
}

// ---- lists and filters

// The walk's values the session may see: no hidden code, none outside the
// session's filter of the classifier, each value once.
void TpmClassifiers::AppendVisible(qrv::IClientSession* session, TClsLevels* levels, Integer key, Integer options,
                                   std::vector<Integer>& values) {
  const Integer objType = levels->ObjType();
  TClassifiersContext* context = session ? GetContext(session) : nullptr;
  if (context && !context->IsFiltered(objType)) context = nullptr;
  std::unordered_set<Integer> taken(values.begin(), values.end());
  const std::unordered_set<Integer> hidden = HiddenCodes(objType);
  qrv::TDataReadHold read(levels->Table());
  const auto visit = [&](plat::Pointer buffer, plat::TObject*) {
    const Integer code = levels->CodeOf(buffer);
    if (hidden.count(code) != 0) return true;
    if (context && !context->CheckFilterCode(objType, code)) return true;
    const Integer value = levels->GetCodeKey(buffer);
    if (taken.insert(value).second) values.push_back(value);
    return true;
  };
  levels->LookupItems(key, visit, nullptr, options, levels->AsCode());
}

void TpmClassifiers::ItemListByLevel(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer paramCount) {
  qrv::TItems* list = qrv::ObjectParamAs<qrv::TItems>(p, 0);
  if (!list) return;
  const Integer options = paramCount > 1                          ? ScriptWalkOptions(IntArg(p, 1))
                          : levels->Info().Has(coAggregated) ? AggregatedWalk
                                                             : LeafWalk;
  std::vector<Integer> values;
  for (Integer i = 0; i < list->Count(); ++i) values.push_back(static_cast<Integer>(list->GetRef(i)));
  const size_t held = values.size();
  TComPtr<qrv::IClientSession> session = p->GetSession();
  AppendVisible(session.Get(), levels, key, options, values);
  for (size_t i = held; i < values.size(); ++i) list->Add(qrv::AsPointer(values[i]));
}

void TpmClassifiers::ItemFilter(qrv::IProcessor* p, TClsLevels* levels, bool reset, Integer paramCount) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  TClassifiersContext* context = session ? GetContext(session.Get()) : nullptr;
  if (!context) return;
  if (reset) context->ResetFilters(levels->ObjType());
  for (Integer i = 0; i < paramCount; ++i) context->AppendFilter(levels, KeyArg(p, i));
}

// The first leaf below the item that the session may see; the item itself
// when there is none.
Integer TpmClassifiers::ItemExtreme(qrv::IClientSession* session, TClsLevels* levels, Integer key, bool check) {
  if (key == 0) return 0;
  if (check) {
    qrv::TDataReadHold read(levels->Table());
    if (!levels->IsKeyExists(key, levels->AsCode())) RaiseBadCode(key);
  }
  std::vector<Integer> leaves;
  AppendVisible(session, levels, key, LeafWalk, leaves);
  return leaves.empty() ? key : leaves.front();
}

// The nearest ancestor that has an item; 0 at the top. A key classifier
// climbs the codes of its items and answers the ancestor's ID.
Integer TpmClassifiers::ItemParent(TClsLevels* levels, Integer key) {
  qrv::TDataReadHold read(levels->Table());
  const bool keyed = levels->IsKeyCls();
  Integer code = keyed ? levels->CodeOfKey(key) : key;
  for (Integer step = 0; step < ClimbLimit; ++step) {
    code = levels->ParentOfCode(code);
    if (code == 0 || levels->IsKeyExists(code, true)) break;
  }
  return keyed && code != 0 ? levels->KeyOfCode(code) : code;
}

// ---- own fields

namespace {

// The first record on the way up from the item whose field holds a value;
// nil when none does.
const void* HolderOf(TClsLevels* levels, qrv::TDataField* field, const void* row) {
  for (Integer step = 0; row && step < ClimbLimit; ++step, row = levels->ParentOfBuffer(row))
    if (!field->IsNull(row)) return row;
  return nullptr;
}

}  // namespace

void TpmClassifiers::ItemFieldGet(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer n,
                                  Integer paramCount) {
  TClsTable* table = levels->Table();
  if (n < 0 || n >= table->FieldCount()) return p->ClearResult();
  qrv::TDataField* field = table->GetField(n);
  const bool dated = paramCount > 0 && qrv::IsHistoryField(field);
  const Integer date = dated ? IntArg(p, 0) : 0;
  {
    qrv::TDataReadHold read(table);
    if (!RowOf(levels, key)) return p->ClearResult();
  }
  Integer value = dated ? GetClsParamOnDate(levels, n, key, date) : 0;
  const Integer type = field->Tag();
  auto* objects = dynamic_cast<qrv::TParamObjectField*>(field);
  const bool fromRow = value == 0 && field->FieldKind() == plat::fkData;
  const bool rowValue = !objects && (type == stFloat || type == stString);
  AnsiString text;
  double fraction = 0;
  if (fromRow || rowValue) {
    qrv::TDataReadHold read(table);
    const void* holder = HolderOf(levels, field, RowOf(levels, key));
    if (fromRow && holder) value = field->GetAsInteger(holder);
    if (holder && type == stFloat) fraction = field->GetAsFloat(holder);
    if (holder && type == stString) text = field->GetAsString(holder);
  }
  if (type == stInteger) return p->SetIntResult(value);
  if (type != stFloat && type != stString) return SetKeyResult(p, value);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session && objects ? GetContext(session.Get()) : nullptr;
  if (type == stFloat) return p->SetFltResult(objects ? objects->FloatFromID(value, context, 0, date) : fraction);
  qrv::SetTextResult(p, objects ? objects->StringFromID(value, context, -1, date) : text);
}

// A dated field with its date goes to the dated store; otherwise the row
// of the item takes the value.
void TpmClassifiers::ItemFieldSet(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer n,
                                  Integer paramCount) {
  TClsTable* table = levels->Table();
  if (n < 0 || n >= table->FieldCount()) return;
  qrv::TDataField* field = table->GetField(n);
  auto* objects = dynamic_cast<qrv::TParamObjectField*>(field);
  const TAssigned assigned(p);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session ? GetContext(session.Get()) : nullptr;
  const Integer type = field->Tag();
  if (paramCount > 0 && qrv::IsHistoryField(field)) {
    Integer value = assigned.Object;
    if (type == stInteger) value = static_cast<Integer>(assigned.Int);
    if (type == stFloat) value = objects ? objects->IDFromFloat(assigned.Flt, context) : 0;
    if (type == stString) value = objects ? objects->IDFromString(assigned.Text, context) : 0;
    return SetClsParamOnDate(levels, n, key, IntArg(p, 0), value);
  }
  if (field->FieldKind() != plat::fkData) return;
  Integer id = 0;
  if (objects && type == stFloat) id = objects->IDFromFloat(assigned.Flt, context);
  if (objects && type == stString) id = objects->IDFromString(assigned.Text, context);
  ChangeItem(levels, key, context, [&](void* row) {
    switch (type) {
      case stInteger: return field->SetAsInteger(row, static_cast<Integer>(assigned.Int));
      case stFloat: return objects ? field->SetAsInteger(row, id) : field->SetAsFloat(row, assigned.Flt);
      case stString: return objects ? field->SetAsInteger(row, id) : field->SetAsString(row, assigned.Text);
      default: return field->SetAsInteger(row, assigned.Object);
    }
  });
}

}  // namespace codebook
