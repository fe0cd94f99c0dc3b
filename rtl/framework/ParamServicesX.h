// Interfaces of the services a parameter value may live in besides a
// module: the reference books (an entry of a named book), the parameter-set
// service (the administrator's parameter sets, their columns and value
// lists) and a property of a parameter dialog. Operations stand in slot
// order; only ever add at the end.
#pragma once
#include "AnsiStrings.h"
#include "ParamsX.h"
#include "SectorsX.h"

namespace qrv {

// One reference book: entries by ID, name or code.
struct IHandBook : IInterface {
  static constexpr TGUID IID = "{55FFC85A-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetCodeName(Integer id) = 0;                                          // 0
  // The ID of the entry with that name or code; adds the entry when none has.
  virtual Integer SetCodeName(const AnsiString& name, IClientSession* session) = 0;        // 1
  virtual Integer HandBookID() = 0;                                                        // 2
  // The entries matching wild, their IDs as the items' objects.
  virtual WordBool MatchList(IAnsiStrings* list, const AnsiString& wild, WordBool fromStart) = 0;  // 3
  virtual Integer IDFromName(const AnsiString& name) = 0;                                  // 4
  // As SetCodeName for a book with an information column; info is the text
  // of an entry of the address abbreviations, found or added there.
  virtual Integer SetCodeNameWithInfo(const AnsiString& value, const AnsiString& info) = 0;  // 5
  virtual Integer CodeFromID(Integer id) = 0;                                              // 6
  virtual Integer IDFromCode(Integer code) = 0;                                            // 7
  // The information column (the fourth) of an entry; 0 when none.
  virtual Integer GetIDInfo(Integer id) = 0;                                               // 8
  // Store into an existing entry; both answer id, found or not.
  virtual Integer SetIDInfo(Integer id, Integer info) = 0;                                 // 9
  virtual Integer SetIDCode(Integer id, Integer code) = 0;                                 // 10
  // A column of an entry by position; 0 or empty outside the columns.
  virtual Integer GetIntVal(Integer id, Integer index) = 0;                                // 11
  virtual AnsiString GetStrVal(Integer id, Integer index) = 0;                             // 12
};

struct IBookManager : IInterface {
  static constexpr TGUID IID = "{55FFC85B-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual WordBool GetHandBook(const AnsiString& name, TComPtr<IHandBook>& book) = 0;      // 0
  // The name of a book number, and the number of a name (letter case
  // ignored); the generic book's name and number for unknown ones.
  virtual AnsiString GetBookName(Integer bookID) = 0;                                      // 1
  virtual Integer GetBookID(const AnsiString& name) = 0;                                   // 2
};

// Column numbers of a parameter-set relation, one record per parameter.
enum TParamSetColumn : Integer {
  pscID, pscName, pscShortName, pscDataType, pscCLSID, pscEditStyle, pscLevel, pscInitialValue, pscOptions,
  pscWidth, pscMapID, pscFlags, pscOnEdit, pscOnChange, pscOnGetText, pscOnDropDown, pscParentID, pscAlignment,
  pscMultiCheckSet, pscEditMask, pscTextStyle, pscTextColor, pscNameStyle, pscNameColor, pscNameAjust,
  pscOrderNo, pscOnCloseUpList, pscObjNameFlag, pscOnInitialize, pscFieldName, pscFieldType, pscFieldSize,
  pscColumnCount
};

struct IParamDialog;

// One property (parameter) row of a parameter dialog; its operations belong
// to the dialogs of the script processor module. Every operation has a
// neutral body so that a stand-in spells only what it serves.
struct IParamProperty : IInterface {
  static constexpr TGUID IID = "{6B069300-6872-4ED4-95A8-5A1FFE00C5AF}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetName() { return AnsiString(); }          // 0: the caption
  virtual void SetName(const AnsiString& value) {}               // 1
  virtual AnsiString GetShortName() { return AnsiString(); }     // 2: the identifier
  virtual void SetShortName(const AnsiString& value) {}          // 3
  virtual NativeInt GetTag() { return 0; }                       // 4
  virtual void SetTag(NativeInt value) {}                        // 5
  virtual WordBool GetReadOnly() { return 0; }                   // 6
  virtual void SetReadOnly(WordBool value) {}                    // 7
  virtual Integer GetEditStyle() { return 0; }                   // 8
  virtual void SetEditStyle(Integer value) {}                    // 9
  virtual AnsiString GetEditMask() { return AnsiString(); }      // 10
  virtual void SetEditMask(const AnsiString& value) {}           // 11
  virtual WordBool GetMultiSelect() { return 0; }                // 12
  virtual void SetMultiSelect(WordBool value) {}                 // 13
  virtual NativeInt GetData() { return 0; }                      // 14
  virtual void SetData(NativeInt value) {}                       // 15
  virtual NativeInt GetObjRef() { return 0; }                    // 16: the integer value
  // Setting the value, its text or its check state keeps it from being
  // overwritten by a layout text, and by stored settings until the dialog
  // reloads them (RestoreValues with reload applies them over it).
  virtual void SetObjRef(NativeInt value) {}                     // 17
  virtual AnsiString GetText() { return AnsiString(); }          // 18: the value as shown
  virtual void SetText(const AnsiString& value) {}               // 19
  virtual Integer GetDataType() { return -1; }                   // 20
  virtual void SetDataType(Integer value) {}                     // 21
  virtual Integer GetLevel() { return 0; }                       // 22
  virtual void SetLevel(Integer value) {}                        // 23
  // The position among the dialog's items; setting it moves the item.
  virtual Integer GetIndex() { return -1; }                      // 24
  virtual void SetIndex(Integer value) {}                        // 25
  virtual WordBool GetCollapsed() { return 0; }                  // 26
  virtual void SetCollapsed(WordBool value) {}                   // 27
  virtual AnsiString GetDefaultValue() { return AnsiString(); }  // 28
  // The SQL condition on column for the item's multiple values.
  virtual AnsiString GetCondition(const AnsiString& column) { return AnsiString(); }  // 29
  virtual void SetDefaultValue(const AnsiString& value) {}       // 30
  // The item's value list becomes a copy of values.
  virtual void SetValues(IAnsiStrings* values) {}                // 31
  virtual TComPtr<IXMLNodes> GetXMLNodes() { return nullptr; }   // 32
  // The dialog the item belongs to.
  virtual WordBool GetDialog(TComPtr<IParamDialog>& dialog) { return 0; }  // 33
  virtual Integer GetModified() { return 0; }                    // 34: bit 2 the user changed it
  virtual void SetModified(Integer value) {}                     // 35
  virtual Integer GetCheckState() { return 0; }                  // 36
  virtual void SetCheckState(Integer value) {}                   // 37
  virtual WordBool GetSession(TComPtr<IClientSession>& session) { return 0; }  // 38
};

}  // namespace qrv
