// Interfaces between the script machine and everything it calls: a value's
// view as a script value (IABLCastType), the call frame of an external call
// (IScriptResult, IScriptParams, IProcessor) and the callback through which a
// module reports the parameters of its script members (IParamMapper). A
// value's type is a number: none 0, integer 1, float 2, text 3, object 4. Operations stand in
// slot order; modules in other libraries call through them.
#pragma once
#include "ComStream.h"
#include "ProjectX.h"

namespace qrv {

// A node (or other object) read as a script value.
struct IABLCastType : IInterface {
  static constexpr TGUID IID = "{4F014F32-DEBC-4CD1-BBAE-3176ABB71D9D}"_guid;
  using Parent = IInterface;
  virtual void _StrVal(TText* text) = 0;  // 0
  virtual double _FltVal() = 0;           // 1
  virtual Int64 _IntVal() = 0;            // 2
  virtual WordBool _IsText() = 0;         // 3
};

// The object of a call and its result.
struct IScriptResult : IInterface {
  static constexpr TGUID IID = "{529F2286-6EDD-4D93-93B4-BEAD0868F94B}"_guid;
  using Parent = IInterface;
  virtual Pointer GetObj() = 0;                      // 0
  virtual void SetObj(Pointer value) = 0;            // 1
  virtual Integer GetResultType() = 0;               // 2
  virtual NativeInt GetIntResult() = 0;              // 3
  virtual void SetIntResult(NativeInt value) = 0;    // 4
  virtual double GetFltResult() = 0;                 // 5
  virtual void SetFltResult(double value) = 0;       // 6
  virtual TText* GetStrResult() = 0;                 // 7
  virtual Pointer GetPtrResult() = 0;                // 8
  virtual void SetPtrResult(Pointer value) = 0;      // 9
};

// The arguments of a call; parameter 0 is the one pushed last.
struct IScriptParams : IScriptResult {
  static constexpr TGUID IID = "{60313DF7-9936-4BE3-8EB1-20F256491AF3}"_guid;
  using Parent = IScriptResult;
  virtual Integer GetParamType(Integer index) = 0;                 // 10
  virtual NativeInt GetIntParam(Integer index) = 0;                // 11
  virtual void SetIntParam(Integer index, NativeInt value) = 0;    // 12
  virtual double GetFltParam(Integer index) = 0;                   // 13
  virtual void SetFltParam(Integer index, double value) = 0;       // 14
  virtual TText* GetStrParam(Integer index) = 0;                   // 15
  virtual Pointer GetPtrParam(Integer index) = 0;                  // 16
  virtual void SetPtrParam(Integer index, Pointer value) = 0;      // 17
};

// The call frame of the script machine, also offered by stand-alone frames
// that answer the machine-only operations with neutral values.
struct IProcessor : IScriptParams {
  static constexpr TGUID IID = "{9AD8628A-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
  using Parent = IScriptParams;
  virtual Integer GetMainResultType() = 0;                                        // 18
  virtual NativeInt GetMainIntResult() = 0;                                       // 19
  virtual void SetMainIntResult(NativeInt value) = 0;                             // 20
  virtual double GetMainFltResult() = 0;                                          // 21
  virtual void SetMainFltResult(double value) = 0;                                // 22
  virtual AnsiString GetMainStrResult() = 0;                                      // 23
  virtual void SetMainStrResult(const AnsiString& value) = 0;                     // 24
  virtual Pointer GetMainPtrResult() = 0;                                         // 25
  virtual void SetMainPtrResult(Pointer value) = 0;                               // 26
  virtual Integer GetMainParamType(Integer index) = 0;                            // 27
  virtual Integer GetMainParamCount() = 0;                                        // 28
  virtual NativeInt GetMainIntParam(Integer index) = 0;                           // 29
  virtual void SetMainIntParam(Integer index, NativeInt value) = 0;               // 30
  virtual double GetMainFltParam(Integer index) = 0;                              // 31
  virtual void SetMainFltParam(Integer index, double value) = 0;                  // 32
  virtual AnsiString GetMainStrParam(Integer index) = 0;                          // 33
  virtual void SetMainStrParam(Integer index, const AnsiString& value) = 0;       // 34
  virtual Pointer GetMainPtrParam(Integer index) = 0;                             // 35
  virtual void SetMainPtrParam(Integer index, Pointer value) = 0;                 // 36
  virtual WordBool CreateChildProcessor(TComPtr<IProcessor>& processor) = 0;      // 37
  virtual void LoadCode(plat::IStream* stream) = 0;                               // 38
  virtual WordBool InitProcess() = 0;                                             // 39
  virtual WordBool DoneProcess() = 0;                                             // 40
  virtual void ExecCode() = 0;                                                    // 41
  virtual void ExecProc(Integer address, Integer paramCount) = 0;                 // 42
  virtual void CheckObj(Pointer value) = 0;                                       // 43
  virtual void GetResult(Integer index, Integer objType, Integer paramCount) = 0;  // 44
  virtual void SetResult(Integer index, Integer objType, Integer paramCount) = 0;  // 45
  virtual void PushInt(NativeInt value) = 0;                                      // 46
  virtual void PushFlt(double value) = 0;                                         // 47
  virtual TText* PushStrParam() = 0;                                              // 48
  virtual void PushPtr(Pointer value) = 0;                                        // 49
  virtual NativeInt PopInt() = 0;                                                 // 50
  virtual double PopFlt() = 0;                                                    // 51
  virtual TText* PopStrParam() = 0;                                               // 52
  virtual Pointer PopPtr() = 0;                                                   // 53
  virtual void ClearResult() = 0;                                                 // 54
  virtual WordBool GetWatching() = 0;                                             // 55
  virtual void DisableWatch() = 0;                                                // 56
  virtual void InitLocalStack(Integer delta) = 0;                                 // 57
  virtual void DoneLocalStack(Integer delta) = 0;                                 // 58
  virtual void CheckParamCount(Integer count) = 0;                                // 59
  virtual void InheritedGetResult(Integer index, Integer objType, Integer paramCount) = 0;  // 60
  virtual void InheritedSetResult(Integer index, Integer objType, Integer paramCount) = 0;  // 61
  virtual Integer GetCodeID() = 0;                                                // 62
  virtual Integer GetCodePos() = 0;                                               // 63
  virtual TComPtr<IClientSession> GetSession() = 0;                               // 64
  virtual Pointer GetInfo() = 0;                                                  // 65
  virtual void SetInfo(Pointer value) = 0;                                        // 66
  virtual WordBool GetBoolRes() = 0;                                              // 67
  virtual void SetBoolRes(WordBool value) = 0;                                    // 68
  virtual void RegisterObject(Pointer object) = 0;                                // 69
  virtual void UnregisterObject(Pointer object) = 0;                              // 70
  virtual bool* GetStopFlag() = 0;                                                // 71
};

// The script error for an object argument that names no live script object,
// whether the machine or a module finds it out.
inline constexpr char BadObjectRefText[] = "Недопустимая ссылка на объект";

// The objects a frame's script may hold, for a module about to touch an
// object argument: a script can put any address into an object variable.
// The script machine's frames answer it, and so does the stand-alone frame
// as its builder tells it.
struct IScriptObjects : IInterface {
  static constexpr TGUID IID = "{3C5E2A71-8B4D-4F19-A6E2-5D7C9B0E1F42}"_guid;
  using Parent = IInterface;
  // The object at address when the script may use it; nil otherwise.
  virtual plat::TObject* LiveObject(Pointer address) = 0;  // 0
};

// Receives, one call per parameter, the parameters of the member just described.
struct IParamMapper : IInterface {
  static constexpr TGUID IID = "{9AD8628C-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual void MapParam(const char* paramName, Integer paramType) = 0;  // 0
};

// A configuration's mapper of script object types, kept by the script
// utility module; it also holds the configuration's calculation-period map.
struct IABLMapper : IInterface {
  static constexpr TGUID IID = "{1224EF01-C476-11D4-A59A-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual WordBool GetObjTypeModule(Integer objType, TGUID& clsid) = 0;                   // 0
  virtual AnsiString GetObjTypeName(Integer objType) = 0;                                 // 1
  virtual void GetModuleObjTypeName(AnsiString& name, IClientSession* session, Integer objType,
                                    const AnsiString& moduleCLSID) = 0;                   // 2
  virtual Integer GetModuleObjType(IClientSession* session, const AnsiString& typeName,
                                   const AnsiString& moduleCLSID) = 0;                    // 3
  virtual Integer TemporaryObject(IClientSession* session, const char* text) = 0;         // 4
  // The name of the session's temporary object id into text (when given);
  // the text is cleared when the session has no such object.
  virtual void TempObjectName(IClientSession* session, Integer id, TText* text) = 0;      // 5
  // The 14 stored bytes of the calculation-period map, or nil.
  virtual const plat::Byte* GetCalcRangeConfig() = 0;                                     // 6
  // The configuration's script types (columns "Ident", "Index", "InhObj",
  // "ModuleID", "Info", "CLSID"), a list of the caller's own; false when
  // there is none (list then left as it was).
  virtual WordBool GetTypeList(TComPtr<IRelation>& list) {                                // 7
    (void)list;
    return 0;
  }
  // Forgets every script type learnt so far, kept on disk and in memory;
  // the next question maps each module's names again.
  virtual void TypeListChanged() {}                                                       // 8
};

}  // namespace qrv
