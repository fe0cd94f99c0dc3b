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

// One property (parameter) row of a parameter dialog; its operations belong
// to the dialogs of the script processor module.
struct IParamProperty : IInterface {
  static constexpr TGUID IID = "{6B069300-6872-4ED4-95A8-5A1FFE00C5AF}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetName() = 0;                           // 0: the caption
  virtual void SetName(const AnsiString& value) = 0;          // 1
  virtual AnsiString GetShortName() = 0;                      // 2: the identifier
  virtual void SetShortName(const AnsiString& value) = 0;     // 3
  virtual void SetEditStyle(Integer value) = 0;               // 4
  virtual Integer GetObjRef() = 0;                            // 5: the integer value
  virtual void SetObjRef(Integer value) = 0;                  // 6: also updates the shown text
  virtual AnsiString GetValueText() = 0;                      // 7
  virtual Integer GetModified() = 0;                          // 8: bit 2 the user changed it
  virtual void SetModified(Integer value) = 0;                // 9
};

}  // namespace qrv
