/*
 * Turns the rows of a parameter set into fields of a data manager, and moves parameter histories
 * between dialog nodes and relations. ResetParamFields reads the set through IParamSettings, wraps
 * the relation in TParamRows and, for each usable row, creates a missing field or refreshes an
 * existing one if the row asks for it. New stored columns are collected on the way, and
 * ExtendSQLScript then rewrites the manager's statements once for all of them. TParamExchanger
 * works separately, on posted dialog values and on histories held in a temporary data list.
 */
#include "ParamExchanger.h"

#include "DataList.h"
#include "DataManScript.h"
#include "FieldKinds.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "ValueTexts.h"
#include "XMLTree.h"

#include <algorithm>
#include <array>
#include <memory>

namespace qrv {

namespace {

const AnsiString ExchangerLogSource = "ParamFields";
// Only the low half of a parameter's options belongs to its field.
constexpr Integer ParamOptionMask = 0xFFFF;
// The text that marks a field of a dated parameter.
const AnsiString HistoryMark = "h";
// A 2-byte integer column.
constexpr Integer SmallIntSize = 2;
// A string column whose size the set leaves open.
constexpr Integer DefaultStringSize = 64;
// Storage kinds of a parameter column.
constexpr Integer pftInteger = 1;
constexpr Integer pftFloat = 2;
constexpr Integer pftString = 3;

// The storage kind decides first, the data type second. A 2-byte integer becomes a TWordBoolField
// for pdtBoolean and a TSmallIntDataField otherwise, while an integer of another size is a
// TIntegerDataField even for pdtBoolean. Storage kinds other than integer, float and string become
// a TParamObjectField.
TDataField* NewParamField(const TParamRow& row) {
  switch (row.FieldType) {
    case pftInteger:
      if (row.FieldSize != SmallIntSize) return plat::Construct<TIntegerDataField>(nullptr);
      if (row.DataType == pdtBoolean) return plat::Construct<TWordBoolField>(nullptr);
      return plat::Construct<TSmallIntDataField>(nullptr);
    case pftFloat:
      if (row.DataType == pdtMoney) return plat::Construct<TUnitMoneyField>(nullptr);
      if (row.DataType == pdtDate) return plat::Construct<TTimeDataField>(nullptr);
      if (row.DataType == pdtQuantity) return plat::Construct<TUnitQuantityField>(nullptr);
      return plat::Construct<TFloatDataField>(nullptr);
    case pftString: {
      TDataField* field = plat::Construct<TStringDataField>(nullptr);
      field->SetFieldSize(row.FieldSize != 0 ? row.FieldSize : DefaultStringSize);
      return field;
    }
    default: return plat::Construct<TParamObjectField>(nullptr);
  }
}

// A parameter field's value list is the parameter's; a refresh replaces it
// rather than adding the same items again.
void SetUpParamObjectField(TParamObjectField* field, const TParamRow& row, IInterface* project,
                           IParamSettings* settings) {
  field->SetParamObjType(row.DataType);
  field->SetIdentifier(row.DataType == pdtBookEntry ? field->DisplayLabel() : row.CLSID);
  // A flag of -1 means the row names none, and the field keeps the one it has.
  if (row.ObjNameFlag != -1) field->SetObjectNameFlag(static_cast<TObjectNameFlag>(row.ObjNameFlag));
  field->SetServerID((row.Options & ppoConfigResource) != 0 ? 1 : 0);
  field->SetParamSetID(row.ID);
  field->SetPickList(nullptr);
  TComPtr<IAnsiStrings> values = settings->GetParamValueList(row.ID);
  if (values)
    for (Integer i = 0; i < values->Get_Count(); ++i)
      field->PickList()->AddObjectValue(values->Get_Item(i), static_cast<NativeInt>(values->Get_ObjRef(i)));
  field->SetProject(project);
}

// Builds the field for a row whose column the manager does not have yet. The order counts: the
// label must be set before SetUpParamObjectField, which uses it as the identifier of a book entry,
// and the field is handed to the manager only after its name, size and kind are set.
TDataField* CreateParamField(const TParamRow& row, TDataManager* dataMan, IInterface* project,
                             IParamSettings* settings) {
  TDataField* field = NewParamField(row);
  field->SetFieldName(row.FieldName);
  field->SetOrigin(row.ShortName);
  field->SetDisplayLabel(field->Origin());
  // The row's width is kept as text in DefaultExpression, so 12 is stored as "12"; a width of 0 or
  // less stores nothing.
  if (row.Width > 0) field->SetDefaultExpression(IntToAnsiStr(row.Width));
  field->SetEditMask(row.EditMask);
  if (row.Options & ppoCalculated) field->SetFieldKind(plat::fkCalculated);
  if (auto* param = dynamic_cast<TParamObjectField*>(field)) SetUpParamObjectField(param, row, project, settings);
  field->SetTag(ABLTypeFromParamType(-1, field));
  field->SetDataFields(dataMan->DataFields());
  // The constraint message serves as the mark IsHistoryField looks for; a field given another
  // message later no longer counts as dated.
  if (row.Options & ppoHistory) field->SetConstraintErrorMessage(HistoryMark);
  return field;
}

// An existing field keeps its name, class, size and label. It takes over the object settings where
// it is an object field, and the edit mask only when the row has one, so an empty mask does not
// clear the field's own.
void RefreshParamField(TDataField* field, const TParamRow& row, IInterface* project, IParamSettings* settings) {
  if (auto* param = dynamic_cast<TParamObjectField*>(field)) {
    SetUpParamObjectField(param, row, project, settings);
  } else if (auto* object = dynamic_cast<TPrjTypeField*>(field)) {
    object->SetStrGUID(row.CLSID);
    object->SetTag(row.DataType);
    if (row.ObjNameFlag != -1) object->SetObjectNameFlag(static_cast<TObjectNameFlag>(row.ObjNameFlag));
  }
  if (!row.EditMask.empty()) field->SetEditMask(row.EditMask);
}

AnsiString JoinItem(const AnsiString& list, const AnsiString& item) { return list.empty() ? item : list + ", " + item; }

// The reading statements name the data columns when the manager fetches
// its blobs apart; otherwise every column is read.
void RebuildReadStatements(TDataManager* dataMan, const AnsiString& table) {
  TSQLScript* script = dataMan->Script();
  // A statement with a star picks up new columns by itself; only one that lists its columns has to
  // be rebuilt.
  if (script->GetSQL(swPumpData, 0).find('*') != AnsiString::npos) return;
  AnsiString plain = "*", blobs;
  // With data fields ID and Name and a blob Photo in table T, the statements become "select ID,
  // Name from T" and "select Photo from T where ID = ~ID". Without dmoAutoFetch, plain stays "*"
  // and the fetch statement is left alone.
  if (dataMan->Options() & DmoBit(dmoAutoFetch)) {
    plain.clear();
    for (Integer i = 0; i < dataMan->FieldCount(); ++i) {
      TDataField* field = dataMan->GetField(i);
      // Calculated fields have no column in the table, so naming them would make the select fail.
      if (field->FieldKind() != plat::fkData) continue;
      const AnsiString& name = CheckPlainIdentifier(field->FieldName());
      if (field->IsBlob())
        blobs = JoinItem(blobs, name);
      else
        plain = JoinItem(plain, name);
    }
  }
  if (!plain.empty()) script->SetSQL(swPumpData, 0, plat::Format("select %s from %s", {plain, table}));
  if (!blobs.empty()) script->SetSQL(swFetchData, 0, plat::Format("select %s from %s where ID = ~ID", {blobs, table}));
}

// Sets the statements at index 1 for both insert and modify to an update of the parameter columns
// alone; those at index 0 are not replaced here. For table T and updates "Color = ~Color" the text
// reads "update T set Color = ~Color where ID = ~ID", spread over three lines.
void ExtendSQLScript(TDataManager* dataMan, const AnsiString& updates) {
  const AnsiString& table = CheckPlainIdentifier(dataMan->TableName());
  TSQLScript* script = dataMan->Script();
  script->CheckSQLScript();
  const AnsiString update = plat::Format("update %s set\r\n%s\r\nwhere ID = ~ID", {table, updates});
  script->SetSQL(swInsertData, 1, update);
  script->SetSQL(swModifyData, 1, update);
  RebuildReadStatements(dataMan, table);
}

}  // namespace

// ---- the rows of a parameter set

TParamRows::TParamRows(IRelation* relation) : FRelation(relation) {
  // Columns are matched by position, so the psc constants must follow the relation's column order.
  // Where the relation has fewer columns than pscColumnCount, Int and Str find no sector and
  // answer 0 or an empty text.
  const Integer columns = std::min<Integer>(pscColumnCount, relation->Get_SectorCount());
  for (Integer i = 0; i < columns; ++i) FSectors[i] = relation->Get_Sector(i);
}

TParamRows::~TParamRows() = default;

Integer TParamRows::Count() const { return FRelation->Get_RecordCount(); }

TParamRow TParamRows::Row(Integer index) const {
  Pointer rec = FRelation->Get_Record(index);
  TParamRow row;
  row.ID = Int(rec, pscID);
  row.ShortName = Str(rec, pscShortName);
  row.DataType = Int(rec, pscDataType);
  row.CLSID = Str(rec, pscCLSID);
  // Bits above the low 16 are dropped: 0x10004 becomes 0x4.
  row.Options = Int(rec, pscOptions) & ParamOptionMask;
  row.Width = Int(rec, pscWidth);
  row.EditMask = Str(rec, pscEditMask);
  row.ObjNameFlag = Int(rec, pscObjNameFlag);
  // Trimmed so that a name of blanks counts as empty, which makes ResetParamFields skip the row,
  // and so that padding does not spoil the search for an existing field.
  row.FieldName = TrimAnsiStr(Str(rec, pscFieldName));
  row.FieldType = Int(rec, pscFieldType);
  row.FieldSize = Int(rec, pscFieldSize);
  return row;
}

Integer TParamRows::Int(Pointer rec, Integer column) const {
  return FSectors[column] ? FSectors[column]->Get_BufInteger(rec) : 0;
}

AnsiString TParamRows::Str(Pointer rec, Integer column) const {
  return FSectors[column] ? FSectors[column]->Get_BufString(rec) : AnsiString();
}


// The name is put unquoted into the update, both as the column and after "~" as the parameter, so
// a dot is refused on top of the identifier test.
bool IsParamColumnName(const AnsiString& name) {
  return IsPlainIdentifier(name) && name.find('.') == AnsiString::npos;
}

void ResetParamFields(IInterface* project, TDataManager* dataMan, const AnsiString& paramSetPath,
                      const TCheckParamFieldProc& onField, Integer options) {
  TComPtr<IParamSettings> settings;
  if (!project || !plat::Supports(project, settings)) return;
  // A result of 0 from FindParamSet ends quietly in the overload below.
  ResetParamFields(project, dataMan, settings->FindParamSet(paramSetPath, 0), onField, options);
}

void ResetParamFields(IInterface* project, TDataManager* dataMan, Integer paramSetID,
                      const TCheckParamFieldProc& onField, Integer options) {
  TComPtr<IParamSettings> settings;
  if (paramSetID == 0 || !project || !dataMan || !plat::Supports(project, settings)) return;
  TComPtr<IRelation> relation;
  if (!settings->GetParamList(nullptr, paramSetID, relation, options, 0) || !relation) return;
  const TParamRows rows(relation.Get());
  AnsiString updates;
  for (Integer i = 0; i < rows.Count(); ++i) {
    const TParamRow row = rows.Row(i);
    if (!row.Selected() || row.FieldName.empty()) continue;
    if (!IsParamColumnName(row.FieldName)) {
      plat::WriteLogInfo(ExchangerLogSource, "Parameter " + IntToAnsiStr(row.ID) + " skipped: bad field name \"" +
                                                 row.FieldName + "\"", 1, 0);
      continue;
    }
    TDataField* field = dataMan->FindField(row.FieldName);
    if (!field) {
      field = CreateParamField(row, dataMan, project, settings.Get());
      // The handler runs before the kind is tested, so a kind it changes decides whether the
      // column is written. A stored field "Color" adds "Color = ~Color" to updates; a calculated
      // one adds nothing.
      if (onField) onField(field);
      if (field->FieldKind() == plat::fkData) updates = JoinItem(updates, row.FieldName + " = ~" + row.FieldName);
    } else if (row.Options & ppoRefresh) {
      RefreshParamField(field, row, project, settings.Get());
    }
    // Reached for new and existing fields alike, after the row's own mask had its chance, so the
    // default date mask only fills a gap.
    if (field->EditMask().empty() && row.DataType == pdtDate) field->SetEditMask(GetEditMaskForDate());
  }
  if (!updates.empty()) ExtendSQLScript(dataMan, updates);
}

bool IsHistoryField(TDataField* field) { return field && field->ConstraintErrorMessage() == HistoryMark; }

// ---- exchanger -----------------------------------------------------------------------

TComPtr<IXMLNodes> TParamExchanger::GetNodeDialog(IXMLNodes* node) {
  // The dialog is two levels above the node, with the group between them; a missing level gives
  // nil.
  if (!node) return TComPtr<IXMLNodes>();
  TComPtr<IXMLNodes> group = node->Get_Parent();
  return group ? group->Get_Parent() : TComPtr<IXMLNodes>();
}

// A check box posts its state as 1 or 0; any other edit style posts its object reference.
// checkBoxStyle is the bit tested in EditStyle.
Integer TParamExchanger::PostedValue(IXMLNodes* node, plat::Int64 checkBoxStyle) {
  if (node->Get_IntVal("EditStyle") & checkBoxStyle) return node->Get_BoolVal("CheckState") ? 1 : 0;
  return static_cast<Integer>(node->Get_IntVal("ObjRef"));
}

// With get set, CheckHistory fills the list and its rows are then written to items. Without it,
// the items are copied into the list first and CheckHistory receives them. When CheckHistory
// declines, the answer is 0 and the step that rewrites items is not reached.
WordBool TParamExchanger::CheckPropHistory(IXMLNodes* node, IXMLNodes* items, WordBool get) {
  static const char* const Columns[] = {"ID", "UsedDate", "ObjRef"};
  plat::TOwned<TDataList> history(plat::Construct<TDataList>("History"));
  history->AddSectors({NewSector(Columns[0], sdtInt), NewSector(Columns[1], sdtInt), NewSector(Columns[2], sdtInt)});
  history->Open();
  // A plain pointer into the temporary list, which ends with this call, so CheckHistory must not
  // keep it.
  IRelation* relation = history.get();
  if (!get && items) {
    for (Integer i = 0; i < items->Get_ItemCount(); ++i) {
      TComPtr<IXMLNodes> item = items->Get_Item(i);
      relation->Append();
      for (const char* column : Columns)
        relation->SearchSector(column, -1)->Set_AsInteger(static_cast<Integer>(item->Get_IntVal(column)));
      relation->Post();
    }
  }
  if (!CheckHistory(node, relation, get)) return 0;
  if (get && items) {
    // The old items are cleared only now that the history has been read; without this the new rows
    // would be added after them.
    items->Reset();
    std::array<TComPtr<ISector>, 3> sectors;
    for (size_t c = 0; c < sectors.size(); ++c) sectors[c] = relation->SearchSector(Columns[c], -1);
    for (Integer i = 0; i < relation->Get_RecordCount(); ++i) {
      Pointer rec = relation->Get_Record(i);
      TComPtr<IXMLNodes> item = items->CreateItem("Item");
      for (size_t c = 0; c < sectors.size(); ++c) item->Set_IntVal(Columns[c], sectors[c]->Get_BufInteger(rec));
    }
  }
  return -1;
}

}  // namespace qrv
