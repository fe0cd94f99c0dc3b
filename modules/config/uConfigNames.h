// The platform names the configuration library's units write without their
// namespace, declared once for all of its headers.
#pragma once
#include "Com.h"
#include "SysTypes.h"

namespace config {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;
using plat::operator""_guid;

}  // namespace config
