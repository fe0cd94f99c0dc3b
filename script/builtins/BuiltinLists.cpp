/*
 * Gives scripts their string lists: NewList creates a TScriptStrings, and ListGet and ListSet
 * read, change and assign the members of a list by the number in call.Index. Texts are looked up
 * through FindText, which uses the index of a TScriptStrings or the plain search of other
 * TAnsiStrings. The index maps folded texts to positions and carries the change count it was built
 * at. Changed raises that count, so the next lookup in a long enough list rebuilds the index,
 * while AppendIndexed keeps a current one up to date.
 */
#include "BuiltinLists.h"

#include "BuiltinDispatch.h"
#include "BuiltinPaths.h"
#include "Collation.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace qrv::abl {

namespace {

constexpr Integer gpNewList = 1011;
// The numbers must stay without gaps: ListGet accepts the range from lmDisplay to lmHighWord, and
// the default branch of GetMember stands for lmHighWord. A new member needs a case of its own
// there.
enum TListMember : Integer {
  lmDisplay = 1190,
  lmItem = 1191,
  lmCount = 1192,
  lmAdd = 1193,
  lmInsert = 1194,
  lmDelete = 1195,
  lmLoad = 1196,
  lmSave = 1197,
  lmText = 1198,
  lmValue = 1199,
  lmClear = 1200,
  lmIndexOfText = 1201,
  lmIndexOfValue = 1202,
  lmSort = 1203,
  lmCommaText = 1204,
  lmName = 1205,
  lmParam = 1206,
  lmChoose = 1207,
  lmIndex = 1208,
  lmLowWord = 1209,
  lmHighWord = 1210,
};

// The halves of an item's value "Значение1" and "Значение2" read and replace.
constexpr Integer LowWordShift = 0;
constexpr Integer HighWordShift = 16;
// As a NativeInt the mask can be shifted and inverted over the value's full width, so WithHalf
// keeps the bits above both halves.
constexpr NativeInt WordMask = 0xFFFF;

// Each byte as the first byte the case-blind comparison finds equal to it:
// two texts of one length compare equal exactly when their folded forms do.
const std::array<char, 256>& FoldTable() {
  // Filled once, at the first call; the language makes other threads wait until it is done.
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (Integer b = 0; b < 256; ++b) {
      const char own = static_cast<char>(b);
      t[static_cast<size_t>(b)] = own;
      // Searching upwards gives equal bytes the same lowest representative: 'a' (97) meets an
      // equal 'A' (65) before it gets to itself.
      for (Integer c = 0; c < b; ++c) {
        const char other = static_cast<char>(c);
        if (plat::AnsiCompareText({&own, 1}, {&other, 1}) == 0) {
          t[static_cast<size_t>(b)] = other;
          break;
        }
      }
    }
    return t;
  }();
  return table;
}

// Only a TScriptStrings has the index; other lists are searched by their own IndexOf. Both give -1
// for a text not found.
Integer FindText(TAnsiStrings& list, std::string_view text) {
  if (auto* own = dynamic_cast<TScriptStrings*>(&list)) return own->IndexOfText(text);
  return list.IndexOf(AnsiString(text));
}

// The text split into lines, at the separator too (without regard to
// case) when one is given; the arguments after it become the lines'
// values, one per line while lines last.
void NewList(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* list = plat::Construct<TScriptStrings>();
  // Handed over before it is filled, so the early return for an empty text still gives the script
  // an empty list.
  ReturnOwned(call, list);
  AnsiString text = call.TextParam(0);
  if (text.empty()) return;
  const AnsiString separator = call.TextParam(1);
  if (call.ParamCount >= 2 && !separator.empty()) ReplaceText(text, separator, "\r\n");
  list->SetTextStr(text);
  // Argument i belongs to line i - 2: "a,b" split at "," with 5, 6 and 7 gives a the value 5 and b
  // the value 6, and 7 is dropped.
  for (Integer i = 2; i < call.ParamCount && i - 2 < list->Count(); ++i)
    list->PutObjectValue(i - 2, reinterpret_cast<NativeInt>(call.Processor.GetPtrParam(i)));
}

// The item "Индекс" names: a float rounded, an integer or an object
// reference as a number, a text looked up; -1 for no argument or no item.
Integer KeyPosition(TBuiltinCall& call, TAnsiStrings& list) {
  if (call.ParamCount < 1) return -1;
  TProcessor& p = call.Processor;
  Int64 number = 0;
  switch (p.GetParamType(0)) {
    case vtChars: return FindText(list, call.TextParam(0));
    case vtFloat: {
      const double value = std::round(p.GetFltParam(0));
      // Written as a negation so that a value that is not a number fails it too. Count() is a
      // position no item has, and it differs from -1, which callers treat as no item. 2.5 has
      // already been rounded to 3 here.
      if (!(value >= -1 && value <= std::numeric_limits<Integer>::max())) return list.Count();  // past the end
      number = static_cast<Int64>(value);
      break;
    }
    case vtObj: number = static_cast<Int64>(reinterpret_cast<NativeInt>(p.GetPtrParam(0))); break;
    default: number = p.GetIntParam(0); break;
  }
  // Checked before narrowing, so a large number cannot wrap round to a valid position: -5 and
  // 2147483648 both give Count(), while -1 stays -1.
  return number < -1 || number > std::numeric_limits<Integer>::max() ? list.Count() : static_cast<Integer>(number);
}

