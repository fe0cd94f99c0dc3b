#include "BuiltinLists.h"

#include "AnsiStrings.h"
#include "BuiltinDispatch.h"
#include "StrUtils.h"

#include <string>

namespace qrv::abl {

namespace {

constexpr Integer gpNewList = 1011;
enum TListMember : Integer { lmDisplay = 1190, lmItem = 1191, lmCount = 1192, lmAdd = 1193 };

// The text split into lines, at the separator too (without regard to
// case) when one is given; the arguments after it become the lines'
// values, one per line while lines last.
void NewList(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* list = plat::Construct<TAnsiStrings>();
  ReturnOwned(call, list);
  AnsiString text = call.TextParam(0);
  if (text.empty()) return;
  const AnsiString separator = call.TextParam(1);
  if (call.ParamCount >= 2 && !separator.empty()) ReplaceText(text, separator, "\r\n");
  list->SetTextStr(text);
  for (Integer i = 2; i < call.ParamCount && i - 2 < list->Count(); ++i)
    list->PutObjectValue(i - 2, reinterpret_cast<NativeInt>(call.Processor.GetPtrParam(i)));
}

}  // namespace

bool ListsGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpNewList: NewList(call); return true;
    default: return false;
  }
}

bool ListGet(TBuiltinCall& call) {
  if (call.Index < lmDisplay || call.Index > lmAdd) return false;
  auto* list = call.As<TAnsiStrings>();
  TProcessor& p = call.Processor;
  if (!list) {
    p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case lmDisplay: p.SetStrReg(rgRes, ("Count: " + std::to_string(list->Count())).c_str()); break;
    case lmItem: p.SetStrReg(rgRes, list->Get(call.PositionParam(0)).c_str()); break;
    case lmCount: p.SetIntResult(list->Count()); break;
    default:
      if (!call.Watching()) p.SetIntResult(list->AddObjectValue(call.TextParam(0), p.GetIntParam(1)));
      break;
  }
  return true;
}

bool ListSet(TBuiltinCall& call) {
  auto* list = call.As<TAnsiStrings>();
  switch (call.Index) {
    case lmItem:
      if (list) {
        const char* text = call.Processor.GetStrReg(rgRes);
        list->Put(call.PositionParam(0), text ? text : "");
      }
      return true;
    default: return false;
  }
}

bool IsListObject(const TLiveObject& object) { return dynamic_cast<TAnsiStrings*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
