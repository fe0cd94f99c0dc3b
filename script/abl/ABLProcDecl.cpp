// Procedures of a program: global ones with their "common" and "forward"
// directives and jump stubs, bodies given later after "forward", nested
// procedures with their static links, and the include and uses lists.
//
// Frame of a procedure: parameters at -2, -3, ... (the caller pushes them
// last to first), the return slot at 0, the result and the locals at 1,
// 2, ...; temporaries above them are always stack slots.
#include "ABLCompiler.h"

#include "Collation.h"
#include "DataList.h"
#include "Files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qrv::abl {

namespace {

constexpr Integer DeclNoResult = 65535;
// Label kind of a procedure entry or jump stub.
constexpr Integer DeclEntryLabel = 3;
// A method keeps the object it was called on in its first local slot,
// before the result.
constexpr Integer DeclSelfSlot = 1;

Integer DeclInt(TDataList* t, void* rec, const char* column) { return t->SectorByName(column)->GetBufInteger(rec); }
void DeclSetInt(TDataList* t, void* rec, const char* column, Integer v) { t->SectorByName(column)->SetBufInteger(rec, v); }

// The state of the enclosing code that a procedure borrows while it is
// compiled and gives back at its end.
struct TDeclSaved {
  Integer ProcID = 0;
  Integer StackTop = 0;
  Integer FreeRegs = 0;
};

// The item at index, the vector grown to hold it. Procedure ids are given
// in turn, so the growth is mostly by the one item at the end, which
// emplace_back makes in place without the call a resize costs.
template <class T>
T& DeclItemAt(std::vector<T>& items, Integer index) {
  const auto i = static_cast<size_t>(index);
  if (items.size() == i) return items.emplace_back();
  if (items.size() < i) items.resize(i + 1);
  return items[i];
}

// A name of an include file that stays inside its folder: relative, no
// step up, no drive or device part.
bool DeclIsPlainRelativePath(const AnsiString& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != AnsiString::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    const AnsiString part = name.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
    if (part == ".." || part.empty()) return false;
    if (end == AnsiString::npos) return true;
    start = end + 1;
  }
}

}  // namespace

void* TCompiler::ProcRowByBind(TDataList* table, Integer bind) {
  if (bind > 0 && static_cast<size_t>(bind) < FProcRows.size() && FProcRows[static_cast<size_t>(bind)].Row) {
    const TProcRow& known = FProcRows[static_cast<size_t>(bind)];
    return known.Table == table ? known.Row : nullptr;
  }
  // A row the compiler did not declare itself (a host may fill the tables).
  for (Integer i = 0; i < table->Count(); ++i)
    if (DeclInt(table, table->Items(i), "Bind") == bind) return table->Items(i);
  return nullptr;
}

void TCompiler::NoteProcRow(Integer bind, TDataList* table, void* row) {
  if (bind <= 0) return;
  DeclItemAt(FProcRows, bind) = {table, row};
}

Integer TCompiler::ParentProc(Integer procID) {
  void* rec = procID != 0 ? ProcRowByBind(FLocalProcs, procID) : nullptr;
  return rec ? DeclInt(FLocalProcs, rec, "Proc") : 0;
}

// ---- headers

void TCompiler::CompileProcParams() {
  TParser& p = *FParser;
  if (p.CurrLex().Kind != lkLBracket) return;
  p.NextLexeme();
  // "()" is no list: the ")" is left for the check of ";" to report.
  if (p.CurrLex().Kind == lkRBracket) return;
  Integer offset = -2;
  // Each procedure's header is read once, its id new: its types go at the
  // pool's end, behind those of every procedure declared before.
  TParamRun& run = DeclItemAt(FDeclaredParams, FProcID);
  run.First = static_cast<std::uint32_t>(FDeclaredParamTypes.size());
  while (p.CurrLex().Kind == lkSymbol) {
    const std::vector<TLexeme>& names = ReadDeclaredNames();
    const Integer type = TypeByName(p.CurrLex().Value);
    for (const TLexeme& n : names) {
      const Integer id = AddLocalVar(n, type, offset--);
      FDeclaredParamTypes.push_back(CastTypeToValueTypeEx(type));
      ++run.Count;
      void* rec = FProcParams->InitRecord(plat::WordTrue);
      FParamCols.Bind->FillNewInteger(rec, FProcID);
      FParamCols.Type->FillNewInteger(rec, type);
      FParamCols.LocVarID->FillNewInteger(rec, id);
      FProcParams->AppendRecord(rec);
    }
    p.NextLexeme();
    if (p.CurrLex().Kind != lkTermination) break;
    p.NextLexeme();
  }
  CheckLexeme(lkRBracket);
  p.NextLexeme();
}

