// The processor as other modules see it: the IProcessor interface, a thin
// object that forwards every operation to its processor. It is a separate
// object because the interface's names and result types (WordBool, type
// codes) differ from the processor's own operations of the same names.
#pragma once
#include "Processor.h"
#include "ScriptLending.h"

namespace qrv::abl {

class TProcessorItf final : public IProcessor, public IScriptObjects, public IScriptLending {
 public:
  explicit TProcessorItf(TProcessor& owner) : P(owner) {}

  plat::HRESULT QueryInterface(const plat::TGUID& iid, void** obj) override;
  Integer _AddRef() override { return P.ObjAddRef(); }
  Integer _Release() override { return P.ObjRelease(); }

  Pointer GetObj() override { return P.Obj; }
  void SetObj(Pointer value) override { P.Obj = value; }
  Integer GetResultType() override { return ValueTypeToCastType(P.ResultType()); }
  NativeInt GetIntResult() override { return P.IntResult(); }
  void SetIntResult(NativeInt value) override { P.SetIntResult(value); }
  double GetFltResult() override { return P.FltResult(); }
  void SetFltResult(double value) override { P.SetFltResult(value); }
  TText* GetStrResult() override { return P.StrResult(); }
  Pointer GetPtrResult() override { return P.PtrResult(); }
  void SetPtrResult(Pointer value) override { P.SetPtrResult(value); }
  Integer GetParamType(Integer index) override { return ValueTypeToCastType(P.GetParamType(index)); }
  NativeInt GetIntParam(Integer index) override { return P.GetIntParam(index); }
  void SetIntParam(Integer index, NativeInt value) override { P.SetIntParam(index, value); }
  double GetFltParam(Integer index) override { return P.GetFltParam(index); }
  void SetFltParam(Integer index, double value) override { P.SetFltParam(index, value); }
  TText* GetStrParam(Integer index) override { return P.GetStrParam(index); }
  Pointer GetPtrParam(Integer index) override { return P.GetPtrParam(index); }
  void SetPtrParam(Integer index, Pointer value) override { P.SetPtrParam(index, value); }
  Integer GetMainResultType() override { return ValueTypeToCastType(P.MainResultType()); }
  NativeInt GetMainIntResult() override { return P.MainIntResult(); }
  void SetMainIntResult(NativeInt value) override { P.SetMainIntResult(value); }
  double GetMainFltResult() override { return P.MainFltResult(); }
  void SetMainFltResult(double value) override { P.SetMainFltResult(value); }
  AnsiString GetMainStrResult() override { return P.MainStrResult(); }
  void SetMainStrResult(const AnsiString& value) override { P.SetMainStrResult(value); }
  Pointer GetMainPtrResult() override { return P.MainPtrResult(); }
  void SetMainPtrResult(Pointer value) override { P.SetMainPtrResult(value); }
  Integer GetMainParamType(Integer index) override { return ValueTypeToCastType(P.GetMainParamType(index)); }
  Integer GetMainParamCount() override { return P.MainParamCount(); }
  NativeInt GetMainIntParam(Integer index) override { return P.GetMainIntParam(index); }
  void SetMainIntParam(Integer index, NativeInt value) override { P.SetMainIntParam(index, value); }
  double GetMainFltParam(Integer index) override { return P.GetMainFltParam(index); }
  void SetMainFltParam(Integer index, double value) override { P.SetMainFltParam(index, value); }
  AnsiString GetMainStrParam(Integer index) override { return P.GetMainStrParam(index); }
  void SetMainStrParam(Integer index, const AnsiString& value) override { P.SetMainStrParam(index, value); }
  Pointer GetMainPtrParam(Integer index) override { return P.GetMainPtrParam(index); }
  void SetMainPtrParam(Integer index, Pointer value) override { P.SetMainPtrParam(index, value); }
  plat::WordBool CreateChildProcessor(plat::TComPtr<IProcessor>& processor) override {
    return P.CreateChildProcessor(processor) ? -1 : 0;
  }
  void LoadCode(plat::IStream* stream) override { P.LoadCode(stream); }
  plat::WordBool InitProcess() override { return P.InitProcess() ? -1 : 0; }
  plat::WordBool DoneProcess() override { return P.DoneProcess() ? -1 : 0; }
  void ExecCode() override { P.ExecCode(); }
  void ExecProc(Integer address, Integer paramCount) override { P.ExecProc(address, paramCount); }
  void CheckObj(Pointer value) override { P.CheckObj(value); }
  void GetResult(Integer index, Integer objType, Integer paramCount) override { P.GetResult(index, objType, paramCount); }
  void SetResult(Integer index, Integer objType, Integer paramCount) override { P.SetResult(index, objType, paramCount); }
  void PushInt(NativeInt value) override { P.PushInt(value); }
  void PushFlt(double value) override { P.PushFlt(value); }
  TText* PushStrParam() override { return P.PushStrParam(); }
  void PushPtr(Pointer value) override { P.PushPtr(value); }
  NativeInt PopInt() override { return P.PopInt(); }
  double PopFlt() override { return P.PopFlt(); }
  TText* PopStrParam() override { return P.PopStrParam(); }
  Pointer PopPtr() override { return P.PopPtr(); }
  void ClearResult() override { P.ClearResult(); }
  plat::WordBool GetWatching() override { return P.Watching ? -1 : 0; }
  void DisableWatch() override { P.DisableWatch(); }
  void InitLocalStack(Integer delta) override { P.InitLocalStack(delta); }
  void DoneLocalStack(Integer delta) override { P.DoneLocalStack(delta); }
  void CheckParamCount(Integer count) override { P.SetCheckParamCount(count); }
  void InheritedGetResult(Integer index, Integer objType, Integer paramCount) override {
    P.InheritedGetResult(index, objType, paramCount);
  }
  void InheritedSetResult(Integer index, Integer objType, Integer paramCount) override {
    P.InheritedSetResult(index, objType, paramCount);
  }
  Integer GetCodeID() override { return P.Code()->ID(); }
  Integer GetCodePos() override { return P.CodePos(); }
  plat::TComPtr<IClientSession> GetSession() override { return plat::TComPtr<IClientSession>(P.GetSession()); }
  Pointer GetInfo() override { return P.Info(); }
  void SetInfo(Pointer value) override { P.SetInfo(value); }
  plat::WordBool GetBoolRes() override { return P.BoolRes() ? -1 : 0; }
  void SetBoolRes(plat::WordBool value) override { P.SetBoolRes(value != 0); }
  void RegisterObject(Pointer object) override { P.RegisterObject(object); }
  void UnregisterObject(Pointer object) override { P.UnregisterObject(object); }
  bool* GetStopFlag() override;
  plat::TObject* LiveObject(Pointer address) override;
  void LendObject(plat::TObject* object) override;

 private:
  TProcessor& P;
};

}  // namespace qrv::abl
