// What the library's tests share: a session in memory with the library's
// names (the test host's), a module of the configuration built on the
// framework's own module class, a section for the constants, and a
// processor that records the external calls a compiled program makes.
#pragma once
#include "AblLibHost.h"
#include "DataList.h"
#include "Library.h"
#include "Processor.h"
#include "ProjectModule.h"

#include <functional>
#include <mutex>
#include <vector>

namespace qrv::abl::test {

// A module whose script side and objects the tests drive through its events.
class TpmFake : public TElementImpl<TpmFake, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "fake"; }
};

struct TFreeModule {
  void operator()(TProjectModule* module) const { plat::Free(module); }
};
using TModulePtr = std::unique_ptr<TpmFake, TFreeModule>;

inline TModulePtr NewModule(Word moduleID) {
  TModulePtr module(plat::Construct<TpmFake>());
  module->SetModuleID(moduleID);
  return module;
}

// The active section of a session: a caption and the module behind it.
class TFakeSection : public plat::TInterfaced<plat::TInterfacedObject, IProjectSection> {
 public:
  TFakeSection(const AnsiString& caption, IImplementator* implementator)
      : FCaption(caption), FImplementator(implementator) {}
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override {
    if (iid == IImplementator::IID && FImplementator) {
      FImplementator->_AddRef();
      *obj = FImplementator.Get();
      return plat::S_OK;
    }
    return TInterfacedObject::ObjQueryInterface(iid, obj);
  }
  void InitItf(IClientSession*) override {}
  void DoneItf() override {}
  WordBool CheckAction(Integer, Integer) override { return 0; }
  WordBool HandleRequest(IXMLRequest*) override { return 0; }
  AnsiString Get_Caption() override { return FCaption; }
  void Set_Caption(const AnsiString& value) override { FCaption = value; }
  Integer Get_PageID() override { return 0; }
  void Set_PageID(Integer) override {}
  void GetMembers(IXMLNodes*) override {}
  TComPtr<IClientSession> Get_Session() override { return nullptr; }
  NativeInt Get_ABLHandle() override { return 0; }
  WordBool GetRefreshParams(IXMLNodes*) override { return 0; }
  void SetDialogParams(IXMLNodes*) override {}

 private:
  AnsiString FCaption;
  TComPtr<IImplementator> FImplementator;
};

// One external call as the processor raised it.
struct TSeenCall {
  bool Get = true;
  Integer Index = 0;
  Integer ObjType = 0;
  Integer ParamCount = 0;
  std::vector<TValueType> ParamTypes;
};

// The message of the error run raises; "(no error)" when it raises none.
template <class F>
AnsiString ErrorOf(F&& run) {
  try {
    run();
  } catch (const plat::Exception& e) {
    return e.Message();
  }
  return AnsiString("(no error)");
}

// The lines the process log gets while it lives (any thread), in order.
class TLogLines {
 public:
  TLogLines() : FPrevious(plat::WriteLogInfoProc.exchange(&Note)) {
    std::lock_guard<std::mutex> guard(Lock());
    Lines().clear();
  }
  ~TLogLines() { plat::WriteLogInfoProc.store(FPrevious); }
  TLogLines(const TLogLines&) = delete;
  TLogLines& operator=(const TLogLines&) = delete;
  std::vector<AnsiString> Seen() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Lines();
  }
  // Whether a line holds part.
  bool Has(const AnsiString& part) const {
    for (const AnsiString& line : Seen())
      if (line.find(part) != AnsiString::npos) return true;
    return false;
  }

 private:
  static void Note(const AnsiString&, const AnsiString& text, Integer, Integer) {
    std::lock_guard<std::mutex> guard(Lock());
    Lines().push_back(text);
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<AnsiString>& Lines() {
    static std::vector<AnsiString> lines;
    return lines;
  }
  plat::TWriteLogInfoProc FPrevious = nullptr;
};

// A session in memory and a compiler that knows the library's names.
class TLibSession {
 public:
  explicit TLibSession(const TLibOptions& options = TLibOptions()) : Host(options) {
    Host.Binder().Attach(Compiler, &Host.Context());
  }

  // The program's image; a compile error raises.
  TSegmentStream* Compile(const AnsiString& text) {
    Compiler.CompileText(text, 0, false);
    return Compiler.Code();
  }
  // Runs the compiled program on a processor of the session; atStart sets
  // its main parameters, atEnd sees the processor before the run ends (its
  // main result still there).
  void Run(TProcessor& processor, const std::function<void(TProcessor&)>& atEnd = nullptr,
           const std::function<void(TProcessor&)>& atStart = nullptr) {
    Host.Context().Bind(processor);
    processor.SetCode(Compiler.Code());
    processor.InitProcess();
    struct TDone {
      TProcessor& P;
      ~TDone() { P.DoneProcess(); }
    } done{processor};
    if (atStart) atStart(processor);
    processor.ExecCode();
    if (atEnd) atEnd(processor);
  }
  // Compiles text and runs it with the main parameters atStart sets; the
  // text result.
  AnsiString RunText(const AnsiString& text, const std::function<void(TProcessor&)>& atStart) {
    Compile(text);
    TProcessor processor;
    AnsiString result;
    Run(processor, [&result](TProcessor& p) { result = p.MainStrResult(); }, atStart);
    return result;
  }
  // The same for a program of an object and a text parameter.
  AnsiString RunText(const AnsiString& text, plat::TObject* object, const AnsiString& name) {
    return RunText(text, [object, &name](TProcessor& p) {
      p.SetMainPtrParam(0, object);
      p.SetMainStrParam(1, name);
    });
  }
  // The external calls of the compiled program, none of them served.
  std::vector<TSeenCall> Calls() {
    std::vector<TSeenCall> seen;
    TProcessor processor;
    Host.Context().Bind(processor);
    auto record = [&seen](TProcessor* p, Integer index, Word objType, Word paramCount, bool get) {
      TSeenCall call{get, index, objType, paramCount, {}};
      for (Integer i = 0; i < paramCount; ++i) call.ParamTypes.push_back(p->GetParamType(i));
      seen.push_back(call);
    };
    processor.OnGetExternalResult = [&](TProcessor* p, Integer i, Word t, Word c) { record(p, i, t, c, true); };
    processor.OnSetExternalResult = [&](TProcessor* p, Integer i, Word t, Word c) { record(p, i, t, c, false); };
    processor.SetCode(Compiler.Code());
    processor.InitProcess();
    processor.ExecCode();
    processor.DoneProcess();
    return seen;
  }

  TAblLibHost Host;
  TCompiler Compiler;
};

}  // namespace qrv::abl::test
