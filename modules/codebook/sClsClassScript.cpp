// A classifier as a whole in scripts ("КлассКлассификаторов"): names and
// texts by code, hidden codes, lists, adding and deleting items, parameters
// by label, the next free code. The object of a call is the classifier's
// object type; a "Код" argument is a code, or an ID in a key classifier.
#include "mClassifiers.h"

#include "sClsScript.h"
#include "uClsRowsView.h"

#include "DBTypes.h"
#include "DataMan.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "Relation.h"
#include "ScriptArgs.h"
#include "StrUtils.h"
#include "UText.h"
#include "ValueTexts.h"

namespace codebook {

using namespace script;

namespace {

// A record of the table: false when the item is missing.
bool ItemRow(TClsLevels* levels, Integer key, void*& row) {
  return key != 0 && levels->GetBufferOfKey(key, row, levels->AsCode());
}

}  // namespace

void TpmClassifiers::ClassGet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount) {
  const Integer key = IntArg(p, 0);
  TClsTable* table = levels->Table();
  switch (index) {
    case cmFiltering: return p->SetIntResult(0);
    case cmCodeHidden: return p->SetIntResult(GetClsUserInfo(levels->ObjType(), key) & cuiNotActual);
    case cmListByCode: return ListByCode(p, levels);
    case cmTitle: {
      const AnsiString& title = levels->Info().Title;
      const size_t cut = title.find_last_of("\\:");
      return qrv::SetTextResult(p, cut == AnsiString::npos ? title : title.substr(cut + 1));
    }
    case cmRelation: {
      // The table itself is shared by every session and changed only here:
      // the script gets the session's read-only view of its records.
      TClassifiersContext* context = GetContext(p->GetSession().Get());
      TClsRowsView* view = context ? context->RowsView(levels->ObjType()) : nullptr;
      if (!view) return p->ClearResult();
      return qrv::ReturnLentObject(p, view);
    }
    case cmTable: return qrv::SetTextResult(p, table->TableName());
    case cmDeleteCode: return DeleteItem(levels, key);
    case cmRefresh:
      if (key != 0) RenewClassifier(levels->ObjType());
      return;
    case cmCodeText: return qrv::SetTextResult(p, CodeText(levels, key, paramCount > 2 && IntArg(p, 2) != 0));
    case cmMask: return qrv::SetTextResult(p, levels->Mask());
    case cmAdd:
      if (p->GetWatching()) return p->DisableWatch();
      return p->SetIntResult(AddByText(p, levels));
    case cmKeyByCode: return p->SetIntResult(KeyOfText(levels, qrv::StrParamText(p, 0)));
    case cmOptions: return p->SetIntResult(levels->Options());
    case cmNextCode: return p->SetIntResult(NextCode(levels, key));
    default: break;
  }
  qrv::TDataReadHold read(table);
  void* row = nullptr;
  switch (index) {
    case cmNameByCode: {
      if (!ItemRow(levels, key, row)) return qrv::SetTextResult(p, qrv::IntToAnsiStr(key));
      const bool full = IntArg(p, 1) != 0 && levels->FullField();
      return qrv::SetTextResult(p, (full ? levels->FullField() : levels->NameField())->GetAsString(row));
    }
    case cmParentCode: return p->SetIntResult(levels->ParentOfKey(key, levels->AsCode()));
    case cmParentCodeText: {
      if (!ItemRow(levels, key, row)) return qrv::SetTextResult(p, AnsiString());
      const Integer parent = levels->ParentOfBuffer(row, IntArg(p, 1) != 0);
      return qrv::SetTextResult(p, CodeText(levels, parent, paramCount > 2 && IntArg(p, 2) != 0));
    }
    case cmExists: return SetBool(p, levels->IsKeyExists(key, levels->AsCode()));
    case cmParamByCode: {
      qrv::TDataField* field = qrv::FindDisplayLabelField(table, qrv::StrParamText(p, 1));
      if (!field || !ItemRow(levels, key, row)) return p->ClearResult();
      switch (field->FieldType()) {
        case plat::ftSmallint:
        case plat::ftInteger: return p->SetIntResult(field->GetAsInteger(row));
        case plat::ftFloat: return p->SetFltResult(field->GetAsFloat(row));
        default: return qrv::SetTextResult(p, field->GetAsString(row));
      }
    }
    default: return;
  }
}

void TpmClassifiers::ClassSet(qrv::IProcessor* p, Integer index, TClsLevels* levels) {
  const Integer key = IntArg(p, 0);
  switch (index) {
    case cmNameByCode: return SetItemName(p, levels);
    case cmCodeHidden: {
      // Readers of the table see the flag change as one step with it.
      qrv::TDataWriteHold write(levels->Table());
      return UpdateClsUserInfo(levels->ObjType(), key, cuiNotActual, p->GetIntResult() != 0);
    }
    case cmParamByCode: return SetItemParam(p, levels);
    default: return;
  }
}

// A missing item is made with the code; a configuration row becomes a data
// row as the table's change event makes it.
void TpmClassifiers::SetItemName(qrv::IProcessor* p, TClsLevels* levels) {
  const Integer key = IntArg(p, 0);
  if (key == 0) return;
  const AnsiString text = p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString();
  qrv::TDataField* field = IntArg(p, 1) != 0 && levels->FullField() ? levels->FullField() : levels->NameField();
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session ? GetContext(session.Get()) : nullptr;
  TClsTable* table = levels->Table();
  qrv::TDataWriteHold write(table);
  void* row = nullptr;
  if (ItemRow(levels, key, row)) {
    field->SetAsString(row, text);
    table->ModifyRecord(row, -1, context);
    return;
  }
  row = table->CreateRecord(context);
  try {
    if (levels->AsCode()) levels->CodeField()->SetAsInteger(row, key);
    field->SetAsString(row, text);
    table->InsertRecord(row, context);
  } catch (...) {
    table->DisposeRecord(row);
    throw;
  }
}

