/*
 * Converts record fields between their stored form and the texts users see and type, and gives
 * sorting and parameter code a uniform view of them. Simple kinds convert the buffer's value
 * directly. Reference kinds store an integer key and go through StringFromID and IDFromString,
 * reaching books, string stores or modules through the project found by TIntValueField. Those
 * references are cached and dropped when a sector is unbound. ExtractFieldObjectInfo finally maps
 * a field's class to a parameter type.
 */
#include "FieldKinds.h"

#include "CodePage.h"
#include "Collation.h"
#include "CompactFloat.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "ModuleLoader.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "UText.h"
#include "ValueTexts.h"
#include "XMLTree.h"

#include <cmath>

namespace qrv {

namespace {

// Years typed this far from today are taken for slips of the keyboard.
constexpr Integer YearsBack = 100;
// The window is measured from the current year: in 2025 it runs from 1925 to 2075, both included.
constexpr Integer YearsAhead = 50;
// Float date-times at or above this are no dates.
constexpr double NoDateTime = 9999999999.0;
// Compact rates: scale 100 in 16 integer bits of 32.
constexpr Integer RateScale = 100;
constexpr Byte RateIntBits = 16;
// These widths leave 15 fraction bits and so a scale of 10000; with RateScale on top, a compact
// rate resolves steps of 0.000001.
constexpr Byte RateTotalBits = 32;
constexpr Integer QuantityDigits = 3;
// The highest bit of the 32-bit set in which a multi-value list keeps its chosen items.
constexpr Integer LastBit = 31;

template <class T>
T* Typed(T* field, Byte type) {
  field->SetFieldType(type);
  return field;
}

bool HasLineFeed(const AnsiString& text) { return text.find('\n') != AnsiString::npos; }

AnsiString EscapedText(TDataField* field, const void* buffer, bool displayText) {
  if (field->IsNull(buffer)) return AnsiString();
  const AnsiString text = field->GetAsAnsiStr(buffer);
  // Only edit texts with a line feed are escaped; display texts keep their real line breaks.
  return !displayText && HasLineFeed(text) ? AnsiStrToSlash(text) : text;
}

void StoreEscaped(TDataField* field, void* buffer, const AnsiString& value) {
  // An empty text clears the field, so it is stored as null and not as an empty value.
  if (value.empty()) {
    field->Clear(buffer);
    return;
  }
  field->SetAsAnsiStr(buffer, value.find('\\') != AnsiString::npos ? SlashToAnsiStr(value) : value);
}

AnsiString Lower(const AnsiString& text) { return plat::AnsiLowerCase(text); }

IClientSession* SessionOf(TSessionContext* context) { return context ? context->Session() : nullptr; }

// The module may write answer details into the tree it is handed.
NativeInt SetObjectNameWithTree(IProjectModule* module, IClientSession* session, Integer objType, NativeInt id,
                                const AnsiString& text) {
  // The tree lives for this one call and whatever the module writes into it is discarded. The view
  // is declared after the tree, so its reference is released before the tree's owner lets go.
  plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>());
  TComPtr<IXMLNodes> view;
  tree->QueryInterface(IXMLNodes::IID, view.PPV());
  return module->SetObjectName(session, objType, id, text, view.Get());
}

void CopyPickList(const TAnsiStrings* from, TAnsiStrings* to) {
  // The target is emptied before the source is read, so the two must be different lists.
  to->Clear();
  for (Integer i = 0; i < from->Count(); ++i) to->AddObjectValue(from->Strings(i), from->GetObjectValue(i));
}

// Stands in for a missing key conversion, so that callers need no test for nil.
Integer IdentityKey(Integer key) { return key; }

}  // namespace

TIntegerDataField::TIntegerDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftInteger); }
TSmallIntDataField::TSmallIntDataField(plat::TComponent* owner) : TDataField(owner) {
  SetFieldType(plat::ftSmallint);
}
TAutoIncDataField::TAutoIncDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftAutoInc); }
TFloatDataField::TFloatDataField(plat::TComponent* owner) : TDataField(owner) {
  SetFieldType(plat::ftFloat);
  // TSimpleTimeField and TTimeDataField inherit this constructor's alignment and set their own
  // afterwards.
  SetAlignment(taRightJustify);
}
TStringDataField::TStringDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftString); }

// ---- yes/no ----------------------------------------------------------------------

TWordBoolField::TWordBoolField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftSmallint); }

AnsiString TWordBoolField::GetDataText(const void* buffer, TSessionContext*, bool) {
  if (IsNull(buffer)) return AnsiString();
  // Any value other than 0 reads as yes, while SetDataText writes just 1 or 0.
  return GetAsInteger(buffer) != 0 ? "Да" : "Нет";
}

void TWordBoolField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsInteger(buffer, StrToBool(value) ? 1 : 0);
}

// ---- escaped texts ---------------------------------------------------------------

TBlobDataField::TBlobDataField(plat::TComponent* owner) : TDataField(owner) { SetFieldType(plat::ftBlob); }

