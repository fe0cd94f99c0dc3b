// Hierarchical codes kept in one plain integer: the decimal digits of the
// code are cut into levels of fixed widths (102003 with widths 2, 2 and 3
// reads 01.02.003). These routines read, change and step the levels of such
// a code by arithmetic alone; no table is consulted.
//
// A level string has one character per digit, "1" where a level begins.
// The level array keeps, right-aligned, each level's radix power (10 to
// its width): the innermost level in entry 8, outer ones below it, unused
// entries 0. Levels are numbered from 0 at the outermost level in use.
#pragma once
#include "SysTypes.h"

#include <array>

namespace qrv {

using plat::AnsiString;
using plat::Integer;

constexpr Integer MaxCodeLevels = 9;
using TLevelArray = std::array<Integer, MaxCodeLevels>;

// "00.00.000" gives "1010100" and back.
AnsiString StrToLevel(const AnsiString& mask);
AnsiString LevelToStr(const AnsiString& levelString);
void ResetLevels(const AnsiString& levelString, TLevelArray& levels);

// "01.02.003" gives 102003; any character but digits and dots, or a number
// beyond 32 bits, gives 0.
Integer EncodeLevel(const AnsiString& text, const AnsiString& levelString);
AnsiString DecodeLevel(Integer code, const AnsiString& levelString);

Integer GetCodeParent(Integer code, const TLevelArray& levels);
Integer GetLastCode(Integer code, const TLevelArray& levels);
Integer GetDigitInCode(Integer code, Integer level, const TLevelArray& levels);
Integer SetDigitInCode(Integer code, Integer level, Integer value, const TLevelArray& levels);
Integer GetCodeLevel(Integer code, const TLevelArray& levels, Integer maxLevel);
// The next sibling; a level that runs past its last value wraps to 0, which
// GetNextCodeChecked reports instead.
Integer GetNextCode(Integer code, const TLevelArray& levels);
// Raises EInvalidOperation when the level of code has no value left.
Integer GetNextCodeChecked(Integer code, const TLevelArray& levels);
// The first child; 0 for a code already on the innermost level, which can
// have none.
Integer GetFirstChildCode(Integer code, const TLevelArray& levels);
Integer GetMaxLevel(const TLevelArray& levels);
Integer MaxCodeLevel(Integer level, const TLevelArray& levels);

}  // namespace qrv
