// TWideStrings: a list of UTF-16 strings, each with an optional object
// value, for the places where an interface hands over wide text, and
// TStringListAdapter, which offers it as IStringList. It behaves as
// TAnsiStrings does where both have an operation: an index out of range
// never raises (reads give an empty string or 0, writes are ignored), and
// the line and comma texts follow the same rules.
#pragma once
#include "AnsiStrings.h"

#include <vector>

namespace qrv {

using plat::UnicodeString;

struct TWideStrItem {
  UnicodeString FString;
  NativeInt FObject = 0;  // an object reference or any pointer-sized value
};

class TWideStrings : public plat::TPersistent {
 public:
  // Copies a TWideStrings, or a TAnsiStrings through the Windows-1251 code
  // page; any other source leaves the list empty.
  void Assign(plat::TPersistent* source) override;

  // ---- items
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  UnicodeString Get(Integer index) const { return InRange(index) ? ItemString(index) : UnicodeString(); }
  UnicodeString operator[](Integer index) const { return Get(index); }
  // The stored string; index must be in range.
  const UnicodeString& ItemString(Integer index) const { return FList[static_cast<size_t>(index)].FString; }
  void Put(Integer index, const UnicodeString& s);
  Integer Add(const UnicodeString& s) { return AddObjectValue(s, 0); }
  Integer AddObjectValue(const UnicodeString& s, NativeInt value);
  void Insert(Integer index, const UnicodeString& s) { InsertObjectValue(index, s, 0); }
  // Inserts when 0 <= index <= Count; any other index does nothing.
  void InsertObjectValue(Integer index, const UnicodeString& s, NativeInt value);
  NativeInt GetObjectValue(Integer index) const { return InRange(index) ? FList[static_cast<size_t>(index)].FObject : 0; }
  void PutObjectValue(Integer index, NativeInt value);
  void Delete(Integer index);
  void Clear() { FList.clear(); }

  // ---- searching: the system collation, ignoring case unless CaseSensitive
  Integer IndexOf(const UnicodeString& s) const;
  Integer IndexOfObjectValue(NativeInt value) const;

  // ---- texts
  UnicodeString GetTextStr() const;
  void SetTextStr(const UnicodeString& text);
  UnicodeString Text() const { return GetTextStr(); }
  void SetText(const UnicodeString& text) { SetTextStr(text); }
  UnicodeString GetCommaText() const;
  void SetCommaText(const UnicodeString& text);
  UnicodeString CommaText() const { return GetCommaText(); }

  // ---- order
  void Sort();
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }

 private:
  bool InRange(Integer index) const { return index >= 0 && index < Count(); }
  Integer CompareStrings(const UnicodeString& a, const UnicodeString& b) const;

  std::vector<TWideStrItem> FList;
  bool FCaseSensitive = false;
  bool FStrictDelimiter = false;
};

// IStringList over a TWideStrings.
class TStringListAdapter : public TStringsAdapter<TWideStrings, IStringList> {
 public:
  using TStringsAdapter::TStringsAdapter;
};

}  // namespace qrv
