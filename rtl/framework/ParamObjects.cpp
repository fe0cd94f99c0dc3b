/*
 * Turns a parameter's stored number into text, integers or floats and back, and follows dotted
 * paths from one object to the next. DataType decides what ObjRef means: the value itself, an ID
 * in a string store, a list position or bit set, a book entry, or an object of a module. Simple
 * types are handled here, and the rest go to the module found through Context and the GUID of
 * info. The Set functions that have a body return the new reference and leave info alone, so the
 * caller must store it. The path functions instead move info along in place, and a caller that
 * still needs the starting object must keep a copy.
 */
#include "ParamObjects.h"

#include "CodePage.h"
#include "CompactFloat.h"
#include "DateUtils.h"
#include "ParamServicesX.h"
#include "PrjUtils.h"
#include "RegistryInf.h"
#include "StrUtils.h"
#include "ValueTexts.h"
#include "XMLRequest.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qrv {

namespace {

// Compact numbers of parameters: scale 100 in 20 integer bits of 32.
constexpr Integer CompactScale = 100;
// With scale 100 the number 12.34 is packed as 1234. Reading and writing must use the same three
// constants, or values already stored would read back differently.
constexpr Byte CompactIntBits = 20;
constexpr Byte CompactTotalBits = 32;
// Quantities are shown with three fraction digits.
constexpr Integer ParamQuantityDigits = 3;
// References of the configuration's own resources lie below this.
constexpr NativeInt LowestSystemRef = -100;
constexpr Integer ParamLastBit = 31;
// A path segment naming the parent (with an optional level) is shorter than this.
constexpr size_t ParentSegmentLimit = 10;

// The three type tests below compare ranges, so they depend on the numeric order of the pdt codes.
bool IsCompact(Integer type) { return type >= pdtCompact1 && type <= pdtCompact3; }
bool IsString(Integer type) { return type >= pdtString8 && type <= pdtString256; }
// For these types the reference is the ID of a float kept by the string manager, not the number
// itself.
bool IsStoredFloat(Integer type) { return type == pdtMoney || type == pdtFloat || type == pdtQuantity; }
// Types whose texts need no module, book or list.
bool IsRefType(Integer type) { return (type >= pdtMoney && type <= pdtBoolean) || type == pdtQuantity; }

// Null without a context. Apart from EditParamObject, callers ask for the session only after
// ParamObjectModule has found a module, which already needs a context.
IClientSession* SessionOf(const TParamObjectInfo& info) { return info.Context ? info.Context->Session() : nullptr; }

// Zero stands for "no value" here and shows as empty text. Where a real 0 must be visible, as in
// GetParamObjectText, the caller handles it first.
AnsiString NumberText(NativeInt value) { return value == 0 ? AnsiString() : IntToAnsiStr(value); }

// The text of an ID in the length class of a string type (any other code: 256).
AnsiString StoredString(IStringManager* manager, Integer id, Integer type) {
  // The cases count up from pdtString8 in steps of one length class, so the codes must stay
  // consecutive. StoreString has to pair the same codes with the same lengths, or an ID would be
  // looked up in another class than the one it was added to.
  switch (type) {
    case pdtString8: return manager->GetStr008(id);
    case pdtString8 + 1: return manager->GetStr016(id);
    case pdtString8 + 2: return manager->GetStr032(id);
    case pdtString8 + 3: return manager->GetStr064(id);
    case pdtString8 + 4: return manager->GetStr128(id);
    default: return manager->GetStr256(id);
  }
}

// Returns the ID under which the text is kept; StoredString with the same type turns it back into
// text.
Integer StoreString(IStringManager* manager, const AnsiString& text, Integer type) {
  switch (type) {
    case pdtString8: return manager->AddStr008(text);
    case pdtString8 + 1: return manager->AddStr016(text);
    case pdtString8 + 2: return manager->AddStr032(text);
    case pdtString8 + 3: return manager->AddStr064(text);
    case pdtString8 + 4: return manager->AddStr128(text);
    default: return manager->AddStr256(text);
  }
}

// Values beyond the integer range stop at its ends (NaN gives 0).
Integer ClampToInteger(double value) {
  // NaN has to be sorted out first because clamping does not catch it. Converting NaN or an
  // out-of-range double to an integer is undefined in C++, so both checks come before the cast.
  if (std::isnan(value)) return 0;
  return static_cast<Integer>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
// Halves go to the even neighbour.
Integer RoundToInteger(double value) { return ClampToInteger(std::nearbyint(value)); }

// Empty when there is no context, no book manager or no book for Ident; callers test the result
// before using it.
TComPtr<IHandBook> ParamHandBook(const TParamObjectInfo& info) {
  TComPtr<IBookManager> books;
  TComPtr<IHandBook> book;
  if (info.Context && info.Context->CheckInterface(books) && books) books->GetHandBook(info.Ident, book);
  return book;
}

// ---- lists

Integer ItemBit(Integer index) { return std::clamp(index, 0, ParamLastBit); }

// A positive reference is first looked up among the object values of the items and only then taken
// as a position. With object values 10 and 20, reference 20 gives the second item, while reference
// 1 matches no object value and also gives the second item, by position. Anything outside the list
// is shown as a number.
AnsiString ListItemText(const TAnsiStrings* list, NativeInt ref) {
  if (!list) return IntToAnsiStr(ref);
  if (ref > 0) {
    const Integer byObject = list->IndexOfObjectValue(ref);
    if (byObject >= 0) return list->Strings(byObject);
  }
  return ref >= 0 && ref < list->Count() ? list->Strings(static_cast<Integer>(ref)) : IntToAnsiStr(ref);
}

// Each set bit names the item at that position: for items A, B, C the reference 5 (bits 0 and 2)
// gives "A,C".
AnsiString ListSetText(const TAnsiStrings* list, NativeInt ref) {
  if (!list) return IntToAnsiStr(ref);
  AnsiString text;
  for (Integer i = 0; i < list->Count(); ++i)
    if (GetBitFlag(static_cast<Integer>(ref), ItemBit(i))) text += (text.empty() ? "" : ",") + list->Strings(i);
  return text;
}

// The reverse of ListSetText: "A,C" on the list A, B, C sets bits 0 and 2 and gives 5. Names the
// list lacks are skipped, and a repeated name sets the same bit again without changing the result.
NativeInt ListSetRef(const TAnsiStrings* list, const AnsiString& text) {
  TAnsiStrings parts;
  parts.SetCommaText(text);
  Integer bits = 0;
  for (Integer i = 0; i < parts.Count(); ++i) {
    const Integer at = list->IndexOf(parts.Strings(i));
    if (at >= 0) SetBitFlag(bits, ItemBit(at), true);
  }
  return bits;
}

// A known name gives its position. Other text counts only if it is a number of 0 or more, which is
// returned without comparing it to the list size; "7" gives 7, while "-3" and unknown words give
// 0.
NativeInt ListItemRef(const TAnsiStrings* list, const AnsiString& text) {
  const Integer at = list->IndexOf(text);
  if (at >= 0) return at;
  Integer number = 0;
  return AnsiStrToInt(text.c_str(), number) && number >= 0 ? number : 0;
}

// With no list to search, the text is read as a number, and text that is not one keeps the current
// reference.
NativeInt ListRef(const TParamObjectInfo& info, const AnsiString& text) {
  if (!info.PickList) return AnsiStrToIntDef(text, static_cast<Integer>(info.ObjRef));
  return info.DataType == pdtListSet ? ListSetRef(info.PickList, text) : ListItemRef(info.PickList, text);
}

// ---- module calls

AnsiString ModuleObjectName(const TParamObjectInfo& info, NativeInt ref, Integer flags, Integer usedDate) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  return module ? module->GetObjectName(SessionOf(info), info.DataType, ref, flags, usedDate) : AnsiString();
}

NativeInt ModuleObjectRef(const TParamObjectInfo& info, const AnsiString& text, IXMLNodes* nodes) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  // Without a module the current reference comes back, so a caller that stores the result changes
  // nothing.
  if (!module) return info.ObjRef;
  if (nodes) return module->SetObjectName(SessionOf(info), info.DataType, info.ObjRef, text, nodes);
  // The module may write its answer details; a tree of our own takes them.
  plat::TOwned<TXMLNodes> answer(plat::Construct<TXMLNodes>());
  answer->SetTag(1);
  // Declared after answer and therefore destroyed before it, so the interface is let go while the
  // tree still exists.
  TComPtr<IXMLNodes> view;
  answer->QueryInterface(IXMLNodes::IID, view.PPV());
  return module->SetObjectName(SessionOf(info), info.DataType, info.ObjRef, text, view.Get());
}

