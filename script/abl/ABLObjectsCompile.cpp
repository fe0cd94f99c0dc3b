// Objects in programs: members reached through dots, default properties,
// the objects of "with" statements and the bare ".member" that names them,
// object types declared with "type ... object", their methods and "@name".
#include "ABLCompiler.h"

#include "Collation.h"
#include "DataList.h"

namespace qrv::abl {

namespace {

// Members of script objects are numbered from here on; below are the
// object's own text, integer and float values.
constexpr Integer ObjFirstMemberIndex = 9;

struct TOwnMember {
  const char* Name;
  Integer Index;
  TValueType Type;
};
// TABLClass numbers the same three values 1, 2 and 3 (StrMember, IntMember, FltMember), so the two
// lists must change together.
constexpr TOwnMember ObjOwnMembers[] = {{"_String", 1, vtChars}, {"_Integer", 2, vtInt}, {"_Float", 3, vtFloat}};

}  // namespace

// ---- binding

bool TCompiler::BindProgramProc(Integer objType, const AnsiString& name, TLinkInfo& link,
                                const TAddParamProc& addParam, TValueType& valType) {
  // The key is the owning type plus the name, with type 0 for procedures that belong to no type.
  // When nothing is found, link, valType and the parameter list stay untouched, so the caller can
  // go on to its next lookup.
  void* row = FGlobalProcIndex->Find(objType, name);
  if (!row) return false;
  const TProcColumns& cols = FGlobalProcCols;
  link.Index = cols.Label->GetBufInteger(row);
  link.ObjType = cols.Type->GetBufInteger(row);
  link.ReadOnly = true;
  for (TValueType t : ProcParamTypes(cols.Bind->GetBufInteger(row))) addParam(t);
  valType = CastTypeToValueTypeEx(link.ObjType);
  return true;
}

// Tries the possible meanings of a name in a fixed order, and the first match wins: nested
// procedures (plain names only), program procedures or methods, declared members, the object's own
// values, then BindIdentifier. A method therefore hides a member variable of the same name. With
// an automation object or FCodeMapping set, none of this is tried and every name binds.
TIdentDefine TCompiler::BindMember(const AnsiString& name, TLinkInfo& link, Integer objType,
                                   const TAddParamProc& addParam, TValueType& valType) {
  if (objType == tcOleObject || FCodeMapping) {
    // Members of automation objects are called by name at run time.
    Integer index = FStringRes->IndexOf(name);
    // A name used repeatedly shares one entry of the string table.
    if (index < 0) index = FStringRes->Add(name);
    link.Index = index;
    link.ObjType = tcOleObject;
    link.ReadOnly = false;
    valType = vtVoid;
    return idCustomVar;
  }
  // A plain name inside a procedure may be one of its nested procedures.
  if (objType == 0 && BindLocalProc(name, link, addParam, valType)) return idLocalProc;
  if (BindProgramProc(objType, name, link, addParam, valType)) return idGlobalProc;
  if (objType >= tcFirstScriptType && objType <= tcLastScriptType) {
    void* rec = nullptr;
    if (FTypeMembers->FindOrderedData({TConstValue(objType), TConstValue(name)}, rec) >= 0 && rec) {
      link.Index = FTypeMembers->SectorByName("Index")->GetBufInteger(rec);
      link.ObjType = FTypeMembers->SectorByName("Type")->GetBufInteger(rec);
      link.ReadOnly = false;
      valType = CastTypeToValueTypeEx(link.ObjType);
      return idCustomVar;
    }
    // Reached only when the type declares no such member, so a declared "_String" hides the
    // built-in one.
    for (const TOwnMember& m : ObjOwnMembers) {
      if (!plat::AnsiSameText(name, m.Name)) continue;
      link.Index = m.Index;
      link.ObjType = 0;
      link.ReadOnly = false;
      valType = m.Type;
      return idCustomVar;
    }
  }
  if (!BindIdentifier(name, link, objType, addParam, valType)) return idError;
  // A nonzero CodeID is what tells a procedure from a variable here.
  return link.CodeID != 0 ? idCustomProc : idCustomVar;
}

// "%" stands for the object of the enclosing "with". The innermost operand set here is
// provisional: the type tcWithObject makes CompileChainStep search all the open objects and put
// the one that knows the member in its place.
bool TCompiler::BindWithObject(const AnsiString& name, TChainElement& e) {
  if (name != "%") return false;
  if (FWithObjects.empty()) RaiseError("Объект не найден");
  e.Define = idGlobalVar;
  e.Operand = FWithObjects.back().Operand;
  e.Link.ObjType = tcWithObject;
  e.ValType = vtObj;
  return true;
}

// ---- name chains

void TCompiler::SelectChainObject(const TChainElement& e) {
  if (e.HasObject) AddOperation1(poObjFrom, e.Object, 0);
}

// An element that is no variable is computed into the chain's temporary
// so that the next member can be called on it. Its parameters are dropped
// at once and never written back.
void TCompiler::ComputeChainObject(TChainElement& e) {
  const Integer count = e.Params.Count();
  const TLocalVariable res = MakeLocVar(lcReg, rnRes, vtObj);
  Integer missing = 0;
  switch (e.Define) {
    case idCustomVar:
      CallParams(e.Params, true);
      SelectChainObject(e);
      // The second operand packs two values: the call type below, the parameter count from bit 16
      // up. Two parameters add 2 << 16 = 131072.
      AddInstruction(OpGetResult, e.Link.Index, e.CallType() | (count << 16));
      // In a.b.c.d, computing b finds no temporary, so the variable a is left alone; computing c
      // emits the release for the temporary holding b, which the result of c is about to
      // overwrite.
      if (e.HasObject && e.OwnerType == tcOleObject && e.HasTemp) AddInstruction(OpObjRelease, 0, 0);
      break;
    case idLocalProc:
    case idGlobalProc:
    case idCustomProc:
      // Omitted parameters still need their slots: with three declared and one passed, two are
      // initialised before the call and all three are dropped after it.
      missing = std::max<Integer>(0, e.Params.TypeCount() - count);
      if (missing > 0) AddInstruction(OpInitLocalVars, missing, 1);
      CallParams(e.Params, true);
      SelectChainObject(e);
      AddCall(e.Link.Index, count, e.Link.CodeID, e.Define);
      break;
    case idTypeCasting: {
      if (count != 1) RaiseError("Неверное число параметров");
      const TLocalVariable param = e.Params.GetParam(0);
      // The value passes through register 0, so the parameter's own temporary can be freed before
      // the chain's is allocated.
      MoveVar(param, MakeLocVar(lcReg, rnRes, param.ValType));
      if (!param.SimpleVar) {
        TLocalVariable temp = param;
        FreeTempVar(temp);
      }
      if (!e.HasTemp) {
        e.Temp = AllocTempVar(param.ValType);
        e.HasTemp = true;
      }
      TLocalVariable converted = e.Temp;
      converted.ValType = param.ValType;
      MoveVar(MakeLocVar(lcReg, rnRes, param.ValType), converted);
      CastVar(converted, vtObj, true);
      e.Temp.ValType = vtObj;
      // A cast makes no call, so there are no parameter slots to drop and the common tail is
      // skipped.
      return;
    }
    default: InternalError(10);
  }
  // The result waits in register 0 while the slots are dropped and the argument temporaries freed;
  // only then is it moved to the chain's temporary.
  const Integer dropped = count + missing;
  if (dropped > 0) AddInstruction(OpDoneLocalVars, dropped, 0);
  FreeArgumentTemps(e.Params);
  if (!e.HasTemp) {
    e.Temp = AllocTempVar(vtObj);
    e.HasTemp = true;
  }
  e.Temp.ValType = vtObj;
  MoveVar(res, e.Temp);
}

// Binds the next member of a chain without calling it: e comes in as the element so far and goes
// out as the pending member, with e.Object the object to call it on. The member is computed by the
// following step, or by the caller once this returns false because no further member follows.
bool TCompiler::CompileChainStep(TChainElement& e, TResultDirection direction) {
  TParser& p = *FParser;
  const bool isVariable = e.Define == idLocalVar || e.Define == idGlobalVar;
  // Parameters right after an object variable belong to its type's default
  // property.
  const bool defaultProp = isVariable && e.Link.ObjType > tcOleObject && e.Params.Count() > 0;
  if (p.NextLex().Kind != lkDot && !defaultProp) return false;
  const Integer objType = e.Link.ObjType;
  // Members of automation objects are bound as vtVoid, since their type is unknown until run time,
  // so the object type has to let them pass.
  if (e.ValType != vtObj && objType != tcOleObject) RaiseError("Неверный тип");
  if (isVariable) {
    e.Object = e.Operand;
    e.Object.ValType = vtObj;
  } else {
    // Must come before the parameters are reset below, because the call it emits still uses them.
    ComputeChainObject(e);
    e.Object = e.Temp;
  }
  e.HasObject = true;
  e.OwnerType = objType;
  FPropType = objType;
  FErrorType = direction;
  AnsiString member;
  if (defaultProp) {
    member = DefaultPropName(objType);
  } else {
    e.Params.Reset();
    // The first step moves to the dot, the second to the member's name.
    p.NextLexeme();
    p.NextLexeme();
    CheckLexeme(lkSymbol);
    member = p.CurrLex().Value;
  }
  TLinkInfo link;
  TValueType valType = vtVoid;
  TIdentDefine define = idError;
  auto addParam = [&e](TValueType t) { e.Params.AddType(t); };
  if (objType == tcWithObject) {
    // The open with-objects from the innermost outward: the first that
    // knows the member is the one it is called on.
    for (auto it = FWithObjects.rbegin(); it != FWithObjects.rend() && define == idError; ++it) {
      // Each attempt starts clean, so nothing a failed lookup left in the link or the parameter
      // types reaches the next one.
      link = TLinkInfo();
      valType = vtVoid;
      e.Params.Reset();
      define = BindMember(member, link, it->ObjType, addParam, valType);
      if (define == idError) continue;
      e.Object = it->Operand;
      // The real type replaces tcWithObject, because ComputeChainObject compares the owner with
      // tcOleObject.
      e.OwnerType = it->ObjType;
    }
    if (define == idError) RaiseError("Объект не найден");
  } else {
    define = BindMember(member, link, objType, addParam, valType);
    if (define == idError) RaiseFmtError("Неизвестный идентификатор \"%s\"", {member});
  }
  e.GlobalProc = false;
  e.Define = define;
  e.ValType = valType;
  e.ResultType = link.ObjType;
  // Types from tcInteger to tcObject have no members to look up, so the link carries 0 for them;
  // ResultType, set just before, keeps the exact type.
  if (link.ObjType >= tcInteger && link.ObjType <= tcObject) link.ObjType = 0;
  e.Link = link;
  e.Operand = TLocalVariable();
  FPropType = link.ObjType;
  FPropIndex = link.Index;
  FPropIdent = define;
  return true;
}

// ---- "@name"

void TCompiler::CompileAddress(const AnsiString& ident, TLocalVariable& locVar) {
  // Drops the leading "@". The name is then tried as a global variable, a program procedure, a
  // type and last through OnGetAddress, so a variable hides a type of the same name.
  const AnsiString name = ident.substr(1);
  Integer value = 0;
  Integer kind = okImmediate;
  TLinkInfo link;
  TValueType procType = vtVoid;
  Integer typeCode = TypeNameCode(name);
  if (void* rec = FindGlobalVar(name)) {
    value = FGlobalVars->GetRecordID(rec);
    kind = okGlobal;
    // Taking the address counts as a use of the variable.
    FGlobalVars->SectorByName("Used")->SetBufInteger(rec, 1);
  } else if (BindProgramProc(0, name, link, [](TValueType) {}, procType)) {
    value = link.Index;
    kind = okLabel;
  } else if (typeCode >= 0) {
    value = typeCode;
  } else if (!OnGetAddress || !OnGetAddress(this, name, value)) {
    RaiseFmtError("Невозможно получить адрес переменной \"%s\"", {name});
  }
  // The value goes into the instruction together with its kind, which tells a global's record or a
  // procedure's label from a plain number.
  auto setImmediate = [&](const TLocalVariable& target) {
    const Integer opcode = FindOperatorOpcode(target.ValType == vtFloat ? poSetFltImm : poSetIntImm, target.Locale, -1);
    if (opcode < 0) InternalError(InternalNoOperatorRow);
    AddCode(crInstruction, opcode, target.Offset, value, OperandKind(target.Locale), kind);
  };
  // A target without a type becomes an integer, and the caller sees that change in locVar.
  if (locVar.ValType == vtVoid) locVar.ValType = vtInt;
  if (locVar.ValType == vtFloat || locVar.ValType == vtInt) return setImmediate(locVar);
  // Types other than integer and float have no direct form here: the value is set as an integer in
  // a temporary, cast there and then moved.
  TLocalVariable temp = AllocTempVar(vtInt);
  setImmediate(temp);
  CastVar(temp, locVar.ValType, false);
  temp.ValType = locVar.ValType;
  MoveVar(temp, locVar);
  FreeTempVar(temp);
}

Integer TCompiler::TypeNameCode(const AnsiString& name) {
  // A built-in type's code is its position in TypeNames. These names come first, so a script type
  // of the same name is not reached; -1 means neither knows it.
  const auto& types = ABLWords().TypeNames;
  for (size_t i = 0; i < types.size(); ++i)
    if (plat::AnsiSameText(types[i], name)) return static_cast<Integer>(i);
  Integer code = -1;
  return FindObjType(name, code) ? code : -1;
}

// ---- "type Name = object ... end;"

void TCompiler::CompileType() {
  TParser& p = *FParser;
  if (p.CurrLex().Kind != lkSymbol) RaiseError("Значение отсутствует");
  Integer previous = 0;
  // One "type" may introduce several declarations; the loop ends at the first lexeme that is not a
  // name.
  while (p.CurrLex().Kind == lkSymbol) {
    const TLexeme nameLex = p.CurrLex();
    // Each type is posted before the next is read, so a name repeated within the same block is
    // caught too, whatever its case.
    for (Integer i = 0; i < FGlobalTypes->Count(); ++i)
      if (plat::AnsiSameText(FGlobalTypes->SectorByName("Name")->GetBufString(FGlobalTypes->Items(i)), nameLex.Value))
        RaiseFmtError("Идентификатор \"%s\" уже опеределен", {nameLex.Value});
    const Integer code = NewScriptTypeCode(previous);
    p.NextLexeme();
    if (p.CurrLex().Kind != lkOperator || p.CurrLex().Value != "=")
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {" \"=\""});
    p.NextLexeme();
    if (!plat::AnsiSameText(p.CurrLex().Value, ABLWords().TypeNames[tcObject]))
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {" \"object\""});
    FGlobalTypes->Append();
    void* row = FGlobalTypes->GetRecord();
    FGlobalTypes->SectorByName("Name")->SetBufString(row, nameLex.Value);
    FGlobalTypes->SectorByName("Bind")->SetBufInteger(row, code);
    FGlobalTypes->SectorByName("Self")->SetBufInteger(row, 1);
    // The row is posted before the members are read, so the type already exists while their types
    // are resolved.
    FGlobalTypes->Post();
    CompileTypeMembers(code);
    // CompileTypeMembers stops on "end"; this moves to the terminator, and the step after it to
    // the next name or whatever follows the block.
    p.NextLexeme();
    CheckLexeme(lkTermination);
    p.NextLexeme();
    previous = code;
  }
}

