// Calls of a module's script names through the stand-alone call frame, as
// the script machine makes them, and the names a module declares, for the
// tests of the modules that publish script names.
#pragma once
#include "DataList.h"
#include "Mapper.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "UText.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace scripttest {

using plat::AnsiString;
using plat::Integer;

// An argument: a number (also an object or a date), a text or an object.
struct TScriptArg {
  TScriptArg(Integer value) : Number(value) {}                  // NOLINT: a number is an argument
  TScriptArg(const char* value) : Text(value), IsText(true) {}  // NOLINT: so is a text
  TScriptArg(plat::TObject* value) : Object(value) {}           // NOLINT: and an object
  Integer Number = 0;
  AnsiString Text;
  bool IsText = false;
  plat::TObject* Object = nullptr;
};

inline void FillFrame(qrv::TParamProcessor* frame, Integer object, std::initializer_list<TScriptArg> args) {
  frame->SetObj(qrv::AsPointer(object));
  frame->CheckParamCount(static_cast<Integer>(args.size()));
  Integer i = 0;
  for (const TScriptArg& arg : args) {
    if (arg.IsText) {
      frame->GetStrParam(i)->Assign(arg.Text);
    } else if (arg.Object) {
      frame->SetPtrParam(i, arg.Object);
    } else {
      frame->SetIntParam(i, arg.Number);
      frame->SetPtrParam(i, qrv::AsPointer(arg.Number));
    }
    ++i;
  }
}

// A frame of a debugger's watch, which tells when it is switched off.
class TWatchFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  bool Disabled = false;
  plat::WordBool GetWatching() override { return plat::WordTrue; }
  void DisableWatch() override { Disabled = true; }
};

// The result of a call as text: a text, "#key" of an object, a float or
// the integer.
inline AnsiString FrameResult(qrv::TParamProcessor* frame) {
  if (!frame->GetStrResult()->IsEmpty()) return frame->GetStrResult()->AsAnsiString();
  if (frame->GetPtrResult()) return "#" + std::to_string(qrv::AsKey(frame->GetPtrResult()));
  if (frame->GetFltResult() != 0.0) return std::to_string(frame->GetFltResult());
  return std::to_string(frame->GetIntResult());
}

// An assigned value in the frame's result: a number as integer, float and
// object, a text as text.
inline void SetFrameValue(qrv::TParamProcessor* frame, const TScriptArg& value) {
  if (value.IsText) {
    frame->GetStrResult()->Assign(value.Text);
  } else {
    frame->SetIntResult(value.Number);
    frame->SetPtrResult(qrv::AsPointer(value.Number));
    frame->SetFltResult(value.Number);
  }
}

// What a module declares: its types as "name=number/inherited" in order,
// and its members as "type:name" -> "number|ro/rw|result type".
struct TDeclared {
  std::vector<AnsiString> Types;
  // Each type's number as the module passed it: the option word (the
  // mapper's "Info") in the upper half.
  std::vector<Integer> TypeWords;
  std::map<AnsiString, AnsiString> Members;
  std::vector<Integer> Globals;  // the numbers of the global names, in order
};

inline TDeclared Declared(qrv::IImplementator* names) {
  plat::TOwned<qrv::TDataList> types(plat::Construct<qrv::TDataList>("Types"));
  plat::TOwned<qrv::TDataList> members(plat::Construct<qrv::TDataList>("Members"));
  qrv::TABLParamHandler::InitImplRelations(types.get(), members.get());
  names->MapIdentifiers(nullptr, types.get(), members.get(), nullptr);
  TDeclared declared;
  for (Integer i = 0; i < types->Count(); ++i) {
    types->SetRecordIndex(i);
    declared.Types.push_back(types->Get_Sector(0)->Get_AsString() + "=" + types->Get_Sector(1)->Get_AsString() + "/" +
                             types->Get_Sector(2)->Get_AsString());
    declared.TypeWords.push_back(types->Get_Sector(1)->Get_AsInteger() + 65536 * types->Get_Sector(4)->Get_AsInteger());
  }
  for (Integer i = 0; i < members->Count(); ++i) {
    members->SetRecordIndex(i);
    const Integer number = members->Get_Sector(2)->Get_AsInteger() & 0xFFFF;
    if (members->Get_Sector(0)->Get_AsInteger() == 0) declared.Globals.push_back(number);
    declared.Members[members->Get_Sector(0)->Get_AsString() + ":" + members->Get_Sector(1)->Get_AsString()] =
        std::to_string(number) + "|" + (members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" +
        members->Get_Sector(4)->Get_AsString();
  }
  return declared;
}

}  // namespace scripttest
