// A classifier's table: its levels object and data manager with their
// columns and statements, made when the descriptions are built and opened
// at the first lookup. Opening a data-database table fills an empty one
// once from the configuration database's table of the same name, shows the
// configuration's rows in a table that asks for them, and writes the
// registry's initial rows into a table that is still empty.
#include "mClassifiers.h"

#include "CfgRegistry.h"
#include "DBTypes.h"
#include "FieldKinds.h"
#include "Library.h"
#include "ParamExchanger.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "ValueTexts.h"

#include <algorithm>

#include <limits>
#include <unordered_map>

namespace codebook {

using qrv::TDataField;
using qrv::TPrjDataManager;

namespace {

void LogTable(const AnsiString& text) { plat::WriteLogInfo("codebook", text, 1, 0); }

template <class T>
T* AddField(TClsTable* table, const char* name, const char* label, Integer tag, Integer width = 0) {
  T* field = qrv::AddDataField<T>(table, name);
  field->SetDisplayLabel(label);
  field->SetTag(tag);
  if (width > 0) field->SetDisplayWidth(width);
  return field;
}

// Kept in the record, never in the table's columns.
TDataField* AddInternalField(TClsTable* table, const char* name) {
  auto* field = AddField<qrv::TIntegerDataField>(table, name, "", 1);
  field->SetFieldKind(plat::fkInternalCalc);
  return field;
}

// The statements of a table: the insert and the update name FullName and
// StrCode only when the table has them.
AnsiString TableScript(const AnsiString& table, bool fullName, bool strCode) {
  AnsiString names, values, sets;
  if (fullName) {
    names += ", FullName";
    values += ", ~FullName";
    sets += ",\r\n  FullName = ~FullName";
  }
  if (strCode) {
    names += ", StrCode";
    values += ", ~StrCode";
    sets += ",\r\n  StrCode = ~StrCode";
  }
  return "[PumpData]\r\n{select * from " + table + "}\r\n" +
         "[InsertData]\r\n{insert into " + table + "\r\n(ID, Code, Name" + names + ")\r\nvalues (~ID, ~Code, ~Name" +
         values + ")}\r\n" +
         "[ModifyData]\r\n{update " + table + " set\r\n  CODE = ~Code,\r\n  NAME = ~Name" + sets +
         "\r\nwhere ID = ~ID}\r\n" +
         "[DeleteData]\r\n{delete from " + table + "\r\nwhere ID = ~ID}\r\n" +
         "[RefreshData]\r\n{select * from " + table + " where ID = ~ID}\r\n";
}

[[noreturn]] void CopyRefused(const AnsiString& table, Integer code, plat::Int64 ratio) {
  throw plat::EDatabaseError("Код " + std::to_string(code) + " классификатора " + table + ", умноженный на " +
                             std::to_string(ratio) + ", выходит за пределы целого числа");
}

struct TTransporterFree {
  void operator()(qrv::TTransporter* transporter) const { plat::Free(transporter); }
};

}  // namespace

// ---- making a table

TClsLevelsRef TpmClassifiers::CreateClsTable(const TClsDescription& info) {
  auto* made = plat::Construct<TClsLevels>(info, static_cast<qrv::IProjectModule*>(this));
  // Its table listens to a query manager of the module: freed in turn.
  TClsLevelsRef levels(made, [this](TClsLevels* l) {
    std::lock_guard<std::mutex> guard(FTablesLock);
    plat::Free(l);
  });
  try {
    levels->SetMask(info.Mask);
    levels->SetUsingKeys(info.Has(coKey));
    auto* table = plat::Construct<TClsTable>(levels.get());
    table->SetTag(info.ObjType);
    table->SetTableName(info.TableName);
    // Before ssClsUserInfo in the lock order (mClassifiers.h).
    table->SetIdentifier("18.1 " + info.TableName);
    table->SetKeyFieldNames("ID");
    table->SetIndexFieldNames("Code");
    AddTableFields(levels.get(), table);
    table->SetParamSetPath(ClsParamSetRoot + info.ShortName);
    {
      std::lock_guard<std::mutex> guard(FTablesLock);
      table->SetQueryManager(info.Has(coData) ? static_cast<qrv::TQueryManager*>(FqmData) : FqmMain);
    }
    levels->SetTable(table);
    levels->SetFields("Code");
    table->ResetParamSettings();
    if (table->CalculateProgID() != 0) table->SetOptions(table->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
    TClsLevels* owner = levels.get();
    table->OnChangeRecord = [this, owner](qrv::TDataManager*, void* buffer, Integer status,
                                          qrv::TSessionContext* context) {
      ChangeClassifierRecord(owner, buffer, status, context);
    };
    TDataField* description = table->FindField("Description");
    levels->SetDescField(table->IsParamField(description) ? description : nullptr);
    const AnsiString generator = "ss" + info.TableName;
    table->OnGenerateKey = [generator](qrv::TDataManager* sender) {
      return sender->QueryManager() ? sender->QueryManager()->GenerateKey(generator, 1) : 0;
    };
  } catch (const plat::Exception& e) {
    LogTable("Classifier \"" + info.ShortName + "\" has no table: " + e.Message());
    return nullptr;
  }
  return levels;
}

void TpmClassifiers::AddTableFields(TClsLevels* levels, TClsTable* table) {
  const TClsDescription& info = levels->Info();
  AddField<qrv::TAutoIncDataField>(table, "ID", "", 1);
  TDataField* code = AddField<qrv::TIntegerDataField>(table, "CODE", "Код", 1);
  code->SetAlignment(qrv::taLeftJustify);
  TDataField* name = AddField<qrv::TStringDataField>(table, "NAME", "Наименование", 3, 64);
  name->SetFieldSize(255);
  TDataField* full = nullptr;
  if (info.Has(coFullName)) full = AddField<qrv::TBlobDataField>(table, "FULLNAME", "ПолноеНаименование", 3, 80);
  TDataField* strCode = nullptr;
  if (info.Lettered()) {
    strCode = AddField<qrv::TStringDataField>(table, "StrCode", "", 3);
    strCode->SetFieldSize(255);
    // Made by the code's text, never typed in.
    strCode->OnSetText = [](TDataField*, void*, qrv::TSessionContext*, const AnsiString&) {};
  }
  table->Script()->SetScriptText(TableScript(info.TableName, full != nullptr, strCode != nullptr));
  TDataField* cfgID = AddInternalField(table, "$CfgID");
  AddInternalField(table, "$CheckBoxx");
  levels->SetColumns(name, full, cfgID);
  levels->SetCodeField(code);
  levels->SetStrCodeField(strCode);
  table->SetCodeField(code);
  AssignFieldTexts(levels, table);
}

// The code reads as the mask shows it (a lettered code without digits as
// its letters) and takes blanks as zeros; a parameter without a value of
// its own shows the nearest parent's, and a dated one its value on the
// session's working date.
void TpmClassifiers::AssignFieldTexts(TClsLevels* levels, TClsTable* table) {
  TDataField* code = levels->CodeField();
  code->OnGetText = [levels](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    text = levels->GetDisplayText(buffer);
    if (text.empty() && levels->StrCodeField()) text = levels->StrCodeField()->GetAsString(buffer);
  };
  code->OnSetText = [levels](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    AnsiString digits = text;
    std::replace(digits.begin(), digits.end(), ' ', '0');
    levels->SetText(buffer, digits);
  };
  table->OnCheckParamField = [this, levels](TPrjDataManager*, TDataField* field) {
    field->OnGetText = [this, levels](TDataField* sender, const void* buffer, qrv::TSessionContext* context,
                                      AnsiString& text, bool displayText) {
      const void* shown = buffer;
      if (displayText && sender->GetAsInteger(buffer) == 0)
        for (const void* item = buffer; item; item = levels->ParentOfBuffer(item))
          if (!sender->IsNull(item)) {
            shown = item;
            break;
          }
      text = sender->GetDataText(shown, context, displayText);
      if (!text.empty() || !qrv::IsHistoryField(sender)) return;
      qrv::IClientSession* session = context ? context->Session() : nullptr;
      const Integer date = session ? session->GetUsedDate() : 0;
      const Integer value = GetClsParamOnDate(levels, sender->Index(), levels->GetCodeKey(buffer), date);
      if (value == 0) return;
      auto* named = dynamic_cast<qrv::TIntValueField*>(sender);
      text = named ? named->StringFromID(value, context, -1, date) : qrv::IntToAnsiStr(value);
    };
  };
}

// ---- opening

TInitialRows TpmClassifiers::ReadInitialRows(const AnsiString& shortName) {
  TInitialRows initial;
  TComPtr<qrv::IConfigRegistry> registry;
  if (!CheckInterface(registry) || !registry) return initial;
  try {
    std::unique_ptr<qrv::TTransporter, TTransporterFree> source(qrv::CreateTransporterFromReg(
        Project(), AnsiString(), AnsiString(ClassifiersPath) + "\\" + shortName, "Инициализация", true));
    plat::TStream* stream = source->Stream();
    if (!source->Active() || !stream || stream->Size() == 0) return initial;
    if (stream->Size() < qrv::PackedHeaderSize || source->Header().Signature != qrv::PackedSignature)
      throw plat::Exception("no packed data");
    TInitialRows rows;
    for (Integer i = 0; i < source->FieldCount(); ++i) {
      const AnsiString column = source->Fields()->Fields(i)->FieldName();
      rows.Columns.push_back(column);
      if (plat::AnsiSameText(column, "Код") || (rows.CodeColumn < 0 && plat::AnsiSameText(column, "Code")))
        rows.CodeColumn = i;
      if (plat::AnsiSameText(column, "Наименование") || (rows.NameColumn < 0 && plat::AnsiSameText(column, "Name")))
        rows.NameColumn = i;
    }
    if (rows.CodeColumn < 0 || rows.NameColumn < 0) return initial;
    for (source->First(); !source->Eof(); source->Next()) {
      std::vector<AnsiString>& row = rows.Rows.emplace_back();
      for (Integer i = 0; i < source->FieldCount(); ++i) row.push_back(source->Fields()->Fields(i)->AsString());
    }
    if (static_cast<Integer>(rows.Rows.size()) != source->Header().RecordCount)
      throw plat::Exception("record count differs");
    initial = std::move(rows);
  } catch (const plat::Exception& e) {
    LogTable("Classifier \"" + shortName + "\": initial rows damaged, none loaded (" + e.Message() + ")");
  }
  return initial;
}

// Under the table's write lock. A failure leaves the table closed.
void TpmClassifiers::OpenClassifier(TClsLevels* levels, const TInitialRows& initial) {
  TClsTable* table = levels->Table();
  const TClsDescription& info = levels->Info();
  try {
    table->Open();
    if (info.Has(coData) && !info.Has(coConfiguration) && !info.Has(coKey) && table->IsEmpty())
      CopyFromConfiguration(levels);
    if (info.Has(coData) && info.Has(coConfiguration)) OverlayConfigurationRows(levels);
    if (table->IsEmpty()) LoadInitialRows(levels, initial);
    levels->ResetLevels("Code", "ID");
    if (table->QueryManager() && table->QueryManager()->SynchActive())
      table->SetOptions(table->Options() | qrv::DmoBit(qrv::dmoSynchronization));
  } catch (...) {
    table->Close();
    throw;
  }
}

// The configuration database's rows go into the empty data table with their
// codes times the ratio, in one transaction: a code that leaves the 32-bit
// range, or a failed insert, leaves the data table empty.
void TpmClassifiers::CopyFromConfiguration(TClsLevels* levels) {
  TClsTable* table = levels->Table();
  const AnsiString& name = table->TableName();
  if (!FqmMain->ObjectExists(name, 0)) return;
  qrv::TDataSetPtr source(FqmMain->OpenQuery(table->GetSQL(qrv::swPumpData, 0)));
  if (!source) return;
  table->PumpData(source.get(), nullptr, nullptr, nullptr, nullptr);
  source.reset();
  const plat::Int64 ratio = qrv::RoundToInt64(levels->Info().Ratio);
  Integer top = 0;
  std::vector<void*> rows;
  for (Integer i = 0; i < table->RecordCount(); ++i) rows.push_back(table->GetRecord(i));
  TDataField* code = levels->CodeField();
  for (void* row : rows) {
    const Integer value = code->GetAsInteger(row);
    if (ratio != 0) {
      const plat::Int64 scaled = static_cast<plat::Int64>(value) * ratio;
      if (scaled > std::numeric_limits<Integer>::max() || scaled < std::numeric_limits<Integer>::min())
        CopyRefused(name, value, ratio);
      code->SetAsInteger(row, static_cast<Integer>(scaled));
    }
    top = std::max(top, levels->KeyOfBuffer(row));
  }
  qrv::TQueryManager* data = table->QueryManager();
  data->StartTransaction();
  try {
    for (void* row : rows) table->SaveUpdatedData(row, qrv::rsInserted, nullptr);
  } catch (...) {
    data->RollBack();
    throw;
  }
  data->Commit();
  table->CheckIndexFields();
  // New items must not draw the keys the copied rows brought along.
  const AnsiString generator = "ss" + name;
  if (top > 0 && data->GenerateKey(generator, 1) <= top) data->ResetSequence(generator, top);
}

// The configuration's rows shown in a data table: a row the data table
// has (by letter code, else by code) is marked with the configuration's key;
// any other is added in memory under its negated key.
void TpmClassifiers::OverlayConfigurationRows(TClsLevels* levels) {
  TClsTable* table = levels->Table();
  table->CheckStructure(FqmMain);
  qrv::TDataSetPtr source(FqmMain->OpenQuery(table->GetSQL(qrv::swPumpData, 0)));
  if (!source || !qrv::FindDataSetField(source.get(), "ID") || !qrv::FindDataSetField(source.get(), "Code")) return;
  TDataField* code = levels->CodeField();
  TDataField* strCode = levels->StrCodeField();
  TDataField* key = table->FindField("ID");
  std::unordered_map<Integer, void*> byCode;
  std::unordered_map<AnsiString, void*> byLetters;
  for (Integer i = 0; i < table->RecordCount(); ++i) {
    void* row = table->GetRecord(i);
    byCode.emplace(code->GetAsInteger(row), row);
    if (strCode && !strCode->GetAsString(row).empty()) byLetters.emplace(strCode->GetAsString(row), row);
  }
  qrv::TRelation* relation = table->Relation();
  qrv::PPumpList list = table->InitPumpList(source.get(), nullptr, nullptr);
  std::vector<void*> added;
  try {
    for (source->First(); !source->Eof(); source->Next()) {
      void* row = relation->InitRecord(true);
      table->PumpRecord(*list, row);
      const AnsiString letters = strCode ? strCode->GetAsString(row) : AnsiString();
      void* found = nullptr;
      if (!letters.empty()) {
        auto it = byLetters.find(letters);
        found = it == byLetters.end() ? nullptr : it->second;
      } else {
        auto it = byCode.find(code->GetAsInteger(row));
        found = it == byCode.end() ? nullptr : it->second;
      }
      if (found) {
        levels->CfgIDField()->SetAsInteger(found, key->GetAsInteger(row));
        relation->DoneRecord(row);
        continue;
      }
      key->SetAsInteger(row, -key->GetAsInteger(row));
      added.push_back(row);
    }
  } catch (...) {
    for (void* row : added) relation->DoneRecord(row);
    throw;
  }
  for (void* row : added) {
    relation->Add(row);
    relation->AppendKeyBuf(row);
  }
  table->CheckIndexFields();
}

void TpmClassifiers::LoadInitialRows(TClsLevels* levels, const TInitialRows& initial) {
  if (initial.Rows.empty()) return;
  TClsTable* table = levels->Table();
  std::vector<TDataField*> targets;
  for (size_t i = 0; i < initial.Columns.size(); ++i) {
    const bool own = static_cast<Integer>(i) == initial.CodeColumn || static_cast<Integer>(i) == initial.NameColumn;
    targets.push_back(own ? nullptr : qrv::FindDisplayLabelField(table, initial.Columns[i]));
  }
  for (const std::vector<AnsiString>& texts : initial.Rows) {
    void* row = table->CreateRecord();
    try {
      levels->CodeField()->SetAsInteger(row, qrv::AnyStrToInt(texts[static_cast<size_t>(initial.CodeColumn)]));
      levels->NameField()->SetAsString(row, texts[static_cast<size_t>(initial.NameColumn)]);
      for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i]) targets[i]->SetDataText(row, nullptr, texts[i]);
      table->InsertRecord(row);
    } catch (...) {
      table->DisposeRecord(row);
      throw;
    }
  }
}

