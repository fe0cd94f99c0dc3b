// The words of the ABL language: lexer keywords, type names, the names of
// the built-in procedures, operator words, reserved names and the option
// words of compiler directives.
//
// They live in one process-wide table so that the built-in library can put
// the Russian words in place once, before any program is compiled; every
// lexer and compiler reads the table that is installed at the time.
//
// Invariants:
// 1. The table is replaced at most once per process; a second replacement
//    raises, because compilers may already be reading the first.
// 2. The order of every array is fixed: keywords in the lexer's match order,
//    types by type code, built-ins by their machine procedure number,
//    operator words by TOperation, reserved and option words as named below.
#pragma once
#include "ABLNameIndex.h"
#include "SysTypes.h"

#include <array>

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;

constexpr Integer KeywordCount = 29;
constexpr Integer TypeNameCount = 6;
constexpr Integer BuiltinCount = 34;
constexpr Integer OperationCount = 20;

// Indexes of ReservedWords.
enum TReservedWord : std::uint8_t { rwResult, rwSelf, rwCommon, rwNil, rwTrue, rwFalse, rwCount };
// Indexes of OptionWords.
enum TOptionWord : std::uint8_t {
  owCompiler, owOptions, owOperators, owCastObjOnEval, owOptimization, owOppositeIn, owCount
};

struct TABLWords {
  std::array<AnsiString, KeywordCount> Keywords;
  std::array<AnsiString, TypeNameCount> TypeNames;
  std::array<AnsiString, BuiltinCount> BuiltinNames;
  std::array<AnsiString, OperationCount> OperatorWords;
  std::array<AnsiString, rwCount> ReservedWords;
  std::array<AnsiString, owCount> OptionWords;
};

// The English words every process starts with.
const TABLWords& DefaultABLWords();
// The table in force.
const TABLWords& ABLWords();
// Installs the process's own words; raises EABLError when called twice.
void ReplaceABLWords(const TABLWords& words);

// The keywords and the built-in procedures' names of the table in force,
// as lists to match the names of a text against.
const TWordList& KeywordList();
const TWordList& BuiltinNameList();
// The type names likewise, a type's index its code: every declaration
// names one.
const TWordList& TypeNameList();
// False when name surely spells no built-in compiled in place: no such
// built-in's name has as many letters. The statement and operand compilers
// ask for nearly every name they read, and those built-ins' names are
// longer than most.
bool MayNameInlineBuiltin(std::string_view name);

}  // namespace qrv::abl