AnsiString TBlobDataField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  return EscapedText(this, buffer, displayText);
}
void TBlobDataField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  StoreEscaped(this, buffer, value);
}
AnsiString TSlashField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  return EscapedText(this, buffer, displayText);
}
void TSlashField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  StoreEscaped(this, buffer, value);
}

// ---- day numbers -----------------------------------------------------------------

AnsiString TIntDateField::GetDataText(const void* buffer, TSessionContext*, bool) {
  // Null and day number 0 both show as an empty text.
  const Integer date = IsNull(buffer) ? 0 : GetAsInteger(buffer);
  return date == 0 ? AnsiString() : IntDateToText(date);
}

void TIntDateField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  const Integer date = TextToIntDate(value);
  // A text read as day 0 is stored as 0 and not as null. It must leave here, because the year
  // check below would turn it into a real date.
  if (date == 0) {
    SetAsInteger(buffer, 0);
    return;
  }
  Word year = 0, month = 0, day = 0;
  plat::DecodeDate(IntDateToDate(date), year, month, day);
  const Integer now = plat::CurrentYear();
  // A year outside the window is replaced by the current one while day and month stay: in 2025,
  // 03.04.2205 becomes 03.04.2025.
  if (year < now - YearsBack || year > now + YearsAhead) year = static_cast<Word>(now);
  // The replaced year may lack the day: in 2025, 29.02.1896 turns into 28.02.2025. EncodeDate
  // needs a day that exists.
  day = std::min(day, plat::DaysInMonth(year, month));
  SetAsInteger(buffer, DateToIntDate(plat::EncodeDate(year, month, day)));
}

// A sort key with a parameter path sorts the day numbers by that
// parameter of the date object; the texts are cheap, so none is cached.
Integer TIntDateField::CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                                     TFieldCompareCache* cache) {
  // Without a parameter path the day numbers themselves are compared, which is already the order
  // of the dates.
  if (!cache || !info || info->Params.empty()) return TDataField::CompareRecords(rec1, rec2, info, cache);
  const Integer result = AnsiNaturalCompareText(GetCachedText(GetAsInteger(rec1), info, cache),
                                                GetCachedText(GetAsInteger(rec2), info, cache));
  return info->Down ? -result : result;
}

AnsiString TIntDateField::GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) {
  // Without a parameter path the text is just the digits of the day number, not a formatted date.
  if (!info || info->Params.empty()) return IntToAnsiStr(objRef);
  TParamObjectInfo date;
  date.Context = cache ? cache->Context() : nullptr;
  date.DataType = pdtDateObject;
  date.SetGUIDInfo(SystemClass_ABLLib);
  date.ObjRef = objRef;
  return GetObjectParamText(date, info->Params, -1, 0);
}

// ---- rates -----------------------------------------------------------------------

double TIntegerRateField::IntValToFloat(Integer value) const {
  // Both forms hold the rate times 100. A rate of 0.125 is 12.5 hundredths, packed compactly as 12
  // | 5000 << 16 = 327680012; unpacking gives 12.5 and the division 0.125 again.
  return FAsCompactFloat ? CompactFloatToDouble(value, RateIntBits, RateTotalBits) / RateScale
                         : static_cast<double>(value) / RateScale;
}

Integer TIntegerRateField::FloatToIntVal(double value) const {
  if (FAsCompactFloat) return DoubleToCompactFloat(value * RateScale, RateIntBits, RateTotalBits, false);
  // The plain form keeps whole hundredths and, in the default rounding mode, rounds halves to
  // even: 0.125 gives 12.5, stored as 12 and read back as 0.12.
  return static_cast<Integer>(std::nearbyint(value * RateScale));
}

AnsiString TIntegerRateField::GetAsAnsiStr(const void* buffer) {
  const Integer value = GetAsInteger(buffer);
  return FAsCompactFloat ? CompactFloatToStr(value, RateScale, RateIntBits, RateTotalBits)
                         : DecimalToText(value, CurrentDecimalSeparator(), false);
}

void TIntegerRateField::SetAsAnsiStr(void* buffer, const AnsiString& value) {
  // Typed compact rates are packed with decimalLimit, unlike those set through FloatToIntVal. The
  // scaled whole part then stops at 9999 instead of 65534 before any carry, so a typed 150 is
  // stored as 9999 and shows as 99.99.
  SetAsInteger(buffer, FAsCompactFloat ? StrToCompactFloat(value, RateScale, RateIntBits, RateTotalBits, true)
                                       : TextToDecimal(value, CurrentDecimalSeparator()));
}

double TIntegerRateField::GetAsFloat(const void* buffer) { return IntValToFloat(GetAsInteger(buffer)); }
void TIntegerRateField::SetAsFloat(void* buffer, double value) { SetAsInteger(buffer, FloatToIntVal(value)); }

// ---- date-times ------------------------------------------------------------------

TSimpleTimeField::TSimpleTimeField(plat::TComponent* owner) : TFloatDataField(owner) { SetAlignment(taLeftJustify); }

