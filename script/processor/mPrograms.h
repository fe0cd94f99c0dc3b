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

#include <array>
#include <memory>

namespace plat {
class TMREWSync;
class TList;
}  // namespace plat

namespace qrv {
class TXMLNodes;
}

namespace qrv::abl {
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

// Keys of temporary programs.
constexpr Integer FirstTemporaryProgID = 1;
constexpr Integer LastTemporaryProgID = 17;
// The first key of each database, tried first for a new program.
constexpr Integer FirstMainProgID = 101;
constexpr Integer FirstUserProgID = 65001;
// Keys above this one are user programs of the data database.
constexpr Integer LastMainProgID = 65000;
// Modules a configuration may hold (module identifiers 1..76).
constexpr Integer ImplementatorSlots = 76;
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

// Gutter lists: the flags of each line (1 the line has code, 2 a
// breakpoint) as consecutive 4-byte integers, no count before them.
// WriteIntList empties the stream first; ReadIntList clears the list and
// reads until fewer than 4 bytes are left.
void WriteIntList(const plat::TList* list, plat::TStream* stream);
void ReadIntList(plat::TStream* stream, plat::TList* list);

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

  // ---- compiled code (in memory only). A program can run when its code is
  // there; compiling it when it is not is the compiler's part.
  bool CanRunProgram(TABLRunnerContext* context, Integer progID);
  // Copies the program's code into the processor's own image; false when
  // there is none.
  bool LoadProcessorCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID);
  // Keeps code as the program's compiled code, compiled today.
  void StoreProgramCode(Integer progID, qrv::abl::TSegmentStream* code);
  // The shared segment of a program other programs call, when one is
  // recorded for it (FUsedPrograms); nil otherwise.
  qrv::abl::TSegmentStream* CheckUsedProgram(TABLRunnerContext* context, Integer progID);

  // The cached script side of module moduleID, nil when none is cached.
  TComPtr<qrv::IImplementator> CachedImplementator(Integer moduleID);
  void CacheImplementator(Integer moduleID, qrv::IImplementator* implementator);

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
  TMultiAccessRelation* UsedPrograms() const { return FUsedPrograms.get(); }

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
  Integer FindProgramBy(const char* field, const AnsiString& value);
  void FreeUsedPrograms();

  // ---- events of the tables
  Integer ssProgramsGenerateKey(TDataManager* sender);
  bool ssProgramsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                const void* buffer);
  bool ssProgParamsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                  const void* buffer);
  void ssProgramsBeforeOperation(TDataManager* sender, qrv::TDataOperation operation);
  void ssProgramsChangeRecord(TDataManager* sender, void* recBuf, Integer status, qrv::TSessionContext* context);
  void NotifyDebuggerOfChange(qrv::TSessionContext* context, Integer progID, const void* recBuf);

  TComPtr<qrv::IProjectManager> FProject;
  Integer FCompileDate = 0;
  plat::TOwned<qrv::TXMLNodes> FAliases;
  AnsiString FDebugDir;
  AnsiString FASMDir;
  bool FLogABLRunner = false;
  TQueryManager* FqmData = nullptr;  // owned as components
  TQueryManager* FqmMain = nullptr;
  TDataManager* FssPrograms = nullptr;
  TDataManager* FssProgParams = nullptr;
  TDataManager* FssGutters = nullptr;
  TDataManager* FssModules = nullptr;
  TDataManager* FssSymbols = nullptr;
  TDataManager* FssProgLinks = nullptr;
  TDataManager* FssRoutine = nullptr;
  plat::TOwned<TMultiAccessRelation> FUsedConst;
  plat::TOwned<TMultiAccessRelation> FUsedProcs;
  plat::TOwned<TMultiAccessRelation> FUsedTypes;
  plat::TOwned<TMultiAccessRelation> FUsedParams;
  plat::TOwned<TMultiAccessRelation> FUsedPrograms;
  std::array<TComPtr<qrv::IImplementator>, ImplementatorSlots> FImplementators{};
  std::unique_ptr<plat::TMREWSync> FImplLocks;
};

}  // namespace ablrunner
