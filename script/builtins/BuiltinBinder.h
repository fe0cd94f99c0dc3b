// The library's names as a compiler binds them: object types by name, their
// members along the chain of parents, type information (parent, options,
// default member) and the constants. It is the bare binding of the
// declarations (BuiltinDeclarations.h) for hosts that compile without a
// configuration, such as the test host; a configuration's script adds the
// names of its modules and stored programs to the same declarations.
#pragma once
#include "ABLCompiler.h"

#include <unordered_map>
#include <vector>

namespace qrv::abl {

class TBuiltinContext;

// "ПроизвольныеУзлы": a name after the dot that no member has is a child
// node, compiled as a member numbered by the name's place in the program's
// string table (entered there once).
constexpr Integer FreeNodesType = 1477;
bool BindFreeNodeName(TCompiler& compiler, const AnsiString& ident, TLinkInfo& link, TValueType& valType);

// "Поле" answers one name its declarations lack: the alignment under a
// second name, assignable.
constexpr Integer FieldType = 1170;
bool BindFieldAlignName(const AnsiString& ident, TLinkInfo& link, TValueType& valType);

class TBuiltinBinder {
 public:
  TBuiltinBinder();

  // Points the compiler's binding events here; the constants take the
  // session's section from context (none: the fixed constants alone).
  // Both must outlive the compiler's use of them.
  void Attach(TCompiler& compiler, TBuiltinContext* context) const;

  bool BindObjType(const AnsiString& ident, Integer& objType) const;
  bool GetTypeInfo(Integer type, TObjTypeInfo& info) const;
  // A member of objType or of its parents, nearest first; objType 0 names
  // the global procedures.
  bool BindIdentifier(const AnsiString& ident, TLinkInfo& link, Integer objType, const TAddParamProc& addParam,
                      TValueType& valType) const;

 private:
  struct TMember {
    Integer Index = 0;
    Integer ResType = 0;
    bool ReadOnly = true;
    std::vector<Integer> Params;
  };
  struct TType {
    AnsiString Ident;
    Integer Options = 0;
    Integer Parent = -1;
    Integer DefProp = 0;
    AnsiString DefPropName;
    std::unordered_map<AnsiString, TMember> Members;  // by upper-case name
  };

  std::unordered_map<Integer, TType> FTypes;
  std::unordered_map<AnsiString, Integer> FTypeNames;  // upper-case name to number
};

}  // namespace qrv::abl
