// The value store: free texts, amounts and binary blocks that records of
// every module reference by integer identifiers. Texts are interned: one row
// per distinct text (letter case ignored) in the table of its length class,
// the last spelling given replacing the stored one. Two modules of one base
// serve the two stores of a configuration: the system store on connection 0
// and the configuration store on connection 1, whose new identifiers are
// negated so that the two never meet.
//
// Rules the store keeps:
//  1. Identifier 0 is the empty text, the amount 0.0 and no block; it is
//     never stored.
//  2. A text is trimmed and cut to its column's width before it is looked
//     up or stored, so a text always finds the row it was stored as (the
//     widest class keeps 255 characters, as its column does).
//  3. Each table is guarded by its data manager's lock: lookups under the
//     read lock, changes and database fallbacks under the write lock, which
//     looks again at what it found under the read lock.
//  4. Characters handed out by GetStrChars stay valid while the module
//     lives, whatever later happens to the row.
#pragma once
#include "ProjectModule.h"
#include "StringsX.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
}  // namespace qrv

namespace strings {

using plat::AnsiString;
using plat::IInterface;
using plat::Integer;
using plat::WordBool;

// Length classes of the text tables: the widths callers name, and the
// widths of the columns that hold them.
constexpr Integer StrClassCount = 6;
constexpr Integer StrClassWidths[StrClassCount] = {8, 16, 32, 64, 128, 256};
constexpr Integer StrColumnWidths[StrClassCount] = {8, 16, 32, 64, 128, 255};
constexpr const char* StrTableNames[StrClassCount] = {"Str008", "Str016", "Str032", "Str064", "Str128", "Str256"};

// The length class of a width (8 ... 256), -1 for any other.
Integer StrClassOfWidth(Integer width);
// The length class of a value kind (7 ... 12), -1 for any other.
Integer StrClassOfKind(Integer valueKind);
// The text as a class stores it: trimmed of blanks and control characters,
// cut to the column's width, trimmed again at the end.
AnsiString StoredForm(Integer strClass, const AnsiString& value);

class TpmStrings : public qrv::TProjectModule {
 public:
  explicit TpmStrings(plat::TComponent* owner = nullptr);
  Integer Version() override { return 268770220; }
  // TStringsMerge (uStringsMerge.cpp).
  qrv::TMergingHelperClass GetMergingClass() override;

  // ---- texts by length class
  AnsiString GetStr(Integer strClass, Integer id);
  Integer AddStr(Integer strClass, const AnsiString& value);
  void SetStrVal(Integer id, Integer valueKind, const AnsiString& value);
  const char* GetStrChars(Integer id, Integer width);
  Integer FindStrChars(const char* value, Integer width, WordBool add);

  // ---- amounts and blocks
  double GetFloatVal(Integer id);
  Integer AddFloatVal(double value);
  Integer NewBinaryID();
  void DeleteBinaryVal(Integer id);
  void LoadBinaryVal(Integer id, IInterface* stream);
  void SaveBinaryVal(Integer id, IInterface* stream);

  qrv::TQueryManager* qmMain() const { return FqmMain; }
  qrv::TDataManager* StrTable(Integer strClass) const { return FssStr[strClass]; }
  qrv::TDataManager* ssFloatVals() const { return FssFloatVals; }
  qrv::TDataManager* ssBinaryVal() const { return FssBinaryVal; }
  // The identifier of the stored form of a text, or 0 (with add false, when
  // it is not stored). The merging of another database interns through it.
  Integer Intern(Integer strClass, const AnsiString& stored, bool add);