void TCompiler::CompileProcResult(TProcLayout& layout) {
  TParser& p = *FParser;
  if (p.CurrLex().Kind != lkColon) return;
  p.NextLexeme();
  layout.ResultType = TypeByName(p.CurrLex().Value);
  layout.ResultOffset = layout.NextOffset++;
  AddNamedLocalVar(ABLWords().ReservedWords[rwResult], p.CurrLex(), layout.ResultType, layout.ResultOffset);
  p.NextLexeme();
}

void TCompiler::CompileProc() {
  BeginBlock(bkProc);
  TParser& p = *FParser;
  CheckLexeme(lkSymbol);
  const TDeclSaved saved{FProcID, FLocalStackTop, FFreeRegs};
  FFreeRegs = -1;
  FLocalStackTop = 0;
  // "Type.Name" declares a method of an object type.
  const TMethodOwner owner = ReadMethodOwner();
  const TLexeme nameLex = p.CurrLex();
  // The miss leaves its key for the row's Added below.
  if (FGlobalProcIndex->FindBeforeAdd(owner.ObjType, nameLex.Value))
    RaiseFmtError("Идентификатор \"%s\" уже опеределен", {nameLex.Value});
  TProcLayout layout;
  // A method's labels carry its type's name; a plain procedure's name is
  // taken as it is, not copied.
  const AnsiString methodName = owner.Prefix.empty() ? AnsiString() : owner.Prefix + nameLex.Value;
  const AnsiString& fullName = owner.Prefix.empty() ? nameLex.Value : methodName;
  layout.Label = NewLabel(fullName);
  FProcID = ++FNextProc;
  p.NextLexeme();
  CompileProcParams();
  if (owner.ObjType != 0) {
    layout.SelfOffset = DeclSelfSlot;
    layout.NextOffset = DeclSelfSlot + 1;
    AddNamedLocalVar(ABLWords().ReservedWords[rwSelf], nameLex, owner.ObjType, layout.SelfOffset);
  }
  CompileProcResult(layout);
  CheckLexeme(lkTermination);
  p.NextLexeme();
  // Directives: one word ("common" or ignored), then "forward".
  if (p.CurrLex().Kind == lkSymbol) {
    layout.Common = plat::AnsiSameText(p.CurrLex().Value, ABLWords().ReservedWords[rwCommon]);
    p.NextLexeme();
    CheckLexeme(lkTermination);
    p.NextLexeme();
  }
  bool forward = false;
  if (p.CurrLex().Kind == lkForward) {
    p.NextLexeme();
    CheckLexeme(lkTermination);
    p.NextLexeme();
    forward = true;
  }
  const plat::UInt64 before = FGlobalProcs->ChangeCount();
  void* row = FGlobalProcs->InitRecord(plat::WordTrue);
  const TProcColumns& cols = FGlobalProcCols;
  cols.Name->FillNewText(row, nameLex.Value);
  cols.Label->FillNewInteger(row, layout.Label);
  cols.Type->FillNewInteger(row, layout.ResultType);
  cols.Bind->FillNewInteger(row, FProcID);
  cols.Line->FillNewInteger(row, nameLex.LineNum);
  cols.Object->FillNewInteger(row, owner.ObjType);
  cols.Offset->FillNewInteger(row, layout.NextOffset);
  cols.Common->FillNewBoolean(row, layout.Common);
  cols.Forward->FillNewBoolean(row, forward);
  // Most bodies begin right behind the header, on the lexeme at hand: the
  // row takes that line now, not by a write into it once it is listed.
  layout.StartFilled = !forward && p.CurrLex().Kind == lkLBlock;
  if (layout.StartFilled) cols.Start->FillNewInteger(row, p.CurrLex().LineNum);
  FGlobalProcs->AppendRecord(row);
  FOwnProcsChange = FGlobalProcs->ChangeCount();
  if (forward) ++FForwardBodiesDue;
  FGlobalProcIndex->Added(row, before, owner.ObjType, nameLex.Value);
  NoteProcRow(FProcID, FGlobalProcs, row);
  if (!forward) {
    CompileProcBody(layout);
  } else if (layout.Common) {
    // Other programs call a common procedure at a place fixed by its
    // declaration: a jump to the body, wherever that comes later.
    p.FixLineNumber(nameLex.LineNum);
    const Integer stub = NewLabel("Jump_" + fullName);
    DeclSetInt(FGlobalProcs, ProcRowByBind(FGlobalProcs, FProcID), "Jump", stub);
    PlaceLabel(stub, DeclEntryLabel);
    AddJump(OpJump, layout.Label);
    p.UnfixLineNum();
  }
  FProcID = saved.ProcID;
  FFreeRegs = saved.FreeRegs;
  FLocalStackTop = saved.StackTop;
}

