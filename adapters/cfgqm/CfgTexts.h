// Text rules of the configuration query manager that need no database:
// which names may reach a file path or a DDL statement, how parameter values
// expand their path tags, how a version code is shown, which connection
// parameters are secret, and how "?" markers get their parameter names.
#pragma once
#include "SysTypes.h"

#include <functional>
#include <string_view>

namespace qrv {
class TAnsiStrings;
}

namespace dbgate {

using plat::AnsiString;
using plat::Integer;

// A driver name may only be letters, digits and "_": it becomes part of a
// library file name.
bool IsValidDriverName(std::string_view name);

// Names formatted into DDL: ASCII letters, digits and "_", 1..63 bytes.
constexpr size_t MaxDDLIdentifier = 63;
bool IsDDLIdentifier(std::string_view name);
// The name itself; raises EDatabaseError for a name IsDDLIdentifier refuses.
const AnsiString& CheckDDLIdentifier(const AnsiString& name);

// <TARGETDIR> becomes appPath without its final separator, <PARENTDIR> the
// folder above it; other tags stay, a stray ">" and an unclosed tag go.
AnsiString ExpandPathTags(std::string_view value, const AnsiString& appPath);

// [2345-N6789] from 123456789: the first nine digits, left-padded with "0";
// the first selects the letter (1 N, 2 C, 3 A, 4 T, else none).
AnsiString VersionCodeText(Integer code);

// True for a parameter name that speaks of a password ("password", "pwd").
bool IsSecretParamName(std::string_view name);
// The Name=Value lines joined by CR LF, secret values shown as "***".
AnsiString MaskedParamsText(const qrv::TAnsiStrings& params);

// Every "?" outside quoted literals, quoted names and comments, left to
// right, becomes ":" + nameAt(i), or ":param" + i when nameAt answers an
// empty name.
AnsiString NamePlaceholders(std::string_view sql, const std::function<AnsiString(Integer)>& nameAt);

}  // namespace dbgate
