// SQL text templates: single-byte text whose named parameters are replaced
// by what a callback answers, and whose bracketed optional parts are kept or
// dropped by whether their parameters have values.
//
//   :Name   (the caller's prefix) inserts the answer for Name (sptSimple)
//   ~Name   inserts the answer for Name (sptParam)
//   $Name   inserts nothing; an empty answer drops the rest of the enclosing
//           part (sptSection)
//   [...]   an optional part, kept when it produced text; after "[" the
//           modifier "<" trims separators before a dropped part, ">" skips
//           separators after it, "*" does both
//   \c      the character c as it is
//   ]       in the outermost text ends the expansion
//
// The routine only assembles text: it pastes whatever the callback answers.
// A callback that answers with a value taken from outside MUST answer a
// placeholder of the database (and bind the value as a parameter) or a
// literal it has quoted itself; an unquoted outside value here is an SQL
// injection.
#pragma once
#include "SysTypes.h"

#include <functional>

namespace qrv {

using plat::AnsiString;

enum TSQLParamType : plat::Byte { sptSimple = 0, sptParam = 1, sptSection = 2 };

// Ident, the role it was met in, and the caller's Info passed through.
using TGetSQLValueProc = std::function<AnsiString(const AnsiString& ident, TSQLParamType paramType, void* info)>;

// The expanded text. Without a callback every name is answered with "null".
// Raises nothing of its own; exceptions of the callback propagate.
AnsiString LookupSQLText(const AnsiString& text, char prefix, const TGetSQLValueProc& getValue,
                         void* info = nullptr);

}  // namespace qrv
