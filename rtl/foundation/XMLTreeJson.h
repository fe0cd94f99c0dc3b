// String helpers of the JSON form of the node tree.
#pragma once
#include "SysTypes.h"

#include <string_view>

namespace qrv {

// Options of TXMLNodes::GetJSONString.
constexpr plat::Integer joCamelCase = 0x1;  // fold member names (CheckCamelCase)
constexpr plat::Integer joLayout = 0x10;    // lines, indentation, bare integers
// Options of TXMLNodes::LoadJSONNodes.
constexpr plat::Integer joIntoNode = 0x1;   // the outermost object is the reading node
constexpr plat::Integer joPickList = 0x2;   // bare entries keep identifiers

// A JSON string body: quote and backslash escaped, TAB/LF/CR as \t \n \r,
// every other control byte as \u00XX; other bytes unchanged.
plat::AnsiString CheckWebChars(std::string_view s);
void AppendWebChars(plat::AnsiString& out, std::string_view s);
// Lower-cases a leading run of capitals: UserName -> userName, ID -> id,
// MyID -> myId, XMLData -> xmldata.
void CheckCamelCase(plat::AnsiString& s);

}  // namespace qrv