// ---- paths

// Segments cut at "." and trimmed; a dot that ends the path opens no segment.
std::vector<AnsiString> PathSegments(const AnsiString& path) {
  // "A. B." gives "A" and "B", an empty path gives no segments, and "A..B" gives an empty segment
  // in the middle.
  std::vector<AnsiString> segments;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('.', start);
    if (end == AnsiString::npos) end = path.size();
    segments.push_back(TrimAnsiStr(path.substr(start, end - start)));
    start = end + 1;
  }
  return segments;
}

// A segment naming the parent of the current object: the level that
// follows the word, 0 when none; -1 for any other segment.
Integer ParentLevel(const AnsiString& segment) {
  static const AnsiString parentWord = "РОДИТЕЛЬ";
  // The word has eight letters, so in a single-byte code page the limit leaves room for one more
  // character, such as a level digit. Longer segments are taken as parameter names even if they
  // begin with the word.
  if (segment.size() >= ParentSegmentLimit) return -1;
  if (plat::AnsiUpperCase(segment).compare(0, parentWord.size(), parentWord) != 0) return -1;
  return AnyStrToInt(segment);
}

// Moves info one parameter along the path; false (ObjRef 0) when the
// current value's module cannot be reached.
bool ResolveSegment(TParamObjectInfo& info, const AnsiString& segment, Integer usedDate) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  if (!module) {
    info.ObjRef = 0;
    return false;
  }
  const Integer level = ParentLevel(segment);
  if (level >= 0) {
    // Going to the parent changes only the reference; DataType and Ident stay, so the next segment
    // is asked of the same module.
    info.ObjRef = module->GetObjectParent(info.DataType, info.ObjRef, level);
    return true;
  }
  IClientSession* session = SessionOf(info);
  // The reference is read first because the call needs the DataType and ObjRef of the current
  // object, which the lines below replace. With ObjRef 0 there is nothing to read, but the type is
  // still followed, so a path can be resolved for its type alone.
  const NativeInt ref =
      info.ObjRef != 0 ? module->GetObjParamRef(session, info.DataType, info.ObjRef, segment, usedDate) : 0;
  AnsiString ident = info.Ident;
  // The module gets the old ObjRef here, which is why info.ObjRef is assigned last.
  info.DataType = module->GetObjParamInfo(session, info.DataType, segment, ident, info.ObjRef, nullptr);
  info.Ident = ident;
  info.ObjRef = ref;
  return true;
}

}  // namespace

