/*
 * Routes each external read or assignment of a built-in to the code that answers it. Both entry
 * points go through Serve, which splits the number into a module identifier and a member number
 * and picks the module, global or object-type path. The object path checks the object before a
 * handler runs; the module path finds the module's script side and holds the object arguments
 * first. The helpers at the end check further objects a handler works on and make objects the
 * call's result.
 */
#include "BuiltinDispatch.h"

#include "BuiltinLists.h"
#include "XMLRequest.h"

#include <limits>

namespace qrv::abl {

namespace {

// Member numbers of another module's objects the dispatcher answers.
constexpr Integer CommonMembersFirst = 65532;
constexpr Integer CommonValueList = 65532;
constexpr Integer CommonEdit = 65533;
constexpr Integer CommonName = 65534;

TBuiltinHandler HandlerOf(const TBuiltinType& type, bool get) { return get ? type.Get : type.Set; }

// A zero link ends the chain. Reads and assignments follow separate links, so a type may pass them
// on to different types.
const TBuiltinType* NextOf(const TBuiltinType& type, bool get) {
  const Word next = get ? type.GetNext : type.SetNext;
  return next ? FindBuiltinType(next) : nullptr;
}

// An unknown type arrives as null and has no handler. ServeType asks this before it checks the
// object, so a member nobody serves ends quietly even on a bad object.
bool HasHandler(const TBuiltinType* type, bool get) {
  for (; type; type = NextOf(*type, get))
    if (HandlerOf(*type, get)) return true;
  return false;
}

// Obj as the type's handlers may see it.
void CheckCallObject(TBuiltinCall& call, const TBuiltinType& type) {
  const Pointer obj = call.Processor.Obj;
  // Here Live stays empty, so As<T>() gives the handler null. A type that is not a value type and
  // has no Check refuses every object but null.
  if (type.ValueObject || !obj) return;
  if (!type.Check || !call.Processor.Objects().Checked(obj, type.Check, call.Live)) RaiseBadObject();
}

void ServeType(TBuiltinCall& call, bool get) {
  const TBuiltinType* type = FindBuiltinType(call.ObjType);
  if (!HasHandler(type, get)) {
    if (!get) call.Processor.ClearResult();
    return;
  }
  CheckCallObject(call, *type);
  // A lent object its owner may end on another thread stays whole while
  // the member works on it.
  TLentUse use;
  if (call.Live.ReportsEnd && !use.Begin(call.Processor.Objects(), call.Processor.Obj)) RaiseBadObject();
  // A handler that returns false leaves the call to the next type in the chain; the first true
  // ends it. The object was checked once, against the type the call was compiled under.
  for (; type; type = NextOf(*type, get))
    if (TBuiltinHandler handler = HandlerOf(*type, get); handler && handler(call)) return;
}

void ServeGlobal(TBuiltinCall& call, bool get) {
  const TBuiltinGlobal* global = FindBuiltinGlobal(call.Index);
  const TBuiltinHandler handler = global ? (get ? global->Get : global->Set) : nullptr;
  if (handler) handler(call);
  else if (!get) call.Processor.ClearResult();
}

// Another module reads its object arguments through the processor, out of
// the dispatcher's sight: the lent ones that report their end are held for
// the whole member call instead.
void HoldObjectArguments(TBuiltinCall& call) {
  for (Integer i = 0; i < call.ParamCount; ++i) {
    // An object argument the registry does not know is passed over without an error, unlike in
    // CheckedObject: it is handed on to the module as it came.
    if (call.Processor.GetParamType(i) != vtObj) continue;
    TLiveObject live;
    const Pointer obj = call.Processor.GetPtrParam(i);
    if (obj && call.Processor.Objects().Find(obj, live)) HoldArgument(call, live);
  }
}

void ServeModule(TBuiltinCall& call, Word moduleID, bool get) {
  if (!call.Context) return;
  const TComPtr<IImplementator> implementator = call.Context->FindImplementator(&call.Processor, moduleID);
  if (!implementator) return;
  // A bare pointer: the reference in the local implementator keeps it valid until this function
  // returns.
  call.Implementator = implementator.Get();
  HoldObjectArguments(call);
  // Another module may run programs again: that counts as nested work.
  const TBuiltinContext::TNestedLevel level(call.Context);
  // Only reads of 65532 and above are answered here; an assignment to such a number goes to the
  // module's SetResult.
  if (get && call.Index >= CommonMembersFirst) return GetCommonObjectResult(call);
  if (get) implementator->GetResult(call.Processor.Itf(), call.Index, call.ObjType, call.ParamCount);
  else implementator->SetResult(call.Processor.Itf(), call.Index, call.ObjType, call.ParamCount);
}

void Serve(TProcessor* processor, Integer index, Word objType, Word paramCount, bool get) {
  // For example, 0x0003FFFE gives module 3 and member 65534, the name.
  const auto moduleID = static_cast<Word>(static_cast<std::uint32_t>(index) >> 16);
  TBuiltinCall call{*processor, index & 0xFFFF, objType, paramCount, TBuiltinContext::Of(*processor)};
  if (moduleID != 0) ServeModule(call, moduleID, get);
  else if (objType == 0) ServeGlobal(call, get);
  else ServeType(call, get);
}

// The object register taken as a plain number: for another module's object it is a reference
// passed on to that module, not an address followed here.
Int64 ObjectReference(const TBuiltinCall& call) {
  return static_cast<Int64>(reinterpret_cast<NativeInt>(call.Processor.Obj));
}

// Edits and value lists reach the user or fill a list for them: never
// while a debugger evaluates a watch, never without the module's objects.
TComPtr<IProjectModule> ModuleForUser(TBuiltinCall& call) {
  TComPtr<IProjectModule> module;
  if (!call.Processor.Watching) call.Implementator->QueryInterface(IProjectModule::IID, module.PPV());
  // Reached both under a watch and when the module has no IProjectModule; callers take the null
  // module as the sign to stop.
  if (!module) call.Processor.DisableWatch();
  return module;
}

void EditObject(TBuiltinCall& call) {
  const TComPtr<IProjectModule> module = ModuleForUser(call);
  if (!module || !call.Context) return;
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Module("Client");
  request->Set_Token("SelectObject");
  request->Set_IntPrm("ObjType", call.ObjType);
  request->Set_Param("Module", module->GetModuleIdent());
  request->Set_IntPrm("ObjRef", static_cast<Integer>(ObjectReference(call)));
  TXMLNodes* reply = call.Context->HandleClientRequest(*request);
  const bool chosen = reply && reply->GetBoolVal("Result");
  // The object changes only after a confirmed choice. A missing reply counts as no choice and
  // gives false.
  if (chosen) call.Processor.CheckObj(reinterpret_cast<Pointer>(static_cast<NativeInt>(reply->GetIntVal("ObjRef"))));
  call.Processor.SetBoolRes(chosen);
}

void FillValueList(TBuiltinCall& call) {
  const TComPtr<IProjectModule> module = ModuleForUser(call);
  if (!module) return;
  auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject));
  if (!list) return call.Processor.SetBoolRes(false);
  // The adapter presents the script's own list as IAnsiStrings, so the module writes straight into
  // it. CheckedParam holds a lent list that reports its end for the whole call.
  const TComPtr<IAnsiStrings> values(plat::Construct<TAnsiStringsAdapter>(list));
  call.Processor.SetBoolRes(module->GetObjectValues(call.Session(), call.ObjType, values.Get(),
                                                    ObjectReference(call), 0) != 0);
}

}  // namespace

