/*
 * Answers the merging manager's questions about classifier items of the other database.
 * GetSourceTable loads a classifier's source rows on first use, SourceRow finds the referenced
 * item in them, and Collate looks for its counterpart here through two maps built by BuildTargets.
 * When neither map has one, CopyItem inserts the item and enters it in the maps, so later
 * references find it. The public methods that touch this shared state take the same recursive lock
 * first.
 */
#include "iCodeBookMerge.h"

#include "DataMan.h"
#include "MergeSourceSet.h"
#include "PrjUtils.h"
#include "Relation.h"
#include "StaticSet.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

namespace codebook {

namespace {

constexpr const char* TakenCodeLog = "Код %s классификатора %s уже занят, элемент \"%s\" не перенесен";

// The text an item is matched by besides its name: nothing in a key
// classifier, a positive code as its digits, else the letters without
// their closing point.
AnsiString CodeText(bool keyCls, Integer code, const AnsiString* letters) {
  // With an empty text, items of a key classifier are matched by name alone. Otherwise code 12
  // gives "12", while code 0 with the letters "A.b." gives "A.b", as only one closing point is
  // dropped.
  if (keyCls) return AnsiString();
  if (code >= 1) return qrv::IntToAnsiStr(code);
  if (!letters) return AnsiString();
  AnsiString text = *letters;
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

AnsiString MatchKey(const AnsiString& name, const AnsiString& codeText) {
  // The separator keeps the two parts apart: without it, name "AB" with code "C" and name "A" with
  // code "BC" would give the same key.
  return plat::AnsiUpperCase(name) + '\x01' + plat::AnsiUpperCase(codeText);
}

}  // namespace

struct TCodeBookMerge::TSource {
  TClsLevelsRef Levels;
  // The source rows; nil when the other database has no such table.
  std::unique_ptr<qrv::TStaticSet, plat::TObjectDeleter> Rows;
  // These point into the relation of Rows and may be used only while Rows is set. StrCode may be
  // nil even then.
  qrv::TSector* ID = nullptr;
  qrv::TSector* Code = nullptr;
  qrv::TSector* Name = nullptr;
  qrv::TSector* StrCode = nullptr;
  // This database's items: by name and code text, and by code text alone
  // (coded classifiers), each to the value references hold.
  bool Built = false;
  std::unordered_map<AnsiString, Integer> ByNameAndCode;
  std::unordered_map<AnsiString, Integer> ByCode;
};

TCodeBookMerge::TCodeBookMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmClassifiers*>(module)) {
  TComPtr<qrv::IXMLNodes> params;
  // Without parameters FOptions keeps its 0, as it does when "collate" is not set.
  if (!Manager() || !Manager()->GetParams(params) || !params) return;
  qrv::TXMLNodes* node = params->Get_Handle()->NodeByName("Merging\\modules\\codebook", false);
  if (node && node->GetBoolVal("collate")) FOptions = 1;
}

TCodeBookMerge::~TCodeBookMerge() = default;

Integer TCodeBookMerge::Options(plat::Word objType) {
  TClsDescription info;
  // An object type unknown here gets the general setting. A key classifier with data answers 1
  // whatever the setting says.
  if (!FModule->GetDescription(objType, info)) return FOptions;
  // References to the configuration's classifiers hold in both databases.
  if (!info.Has(coData)) return 2;
  return info.Has(coKey) ? 1 : FOptions;
}

TCodeBookMerge::TSource* TCodeBookMerge::GetSourceTable(Integer objType) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  auto found = FTables.find(objType);
  // The entry may be nil: a type that is no classifier is remembered as well, so it is not looked
  // up again.
  if (found != FTables.end()) return found->second.get();
  std::unique_ptr<TSource> source;
  TClsLevelsRef levels;
  if (FModule->GetClassifier(objType, levels)) {
    source = std::make_unique<TSource>();
    source->Levels = levels;
    const AnsiString& table = levels->Info().TableName;
    if (QueryMan() && QueryMan()->ObjectExists(table, 0)) {
      source->Rows = qrv::OpenSourceSet(QueryMan(), "select * from " + table, "ID", table);
      qrv::TStaticSet* rows = source->Rows.get();
      // SourceRow searches by this order, so it decides what a reference is compared with: the ID
      // in a key classifier, the code in the others.
      rows->SetIndexFieldNames(levels->IsKeyCls() ? "ID" : "Code");
      qrv::TRelation* relation = rows->DataManager()->Relation();
      source->ID = relation->FindSector("ID");
      source->Code = relation->FindSector("Code");
      source->Name = relation->FindSector("Name");
      source->StrCode = relation->FindSector("StrCode");
      // Without one of these three columns the source counts as having no rows. StrCode is
      // optional and tested where it is used.
      if (!source->ID || !source->Code || !source->Name) source->Rows.reset();
    }
  }
  // Taken before the move empties the pointer. The map owns the object on the heap, so the address
  // stays good when a nested question adds another classifier.
  TSource* result = source.get();
  FTables.emplace(objType, std::move(source));
  return result;
}

const void* TCodeBookMerge::SourceRow(TSource& source, Integer objRef) {
  if (!source.Rows) return nullptr;
  void* row = nullptr;
  // Nil stands for both a missing table and a reference without a row; callers treat the two
  // alike.
  return source.Rows->DataManager()->FindInt32OrderBuffer(objRef, row) ? row : nullptr;
}

