// TCorvaneScript: the processor that compiles the programs of one
// configuration. It owns a compiler and the name space the compiler binds
// against: object types, members and constants of the built-in library, of
// the modules a program includes and of the programs it uses. What the
// tables cannot answer goes to the script's events, which the program
// storage wires (TProgramStorage::CreateScript).
//
// Invariants:
// 1. Types is ordered by "Index;Info", Members by "TypeIndex;Ident"; a
//    lookup is one ordered search. Modules append rows through IRelation
//    (by column position), so the column order of both tables is fixed.
// 2. A Members row's Params column is 0 or the 1-based number of a
//    parameter list the script holds (FParamLists) until ClearMaps. The
//    lists a mapping image lent are shared with other scripts and never
//    changed: MemberParams gives the row a copy of its own first.
// 3. A script belongs to the one thread that compiles or runs with it; a
//    mapping image, once made, is only read, by any number of threads.
#pragma once
#include "ABLCompiler.h"
#include "DataList.h"
#include "ScriptNames.h"
#include "uProcessors.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ablrunner {

class TCorvaneScript;

// Member columns of the Members table, by position.
enum TMemberColumn : Integer { mcTypeIndex, mcIdent, mcIndex, mcReadOnly, mcResType, mcParams, mcProgID };
// Type columns of the Types table, by position.
enum TTypeColumn : Integer { tcIdent, tcIndex, tcInhObj, tcModuleID, tcInfo, tcDefProp };

using TScriptBindIdentifierEvent =
    std::function<bool(TCorvaneScript* sender, const AnsiString& ident, qrv::abl::TLinkInfo& linkInfo, Integer objType,
                       const qrv::abl::TAddParamProc& addParam, qrv::abl::TValueType& valType)>;
using TScriptBindObjTypeEvent = std::function<bool(TCorvaneScript* sender, const AnsiString& ident, Integer& objType)>;
using TScriptStringEvent = std::function<void(TCorvaneScript* sender, const AnsiString& text)>;
using TIncludeModuleEvent = std::function<bool(TCorvaneScript* sender, const AnsiString& ident, Integer& moduleID)>;
using TScriptCompileErrorEvent =
    std::function<void(TCorvaneScript* sender, const AnsiString& errorMsg, const qrv::abl::TLexeme& lexeme)>;
using TScriptMapTypeProc = std::function<void(const AnsiString& ident, Integer index, Integer inhObj, Integer defProp)>;
using TScriptMapIdentifiersEvent =
    std::function<void(TCorvaneScript* sender, const TScriptMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                       const qrv::TParamsProc& params)>;
using TScriptMapConstEvent = std::function<void(TCorvaneScript* sender, const qrv::abl::TMapConstProc& addConst)>;

// The value type of a declared type code.
qrv::abl::TValueType DeclaredValueType(Integer typeCode);

// The name space one mapping made, kept to start later compiles from: the
// Types and Members rows as their lists store them (in their order), the
// parameter lists the rows number, and the mapping that made them (for a
// script whose tables already hold rows, which gets the rows merged in
// the usual way). Read-only once made.
struct TMappedNames {
  AnsiString Types;
  AnsiString Members;
  std::vector<std::shared_ptr<qrv::TAnsiStrings>> ParamLists;
  TScriptMapIdentifiersEvent Source;
};

class TCorvaneScript : public TCorvaneProcessor {
 public:
  explicit TCorvaneScript(plat::TComponent* owner = nullptr);
  ~TCorvaneScript() override;

  // ---- the name space
  // Maps the name space through OnMapIdentifiers; without that event, from
  // the mapping image when one is set.
  void MapIdentifiers();
  // A compile that maps its name space starts from this image instead of
  // running its mapping again (nullptr: none).
  void SetMappedNames(std::shared_ptr<const TMappedNames> names) { FMappedNames = std::move(names); }
  // An image of the name space mapped now, made by source; the script
  // must have mapped nothing else since its last ClearMaps.
  std::shared_ptr<const TMappedNames> TakeMappedNames(TScriptMapIdentifiersEvent source) const;
  void MapConstants();
  void ClearMaps();
  // Compiles text into the script's own code; Remap rebuilds the name
  // space first, without it the previous mapping stays. Raises what the
  // compiler raises. The text is taken by value: a caller done with it
  // moves it in, and a long program is not copied on its way to the parser.
  void CompileText(AnsiString text, bool remap, Integer progID, bool withMessages,
                   qrv::TDataList* asmCode = nullptr);
  // CompileText for a caller that keeps the image itself, from the
  // compiler's Code(): the script's own code is left as it was, so that a
  // script made for one compile does not copy a long image only to drop it.
  void CompileToImage(AnsiString text, bool remap, Integer progID, bool withMessages,
                      qrv::TDataList* asmCode = nullptr);
  // Collects a parameter name for the next MakeParamList; answers index.
  Integer PRM(const AnsiString& name, Integer index);
  // A list naming each type code of map by the collected names (in order),
  // the others "Арг<n>"; the collected names are cleared. Caller owns it.
  qrv::TAnsiStrings* MakeParamList(std::initializer_list<Integer> map);
  // Appends a Members row of the object type last mapped (the row owns
  // params from now on).
  void AddMappedIdent(const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                      qrv::TAnsiStrings* params, Integer progID = 0);
  void AddMappedType(const AnsiString& ident, Integer index, Integer inhObj, Integer defProp);
  // Appends a member of objType directly (imports of used programs).
  void AddMember(Integer objType, const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                 qrv::TAnsiStrings* params, Integer progID);
  void AddScriptConst(const AnsiString& ident, const AnsiString& value, qrv::abl::TLexemeKind kind);
  // The parameter list of a Members row, created empty when asked to; a
  // list of the row's own, which the caller may change.
  qrv::TAnsiStrings* MemberParams(void* memberRec, bool create);
  // The same to read (nullptr when the row has none).
  const qrv::TAnsiStrings* MemberParamList(const void* memberRec) const;

