// A stand-alone call frame for asking a module for a script member's value
// outside the script machine, and the two parameter mappers through which a
// module reports the parameters of the members it describes.
#pragma once
#include "ABLX.h"
#include "SectorsX.h"
#include "UText.h"

#include <memory>
#include <vector>

namespace qrv {

// One argument or the result of a call.
struct TParamInfo {
  NativeInt Int = 0;
  TText Str;
  double Flt = 0.0;
  Pointer Ptr = nullptr;  // also a date as a number
  Integer Typ = 0;
};
using PParamInfo = TParamInfo*;

// IProcessor over a list of arguments, one result, the session and the
// object of the call. The operations only the script machine can perform
// answer neutral values, so a module's result code that asks for them gets
// empty answers instead of failures. Counted: it lives as long as a
// reference to it.
//
// What its object slots hold is for its builder to say: a builder that
// places objects it owns vouches for them (TFrameObjects::Placed); one
// whose slots carry numbers (a date, a key) vouches for none
// (TFrameObjects::None), so a module asking for an object argument gets the
// script error rather than a cast of that number.
enum class TFrameObjects { Placed, None };

class TParamProcessor : public plat::TInterfaced<plat::TInterfacedObject, IProcessor, IScriptObjects> {
 public:
  explicit TParamProcessor(IClientSession* session = nullptr, TFrameObjects objects = TFrameObjects::Placed);
  ~TParamProcessor() override;

  // IProcessor, IScriptObjects and IInterface only: the frame is never
  // handed out as its partial views.
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override;

  // ---- IScriptObjects
  plat::TObject* LiveObject(Pointer address) override;

  Integer ParamCount() const { return static_cast<Integer>(FParams.size()); }

  // ---- IScriptResult
  Pointer GetObj() override { return FObj; }
  void SetObj(Pointer value) override { FObj = value; }
  Integer GetResultType() override { return FRes.Typ; }
  NativeInt GetIntResult() override { return FRes.Int; }
  void SetIntResult(NativeInt value) override { FRes.Int = value; }
  double GetFltResult() override { return FRes.Flt; }
  void SetFltResult(double value) override { FRes.Flt = value; }
  TText* GetStrResult() override { return &FRes.Str; }
  Pointer GetPtrResult() override { return FRes.Ptr; }
  void SetPtrResult(Pointer value) override { FRes.Ptr = value; }

  // ---- IScriptParams: an index outside the arguments selects nothing
  Integer GetParamType(Integer index) override;
  NativeInt GetIntParam(Integer index) override;
  void SetIntParam(Integer index, NativeInt value) override;
  double GetFltParam(Integer index) override;
  void SetFltParam(Integer index, double value) override;
  TText* GetStrParam(Integer index) override;
  Pointer GetPtrParam(Integer index) override;
  void SetPtrParam(Integer index, Pointer value) override;

  // ---- IProcessor: the operations with behaviour
  TText* PushStrParam() override { return &FStubStr; }
  TText* PopStrParam() override { return &FStubStr; }
  void ClearResult() override;
  void CheckParamCount(Integer count) override;
  TComPtr<IClientSession> GetSession() override { return FSession; }
  Pointer GetInfo() override { return FInfo; }
  void SetInfo(Pointer value) override { FInfo = value; }
  WordBool GetBoolRes() override { return FRes.Int != 0 ? -1 : 0; }
  void SetBoolRes(WordBool value) override { FRes.Int = value ? 1 : 0; }

  // ---- IProcessor: the script machine's own work, answered neutrally
  Integer GetMainResultType() override { return 0; }
  NativeInt GetMainIntResult() override { return 0; }
  void SetMainIntResult(NativeInt) override {}
  double GetMainFltResult() override { return 0.0; }
  void SetMainFltResult(double) override {}
  AnsiString GetMainStrResult() override { return AnsiString(); }
  void SetMainStrResult(const AnsiString&) override {}
  Pointer GetMainPtrResult() override { return nullptr; }
  void SetMainPtrResult(Pointer) override {}
  Integer GetMainParamType(Integer) override { return 0; }
  Integer GetMainParamCount() override { return 0; }
  NativeInt GetMainIntParam(Integer) override { return 0; }
  void SetMainIntParam(Integer, NativeInt) override {}
  double GetMainFltParam(Integer) override { return 0.0; }
  void SetMainFltParam(Integer, double) override {}
  AnsiString GetMainStrParam(Integer) override { return AnsiString(); }
  void SetMainStrParam(Integer, const AnsiString&) override {}
  Pointer GetMainPtrParam(Integer) override { return nullptr; }
  void SetMainPtrParam(Integer, Pointer) override {}
  WordBool CreateChildProcessor(TComPtr<IProcessor>& processor) override;
  void LoadCode(plat::IStream*) override {}
  WordBool InitProcess() override { return 0; }
  WordBool DoneProcess() override { return 0; }
  void ExecCode() override {}
  void ExecProc(Integer, Integer) override {}
  void CheckObj(Pointer) override {}
  void GetResult(Integer, Integer, Integer) override {}
  void SetResult(Integer, Integer, Integer) override {}
  void PushInt(NativeInt) override {}
  void PushFlt(double) override {}
  void PushPtr(Pointer) override {}
  NativeInt PopInt() override { return 0; }
  double PopFlt() override { return 0.0; }
  Pointer PopPtr() override { return nullptr; }
  WordBool GetWatching() override { return 0; }
  void DisableWatch() override {}
  void InitLocalStack(Integer) override {}
  void DoneLocalStack(Integer) override {}
  void InheritedGetResult(Integer, Integer, Integer) override {}
  void InheritedSetResult(Integer, Integer, Integer) override {}
  Integer GetCodeID() override { return 0; }
  Integer GetCodePos() override { return 0; }
  void RegisterObject(Pointer) override {}
  void UnregisterObject(Pointer) override {}
  bool* GetStopFlag() override { return nullptr; }

 private:
  TParamInfo* Param(Integer index) const;

  std::vector<std::unique_ptr<TParamInfo>> FParams;
  Pointer FObj = nullptr;
  TParamInfo FRes;
  TComPtr<IClientSession> FSession;
  TFrameObjects FObjects = TFrameObjects::Placed;
  Pointer FInfo = nullptr;
  TText FStubStr;
};

// The type code of a date parameter.
constexpr Integer ParamTypeDate = 2400;

// Reports parameters into the "Params" column of the member row being
// written: afterwards it holds the 1-based position of the first date
// parameter, or minus the number of parameters when there is none. Not
// counted: its creator frees it.
class TParamMapper : public plat::TObject, public IParamMapper {
 public:
  explicit TParamMapper(IRelation* members = nullptr) : FMembers(members) {}
  plat::HRESULT QueryInterface(const TGUID&, void** obj) override;
  Integer _AddRef() override { return 0; }
  Integer _Release() override { return 0; }
  void MapParam(const char* paramName, Integer paramType) override;

 private:
  IRelation* FMembers = nullptr;
};

// Marks a member whose last parameter's name begins with "[" or whose only
// parameter is a date with "Params" 1, any other member with parameters -1.
// Counted.
class TParamChecker : public plat::TInterfaced<plat::TInterfacedObject, IParamMapper> {
 public:
  explicit TParamChecker(IRelation* members = nullptr) : FMembers(members) {}
  void MapParam(const char* paramName, Integer paramType) override;

 private:
  IRelation* FMembers = nullptr;
};

}  // namespace qrv
