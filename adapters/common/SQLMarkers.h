// Parameter markers of SQL text: ":Name" and "?" (also "?NNN"), found
// outside quoted literals, quoted identifiers and comments. The adapters
// bind by them, and the SQL log shows each statement with its values in
// their place.
#pragma once
#include "Params.h"

#include <string_view>
#include <vector>

namespace dbgate {

using plat::AnsiString;
using plat::Integer;

struct TSQLMarker {
  size_t Pos = 0;          // where the marker starts
  size_t Length = 0;       // its length in the text
  std::string_view Name;   // the name of ":Name"; empty for "?"
  Integer Number = 0;      // n of "?n" (1-based); 0 for a bare "?" or a name
};

// The markers of sql, in order.
void ScanSQLMarkers(std::string_view sql, std::vector<TSQLMarker>& markers);

// The parameter each marker stands for: a name by its parameter (letter case
// ignored), "?n" the n-th parameter, a bare "?" the next parameter after the
// one the previous bare "?" took. Raises EDatabaseError for a marker with
// no parameter.
const plat::TParam* MarkerParam(const TSQLMarker& marker, const plat::TParams& params, Integer& positional);

// The statement with the value of each parameter in place of its marker, for
// the SQL log: NULL, strings in single quotes, floats with a "." and the
// values of parameters whose names speak of passwords or secrets as '***'.
// With doubleQuotes a quote inside a string is written twice, so the text
// is a statement the server would read back as it ran.
AnsiString StatementLogText(const AnsiString& sql, const plat::TParams& params, bool doubleQuotes = false);

}  // namespace dbgate
