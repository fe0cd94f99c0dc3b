// Dates and times as the SQL dialects exchange them in text: ISO forms with
// milliseconds, read back leniently enough for what the servers print.
#pragma once
#include "Fields.h"

#include <string_view>

namespace dbgate {

// "yyyy-mm-dd" for a date, "hh:nn:ss.zzz" for a time, both with a blank
// between for anything else.
plat::AnsiString DateTimeToISO(plat::TFieldType type, plat::TDateTime value);
// Accepts a date, a time or both (a "T" or a blank between), seconds and
// fractions optional; false for anything else.
bool TryISOToDateTime(std::string_view text, plat::TDateTime& value);

}  // namespace dbgate