void TCompiler::CompileForwardBody() {
  BeginBlock(bkProc);
  TParser& p = *FParser;
  CheckLexeme(lkSymbol);
  const TDeclSaved saved{FProcID, FLocalStackTop, FFreeRegs};
  FFreeRegs = -1;
  FLocalStackTop = 0;
  const TMethodOwner owner = ReadMethodOwner();
  const AnsiString name = p.CurrLex().Value;
  void* row = FGlobalProcIndex->Find(owner.ObjType, name);
  if (!row) RaiseFmtError("Неизвестный идентификатор \"%s\"", {name});
  const TProcColumns& cols = FGlobalProcCols;
  if (!cols.Forward->GetBufBoolean(row)) RaiseFmtError("Отсутствует объявление функции \"%s\"", {name});
  cols.Forward->SetBufBoolean(row, false);
  --FForwardBodiesDue;
  TProcLayout layout;
  layout.Label = cols.Label->GetBufInteger(row);
  layout.ResultType = cols.Type->GetBufInteger(row);
  layout.NextOffset = cols.Offset->GetBufInteger(row);
  layout.ResultOffset = layout.NextOffset - 1;
  layout.Common = cols.Common->GetBufBoolean(row);
  // The self variable was declared with the header; only its slot's
  // filling at entry is left for the body.
  layout.SelfOffset = owner.ObjType != 0 ? DeclSelfSlot : 0;
  FProcID = cols.Bind->GetBufInteger(row);
  p.NextLexeme();
  CheckLexeme(lkTermination);
  p.NextLexeme();
  CompileProcBody(layout);
  FProcID = saved.ProcID;
  FFreeRegs = saved.FreeRegs;
  FLocalStackTop = saved.StackTop;
}

void TCompiler::CheckForwardBodies() {
  // A table of the compiler's own rows alone, every forward one given its
  // body: nothing to look for, and no row to read.
  if (FForwardBodiesDue == 0 && FGlobalProcs->ChangeCount() == FOwnProcsChange) return;
  for (Integer i = 0; i < FGlobalProcs->Count(); ++i) {
    void* rec = FGlobalProcs->Items(i);
    if (FGlobalProcCols.Forward->GetBufBoolean(rec))
      RaiseFmtError("Отсутствует объявление функции \"%s\"", {FGlobalProcCols.Name->GetBufString(rec)});
  }
}

void TCompiler::CompileLocalProc() {
  const TNestingLevel level(*this);
  BeginBlock(bkLocalProc);
  TParser& p = *FParser;
  CheckLexeme(lkSymbol);
  const TLexeme nameLex = p.CurrLex();
  if (FLocalProcIndex->Find(FProcID, nameLex.Value))
    RaiseFmtError("Идентификатор \"%s\" уже опеределен", {nameLex.Value});
  const TDeclSaved saved{FProcID, FLocalStackTop, FFreeRegs};
  FFreeRegs = -1;
  FLocalStackTop = 0;
  TProcLayout layout;
  layout.Nested = true;
  layout.Label = NewLabel(nameLex.Value);
  FProcID = ++FNextProc;
  const plat::UInt64 before = FLocalProcs->ChangeCount();
  void* row = FLocalProcs->InitRecord(plat::WordTrue);
  FLocalProcs->SectorByName("Name")->SetBufString(row, nameLex.Value);
  DeclSetInt(FLocalProcs, row, "Bind", FProcID);
  DeclSetInt(FLocalProcs, row, "Line", nameLex.LineNum);
  DeclSetInt(FLocalProcs, row, "Proc", saved.ProcID);
  DeclSetInt(FLocalProcs, row, "Label", layout.Label);
  DeclSetInt(FLocalProcs, row, "Type", layout.ResultType);
  FLocalProcs->AppendRecord(row);
  FLocalProcIndex->Added(row, before, saved.ProcID, nameLex.Value);
  NoteProcRow(FProcID, FLocalProcs, row);
  p.NextLexeme();
  CompileProcParams();
  CompileProcResult(layout);
  CheckLexeme(lkTermination);
  DeclSetInt(FLocalProcs, ProcRowByBind(FLocalProcs, FProcID), "Type", layout.ResultType);
  p.NextLexeme();
  CompileProcBody(layout);
  FProcID = saved.ProcID;
  FFreeRegs = saved.FreeRegs;
  FLocalStackTop = saved.StackTop;
}