void SetByKey(TBuiltinCall& call, TAnsiStrings& list, NativeInt value) {
  // A number as key can only write to a position, and -1 is skipped; a text key may also add or
  // delete an item.
  const Integer position = KeyPosition(call, list);
  if (call.ParamCount < 1 || call.Processor.GetParamType(0) != vtChars) {
    if (position != -1) list.PutObjectValue(position, value);
    return;
  }
  // A text key: the list is a map where 0 means absent.
  if (position >= 0) {
    // Assigning 5 to a new key "x" appends it, 7 then replaces the value and 0 deletes the item; 0
    // for an unknown key does nothing.
    if (value != 0) list.PutObjectValue(position, value);
    else list.Delete(position);
  } else if (value != 0) {
    // Keeps the index current, so filling a list key by key does not rebuild it for each new key.
    if (auto* own = dynamic_cast<TScriptStrings*>(&list)) own->AppendIndexed(call.TextParam(0), value);
    else list.AddObjectValue(call.TextParam(0), value);
  }
}

// For 0x00050003 the low half is 3 and the high half 5. The mask keeps the result between 0 and
// 65535, also for a negative value.
Integer HalfOf(NativeInt value, Integer shift) { return static_cast<Integer>((value >> shift) & WordMask); }

// Clears one half and puts the lowest 16 bits of the new number there: 0x10007 as the high half of
// 0x00050003 gives 0x00070003.
NativeInt WithHalf(NativeInt value, Integer shift, Int64 half) {
  return (value & ~(WordMask << shift)) | ((static_cast<NativeInt>(half) & WordMask) << shift);
}

void LoadList(TBuiltinCall& call, TAnsiStrings& list) {
  const AnsiString name = call.TextParam(0);
  if (name.empty()) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  // The file is read completely before the list is touched, so an exception while reading leaves
  // the list as it was.
  plat::TMemoryStream stream;
  LoadScriptFile(call.Context, name, ClientPlace(call, 1), stream);
  list.LoadFromStream(&stream);
}

void SaveList(TBuiltinCall& call, TAnsiStrings& list) {
  const AnsiString name = call.TextParam(0);
  if (name.empty()) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TMemoryStream stream;
  list.SaveToStream(&stream);
  SaveScriptFile(call.Context, name, ClientPlace(call, 1), stream);
}

// The user picks an item on the client; the choice goes back into the
// script's variable.
void ChooseItem(TBuiltinCall& call, TAnsiStrings& list) {
  TProcessor& p = call.Processor;
  if (call.Watching()) return p.DisableWatch();
  if (!call.Context) return p.SetBoolRes(false);
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Module("programs");
  request->Set_Token("SelectListIndex");
  request->Set_Param("Caption", call.TextParam(1));
  request->Set_Param("Items", list.GetCommaText());
  request->Set_IntPrm("Index", static_cast<Integer>(call.IntParam(0)));
  TXMLNodes* reply = call.Context->HandleClientRequest(*request);
  // No reply counts as no choice. The first argument is both the index offered and the place for
  // the answer, and it changes only when the user chose.
  const bool chosen = reply && reply->GetBoolVal("Result");
  if (chosen) p.SetIntParam(0, reply->GetIntVal("Index"));
  p.SetBoolRes(chosen);
}

void GetMember(TBuiltinCall& call, TAnsiStrings& list) {
  TProcessor& p = call.Processor;
  // Worked out for every member, though only those with a position use it; for lmAdd or lmParam
  // the first argument is a text.
  const Integer at = call.PositionParam(0);
  switch (call.Index) {
    case lmDisplay: call.SetTextResult("Count: " + std::to_string(list.Count())); break;
    case lmItem: call.SetTextResult(list.Get(at)); break;
    case lmCount: p.SetIntResult(list.Count()); break;
    // Adding, inserting, deleting, clearing and sorting are skipped under a watch, so looking at
    // an expression does not change the list.
    case lmAdd:
      if (!call.Watching()) p.SetIntResult(list.AddObjectValue(call.TextParam(0), p.GetIntParam(1)));
      break;
    case lmInsert:
      if (!call.Watching()) list.InsertObjectValue(at, call.TextParam(1), p.GetIntParam(2));
      break;
    case lmDelete:
      if (!call.Watching()) list.Delete(at);
      break;
    case lmLoad: LoadList(call, list); break;
    case lmSave: SaveList(call, list); break;
    case lmText: call.SetTextResult(TextOfStrings(&list)); break;
    case lmValue: p.SetIntResult(list.GetObjectValue(at)); break;
    case lmClear:
      if (!call.Watching()) list.Clear();
      break;
    case lmIndexOfText: p.SetIntResult(FindText(list, call.TextParam(0))); break;
    case lmIndexOfValue: p.SetIntResult(list.IndexOfObjectValue(p.GetIntParam(0))); break;
    case lmSort:
      if (!call.Watching()) list.Sort();
      break;
    case lmCommaText: call.SetTextResult(list.GetCommaText()); break;
    case lmName: call.SetTextResult(list.GetName(at)); break;
    case lmParam: call.SetTextResult(list.GetValue(call.TextParam(0))); break;
    case lmChoose: ChooseItem(call, list); break;
    case lmIndex: {
      const Integer position = KeyPosition(call, list);
      // A key without an item reads as 0, which matches SetByKey, where a text key set to 0 is
      // removed.
      p.SetIntResult(position == -1 ? 0 : list.GetObjectValue(position));
      break;
    }
    case lmLowWord: p.SetIntResult(HalfOf(list.GetObjectValue(at), LowWordShift)); break;
    default: p.SetIntResult(HalfOf(list.GetObjectValue(at), HighWordShift)); break;
  }
}

