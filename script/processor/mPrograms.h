// TProgramStorage: the ABL programs of one configuration. The script
// module owns one and opens it on the configuration; every session's
// context, the compiler and the editor reach the programs through it.
//
// Program keys: 1..17 are temporary programs of a session (their text lives
// in the session, never in a table: no statement is ever made for them),
// 101..65000 programs of the configuration database (qmMain), above 65000
// user programs of the data database (qmData); 0 is no program.
//
// Tables: ssPrograms ("Programs") and ssProgParams ("ProgParams") are
// loaded from both databases into one data manager each; each statement
// goes to the database the row's key names (ProcessSection), the loading
// statements to qmMain first, then qmData. ssGutters, ssModules,
// ssSymbols, ssProgLinks and ssRoutine live in memory only; so do the five
// relations of declarations programs export (FUsed...).
//
// Locks, outermost first:
// 1. ssPrograms' lock guards both Programs and ProgParams: lookups read
//    under it, writers write under it. ssProgParams' own lock is not taken.
// 2. Then at most one of the in-memory managers or relations, each under
//    its own lock; FImplLocks guards the cache of implementators alone.
//    The locks of the kept images (FSharedImages, a session's
//    KnownImages) come last and nothing is taken under them; a session's
//    run of a program it ran before takes only its own (uProgramImages.h).
// 3. Nothing calls into another module under these locks: the session
//    user's account (the settings module) is asked before the lock is
//    taken and kept by the context, and a change an active debugger must
//    hear of is posted to the context and sent, with the user's name, once
//    the lock is gone (FlushDebuggerNotices). A writer that changes
//    Programs through the data manager itself does both the same way.
// The data managers' query manager is switched per statement only while
// ssPrograms' write lock (or the opening) holds, so no reader sees it move.
#pragma once
#include "DataMan.h"
#include "MultiAccess.h"
#include "ProjectX.h"
#include "ScriptNames.h"
#include "TempProgramIDs.h"
#include "uNativePrograms.h"
#include "uProgramImages.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat {
class TMREWSync;
class TList;
}  // namespace plat

namespace qrv {
class TDataList;
class TXMLNodes;
}  // namespace qrv

namespace qrv::abl {
class TCompiler;
class TProcessor;
class TSegmentStream;
}  // namespace qrv::abl

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::TComPtr;
using plat::TDateTime;
using qrv::TDataManager;
using qrv::TMultiAccessRelation;
using qrv::TQueryManager;

class TABLRunnerContext;
class TCorvaneScript;
struct TMappedNames;
class TCommonSegment;

// Keys of temporary programs.
using qrv::FirstTemporaryProgID;
using qrv::LastTemporaryProgID;
// The first key of each database, tried first for a new program.
constexpr Integer FirstMainProgID = 101;
constexpr Integer FirstUserProgID = 65001;
// Keys above this one are user programs of the data database.
constexpr Integer LastMainProgID = 65000;
// Modules a configuration may hold (module identifiers 1..76).
constexpr Integer ImplementatorSlots = 76;
// What a run of a program that does not compile raises.
constexpr const char* CompileErrorText = "Ошибка компиляции скрипта: %s";
// The compile date of a program whose last compilation failed.
constexpr Integer FailedCompileDate = 2147483647;
// The class identifier of the script module, which names it among the
// configuration's connections.
constexpr const char* ABLRunnerCLSID = "{402D8060-D46B-11D4-B979-AEFA9C465309}";
// The version code of a module that gives none: no module of this system
// gives one, so the debug folder always carries this one.
constexpr const char* NoModuleVersionCode = "0000-0000-0000-00-00";

bool IsTemporaryProgID(Integer progID);
// "Временная программа N".
AnsiString TemporaryProgramTitle(Integer progID);
// A text reduced to a piece of a file name: letters, digits, "_", "-" and
// single dots not at its start; anything else (separators, "..") is "_".
AnsiString FileNamePiece(const AnsiString& text);

// A column of a row of a compiler's list or an in-memory relation, by the
// column's name.
Integer RowInteger(qrv::TRelation* list, const void* rec, const char* sector);
AnsiString RowString(qrv::TRelation* list, const void* rec, const char* sector);

// A compiler's list rows by their identifier.
using TRowsByID = std::unordered_map<Integer, void*>;
// The row of rows with identifier id, nullptr when there is none.
void* RowOf(const TRowsByID& rows, Integer id);
// The addresses of a compiled program's labels, read from the compiler's
// label list as they are asked for. A program of many procedures has tens
// of thousands of labels and a compile asks for a few (those of its common
// procedures; under a debugger, one per procedure): the list, made in its
// identifiers' order, is searched in place. Only a label such a search
// misses makes all (identifier, address) pairs, sorted once, to answer it
// and every later one whatever the list's order.
class TLabelAddresses {
 public:
  explicit TLabelAddresses(qrv::abl::TCompiler* compiler);
  // The address of a label, -1 when it has none.
  Integer Find(Integer label) const;

 private:
  Integer SearchList(Integer label) const;
  void MakeSorted() const;

  qrv::TDataList* FLabels = nullptr;
  qrv::TSector* FAddress = nullptr;
  mutable std::vector<std::pair<Integer, Integer>> FSorted;
  mutable bool FSortedMade = false;
};
// Orders pairs by their first member alone (a stable sort by it keeps the
// pairs of one key in the order they came).
struct TByFirst {
  template <class TPair>
  bool operator()(const TPair& a, const TPair& b) const {
    return a.first < b.first;
  }
};
// The second member of the pair whose first is key, in pairs sorted by
// TByFirst; missing when there is none.
Integer SortedValueOf(const std::vector<std::pair<Integer, Integer>>& pairs, Integer key, Integer missing);

