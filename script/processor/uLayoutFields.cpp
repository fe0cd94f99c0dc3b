/*
 * Turns the selected rows of a layout into typed fields of a static set and composes SQL from
 * their names. BuildStaticSetSQL walks the rows: a row whose field is not in the set yet gets a
 * new one, and a row marked ppoRefresh is applied again to a field already there. Each new field
 * that is not calculated adds an assignment to the update text; without any assignment no
 * statement is set. The read statements come last, since they depend on the set's fields as they
 * then stand.
 */
#include "uLayoutFields.h"

#include "ClientContext.h"
#include "ParamExchanger.h"
#include "ParamServicesX.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "QueryMan.h"
#include "SectorsX.h"
#include "StrUtils.h"
#include "ValueTexts.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

namespace ablrunner {

namespace {

using plat::AnsiString;
using plat::TComPtr;

constexpr Integer ftypeInteger = 1;
constexpr Integer ftypeFraction = 2;
constexpr Integer ftypeString = 3;
constexpr Integer DefaultStringSize = 64;
constexpr const char* UpdateText = "update %s set\r\n%s\r\nwhere ID = ~ID";
constexpr const char* SelectText = "select %s from %s";
constexpr const char* FetchText = "select %s from %s where ID = ~ID";

plat::TField* NewLayoutField(TCPUStaticSet* set, const qrv::TParamRow& row) {
  switch (row.FieldType) {
    case ftypeInteger:
      // Size is tested before data type: a boolean row becomes a logical field only at size 2,
      // while one of size 4 gets a 32-bit field.
      if (row.FieldSize != 2) return plat::Construct<qrv::TInt32Field>(set);
      if (row.DataType == qrv::pdtBoolean) return plat::Construct<qrv::TLogicalField>(set);
      return plat::Construct<qrv::TInt16Field>(set);
    case ftypeFraction:
      if (row.DataType == qrv::pdtMoney) return plat::Construct<TMoneyField>(set);
      if (row.DataType == qrv::pdtDate) return plat::Construct<plat::TDateTimeField>(set);
      if (row.DataType == qrv::pdtQuantity) return plat::Construct<TQuantityField>(set);
      return plat::Construct<TABLFloatField>(set);
    case ftypeString: {
      auto* field = plat::Construct<TABLStringField>(set);
      field->SetSize(row.FieldSize != 0 ? row.FieldSize : DefaultStringSize);
      return field;
    }
    default: return plat::Construct<TABLObj32Field>(set);
  }
}

void InitObjectFieldFromLayout(qrv::TClientContext* context, plat::TField* field, const qrv::TParamRow& row,
                               qrv::IParamSettings& settings) {
  auto* ref = dynamic_cast<TABLObjectRef*>(field);
  if (!ref) return;
  ref->SetContext(context);
  ref->SetParamObjType(row.DataType);
  // A book entry is identified by the field's label, so on creation the label must be set before
  // this call.
  ref->SetIdentifier(row.DataType == qrv::pdtBookEntry ? field->DisplayLabel() : row.CLSID);
  if (row.ObjNameFlag != -1) ref->SetObjNameFlag(row.ObjNameFlag);
  ref->SetServerID((row.Options & qrv::ppoConfigResource) != 0 ? 1 : 0);
  ref->SetParamSetID(row.ID);
  qrv::TAnsiStrings* pick = ref->PickList();
  // Emptied first because a refresh comes through here again and would otherwise list the values
  // twice. Without a value list the field is left with an empty pick list.
  pick->Clear();
  const TComPtr<qrv::IAnsiStrings> values = settings.GetParamValueList(row.ID);
  if (!values) return;
  for (Integer i = 0; i < values->Get_Count(); ++i)
    pick->AddObjectValue(values->Get_Item(i), static_cast<plat::NativeInt>(values->Get_ObjRef(i)));
}

plat::TField* CreateLayoutField(qrv::TClientContext* context, TCPUStaticSet* set, const qrv::TParamRow& row,
                                qrv::IParamSettings& settings) {
  plat::TField* field = NewLayoutField(set, row);
  field->SetFieldName(row.FieldName);
  field->SetDisplayLabel(row.ShortName);
  SetFieldText(field, TFieldText::Info, row.ShortName);
  if (row.Width > 0) SetFieldText(field, TFieldText::Width, std::to_string(row.Width));
  SetFieldText(field, TFieldText::EditMask, row.EditMask);
  if ((row.Options & qrv::ppoCalculated) != 0) field->SetFieldKind(plat::fkCalculated);
  InitObjectFieldFromLayout(context, field, row, settings);
  field->SetDataSet(set);
  if ((row.Options & qrv::ppoHistory) != 0) SetFieldText(field, TFieldText::Fixed, "h");
  return field;
}

void RefreshLayoutField(qrv::TClientContext* context, plat::TField* field, const qrv::TParamRow& row,
                        qrv::IParamSettings& settings) {
  InitObjectFieldFromLayout(context, field, row, settings);
  // An empty mask keeps the field's present one, unlike on creation, where the row's mask is
  // written either way.
  if (!row.EditMask.empty()) SetFieldText(field, TFieldText::EditMask, row.EditMask);
}

// The statements that read the table's data fields: "*" unless the set
// fetches by itself, when blobs come one record at a time.
void SetReadStatements(TCPUStaticSet* set, const AnsiString& table) {
  // A statement with * already reads every column, new ones included.
  if (set->GetSQL(qrv::swPumpData, 0).find('*') != AnsiString::npos) return;
  AnsiString selectList;
  AnsiString blobList;
  if (set->HasOption(qrv::sdoAutoFetch)) {
    for (Integer i = 0; i < set->FieldCount(); ++i) {
      const plat::TField* field = set->Fields()->Fields(i);
      if (field->Calculated()) continue;
      // The loop also meets fields this layout did not make, so names are checked here again.
      // Fields ID, Name and a blob Photo in table T give "select ID, Name from T" for pumping and
      // "select Photo from T where ID = ~ID" for fetching.
      qrv::ConjunctStrings(field->IsBlob() ? blobList : selectList, qrv::CheckPlainIdentifier(field->FieldName()),
                           ", ");
    }
  } else {
    selectList = "*";
  }
  if (!selectList.empty()) set->SetSQL(qrv::swPumpData, 0, plat::Format(SelectText, {selectList, table}));
  if (!blobList.empty()) set->SetSQL(qrv::swFetchData, 0, plat::Format(FetchText, {blobList, table}));
}

}  // namespace

void BuildStaticSetSQL(qrv::TClientContext* context, TCPUStaticSet* set, Integer layoutID, Integer options) {
  TComPtr<qrv::IParamSettings> settings;
  if (layoutID == 0 || !context || !set || !context->CheckInterface(settings) || !settings) return;
  TComPtr<qrv::IRelation> relation;
  if (!settings->GetParamList(context->Session(), layoutID, relation, options, 0) || !relation) return;
  const qrv::TParamRows rows(relation.Get());
  AnsiString updates;
  for (Integer i = 0; i < rows.Count(); ++i) {
    const qrv::TParamRow row = rows.Row(i);
    if (!row.Selected() || row.FieldName.empty()) continue;
    plat::TField* field = set->FindField(row.FieldName);
    if (!field) {
      qrv::CheckPlainIdentifier(row.FieldName);
      field = CreateLayoutField(context, set, row, *settings);
      // A calculated field has no column to write. Fields Price and Qty give "Price = ~Price, Qty
      // = ~Qty".
      if (!field->Calculated()) qrv::ConjunctStrings(updates, row.FieldName + " = ~" + row.FieldName, ", ");
    } else if ((row.Options & qrv::ppoRefresh) != 0) {
      RefreshLayoutField(context, field, row, *settings);
    }
    // Comes after both branches, so a mask from the layout wins over the date default.
    if (row.DataType == qrv::pdtDate && GetFieldText(field, TFieldText::EditMask).empty())
      SetFieldText(field, TFieldText::EditMask, qrv::GetEditMaskForDate());
  }
  if (updates.empty()) return;
  const AnsiString table = set->FileName();
  qrv::CheckPlainIdentifier(table);
  const AnsiString update = plat::Format(UpdateText, {table, updates});
  // Insert and modify get the same update by ID. An update changes only an existing row, so an
  // insert needs the row to be there before this statement runs.
  set->SetSQL(qrv::swInsertData, 1, update);
  set->SetSQL(qrv::swModifyData, 1, update);
  SetReadStatements(set, table);
}

}  // namespace ablrunner
