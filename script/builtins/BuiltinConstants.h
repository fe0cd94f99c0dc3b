// The named constants every script has (type codes, the buttons and
// answers of dialogs, colours, how files open, kinds of parameters, states
// of records and many more), then one constant for the session's active
// section and that section's own constants. They are no keywords: they reach a compilation
// through the script's constant map (the compiler's OnMapConstant).
#pragma once
#include "ABLLexer.h"

#include <span>

namespace qrv {
struct IRelation;
}

namespace qrv::abl {

class TBuiltinContext;

struct TBuiltinConstant {
  const char* Name = nullptr;
  const char* Value = nullptr;  // decimal digits, or the text of a string constant
  bool IsString = false;
};

// The fixed constants in the order they are added; the section's come
// between the two parts.
std::span<const TBuiltinConstant> BuiltinConstantsHead();
std::span<const TBuiltinConstant> BuiltinConstantsTail();

// Adds every constant through addConst: the head of the fixed list, then,
// when the context has a session with an active section that offers a
// script side, "Секция_" and its caption made an identifier, whose value is
// the section's module identifier, followed by the section's own constants
// (which it writes into constants, the list being filled; none without a
// list), then the tail of the fixed list. Nothing of the section step
// raises: a missing part only skips it.
void MapScriptConstants(TBuiltinContext* context, const TMapConstProc& addConst, IRelation* constants);

}  // namespace qrv::abl
