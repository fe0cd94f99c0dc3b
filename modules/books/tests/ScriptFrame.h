// Calls into a module's script names as the script machine makes them: a
// call frame that knows the types of its values, the arguments a test puts
// into it, and a frame that plays a debugger's watch.
#pragma once
#include <functional>
#include "ParamProcessor.h"
#include "ProjectModule.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "ServerX.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace bookstest {

// One argument of a call: a text, an integer, a float or an object.
struct TArg {
  const char* Text = nullptr;
  plat::NativeInt Int = 0;
  double Flt = 0;
  bool IsFlt = false;
  plat::Pointer Ptr = nullptr;
};

// A call frame that knows the types of its values, as the script machine's
// does: the arguments' as the test sets them, the result's as the module
// sets it.
class TTypedFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  plat::Integer GetParamType(plat::Integer index) override {
    return index >= 0 && index < static_cast<plat::Integer>(Types.size()) ? Types[static_cast<size_t>(index)] : 0;
  }
  plat::Integer GetResultType() override { return ResultType; }
  void SetIntResult(plat::NativeInt value) override {
    ResultType = qrv::stInteger;
    TParamProcessor::SetIntResult(value);
  }
  void SetFltResult(double value) override {
    ResultType = qrv::stFloat;
    TParamProcessor::SetFltResult(value);
  }
  void SetPtrResult(plat::Pointer value) override {
    ResultType = qrv::stObject;
    TParamProcessor::SetPtrResult(value);
  }
  qrv::TText* GetStrResult() override {
    ResultType = qrv::stString;
    return TParamProcessor::GetStrResult();
  }
  void ClearResult() override {
    ResultType = 0;
    TParamProcessor::ClearResult();
  }
  std::vector<plat::Integer> Types;
  plat::Integer ResultType = 0;
};

// A frame evaluated for a debugger's watch; counts the watches refused.
class TWatchFrame : public TTypedFrame {
 public:
  using TTypedFrame::TTypedFrame;
  plat::WordBool GetWatching() override { return -1; }
  void DisableWatch() override { ++Disabled; }
  plat::Integer Disabled = 0;
};

// A frame of the session's script, on the object obj, with args.
template <class Frame = TTypedFrame>
plat::TComPtr<qrv::IProcessor> MakeFrame(qrv::IClientSession* session, plat::Pointer obj,
                                         std::initializer_list<TArg> args) {
  auto* typed = plat::Construct<Frame>(session);
  plat::TComPtr<qrv::IProcessor> frame(typed);
  frame->SetObj(obj);
  frame->CheckParamCount(static_cast<plat::Integer>(args.size()));
  plat::Integer i = 0;
  for (const TArg& arg : args) {
    if (arg.Text)
      frame->GetStrParam(i)->Assign(plat::AnsiString(arg.Text));
    else if (arg.IsFlt)
      frame->SetFltParam(i, arg.Flt);
    else if (arg.Ptr)
      frame->SetPtrParam(i, arg.Ptr);
    else
      frame->SetIntParam(i, arg.Int);
    typed->Types.push_back(arg.Text     ? qrv::stString
                           : arg.IsFlt ? qrv::stFloat
                           : arg.Ptr   ? qrv::stObject
                                       : qrv::stInteger);
    ++i;
  }
  return frame;
}

// The module's script names, as the script processor binds them.
inline plat::TComPtr<qrv::IImplementator> ScriptNamesOf(qrv::IProjectModule* module) {
  plat::TComPtr<qrv::IImplementator> names;
  EXPECT_TRUE(plat::SUCCEEDED(module->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  return names;
}

// The result as its type shows it: a number, a float, a text, "#key" for
// an object and "" for none.
inline plat::AnsiString ResultText(qrv::IProcessor* p) {
  switch (p->GetResultType()) {
    case qrv::stInteger: return std::to_string(p->GetIntResult());
    case qrv::stFloat: return std::to_string(p->GetFltResult());
    case qrv::stString: return p->GetStrResult()->AsAnsiString();
    default: return p->GetPtrResult() ? "#" + std::to_string(qrv::AsKey(p->GetPtrResult())) : plat::AnsiString();
  }
}

// One member of a module's script names called on a frame of the session's
// script over obj with args: the result read (its frame handed back) or a
// value assigned, which set puts into the frame's result first.
template <class Frame = TTypedFrame>
plat::TComPtr<qrv::IProcessor> GetMember(qrv::IProjectModule* module, qrv::IClientSession* session,
                                         plat::Integer member, plat::Integer objType, plat::Pointer obj,
                                         std::initializer_list<TArg> args) {
  plat::TComPtr<qrv::IProcessor> frame = MakeFrame<Frame>(session, obj, args);
  ScriptNamesOf(module)->GetResult(frame.Get(), member, static_cast<plat::Word>(objType),
                                   static_cast<plat::Word>(args.size()));
  return frame;
}

inline void SetMember(qrv::IProjectModule* module, qrv::IClientSession* session, plat::Integer member,
                      plat::Integer objType, plat::Pointer obj, const std::function<void(qrv::IProcessor*)>& set,
                      std::initializer_list<TArg> args) {
  plat::TComPtr<qrv::IProcessor> frame = MakeFrame(session, obj, args);
  set(frame.Get());
  ScriptNamesOf(module)->SetResult(frame.Get(), member, static_cast<plat::Word>(objType),
                                   static_cast<plat::Word>(args.size()));
}

// What a test assigns: a number or a text put into the frame's result.
inline std::function<void(qrv::IProcessor*)> IntValue(plat::NativeInt value) {
  return [value](qrv::IProcessor* p) { p->SetIntResult(value); };
}
inline std::function<void(qrv::IProcessor*)> StrValue(const plat::AnsiString& value) {
  return [value](qrv::IProcessor* p) { p->GetStrResult()->Assign(value); };
}

// A client's object picker answered as a user who chose the object ref.
inline bool AnswerChosen(qrv::IXMLRequest* request, plat::Integer ref) {
  plat::TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_BoolVal("Result", plat::WordTrue);
  result->Set_IntVal("ObjRef", ref);
  return true;
}

}  // namespace bookstest
