// Members of built-in types called on an object as a compiled call reaches
// them: the arguments pushed, the member read or assigned through the
// processor's dispatcher, the arguments popped again.
#pragma once
#include "Processor.h"

#include <vector>

namespace qrv::abl::test {

constexpr Word FieldType = 1170;

// One argument of a call: an integer, a float, a text or an object.
struct TArg {
  enum { Int, Flt, Str, Obj } Kind = Int;
  Int64 I = 0;
  double F = 0;
  AnsiString S;
  void* P = nullptr;
};
inline TArg IntArg(Int64 v) { return {TArg::Int, v}; }
inline TArg StrArg(const AnsiString& v) { return {TArg::Str, 0, 0, v}; }
inline TArg ObjArg(void* v) { return {TArg::Obj, 0, 0, {}, v}; }

class TMemberCalls {
 public:
  void Push(const std::vector<TArg>& args) {
    // The first argument is pushed last.
    for (auto it = args.rbegin(); it != args.rend(); ++it) switch (it->Kind) {
        case TArg::Int: P.PushInt(it->I); break;
        case TArg::Flt: P.PushFlt(it->F); break;
        case TArg::Str: P.PushStrParam()->Assign(it->S); break;
        case TArg::Obj: P.PushPtr(it->P); break;
      }
  }
  void Pop(size_t count) {
    for (size_t i = 0; i < count; ++i) P.Pop();
  }
  // The arguments are popped also when the member raises.
  template <class F>
  void Call(void* obj, const std::vector<TArg>& args, F call) {
    P.Obj = obj;
    Push(args);
    struct TPopped {
      TMemberCalls& Calls;
      size_t Count;
      ~TPopped() { Calls.Pop(Count); }
    } popped{*this, args.size()};
    call();
  }
  void Get(void* obj, Integer member, const std::vector<TArg>& args = {}, Word type = FieldType) {
    Call(obj, args, [&] { P.GetResult(member, type, static_cast<Integer>(args.size())); });
  }
  // Assigns what the result register holds (the caller puts it there).
  void Assign(void* obj, Integer member, const std::vector<TArg>& args = {}, Word type = FieldType) {
    Call(obj, args, [&] { P.SetResult(member, type, static_cast<Integer>(args.size())); });
  }
  Int64 GetInt(void* obj, Integer member, const std::vector<TArg>& args = {}, Word type = FieldType) {
    Get(obj, member, args, type);
    return P.IntResult();
  }
  AnsiString GetText(void* obj, Integer member, const std::vector<TArg>& args = {}, Word type = FieldType) {
    Get(obj, member, args, type);
    return P.StrResult()->AsAnsiString();
  }

  TProcessor P;
};

}  // namespace qrv::abl::test