// The rows table keeps for progID (its first key), each turned into a value
// by row while the table's read lock is held.
template <class TRow, class TMap>
std::vector<TRow> ProgRows(TDataManager* table, Integer progID, TMap&& row) {
  std::vector<TRow> rows;
  qrv::TDataReadHold hold(table);
  Integer first = 0, last = -1;
  if (!table->GetInt32Scope(progID, first, last)) return rows;
  for (Integer i = first; i <= last; ++i) rows.push_back(row(table->GetRecord(i)));
  return rows;
}

// The row of procedure bind among the compiler's global procedures and
// then the nested ones; procs is set to the list that holds it. Null when
// bind is 0 or unknown.
void* ProcRow(qrv::abl::TCompiler* compiler, Integer bind, qrv::TDataList*& procs);
// The parameters of every procedure of a compiled program by its bind, each
// list in order as (name, type) pairs: each parameter row names its
// variable among the compiler's local ones. One walk over the rows serves
// any number of procedures.
using TProcParamLists = std::unordered_map<Integer, std::vector<std::pair<AnsiString, Integer>>>;
TProcParamLists ProcParamLists(qrv::abl::TCompiler* compiler);

// Gutter lists: the flags of each line (1 the line has code, 2 a
// breakpoint) as consecutive 4-byte integers, no count before them.
// WriteIntList empties the stream first; ReadIntList reads from the start
// until fewer than 4 bytes are left.
void WriteIntList(const std::vector<Integer>& list, plat::TStream* stream);
std::vector<Integer> ReadIntList(plat::TStream* stream);

// The line flags of a program with the steps of its lines' high part
// (TSegmentStream::LineSteps). A program with steps stores them behind its
// flags in the same list: each step's position and high part, their
// count, then GutterStepsMark, which no flag the server sets equals (a list
// of flags whose last one does gets a trailer of no steps). A list without
// the mark is all flags, as every list of a shorter program and every list
// stored before the steps were is.
using TLineStep = qrv::abl::TSegmentStream::TLineStep;
struct TGutters {
  std::vector<Integer> Flags;
  std::vector<TLineStep> Steps;
  bool operator==(const TGutters&) const = default;
};
constexpr Integer GutterStepsMark = 0x5350544C;
std::vector<Integer> JoinGutters(const TGutters& gutters);
TGutters SplitGutters(std::vector<Integer> list);
// A segment a debugging run reads takes the flags and steps of its program.
void GiveGutters(qrv::abl::TSegmentStream* segment, TGutters&& gutters);

// A row of the program list: the last change (the creation when there was
// none) with its author's account.
struct TProgramListItem {
  Integer ID = 0;
  AnsiString Title;
  double Time = 0;
  Integer User = 0;
};

class TProgramStorage : public qrv::TProjectComponent {
 public:
  explicit TProgramStorage(plat::TComponent* owner = nullptr);
  ~TProgramStorage() override;

  // ---- life with the configuration
  // Binds the query managers to the configuration's connections, reads the
  // aliases and settings and loads both tables; may run again.
  void Open(qrv::IProjectManager* project);
  void Close();
  bool CheckInterface(const plat::TGUID& iid, void** obj);
  template <class I>
  bool CheckInterface(TComPtr<I>& obj) {
    return CheckInterface(I::IID, obj.PPV());
  }

  // ---- lookups (0, false or nothing for programs that do not exist)
  bool ProgramExists(Integer progID);
  Integer FindProgramByIdent(const AnsiString& ident);
  Integer FindProgramByTitle(const AnsiString& title);
  // Names of the program's parameters with their type codes as objects.
  void GetProgParams(Integer progID, qrv::TAnsiStrings* list);
  AnsiString GetModuleCLSID(const AnsiString& ident);
  AnsiString GetSectionCLSID(const AnsiString& ident);

  // ---- writers
  Integer GenerateProgramKey(bool userProg);
  void SetProgParams(Integer progID, qrv::TAnsiStrings* list);
  // Sets one text field of a program and writes it; the context names the
  // session that made the change.
  void SetProgramTextField(TABLRunnerContext* context, Integer progID, const AnsiString& field,
                           const AnsiString& value);
  void AddUsedConst(Integer progID, const AnsiString& name, const AnsiString& value, Integer type);