// ---- owners ----------------------------------------------------------------------

TComPtr<IProjectModule> ParamObjectModule(const TParamObjectInfo& info) {
  // Stays empty on each failure: no context, no GUID in info, nothing registered under it, or an
  // object that is not a project module. Callers must test it and choose their own fallback.
  TComPtr<IProjectModule> module;
  TGUID guid;
  if (!info.Context || !info.GetGUID(guid)) return module;
  TComPtr<IInterface> found;
  if (info.Context->CheckInterface(guid, found.PPV()) && found) plat::Supports(found.Get(), module);
  return module;
}

TComPtr<IStringManager> ParamStringManager(const TParamObjectInfo& info) {
  TComPtr<IStringManager> manager;
  if (!info.Context) return manager;
  // The bound itself is excluded: with a ServerID other than 1, reference -101 uses the
  // configuration's store and -100 the ordinary one.
  const bool own = info.ServerID == 1 || info.ObjRef < LowestSystemRef;
  // The configuration's store is a string manager of the same operations.
  info.Context->CheckInterface(own ? IConfigResource::IID : IStringManager::IID, manager.PPV());
  return manager;
}

// ---- texts -----------------------------------------------------------------------

AnsiString GetRefParamText(IStringManager* manager, NativeInt id, Integer dataType, Integer flags) {
  // Compact numbers, dates, integers and booleans are held in the reference itself and are
  // finished before the manager is needed. The types after them hold an ID, and without a manager
  // that ID is shown as a number.
  const Integer ref = static_cast<Integer>(id);
  if (IsCompact(dataType)) return CompactFloatToStr(ref, CompactScale, CompactIntBits, CompactTotalBits);
  switch (dataType) {
    case pdtDate:
      if (id == 0) return AnsiString();
      return flags == TObjectNameFlag::onfCode ? IntDateToShortText(ref) : IntDateToText(ref);
    case pdtInteger: return NumberText(id);
    case pdtBoolean:
      switch (id) {
        case 0: return "нет";
        case 10: return "включить";
        case 11: return "исключить";
        case 13: return "запретить";
        default: return "да";
      }
    default: break;
  }
  // From here on the reference is an ID to be looked up, so this test must stay ahead of every use
  // of manager.
  if (!manager) return NumberText(id);
  const bool display = flags == TObjectNameFlag::onfFullName;
  if (dataType == pdtMoney) return UnitMoneyToText(manager->GetFloatVal(ref), display, true);
  if (dataType == pdtQuantity) return UnitQuantityToText(manager->GetFloatVal(ref), ParamQuantityDigits, false);
  if (dataType == pdtFloat) {
    const double value = manager->GetFloatVal(ref);
    // A stored zero shows as empty text, as NumberText does for integers.
    return value == 0 ? AnsiString() : FloatToAnsiStr(value);
  }
  if (IsString(dataType)) return StoredString(manager, ref, dataType);
  return NumberText(id);
}