AnsiString TSimpleTimeField::GetDataText(const void* buffer, TSessionContext*, bool) {
  const double value = IsNull(buffer) ? 0 : GetAsFloat(buffer);
  // Zero and values from NoDateTime upwards show as empty, so neither reaches the date formatting.
  return value != 0 && value < NoDateTime ? DateTimeToAnsiStr(value) : AnsiString();
}

void TSimpleTimeField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, AnsiStrToDateTime(value));
}

// The float constructor's right alignment is not wanted here.
TTimeDataField::TTimeDataField(plat::TComponent* owner) : TFloatDataField(owner) {
  SetFieldType(plat::ftDateTime);
  SetAlignment(taLeftJustify);
}

AnsiString TTimeDataField::GetDataText(const void* buffer, TSessionContext*, bool) {
  const double value = IsNull(buffer) ? 0 : GetAsDateTime(buffer);
  // Only 0 counts as empty here; the NoDateTime limit of TSimpleTimeField does not apply.
  return value != 0 ? DateTimeToAnsiStr(value) : AnsiString();
}

void TTimeDataField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsDateTime(buffer, AnsiStrToDateTime(value));
}

// ---- money and quantities --------------------------------------------------------

AnsiString TUnitMoneyField::GetDataText(const void* buffer, TSessionContext*, bool displayText) {
  // ExactValue goes into both directions, so text is parsed under the same setting that formatted
  // it.
  return UnitMoneyToText(GetAsFloat(buffer), displayText, ExactValue());
}
void TUnitMoneyField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, TextToUnitMoney(value, ExactValue()));
}
void TUnitMoneyField::GetFieldText(const void* buffer, TSessionContext*, TText& text, bool displayText) {
  // The same text as GetDataText gives, written straight into the caller's buffer without a string
  // in between.
  UnitMoneyToText(GetAsFloat(buffer), text, displayText, ExactValue());
}

AnsiString TUnitQuantityField::GetDataText(const void* buffer, TSessionContext*, bool) {
  // Quantities are formatted with three digits whether the text is for display or for editing, so
  // displayText is ignored.
  return UnitQuantityToText(GetAsFloat(buffer), QuantityDigits, ExactValue());
}
void TUnitQuantityField::SetDataText(void* buffer, TSessionContext*, const AnsiString& value) {
  if (value.empty())
    Clear(buffer);
  else
    SetAsFloat(buffer, TextToUnitQuantity(value, ExactValue()));
}
void TUnitQuantityField::GetFieldText(const void* buffer, TSessionContext*, TText& text, bool) {
  UnitQuantityToText(GetAsFloat(buffer), text, QuantityDigits, ExactValue());
}

// ---- integer values --------------------------------------------------------------

TComPtr<IInterface> TIntValueField::ProjectOfOwner() const {
  // Walks up the owners to the nearest one that is a project module and answers its project. A
  // component in design state ends the search with nil, even if a module sits above it.
  for (plat::TComponent* owner = Owner(); owner; owner = owner->Owner()) {
    if (owner->ComponentState().Contains(plat::csDesigning)) break;
    TComPtr<IProjectModule> module;
    if (owner->GetInterface(IProjectModule::IID, module.PPV()) && module)
      return TComPtr<IInterface>(module->Get_Project());
  }
  return TComPtr<IInterface>();
}

TComPtr<IInterface> TIntValueField::Project() {
  {
    // The lock is released before the search, which runs code of the owners. That code could come
    // back to this field, and std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(FLock);
    if (FProject) return FProject;
  }
  TComPtr<IInterface> found = ProjectOfOwner();
  std::lock_guard<std::mutex> lock(FLock);
  // Another thread may have stored a project meanwhile; the first one stays, and both callers get
  // the same. A failed search stores nil, so the next call searches again.
  if (!FProject) FProject = found;
  return FProject;
}

void TIntValueField::SetProject(IInterface* value) {
  {
    // Declared before the lock and therefore destroyed after it: the swap leaves the former
    // project in this variable, and its release runs with the lock already free.
    TComPtr<IInterface> project(value);
    std::lock_guard<std::mutex> lock(FLock);
    std::swap(FProject, project);
  }
  // Must stay outside the lock. In TPrjTypeField, InitFieldParams asks the module for its options,
  // which leads through CheckInterface back to Project and its lock.
  if (value) InitFieldParams();
}

bool TIntValueField::CheckInterface(const TGUID& iid, void** obj) {
  if (!obj) return false;
  *obj = nullptr;
  TComPtr<IInterface> project = Project();
  // Success needs both a good result code and a pointer, so callers may use *obj after true
  // without testing it again.
  return project && plat::SUCCEEDED(project->QueryInterface(iid, obj)) && *obj;
}