// ---- bodies

void TCompiler::CompileProcLocals(TProcLayout& layout) {
  TParser& p = *FParser;
  CheckLexeme(lkSymbol);
  while (p.CurrLex().Kind == lkSymbol) {
    const std::vector<TLexeme>& names = ReadDeclaredNames();
    const Integer type = TypeByName(p.CurrLex().Value);
    for (const TLexeme& n : names) AddLocalVar(n, type, layout.NextOffset++);
    p.NextLexeme();
    CheckLexeme(lkTermination);
    p.NextLexeme();
  }
}

void TCompiler::CompileProcBody(TProcLayout& layout) {
  TParser& p = *FParser;
  for (bool done = false; !done && p.CurrLex().Kind != lkEmpty;) {
    switch (p.CurrLex().Kind) {
      case lkVar:
        p.NextLexeme();
        CompileProcLocals(layout);
        break;
      case lkProc: {
        p.NextLexeme();
        const Integer own = FProcID;
        CompileLocalProc();
        FProcID = own;
        break;
      }
      case lkLBlock:
        EmitProcCode(layout);
        done = true;
        break;
      default: RaiseFmtError("Неверный идентификатор \"%s\"", {p.CurrLex().Value});
    }
  }
  CheckLexeme(lkTermination);
  p.NextLexeme();
}

void TCompiler::EmitProcCode(TProcLayout& layout) {
  TParser& p = *FParser;
  FExitLabel = FRtrnLabel = 0;
  FTryBlockStack.clear();
  // A Halt inside a protected block runs finally parts on its way out and
  // keeps a mark of its own among the locals for that.
  FHaltMark = BodyHaltsInTry() ? layout.NextOffset++ : 0;
  const size_t first = FCodeMap.size();
  PlaceLabel(layout.Label, DeclEntryLabel);
  TDataList* table = layout.Nested ? FLocalProcs : FGlobalProcs;
  if (void* row = layout.StartFilled ? nullptr : ProcRowByBind(table, FProcID)) {
    TSector* start = layout.Nested ? table->SectorByName("Start") : FGlobalProcCols.Start;
    start->SetBufInteger(row, p.CurrLex().LineNum);
  }
  // A nested procedure keeps one slot more than its result and locals,
  // so its frame is never empty.
  const Integer reserved = layout.Nested ? layout.NextOffset : layout.NextOffset - 1;
  FLocalStackTop = reserved + 1;
  BeginBody(FLocalStackTop);
  const Integer entryRow = AddEntryReservation(reserved);
  if (layout.SelfOffset != 0) AddInstruction(OpObjToStack, layout.SelfOffset, 0);
  if (FHaltMark) AddOperation1(poSetIntImm, HaltMarkVar(), 0);
  p.NextLexeme();
  CompileBlock({lkRBlock}, true);
  CheckLexeme(lkRBlock);
  p.NextLexeme();
  if (FExitLabel) PlaceLabel(FExitLabel);
  if (layout.ResultType != DeclNoResult && !DropJumpToReturn()) {
    const TValueType t = CastTypeToValueTypeEx(layout.ResultType);
    MoveVar(MakeLocVar(lcStack, layout.ResultOffset, t), MakeLocVar(lcReg, rnRes, t));
  }
  if (FRtrnLabel) PlaceLabel(FRtrnLabel);
  if (layout.Common || !EmitFrameReturn(first)) {
    // After an exit, or with the temporaries reserved at the entry, the
    // frame goes back to its base whatever slots are open.
    if (FExitLabel || FRtrnLabel || (FFlatFrame && FBodyMaxTop > reserved + 1))
      AddInstruction(OpDoneLocalVars, 0, 1);
    else if (reserved > 0)
      AddInstruction(OpDoneLocalVars, reserved, 0);
    AddInstruction(layout.Common ? OpFarReturn : OpReturn, 0, 0);
  }
  FExitLabel = FRtrnLabel = 0;
  FHaltMark = 0;
  EndBody(first, entryRow, layout.Label);
}

