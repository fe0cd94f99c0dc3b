// The compilation driver: one text through the first pass (the top-level
// grammar, declarations of variables and constants, the main block) into
// the code map, then the link into the image, then the warnings.
#include "ABLCompiler.h"
#include "ABLSpare.h"

#include "CarvedBlocks.h"
#include "DataList.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

namespace qrv::abl {

namespace {
// The most code map rows a compile sets room aside for before it makes
// them (8M rows of 14 integers, about 470 MB of address space, touched
// only as rows are made); a longer program regrows the map as it goes.
constexpr size_t CodeMapRoomRows = size_t{1} << 23;
// Spare rows below this many are kept whatever the rows made.
constexpr size_t CodeMapSpareRows = size_t{1} << 14;
// Characters of program text to each constant text the room is set aside
// for: a long expression has a constant every ten or so.
constexpr size_t InfoRoomChars = 8;
// Characters of program text to each row of the compiler's tables, counted
// low: a text too short to fill a carving block's worth keeps the heap.
constexpr size_t CharsPerTableRow = 8;

// The code map room of the last compiler to end in this process. Memory a
// process touches for the first time is dear (the system maps and clears
// each page of it), and a long program's map is far beyond what the
// allocator keeps for reuse once freed: without this, every compile of a
// long program would pay for all its pages anew, one of a short program
// only the first time, and the compile time per line would grow with the
// program. One room for the whole process, not one per thread: a server's
// every worker keeping the largest map it ever built would hold that much
// memory many times over. The room's untouched part costs no memory.
TProcessSpare<std::vector<TCodeRow>>& SpareCodeMap() { return ProcessSpare<std::vector<TCodeRow>>(); }

// The image's bytes likewise: a compiler's image is copied out by whoever
// keeps it, so its block is free again when the compiler ends, and the
// next long program's link would fault in as many fresh pages.
struct TImageRoom {
  AnsiString Block;
};
TProcessSpare<TImageRoom>& SpareImageRoom() { return ProcessSpare<TImageRoom>(); }
}  // namespace

void TCompiler::CompileText(AnsiString text, Integer codeID, bool withMessages) {
  if (text.empty()) return;
  // The parser takes the text over: only its size is asked below.
  const size_t size = text.size();
  // Rows of the compiler's own tables (some tens of thousands in a long
  // program, a row to every few characters) come from shared blocks rather
  // than one heap allocation each; rows the callbacks write into other
  // tables keep the heap.
  const TCarvingScope carving(static_cast<Integer>(std::min<size_t>(size / CharsPerTableRow, CarvingRowThreshold)),
                              TCarvingReach::MarkedLists);
  SetParser(std::make_unique<TParser>(std::move(text), false));
  Reset(codeID);
  // A program gives fewer code map rows than half its characters (a long
  // expression about a third). Room for that many at once spares the map
  // its regrowth, each a copy of every row into memory touched for the
  // first time; room never filled is never touched. A text of few rows
  // (long comments or string constants) would still claim room by its
  // length: the claim is bounded, and what a compile left unused is given
  // back below, since the compiler may be kept for the next text.
  // The room is only a hint: when it cannot be had the compile goes on
  // without it, the map growing row by row, rather than failing before
  // the compiler has been reset and the listener told.
  // The texts of the constants (one to every few characters of a text of
  // long expressions) likewise: a list grown step by step copies all its
  // items at each step, each copy into memory touched for the first time.
  try {
    const size_t rows = std::min<size_t>(size / 2, CodeMapRoomRows);
    TakeSpareCodeMap(rows);
    FCodeMap.reserve(rows);
    FInfoList->SetCapacity(static_cast<Integer>(std::min<size_t>(size / InfoRoomChars, CodeMapRoomRows)));
  } catch (const std::bad_alloc&) {
  }
  SetCollectMessages(false);
  SetCollectMessages(withMessages);
  // The flow pass's tables serve every body of this text, then go back to
  // the process: a compiler kept idle for the next text holds none.
  struct TGiveBackFlowTables {
    TFlowTablesHeld& Held;
    ~TGiveBackFlowTables() { Held.reset(); }
  } giveBack{FFlowTables};
  try {
    FParser->InitFirst();
    if (OnMapConstant) OnMapConstant(this, TParserConstants{FParser.get()});
    GlobalCompile();
    if (!FCodeMapping) {
      ResolveWriteBacks();
      GlobalLink();
    }
    if (FMessages) AddUnusedVarWarnings();
  } catch (...) {
    ReleaseCodeMapRoom();
    if (OnTextCompiled) OnTextCompiled(this);
    AfterCompile();
    throw;
  }
  ReleaseCodeMapRoom();
  if (OnTextCompiled) OnTextCompiled(this);
  AfterCompile();
}

// Room many times the rows a compile made is what a text of few rows
// claimed by its length; moving those few rows costs little. Room of an
// ordinary program (a few rows to every ten characters) stays. Giving it
// back is a saving, not a step of the compile: when the smaller block
// cannot be had the room stays, and a compile error on its way out is not
// replaced by a want of memory.
void TCompiler::ReleaseCodeMapRoom() {
  // The bodies' effects serve this compile only: a compiler kept for the
  // next text holds none of their room.
  FProcEffects = std::deque<TProcEffects>();
  FSetLists = std::deque<TParamList>();
  FProcsByLabel.Clear();
  try {
    if (FCodeMap.capacity() - FCodeMap.size() > std::max<size_t>(7 * FCodeMap.size(), CodeMapSpareRows))
      FCodeMap.shrink_to_fit();
    const auto infoRoom = static_cast<size_t>(FInfoList->Capacity()), infos = static_cast<size_t>(FInfoList->Count());
    if (infoRoom - infos > std::max<size_t>(7 * infos, CodeMapSpareRows))
      FInfoList->SetCapacity(FInfoList->Count());
  } catch (const std::bad_alloc&) {
  }
}

void TCompiler::TakeSpareCodeMap(size_t rows) {
  auto& spare = SpareCodeMap();
  std::lock_guard<std::mutex> hold(spare.Lock);
  const size_t room = spare.Item.capacity();
  if (room <= FCodeMap.capacity() || !SpareFits(room, rows)) return;
  FCodeMap.clear();
  FCodeMap.swap(spare.Item);
}

void TCompiler::KeepCodeMapRoom() noexcept {
  FCodeMap.clear();
  auto& spare = SpareCodeMap();
  std::lock_guard<std::mutex> hold(spare.Lock);
  if (FCodeMap.capacity() > spare.Item.capacity()) FCodeMap.swap(spare.Item);
}

void TCompiler::TakeSpareImageRoom(size_t bytes) {
  if (FCode->Room() >= bytes) return;
  auto& spare = SpareImageRoom();
  std::lock_guard<std::mutex> hold(spare.Lock);
  const size_t room = spare.Item.Block.capacity();
  if (room < bytes || !SpareFits(room, bytes)) return;
  FCode->TradeRoom(spare.Item.Block);
}

void TCompiler::KeepImageRoom() noexcept {
  auto& spare = SpareImageRoom();
  std::lock_guard<std::mutex> hold(spare.Lock);
  if (FCode->Room() > spare.Item.Block.capacity()) FCode->TradeRoom(spare.Item.Block);
}

// Every variable nothing reads or writes: the globals first, then the
// locals of each procedure, each with the line it was declared on.
void TCompiler::AddUnusedVarWarnings() {
  auto unused = [](TDataList* table, void* rec) {
    return table->SectorByName("Used")->GetBufInteger(rec) == 0 && table->SectorByName("Type")->GetBufInteger(rec) != 0;
  };
  auto name = [](TDataList* table, void* rec) { return table->SectorByName("Name")->GetBufString(rec); };
  auto line = [](TDataList* table, void* rec) { return table->SectorByName("Line")->GetBufInteger(rec); };
  for (void* rec : GlobalVarsInOrder()) {
    if (unused(FGlobalVars, rec))
      FMessages->AddObjectValue("Переменная \"" + name(FGlobalVars, rec) + "\" не используется", line(FGlobalVars, rec));
  }
  FLocalVars->ResetRange();
  for (Integer i = 0; i < FLocalVars->Count(); ++i) {
    void* rec = FLocalVars->Items(i);
    if (!unused(FLocalVars, rec)) continue;
    const Integer bind = FLocalVars->SectorByName("Bind")->GetBufInteger(rec);
    AnsiString proc;
    if (void* row = ProcRowByBind(FGlobalProcs, bind))
      proc = name(FGlobalProcs, row);
    else if (void* local = ProcRowByBind(FLocalProcs, bind))
      proc = name(FLocalProcs, local);
    FMessages->AddObjectValue("Переменная \"" + name(FLocalVars, rec) + "\" в функции \"" + proc + "\" не используется",
                              line(FLocalVars, rec));
  }
}

void TCompiler::GlobalCompile() {
  TParser& p = *FParser;
  FCompileGlobal = [this](const TLexeme& nameLex, Integer type, const AnsiString& value, Integer locale) {
    const AnsiString& name = nameLex.Value;
    if (FindGlobalVar(name)) RaiseErrorAt(plat::Format("Идентификатор \"%s\" уже опеределен", {name}), nameLex);
    const plat::UInt64 before = FGlobalVars->ChangeCount();
    void* rec = FGlobalVars->InitRecord(plat::WordTrue);
    FGlobalVars->SectorByName("Name")->SetBufString(rec, name);
    FGlobalVars->SectorByName("Type")->SetBufInteger(rec, type);
    FGlobalVars->SectorByName("Value")->SetBufString(rec, value);
    FGlobalVars->SectorByName("Locale")->SetBufInteger(rec, locale);
    const Integer id = FGlobalVars->GetRecordID(rec);
    FGlobalVars->SectorByName("Order")->SetBufInteger(rec, id);
    FGlobalVars->SectorByName("Line")->SetBufInteger(rec, nameLex.LineNum);
    FGlobalVars->SectorByName("Used")->SetBufInteger(rec, locale != 0 ? 1 : 0);
    FGlobalVars->AppendRecord(rec);
    FGlobalVarIndex->Added(rec, before, 0, name);
    AddData(id, type, value);
  };
  while (p.CurrLex().Kind == lkInclude || p.CurrLex().Kind == lkUses) {
    const bool include = p.CurrLex().Kind == lkInclude;
    p.NextLexeme();
    include ? CompileInclude() : CompileUses();
  }
  if (p.CurrLex().Kind == lkSymbol) {
    FProgName = p.CurrLex().Value;
    p.NextLexeme();
    if (p.CurrLex().Kind == lkLBracket) {
      p.NextLexeme();
      CompileVars(true);
      CheckLexeme(lkRBracket);
      p.NextLexeme();
    }
    if (p.CurrLex().Kind == lkColon) {
      p.NextLexeme();
      const Integer type = TypeByName(p.CurrLex().Value);
      TLexeme resultLex = p.CurrLex();
      resultLex.Value = FProgName;
      FCompileGlobal(resultLex, type, AnsiString(), 2);
      p.NextLexeme();
    }
    CheckLexeme(lkTermination);
    p.NextLexeme();
    if (p.CurrLex().Kind == lkSymbol) {
      FProgType = p.CurrLex().Value;
      p.NextLexeme();
      CheckLexeme(lkTermination);
      p.NextLexeme();
    }
  }
  auto entry = [&] {
    CheckForwardBodies();
    PlaceLabel(NewLabel("Start"), 1);
  };
  for (;;) {
    switch (p.CurrLex().Kind) {
      case lkVar:
        p.NextLexeme();
        CompileVars(false);
        break;
      case lkConst:
        p.NextLexeme();
        CompileConst();
        break;
      case lkProc:
        p.NextLexeme();
        CompileProc();
        break;
      case lkType:
        p.NextLexeme();
        CompileType();
        break;
      case lkForward:
        p.NextLexeme();
        CompileForwardBody();
        break;
      case lkInclude:
        p.NextLexeme();
        CompileInclude();
        break;
      case lkUses:
        p.NextLexeme();
        CompileUses();
        break;
      case lkLBlock: {
        entry();
        const size_t first = FCodeMap.size() - 1;  // the entry label
        BeginBody(FLocalStackTop);
        FStartLine = p.CurrLex().LineNum;
        p.NextLexeme();
        CompileBlock({lkRBlock}, true);
        CheckLexeme(lkRBlock);
        p.NextLexeme();
        EndBody(first, -1, 0);
        return;
      }
      case lkEmpty: return entry();
      default: RaiseFmtError("Неверный идентификатор \"%s\"", {p.CurrLex().Value});
    }
  }
}

// "a, b, c :" of a declaration: the names, with the parser left on the
// type that follows the colon.
const std::vector<TLexeme>& TCompiler::ReadDeclaredNames() {
  TParser& p = *FParser;
  std::vector<TLexeme>& names = FDeclaredNames;
  names.clear();
  for (;;) {
    CheckLexeme(lkSymbol);
    names.push_back(p.CurrLex());
    p.NextLexeme();
    if (p.CurrLex().Kind != lkParamBreak) break;
    p.NextLexeme();
  }
  CheckLexeme(lkColon);
  p.NextLexeme();
  return names;
}

void TCompiler::CompileVars(bool isMainVars) {
  TParser& p = *FParser;
  if (p.CurrLex().Kind != lkSymbol) RaiseError("Значение отсутствует");
  while (p.CurrLex().Kind == lkSymbol) {
    const std::vector<TLexeme>& names = ReadDeclaredNames();
    const Integer type = TypeByName(p.CurrLex().Value);
    p.NextLexeme();
    AnsiString value = type == tcFloat ? "0,00" : type == tcString ? "" : "0";
    if (p.CurrLex().Kind == lkOperator && p.CurrLex().Value == "=") {
      p.NextLexeme();
      if (p.CurrLex().Kind != lkNumber && p.CurrLex().Kind != lkString) RaiseError("Значение отсутствует");
      value = p.CurrLex().Value;
      p.NextLexeme();
    }
    for (const TLexeme& name : names) FCompileGlobal(name, type, value, isMainVars ? 1 : 0);
    if (isMainVars && p.CurrLex().Kind == lkRBracket) return;
    CheckLexeme(lkTermination);
    p.NextLexeme();
  }
}

void TCompiler::CompileConst() {
  TParser& p = *FParser;
  CheckLexeme(lkSymbol);
  while (p.CurrLex().Kind == lkSymbol) {
    const AnsiString name = p.CurrLex().Value;
    p.NextLexeme();
    if (p.CurrLex().Kind != lkOperator || p.CurrLex().Value != "=") RaiseFmtError("Отсутствует идентификатор(ы): %s", {" \"=\""});
    p.NextLexeme();
    AnsiString prefix;
    if (p.CurrLex().Kind == lkOperator) {
      if (p.CurrLex().Value != "-") RaiseError("Значение отсутствует");
      prefix = "-";
      p.NextLexeme();
    }
    if (p.CurrLex().Kind != lkNumber && p.CurrLex().Kind != lkString) RaiseError("Значение отсутствует");
    p.AddLocalConst(name, prefix + p.CurrLex().Value, p.CurrLex().Kind, true);
    p.NextLexeme();
    CheckLexeme(lkTermination);
    p.NextLexeme();
  }
}

Integer TCompiler::AddNamedLocalVar(const AnsiString& name, const TLexeme& at, Integer type, Integer offset) {
  if (FLocalVarIndex->FindBeforeAdd(FProcID, name)) {
    TLexeme shown = at;
    shown.Value = name;
    RaiseErrorAt(plat::Format("Идентификатор \"%s\" уже опеределен", {name}), shown);
  }
  const plat::UInt64 before = FLocalVars->ChangeCount();
  // Filled before it is listed, then put at its place in one step.
  void* rec = FLocalVars->InitRecord(plat::WordTrue);
  FLocalCols.Name->FillNewText(rec, name);
  FLocalCols.Bind->FillNewInteger(rec, FProcID);
  FLocalCols.Offset->FillNewInteger(rec, offset);
  FLocalCols.Type->FillNewInteger(rec, type);
  FLocalCols.Line->FillNewInteger(rec, at.LineNum);
  const Integer id = FLocalVars->GetRecordID(rec);
  FLocalVars->AppendRecord(rec);
  // Asked before the add takes the key its miss kept.
  const bool keptWhole = FLocalVarIndex->KeyReadyFor(FProcID, name);
  FLocalVarIndex->Added(rec, before, FProcID, name);
  NoteDeclaredLocal(name, rec, type, offset, keptWhole);
  return id;
}

std::vector<void*> TCompiler::GlobalVarsInOrder() {
  std::vector<void*> rows;
  rows.reserve(static_cast<size_t>(FGlobalVars->Count()));
  for (Integer i = 0; i < FGlobalVars->Count(); ++i) rows.push_back(FGlobalVars->Items(i));
  TSector* order = FGlobalVars->SectorByName("Order");
  std::sort(rows.begin(), rows.end(),
            [order](void* a, void* b) { return order->GetBufInteger(a) < order->GetBufInteger(b); });
  return rows;
}

}  // namespace qrv::abl
