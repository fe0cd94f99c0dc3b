// The scripts' view of the outside organisation database: which table an
// object type reads, the names its columns take in a script table, and
// the condition a script writes with those names turned into SQL.
#pragma once
#include "SysTypes.h"

namespace orgs::outside {

using plat::AnsiString;
using plat::Integer;

// The select of the outside table of the type (organisations for 2310,
// banks for 2330, accounts for any other) and its "ScriptName=COLUMN" lines.
struct TOutsideQuery {
  AnsiString Select;
  AnsiString Mapping;
};
TOutsideQuery OutsideQuery(Integer objType);

// The condition with the type's script words (letter case ignored) made
// column names; only whole words outside quoted literals are replaced.
// Raises unless the text reads as one plain condition on every adapter:
// outside literals no ";", comment, "[", "]", backtick, "$", backslash or
// word of a statement that writes, runs code or steers a transaction; no
// literal left open and none with a backslash before a quote.
AnsiString OutsideCondition(const AnsiString& filter, Integer objType);

// The text as the data layer's statement templates pass it on unchanged.
AnsiString TemplateLiteral(const AnsiString& text);

}  // namespace orgs::outside
