// The layout text of a parameter dialog: the whole state a script may keep
// and put back later (split size, selected item, and for every named item
// its place, visibility, collapse, check, value text, mark, accumulated
// lines and object value). Lines end with CR LF; the head lines are
// "SplitSize=", "PropIndex=" and "PropCount="; an item line is the short
// name, "=" and eight fields split by the byte 0x95. The object value packs
// its own fields split by 0xA4. Texts are slash-coded so neither separator
// nor a line break can occur inside a field.
//
// A layout text comes from a script and may be anything: unknown names,
// missing fields and bad numbers are skipped, and no number in it makes the
// server allocate beyond what the text itself carries.
#pragma once
#include "XMLTree.h"

namespace qrv {
class TSessionContext;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using qrv::TSessionContext;
using qrv::TXMLNodes;

AnsiString GetParamDialogLayout(TSessionContext* context, TXMLNodes* dialog);
void SetParamDialogLayout(TSessionContext* context, TXMLNodes* dialog, const AnsiString& text);
// propCount is the layout's "PropCount" (-1 when it gave none); a position
// is applied only when it is not 0.
void ApplyParamItemLayout(TSessionContext* context, TXMLNodes* item, const AnsiString& fields, Integer propCount);
AnsiString PackParamObjectValue(TSessionContext* context, TXMLNodes* item);
void UnpackParamObjectValue(TSessionContext* context, TXMLNodes* item, const AnsiString& text);

}  // namespace ablrunner
