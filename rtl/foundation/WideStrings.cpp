/*
 * Holds wide strings with their pointer-sized values in one vector and edits, searches, sorts and
 * converts it. Writes by index check the range first and otherwise do nothing. Searching and
 * sorting share one comparison, so the case setting in force at the call decides both. The text
 * setters empty the list and refill it through Add, which gives the new items the value 0.
 */
#include "WideStrings.h"

#include "CodePage.h"
#include "Collation.h"
#include "StringsText.h"

#include <algorithm>
#include <iterator>

namespace qrv {

Integer TWideStrings::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
  return FCaseSensitive ? plat::WideCompareStr(a, b) : plat::WideCompareText(a, b);
}

void TWideStrings::Assign(plat::TPersistent* source) {
  if (source == this) return;  // clearing first would lose every item
  // Built apart and swapped in at the end, so a source of neither type, or a null one, leaves this
  // vector empty and the swap empties the list. The two settings are not copied.
  std::vector<TWideStrItem> items;
  if (auto* wide = dynamic_cast<TWideStrings*>(source)) items = wide->FList;
  if (auto* ansi = dynamic_cast<TAnsiStrings*>(source))
    for (Integer i = 0; i < ansi->Count(); ++i)
      items.push_back(TWideStrItem{plat::AnsiToUnicode(ansi->Get(i)), ansi->GetObjectValue(i)});
  FList.swap(items);
}

void TWideStrings::Put(Integer index, const UnicodeString& s) {
  if (InRange(index)) FList[static_cast<size_t>(index)].FString = s;
}

Integer TWideStrings::AddObjectValue(const UnicodeString& s, NativeInt value) {
  FList.push_back(TWideStrItem{s, value});
  return Count() - 1;
}

void TWideStrings::InsertObjectValue(Integer index, const UnicodeString& s, NativeInt value) {
  // An index equal to Count appends, because begin() + Count() is end().
  if (index >= 0 && index <= Count()) FList.insert(FList.begin() + index, TWideStrItem{s, value});
}

void TWideStrings::PutObjectValue(Integer index, NativeInt value) {
  if (InRange(index)) FList[static_cast<size_t>(index)].FObject = value;
}

void TWideStrings::Delete(Integer index) {
  if (InRange(index)) FList.erase(FList.begin() + index);
}

Integer TWideStrings::IndexOf(const UnicodeString& s) const {
  for (Integer i = 0; i < Count(); ++i)
    if (CompareStrings(ItemString(i), s) == 0) return i;
  return -1;
}

Integer TWideStrings::IndexOfObjectValue(NativeInt value) const {
  // A search for 0 finds the first item that was added without a value.
  auto it = std::find_if(FList.begin(), FList.end(), [value](const TWideStrItem& item) { return item.FObject == value; });
  return it == FList.end() ? -1 : static_cast<Integer>(std::distance(FList.begin(), it));
}

UnicodeString TWideStrings::GetTextStr() const {
  return strings_text::JoinLines<UnicodeString>(Count(), [this](Integer i) -> const UnicodeString& { return ItemString(i); });
}

void TWideStrings::SetTextStr(const UnicodeString& text) {
  Clear();
  strings_text::SplitLines(text, [this](const UnicodeString& line) { Add(line); });
}

UnicodeString TWideStrings::GetCommaText() const {
  return strings_text::JoinComma<UnicodeString>(
      Count(), [this](Integer i) -> const UnicodeString& { return ItemString(i); }, FStrictDelimiter);
}

void TWideStrings::SetCommaText(const UnicodeString& text) {
  Clear();
  strings_text::SplitComma(text, FStrictDelimiter, [this](const UnicodeString& item) { Add(item); });
}

// Equal strings keep their order, so sorting twice gives the same list.
void TWideStrings::Sort() {
  // Whole items move, so a value stays with its string. The test must be "< 0": answering true for
  // equal strings would break the ordering std::stable_sort requires.
  std::stable_sort(FList.begin(), FList.end(), [this](const TWideStrItem& a, const TWideStrItem& b) {
    return CompareStrings(a.FString, b.FString) < 0;
  });
}

}  // namespace qrv