// Returns the number to keep as the reference: the value itself for compact numbers, dates,
// integers and booleans, or the ID of a newly added float or string. The latter need a manager and
// give 0 without one.
Integer SetRefParamText(IStringManager* manager, Integer dataType, const AnsiString& text) {
  if (IsCompact(dataType)) return StrToCompactFloat(text, CompactScale, CompactIntBits, CompactTotalBits, true);
  switch (dataType) {
    case pdtDate: return text.empty() ? 0 : TextToIntDate(text);
    case pdtInteger: return AnyStrToInt(text);
    case pdtBoolean: return IsEqualStrings(text, AnsiString("ДА")) ? 1 : 0;
    default: break;
  }
  if (!manager) return 0;
  if (dataType == pdtMoney) return manager->AddFloatVal(TextToUnitMoney(text, true));
  if (dataType == pdtQuantity) return manager->AddFloatVal(TextToUnitQuantity(text, false));
  if (dataType == pdtFloat) return manager->AddFloatVal(AnsiStrToFloat(text));
  if (IsString(dataType)) return StoreString(manager, text, dataType);
  return AnyStrToInt(text);
}

AnsiString GetParamObjectText(TParamObjectInfo& info, Integer flags, Integer usedDate) {
  const Integer type = info.DataType;
  // -1 shows as empty except for integers, where it is an ordinary number.
  if (info.ObjRef == -1) return type == pdtInteger ? AnsiString("-1") : AnsiString();
  // Zero is settled here without asking a store, book or module. IsNull separates an unset integer
  // or list item from a real 0, which for a list is its first item; GetRefParamText would show the
  // integer 0 as empty.
  if (info.ObjRef == 0) {
    switch (type) {
      case pdtInteger: return info.IsNull ? AnsiString() : AnsiString("0");
      case pdtBoolean: return "нет";
      case pdtListItem: return info.IsNull ? AnsiString() : ListItemText(info.PickList, 0);
      default: return AnsiString();
    }
  }
  if (IsRefType(type)) {
    TComPtr<IStringManager> manager = ParamStringManager(info);
    return GetRefParamText(manager.Get(), info.ObjRef, type, flags);
  }
  switch (type) {
    case pdtBookEntry: {
      TComPtr<IHandBook> book = ParamHandBook(info);
      return book ? book->GetCodeName(static_cast<Integer>(info.ObjRef)) : AnsiString();
    }
    case pdtListItem: return ListItemText(info.PickList, info.ObjRef);
    case pdtListSet: return ListSetText(info.PickList, info.ObjRef);
    case pdtColor: return ColorToRGBText(static_cast<Integer>(info.ObjRef));
    default: return ModuleObjectName(info, info.ObjRef, flags, usedDate);
  }
}

// Asks for the text without a date (0), either as the full name or in the form used for editing.
AnsiString GetParamObjectText(TParamObjectInfo& info, bool fullText) {
  return GetParamObjectText(info, fullText ? TObjectNameFlag::onfFullName : TObjectNameFlag::onfEditText, 0);
}

