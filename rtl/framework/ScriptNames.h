// How a module publishes its names to scripts: the compiler asks the module,
// through IImplementator, to fill its tables of constants, types and
// members, and the script machine asks it for the value of a member or hands
// it an assigned value. The module's handlers write the tables through the
// small mapper objects below, one per call.
#pragma once
#include "ABLX.h"
#include "AnsiStrings.h"
#include "SectorsX.h"

#include <functional>
#include <initializer_list>

namespace qrv {

struct IImplementator : IInterface {
  static constexpr TGUID IID = "{9AD86289-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual Word Get_ModuleID() = 0;                                                               // 0
  virtual void MapConstant(IRelation* consts) = 0;                                               // 1
  virtual void MapIdentifiers(IClientSession* session, IRelation* types, IRelation* members,
                              IParamMapper* params) = 0;                                         // 2
  virtual void GetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) = 0;  // 3
  virtual void SetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) = 0;  // 4
};

// The SQL objects of scripts (queries, stored procedures, tables) and the
// transaction procedures, served by a module of the configuration when one
// offers this; a true answer means the call was served.
struct ISQLObjectProvider : IInterface {
  static constexpr TGUID IID = "{85A12250-36CA-4A04-9383-9238DB2F00A0}"_guid;
  using Parent = IInterface;
  virtual WordBool GetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) = 0;  // 0
  virtual WordBool SetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) = 0;  // 1
};

using TAddConstProc = std::function<void(const AnsiString& constName, const AnsiString& constValue, Integer constType)>;
using TMapTypeProc = std::function<void(const AnsiString& ident, Integer index, Integer inhObj)>;
using TCheckSessionProc = std::function<bool(IClientSession* session)>;
// Takes ownership of params (made by TParamsProc), mapped or not.
using TMapIdentProc = std::function<void(const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                                         TAnsiStrings* params, const TCheckSessionProc& checkProc)>;
using TParamsProc = std::function<TAnsiStrings*(std::initializer_list<Integer> map)>;
using TMapPRMProc = std::function<Integer(const AnsiString& name, Integer index)>;

// Value types of the constants, members and parameters a module maps; a
// larger code is the object type of the value.
inline constexpr Integer stInteger = 1;
inline constexpr Integer stFloat = 2;
inline constexpr Integer stString = 3;
inline constexpr Integer stObject = 4;  // an object of any type
// The script's string list, an object type several modules take and give.
inline constexpr Integer otStringList = 1190;
// Object types of the script machine and the built-in modules that many
// modules name as the parameter or result type of their members.
inline constexpr Integer otObjectList = 1270;
inline constexpr Integer otConnection = 1300;
inline constexpr Integer otRelation = 1350;
inline constexpr Integer otProgram = 2001;
inline constexpr Integer otDate = 2400;
inline constexpr Integer otResourceParam = 2772;
// Added to a type's code where a module maps a type it only declares (its
// members belong to another module's mapping).
inline constexpr Integer DeclarationMark = 65536;

using TMapConstantEvent = std::function<void(plat::TObject* sender, const TAddConstProc& addConst)>;
using TMapIdentifiersEvent = std::function<void(plat::TObject* sender, const TMapTypeProc& mapType,
                                                const TMapIdentProc& mapIdent, const TParamsProc& params,
                                                const TMapPRMProc& prm)>;
using TProcessorResultEvent =
    std::function<void(plat::TObject* sender, IProcessor* processor, Integer index, Word objType, Word paramCount)>;

// Writes constants rows: Ident, Value, Type, ModuleID.
class TConstMapper : public plat::TObject {
 public:
  TConstMapper(Word moduleID, IRelation* consts) : FModuleID(moduleID), FConsts(consts) {}
  void AddConst(const AnsiString& constName, const AnsiString& constValue, Integer constType);
  TAddConstProc AddConstProc() {
    return [this](const AnsiString& n, const AnsiString& v, Integer t) { AddConst(n, v, t); };
  }

 private:
  Word FModuleID = 0;
  TComPtr<IRelation> FConsts;
};

// Writes types rows (Ident, Index, InhObj, ModuleID, Info) and members rows
// (TypeIndex, Ident, Index, ReadOnly, ResType); members belong to the type
// of the latest MapType.
class TIdentMapper : public plat::TObject {
 public:
  TIdentMapper(IClientSession* session, Word moduleID, IRelation* types, IRelation* members, IParamMapper* params);
  ~TIdentMapper() override;

  void MapType(const AnsiString& ident, Integer index, Integer inhObj);
  void MapIdent(const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
                const TCheckSessionProc& checkProc);
  // A new list: entry i named by the i-th collected PRM name, else "Arg<i+1>",
  // with map[i] as its object; the collected names are cleared.
  TAnsiStrings* Params(std::initializer_list<Integer> map);
  Integer PRM(const AnsiString& name, Integer index);

  Integer MapTypeIndex() const { return FMapTypeIndex; }

  TMapTypeProc MapTypeProc();
  TMapIdentProc MapIdentProc();
  TParamsProc ParamsProc();
  TMapPRMProc PRMProc();

 private:
  void WriteMember(const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params);

  TComPtr<IClientSession> FSession;
  Word FModuleID = 0;
  TComPtr<IRelation> FTypes;
  TComPtr<IRelation> FMembers;
  TComPtr<IParamMapper> FParams;
  Integer FMapTypeIndex = 0;
  TAnsiStrings* FParamNames = nullptr;
};

}  // namespace qrv
