// Everything a script can call without declaring it: the global procedures
// and the object types with their members, as one table each. A row
// carries the declaration (name, number, result, access, parameters) and
// the handlers that serve it at run time, so a name, its number and its
// handler cannot drift apart. The script and the test binder learn the
// declarations through MapScriptIdentifiers; the dispatchers find handlers
// through FindBuiltinGlobal and FindBuiltinType.
//
// Numbering: global procedures 1000 to 1155 (1018 and 1092 to 1098 not
// given), object types 1010 to 1491. A member's number is scoped by its
// type and counts up from the type's number; several names may share one
// (synonyms). A derived type's own member numbers never meet its
// ancestors': its handlers pass the numbers they do not serve upward.
//
// A result or parameter is typed by a code: 0 nothing, 1 to 3 the integer,
// the float and the text, 4 an object of whatever type, 5 an automation
// object, from 1000 on the type of that number (past 2000 another module
// declares it).
#pragma once
#include "ABLObjectRegistry.h"
#include "ScriptNames.h"

#include <functional>
#include <span>
#include <vector>

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;
using plat::Word;

struct TBuiltinCall;
// Serves one call; false when the member number is not one it serves (the
// dispatcher then asks the next handler of the type's chain).
using TBuiltinHandler = bool (*)(TBuiltinCall& call);
// Whether a live object is of the class a type's handlers work on.
using TBuiltinCheck = bool (*)(const TLiveObject& object);

struct TBuiltinMember {
  const char* Name = nullptr;
  Integer Number = 0;
  Integer ResType = 0;
  bool ReadOnly = true;
  // The parameters in order, "Name:code" joined by "|"; a parameter
  // without a name is named by its position (UnnamedParam). The names are
  // texts for people: "[...]" optional, "= x" its default, "..." repeated.
  const char* Params = "";
};

struct TBuiltinGlobal {
  TBuiltinMember Decl;
  TBuiltinHandler Get = nullptr;
  TBuiltinHandler Set = nullptr;
};

// What one object type is to the compiler and to the dispatchers.
struct TBuiltinType {
  Word Number = 0;
  const char* Name = nullptr;
  Word Options = 0;     // 4: values convert through the object's own conversions
  Integer Parent = -1;  // the type members are inherited from, -1 for none
  Integer DefProp = 0;  // the default member's number, 0 for none
  std::span<const TBuiltinMember> Members;
  TBuiltinHandler Get = nullptr;
  TBuiltinHandler Set = nullptr;
  // The type whose handlers take the numbers this one's do not serve, or
  // whose handler serves this type when it has none of its own; 0: none.
  Word GetNext = 0;
  Word SetNext = 0;
  // Objects of the type are numbers (connections, modules, handles): the
  // dispatcher looks nothing up for them.
  bool ValueObject = false;
  // The class its handlers work on; every type whose handlers touch an
  // object has one.
  TBuiltinCheck Check = nullptr;
};

// The global procedures in number order.
std::span<const TBuiltinGlobal> BuiltinGlobals();
// The object types in the order they are declared.
std::span<const TBuiltinType> BuiltinTypes();
// Nil for a number that names none.
const TBuiltinGlobal* FindBuiltinGlobal(Integer number);
const TBuiltinType* FindBuiltinType(Integer number);

struct TBuiltinParam {
  AnsiString Name;
  Integer Type = 0;
};
std::vector<TBuiltinParam> BuiltinParams(const TBuiltinMember& member);

// Opens a type: the global scope first (empty name, number 0, parent -1,
// no default member), then every object type with its Options in the high
// word of index; the members that follow belong to it.
using TMapObjTypeProc = std::function<void(const AnsiString& ident, Integer index, Integer inhObj, Integer defProp)>;
// Declares everything, always in the same order: the global scope and the
// global procedures, then each type followed by its members. Each member
// comes with its parameter list made (names with their type codes as
// objects), which mapIdent takes over.
void MapScriptIdentifiers(const TMapObjTypeProc& mapType, const TMapIdentProc& mapIdent);

}  // namespace qrv::abl
