// The Russian words of ABL. The compiler reads its words from one table of
// the process (ABLWords.h) that starts English; the built-in library puts
// the words its users write in place, once per process, before any program
// is compiled. A few words have no place in the compiler's table: the
// library keeps them itself.
//
// Invariants:
// 1. InstallBuiltinWords replaces the table at most once per process, from
//    whichever thread calls it first; later calls, concurrent or not, wait
//    for that one and change nothing.
// 2. The words here are the system's own spellings; the compiler compares
//    them as it compares any word (without regard to letter case).
#pragma once
#include "ABLWords.h"

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;

// The compiler's table with the Russian words in place of the English ones
// (symbol operators, "XOR", "MsgBox" and ":=" keep their spelling).
const TABLWords& BuiltinWords();
// Installs BuiltinWords in the compiler, once per process.
void InstallBuiltinWords();

// The library's own words. Parameters declared without a name are named by
// the prefix and their position from 1 (Арг1, Арг2...); the other two are
// the words hints and messages show for an unknown type and for a member
// that can be assigned.
const AnsiString& ArgWord();
const AnsiString& TypeErrorWord();
const AnsiString& ReadOnlyWord();
// The name of an unnamed parameter at 0-based position index.
AnsiString UnnamedParam(Integer index);

}  // namespace qrv::abl