void TpmClassifiers::SetItemParam(qrv::IProcessor* p, TClsLevels* levels) {
  qrv::TDataField* field = qrv::FindDisplayLabelField(levels->Table(), qrv::StrParamText(p, 1));
  if (!field) return;
  const Integer type = p->GetResultType();
  const plat::NativeInt number = p->GetIntResult();
  const double fraction = p->GetFltResult();
  const AnsiString text = p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString();
  const Integer object = qrv::AsKey(p->GetPtrResult());
  TComPtr<qrv::IClientSession> session = p->GetSession();
  ChangeItem(levels, IntArg(p, 0), session ? GetContext(session.Get()) : nullptr, [&](void* row) {
    switch (type) {
      case qrv::stInteger: field->SetAsInt64(row, number); return;
      case qrv::stFloat: field->SetAsFloat(row, fraction); return;
      case qrv::stString: field->SetAsString(row, text); return;
      default: field->SetAsInteger(row, object); return;
    }
  });
}

// Only data rows go: a row that overrides a configuration row gives way to
// that row again, read anew from the configuration database (a row whose
// configuration row is gone is simply deleted); rows of the configuration
// itself (negative IDs) are never deleted here.
void TpmClassifiers::DeleteItem(TClsLevels* levels, Integer key) {
  TClsTable* table = levels->Table();
  if (table->QueryManager() != static_cast<qrv::TQueryManager*>(FqmData)) return;
  Integer id = 0;
  Integer cfgID = 0;
  {
    qrv::TDataReadHold read(table);
    void* row = nullptr;
    if (!ItemRow(levels, key, row) || levels->KeyOfBuffer(row) <= 0) return;
    id = levels->KeyOfBuffer(row);
    cfgID = levels->CfgIDField() ? levels->CfgIDField()->GetAsInteger(row) : 0;
  }
  if (cfgID > 0 && RestoreConfigRow(levels, id, cfgID)) return;
  qrv::TDataWriteHold write(table);
  void* row = nullptr;
  if (levels->GetBufferOfKey(id, row, false)) table->DeleteRecord(row);
}

// Digits give a code (a new item when no item has it); other text a letter
// code of a lettered classifier, whose new item's code is its negated ID.
Integer TpmClassifiers::AddByText(qrv::IProcessor* p, TClsLevels* levels) {
  const AnsiString text = qrv::StrParamText(p, 0);
  const AnsiString name = qrv::StrParamText(p, 1);
  TComPtr<qrv::IClientSession> session = p->GetSession();
  qrv::TSessionContext* context = session ? GetContext(session.Get()) : nullptr;
  Integer code = 0;
  if (NumericCode(text, code)) {
    if (code == 0) return 0;
    const TAdded item = AddItem(levels, context, code, AnsiString(), name);
    return levels->IsKeyCls() ? item.ID : item.Code;
  }
  if (!levels->StrCodeField()) return 0;
  const TAdded item = AddItem(levels, context, 0, text, name);
  return item.Created ? item.Code : item.ID;
}

Integer TpmClassifiers::KeyOfText(TClsLevels* levels, const AnsiString& text) {
  TClsTable* table = levels->Table();
  qrv::TDataReadHold read(table);
  if (qrv::TDataField* letters = levels->StrCodeField())
    for (Integer i = 0; i < table->RecordCount(); ++i)
      if (plat::AnsiSameText(letters->GetAsString(table->GetRecord(i)), text))
        return levels->GetCodeKey(table->GetRecord(i));
  Integer code = 0;
  if (!NumericCode(text, code)) return 0;
  return levels->IsKeyCls() ? levels->KeyOfCode(code) : code;
}

// Every entry the walk finds is appended; what the list held stays.
void TpmClassifiers::ListByCode(qrv::IProcessor* p, TClsLevels* levels) {
  qrv::TItems* list = qrv::ObjectParamAs<qrv::TItems>(p, 1);
  if (!list) return;
  plat::TList buffers;
  std::vector<Integer> values;
  {
    qrv::TDataReadHold read(levels->Table());
    levels->GetLevelBuffers(IntArg(p, 0), &buffers, ScriptWalkOptions(IntArg(p, 2)), levels->AsCode());
    for (Integer i = 0; i < buffers.Count(); ++i) values.push_back(levels->GetCodeKey(buffers.Items(i)));
  }
  for (const Integer value : values) list->Add(qrv::AsPointer(value));
}

// The caller holds the table's read lock or none.
AnsiString TpmClassifiers::CodeText(TClsLevels* levels, Integer key, bool formatted) {
  qrv::TDataReadHold read(levels->Table());
  void* row = nullptr;
  if (!ItemRow(levels, key, row)) return AnsiString();
  return formatted ? levels->GetDisplayText(row) : levels->GetText(row);
}

Integer TpmClassifiers::NextCode(TClsLevels* levels, Integer parent) {
  TClsTable* table = levels->Table();
  qrv::TDataReadHold read(table);
  qrv::TRelation* relation = table->Relation();
  void* scratch = relation->InitRecord(true);
  Integer code = 0;
  try {
    if (levels->InitNewRecord(scratch, parent, parent != 0, true)) code = levels->CodeOf(scratch);
  } catch (...) {
    relation->DoneRecord(scratch);
    throw;
  }
  relation->DoneRecord(scratch);
  return code;
}

}  // namespace codebook