NativeInt SetParamObjectText(TParamObjectInfo& info, const AnsiString& text, IXMLNodes* nodes) {
  const Integer type = info.DataType;
  if (IsRefType(type)) {
    // Clearing a simple value gives reference 0 directly, so no empty string or zero float is
    // added to the store.
    if (text.empty()) return 0;
    // The store is picked by the ServerID and the present ObjRef of info, so a new text goes to
    // the same store the old value is read from.
    TComPtr<IStringManager> manager = ParamStringManager(info);
    return SetRefParamText(manager.Get(), type, text);
  }
  switch (type) {
    case pdtBookEntry: {
      if (text.empty()) return 0;
      TComPtr<IHandBook> book = ParamHandBook(info);
      // Without a book the old entry is kept, as ModuleObjectRef does without a module.
      return book ? book->SetCodeName(text, nullptr) : info.ObjRef;
    }
    case pdtListItem:
    case pdtListSet: return text.empty() ? 0 : ListRef(info, text);
    case pdtColor: return RGBTextToColor(text);
    // Unlike the types above, empty text is passed on, and the module decides what it means.
    default: return ModuleObjectRef(info, text, nodes);
  }
}

// ---- values and navigation -------------------------------------------------------

bool GetParamObjectValues(TParamObjectInfo& info, TAnsiStrings* list) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  if (!module) return false;
  // The adapter wraps the caller's list in the interface the module expects, so what the module
  // adds lands in that list.
  TComPtr<IAnsiStrings> values(plat::Construct<TAnsiStringsAdapter>(list));
  return module->GetObjectValues(SessionOf(info), info.DataType, values.Get(), info.ObjRef, 0) != 0;
}

NativeInt GetParamObjectLastValue(TParamObjectInfo& info) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  // Falls back to the current reference, whereas GetParamObjectParent answers 0 when there is no
  // module.
  return module ? module->LastObjectValue(info.DataType, info.ObjRef) : info.ObjRef;
}

NativeInt GetParamObjectParent(TParamObjectInfo& info, Integer level) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  return module ? module->GetObjectParent(info.DataType, info.ObjRef, level) : 0;
}

Integer GetParamObjectOptions(TParamObjectInfo& info) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  // A module's answer takes precedence; the defaults below serve only types whose module cannot be
  // reached.
  if (module) return module->GetObjectOptions(info.DataType);
  switch (info.DataType) {
    case pdtCompact1:
    case pdtDate: return ooNoDialog | ooOrderByValue;
    case pdtInteger: return ooNoDialog | ooOrderByValue | ooUpDown;
    case pdtListItem: return ooNoDialog | ooPickList;
    default: return ooNoDialog;
  }
}

Integer EditStyleFromObjOptions(Integer options) {
  TParamEditStyles styles;
  if (options & ooPickList) styles.Include(TParamEditStyle::pesPickList);
  // The flag is negative, so options of 0 still give the ellipsis button, and a type without a
  // dialog has to set ooNoDialog.
  if (!(options & ooNoDialog)) styles.Include(TParamEditStyle::pesEllipsis);
  if (options & ooUpDown) styles.Include(TParamEditStyle::pesUpDown);
  return IntFromEditStyle(styles);
}

Integer GetParamObjectStyle(TParamObjectInfo& info) {
  // These types take their style from the type code and never ask a module. The others translate
  // the module's options, and get 0 when it cannot be reached.
  switch (info.DataType) {
    case pdtCompact1:
    case pdtCompact2:
    case pdtCompact3:
    case pdtInteger:
    case pdtFloat:
    case pdtQuantity:
    case pdtDate:
    case pdtDateObject:
    case pdtBoolean:
    case pdtBookEntry:
    case pdtListItem:
    case pdtListSet: return IntFromEditStyle(ParamEditStyle(info.DataType, 0));
    default: break;
  }
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  return module ? EditStyleFromObjOptions(module->GetObjectOptions(info.DataType)) : 0;
}

// Returns the new object's reference, or 0 without a module. info keeps its old ObjRef, so the
// caller has to assign the result.
NativeInt CreateParamObjectInstance(TParamObjectInfo& info) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  return module ? module->CreateObjectInstance(SessionOf(info), info.DataType, AnsiString(), 0) : 0;
}

