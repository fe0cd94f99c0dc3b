/*
 * Copies address rows out of the source database on demand. Collate loads the table through
 * OpenSource, finds the wanted row in FRows by binary search, has CopyOf turn its non-null values
 * into field changes and hands these to the module to insert. An address that isn't found yields 0
 * and inserts nothing.
 */
#include "iAddressMerge.h"

#include "DataSet.h"
#include "FieldKinds.h"
#include "PrjUtils.h"
#include "StringsX.h"

#include <algorithm>

namespace address {

namespace {

using plat::operator""_guid;

constexpr plat::TGUID CLSID_Books = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
constexpr plat::TGUID CLSID_Strings = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid;

}  // namespace

qrv::TMergingHelperClass TpmAddress::GetMergingClass() { return &qrv::NewMergingHelper<TAddressMerge>; }

TAddressMerge::TAddressMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmAddress*>(module)) {}

TAddressMerge::~TAddressMerge() = default;

void TAddressMerge::OpenSource() {
  if (FOpened) return;
  // Set before the query, so one that gives no dataset is not run again; FRows then stays empty
  // and every lookup fails.
  FOpened = true;
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from Address"));
  if (!rows) return;
  // The source column of each field, by name; -1 where there is none.
  std::vector<Integer> columns(afCount, -1);
  for (Integer c = 0; c < rows->Fields()->Count(); ++c) {
    const AnsiString name = rows->Fields()->Fields(c)->FieldName();
    for (Integer i = 0; i < afCount; ++i)
      if (plat::AnsiSameText(FModule->Field(i)->FieldName(), name)) columns[static_cast<size_t>(i)] = c;
  }
  // Without a key column no row could be looked up, so none is kept.
  if (columns[afID] < 0) return;
  for (; !rows->Eof(); rows->Next()) {
    TSourceRow row;
    row.Values.resize(afCount);
    for (Integer i = 0; i < afCount; ++i) {
      const Integer column = columns[static_cast<size_t>(i)];
      plat::TField* field = column < 0 ? nullptr : rows->Fields()->Fields(column);
      // A skipped value keeps its defaults, Null set and Int 0, and Collate later passes over it.
      if (!field || field->IsNull()) continue;
      // Numbers are read from their text: a column of another kind gives 0.
      TSourceValue& value = row.Values[static_cast<size_t>(i)];
      value.Null = false;
      value.Text = field->AsString();
      value.Int = qrv::AnsiStrToIntDef(value.Text, 0);
    }
    row.ID = row.Values[afID].Int;
    FRows.push_back(std::move(row));
  }
  // FindRow's binary search relies on this order; being stable, the sort leaves the first row read
  // in front among equal IDs.
  std::stable_sort(FRows.begin(), FRows.end(), [](const TSourceRow& a, const TSourceRow& b) { return a.ID < b.ID; });
}

const TAddressMerge::TSourceRow* TAddressMerge::FindRow(Integer id) const {
  // With IDs 3, 7 and 9, a search for 5 stops at 7, which differs, so the result is null. The
  // pointer leads into FRows, which no longer changes once loaded.
  auto it = std::lower_bound(FRows.begin(), FRows.end(), id, [](const TSourceRow& row, Integer key) { return row.ID < key; });
  return it != FRows.end() && it->ID == id ? &*it : nullptr;
}

TpmAddress::TChange TAddressMerge::CopyOf(Integer index, const TSourceValue& value) {
  TpmAddress::TChange change;
  change.Field = FModule->Field(index);
  // The field's class is tested first, so a book field is translated as a book key whatever its
  // index.
  if (auto* book = dynamic_cast<qrv::THandBookField*>(change.Field)) {
    change.Kind = TpmAddress::TChange::ckInteger;
    change.Int = Manager()->CollatePrjTypeKey(value.Int, book->HandBookID(), CLSID_Books);
  } else if (index == afPhone || index == afEMail) {
    change.Kind = TpmAddress::TChange::ckInteger;
    change.Int = Manager()->CollatePrjTypeKey(value.Int, index == afPhone ? qrv::vkStr016 : qrv::vkStr064,
                                              CLSID_Strings);
  } else if (change.Field->FieldType() == plat::ftString) {
    // Replaces the whole change, the Field set above included.
    change = FModule->TextChange(change.Field, value.Text);
  } else {
    change.Kind = TpmAddress::TChange::ckInteger;
    change.Int = value.Int;
  }
  return change;
}

Integer TAddressMerge::Collate(plat::Word objType, Integer objRef, WordBool&) {
  if (objType != otAddress) return objRef;
  OpenSource();
  const TSourceRow* row = FindRow(objRef);
  if (!row) return 0;
  // Every reference is translated first: the table is locked only to insert.
  std::vector<TpmAddress::TChange> changes;
  // Starts after afID, so the source key is never copied.
  for (Integer i = afID + 1; i < afCount; ++i)
    if (!row->Values[static_cast<size_t>(i)].Null) changes.push_back(CopyOf(i, row->Values[static_cast<size_t>(i)]));
  return FModule->InsertChanges(changes);
}

}  // namespace address
