// Identifiers made from user texts: names of script variables (the script
// language allows Cyrillic letters) and database field names (Latin
// letters, digits and "_" only, Cyrillic transliterated).
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::AnsiString;

// Identifier characters kept, blanks as "_", everything else dropped:
// "a-b c" gives "ab_c".
AnsiString CheckABLName(const AnsiString& text);
// Identifier characters kept, each word begun upper-case, blanks and
// everything else dropped: "мой расчет" gives "МойРасчет".
AnsiString CheckABLNameEx(const AnsiString& text);
// Cyrillic letters transliterated (an upper-case letter gives a capital),
// Latin letters, digits and "_" kept, the rest dropped: "Сумма 1" gives
// "Summa1".
AnsiString CheckFieldName(const AnsiString& text);

}  // namespace qrv