bool DeleteParamObjectInstance(TParamObjectInfo& info) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  // The module answers with a text, and only an empty one counts as success. A non-empty text is
  // reduced to false, so its content does not reach the caller.
  return module && module->DeleteObjectInstance(SessionOf(info), info.DataType, info.ObjRef).empty();
}

bool GetObjectParamList(TParamObjectInfo& info, IAnsiStrings* list) {
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  return module && module->GetObjParamList(SessionOf(info), info.DataType, list) != 0;
}

bool GetObjectParamList(TParamObjectInfo& info, TAnsiStrings* list) {
  TComPtr<IAnsiStrings> names(plat::Construct<TAnsiStringsAdapter>(list));
  return GetObjectParamList(info, names.Get());
}

// Sends a selection request to the client and takes over the answer. On false, info and selection
// are left as they were.
bool EditParamObject(TParamObjectInfo& info, plat::TList* selection, bool* stop) {
  plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Module("Client");
  request->Set_Token("SelectObject");
  // A negative DataType asks for viewing only: -205 is sent as type 205 with OnlyView set. The
  // flags use -1 for true.
  request->Set_Param("ObjType", IntToAnsiStr(std::abs(info.DataType)));
  if (info.DataType < 0) request->Set_BoolPrm("OnlyView", -1);
  request->Set_Param("Module", GetModuleIdentByStrCLSID(info.Ident));
  request->Set_Param("ObjRef", IntToAnsiStr(info.ObjRef));
  request->Set_Param("Selection", selection ? AnsiCommaTextFromList(selection, 0) : AnsiString());
  request->Set_BoolPrm("MultiSel", selection ? -1 : 0);
  TXMLNodes* reply = request->HandleClientRequest(SessionOf(info), stop);
  if (!reply || !reply->GetBoolVal("Result")) return false;
  info.ObjRef = reply->GetIntVal("ObjRef");
  if (selection) ListFromCommaText(selection, reply->GetValue("Selection"));
  return true;
}

// ---- paths -----------------------------------------------------------------------

bool CheckObjectParamInfo(TParamObjectInfo& info, const AnsiString& path) {
  // Stops at the first step without a module, leaving info at the type reached and ObjRef 0. An
  // empty path succeeds and changes nothing. Steps are resolved with date 0.
  for (const AnsiString& segment : PathSegments(path))
    if (!ResolveSegment(info, segment, 0)) return false;
  return true;
}

NativeInt GetObjectParamRef(TParamObjectInfo& info, const AnsiString& path, Integer usedDate) {
  // The result of a step is not needed here, because a step without a module has already set
  // ObjRef to 0. An empty path returns the starting reference.
  for (const AnsiString& segment : PathSegments(path)) ResolveSegment(info, segment, usedDate);
  return info.ObjRef;
}

AnsiString GetObjectParamText(TParamObjectInfo& info, const AnsiString& path, Integer flags, Integer usedDate) {
  const std::vector<AnsiString> segments = PathSegments(path);
  if (segments.empty()) return AnsiString();
  // Only the segments before the last are resolved: for "A.B.C" info moves through A and B, and
  // the object reached is then asked for the text of C. Afterwards info describes that object, not
  // C.
  for (size_t i = 0; i + 1 < segments.size(); ++i) ResolveSegment(info, segments[i], usedDate);
  TComPtr<IProjectModule> module = ParamObjectModule(info);
  if (!module) return AnsiString();
  const AnsiString& last = segments.back();
  const Integer level = ParentLevel(last);
  IClientSession* session = SessionOf(info);
  if (level < 0) return module->GetObjParamText(session, info.DataType, info.ObjRef, last, flags, usedDate);
  // A path that ends in the parent word has no parameter to read, so the answer is the name of the
  // parent object, asked for under the same DataType.
  const NativeInt parent = module->GetObjectParent(info.DataType, info.ObjRef, level);
  return module->GetObjectName(session, info.DataType, parent, flags, usedDate);
}

Integer SetObjectParamRef(TParamObjectInfo&, const AnsiString&, Integer, Integer) { return 0; }
Integer SetObjectParamText(TParamObjectInfo&, const AnsiString&, const AnsiString&, Integer) { return 0; }

// ---- stored values ---------------------------------------------------------------

