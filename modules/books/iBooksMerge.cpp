/*
 * Finds or creates, for a record of the source database, its counterpart in the books here.
 * Collate and GetText both start from GetSourceBook, which keeps each book's rows in memory as
 * text and integer. When Collate finds no record of the same name, FillOf gathers the new record's
 * values and calls Collate again for every handbook column, so referenced records are settled
 * before the insert. FInProgress, shared by these nested calls, stops circular references.
 */
#include "iBooksMerge.h"

#include "mBooks.h"
#include "uHandBook.h"

#include "DataSet.h"
#include "FieldKinds.h"
#include "PrjUtils.h"

namespace books {

// Letter case is ignored because books spell columns differently, such as "Code" and "CODE".
// Callers must test for -1 before using the result as an index.
Integer TBooksMerge::TSourceBook::ColumnOf(const AnsiString& name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (plat::AnsiSameText(Columns[i], name)) return static_cast<Integer>(i);
  return -1;
}

// The cast is unchecked: module must be a TpmBooks or null.
TBooksMerge::TBooksMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmBooks*>(module)) {}

TBooksMerge::~TBooksMerge() = default;

TBooksMerge::TSourceBook* TBooksMerge::GetSourceBook(Integer bookID) {
  auto known = FTables.find(bookID);
  // The entry may be null: a number that is no book is remembered too, and not looked up again.
  if (known != FTables.end()) return known->second.get();
  std::unique_ptr<TSourceBook> source;
  TBookRef target;
  if (FModule && FModule->GetBookByID(bookID, target)) {
    source = std::make_unique<TSourceBook>();
    source->Target = target;
    qrv::TDataSetPtr rows(QueryMan()->OpenQuery(target->GetSQL(qrv::swPumpData, 0)));
    if (rows) {
      for (Integer i = 0; i < rows->Fields()->Count(); ++i)
        source->Columns.push_back(rows->Fields()->Fields(i)->FieldName());
      const Integer key = source->ColumnOf("ID");
      // Without an ID column no row is kept, since rows are found by key alone.
      for (; key >= 0 && !rows->Eof(); rows->Next()) {
        std::vector<TSourceValue> values(source->Columns.size());
        for (size_t i = 0; i < values.size(); ++i) {
          plat::TField* field = rows->Fields()->Fields(static_cast<Integer>(i));
          // A skipped value keeps its defaults: Null set, empty text and 0.
          if (field->IsNull()) continue;
          // Numbers are read from their text: a column of names gives 0.
          const AnsiString text = field->AsString();
          values[i] = {false, text, qrv::AnsiStrToIntDef(text, 0)};
        }
        const Integer id = values[static_cast<size_t>(key)].Int;
        source->Rows.emplace(id, std::move(values));
      }
    }
    source->CodeColumn = source->ColumnOf(target->GetField(fpCode)->FieldName());
    source->NameColumn = source->ColumnOf(target->GetField(fpName)->FieldName());
  }
  // Rows are held through a pointer, so a source book stays in place while nested calls add others
  // to the map.
  return FTables.emplace(bookID, std::move(source)).first->second.get();
}

bool TBooksMerge::GetText(plat::Word objType, Integer objRef, qrv::TText& text) {
  TSourceBook* source = GetSourceBook(objType);
  if (!source || source->NameColumn < 0) return false;
  auto row = source->Rows.find(objRef);
  if (row == source->Rows.end()) return false;
  text.Assign(row->second[static_cast<size_t>(source->NameColumn)].Text);
  return !text.IsEmpty();
}

TBooksMerge::TFill TBooksMerge::FillOf(TSourceBook& source, const std::vector<TSourceValue>& row, WordBool& linkAdded) {
  TBookTable* book = source.Target.get();
  TFill fill;
  if (source.CodeColumn >= 0 && !row[static_cast<size_t>(source.CodeColumn)].Null)
    fill.emplace_back(book->GetField(fpCode), row[static_cast<size_t>(source.CodeColumn)]);
  // The key is not carried over, as the source's numbering means nothing here, and Collate writes
  // the name itself.
  for (Integer i = fpInfo; i < book->FieldCount(); ++i) {
    qrv::TDataField* field = book->GetField(i);
    const Integer column = source.ColumnOf(field->FieldName());
    if (column < 0 || row[static_cast<size_t>(column)].Null) continue;
    TSourceValue value = row[static_cast<size_t>(column)];
    // A handbook column holds a source key, say 7; Collate turns it into the key here, say 12, or
    // 0 when there is none.
    if (auto* handbook = dynamic_cast<qrv::THandBookField*>(field))
      value.Int = Collate(static_cast<plat::Word>(handbook->HandBookID()), value.Int, linkAdded);
    fill.emplace_back(field, value);
  }
  return fill;
}

Integer TBooksMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  TSourceBook* source = GetSourceBook(objType);
  if (!source || source->NameColumn < 0) return 0;
  auto found = source->Rows.find(objRef);
  if (found == source->Rows.end()) return 0;
  const std::vector<TSourceValue>& row = found->second;
  const AnsiString name = row[static_cast<size_t>(source->NameColumn)].Text;
  TBookTable* book = source->Target.get();
  {
    // The block ends the read lock before FillOf, which may open and lock other books.
    TBookUse use(book);
    if (!use.Open()) return 0;
    if (void* rec = book->FindByName(name)) return book->KeyOf(rec);
  }
  // A reference that leads back to a record on its way over.
  const std::pair<Integer, Integer> step{objType, objRef};
  // If street 7 led back to street 7, the second insert would fail and that reference would become
  // 0.
  if (!FInProgress.insert(step).second) return 0;
  TFill fill;
  try {
    fill = FillOf(*source, row, linkAdded);
  } catch (...) {
    // A step left behind would make later requests for this record answer 0.
    FInProgress.erase(step);
    throw;
  }
  FInProgress.erase(step);
  TBookUse use(book);
  if (!use.Open()) return 0;
  qrv::TDataWriteHold write(book);
  if (!book->Active()) return 0;
  // Added meanwhile (through a reference, or by a session).
  if (void* rec = book->FindByName(name)) return book->KeyOf(rec);
  return InsertBookRecord(book, [&](void* rec) {
    book->GetField(fpName)->SetAsString(rec, name);
    for (const auto& [field, value] : fill) {
      // The field's type, not the source column's, decides which form is written: "0012" stays as
      // it is in a string field and becomes 12 in a number field.
      if (field->FieldType() == plat::ftString)
        field->SetAsString(rec, value.Text);
      else
        field->SetAsInteger(rec, value.Int);
    }
  });
}

}  // namespace books
