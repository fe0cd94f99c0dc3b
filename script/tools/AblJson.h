// JSON texts of the test host's reports: single-byte text as a JSON string
// (UTF-8, escaped) and a list of JSON values.
#pragma once
#include "SysTypes.h"

#include <string>
#include <vector>

namespace qrv::abl {

std::string JsonText(const plat::AnsiString& ansi);
// The items joined by ", " (no brackets).
std::string JoinedJson(const std::vector<std::string>& items);

}  // namespace qrv::abl