Integer GetParamAsInteger(IStringManager* manager, NativeInt id, Integer dataType) {
  const Integer ref = static_cast<Integer>(id);
  // Tested on the full id and before the manager, so each non-zero state, including 10, 11 and 13,
  // counts as 1.
  if (dataType == pdtBoolean) return id != 0 ? 1 : 0;
  if (!manager) return ref;
  // Rounded with halves to even and limited to the integer range: under the default rounding mode
  // 2.5 gives 2 and 3.5 gives 4.
  if (IsStoredFloat(dataType)) return RoundToInteger(manager->GetFloatVal(ref));
  if (IsString(dataType)) return AnyStrToInt(StoredString(manager, ref, dataType));
  return ref;
}

Integer SetParamAsInteger(IStringManager* manager, Integer dataType, Integer value) {
  if (!manager) return value;
  if (IsStoredFloat(dataType)) return manager->AddFloatVal(value);
  if (IsString(dataType)) return StoreString(manager, IntToAnsiStr(value), dataType);
  return value;
}

AnsiString GetParamAsString(IStringManager* manager, NativeInt id, Integer dataType) {
  return GetRefParamText(manager, id, dataType, TObjectNameFlag::onfFullName);
}

Integer SetParamAsString(IStringManager* manager, Integer dataType, const AnsiString& value) {
  return SetRefParamText(manager, dataType, value);
}

double GetParamAsFloat(IStringManager* manager, NativeInt id, Integer dataType) {
  const Integer ref = static_cast<Integer>(id);
  // The packed number holds hundredths, so a packed 1250 comes back as 12.5; SetParamAsFloat
  // multiplies by the same scale before packing.
  if (IsCompact(dataType)) return CompactFloatToDouble(ref, CompactIntBits, CompactTotalBits) / CompactScale;
  if (dataType == pdtBoolean) return id != 0 ? 1.0 : 0.0;
  if (manager && IsStoredFloat(dataType)) return manager->GetFloatVal(ref);
  if (manager && IsString(dataType)) return AnyStrToFloat(StoredString(manager, ref, dataType));
  // Integers and dates end here with the reference as their value, as do stored floats and strings
  // when there is no manager to look them up.
  return static_cast<double>(id);
}

Integer SetParamAsFloat(IStringManager* manager, Integer dataType, double value) {
  if (IsCompact(dataType))
    return DoubleToCompactFloat(value * CompactScale, CompactIntBits, CompactTotalBits, false);
  if (dataType == pdtDate) return DateToIntDate(value);
  // Integers are rounded, while types that reach the last line are cut toward zero: 2.7 becomes 3
  // here but 2 there.
  if (dataType == pdtInteger) return RoundToInteger(value);
  if (manager && IsStoredFloat(dataType)) return manager->AddFloatVal(value);
  if (manager && IsString(dataType)) return StoreString(manager, FloatToAnsiStr(value), dataType);
  // Also reached by stored floats and strings when there is no manager; the limited whole number
  // is then returned in place of an ID.
  return ClampToInteger(std::trunc(value));
}

double GetParamObjectAsFloat(TParamObjectInfo& info) {
  TComPtr<IStringManager> manager = ParamStringManager(info);
  return GetParamAsFloat(manager.Get(), info.ObjRef, info.DataType);
}

Integer SetParamObjectAsFloat(TParamObjectInfo& info, double value) {
  TComPtr<IStringManager> manager = ParamStringManager(info);
  // The new reference is only returned. info.ObjRef still holds the old one, which also took part
  // in choosing the store.
  return SetParamAsFloat(manager.Get(), info.DataType, value);
}

// ---- sets ------------------------------------------------------------------------

Integer IntFromEditStyle(const TParamEditStyles& styles) { return EditStylesToInt(styles); }
TParamEditStyles EditStyleFromInt(Integer value) { return IntToEditStyles(value); }

// Each state sets the bit of its position in the enumeration, so states 0 and 2 give 1 + 4 = 5.
// The loop ends at pmsReject; a state declared after it would be left out, and reordering the
// states changes the meaning of numbers already saved.
Integer IntFromMultiState(const TParamMultiStates& states) {
  Integer result = 0;
  for (Integer i = 0; i <= static_cast<Integer>(TParamMultiState::pmsReject); ++i)
    if (states.Contains(static_cast<TParamMultiState>(i))) result |= 1 << i;
  return result;
}

}  // namespace qrv