  // ---- texts and compile state (mProgramTexts.cpp). Streams are program
  // text streams (uProgramStreams.h); a malformed one raises EReadError
  // and changes nothing.
  // A new row: progID, or (0) a free key of the database userProg names.
  Integer CreateNewProgram(TABLRunnerContext* context, bool userProg, Integer progID);
  // Stores the lines (title too when not empty); a stream holding only a
  // line count of 0 deletes the program (true when it existed). Every
  // program using it comes to need compiling.
  bool PutProgramText(TABLRunnerContext* context, Integer progID, plat::TStream* stream, const AnsiString& title);
  // The lines with their flags; reload reads the row from its database
  // first. False when the program does not exist.
  bool GetProgramText(TABLRunnerContext* context, Integer progID, plat::TStream* stream, bool reload,
                      AnsiString& title);
  // Deletes the row with its parameters, debug records, cached code and
  // kept failure; false when there is none.
  bool DeleteProgram(TABLRunnerContext* context, Integer progID);
  // Reads the row again from its database; the program needs compiling.
  void RefreshProgram(Integer progID);
  bool GetCompiled(Integer progID);
  void SetCompiled(Integer progID, bool value);
  bool GetMapped(Integer progID);
  void SetMapped(Integer progID, bool value);
  // Every program that uses progID, directly or through others, needs
  // compiling.
  void ResetUsingPrograms(Integer progID);
  // Line flags of a temporary program (its lines) or a stored one.
  void GetGutters(TABLRunnerContext* context, Integer progID, std::vector<Integer>& list);
  void SetGutters(TABLRunnerContext* context, Integer progID, const std::vector<Integer>& list);
  // Changes the line flags in one step with reading them: change receives
  // them (none when the program keeps none) and answers whether it changed
  // them. A stored program's are read and written in one write hold of the
  // program table, so no other change or compile comes between and is lost.
  using TGuttersChange = std::function<bool(std::vector<Integer>& flags)>;
  void ChangeGutters(TABLRunnerContext* context, Integer progID, const TGuttersChange& change);
  void CompileSessionProgram(TABLRunnerContext* context, Integer progID);
  // Every stored program in key order.
  std::vector<TProgramListItem> ListPrograms();
  // The program list of the editor's picker: the session's temporary
  // programs, then every row.
  void PackPrograms(TABLRunnerContext* context, plat::TStream* stream);
  // "Title", "CreateUser", "UpdateUser", "CreateTime", "UpdateTime".
  bool GetProgramInfo(Integer progID, qrv::TAnsiStrings* info);
  // The instruction listing of a compile (the ASM folder only).
  bool GetABLTrsCode(TABLRunnerContext* context, Integer progID, plat::TStream* stream);
  // Names the program in node path of the configuration registry: the
  // entry titled like it, of the program type, holds its key.
  void PlaceUpdates(const AnsiString& path, Integer progID);

  // ---- programs as nodes of a configuration tree (mProgramNodes.cpp).
  // A program node is a child of node named by the title: its content is
  // the text, "ShortName", "ResType" and the child "Params" (name=type
  // lines) describe a common program, "Text$Type" is "abl"; "Done" marks a
  // node already taken.
  // Writes program progID into node (title receives its title); false
  // without a node or a program.
  bool SaveProgramNode(TABLRunnerContext* context, qrv::TXMLNodes* node, Integer progID, AnsiString& title);
  // The key of the program titled title; node's child of that title, when
  // not taken yet, is stored first (a new program when none has the title).
  Integer LoadProgramNode(TABLRunnerContext* context, qrv::TXMLNodes* node, const AnsiString& title);
  // Stores every program node of programs in one transaction per
  // database: a failure stores none of them and reloads the tables.
  void LoadProgramNodes(TABLRunnerContext* context, qrv::TXMLNodes* programs);
  // Runs store in one transaction per database; when it raises, nothing
  // of it stays stored and the rows of the titles are read back.
  void StoreInTransaction(const std::vector<AnsiString>& titles, const std::function<void()>& store);

  // ---- program packages (mProgramPackages.cpp): the program with the
  // programs it uses, in one stream (uProgramStreams.h).
  void SavePrograms(TABLRunnerContext* context, plat::TStream* stream, Integer progID);
  // Stores every entry in one transaction per database (a failure stores
  // none); the key of the main entry, 0 when none was stored.
  Integer LoadPrograms(TABLRunnerContext* context, plat::TStream* stream, bool userProg);
  // Compiles the text of the context's temporary program progID into its
  // code unless it holds code already; false when it does not compile
  // (error receives the message, startPos and endPos where it lies). With
  // the ASM folder the program's AsmCode holds the instruction listing.
  bool CompileTemporary(TABLRunnerContext* context, Integer progID, AnsiString* error = nullptr,
                        Integer* startPos = nullptr, Integer* endPos = nullptr);
  // The program's title, text or short name; empty for a missing program.
  AnsiString ProgramTextField(Integer progID, const char* field);

  // ---- the editor's services (mEditorServices.cpp): each compiles with a
  // fresh script. Watch streams: a count, then per entry a tag (kept) and
  // a text (the expression in, its value or error out).
  void ResetWatches(TABLRunnerContext* context, Integer progID, plat::TStream* stream);
  // The value of the expression under the mouse; empty when there is
  // nothing to show.
  AnsiString GetProgramLineHint(TABLRunnerContext* context, Integer progID, const AnsiString& cursorText);
  // The parameters of the call being typed, from the cursor's on.
  AnsiString GetProgramParamHint(TABLRunnerContext* context, Integer progID, const AnsiString& textBefore,
                                 const AnsiString& currentWord);
  // The names that may follow the cursor.
  void GetProgramPropList(TABLRunnerContext* context, Integer progID, qrv::TAnsiStrings* list,
                          const AnsiString& textBefore, const AnsiString& currentWord);
  // The help page (and anchor) of the name at the editor's cursor; empty
  // when none.
  AnsiString GetHelpReference(TABLRunnerContext* context, Integer progID);
  // Steps one watch or hint may run.
  static constexpr Integer WatchStepBudget = 250000;
  // A watch or hint reads variable index (DebugSymbolBase + its number) of
  // the session's debugged program into processor's result; a variable
  // that cannot be located, or a program not running, leaves the result
  // as it was.
  void WatchExternalResult(qrv::abl::TProcessor* processor, Integer index);

  // ---- the editor's search (mProgramSearch.cpp): matches and progress go
  // to the session's editor.
  void FindInPrograms(TABLRunnerContext* context);