 private:
  void CreateTextTable(Integer strClass);
  bool NegateNewIDs() const;
  // The text of id in the class (cache, then database), false when unknown.
  bool FindText(Integer strClass, Integer id, AnsiString& text);
  bool LoadTextRow(qrv::TDataManager* dm, Integer id, AnsiString& text);
  Integer LoadTextRowByValue(qrv::TDataManager* dm, const AnsiString& stored);
  Integer AddTextRow(qrv::TDataManager* dm, const AnsiString& stored);
  const char* KeepChars(const AnsiString& text);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssStr[StrClassCount] = {};
  qrv::TDataManager* FssFloatVals = nullptr;
  qrv::TDataField* FssFloatValsID = nullptr;
  qrv::TDataField* FssFloatValsVal = nullptr;
  qrv::TDataManager* FssBinaryVal = nullptr;
  qrv::TDataField* FssBinaryValID = nullptr;
  qrv::TDataField* FssBinaryValInfo = nullptr;
  // Every text GetStrChars handed out, each kept once: the elements of a
  // node-based set never move.
  std::mutex FCharsLock;
  std::unordered_set<std::string> FChars;
};

// The interface layer shared by the two stores.
template <class Derived, class I>
class TStringsImpl : public qrv::TElementImpl<Derived, TpmStrings, I> {
  using Inherited = qrv::TElementImpl<Derived, TpmStrings, I>;

 public:
  using Inherited::Inherited;

  Integer Version() override { return TpmStrings::Version(); }
  AnsiString GetStr008(Integer id) override { return this->GetStr(0, id); }
  Integer AddStr008(const AnsiString& value) override { return this->AddStr(0, value); }
  AnsiString GetStr016(Integer id) override { return this->GetStr(1, id); }
  Integer AddStr016(const AnsiString& value) override { return this->AddStr(1, value); }
  AnsiString GetStr032(Integer id) override { return this->GetStr(2, id); }
  Integer AddStr032(const AnsiString& value) override { return this->AddStr(2, value); }
  AnsiString GetStr064(Integer id) override { return this->GetStr(3, id); }
  Integer AddStr064(const AnsiString& value) override { return this->AddStr(3, value); }
  AnsiString GetStr128(Integer id) override { return this->GetStr(4, id); }
  Integer AddStr128(const AnsiString& value) override { return this->AddStr(4, value); }
  AnsiString GetStr256(Integer id) override { return this->GetStr(5, id); }
  Integer AddStr256(const AnsiString& value) override { return this->AddStr(5, value); }
  double GetFloatVal(Integer id) override { return TpmStrings::GetFloatVal(id); }
  Integer AddFloatVal(double value) override { return TpmStrings::AddFloatVal(value); }
  Integer NewBinaryID() override { return TpmStrings::NewBinaryID(); }
  void DeleteBinaryVal(Integer id) override { TpmStrings::DeleteBinaryVal(id); }
  void LoadBinaryVal(Integer id, IInterface* stream) override { TpmStrings::LoadBinaryVal(id, stream); }
  void SaveBinaryVal(Integer id, IInterface* stream) override { TpmStrings::SaveBinaryVal(id, stream); }
  void SetStrVal(Integer id, Integer valueKind, const AnsiString& value) override {
    TpmStrings::SetStrVal(id, valueKind, value);
  }
  const char* GetStrChars(Integer id, Integer width) override { return TpmStrings::GetStrChars(id, width); }
  Integer FindStrChars(const char* value, Integer width, WordBool add) override {
    return TpmStrings::FindStrChars(value, width, add);
  }
};

class TpmSystemStrings : public TStringsImpl<TpmSystemStrings, qrv::IStringManager> {
 public:
  explicit TpmSystemStrings(plat::TComponent* owner = nullptr);
  static AnsiString StrGUID() { return "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "strings"; }
};

class TpmConfigStrings : public TStringsImpl<TpmConfigStrings, qrv::IConfigResource> {
 public:
  explicit TpmConfigStrings(plat::TComponent* owner = nullptr);
  static AnsiString StrGUID() { return "{BC02D803-7224-41B7-8B59-8327CF5A09D1}"; }
  static AnsiString WebIdent() { return "cfgstrs"; }
};

}  // namespace strings