Integer TIntValueField::CompareTexts(const void* rec1, const void* rec2, PDataCompareInfo info,
                                     TFieldCompareCache* cache, bool natural) {
  const AnsiString a = GetCachedText(GetAsInteger(rec1), info, cache);
  const AnsiString b = GetCachedText(GetAsInteger(rec2), info, cache);
  const Integer result = natural ? AnsiNaturalCompareText(a, b) : plat::AnsiCompareText(a, b);
  // Descending order just swaps the sign, so records with equal texts remain equal in both
  // directions.
  return info && info->Down ? -result : result;
}

Integer TIntValueField::CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                                       TFieldCompareCache* cache) {
  const bool plain = !info || info->Params.empty();
  // Integers are compared when there is no cache to take texts from, or when the field's values
  // carry the order themselves. A parameter path overrules the latter, since it asks for another
  // text than the value's own.
  if (!cache || (FIsClsValue && plain)) return TDataField::CompareRecords(rec1, rec2, info, cache);
  return CompareTexts(rec1, rec2, info, cache, false);
}

AnsiString TIntValueField::GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) {
  return CachedText(objRef, info, cache, [&] {
    // Sorting has no single record at hand, so the name is taken with a used date of 0, where
    // GetDataText passes the record's own.
    return StringFromID(static_cast<Integer>(objRef), cache ? cache->Context() : nullptr, -1, 0);
  });
}

AnsiString TIntValueField::GetDataText(const void* buffer, TSessionContext* context, bool) {
  if (IsNull(buffer)) return AnsiString();
  return StringFromID(GetAsInteger(buffer), context, -1, GetUsedDate(buffer));
}

void TIntValueField::SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) {
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  const Integer id = IDFromString(value, context);
  // An answer of -1 means the text names nothing; the field then keeps its former value instead of
  // being cleared.
  if (id != -1) SetAsInteger(buffer, id);
}

// ---- pick lists ------------------------------------------------------------------

TListField::~TListField() { plat::Free(FPickList); }

TAnsiStrings* TListField::PickList() {
  // Calling this creates the list. From then on a single-value StringFromID answers the number for
  // any id, where without a list it answers an empty text, so the methods here that only read test
  // FPickList itself.
  if (!FPickList) FPickList = plat::Construct<TAnsiStrings>();
  return FPickList;
}

void TListField::SetPickList(const TAnsiStrings* value) {
  // An empty source removes the list altogether, so the field counts as having none and
  // GetFieldInfo writes no values.
  if (!value || value->Count() == 0) {
    plat::FreeAndNil(FPickList);
    return;
  }
  TAnsiStrings* list = PickList();
  list->Clear();
  for (Integer i = 0; i < value->Count(); ++i) list->AddObjectValue(value->Strings(i), value->GetObjectValue(i));
}

Integer TListField::BitOf(Integer item) const {
  const NativeInt object = FPickList->GetObjectValue(item);
  // An item's object value names its bit; 0 means none was given, and the position serves instead.
  // The third item is thus bit 2, or bit 5 with an object value of 5. Clamping to 0..31 keeps the
  // shifts of the callers defined. Needs an existing FPickList.
  return static_cast<Integer>(std::clamp<NativeInt>(object != 0 ? object : item, 0, LastBit));
}

AnsiString TListField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  if (!FPickList) return AnsiString();
  // A single value is the item's position; one outside the list shows as its number, so it stays
  // visible to the user.
  if (!FMultiValues) return id >= 0 && id < FPickList->Count() ? FPickList->Strings(id) : std::to_string(id);
  // With items A, B and C on bits 0, 1 and 2, the value 5 gives "A,C". Bits that belong to no item
  // leave no trace in the text.
  AnsiString text;
  for (Integer i = 0; i < FPickList->Count(); ++i)
    if (static_cast<plat::Cardinal>(id) & (1u << BitOf(i))) text += (text.empty() ? "" : ",") + FPickList->Strings(i);
  return text;
}

Integer TListField::IDFromString(const AnsiString& text, TSessionContext*) {
  if (!FPickList) return 0;
  if (FMultiValues) {
    plat::Cardinal bits = 0;
    size_t start = 0;
    // The loop also runs with start equal to the text's size, which handles the empty piece after
    // a trailing comma. Pieces are trimmed, and those not in the list are skipped: "A, C" gives
    // bits 0 and 2, so 5. Item texts must therefore hold no comma.
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == AnsiString::npos) end = text.size();
      const Integer at = FPickList->IndexOf(TrimAnsiStr(text.substr(start, end - start)));
      if (at >= 0) bits |= 1u << BitOf(at);
      start = end + 1;
    }
    return static_cast<Integer>(bits);
  }
  // Attempts go from strict to loose. An exact item wins first, so an item called "2" is found by
  // its text and not taken for position 2. Next comes a number that is not negative, accepted even
  // beyond the list's end.
  const Integer exact = FPickList->IndexOf(text);
  if (exact >= 0) return exact;
  Integer number = 0;
  if (AnsiStrToInt(text.c_str(), number) && number >= 0) return number;
  // Last, the first item that contains the text in any letter case is taken; "ent" finds "Centre".
  // If none does, the answer is 0, which is also the first item's position.
  const AnsiString wanted = Lower(text);
  for (Integer i = 0; i < FPickList->Count(); ++i)
    if (Lower(FPickList->Strings(i)).find(wanted) != AnsiString::npos) return i;
  return 0;
}