// The member groups up to "end" (left current), then their numbers: the
// members in the order of their names.
void TCompiler::CompileTypeMembers(Integer code) {
  TParser& p = *FParser;
  p.NextLexeme();
  while (p.CurrLex().Kind != lkRBlock) {
    const std::vector<TLexeme>& names = ReadDeclaredNames();
    const Integer type = TypeByName(p.CurrLex().Value);
    for (const TLexeme& n : names) {
      void* rec = nullptr;
      // Members are posted one at a time, so a duplicate is found within one group of names as
      // well as across groups.
      if (FTypeMembers->FindOrderedData({TConstValue(code), TConstValue(n.Value)}, rec) >= 0 && rec)
        RaiseErrorAt(plat::Format("Идентификатор \"%s\" уже опеределен", {n.Value}), n);
      FTypeMembers->Append();
      rec = FTypeMembers->GetRecord();
      FTypeMembers->SectorByName("Bind")->SetBufInteger(rec, code);
      FTypeMembers->SectorByName("Name")->SetBufString(rec, n.Value);
      FTypeMembers->SectorByName("Type")->SetBufInteger(rec, type);
      FTypeMembers->Post();
    }
    // Looks ahead without moving: the last group may go straight to "end" without a terminator.
    const TLexemeKind next = p.NextLex().Kind;
    if (next != lkTermination && next != lkRBlock)
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkTermination})});
    p.NextLexeme();
    if (p.CurrLex().Kind == lkTermination) p.NextLexeme();
  }
  // Numbering waits until all members are in, because each insertion can shift the name order.
  // Members declared as b, a get a = 9 and b = 10. The start must equal TABLClass::MemberBase,
  // from which VarAt counts.
  Integer index = ObjFirstMemberIndex;
  TSector* indexes = FTypeMembers->SectorByName("Index");
  for (auto [i, end] = KeyRange(FTypeMembers, "Bind", code); i < end; ++i)
    indexes->SetBufInteger(FTypeMembers->Items(i), index++);
}

