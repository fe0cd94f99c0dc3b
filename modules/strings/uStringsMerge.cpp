/*
 * Brings the values that a merged database refers to into this store. Collate looks up the source
 * value by kind and identifier through QueryMan(), passes it to the module and returns the
 * identifier it has there, or 0 when the source has no such value. Text tables and amounts are
 * loaded whole on first use and kept, so later changes in the source go unnoticed.
 */
#include "uStringsMerge.h"

#include "ComStream.h"
#include "DataMan.h"
#include "QueryMan.h"
#include "uStreams.h"

namespace strings {

qrv::TMergingHelperClass TpmStrings::GetMergingClass() { return &qrv::NewMergingHelper<TStringsMerge>; }

// The cast is unchecked, so the helper may only be created for a TpmStrings module.
TStringsMerge::TStringsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmStrings*>(module)) {}

TStringsMerge::~TStringsMerge() = default;

const TStringsMerge::TTextTable* TStringsMerge::TextTable(Integer strClass) {
  // A negative class means the kind is not a text, and it must not reach the array index.
  if (strClass < 0) return nullptr;
  std::unique_ptr<TTextTable>& table = FTables[strClass];
  if (table) return table.get();
  // The table is registered before the query, so a source that returns no dataset leaves it empty
  // and is not asked again.
  table = std::make_unique<TTextTable>();
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery(AnsiString("select * from ") + StrTableNames[strClass]));
  for (; rows && !rows->Eof(); rows->Next())
    (*table)[rows->FieldByName("ID")->AsInteger()] = rows->FieldByName("StrVal")->AsString();
  return table.get();
}

std::optional<double> TStringsMerge::SourceAmount(Integer id) {
  if (!FFloatVals) {
    FFloatVals = std::make_unique<std::map<Integer, double>>();
    qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from FloatVals"));
    for (; rows && !rows->Eof(); rows->Next())
      (*FFloatVals)[rows->FieldByName("ID")->AsInteger()] = rows->FieldByName("Val")->AsFloat();
  }
  auto it = FFloatVals->find(id);
  // An empty result keeps a missing row apart from a stored 0.0.
  return it == FFloatVals->end() ? std::nullopt : std::optional<double>(it->second);
}

// Blocks are read one by one: they may be large, and few are referenced.
std::optional<AnsiString> TStringsMerge::SourceBlock(Integer id) {
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select Info from BinaryVal where ID = " + std::to_string(id)));
  if (!rows || rows->Eof()) return std::nullopt;
  return rows->Fields()->Fields(0)->AsString();
}

Integer TStringsMerge::Collate(Word objType, Integer objRef, WordBool& linkAdded) {
  if (objRef == 0) return 0;
  if (objType == qrv::vkMoney || objType == qrv::vkFloat || objType == qrv::vkQuantity) {
    const std::optional<double> amount = SourceAmount(objRef);
    return amount ? FModule->AddFloatVal(*amount) : 0;
  }
  if (objType == qrv::vkBinary) {
    const std::optional<AnsiString> block = SourceBlock(objRef);
    if (!block) return 0;
    // Blocks are not compared with those already stored: each call takes a new number, so
    // collating one block twice stores two copies.
    const Integer id = FModule->NewBinaryID();
    plat::TComPtr<plat::IStream> stream = plat::CreateMemoryIStream();
    WriteStreamBytes(stream.Get(), *block);
    FModule->SaveBinaryVal(id, stream.Get());
    return id;
  }
  AnsiString text;
  if (!GetText(objType, objRef, text)) return 0;
  const Integer strClass = StrClassOfKind(objType);
  // The text must take the form its class stores before the search: "  Касса " has to become
  // "Касса" to meet an existing row.
  return FModule->Intern(strClass, StoredForm(strClass, text), true);
}

bool TStringsMerge::GetText(Word objType, Integer objRef, AnsiString& text) {
  const TTextTable* table = TextTable(StrClassOfKind(objType));
  if (!table) return false;
  auto it = table->find(objRef);
  // On failure text keeps the value the caller gave it.
  if (it == table->end()) return false;
  text = it->second;
  return true;
}

bool TStringsMerge::GetText(Word objType, Integer objRef, qrv::TText& text) {
  AnsiString value;
  if (!GetText(objType, objRef, value)) return false;
  text.Assign(value);
  return true;
}

}  // namespace strings