void TListField::GetFieldInfo(TXMLNodes* info) {
  if (!FPickList || !info) return;
  TXMLNodes* values = info->NodeByName("Values", true);
  // Clearing first keeps a repeated call from listing the items twice.
  values->Clear();
  for (Integer i = 0; i < FPickList->Count(); ++i)
    values->AddObjectValue(FPickList->Strings(i), FMultiValues ? BitOf(i) : i);
  values->IncludeFlag(xfPickList);
}

// ---- interned strings and floats ----------------------------------------------------

const Integer RefStringSizes[isvt256 + 1] = {8, 16, 32, 64, 128, 256};

void TResourceField::SetServerID(Integer value) {
  if (value == FServerID) return;
  FServerID = value;
  // The server number decides which interface Manager asks for, so a reference fetched under the
  // old number must go.
  Drop(FManager);
}

TComPtr<IStringManager> TResourceField::Manager() {
  // The configuration's store has the operations of the system store.
  return Cached(FManager, FServerID == 1 ? IConfigResource::IID : IStringManager::IID);
}

void TResourceField::BindSector(TDataManager*, bool bind) {
  // Unbinding lets go of the store, so the field does not keep it alive; Manager obtains it again
  // when next needed.
  if (!bind) Drop(FManager);
}

AnsiString TRefStringField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  TComPtr<IStringManager> manager = Manager();
  // The value type is added to pdtString8, which relies on the string type codes following one
  // another in the order of the value types.
  return manager ? GetParamAsString(manager.Get(), id, pdtString8 + FValueType) : AnsiString();
}

Integer TRefStringField::IDFromString(const AnsiString& text, TSessionContext*) {
  TComPtr<IStringManager> manager = Manager();
  return manager ? SetParamAsString(manager.Get(), pdtString8 + FValueType, text) : 0;
}

AnsiString TRefFloatField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  TComPtr<IStringManager> manager = Manager();
  return manager ? FloatToAnsiStr(manager->GetFloatVal(id)) : AnsiString();
}

Integer TRefFloatField::IDFromString(const AnsiString& text, TSessionContext*) {
  TComPtr<IStringManager> manager = Manager();
  // The store takes the number and answers a key, and that key is what the record holds.
  // StringFromID hands it back to GetFloatVal.
  return manager ? manager->AddFloatVal(AnsiStrToFloat(text)) : 0;
}

// ---- reference books -----------------------------------------------------------------

THandBookField::THandBookField(plat::TComponent* owner) : TIntValueField(owner) { SetMixProcs(nullptr, nullptr); }

TComPtr<IHandBook> THandBookField::HandBook() {
  // The book is looked up by name through the project's book manager. It stays nil when the
  // project has no manager or the manager gives no book, and the other methods each test for that.
  return CachedBy(FHandBook, [this] {
    TComPtr<IBookManager> books;
    TComPtr<IHandBook> book;
    if (CheckInterface(books)) books->GetHandBook(FBookName, book);
    return book;
  });
}

Integer THandBookField::HandBookID() {
  // Books answer 3 for themselves when none is reachable.
  constexpr Integer NoBookID = 3;
  TComPtr<IHandBook> book = HandBook();
  return book ? book->HandBookID() : NoBookID;
}

Integer THandBookField::IDFromName(const AnsiString& text) {
  TComPtr<IHandBook> book = HandBook();
  // The record holds encoded keys while the book works with its own, so each key coming from the
  // book is encoded and StringFromID decodes before asking it.
  return book ? EncodeKey(book->IDFromName(text)) : 0;
}

void THandBookField::SetMixProcs(TMixKeyFunc decode, TMixKeyFunc encode) {
  // Both conversions are always callable, as a nil one is replaced by the identity. The pair must
  // undo each other, or stored keys would show the wrong entries.
  FDecode = decode ? std::move(decode) : TMixKeyFunc(&IdentityKey);
  FEncode = encode ? std::move(encode) : TMixKeyFunc(&IdentityKey);
}

bool THandBookField::MatchList(TAnsiStrings* list, const AnsiString& wild, bool fromStart) {
  TComPtr<IHandBook> book = HandBook();
  if (!book || !list) return false;
  // The caller's list may already hold items. Remembering the old count limits the encoding below
  // to entries the book has just added, so earlier keys are not encoded a second time.
  const Integer first = list->Count();
  TComPtr<IAnsiStrings> items(plat::Construct<TAnsiStringsAdapter>(list));
  const bool found = book->MatchList(items.Get(), wild, fromStart) != 0;
  for (Integer i = first; i < list->Count(); ++i)
    list->PutObjectValue(i, EncodeKey(static_cast<Integer>(list->GetObjectValue(i))));
  return found;
}

void THandBookField::BindSector(TDataManager*, bool bind) {
  if (!bind) Drop(FHandBook);
}

