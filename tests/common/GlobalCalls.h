// Calls of the library's global procedures as a compiled program makes
// them: the arguments pushed last to first, the call through the
// processor's dispatcher, and what the call left behind (the result and the
// arguments' texts and numbers, which in/out arguments change).
#pragma once
#include "Processor.h"

#include <initializer_list>
#include <span>
#include <vector>

namespace qrv::abl::test {

// An argument: an integer, a float, a text or an object.
struct TCallArg {
  TCallArg(int value) : Int(value) {}                       // NOLINT: an integer is an argument
  TCallArg(Int64 value) : Int(value) {}                     // NOLINT: so is a wide one
  TCallArg(double value) : Flt(value), Kind(vtFloat) {}     // NOLINT: and a float
  TCallArg(const char* value) : Text(value), Kind(vtChars) {}  // NOLINT: and a text
  TCallArg(Pointer value) : Ptr(value), Kind(vtObj) {}      // NOLINT: and an object
  Int64 Int = 0;
  double Flt = 0;
  AnsiString Text;
  Pointer Ptr = nullptr;
  TValueType Kind = vtInt;
};

struct TCallOutcome {
  AnsiString Text;  // the result register's text
  Int64 Int = 0;
  double Flt = 0;
  Pointer Ptr = nullptr;
  std::vector<AnsiString> ParamTexts;  // the arguments after the call
  std::vector<Int64> ParamInts;
  std::vector<double> ParamFlts;
};

// Reads (get) or assigns (set, the value already in the result register)
// the global procedure number with the arguments.
inline TCallOutcome CallGlobal(TProcessor& p, Integer number, std::span<const TCallArg> args, bool get = true) {
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
    switch (it->Kind) {
      case vtFloat: p.PushFlt(it->Flt); break;
      case vtChars: p.PushStr(it->Text.c_str()); break;
      case vtObj: p.PushPtr(it->Ptr); break;
      default: p.PushInt(it->Int); break;
    }
  }
  const auto count = static_cast<Integer>(args.size());
  // The arguments leave the stack also when the call raises.
  struct TPopRest {
    TProcessor& P;
    Integer Left;
    ~TPopRest() {
      for (; Left > 0; --Left) P.Pop();
    }
  } pop{p, count};
  if (get) p.GetResult(number, 0, count);
  else p.SetResult(number, 0, count);
  TCallOutcome outcome;
  const char* text = p.GetStrReg(rgRes);
  outcome.Text = text ? text : "";
  outcome.Int = p.IntResult();
  outcome.Flt = p.FltResult();
  outcome.Ptr = p.PtrResult();
  // Argument 0 is on top.
  for (; pop.Left > 0; --pop.Left) {
    const TStackVal& top = p.TopSlot();
    const char* param = top.StrVal.AsAnsiChar();
    outcome.ParamTexts.push_back(param ? param : "");
    outcome.ParamInts.push_back(top.IntVal);
    outcome.ParamFlts.push_back(top.FltVal);
    p.Pop();
  }
  return outcome;
}

inline TCallOutcome CallGlobal(TProcessor& p, Integer number, std::initializer_list<TCallArg> args,
                               bool get = true) {
  return CallGlobal(p, number, std::span<const TCallArg>(args.begin(), args.size()), get);
}

// Assigns a text to an assignable global procedure.
inline void AssignGlobalText(TProcessor& p, Integer number, const char* value) {
  p.SetStrReg(rgRes, value);
  CallGlobal(p, number, {}, false);
}

}  // namespace qrv::abl::test