// ---- methods

TCompiler::TMethodOwner TCompiler::ReadMethodOwner() {
  TParser& p = *FParser;
  TMethodOwner owner;
  // Without a dot the name is a plain procedure's: the default owner is returned and the parser
  // has not moved. With one, the method's name is left current.
  if (p.NextLex().Kind != lkDot) return owner;
  const AnsiString typeName = p.CurrLex().Value;
  if (!FindObjType(typeName, owner.ObjType)) RaiseFmtError("Неизвестный тип \"%s\"", {typeName});
  owner.Prefix = typeName + ".";
  p.NextLexeme();
  p.NextLexeme();
  CheckLexeme(lkSymbol);
  return owner;
}

// ---- "with"

void TCompiler::CompileWith(TLexemes endLexemes) {
  TParser& p = *FParser;
  TWithObject with;
  with.Link = ++FWithID;
  with.Break = FBreakLabel;
  bool temporary = false;
  // A plain variable directly before "do" is used in place; any other expression is computed once
  // into a temporary that lives until the block ends.
  if (!(p.CurrLex().Kind == lkSymbol && p.NextLex().Kind == lkDo && PlainVariable(p.CurrLex().Value, with.Operand))) {
    with.Operand = AllocTempVar(vtVoid);
    temporary = true;
    CompileIdentifier(with.Operand, rdResulting);
  }
  with.ObjType = with.Operand.ObjType;
  // The object needs a type beyond plain tcObject, or there would be no members to find by name.
  if (with.ObjType <= tcObject) RaiseError("Неверный тип");
  with.Operand.ValType = vtObj;
  // Pushed only after the expression is compiled, so a ".member" in the head of a nested "with"
  // still refers to the outer objects.
  FWithObjects.push_back(with);
  p.NextLexeme();
  CheckLexeme(lkDo);
  p.NextLexeme();
  TLexemes body = endLexemes;
  // The body also ends at a statement terminator, besides the lexemes that end the enclosing
  // block.
  body.Bits |= std::uint64_t{1} << lkTermination;
  CompileBlock(body, true);
  FWithObjects.pop_back();
  if (temporary) FreeTempVar(with.Operand);
}

// Emits the stack cleanup for a jump out of the current loop: one slot for each open "with" begun
// under the same break label whose object is a stack temporary. Those begun outside the loop keep
// theirs. FWithObjects itself is unchanged, since the code after the break is still compiled
// inside these blocks.
void TCompiler::ReleaseWithObjectsOnBreak() {
  for (const TWithObject& with : FWithObjects)
    if (with.Break == FBreakLabel && !with.Operand.SimpleVar && with.Operand.Locale == lcStack && !FFlatFrame)
      AddInstruction(OpDoneLocalVars, 1, 0);
}

}  // namespace qrv::abl