void SetHalf(TBuiltinCall& call, TAnsiStrings& list, Integer shift) {
  const Integer at = call.PositionParam(0);
  list.PutObjectValue(at, WithHalf(list.GetObjectValue(at), shift, call.Processor.IntResult()));
}

}  // namespace

// ---- the script's own list

void TScriptStrings::Changed() {
  // Raised before the inherited notification, so whatever that calls already finds the index out
  // of date.
  ++FChanges;
  TAnsiStrings::Changed();
}

std::string TScriptStrings::Folded(std::string_view text) {
  const auto& fold = FoldTable();
  std::string key(text.size(), '\0');
  // Without the cast, bytes above 127 could become negative and index outside the table where char
  // is signed.
  for (size_t i = 0; i < text.size(); ++i) key[i] = fold[static_cast<unsigned char>(text[i])];
  return key;
}

void TScriptStrings::Rebuild() {
  FIndex.clear();
  FIndex.reserve(static_cast<size_t>(Count()));
  // try_emplace keeps the first entry, so of several equal texts the lowest position is found, as
  // a search from the start would.
  for (Integer i = 0; i < Count(); ++i) FIndex.try_emplace(Folded(ItemView(i)), i);
  // Stamped last: if building throws, the index still counts as out of date.
  FIndexedAt = FChanges;
}

Integer TScriptStrings::IndexOfText(std::string_view text) {
  // Below IndexedFrom items the plain search is used and no index is built.
  if (Count() < IndexedFrom) return IndexOf(AnsiString(text));
  {
    // Lets one thread build while others wait; the lookup after it only reads. The list itself
    // must not change during a lookup.
    const std::lock_guard<std::mutex> lock(FIndexLock);
    if (!IndexCurrent()) Rebuild();
  }
  const auto it = FIndex.find(Folded(text));
  return it == FIndex.end() ? -1 : it->second;
}

Integer TScriptStrings::AppendIndexed(const AnsiString& text, NativeInt value) {
  // Asked before adding, because the change would make the index look out of date. If it was
  // current, one entry and a new stamp suffice, provided the new item moves no other; if not, it
  // is left for the next rebuild.
  const bool current = IndexCurrent();
  const Integer position = AddObjectValue(text, value);
  if (current) {
    FIndex.try_emplace(Folded(text), position);
    FIndexedAt = FChanges;
  }
  return position;
}

// ---- handlers

bool ListsGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpNewList: NewList(call); return true;
    default: return false;
  }
}

bool ListGet(TBuiltinCall& call) {
  if (call.Index < lmDisplay || call.Index > lmHighWord) return false;
  auto* list = call.As<TAnsiStrings>();
  if (!list) {
    // The number is a list member but the object is no list: the result is cleared and the call
    // still counts as handled.
    call.Processor.ClearResult();
    return true;
  }
  GetMember(call, *list);
  return true;
}

bool ListSet(TBuiltinCall& call) {
  // Sorts out members that cannot be assigned before the object is looked at, so the default of
  // the second switch can only be lmHighWord.
  switch (call.Index) {
    case lmItem: case lmText: case lmValue: case lmCommaText: case lmParam: case lmIndex: case lmLowWord:
    case lmHighWord: break;
    default: return false;
  }
  auto* list = call.As<TAnsiStrings>();
  // Assigning to something that is no list is dropped silently, yet reported as handled.
  if (!list) return true;
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case lmItem: list->Put(call.PositionParam(0), call.AssignedText()); break;
    case lmText: list->SetTextStr(call.AssignedText()); break;
    case lmValue: list->PutObjectValue(call.PositionParam(0), p.IntResult()); break;
    case lmCommaText: list->SetCommaText(call.AssignedText()); break;
    case lmParam: list->SetValue(call.TextParam(0), call.AssignedText()); break;
    case lmIndex: SetByKey(call, *list, p.IntResult()); break;
    case lmLowWord: SetHalf(call, *list, LowWordShift); break;
    default: SetHalf(call, *list, HighWordShift); break;
  }
  return true;
}

// Accepts all kinds of TAnsiStrings, not only the script's own; a null object gives false.
bool IsListObject(const TLiveObject& object) { return dynamic_cast<TAnsiStrings*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
