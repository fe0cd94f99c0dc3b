/*
 * Answers a dialog's requests for an organisation's attributes by passing them to the module. Each
 * request first finds the organisation through the item's dialog and gives up with 0 when there is
 * none. Reading looks the attribute up on the working date and, for document numbers and series,
 * also formats a text for display; writing picks the date from the item's options. Histories are
 * copied between a relation and a vector of rows, in the direction the get flag chooses.
 */
#include "uOrgParams.h"

#include "DateUtils.h"
#include "DocFormat.h"
#include "ParamServicesX.h"
#include "PrjUtils.h"
#include "SectorsX.h"
#include "StrUtils.h"
#include "mOrgs.h"

namespace orgs {

Integer WorkDate(qrv::IClientSession* session) {
  const Integer date = session ? session->GetUsedDate() : 0;
  return date ? date : qrv::IntDate();
}

namespace {

// Item options: a dated item is written from the first day of the working
// date's month.
constexpr plat::Int64 ItemDated = 0x4000;
// Item edit style: a check box, whose value is its check state.
constexpr plat::Int64 ItemCheckBox = 4;
// What the value request reports back to the dialog: the value; the value
// of a document's number or series; and a number with its edit text.
constexpr Integer ValuesAnswer = 4;
constexpr Integer DocValueAnswer = 5;
constexpr Integer DocNumberAnswer = 7;
inline constexpr const char* DocKindsBook = "Виды документов";
inline constexpr const char* DocNumberParam = "НомерДокумента";
inline constexpr const char* DocSeriesParam = "СерияДокумента";
inline constexpr const char* DocKindParam = "ВидДокумента";

// The organisation of the item's dialog; false when the item has none.
bool DialogOrg(qrv::TParamExchanger& exchanger, qrv::IXMLNodes* node, Integer& orgID) {
  TComPtr<qrv::IXMLNodes> dialog = node ? exchanger.GetNodeDialog(node) : TComPtr<qrv::IXMLNodes>();
  // A null node ends here too, and orgID is then left as the caller set it.
  if (!dialog) return false;
  orgID = static_cast<Integer>(dialog->Get_IntVal("GroupID"));
  return true;
}

}  // namespace

AnsiString FormatDocNumber(const AnsiString& format, Integer value) {
  try {
    return qrv::AnsiFormatFloat(format, value);
  } catch (const plat::Exception&) {
    // A format that raises an exception must not keep the dialog from showing the number, so its
    // plain digits are returned.
    return std::to_string(value);
  }
}

AnsiString FormatDocSeries(const AnsiString& format, const AnsiString& text) {
  Integer number = 0;
  // Only a series that reads as an integer can go through the numeric format; one such as "IV" is
  // shown as stored, as is any series when the kind of document has no format.
  if (format.empty() || !plat::TryStrToInt(text, number)) return text;
  return FormatDocNumber(format, number);
}

TOrgParamExchanger::TOrgParamExchanger(TpmOrganizations* module)
    : FModule(module), FKeep(module) {}

TOrgParamExchanger::~TOrgParamExchanger() = default;

Integer TOrgParamExchanger::GetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node) {
  Integer orgID = 0;
  if (!DialogOrg(*this, node, orgID)) return 0;
  const AnsiString name = node->Get_Value("ShortName");
  const Integer date = WorkDate(session);
  const Integer value = FModule->OrgAttributeOnDate(session, orgID, name, date);
  node->Set_IntVal("ObjRef", value);
  // Set for every item, whether or not it is a check box: 1 and above count as checked, 0 and
  // negative values as unchecked.
  node->Set_BoolVal("CheckState", plat::ToWordBool(value >= 1));
  const bool number = name == DocNumberParam;
  // Zero or negative values have no number or series to format, so these items are answered like
  // ordinary ones.
  if (value <= 0 || (!number && name != DocSeriesParam)) return ValuesAnswer;
  // The kind is read on the same date as the value, so the format matches the document held on
  // that day.
  const Integer kind = FModule->OrgAttributeOnDate(session, orgID, DocKindParam, date);
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> kinds;
  AnsiString text;
  // When the book cannot be reached the text stays empty, and the answer is still built from
  // whatever SplitDocFormat makes of that.
  if (FModule->CheckInterface(books) && books && books->GetHandBook(DocKindsBook, kinds) && kinds)
    text = kinds->GetStrVal(kind, 3);
  const qrv::TDocFormat format = qrv::SplitDocFormat(text);
  if (number) {
    const AnsiString shown = FormatDocNumber(format.Number, value);
    node->Set_Value("Value", shown);
    node->Set_Value("EditVal", shown);
    return DocNumberAnswer;
  }
  TComPtr<qrv::IStringManager> strings;
  // For a series the attribute is not the text itself but a key, which the string manager turns
  // into the text.
  const AnsiString series = FModule->CheckInterface(strings) && strings ? strings->GetStr008(value) : AnsiString();
  node->Set_Value("Value", FormatDocSeries(format.Series, series));
  return DocValueAnswer;
}

