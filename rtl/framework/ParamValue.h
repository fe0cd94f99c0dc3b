// How a parameter value travels: one integer reference plus its data type.
// The codes below are the parameter data types of settings, script
// parameters and dated parameters; any other code is an object type of the
// module that Ident names. Object options are the bits a module reports for
// its object types; edit styles and multi-states describe parameter dialogs.
#pragma once
#include "AnsiStrings.h"
#include "Objects.h"
#include "SrvUtils.h"

namespace qrv {

// Parameter data type codes.
constexpr Integer pdtMoney = 0;         // string-store ID of a float in hundredths
constexpr Integer pdtCompact1 = 1;      // compact numbers: the packed float itself
constexpr Integer pdtCompact2 = 2;
constexpr Integer pdtCompact3 = 3;
constexpr Integer pdtDate = 4;          // a day number
constexpr Integer pdtInteger = 5;
constexpr Integer pdtFloat = 6;         // string-store ID of the float
constexpr Integer pdtString8 = 7;       // 7..12: strings of 8, 16, 32, 64, 128, 256 characters
constexpr Integer pdtString256 = 12;
constexpr Integer pdtBoolean = 13;
constexpr Integer pdtBookEntry = 14;    // an entry of the reference book named by Ident
constexpr Integer pdtListItem = 15;
constexpr Integer pdtListSet = 16;      // bit i = item i
constexpr Integer pdtQuantity = 17;     // string-store ID of a float in ten-thousandths
constexpr Integer pdtColor = 18;
constexpr Integer pdtDateTime = 19;
constexpr Integer pdtDateObject = 2400;

// Object options a module answers for an object type.
constexpr Integer ooPickList = 0x01;     // values offered as a pick list
constexpr Integer ooNoDialog = 0x02;     // no selection dialog (else the ellipsis button)
constexpr Integer ooOrderByValue = 0x04; // ordered by their stored number
constexpr Integer ooUpDown = 0x40;       // edited with up/down buttons

enum class TParamEditStyle {
  pesPickList, pesCalendar, pesCheckBox, pesUpDown, pesEllipsis, pesCheckList,
  pesReadOnly, pesEditList, pesColorBox, pesAutoList, pesPassword
};
using TParamEditStyles = plat::TSet<TParamEditStyle, 16>;

enum class TParamMultiState {
  pmsUnchecked, pmsChecked, pmsLeftArrow, pmsUpArrow, pmsHorizontal, pmsVertical, pmsRightArrow,
  pmsDownArrow, pmsBullet, pmsRequired, pmsLeftArrowBlue, pmsRightArrowRed, pmsUnknown, pmsReject
};
using TParamMultiStates = plat::TSet<TParamMultiState, 16>;

// The integer form of a set of edit styles (bit n = style n) and back.
Integer EditStylesToInt(const TParamEditStyles& styles);
TParamEditStyles IntToEditStyles(Integer value);

// The options a parameter data type has when no module answers for it;
// -1 for an object type, whose options only its module knows.
Integer DefaultParamOptions(Integer dataType);
// The edit style a parameter data type implies on its own; for the codes
// whose style comes from the module (money, strings, colour, objects) the
// style follows the module's options (empty when it gave none).
TParamEditStyles ParamEditStyle(Integer dataType, Integer moduleOptions);

// One parameter value and what is needed to show or pick it. Copied by
// value; Context and PickList are borrowed.
struct TParamObjectInfo {
  TSessionContext* Context = nullptr;  // reaches modules and services; nil: self-contained types only
  Integer DataType = 0;                // a code above, or an object type (negative: view only)
  NativeInt ObjRef = 0;                // 0 empty, -1 none
  Integer ServerID = 0;                // 1: interned strings of the configuration's own resources
  AnsiString Ident;                    // CLSID text of the owning module, or a reference book's name
  TAnsiStrings* PickList = nullptr;
  bool IsNull = false;

  void SetGUIDInfo(const TGUID& guid);
  void SetGUIDInfo(const AnsiString& text) { Ident = text; }
  void SetGUIDInfo(const char* text) { Ident = text ? AnsiString(text) : AnsiString(); }
  // False, guid untouched, when Ident is no GUID text.
  bool GetGUID(TGUID& guid) const;
};

}  // namespace qrv