// ---- nested procedure calls

bool TCompiler::BindLocalProc(const AnsiString& name, TLinkInfo& link, const TAddParamProc& addParam,
                              TValueType& valType) {
  Integer steps = 0;
  void* rec = FindLocalProc(name, steps);
  if (!rec) return false;
  BindLocalProcRow(rec, steps, link, addParam, valType);
  return true;
}

void* TCompiler::FindLocalProc(const AnsiString& name, Integer& steps) {
  // Steps out from the calling frame to the frame the callee is declared in.
  steps = 0;
  for (Integer scope = FProcID; scope != 0; scope = ParentProc(scope), ++steps)
    if (void* rec = FLocalProcIndex->Find(scope, name)) return rec;
  return nullptr;
}

void TCompiler::BindLocalProcRow(void* rec, Integer steps, TLinkInfo& link, const TAddParamProc& addParam,
                                 TValueType& valType) {
  link.Index = DeclInt(FLocalProcs, rec, "Label");
  link.ObjType = DeclInt(FLocalProcs, rec, "Type");
  link.ReadOnly = true;
  // The machine's encoding of the static link: 1 the calling frame, 0 the
  // caller's own link, 2 and more that many links out.
  link.CodeID = steps == 0 ? 1 : steps == 1 ? 0 : steps;
  for (TValueType t : ProcParamTypes(DeclInt(FLocalProcs, rec, "Bind"))) addParam(t);
  valType = CastTypeToValueTypeEx(link.ObjType);
}

// ---- include and uses lists

AnsiString TCompiler::ReadIncludeFile(const TLexeme& name) {
  if (FIncludeDir.empty() || !DeclIsPlainRelativePath(name.Value))
    RaiseErrorAt(plat::Format("Неверное имя файла \"%s\"", {name.Value}), name);
  // A link inside the folder may still point out of it.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(FIncludeDir), ec);
  const fs::path file = fs::weakly_canonical(root / fs::path(name.Value), ec);
  if (ec || std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first != root.end())
    RaiseErrorAt(plat::Format("Неверное имя файла \"%s\"", {name.Value}), name);
  std::ifstream in(file, std::ios::binary);
  if (!in) RaiseErrorAt(plat::Format("Файл \"%s\" не найден", {name.Value}), name);
  std::ostringstream text;
  text << in.rdbuf();
  return "\r\n" + text.str();
}

void TCompiler::CompileInclude() {
  BeginBlock(bkInclude);
  TParser& p = *FParser;
  std::vector<TLexeme> names;
  for (;;) {
    if (p.CurrLex().Kind != lkString) RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkString})});
    names.push_back(p.CurrLex());
    p.NextLexeme();
    if (p.CurrLex().Kind == lkTermination) break;
    if (p.CurrLex().Kind != lkParamBreak)
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkTermination, lkParamBreak})});
    p.NextLexeme();
  }
  AnsiString text;
  for (const TLexeme& name : names) text += OnIncludeText ? OnIncludeText(this, name.Value) : ReadIncludeFile(name);
  if (text.empty()) return p.NextLexeme();
  // The list and its ";" are stepped over first, then the included text is
  // read as if it stood where the list was, and the program goes on with
  // the lexeme after the ";".
  const TLexeme after = p.NextLex();
  p.IncludeText(text + "\r\n", after.Kind == lkEmpty ? p.ReadingPos() : after.StartPos);
}

void TCompiler::CompileUses() {
  BeginBlock(bkUses);
  TParser& p = *FParser;
  for (;;) {
    if (p.CurrLex().Kind != lkString) RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkString})});
    if (OnIncludeUses) OnIncludeUses(this, p.CurrLex().Value);
    p.NextLexeme();
    const TLexemeKind separator = p.CurrLex().Kind;
    if (separator != lkTermination && separator != lkParamBreak)
      RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({lkTermination, lkParamBreak})});
    p.NextLexeme();
    if (separator == lkTermination) return;
  }
}

// ---- declared type codes

Integer TCompiler::NewScriptTypeCode(Integer previous) {
  Integer code = std::max<Integer>(tcFirstScriptType, previous + 1);
  for (Integer i = 0; i < FGlobalTypes->Count(); ++i)
    code = std::max(code, DeclInt(FGlobalTypes, FGlobalTypes->Items(i), "Bind") + 1);
  if (code > tcLastScriptType) RaiseFmtError("Слишком много типов: %d", {code});
  return code;
}

}  // namespace qrv::abl