WordBool TOrgParamExchanger::SetPropNodeValues(qrv::IClientSession* session, qrv::IXMLNodes* node, Integer) {
  Integer orgID = 0;
  if (!DialogOrg(*this, node, orgID)) return 0;
  // With the 0x4000 bit set, a working date of 17 March gives 1 March, so repeated edits within a
  // month carry the same date; without it, date 0 marks the undated value.
  const Integer date = node->Get_IntVal("Options") & ItemDated
                           ? qrv::DateToIntDate(qrv::FirstMonthDate(qrv::IntDateToDate(WorkDate(session))))
                           : 0;
  const Integer value = PostedValue(node, ItemCheckBox);
  FModule->SetOrgAttribute(session, orgID, node->Get_Value("ShortName"), date, value);
  return plat::WordTrue;
}

// The history crosses as a relation of three integer columns: the row's
// key, its date (empty for the undated row) and its value.
WordBool TOrgParamExchanger::CheckHistory(qrv::IXMLNodes* node, qrv::IRelation* history, WordBool get) {
  Integer orgID = 0;
  if (!DialogOrg(*this, node, orgID)) return 0;
  if (!history) return plat::WordTrue;
  std::vector<TParamHistoryRow> rows;
  const AnsiString name = node->Get_Value("ShortName");
  if (get) {
    FModule->CheckHistory(name, orgID, otOrganization, rows, true);
    // The relation is emptied first so that rows left from an earlier call don't mix with those
    // read now.
    while (history->Get_RecordCount() > 0) {
      history->First();
      history->Delete();
    }
    for (const TParamHistoryRow& row : rows) {
      history->Append();
      history->Get_Sector(0)->Set_AsInteger(row.ID);
      // The undated row has date 0, and its column is left unset rather than filled with a zero.
      if (row.Date > 0) history->Get_Sector(1)->Set_AsInteger(row.Date);
      history->Get_Sector(2)->Set_AsInteger(row.Value);
      history->Post();
    }
    return plat::WordTrue;
  }
  for (Integer i = 0; i < history->Get_RecordCount(); ++i) {
    history->Set_RecordIndex(i);
    // Rows go to the module with key 0, whatever key the relation holds; the keys come back in the
    // same vector.
    rows.push_back({0, history->Get_Sector(1)->Get_AsInteger(), history->Get_Sector(2)->Get_AsInteger()});
  }
  FModule->CheckHistory(name, orgID, otOrganization, rows, false);
  // Keys are written back by position, row i taking the ID of rows[i], and the second bound
  // protects against a vector that came back shorter.
  for (Integer i = 0; i < history->Get_RecordCount() && static_cast<size_t>(i) < rows.size(); ++i) {
    history->Set_RecordIndex(i);
    history->Edit();
    history->Get_Sector(0)->Set_AsInteger(rows[static_cast<size_t>(i)].ID);
    history->Post();
  }
  return plat::WordTrue;
}

}  // namespace orgs