AnsiString TCodeBookMerge::SourceCodeText(const TSource& source, const void* row) const {
  AnsiString letters;
  const bool hasLetters = source.StrCode && !source.StrCode->BufIsNull(row);
  if (hasLetters) letters = source.StrCode->GetBufString(row);
  // Goes through the same CodeText as BuildTargets, so that source and target texts are
  // comparable.
  return CodeText(source.Levels->IsKeyCls(), source.Code->GetBufInteger(row), hasLetters ? &letters : nullptr);
}

bool TCodeBookMerge::GetText(plat::Word objType, Integer objRef, qrv::TText& text) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TSource* source = GetSourceTable(objType);
  const void* row = source ? SourceRow(*source, objRef) : nullptr;
  if (!row) return false;
  text.Assign(source->Name->GetBufString(row));
  return true;
}

bool TCodeBookMerge::ObjList(plat::Word objType, qrv::IAnsiStrings* list) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TSource* source = GetSourceTable(objType);
  if (!source || !source->Rows || !list) return false;
  // Lists the column that references hold, in line with the order set in GetSourceTable.
  FillObjList(list, source->Rows->DataManager()->Relation(), source->Levels->IsKeyCls() ? source->ID : source->Code,
              source->Name);
  return true;
}

// The first item in the table's order wins a name and code text.
void TCodeBookMerge::BuildTargets(TSource& source) {
  if (source.Built) return;
  TClsLevels* levels = source.Levels.get();
  TClsTable* table = levels->Table();
  qrv::TDataField* letters = levels->StrCodeField();
  qrv::TDataReadHold read(table);
  source.ByNameAndCode.reserve(static_cast<size_t>(table->RecordCount()));
  for (Integer i = 0; i < table->RecordCount(); ++i) {
    const void* record = table->GetRecord(i);
    const AnsiString strCode = letters ? letters->GetAsString(record) : AnsiString();
    const AnsiString codeText = CodeText(levels->IsKeyCls(), levels->CodeOf(record), letters ? &strCode : nullptr);
    const Integer value = levels->GetCodeKey(record);
    // emplace leaves an existing entry alone, which is what lets the first item win.
    source.ByNameAndCode.emplace(MatchKey(levels->NameField()->GetAsString(record), codeText), value);
    // Items without a code text stay out of this map; otherwise all of them would seem to share
    // one code.
    if (!codeText.empty()) source.ByCode.emplace(plat::AnsiUpperCase(codeText), value);
  }
  // Set last: if reading fails midway, the next call goes through the table again, and the entries
  // already made do no harm.
  source.Built = true;
}

Integer TCodeBookMerge::Collate(plat::Word objType, Integer objRef, WordBool&) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TSource* source = GetSourceTable(objType);
  const void* row = source ? SourceRow(*source, objRef) : nullptr;
  // With no source row there is nothing to compare, and the reference goes back unchanged.
  if (!row) return objRef;
  const AnsiString name = qrv::TrimAnsiStr(source->Name->GetBufString(row));
  const AnsiString codeText = SourceCodeText(*source, row);
  BuildTargets(*source);
  // The full match is tried first, then the code alone. For source item 12 "Steel", an item 12
  // "STEEL" here is the answer at once; if 12 is "Iron" here, the clash is logged and the value of
  // "Iron" returned; if 12 is free, the item is copied.
  const auto found = source->ByNameAndCode.find(MatchKey(name, codeText));
  if (found != source->ByNameAndCode.end()) return found->second;
  const auto taken = codeText.empty() ? source->ByCode.end() : source->ByCode.find(plat::AnsiUpperCase(codeText));
  if (taken != source->ByCode.end()) {
    AddInLog(plat::Format(TakenCodeLog, {codeText, source->Levels->Info().ShortName, name}));
    return taken->second;
  }
  return CopyItem(*source, row, name);
}

// The record is filled, its references mapped by the manager, before the
// table is locked for the insertion.
Integer TCodeBookMerge::CopyItem(TSource& source, const void* row, const AnsiString& name) {
  TClsLevels* levels = source.Levels.get();
  TClsTable* table = levels->Table();
  const Integer code = source.Code->GetBufInteger(row);
  // True only for an item without a positive code, when its letters are present in the source and
  // this classifier is lettered with a field to hold them.
  const bool lettered = code < 1 && source.StrCode && !source.StrCode->BufIsNull(row) && levels->StrCodeField() &&
                        levels->Info().Lettered();
  void* record = table->CreateRecord();
  Integer value = 0;
  try {
    // A lettered item takes as its code the value the new record already has in its first field,
    // not the source's code below 1. Any other item keeps its source code.
    levels->CodeField()->SetAsInteger(record, lettered ? table->GetField(0)->GetAsInteger(record) : code);
    levels->NameField()->SetAsAnsiStr(record, name);
    // Mapping the references may lead back into Collate on this thread, which is why FLock is
    // recursive and the table is not yet locked here.
    MergeFields(source.Rows->DataManager()->Relation(), levels->NameField(), row, record, 0, levels->NameField());
    qrv::TDataReadHold read(table);
    qrv::TDataWriteHold write(table);
    table->InsertRecord(record);
    // The value references will hold is read from the inserted record while the table is still
    // locked.
    value = levels->GetCodeKey(record);
  } catch (...) {
    table->DisposeRecord(record);
    throw;
  }
  // Enters the new item under the same keys BuildTargets would give it, since the maps are not
  // built a second time. Without this a second reference to the item would copy it again.
  const AnsiString codeText = SourceCodeText(source, row);
  source.ByNameAndCode.emplace(MatchKey(name, codeText), value);
  if (!codeText.empty()) source.ByCode.emplace(plat::AnsiUpperCase(codeText), value);
  return value;
}

}  // namespace codebook
