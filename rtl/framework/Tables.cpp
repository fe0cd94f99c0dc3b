/*
 * Handles flags packed into 32-bit masks, moves cursors over records and turns numbered script
 * calls into those moves. A cursor keeps a position that reads clamp into its bounds, so both end
 * positions still give a record when there is one. MapDataManCursorMethods declares each method as
 * a base index plus a small number; the matching result functions subtract that base and pass the
 * rest to RunCursorMethod. CreateDataField stands apart: it builds a field of a class chosen at
 * run time and attaches it to a data manager.
 */
#include "Tables.h"

#include "ClientContext.h"
#include "Collation.h"
#include "FieldKinds.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "Relation.h"
#include "Sectors.h"
#include "StrUtils.h"

#include <algorithm>
#include <bit>

namespace qrv {

namespace {

// Only the low five bits of i count, which keeps the shift defined: 32 means bit 0 again and -1
// means bit 31.
Cardinal MaskBit(Integer i) { return 1u << (static_cast<Cardinal>(i) & 31u); }

// The bits from min(a, b) to max(a, b) inclusive; none when both lie outside 0..31.
Cardinal RangeBits(Integer a, Integer b) {
  Integer lo = std::max<Integer>(std::min(a, b), 0);
  Integer hi = std::min<Integer>(std::max(a, b), 31);
  if (lo > hi) return 0;
  // Shifting a 32-bit value by 32 is undefined, so hi 31 gets its full mask directly. For 3 and 5,
  // upper is 63, the bits below lo are 7, and the result is 56.
  Cardinal upper = hi == 31 ? 0xFFFFFFFFu : (1u << (hi + 1)) - 1u;
  return upper & ~((1u << lo) - 1u);
}

Cardinal AsBits(Integer mask) { return static_cast<Cardinal>(mask); }

void AddName(AnsiString& out, const AnsiString& name) {
  if (!out.empty()) out += ", ";
  out += name;
}

}  // namespace

// ---- TBitMask ------------------------------------------------------------------

bool TBitMask::Bit(Integer i) const { return (AsBits(BitMask) & MaskBit(i)) != 0; }

void TBitMask::SetBit(Integer i, bool value) {
  Cardinal bits = value ? (AsBits(BitMask) | MaskBit(i)) : (AsBits(BitMask) & ~MaskBit(i));
  BitMask = static_cast<Integer>(bits);
}

Integer TBitMask::Count() const { return std::popcount(AsBits(BitMask)); }

Integer TBitMask::CountInRange(Integer a, Integer b) const { return std::popcount(AsBits(BitMask) & RangeBits(a, b)); }

Integer TBitMask::Range(Integer a, Integer b) const { return static_cast<Integer>(AsBits(BitMask) & RangeBits(a, b)); }

// Reads a number packed into the mask; shift must be the lower end of the range. With mask 0xA5,
// shift 4 and b 7, Range keeps 0xA0 and the result is 0xA.
Integer TBitMask::RangeValue(Integer shift, Integer b) const {
  return static_cast<Integer>(static_cast<Cardinal>(Range(shift, b)) >> (static_cast<Cardinal>(shift) & 31u));
}

// Clears the range, then merges value as it stands, so value must already sit at bits a to b and
// hold no others.
void TBitMask::SetRange(Integer a, Integer b, Integer value) {
  BitMask = static_cast<Integer>((AsBits(BitMask) & ~RangeBits(a, b)) | AsBits(value));
}

// The inverse of RangeValue: shift 4, b 7 and value 0xA store 0xA0. The value must fit the width
// of the range.
void TBitMask::SetRangeValue(Integer shift, Integer b, Integer value) {
  SetRange(shift, b, static_cast<Integer>(AsBits(value) << (static_cast<Cardinal>(shift) & 31u)));
}

// Mask 8 gives 3. Mask 1 gives 0, the same as an empty mask, so a caller that must tell them apart
// needs Count too.
Integer TBitMask::SingleValue() const {
  Cardinal bits = AsBits(BitMask);
  if (bits == 0) return 0;
  if (std::popcount(bits) > 1) return -1;
  return std::countr_zero(bits);
}

// The items are numbers stored in pointers, not addresses: mask 5 gives 1 and 4.
void TBitMask::GetValues(plat::TList* list) const {
  if (!list) return;
  list->Clear();
  for (Integer i = 0; i < 32; ++i)
    if (Bit(i)) list->Add(reinterpret_cast<void*>(static_cast<NativeInt>(MaskBit(i))));
}

AnsiString TBitMask::Text(const TAnsiStrings* names) const {
  AnsiString out;
  if (!names) return out;
  // Bit wraps at 32, so without this limit a name at position 32 would be listed whenever bit 0 is
  // set.
  Integer count = std::min<Integer>(names->Count(), 32);
  for (Integer i = 0; i < count; ++i)
    if (Bit(i)) AddName(out, names->Strings(i));
  return out;
}

// The attached objects are read as integer masks and are not dereferenced.
AnsiString TBitMask::ObjText(const TAnsiStrings* names) const {
  AnsiString out;
  if (!names) return out;
  for (Integer i = 0; i < names->Count(); ++i)
    if ((reinterpret_cast<NativeInt>(names->Objects(i)) & static_cast<NativeInt>(AsBits(BitMask))) != 0)
      AddName(out, names->Strings(i));
  return out;
}

// A line's value may cover several bits: with mask 4, a line with 6 is listed and one with 3 is
// not.
AnsiString TBitMask::MappedText(const TAnsiStrings* map) const {
  AnsiString out;
  if (!map) return out;
  for (Integer i = 0; i < map->Count(); ++i)
    if ((AsBits(AnyHexToInt(map->ValueFromIndex(i))) & AsBits(BitMask)) != 0) AddName(out, map->Names(i));
  return out;
}

// ---- TDataCursor ---------------------------------------------------------------

// A new cursor stands on the first record of all the data; SetRange and
// First move it from there.
TDataCursor::TDataCursor(TDataManager* dataMan) : FDataMan(dataMan) {
  // The lock comes before the count, so the bounds are taken from data already held for reading.
  FDataMan->BeginRead();
  FBounds.Last = FDataMan->RecordCount() - 1;
  FWalk.MoveTo(0);
}

TDataCursor::~TDataCursor() { FDataMan->EndRead(); }

// Only the bounds change. The old position may now lie outside them, which is why First has to
// follow.
void TDataCursor::SetRange(TConstValues startValues, TConstValues endValues) {
  FDataMan->GetRange(startValues, endValues, FBounds.First, FBounds.Last);
}

// The position is clamped for the read but not moved, so a cursor at its beginning reads the first
// record and still reports Bof. The buffer is nil whenever the result is false.
bool TDataCursor::GetRecord(void*& buffer) const {
  Integer index = FWalk.Clamped(FBounds);
  buffer = nullptr;
  if (FBounds.Empty() || index < 0 || index >= FDataMan->RecordCount()) return false;
  buffer = FDataMan->GetRecord(index);
  return buffer != nullptr;
}

Integer TDataCursor::GetFieldAsInteger(TDataField* field) const {
  void* buffer = nullptr;
  return field && GetRecord(buffer) ? field->GetAsInteger(buffer) : 0;
}

// ---- the cursors' walk ------------------------------------------------------------

void TCursorWalk::Next(TRecordBounds b) {
  // With bounds 0..4, the beginning -1 is raised to 0 and stepped to 1; from 4 the step reaches 5,
  // the end, where further calls change nothing.
  if (FRecordIndex > b.Last) return;
  if (FRecordIndex < b.First) FRecordIndex = b.First;
  ++FRecordIndex;
}

void TCursorWalk::Prior(TRecordBounds b) {
  // Mirrors Next: with bounds 0..4, the end position 5 is pulled to 4 and stepped to 3.
  if (FRecordIndex < b.First) return;
  if (FRecordIndex > b.Last) FRecordIndex = b.Last;
  --FRecordIndex;
}

// The max is outermost so that First wins for empty bounds: 0..-1 gives 0.
Integer TCursorWalk::Clamped(TRecordBounds b) const { return std::max(b.First, std::min(FRecordIndex, b.Last)); }

// ---- TCursorImage --------------------------------------------------------------

TCursorImage::TCursorImage(plat::TComponent* owner) : TBookImage(owner), FSelection(plat::Construct<TItems>()) {}

Integer TCursorImage::RecordCount() const { return Records() ? Records()->Count() : 0; }

// The key is the 64-bit integer that sector 0 reads from the record. 0 also answers for an index
// without a record.
NativeInt TCursorImage::KeyAt(Integer index) const {
  if (index < 0 || index >= RecordCount()) return 0;
  return static_cast<NativeInt>(Records()->GetSector(0)->GetBufInt64(Records()->Records(index)));
}

// Compares keys rather than positions, since the selection stores keys.
bool TCursorImage::IsSelected() const {
  NativeInt key = CurrentKey();
  for (Integer i = 0; i < FSelection->Count(); ++i)
    if (FSelection->GetRef(i) == key) return true;
  return false;
}

void TCursorImage::SelectAll() {
  FSelection->Clear();
  for (Integer i = 0; i < RecordCount(); ++i) FSelection->Add(reinterpret_cast<void*>(KeyAt(i)));
}

// Replaces the old selection. Entries that AnsiStrToInt refuses are skipped, and keys are not
// checked against the records.
void TCursorImage::ChangeSelection(const AnsiString& value) {
  if (plat::AnsiSameText(value, "all")) return SelectAll();
  FSelection->Clear();
  TAnsiStrings keys;
  keys.SetCommaText(value);
  for (Integer i = 0; i < keys.Count(); ++i) {
    Integer key = 0;
    if (AnsiStrToInt(keys.Strings(i).c_str(), key)) FSelection->Add(reinterpret_cast<void*>(static_cast<NativeInt>(key)));
  }
}

// ---- TCursorDataMan ------------------------------------------------------------

NativeInt TCursorDataMan::KeyAt(Integer index) const {
  if (index < 0 || index >= RecordCount() || FieldCount() == 0) return 0;
  return static_cast<NativeInt>(GetField(0)->GetAsInt64(GetRecord(index)));
}

// ---- script side -----------------------------------------------------------------

namespace {

enum TCursorMethod : Integer {
  cmNext = 1,
  cmPrior,
  cmFirst,
  cmLast,
  cmBof,
  cmEof,
  cmCount,
  cmCurrent,
  cmSelected,
  cmLock,
  cmUnlock,
  cmIndexFields,
};

struct TCursorMethodName {
  const char* Name;
  Integer Number;
};

// Several Russian forms (neuter, masculine, feminine) share one number.
constexpr TCursorMethodName CursorMethodNames[] = {
    {"Следующее", cmNext},   {"Следующий", cmNext},     {"Следующая", cmNext},     {"Предыдущее", cmPrior},
    {"Предыдущий", cmPrior}, {"Предыдущая", cmPrior},   {"ВНачало", cmFirst},      {"ВКонец", cmLast},
    {"ВНачале", cmBof},      {"ВКонце", cmEof},         {"Количество", cmCount},   {"Текущее", cmCurrent},
    {"Текущий", cmCurrent},  {"Текущая", cmCurrent},    {"Отмечено", cmSelected},  {"Отмечена", cmSelected},
    {"Отмечен", cmSelected}, {"Заблокировать", cmLock}, {"Разблокировать", cmUnlock},
};

// Moves and locks get 0. The type of the current record depends on the cursor type being declared,
// so the caller supplies it.
Integer MethodResType(Integer number, Integer currentType) {
  switch (number) {
    case cmBof:
    case cmEof:
    case cmCount:
    case cmSelected: return 1;
    case cmCurrent: return currentType;
    default: return 0;
  }
}

// WordBool true has all bits set, hence -1 and not 1.
WordBool AsWordBool(bool value) { return value ? -1 : 0; }

// Carries out method n on a cursor of type C; false when n is not a method.
template <class C, class Selected, class Count>
bool RunCursorMethod(IProcessor* processor, C* cursor, Integer n, Selected isSelected, Count recordCount) {
  switch (n) {
    case cmNext: cursor->Next(); break;
    case cmPrior: cursor->Prior(); break;
    case cmFirst: cursor->First(); break;
    case cmLast: cursor->Last(); break;
    case cmBof: processor->SetBoolRes(AsWordBool(cursor->Bof())); break;
    case cmEof: processor->SetBoolRes(AsWordBool(cursor->Eof())); break;
    case cmCount: processor->SetIntResult(recordCount(cursor)); break;
    case cmCurrent: processor->SetPtrResult(reinterpret_cast<Pointer>(cursor->CurrentKey())); break;
    case cmSelected: processor->SetBoolRes(AsWordBool(isSelected(cursor))); break;
    // Accepted without effect, so a script that calls them carries on.
    case cmLock:
    case cmUnlock: break;
    case cmIndexFields: processor->GetStrResult()->Assign(cursor->IndexFieldNames()); break;
    default: return false;
  }
  return true;
}

// A variable that holds no cursor stands at both its ends.
bool NoCursor(IProcessor* processor, Integer n) {
  // A script loop that runs until Eof thus ends at once. Other methods count as handled but set no
  // result.
  if (n == cmBof || n == cmEof) processor->SetBoolRes(-1);
  return true;
}

}  // namespace

void MapDataManCursorMethods(const AnsiString& typeName, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                             const TParamsProc& params, const TMapPRMProc& prm, Integer index, Integer inhObj,
                             Integer currentType) {
  // With index 0x200 the type becomes 0x10200 and Next 0x201; the large offset keeps the type's
  // number apart from its methods.
  mapType(typeName, index + 0x10000, inhObj);
  for (const auto& method : CursorMethodNames) {
    TAnsiStrings* list = nullptr;
    if (method.Number == cmCount) list = params({prm("БезУчетаФильтра", 1)});
    mapIdent(method.Name, index + method.Number, MethodResType(method.Number, currentType), true, list, nullptr);
  }
}

// objType must be the index the methods were declared with: for 0x200, index 0x203 is method 3,
// First. A nil object or one of another class fails the cast and goes to NoCursor.
bool GetCursorImageResult(IProcessor* processor, Integer objType, Integer index) {
  Integer n = index - objType;
  auto* cursor = dynamic_cast<TCursorImage*>(static_cast<plat::TObject*>(processor->GetObj()));
  if (!cursor) return NoCursor(processor, n);
  return RunCursorMethod(
      processor, cursor, n, [](TCursorImage* c) { return c->IsSelected(); },
      [](TCursorImage* c) { return c->RecordCount(); });
}

bool GetCursorDataManResult(IProcessor* processor, Integer objType, Integer index) {
  Integer n = index - objType;
  auto* cursor = dynamic_cast<TCursorDataMan*>(static_cast<plat::TObject*>(processor->GetObj()));
  if (!cursor) return NoCursor(processor, n);
  // This cursor keeps no selection, so no record counts as selected.
  return RunCursorMethod(
      processor, cursor, n, [](TCursorDataMan*) { return false; },
      [](TCursorDataMan* c) { return c->RecordCount(); });
}

bool SetCursorImageResult(IProcessor*, Integer, Integer) { return false; }

bool SetCursorDataManResult(IProcessor*, Integer, Integer) { return false; }

namespace {

// The project manager of the context's session, or nil.
TComPtr<IProjectManager> ContextProject(TClientContext* context) {
  IClientSession* session = context ? context->Session() : nullptr;
  return session ? session->GetSessionProject() : TComPtr<IProjectManager>();
}

// Gives a field made for an object type what it needs to show the type's
// objects: a parameter-object field learns the type and its module, a
// project-type field the module's GUID; any other field keeps the type in
// its tag. Only the exact classes are set up, not their descendants.
void SetFieldObjectType(TDataField* field, const plat::TClassInfo& fieldClass, TClientContext* context,
                        Integer objType, const TGUID& guid) {
  if (&fieldClass == &TParamObjectField::ClassInfo()) {
    auto* param = static_cast<TParamObjectField*>(field);
    param->SetParamObjType(objType);
    param->SetIdentifier(GUIDToAnsiStr(guid));
    param->SetProject(ContextProject(context).Get());
    return;
  }
  // A project-type field also passes here, so it carries the tag as well as the GUID.
  field->SetTag(objType);
  if (&fieldClass == &TPrjTypeField::ClassInfo()) {
    auto* typed = static_cast<TPrjTypeField*>(field);
    typed->SetGUID(guid);
    typed->SetProject(ContextProject(context).Get());
  }
}

}  // namespace

TDataField* CreateDataField(TClientContext* context, TDataManager* dataMan, const plat::TClassInfo& fieldClass,
                            const AnsiString& fieldName, Integer size, Integer objType, const TGUID& guid) {
  if (!fieldClass.InheritsFrom(&TDataField::ClassInfo()))
    throw plat::EInvalidOperation("Класс " + fieldClass.ClassName() + " не является полем данных");
  // The field is owned here until release, so an exception in a setter frees it. The cast relies
  // on the class check above.
  plat::TOwned<TDataField> field(static_cast<TDataField*>(fieldClass.Create(nullptr)));
  field->SetFieldName(fieldName);
  field->SetFieldSize(size);
  if (objType != 0) SetFieldObjectType(field.get(), fieldClass, context, objType, guid);
  // Attached last, once name, size and type are set; a failure before this leaves the data manager
  // untouched.
  field->SetDataFields(dataMan->DataFields());
  return field.release();
}

}  // namespace qrv