  // ---- lookups
  void* FindMember(Integer typeIndex, const AnsiString& ident) const;
  void* FindType(Integer index) const;
  Integer MemberInt(const void* rec, Integer column) const;

  // ---- the editor's texts of the standard procedures and type codes
  static AnsiString StdProcIdent(Integer index);
  static bool StdProcParams(Integer index, qrv::TAnsiStrings* list);
  AnsiString ParamStringFromList(const qrv::TAnsiStrings* list) const;
  AnsiString GetTypeName(Integer code) const;

  // ---- properties
  qrv::abl::TCompiler* Compiler() const { return FCompiler.get(); }
  qrv::TDataList* Types() const { return FTypes.get(); }
  qrv::TDataList* Members() const { return FMembers.get(); }
  qrv::TDataList* SelfConst() const { return FConstants.get(); }
  qrv::TDataList* Modules() const { return FModules.get(); }
  // The parser's constant list during a compilation, else SelfConst.
  qrv::TDataList* Constants() const;
  bool SkipOnDefine() const;
  void SetSkipOnDefine(bool value);
  const AnsiString& ErrorMessage() const { return FCompiler->ErrorMsg(); }
  // What a compilation that raised error reports: the compiler's message
  // when it gave one, else the error's own text.
  AnsiString FailureText(const std::exception& error) const;
  std::vector<Integer>* LinkedProgs() const { return FLinkedProgs; }
  void SetLinkedProgs(std::vector<Integer>* list) { FLinkedProgs = list; }
  void AppendModule(const AnsiString& ident, Integer moduleID);

  TScriptBindObjTypeEvent OnBindObjType;
  TScriptBindIdentifierEvent OnBindIdentifier;
  TScriptStringEvent OnUsingProgram;
  TScriptMapIdentifiersEvent OnMapIdentifiers;
  TIncludeModuleEvent OnIncludeModule;
  TScriptStringEvent OnPredefine;
  TScriptCompileErrorEvent OnCompileError;
  TScriptMapConstEvent OnMapConstant;
  // Before each instruction the script runs while Tracing.
  std::function<void()> OnTraceStep;

 protected:
  void TraceHook(Integer callAddress, bool afterCall, bool& skip) override;

 private:
  void HookCompiler();
  bool CompilerBindObjType(const AnsiString& ident, Integer& objType);
  bool CompilerBindIdentifier(const AnsiString& ident, qrv::abl::TLinkInfo& linkInfo, Integer objType,
                              const qrv::abl::TAddParamProc& addParam, qrv::abl::TValueType& valType);
  bool BindImplicitMember(const AnsiString& ident, qrv::abl::TLinkInfo& linkInfo, Integer objType,
                          const qrv::abl::TAddParamProc& addParam, qrv::abl::TValueType& valType);
  bool CompilerGetTypeInfo(Integer typeIndex, qrv::abl::TObjTypeInfo& info);
  bool ReadTypeInfo(Integer typeIndex, qrv::abl::TObjTypeInfo& info) const;
  bool CompilerGetAddress(const AnsiString& ident, Integer& address);
  void CompilerMapConstant(const qrv::abl::TMapConstProc& addConst);
  void AddLinkedProg(Integer index);
  void LoadMappedNames(const TMappedNames& names);
  // The Params number of a row: 0, or 1 to the count of FParamLists.
  Integer ParamListNumber(const void* memberRec) const;

  std::unique_ptr<qrv::abl::TCompiler> FCompiler;
  plat::TOwned<qrv::TDataList> FTypes;
  plat::TOwned<qrv::TDataList> FMembers;
  // Members by object type and name: the compiler asks for one per name
  // the program's own tables do not know.
  std::unique_ptr<qrv::abl::TNameIndex> FMemberIndex;
  plat::TOwned<qrv::TDataList> FConstants;
  plat::TOwned<qrv::TDataList> FModules;
  std::vector<AnsiString> FParamNames;
  // The first FSharedParamLists are the mapping image's, the rest the
  // script's own.
  std::vector<std::shared_ptr<qrv::TAnsiStrings>> FParamLists;
  size_t FSharedParamLists = 0;
  std::shared_ptr<const TMappedNames> FMappedNames;
  // What CompilerGetTypeInfo answered for each type while both tables stay
  // as they were (their change counts): the compiler asks at every cast
  // of a host object, and the default member is found by a walk over all
  // members.
  std::unordered_map<Integer, qrv::abl::TObjTypeInfo> FTypeInfos;
  plat::UInt64 FTypeInfoTypes = 0;
  plat::UInt64 FTypeInfoMembers = 0;
  Integer FMapTypeIndex = 0;
  std::vector<Integer>* FLinkedProgs = nullptr;
};

// The parameter mapper modules write a member's parameters through: each
// goes to the Members row appended last.
class TParamMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamMapper> {
 public:
  explicit TParamMapper(TCorvaneScript* script) : FScript(script) {}
  void MapParam(const char* name, Integer type) override;

 private:
  TCorvaneScript* FScript = nullptr;
};

}  // namespace ablrunner
