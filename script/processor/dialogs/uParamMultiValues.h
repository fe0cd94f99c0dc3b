// Multiple-value selections of a dialog item: the table "MultiValues"
// (columns "Value1", "Value2", "State"; left out of the raw form), its
// compact form in "Selection" that the client exchanges ("5,!7,<9,>2") and
// its readable form used by layouts and user settings ("5, <>7, 1..4"), and
// the SQL condition a script puts into its query.
//
// Row states: 1 included, 2 excluded, 3 up to Value1, 4 from Value1,
// 5 from Value1 to Value2.
#pragma once
#include "XMLTree.h"

namespace qrv {
class TSessionContext;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using qrv::TSessionContext;
using qrv::TXMLNodes;

// Codes of AddMultiValue.
constexpr Integer mvInclude = 1;
constexpr Integer mvExclude = 13;
constexpr Integer mvLowerBound = 7;
constexpr Integer mvUpperBound = 3;

TXMLNodes* GetMultiValuesNode(TXMLNodes* item);
bool HasMultiValues(TXMLNodes* item);
void ClearMultiValues(TXMLNodes* item);
// A lower bound waits for the next upper bound, so ">=1, <=5" is one range.
void AddMultiValue(TXMLNodes* item, Int64 value, Integer code);
// True when the text is a list of values and bounds and all of it was read;
// otherwise the table goes. Rows are appended to what the table holds.
bool ParseMultiValuesText(TSessionContext* context, TXMLNodes* item, const AnsiString& text);
AnsiString GetMultiValuesText(TSessionContext* context, TXMLNodes* item);
void StoreMultiValuesText(TSessionContext* context, TXMLNodes* item);
void SetParamSelection(TXMLNodes* item, const AnsiString& text);
void UpdateParamSelection(TXMLNodes* item);
// The condition on column for the item's rows. Only integers reach the
// text: a row whose value does not read as one is left out (and logged), so
// what a client put into a selection can never change the statement. The
// column is the script's own.
AnsiString BuildMultiValuesCondition(TSessionContext* context, TXMLNodes* item, const AnsiString& column);

}  // namespace ablrunner