AnsiString THandBookField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  TComPtr<IHandBook> book = HandBook();
  return book ? book->GetCodeName(DecodeKey(id)) : AnsiString();
}

Integer THandBookField::IDFromString(const AnsiString& text, TSessionContext* context) {
  TComPtr<IHandBook> book = HandBook();
  // The session goes along with the text here, unlike in IDFromName; a nil context passes a nil
  // session.
  return book ? EncodeKey(book->SetCodeName(text, SessionOf(context))) : 0;
}

void THandBookField::ListOfValues(TAnsiStrings* list, const void*, TSessionContext*) {
  // An empty pattern that need not match from the start is used to ask the book for its entries.
  MatchList(list, AnsiString(), false);
}

// ---- GUIDs by reference ------------------------------------------------------------------

void TRefGUIDField::BindSector(TDataManager*, bool bind) {
  if (!bind) Drop(FConfigurator);
}

AnsiString TRefGUIDField::StringFromID(Integer id, TSessionContext*, Integer, Integer) {
  // Reference 0 stands for no identifier and is answered without asking the configurator.
  if (id == 0) return AnsiString();
  TComPtr<IConfigurator> configurator = Cached(FConfigurator, IConfigurator::IID);
  if (!configurator) return AnsiString();
  TGUID guid{};
  configurator->GetCLSIDOfRef(guid, id);
  return plat::GUIDToString(guid);
}

Integer TRefGUIDField::IDFromString(const AnsiString& text, TSessionContext*) {
  TGUID guid{};
  // A malformed text gives 0 and not -1, so the inherited SetDataText stores 0, which reads back
  // as an empty text.
  if (!IsValidStrGUID(text) || !plat::TryStringToGUID(text, guid)) return 0;
  TComPtr<IConfigurator> configurator = Cached(FConfigurator, IConfigurator::IID);
  return configurator ? configurator->GetRefOfCLSID(guid) : 0;
}

// ---- objects of another module -------------------------------------------------------------

const plat::TClassInfo& TPrjTypeField::ClassInfo() {
  static const plat::TClassInfo info("TPrjTypeField", &TDataField::ClassInfo(), &plat::CreateInstanceOf<TPrjTypeField>);
  return info;
}

AnsiString TPrjTypeField::StrGUID() const { return plat::GUIDToString(FGUID); }

void TPrjTypeField::SetStrGUID(const AnsiString& value) {
  TGUID guid{};
  // A text that does not parse resets the identifier instead of leaving the previous one in force.
  if (!value.empty() && !plat::TryStringToGUID(value, guid)) guid = TGUID{};
  FGUID = guid;
}

bool TPrjTypeField::CheckModuleAndType(const void* buffer, TSessionContext* context,
                                       TComPtr<IProjectModule>& module, Integer& objType) {
  module.Reset();
  objType = static_cast<Integer>(Tag());
  TGUID guid = FGUID;
  // The handler may choose another module and object type for each record. It runs only with a
  // buffer, so lookups by a bare id use the field's fixed GUID and Tag.
  if (OnCheckObjectInfo && buffer) OnCheckObjectInfo(this, buffer, context, guid, objType);
  TComPtr<IInterface> found;
  // The project is queried with the module's own identifier, and what it answers must also support
  // IProjectModule. The function's result tells just whether that module was obtained.
  if (CheckInterface(guid, found.PPV())) plat::Supports(found.Get(), module);
  return static_cast<bool>(module);
}

Integer TPrjTypeField::ObjectOptions() {
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  return CheckModuleAndType(nullptr, nullptr, module, objType) ? module->GetObjectOptions(objType) : 0;
}

bool TPrjTypeField::IsDate() { return Tag() == pdtDateObject; }

// When the module says its objects order by value, sorting without a parameter path compares the
// keys and needs no names.
void TPrjTypeField::InitFieldParams() { SetIsClsValue((ObjectOptions() & ooOrderByValue) != 0); }

AnsiString TPrjTypeField::GetDataText(const void* buffer, TSessionContext* context, bool displayText) {
  if (!buffer || IsNull(buffer) || !context) return AnsiString();
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  // With no module to name the object, the stored number is shown instead of an empty text.
  if (!CheckModuleAndType(buffer, context, module, objType)) return GetAsAnsiStr(buffer);
  const Integer flags = displayText ? FObjectNameFlag : TObjectNameFlag::onfEditText;
  return module->GetObjectName(context->Session(), objType, GetAsInteger(buffer), flags, GetUsedDate(buffer));
}

void TPrjTypeField::SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) {
  if (!buffer) return;
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  // Without a context or module no name can be resolved, so the text goes to the field's plain
  // string conversion.
  if (!context || !CheckModuleAndType(buffer, context, module, objType)) {
    SetAsString(buffer, value);
    return;
  }
  // The present key goes along with the new text, so the module knows which object the record
  // referred to. An answer of -1 leaves the record as it was.
  const NativeInt id = SetObjectNameWithTree(module.Get(), context->Session(), objType, GetAsInteger(buffer), value);
  if (id != -1) SetAsInteger(buffer, static_cast<Integer>(id));
}

