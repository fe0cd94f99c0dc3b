// The external calls the machine answers without its host: the machine's
// own procedures (texts, numbers, dates, objects, stop, the last error),
// members of script-class instances and calls on automation objects.
#include "ABLObjects.h"
#include "CodePage.h"
#include "Com.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "Library.h"
#include "PrjUtils.h"
#include "SrvUtils.h"
#include "Variant.h"

#include <cstring>
#include <limits>

namespace qrv::abl {

namespace {

// Procedure numbers of object class 0.
enum TMachineProc : Integer {
  // The number of a procedure is its position in BuiltinNames: StrPos is 0, Halt is 19,
  // CreateObject is 33. Inserting a name in one list and not in the other would send every later
  // call to the wrong procedure. Numbers 26 to 32 have no enumerator here.
  mpStrPos = 0, mpStrLen, mpUpperCase, mpMessageBox, mpIntToStr, mpStrToInt, mpStrCopy, mpFltToStr,
  mpStrToFlt, mpEncodeDate, mpDecodeDate, mpEncodeTime, mpDecodeTime, mpNow, mpDateToStr, mpStrToDate,
  mpTimeToStr, mpStrToTime, mpRound, mpStop, mpCreateObject, mpFreeObjects, mpFormatFloat,
  mpFormatDateTime, mpLastError, mpLowerCase, mpNewClass = 33,
};

// Without a style the box is an information box; every box is system modal.
constexpr Integer AblDefaultBoxStyle = 64;
// Added to the style rather than replacing it: the default 64 reaches the handler as 4160.
constexpr Integer AblSystemModal = 4096;

// A null slot and a slot without characters both read as an empty text, so callers can build
// strings and views from the result without a check.
const char* AblText(const TText* t) {
  const char* s = t ? t->AsAnsiChar() : nullptr;
  return s ? s : "";
}

// Calendar parts arrive as 64-bit integers; one that no 16-bit part can
// hold must fail like any other invalid part, not wrap into a valid one.
Word AblDatePart(Int64 value) {
  // A plain cast would turn 67560 into 2024 (67560 - 65536) and accept it as a year.
  if (value < 0 || value > std::numeric_limits<Word>::max())
    throw plat::EConvertError("Недопустимое значение даты или времени: " + std::to_string(value));
  return static_cast<Word>(value);
}

// A radix outside 2 to 36 falls back to decimal instead of failing.
Integer AblRadix(Int64 value) {
  return value < 2 || value > 36 ? 10 : static_cast<Integer>(value);
}

}  // namespace

// The caller owns the bare pointer until it registers the object.
TABLOleObject* TProcessor::CreateOleObject(bool onClient) { return new TABLOleObject(onClient); }

// Only automation wrappers are counted here; null and objects of other classes fail the cast and
// are left alone.
void TProcessor::AddObjectRef(TObject* obj) {
  if (auto* wrapper = dynamic_cast<TABLOleObject*>(obj)) wrapper->AddRef();
}

// Runs one built-in by its number. Arguments are read from the parameter slots by position, and a
// value goes back through the result register. A number without a case does nothing, so the
// register keeps what it held.
void TProcessor::MachineGetResult(Integer index, Integer paramCount) {
  auto text = [this](Integer i) { return AblText(GetStrParam(i)); };
  auto word = [this](Integer i) { return AblDatePart(GetIntParam(i)); };
  switch (index) {
    case mpStrPos: {
      // Positions count bytes from 1, and 0 means not found: "b" in "abc" gives 2. The empty check
      // is needed because find reports an empty text at offset 0, which would come out as 1.
      const std::string_view what = text(0), where = text(1);
      const size_t at = what.empty() || where.empty() ? std::string_view::npos : where.find(what);
      SetIntResult(at == std::string_view::npos ? 0 : static_cast<Int64>(at) + 1);
      break;
    }
    case mpStrLen: SetIntResult(static_cast<Int64>(std::strlen(text(0)))); break;
    case mpUpperCase: StoreText(Reg(rgRes), plat::AnsiUpperCase(text(0))); break;
    case mpLowerCase: StoreText(Reg(rgRes), plat::AnsiLowerCase(text(0))); break;
    case mpMessageBox: ShowMessage(paramCount); break;
    case mpIntToStr:
      if (paramCount < 2) StoreText(Reg(rgRes), std::to_string(GetIntParam(0)));
      else StoreText(Reg(rgRes), Int64ToNSStr(GetIntParam(0), AblRadix(GetIntParam(1))));
      break;
    case mpStrToInt:
      if (paramCount < 2) SetIntResult(AnyCharsToNativeInt(text(0)));
      else SetIntResult(NSStrToInt64(text(0), AblRadix(GetIntParam(1))));
      break;
    case mpStrCopy: {
      const std::string_view s = text(0);
      // A start below 1 moves to 1 without shortening the count: start -1 with count 2 yields the
      // first two bytes.
      const Int64 start = GetIntParam(1) < 1 ? 1 : GetIntParam(1);
      const Int64 count = GetIntParam(2);
      // substr throws when the start lies past the end, so that case is answered with an empty
      // text first. A count that is too large needs no check, since substr stops at the end:
      // "abcdef" from 2 for 9 gives "bcdef".
      const bool empty = s.empty() || count <= 0 || start > static_cast<Int64>(s.size());
      StoreText(Reg(rgRes), empty ? std::string_view() : s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
      break;
    }
    case mpFltToStr: SetStrReg(rgRes, FloatToAnsiStr(GetFltParam(0)).c_str()); break;
    case mpStrToFlt: SetFltResult(AnyStrToFloat(text(0))); break;
    case mpEncodeDate: SetFltResult(plat::EncodeDate(word(0), word(1), word(2))); break;
    // The parts are returned through parameters 1 to 3, and the result register is not touched.
    case mpDecodeDate: {
      Word y = 0, m = 0, d = 0;
      plat::DecodeDate(GetFltParam(0), y, m, d);
      SetIntParam(1, y);
      SetIntParam(2, m);
      SetIntParam(3, d);
      break;
    }
    case mpEncodeTime: SetFltResult(plat::EncodeTime(word(0), word(1), word(2), word(3))); break;
    case mpDecodeTime: {
      Word h = 0, n = 0, s = 0, ms = 0;
      plat::DecodeTime(GetFltParam(0), h, n, s, ms);
      SetIntParam(1, h);
      SetIntParam(2, n);
      SetIntParam(3, s);
      // Milliseconds are optional: slot 4 is written only when the script passed a fifth
      // parameter.
      if (paramCount > 4) SetIntParam(4, ms);
      break;
    }
    case mpNow: SetFltResult(plat::Now()); break;
    case mpDateToStr: {
      const double date = GetFltParam(0);
      // Zero stands for no date and prints as empty. Times get no such treatment below, because
      // zero is a valid midnight.
      SetStrReg(rgRes, date == 0 ? "" : plat::DateToStr(date).c_str());
      break;
    }
    case mpStrToDate: SetFltResult(AnyStrToDate(AnsiString(text(0)))); break;
    case mpTimeToStr: SetStrReg(rgRes, plat::TimeToStr(GetFltParam(0)).c_str()); break;
    case mpStrToTime: SetFltResult(plat::StrToTime(text(0))); break;
    case mpRound: SetIntResult(AblRoundToInt64(GetFltParam(0))); break;
    case mpStop: Halt(); break;
    case mpCreateObject: NewOleObject(paramCount); break;
    case mpFreeObjects: FreeParamObjects(paramCount); break;
    case mpFormatFloat: SetStrReg(rgRes, AnsiFormatFloat(text(0), GetFltParam(1)).c_str()); break;
    case mpFormatDateTime: SetStrReg(rgRes, plat::FormatDateTime(text(0), GetFltParam(1)).c_str()); break;
    case mpLastError: SetStrReg(rgRes, FLastException.c_str()); break;
    case mpNewClass: NewClassInstance(); break;
    default: break;
  }
}

// Logs the message before calling the handler, so the text is recorded even when no handler is
// set.
void TProcessor::ShowMessage(Integer paramCount) {
  const AnsiString message = AblText(GetStrParam(0));
  const AnsiString caption = AblText(GetStrParam(1));
  const Integer style =
      (paramCount >= 3 ? static_cast<Integer>(GetIntParam(2)) : AblDefaultBoxStyle) + AblSystemModal;
  plat::WriteLogInfo(ClassName(), caption.empty() ? message : caption + ": " + message);
  if (OnMessageBox) OnMessageBox(this, message, caption, style);
}

namespace {

// Only classes the system registered itself can be created: a script never
// names an arbitrary class of the machine. Any other name is refused in
// the script's own words, not the platform's class error.
plat::TComPtr<plat::IDispatch> CreateServerOleObject(const AnsiString& progID) {
  try {
    return plat::CreateOleObject(progID);
  } catch (const plat::EOleSysError& e) {
    // Only the error for an unknown class name is reworded; any other failure goes on unchanged
    // with its own code.
    if (e.ErrorCode() != plat::CO_E_CLASSSTRING) throw;
    throw EWorkFlowError("Внешние объекты на сервере не поддерживаются: " + progID);
  }
}

}  // namespace

// Creates an automation object on the client or on the server and returns it to the script. The
// unique_ptr owns the wrapper through every step that can raise.
void TProcessor::NewOleObject(Integer paramCount) {
  if (paramCount < 1) throw EWorkFlowError("Идентификатор класса отсутствует");
  const AnsiString progID = AblText(GetStrParam(0));
  const bool onClient = paramCount > 1 && GetIntParam(1) != 0;
  std::unique_ptr<TABLOleObject> wrapper(CreateOleObject(onClient));
  // The wrapper's own answer decides where the object is created, not the flag the script asked
  // for.
  if (wrapper->OnClient()) {
    wrapper->CreateOnClient(progID.c_str());
  } else {
    wrapper->SetIntf(CreateServerOleObject(progID).Get());
  }
  // Registration comes before release: should it raise, the unique_ptr still frees the wrapper.
  RegisterObject(wrapper.get());
  SetPtrResult(wrapper.release());
}

void TProcessor::FreeParamObjects(Integer paramCount) {
  for (Integer i = 0; i < paramCount; ++i) {
    Pointer obj = GetPtrParam(i);
    // The slot is cleared before the object is freed, so the script is not left holding a dead
    // pointer, even if freeing raises.
    SetPtrParam(i, nullptr);
    FreeObject(obj);
  }
}

// Finds the layout with the requested class number and gives the new instance one variable for
// each member type, in layout order.
void TProcessor::NewClassInstance() {
  const Int64 classID = GetIntParam(0);
  for (const TClassLayout& layout : ClassProps()) {
    if (layout.ClassID != classID) continue;
    auto* instance = plat::Construct<TABLClass>();
    for (Word code : layout.MemberTypes) instance->AddVar(CastTypeToValueType(code));
    // Registered like every object a script gets from the machine: the
    // machine can then tell a live instance from any other pointer, and one
    // the script forgets is freed with its segment.
    RegisterObject(instance);
    SetPtrResult(instance);
    return;
  }
  // An unknown class number yields nil, not an error.
  SetPtrResult(nullptr);
}

void TProcessor::ClassMemberCall(Integer index, bool get) {
  if (!Obj) return;
  // Must precede the cast: dynamic_cast reads the object itself, which is undefined for a pointer
  // to a freed one.
  CheckLiveObject(Obj);
  auto* instance = dynamic_cast<TABLClass*>(static_cast<TObject*>(Obj));
  if (!instance) return;
  if (get) instance->GetResult(this, index);
  else instance->SetResult(this, index);
}

// Calls a member of an automation object whose name is an index into the string resource. Client
// objects pass the call on by name; the others go through IDispatch. A null object or one of
// another class is ignored.
void TProcessor::OleMemberCall(Integer index, Integer paramCount, Integer mode) {
  if (!Obj) return;
  CheckLiveObject(Obj);
  auto* wrapper = dynamic_cast<TABLOleObject*>(static_cast<TObject*>(Obj));
  if (!wrapper) return;
  TAnsiStrings* names = StringRes();
  if (!names || index < 0 || index >= names->Count()) RaiseBadDataRef(index);
  const AnsiString name = names->Strings(index);
  if (wrapper->OnClient()) {
    wrapper->ClientCall(this, name.c_str(), paramCount, mode);
    return;
  }
  DispatchCall(*wrapper, name, paramCount, mode);
}

void TProcessor::DispatchCall(TABLOleObject& wrapper, const AnsiString& name, Integer paramCount, Integer mode) {
  plat::TComPtr<plat::IDispatch> dispatch;
  // A wrapper without an interface and one whose interface offers no IDispatch fail with the same
  // error.
  if (!wrapper.Intf() || plat::FAILED(wrapper.Intf()->QueryInterface(plat::IDispatch::IID, dispatch.PPV())))
    plat::OleCheck(plat::E_NOINTERFACE);
  const plat::WideString wideName = plat::AnsiToUnicode(name);
  Integer dispID = 0;
  plat::OleCheck(dispatch->GetIDsOfNames(plat::GUID_NULL, &wideName, 1, 0, &dispID));
  // Each argument points at its own copy; numbers changed by the callee go
  // back into the script's slots, texts and objects do not.
  const Integer count = paramCount + (mode == AblOlePutMode ? 1 : 0);
  // In put mode the assigned value sits in the result register and travels as the last argument:
  // with one parameter, argument 0 is its slot and argument 1 the register.
  auto slotOf = [&](Integer i) { return i < paramCount ? ParamSlot(i) : &FRegs[rgRes]; };
  // The arguments hold pointers into values, so neither vector may be resized between packing and
  // the copy back.
  std::vector<plat::TDispArg> args(static_cast<size_t>(count));
  std::vector<TDispValue> values(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) {
    args[static_cast<size_t>(i)] = PackDispArg(slotOf(i), values[static_cast<size_t>(i)]);
  }
  plat::TDispParams params{args.data(), count};
  plat::TVariant result;
  // Outside put mode both flags are sent, letting the object answer with either a method or a
  // property.
  const Word flags = mode == AblOlePutMode ? plat::DISPATCH_PROPERTYPUT
                                           : plat::DISPATCH_METHOD | plat::DISPATCH_PROPERTYGET;
  plat::OleCheck(dispatch->Invoke(dispID, plat::GUID_NULL, 0, flags, &params, &result, nullptr, nullptr));
  for (Integer i = 0; i < count; ++i) {
    // Looked up again: the stack may have moved while the callee ran.
    TStackVal* slot = slotOf(i);
    const TDispValue& v = values[static_cast<size_t>(i)];
    if (!slot) continue;
    // Integers travel as 32 bits while the slot holds 64, so a slot is overwritten only if the
    // callee changed the number. With 4294967301 the callee sees 5; if it leaves 5, the slot keeps
    // its full value.
    if (slot->ValType() == vtFloat) slot->FltVal = v.Flt;
    else if (slot->ValType() == vtInt && v.Int != static_cast<Integer>(slot->IntVal)) slot->IntVal = v.Int;
  }
  StoreDispResult(result, wrapper.OnClient());
}

// The returned argument points into value, which must therefore outlive the call it is packed for.
// A missing slot or an unhandled type is passed as varError.
plat::TDispArg TProcessor::PackDispArg(TStackVal* slot, TDispValue& value) {
  if (!slot) return {plat::varError, &value.Int};
  switch (slot->ValType()) {
    case vtFloat: value.Flt = slot->FltVal; return {plat::varDouble, &value.Flt};
    case vtChars: value.Str = AblText(&slot->StrVal); return {plat::varString, &value.Str};
    case vtInt: value.Int = static_cast<Integer>(slot->IntVal); return {plat::varInteger, &value.Int};
    case vtObj:
      if (slot->PtrVal) {
        CheckLiveObject(slot->PtrVal);
        auto* other = dynamic_cast<TABLOleObject*>(static_cast<TObject*>(slot->PtrVal));
        // An object that is no automation wrapper is passed as a null interface.
        value.Intf = other ? other->Intf() : nullptr;
      }
      return {plat::varDispatch, &value.Intf};
    default: return {plat::varError, &value.Int};
  }
}

// Converts the callee's answer to the script's own types. A type not listed, such as an empty
// result, leaves the result register as it was.
void TProcessor::StoreDispResult(const plat::TVariant& result, bool onClient) {
  switch (result.VarType()) {
    case plat::varSmallint:
    case plat::varInteger: SetIntResult(result.AsInteger()); break;
    case plat::varSingle:
    case plat::varDouble:
    case plat::varDate:
    case plat::varCurrency: SetFltResult(result.AsDouble()); break;
    case plat::varOleStr:
    case plat::varString:
    case plat::varUString: SetStrReg(rgRes, result.AsString().c_str()); break;
    case plat::varError: SetIntResult(plat::TVariant::AsType(result, plat::varInteger).AsInteger()); break;
    // True is stored as 1, not as the -1 that automation uses.
    case plat::varBoolean: SetIntResult(result.AsBoolean() ? 1 : 0); break;
    case plat::varDispatch:
    case plat::varUnknown: {
      // A returned object gets a registered wrapper of its own, with the same order of ownership
      // as in NewOleObject.
      std::unique_ptr<TABLOleObject> wrapper(new TABLOleObject(onClient));
      wrapper->SetIntf(result.AsInterface());
      RegisterObject(wrapper.get());
      SetPtrResult(wrapper.release());
      break;
    }
    default: break;
  }
}

}  // namespace qrv::abl