  // ---- compiling (mProgramCompile.cpp). Code exists only in memory, made
  // by this process's compiler.
  // A script wired to this storage's name space for context (the caller
  // owns it).
  TCorvaneScript* CreateScript(TABLRunnerContext* context);
  // What a compilation of a stored program came to. Overtaken: the text,
  // the row or the table changed while it ran, so it kept neither code nor
  // failure and the program still needs compiling; whatever the compiler
  // said was about a text that is no longer there.
  enum class TCompileOutcome { Failed, Compiled, Overtaken };
  // Compiles the stored text with script and keeps what comes out: code,
  // short name, result type, main parameters, exported declarations.
  // Failed when the program does not exist or did not compile; a failure
  // is kept with its message until the text changes.
  TCompileOutcome CompileProgram(Integer progID, TCorvaneScript* script, bool saveGutters);
  // Whether the program holds current code (compiled now when needed); a
  // failed program answers false: CheckCompileFailure raises its message.
  bool CanRunProgram(TABLRunnerContext* context, Integer progID, Integer* resType = nullptr);
  // Raises "Ошибка компиляции скрипта: ..." for a program whose last
  // compilation failed; nothing otherwise.
  void CheckCompileFailure(Integer progID);
  // The message of the program's last failed compilation, empty when none.
  AnsiString CompileFailureText(Integer progID);
  bool ProgramNeedsCompile(Integer progID);
  bool IsCompiledCurrent(Integer progID, Integer* resType = nullptr);
  // Where a stored program stands: no row, code older than this opening,
  // a current failure (or no code), current code to run. resType receives
  // the result type of a current program.
  enum class TCodeState { Missing, Stale, Failed, Runnable };
  TCodeState CodeState(Integer progID, Integer* resType = nullptr);
  // The declared result type of a program, 0 when it does not exist.
  Integer ProgramResType(Integer progID);
  // The compile gate of one program: true when the caller must compile it
  // now (and then call EndProgramCompile whatever happens); false when it
  // is current, missing, compiled meanwhile by the thread waited for, or
  // the waiter's run was stopped. A wait that would close a cycle of
  // threads waiting for each other raises instead.
  bool BeginProgramCompile(Integer progID, TABLRunnerContext* context = nullptr);
  void EndProgramCompile(Integer progID);
  // How many compilations this storage has run.
  Integer CompileCount() const { return FCompileCount.load(); }
  // Copies the program's code into the processor's own image; false, with
  // the processor untouched, when the row holds no current code (missing,
  // stale or failed) at the moment of the copy. A session's second run of
  // a row no write has touched since takes the image the first one kept,
  // without the table's lock (uProgramImages.h); a hold given (the
  // processor's) spares the session's lock too while nothing changed.
  // A debugging session's load also hands back in codeStamp the compile
  // the code came from (DebugRecordsOf), 0 for any other load.
  bool LoadProcessorCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID,
                         TImageHold* hold = nullptr, std::uint64_t* codeStamp = nullptr);
  // How many programs' images the storage keeps for its sessions.
  std::size_t SharedImageCount() { return FSharedImages.Count(); }
  // Keeps code as the program's compiled code, compiled today.
  void StoreProgramCode(Integer progID, qrv::abl::TSegmentStream* code);

  // ---- interfaces of programs, links, shared code (mProgramLinks.cpp)
  void AddUsedProc(Integer progID, Integer bind, const AnsiString& name, Integer addr, Integer type, Integer object);
  void AddUsedType(Integer progID, Integer bind, const AnsiString& name);
  void AddUsedParam(Integer progID, Integer bind, const AnsiString& name, Integer type);
  void ClearUsedInfo(Integer progID);
  void GetUsedConsts(Integer progID, TCorvaneScript* script);
  // The used program's types get fresh numbers above the highest of the
  // compiler's type list (never below 11), their members 9, 10, ... in
  // name order.
  void GetUsedTypes(Integer progID, qrv::TDataList* types, qrv::TDataList* members);
  void GetUsedProcs(Integer progID, TCorvaneScript* script);
  void AddProgLink(Integer progID, Integer linkID);
  void ClearProgLinks(Integer progID);
  std::vector<Integer> ProgLinks(Integer progID);
  // The programs progID uses (recursively: also theirs), each once, in the
  // order first met; the program itself is not listed.
  void GetLinkedPrograms(TABLRunnerContext* context, Integer progID, std::vector<Integer>& list, bool recursive);
  // The used program of progID that exports a procedure named ident
  // (without regard to case), 0 when none does.
  Integer FindUsedProgram(Integer progID, const AnsiString& ident);
  // The shared segment of a program other programs call, loaded and
  // compiled when needed; the caller's reference keeps it alive. Nil when
  // the program cannot run.
  std::shared_ptr<TCommonSegment> CheckUsedProgram(TABLRunnerContext* context, Integer progID);
  std::shared_ptr<TCommonSegment> GetUsedProgram(Integer progID);
  // Drops the cache's reference of one program, or of all for -1, with
  // the image kept for sessions' runs.
  void FreeUsedPrograms(Integer progID);
  // Drops the cache's reference of the shared segment of one program, or
  // of all for -1; the kept images stay.
  void DropUsedSegments(Integer progID);
  // The script side of module moduleID: cached, or found through the
  // processor's "Implementator$" resource; nil outside 1..76 or when none.
  TComPtr<qrv::IImplementator> FindImplementator(qrv::abl::TProcessor* processor, Integer moduleID);
  // Every program with a short name as a callable identifier.
  void MapCommonProgs(const qrv::TMapIdentProc& mapIdent);
  // The line flags kept for a program (bit 1: the line has code, 2: a
  // breakpoint), and new ones in their place (the cached shared segment,
  // loaded with the old ones, goes).
  std::vector<Integer> GetGutters(Integer progID);
  TGutters GetGuttersWithSteps(Integer progID);
  // New flags keep the steps stored: they follow the code, which only a
  // compile changes, and a compile gives its own.
  void SetGutters(Integer progID, const std::vector<Integer>& flags);
  void SetGutters(Integer progID, const TGutters& gutters);
  void ChangeGutters(Integer progID, const TGuttersChange& change);
  // The breakpoints of old stay on the lines of flags that carry code.
  static void KeepBreakPoints(std::vector<Integer>& flags, const std::vector<Integer>& old);
  // The line of a run of instructions the compiler linked carries code.
  // The link goes down the text, so a line is mostly past the flags, and
  // only a few lines on: appended, the flags skip the general resize.
  static void MarkCodeLine(std::vector<Integer>& lineFlags, Integer lineNum) {
    if (lineNum < 0) return;
    const auto line = static_cast<size_t>(lineNum);
    if (line < lineFlags.size()) {
      lineFlags[line] = 1;
      return;
    }
    while (lineFlags.size() < line) lineFlags.push_back(0);
    lineFlags.push_back(1);
  }
  // Notes where the high part of the linked lines changes (the run at pos
  // starts a new one); nothing while it stays 0. The high part changes only
  // where the line does, so the first instruction of each run is all it
  // needs to see.
  static void NoteLineStep(std::vector<TLineStep>& steps, Integer lineNum, Integer pos) {
    if (lineNum < 0) return;
    const Integer high = lineNum >> 16;
    if (high != (steps.empty() ? 0 : steps.back().High)) steps.push_back({pos, high});
  }
  // Both notes of a run of instructions the compiler linked on one line,
  // the first at pos. Heard once a run, not once an instruction: a line of
  // a long expression links dozens.
  static void NoteLinked(TGutters& linked, Integer lineNum, Integer pos) {
    MarkCodeLine(linked.Flags, lineNum);
    NoteLineStep(linked.Steps, lineNum, pos);
  }

  // The cached script side of module moduleID, nil when none is cached.
  TComPtr<qrv::IImplementator> CachedImplementator(Integer moduleID);
  void CacheImplementator(Integer moduleID, qrv::IImplementator* implementator);

  // ---- debug records of programs compiled under a debugger
  // (mDebugRecords.cpp): their variables (symbols numbered from 1, in the
  // routine at Address or 0 at program level), their nested routines and
  // the modules they include.
  struct TSymbolRow {
    Integer ID = 0;
    Integer Address = 0;
    AnsiString Name;
    Integer Offset = 0;
    Integer Type = 0;
  };
  struct TRoutineRow {
    Integer Address = 0;
    Integer Parent = 0;
  };
  void AddSymbol(Integer progID, Integer id, Integer address, const AnsiString& name, Integer offset, Integer type);
  // The symbols of one compile in place of those the program had, in one
  // hold of the table.
  void ReplaceSymbols(Integer progID, const std::vector<TSymbolRow>& symbols);
  void AddRoutine(Integer progID, Integer address, Integer parent);
  void AddProgModule(Integer progID, Integer moduleID);
  // The symbols, routines and modules of the program go (its line flags
  // stay).
  void ClearDebugInfo(Integer progID);
  // Deletes a program's routine and used-module rows (the debug tables
  // loaded).
  void ClearLinkRecords(Integer progID);
  std::vector<Integer> GetProgModules(Integer progID);
  std::vector<TSymbolRow> ProgramSymbols(Integer progID);
  std::vector<TRoutineRow> ProgramRoutines(Integer progID);
  // The program's variables seen from the routine at callAddress (0: the
  // program level) become read-only members of object type 0 numbered
  // DebugSymbolBase + their number; a routine's variable hides a
  // program-level one of the same name.
  void MapProgramSymbols(Integer progID, Integer callAddress, TCorvaneScript* script);
  // Where symbol id lies seen from the routine at callAddress: callAddress
  // receives the symbol's routine (0 for the program's data), offset the
  // stack operand reaching it (through enclosing frames when it belongs to
  // an outer routine), type its type code. False when there is no such
  // symbol or the routine at callAddress cannot see it.
  bool FindSymbolLocation(Integer progID, Integer id, Integer& callAddress, Integer& offset, Integer& type);
  // The debug records kept for a program are those of the compile that made
  // one code only: a later compile outside a debugger makes new code and
  // leaves them, and a watch would read a variable from the slot it had in
  // the old code. Records read back from the debug folder are of code an
  // earlier opening made, and belong to no code there is now.
  // Whether the records describe the code the row holds now.
  bool DebugRecordsCurrent(Integer progID);
  // Whether the program has records, and they are not of the code the row
  // holds now.
  bool DebugRecordsStale(Integer progID);
  // Whether they describe the code of compile codeStamp (0: unknown code).
  bool DebugRecordsOf(Integer progID, std::uint64_t codeStamp);
  // FindSymbolLocation for a processor running code of compile codeStamp:
  // false, too, when the records are another code's.
  bool FindSymbolOfCode(Integer progID, std::uint64_t codeStamp, Integer id, Integer& callAddress, Integer& offset,
                        Integer& type);
  // The constants or types exported by the programs progID uses, then its
  // own.
  void GetLinkedConsts(Integer progID, TCorvaneScript* script);
  void GetLinkedTypes(Integer progID, qrv::TDataList* types, qrv::TDataList* members);
  // Readies a fresh script to compile expressions as if they stood in
  // program progID where the session's program stops now: the name space
  // with the program's modules, variables and the constants and types of
  // the programs it uses. Compile with remap false afterwards.
  void PrepareProgramScript(TCorvaneScript* script, Integer progID);
  // A member number marking a variable of the debugged program.
  static constexpr Integer DebugSymbolBase = 65536;

  // ---- the debug tables (symbols, modules, line flags, routines): read
  // from the debug folder on first need, written back at Close when
  // changed; a file that cannot be read leaves its table empty.
  void LoadDebugTables();
  void SaveDebugTables();

  // ---- the debug folder: named at Open, made (owner only) when first
  // written; false when it cannot be made or no folder is named.
  bool CheckDebugDir();

  // ---- helpers of the unit
  // The query manager of a program's statements; nil for temporary ones.
  TQueryManager* GetProgQueryManager(Integer progID, bool userProg) const;
  // Takes every row of the program out of relation, under its write lock.
  static void DeleteProgRows(Integer progID, TMultiAccessRelation* relation);
  // Deletes the program's records of an in-memory manager under its lock.
  static void DeleteProgRecords(Integer progID, TDataManager* dataManager);
  AnsiString GetVersionSubDir(Integer number);
  // The session user's account number for the change records; 0 without a
  // context or a settings module.
  static Integer GetSessionUserID(TABLRunnerContext* context);

  // ---- properties
  qrv::IProjectManager* Project() const { return FProject.Get(); }
  const AnsiString& DebugDir() const { return FDebugDir; }
  const AnsiString& ASMDir() const { return FASMDir; }
  bool LogABLRunner() const { return FLogABLRunner; }
  // Whether the configuration's scripts may start programs on the server,
  // and for how long one may be waited for (read when the storage opens).
  const TNativeRunOptions& NativeRunOptions() const { return FNativeRunOptions; }
  Integer CompileDate() const { return FCompileDate; }
  // The data server's version value of the configuration database.
  Integer DataBaseVersion() const { return static_cast<Integer>(Tag()); }
  qrv::TXMLNodes* Aliases() const { return FAliases.get(); }
  TQueryManager* qmMain() const { return FqmMain; }
  TQueryManager* qmData() const { return FqmData; }
  TDataManager* ssPrograms() const { return FssPrograms; }
  TDataManager* ssProgParams() const { return FssProgParams; }
  TDataManager* ssGutters() const { return FssGutters; }
  TDataManager* ssModules() const { return FssModules; }
  TDataManager* ssSymbols() const { return FssSymbols; }
  TDataManager* ssProgLinks() const { return FssProgLinks; }
  TDataManager* ssRoutine() const { return FssRoutine; }
  TMultiAccessRelation* UsedConst() const { return FUsedConst.get(); }
  TMultiAccessRelation* UsedProcs() const { return FUsedProcs.get(); }
  TMultiAccessRelation* UsedTypes() const { return FUsedTypes.get(); }
  TMultiAccessRelation* UsedParams() const { return FUsedParams.get(); }

 private:
  void CreateTables();
  void CreateMemoryTables();
  void CreateRelations();
  void ReadAliases();
  void NameDebugDirs();
  // The key a new program of the database of queryManager gets.
  Integer KeyOf(TQueryManager* queryManager) const;
  // Points the two tables at the database of the row's key.
  void PointAt(Integer progID);
  Integer RecordProgID(const void* recBuf) const;
  void* FindProgram(Integer progID) const;
  // Where the found row rec (null when none) stands; the caller holds the
  // table's lock.
  TCodeState RowState(const void* rec, Integer* resType = nullptr);
  // Copies the stored code of the found row rec into code, read from its
  // start; the caller holds the table's lock.
  void ReadStoredCode(void* rec, qrv::abl::TSegmentStream* code);
  // The row's current code into the processor under the table's lock, kept
  // for the session's next run; false when the row holds none.
  bool LoadRowCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID);
  // CanRunProgram of a stored program judged from its row (compiled first
  // when stale): what the session's noted images do not answer.
  [[gnu::noinline]] bool CanRunRow(TABLRunnerContext* context, Integer progID, Integer* resType);
  // LoadProcessorCode of a stored program, without line flags.
  bool LoadStoredCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID,
                      TImageHold* hold);
  // LoadProcessorCode of a temporary program or for a debugging session,
  // with the line flags such a run reads.
  [[gnu::noinline]] bool LoadCodeWithFlags(TABLRunnerContext* context, qrv::abl::TProcessor* processor,
                                           Integer progID, TImageHold* hold, std::uint64_t* codeStamp);
  // The table's change count a run compares with what its session noted;
  // 0, which nothing is noted under, while the calling thread holds the
  // table's write lock: a thread that changes a row under its write hold
  // and runs the program before letting go must read the row. Other
  // threads' runs go on while a writer holds or waits for the lock (which
  // keeps new readers out): they run what the row held before the write.
  std::uint64_t LookupCount() const;
  Integer FindProgramBy(const char* field, const AnsiString& value);
  std::vector<std::pair<TDataManager*, AnsiString>> DebugTables() const;
  // The string resource naming the module moduleID's class in a program
  // that includes it ("Implementator$" and 4 hexadecimal digits).
  static AnsiString ImplementatorKey(Integer moduleID);
  // The script side of the configuration's module of that class, nil when
  // there is none.
  TComPtr<qrv::IImplementator> ModuleImplementator(const AnsiString& clsidText);
  // ---- compiling
  struct TCompileRun;
  // The image of the name space a compile starts from, made on first use.
  std::shared_ptr<const TMappedNames> MappedNames();
  void ForgetMappedNames();
  bool RunCompiler(TCompileRun& run);
  // Each false when a change overtook the compile and nothing was kept.
  bool KeepCompiled(TCompileRun& run);
  bool KeepFailure(TCompileRun& run);
  // Compiles until a compile is not overtaken (a few tries at most): the
  // caller is at the program's gate and wants the current text judged.
  TCompileOutcome CompileCurrentText(Integer progID, TABLRunnerContext* context);
  // Whether the program's stored parameters differ from params (names and
  // type codes, in order).
  bool ParamsChanged(Integer progID, const qrv::TAnsiStrings* params);
  // What a compile leaves beside the code: the declarations users import,
  // the debug records (under a debugger), the main parameters and the line
  // flags. Gathered from the compiler with no lock held, written under the
  // table's write hold only when the compile was not overtaken: a compile
  // of a text no longer there leaves nothing of that text behind. The line
  // flags take the breakpoints of before in that hold.
  struct TCompiledRows {
    struct TUsedConst {
      AnsiString Name;
      AnsiString Value;
      Integer Type = 0;
    };
    struct TUsedProc {
      Integer Bind = 0;
      AnsiString Name;
      Integer Addr = 0;
      Integer Type = 0;
      Integer Object = 0;
    };
    struct TUsedType {
      Integer Bind = 0;
      AnsiString Name;
    };
    struct TUsedParam {
      Integer Bind = 0;
      AnsiString Name;
      Integer Type = 0;
    };
    std::vector<TUsedConst> Consts;
    std::vector<TUsedProc> Procs;
    std::vector<TUsedType> Types;
    // In the order each procedure or type lists them.
    std::vector<TUsedParam> Params;
    bool Debugging = false;
    // The compile the rows come from (NoteNewCode).
    std::uint64_t CodeStamp = 0;
    std::vector<TSymbolRow> Symbols;
    std::vector<TRoutineRow> Routines;
    std::vector<Integer> Modules;
    std::vector<std::pair<AnsiString, Integer>> MainParams;
    bool SaveGutters = false;
    TGutters Gutters;
  };
  // labels: the compiled program's label addresses (LabelAddresses), made
  // once for both.
  void RecordProgramInfo(TCorvaneScript* script, const TLabelAddresses& labels, TCompiledRows& rows);
  void RecordDebugInfo(TCorvaneScript* script, const TLabelAddresses& labels, TCompiledRows& rows);
  // Under the table's write hold: the rows replace what the program kept.
  void WriteCompiledRows(Integer progID, const TCompiledRows& rows);
  // Under the table's write hold: stores the short name and result type a
  // compile found, and no other column.
  void WriteCompiledNames(Integer progID, const AnsiString& shortName, Integer resType);
  bool WaitCloseCycle(Integer progID) const;
  // Waits (under lock) until no other thread compiles the program; false
  // when the waiter's run was stopped. A wait that would close a cycle of
  // compiles raises.
  bool WaitAtGate(std::unique_lock<std::mutex>& lock, Integer progID, TABLRunnerContext* context);
  // Passes the gate for a compile not begun there; false when this thread
  // holds it already (or the wait was stopped).
  bool EnterCompile(Integer progID, TABLRunnerContext* context);
  // The storage's handlers of a script's events
  bool ScriptIncludeModule(TCorvaneScript* sender, const AnsiString& ident);
  void IncludeModuleByIdent(TCorvaneScript* sender, const AnsiString& id);
  void ScriptPredefine(TCorvaneScript* sender, const AnsiString& text);
  void EvaluateCondition(TCorvaneScript* sender, const AnsiString& text);
  void ActivateSection(TCorvaneScript* sender, const AnsiString& argument);
  void ScriptUsingProgram(TCorvaneScript* sender, const AnsiString& ident);
  void CompileUsedProgram(TCorvaneScript* sender, Integer progID);
  // The stored text of a program (fetched when not loaded yet); false when
  // the program does not exist.
  bool FetchProgramText(Integer progID, AnsiString& text);

  // A new program of the configuration database titled title.
  Integer CreateProgram(TABLRunnerContext* context, const AnsiString& title);
  // Inserts a row (progID, or a free key of the database userProg names).
  Integer InsertProgram(TABLRunnerContext* context, bool userProg, Integer progID, const AnsiString& title);
  Integer FreeProgramKey(TQueryManager* queryManager) const;
  // The programs that use progID, directly or through others, each once.
  std::vector<Integer> UsingPrograms(Integer progID);
  bool HasGutters(Integer progID);
  // An account as the editor shows it; empty without the settings module.
  AnsiString UserDisplayName(TABLRunnerContext* context, Integer account);
  void StoreProgramNode(TABLRunnerContext* context, Integer progID, qrv::TXMLNodes* child);
  void RestoreRows(const std::vector<AnsiString>& titles);
  // Tells the session's user that the archive keeps the program.
  static void TellArchived(TABLRunnerContext* context, const AnsiString& title);
  // Changes the program's row with change (under the write lock) and
  // writes it through; false when there is no such program.
  bool ModifyProgram(TABLRunnerContext* context, Integer progID, const std::function<void(void*)>& change);
  // The row of a new text: not compiled, no kept failure (under the lock).
  void ClearCompileState(Integer progID, void* rec);
  // Under the write lock, once the row rec of progID took a text that may
  // be new, or left the table (rec null): nothing compiled from the text
  // before stays current, a compile still running keeps nothing, and the
  // programs using it need compiling too.
  void ForgetCompiledText(Integer progID, void* rec);
  // Under the write lock: reads the row again from its database, or takes
  // it out of the table when the database no longer has it (null then);
  // either way what was compiled from its text is forgotten.
  void* RereadProgramRow(Integer progID, void* rec);
  // How often the program's compile state was cleared, its row removed or
  // the table closed; the caller holds the table's lock.
  Integer CompileResets(Integer progID) const;
  // A new stamp for the code the program's row takes now; the caller holds
  // the table's write lock.
  std::uint64_t NoteNewCode(Integer progID);
  // Whether the program's debug records are those of compile codeStamp;
  // the caller holds the table's lock.
  bool RecordsOfCode(Integer progID, std::uint64_t codeStamp) const;
  // ---- events of the tables
  Integer ssProgramsGenerateKey(TDataManager* sender);
  bool ssProgramsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                const void* buffer);
  bool ssProgParamsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                  const void* buffer);
  void ssProgramsBeforeOperation(TDataManager* sender, qrv::TDataOperation operation);
  void ssProgramsChangeRecord(TDataManager* sender, void* recBuf, Integer status, qrv::TSessionContext* context);
  // A row another server changed: read from the row's own database with no
  // lock held, then applied under one write hold with forgetting what was
  // compiled from the old text.
  bool ssProgramsReceiveRecord(TDataManager* sender, NativeInt key, Integer status, bool reorder);
  void NotifyDebuggerOfChange(qrv::TSessionContext* context, Integer progID, const void* recBuf);

  TComPtr<qrv::IProjectManager> FProject;
  Integer FCompileDate = 0;
  plat::TOwned<qrv::TXMLNodes> FAliases;
  AnsiString FDebugDir;
  AnsiString FASMDir;
  bool FLogABLRunner = false;
  TNativeRunOptions FNativeRunOptions;
  TQueryManager* FqmData = nullptr;  // owned as components
  TQueryManager* FqmMain = nullptr;
  TDataManager* FssPrograms = nullptr;
  // The columns every run reads, found once: a search by name per run
  // cost more than the rest of the lookup.
  qrv::TDataField* FCodeField = nullptr;
  qrv::TDataField* FCompileDateField = nullptr;
  qrv::TDataField* FResTypeField = nullptr;
  TDataManager* FssProgParams = nullptr;
  TDataManager* FssGutters = nullptr;
  TDataManager* FssModules = nullptr;
  TDataManager* FssSymbols = nullptr;
  TDataManager* FssProgLinks = nullptr;
  TDataManager* FssRoutine = nullptr;
  // The links read backwards: the programs that use each program, kept with
  // ssProgLinks under its lock, so that a changed text finds its users
  // without walking every link.
  std::unordered_map<Integer, std::unordered_set<Integer>> FProgUsers;
  plat::TOwned<TMultiAccessRelation> FUsedConst;
  plat::TOwned<TMultiAccessRelation> FUsedProcs;
  plat::TOwned<TMultiAccessRelation> FUsedTypes;
  plat::TOwned<TMultiAccessRelation> FUsedParams;
  // The images sessions run, one per program.
  TSharedImages FSharedImages;
  // The shared segments of used programs.
  std::map<Integer, std::shared_ptr<TCommonSegment>> FUsedSegments;
  mutable std::shared_mutex FUsedSegmentsLock;
  // The compile gate: which thread compiles which program, and which
  // program each waiting thread waits for.
  mutable std::mutex FGateLock;
  std::condition_variable FGateDone;
  std::unordered_map<Integer, std::thread::id> FCompiling;
  std::unordered_map<std::thread::id, Integer> FWaiting;
  // The message of each program whose last compilation failed.
  std::unordered_map<Integer, AnsiString> FCompileErrors;
  // How often each program's compile state was cleared or its row removed
  // (under ssPrograms' lock): a compilation keeps what it made only when
  // neither came while it ran, or a text changed during the compile would
  // be marked current with the code of the text before, and a row made
  // again under the number of a deleted one would get the deleted code.
  std::unordered_map<Integer, Integer> FCompileResets;
  // How often the tables were closed (under ssPrograms' lock): counted in
  // every program's resets, since a row loaded again under a number is not
  // the row a compile running across the close read.
  Integer FTableCloses = 0;
  // Which compile made the code each row holds, and which compile the debug
  // records of each program come from (under ssPrograms' lock; a compile
  // writes the code, its records and both stamps in one write hold). The
  // stamps grow for the storage's life, 0 is no compile's: records with no
  // stamp here (read from the debug folder, added by hand) are of unknown
  // code.
  std::unordered_map<Integer, std::uint64_t> FCodeStamps;
  std::unordered_map<Integer, std::uint64_t> FDebugStamps;
  std::uint64_t FLastCodeStamp = 0;
  std::atomic<Integer> FCompileCount{0};
  std::mutex FDebugTablesLock;
  std::array<TComPtr<qrv::IImplementator>, ImplementatorSlots> FImplementators{};
  std::unique_ptr<plat::TMREWSync> FImplLocks;
  // The name space every compile starts from, mapped once for the open
  // configuration (made by the first compile that wants it); FMappedNamesLock
  // guards the pointer, the image itself is only read.
  std::shared_ptr<const TMappedNames> FMappedNames;
  std::mutex FMappedNamesLock;
};

}  // namespace ablrunner