// A configuration row changed in a data table becomes a data row: it keeps
// its configuration key in $CfgID, takes a key of its own and is inserted
// before the change is written.
void TpmClassifiers::ChangeClassifierRecord(TClsLevels* levels, void* buffer, Integer status,
                                            qrv::TSessionContext* context) {
  // Writes of the grid carry their session; the module's own writes (the
  // initial rows) carry none.
  if (context) CheckCodeUnique(levels, buffer, status);
  TClsTable* table = levels->Table();
  TDataField* key = table->GetField(0);
  const Integer id = key->GetAsInteger(buffer);
  if (status != qrv::rsModified || id >= 0) return;
  qrv::TRelation* relation = table->Relation();
  relation->RemoveKeyBuf(buffer);
  try {
    const Integer fresh = table->GenerateKey();
    if (levels->CfgIDField()) levels->CfgIDField()->SetAsInteger(buffer, -id);
    key->SetAsInteger(buffer, fresh);
    table->SaveUpdatedData(buffer, qrv::rsInserted, context);
  } catch (...) {
    key->SetAsInteger(buffer, id);
    if (levels->CfgIDField()) levels->CfgIDField()->Clear(buffer);
    relation->AppendKeyBuf(buffer);
    throw;
  }
  relation->AppendKeyBuf(buffer);
}

}  // namespace codebook
