/*
 * Builds lookup tables from the script declarations once, then answers a compiler's name queries
 * from them. The constructor fills one table of types by number and another from upper-case name
 * to number. Attach hooks the const lookups to the compiler's events, so after construction the
 * tables are only read. Names pass through the same upper-casing when stored and when sought,
 * which makes binding case-insensitive.
 */
#include "BuiltinBinder.h"

#include "BuiltinConstants.h"
#include "BuiltinDeclarations.h"
#include "BuiltinFields.h"
#include "CodePage.h"
#include "Collation.h"
#include "DataList.h"
#include "FormatText.h"

#include <memory>

namespace qrv::abl {

namespace {

AnsiString NameKey(const AnsiString& name) { return plat::AnsiUpperCase(name); }

}  // namespace

TBuiltinBinder::TBuiltinBinder() {
  // Members carry no type number, so each goes to the type announced last; a type must therefore
  // come before its members. The pointer survives later insertions because unordered_map keeps its
  // elements in place when it rehashes.
  TType* open = nullptr;
  MapScriptIdentifiers(
      [&](const AnsiString& ident, Integer index, Integer inhObj, Integer defProp) {
        // The low 16 bits are the type's number and the rest its options: 0x20005 gives number 5
        // and options 0x20000. Number 0 holds the global procedures and gets no entry by name.
        const Integer number = index & 0xFFFF;
        open = &FTypes[number];
        open->Ident = ident;
        open->Options = index & ~0xFFFF;
        open->Parent = inhObj;
        open->DefProp = defProp;
        if (number != 0) FTypeNames[NameKey(ident)] = number;
      },
      [&](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
          const TCheckSessionProc&) {
        // The callback takes over the parameter list, which may be null, and frees it on return.
        const std::unique_ptr<TAnsiStrings> owned(params);
        TMember& member = open->Members[NameKey(ident)];
        member = TMember{index, resType, readOnly, {}};
        for (Integer i = 0; params && i < params->Count(); ++i)
          member.Params.push_back(static_cast<Integer>(params->GetObjectValue(i)));
        // The first member with the default's index gives the name; later ones sharing that index
        // don't replace it.
        if (index == open->DefProp && open->DefPropName.empty()) open->DefPropName = ident;
      });
}

void TBuiltinBinder::Attach(TCompiler& compiler, TBuiltinContext* context) const {
  compiler.OnBindObjType = [this](TCompiler*, const AnsiString& ident, Integer& objType) {
    return BindObjType(ident, objType);
  };
  compiler.OnGetTypeInfo = [this](TCompiler*, Integer type, TObjTypeInfo& info) { return GetTypeInfo(type, info); };
  // Declared members must be tried first: the free-node fallback accepts whatever name it gets and
  // would hide them. Both fallbacks test the type asked for, not its parents.
  compiler.OnBindIdentifier = [this](TCompiler* sender, const AnsiString& ident, TLinkInfo& link, Integer objType,
                                     const TAddParamProc& addParam, TValueType& valType) {
    return BindIdentifier(ident, link, objType, addParam, valType) ||
           (objType == FreeNodesType && BindFreeNodeName(*sender, ident, link, valType)) ||
           (objType == FieldType && BindFieldAlignName(ident, link, valType));
  };
  compiler.OnMapConstant = [context](TCompiler* sender, const TMapConstProc& addConst) {
    TDataList* constants = sender->Parser() ? sender->Parser()->ConstList() : nullptr;
    MapScriptConstants(context, addConst, constants);
  };
}

bool BindFreeNodeName(TCompiler& compiler, const AnsiString& ident, TLinkInfo& link, TValueType& valType) {
  TAnsiStrings* strings = compiler.StringRes();
  // Reusing the entry gives repeated uses of a name the same member number.
  Integer at = strings->IndexOf(ident);
  if (at < 0) at = strings->Add(ident);
  link.Index = at;
  link.ObjType = FreeNodesType;
  link.ReadOnly = true;
  valType = vtObj;
  return true;
}

bool BindFieldAlignName(const AnsiString& ident, TLinkInfo& link, TValueType& valType) {
  if (!plat::AnsiSameText(ident, "ВыравниваниеТекста")) return false;
  link.Index = FieldAlignmentMember;
  link.ObjType = 0;
  link.ReadOnly = false;
  valType = vtInt;
  return true;
}

bool TBuiltinBinder::BindObjType(const AnsiString& ident, Integer& objType) const {
  const auto it = FTypeNames.find(NameKey(ident));
  if (it == FTypeNames.end()) return false;
  objType = it->second;
  return true;
}

bool TBuiltinBinder::GetTypeInfo(Integer type, TObjTypeInfo& info) const {
  // Type 0 is refused even though the table can hold it.
  const auto it = type != 0 ? FTypes.find(type) : FTypes.end();
  if (it == FTypes.end()) return false;
  info.Ident = it->second.Ident;
  info.InhObj = it->second.Parent;
  info.Options = it->second.Options;
  info.DefPropName = it->second.DefPropName;
  return true;
}

bool TBuiltinBinder::BindIdentifier(const AnsiString& ident, TLinkInfo& link, Integer objType,
                                    const TAddParamProc& addParam, TValueType& valType) const {
  const AnsiString key = NameKey(ident);
  // Each type at most once: a chain of parents ends, whatever a table says.
  for (size_t steps = 0; steps <= FTypes.size(); ++steps) {
    const auto type = FTypes.find(objType);
    if (type == FTypes.end()) return false;
    const auto member = type->second.Members.find(key);
    if (member != type->second.Members.end()) {
      const TMember& m = member->second;
      link.Index = m.Index;
      link.ObjType = m.ResType;
      link.ReadOnly = m.ReadOnly;
      for (Integer code : m.Params) addParam(CastTypeToValueTypeEx(code));
      valType = CastTypeToValueTypeEx(m.ResType);
      return true;
    }
    // The global scope ends the walk whatever its parent; a negative parent marks a root. On
    // failure link and valType stay untouched, so the fallbacks in Attach start clean.
    if (objType == 0 || type->second.Parent < 0) return false;
    objType = type->second.Parent;
  }
  return false;
}

}  // namespace qrv::abl