Integer TBuiltinCall::LayoutKeyParam(Integer index) const {
  const auto key = reinterpret_cast<NativeInt>(Processor.GetPtrParam(index));
  // For example, 4294967301 would be cut to 5, so it raises instead.
  if (key < std::numeric_limits<Integer>::min() || key > std::numeric_limits<Integer>::max())
    throw plat::Exception("Ключ раскладки вне допустимых пределов");
  return static_cast<Integer>(key);
}

void BuiltinGetExternalResult(TProcessor* processor, Integer index, Word objType, Word paramCount) {
  Serve(processor, index, objType, paramCount, true);
}

void BuiltinSetExternalResult(TProcessor* processor, Integer index, Word objType, Word paramCount) {
  Serve(processor, index, objType, paramCount, false);
}

bool CommonProgramGet(TBuiltinCall& call) {
  if (call.Context) call.Context->ExecCommonProgram(call.Processor, call.Index, call.ParamCount);
  else call.Processor.ClearResult();
  // True in both cases, so the type chain ends here for every member number.
  return true;
}

void GetCommonObjectResult(TBuiltinCall& call) {
  switch (call.Index) {
    case CommonName: {
      TComPtr<IProjectModule> module;
      // Unlike the edit and the value list, the name is also given under a watch. A module without
      // IProjectModule gives an empty name.
      call.Implementator->QueryInterface(IProjectModule::IID, module.PPV());
      const AnsiString name = module ? module->GetObjectName(call.Session(), call.ObjType,
                                                             ObjectReference(call), -1, 0)
                                     : AnsiString();
      call.Processor.SetStrReg(rgRes, name.c_str());
      break;
    }
    case CommonEdit: EditObject(call); break;
    case CommonValueList: FillValueList(call); break;
    default: break;
  }
}

// Null comes back only for a null argument. For anything else the check has vouched for the class,
// which is what lets callers use static_cast.
plat::TObject* CheckedParam(TBuiltinCall& call, Integer index, TBuiltinCheck check) {
  const Pointer obj = call.Processor.GetPtrParam(index);
  return obj ? CheckedObject(call, obj, check) : nullptr;
}

plat::TObject* CheckedObject(TBuiltinCall& call, Pointer obj, TBuiltinCheck check) {
  TLiveObject live;
  if (!call.Processor.Objects().Checked(obj, check, live)) RaiseBadObject();
  HoldArgument(call, live);
  return live.Obj;
}

void HoldArgument(TBuiltinCall& call, const TLiveObject& live) {
  // The registry's key of an object is its TObject address.
  if (live.ReportsEnd && !call.ArgumentUses.emplace_front().Begin(call.Processor.Objects(), live.Obj))
    RaiseBadObject();
}

void ReturnOwned(TBuiltinCall& call, plat::TObject* obj) {
  call.Processor.RegisterObject(obj);
  call.Processor.SetPtrResult(obj);
}

void ReturnLent(TBuiltinCall& call, plat::TObject* obj) {
  call.Processor.Objects().Lend(obj);
  call.Processor.SetPtrResult(obj);
}

void ReturnLentOrNone(TBuiltinCall& call, plat::TObject* obj) {
  if (obj) ReturnLent(call, obj);
  else call.Processor.SetPtrResult(nullptr);
}

void ReturnKept(TBuiltinCall& call, plat::TObject* obj) {
  // An object the registry already holds, such as one given by ReturnOwned, keeps its entry and is
  // not lent on top of it.
  if (!call.Processor.Objects().Contains(obj)) call.Processor.Objects().Lend(obj);
  call.Processor.SetPtrResult(obj);
}

void RaiseBadObject() { RaiseUnknownObject(); }

}  // namespace qrv::abl
