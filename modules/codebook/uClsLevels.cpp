/*
 * Answers questions about one classifier's items from the records of its table: an item's code or
 * key, its nearest existing ancestor and the texts shown for it. ItemText picks a text by kind and
 * leaves the work to CodePiece, PathName and Described, which climb to parent records where
 * needed; UnknownCodeText sends a blank record down the same path. The table and the name column
 * must be set before texts are asked for, since the name field is read without a null test.
 */
#include "uClsLevels.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "ProjectX.h"
#include "PrjDataMan.h"
#include "Relation.h"
#include "StrUtils.h"

namespace codebook {

TClsLevels::TClsLevels(const TClsDescription& info, qrv::IProjectModule* module)
    : TLevelView(nullptr), FInfo(info), FModule(module) {
  SetTag(info.ObjType);
}

bool TClsLevels::GetInterface(const plat::TGUID& iid, void** obj) {
  if (iid == qrv::IProjectModule::IID && FModule) {
    // The caller gets a counted reference to release, although this object holds the module
    // uncounted.
    FModule->_AddRef();
    *obj = FModule;
    return true;
  }
  return TLevelView::GetInterface(iid, obj);
}

void TClsLevels::BeforeDestruction() {
  TClsTable* table = FTable;
  FTable = nullptr;
  // The view is detached before the table is freed, so the base class is never left with a source
  // that is gone.
  SetSource(nullptr);
  plat::Free(table);
  TLevelView::BeforeDestruction();
}

void TClsLevels::StopBindings() {
  if (!FTable) return;
  for (Integer i = 0; i < FTable->FieldCount(); ++i)
    if (auto* field = dynamic_cast<qrv::TIntValueField*>(FTable->GetField(i))) field->SetProject(nullptr);
}

void TClsLevels::SetTable(TClsTable* table) {
  FTable = table;
  SetSource(table);
}

Integer TClsLevels::CodeOf(const void* buffer) const {
  return buffer && CodeField() ? CodeField()->GetAsInteger(buffer) : 0;
}

// The same answer as ParentOfKey: candidates are the code with its levels
// emptied one by one from the innermost; the first that an item has wins.
Integer TClsLevels::ParentKey(Integer key) {
  // The climb by arithmetic needs a coded classifier with one group and no string code field; the
  // others take the general search.
  if (IsKeyCls() || StrCodeField() || GroupCount() != 1 || !FTable) return ParentOfKey(key, AsCode());
  qrv::TStrCode current, parent;
  KeyToStrCode(key, current, true, 0);
  while (TrueLevelOf(current) >= 0) {
    TrueParentOf(current, parent);
    const Integer candidate = StrCodeToKey(parent, true, 0);
    // Code 0 stands for no item, so it is passed over. A candidate equal to the key would make the
    // item its own parent, hence 0.
    if (candidate != 0 && FTable->HasCode(candidate)) return candidate == key ? 0 : candidate;
    current = parent;
  }
  return 0;
}

Integer TClsLevels::GetCodeKey(const void* buffer) const {
  if (!buffer) return 0;
  return IsKeyCls() ? KeyOfBuffer(buffer) : CodeOf(buffer);
}

AnsiString TClsLevels::CodePiece(const void* buffer) {
  return FInfo.Has(coFormatted) ? GetDisplayText(buffer) : GetText(buffer);
}

// The parent's name (with coParentName) and the item's full name, or its
// name when it has no full name.
AnsiString TClsLevels::PathName(const void* buffer) {
  AnsiString text;
  if (FInfo.Has(coParentName))
    if (const void* parent = ParentOfBuffer(buffer)) text = FNameField->GetAsString(parent);
  AnsiString own = FFullField ? FFullField->GetAsString(buffer) : AnsiString();
  if (own.empty()) own = FNameField->GetAsString(buffer);
  qrv::ConjunctStrings(text, own, ", ");
  return text;
}

// "name - description" with the nearest description of the item or its
// parents, where the classifier describes its items; else "(code) path".
AnsiString TClsLevels::Described(const void* buffer) {
  if (FInfo.Has(coDescribed) && FDescField) {
    for (const void* item = buffer; item; item = ParentOfBuffer(item)) {
      const AnsiString description = FDescField->GetAsString(item);
      if (!description.empty()) return FNameField->GetAsString(buffer) + " - " + description;
    }
  }
  return "(" + CodePiece(buffer) + ") " + PathName(buffer);
}

AnsiString TClsLevels::ItemText(const void* buffer, Integer kind) {
  if (!buffer) return AnsiString();
  switch (kind) {
    case tkCode:
    case tkCodeAgain: return CodePiece(buffer);
    case tkDescribed: return Described(buffer);
    case tkShort: return FInfo.Has(coNameText) || IsKeyCls() ? FNameField->GetAsString(buffer) : GetText(buffer);
    case tkName: return FNameField->GetAsString(buffer);
    case tkDisplayCode: return GetDisplayText(buffer);
    // Kinds not listed get a text too: the bare path where items are described, otherwise the form
    // with the code in brackets.
    default: return FInfo.Has(coDescribed) ? PathName(buffer) : Described(buffer);
  }
}

AnsiString TClsLevels::UnknownCodeText(Integer code, Integer kind) {
  qrv::TRelation* relation = FTable && FTable->Active() ? FTable->Relation() : nullptr;
  if (!relation || !CodeField()) return AnsiString();
  // The blank record is never listed in the relation, so this call must release it on both ways
  // out.
  void* blank = relation->InitRecord(0);
  AnsiString text;
  try {
    CodeField()->SetAsInteger(blank, code);
    text = ItemText(blank, kind);
  } catch (...) {
    relation->DoneRecord(blank);
    throw;
  }
  relation->DoneRecord(blank);
  return text;
}

}  // namespace codebook