AnsiString TPrjTypeField::StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) {
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  if (!context || !CheckModuleAndType(nullptr, context, module, objType)) return AnsiString();
  return module->GetObjectName(context->Session(), objType, id, flags, usedDate);
}

Integer TPrjTypeField::IDFromString(const AnsiString& text, TSessionContext* context) {
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  // -1 is the answer for an unresolved name; 0 would be taken for a key.
  if (!context || !CheckModuleAndType(nullptr, context, module, objType)) return -1;
  return static_cast<Integer>(SetObjectNameWithTree(module.Get(), context->Session(), objType, -1, text));
}

void TPrjTypeField::ListOfValues(TAnsiStrings* list, const void* buffer, TSessionContext* context) {
  TComPtr<IProjectModule> module;
  Integer objType = 0;
  if (!list || !context || !CheckModuleAndType(buffer, context, module, objType)) return;
  TComPtr<IAnsiStrings> values(plat::Construct<TAnsiStringsAdapter>(list));
  module->GetObjectValues(context->Session(), objType, values.Get(), 0, 0);
}

// A sort key with a parameter path orders the objects by that parameter.
AnsiString TPrjTypeField::GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) {
  // Without a parameter path the objects sort by their names, which the inherited method fetches.
  if (!info || info->Params.empty()) return TIntValueField::GetCachedText(objRef, info, cache);
  return CachedText(objRef, info, cache, [&] {
    TParamObjectInfo object;
    object.Context = cache ? cache->Context() : nullptr;
    object.DataType = static_cast<Integer>(Tag());
    // Just a key is known here, not its record, so the fixed GUID and Tag describe the object and
    // OnCheckObjectInfo is not asked.
    object.SetGUIDInfo(FGUID);
    object.ObjRef = objRef;
    return GetObjectParamText(object, info->Params, -1, 0);
  });
}

// ---- parameter values ----------------------------------------------------------------------

const plat::TClassInfo& TParamObjectField::ClassInfo() {
  static const plat::TClassInfo info("TParamObjectField", &TDataField::ClassInfo(),
                                     &plat::CreateInstanceOf<TParamObjectField>);
  return info;
}

// Type -1 marks a field whose parameter type has not been set yet; ExtractFieldObjectInfo uses the
// same mark.
TParamObjectField::TParamObjectField(plat::TComponent* owner) : TIntValueField(owner) { FParamObjType = -1; }

TParamObjectField::~TParamObjectField() { plat::Free(FPickList); }

TAnsiStrings* TParamObjectField::PickList() {
  if (!FPickList) FPickList = plat::Construct<TAnsiStrings>();
  return FPickList;
}

void TParamObjectField::SetPickList(const TAnsiStrings* value) {
  if (value)
    CopyPickList(value, PickList());
  else if (FPickList)
    FPickList->Clear();
}

void TParamObjectField::CheckParamObjectInfo(const void* buffer, TSessionContext* context, TParamObjectInfo& info) {
  info.Context = context;
  info.DataType = FParamObjType;
  info.SetGUIDInfo(FIdentifier);
  info.ObjRef = buffer ? GetAsInteger(buffer) : 0;
  // The list is lent, not copied: it remains the field's property, so info must not be used after
  // the field is gone.
  info.PickList = FPickList;
  info.ServerID = FServerID;
  info.IsNull = false;
  // The handler runs last, so it sees the field's own settings and can replace any of them. It
  // must expect a nil buffer, which the lookups by id pass.
  if (OnCheckParamObjectInfo) OnCheckParamObjectInfo(this, buffer, context, info);
}

double TParamObjectField::FloatFromID(Integer id, TSessionContext* context, Integer, Integer) {
  TParamObjectInfo info;
  CheckParamObjectInfo(nullptr, context, info);
  // The key is set after CheckParamObjectInfo, which puts 0 there when no buffer is given.
  info.ObjRef = id;
  return GetParamObjectAsFloat(info);
}

Integer TParamObjectField::IDFromFloat(double value, TSessionContext* context) {
  TParamObjectInfo info;
  CheckParamObjectInfo(nullptr, context, info);
  return SetParamObjectAsFloat(info, value);
}

Integer TParamObjectField::CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                                          TFieldCompareCache* cache) {
  switch (FSortParamType) {
    case sptFloat: {
      TSessionContext* context = cache ? cache->Context() : nullptr;
      // The numbers are resolved anew for each comparison, as the cache serves only for its
      // context here. Comparing them as numbers puts 9 before 10, which a plain text comparison
      // would not.
      const Integer result = CompareFloat(FloatFromID(GetAsInteger(rec1), context, -1, 0),
                                          FloatFromID(GetAsInteger(rec2), context, -1, 0));
      return info && info->Down ? -result : result;
    }
    case sptNatural: return CompareTexts(rec1, rec2, info, cache, true);
    default: return TIntValueField::CompareRecords(rec1, rec2, info, cache);
  }
}

bool TParamObjectField::IsDate() { return FParamObjType == pdtDate || FParamObjType == pdtDateObject; }

void TParamObjectField::InitFieldParams() { SetIsClsValue(IsDate()); }

AnsiString TParamObjectField::GetDataText(const void* buffer, TSessionContext* context, bool) {
  if (IsNull(buffer)) return AnsiString();
  TParamObjectInfo info;
  CheckParamObjectInfo(buffer, context, info);
  return GetParamObjectText(info, FObjectNameFlag, GetUsedDate(buffer));
}

void TParamObjectField::SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) {
  if (value.empty()) {
    Clear(buffer);
    return;
  }
  TParamObjectInfo info;
  // The record's buffer is passed on, so a handler can pick the type by record before the text is
  // interpreted.
  CheckParamObjectInfo(buffer, context, info);
  SetAsInteger(buffer, static_cast<Integer>(SetParamObjectText(info, value, nullptr)));
}

AnsiString TParamObjectField::StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) {
  TParamObjectInfo info;
  CheckParamObjectInfo(nullptr, context, info);
  info.ObjRef = id;
  return GetParamObjectText(info, flags, usedDate);
}

Integer TParamObjectField::IDFromString(const AnsiString& text, TSessionContext* context) {
  TParamObjectInfo info;
  CheckParamObjectInfo(nullptr, context, info);
  return static_cast<Integer>(SetParamObjectText(info, text, nullptr));
}

void TParamObjectField::GetFieldInfo(TXMLNodes* info) {
  // Without a list nothing is written, not even an empty Values node.
  if (!FPickList || !info) return;
  TXMLNodes* values = info->NodeByName("Values", true);
  values->Clear();
  for (Integer i = 0; i < FPickList->Count(); ++i)
    values->AddObjectValue(FPickList->Strings(i), FPickList->GetObjectValue(i));
  values->IncludeFlag(xfPickList);
}

// ---- fields as parameter values ----------------------------------------------------------------

void ExtractFieldObjectInfo(TDataField* field, const void* buffer, TParamObjectInfo& info) {
  info = TParamObjectInfo();
  // -1 stays as the answer for a nil field and for kinds that no branch below recognises, such as
  // TStringDataField.
  info.DataType = -1;
  if (!field) return;
  if (auto* param = dynamic_cast<TParamObjectField*>(field)) {
    // Only this branch fills in ObjRef from the buffer; the others describe the type and leave the
    // value to the caller. The field's handler runs too, with a nil context.
    param->CheckParamObjectInfo(buffer, nullptr, info);
  } else if (auto* object = dynamic_cast<TPrjTypeField*>(field)) {
    info.SetGUIDInfo(object->GUID());
    // Taken from the field's fixed settings; a module chosen per record by OnCheckObjectInfo is
    // not reflected.
    info.DataType = static_cast<Integer>(object->Tag());
  } else if (auto* book = dynamic_cast<THandBookField*>(field)) {
    info.SetGUIDInfo(book->BookName());
    info.DataType = pdtBookEntry;
  } else if (dynamic_cast<TIntDateField*>(field)) {
    info.SetGUIDInfo(SystemClass_ABLLib);
    info.DataType = pdtDateObject;
  } else if (dynamic_cast<TUnitMoneyField*>(field)) {
    info.DataType = pdtMoney;
  } else if (dynamic_cast<TUnitQuantityField*>(field)) {
    info.DataType = pdtQuantity;
  } else if (auto* text = dynamic_cast<TRefStringField*>(field)) {
    info.ServerID = text->ServerID();
    // A value type beyond isvt256 has no string type code, so the data type stays -1 while the
    // server number is still given.
    if (text->ValueType() <= isvt256) info.DataType = pdtString8 + text->ValueType();
  } else if (auto* list = dynamic_cast<TListField*>(field)) {
    info.DataType = list->MultiValues() ? pdtListSet : pdtListItem;
    // PickList creates an empty list when the field has none, so this pointer is not nil; the
    // field goes on owning it.
    info.PickList = list->PickList();
  } else if (dynamic_cast<TSimpleTimeField*>(field)) {
    // TSimpleTimeField derives from TFloatDataField, so it must be tested before that class, or
    // date-times would come out as plain floats.
    info.DataType = pdtDateTime;
  } else if (dynamic_cast<TIntegerDataField*>(field)) {
    info.DataType = pdtInteger;
  } else if (dynamic_cast<TFloatDataField*>(field)) {
    info.DataType = pdtFloat;
  } else if (field->FieldType() == plat::ftSmallint || field->FieldType() == plat::ftInteger) {
    // Catches fields by storage type when no class matched: TWordBoolField and TSmallIntDataField,
    // which derive straight from TDataField, become integers here.
    info.DataType = pdtInteger;
  } else if (field->FieldType() == plat::ftFloat) {
    info.DataType = pdtFloat;
  }
}

}  // namespace qrv
