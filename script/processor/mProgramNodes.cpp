// Programs carried in configuration trees, and the compilation of a
// session's temporary programs.
#include "mPrograms.h"

#include "DBTypes.h"
#include "DataList.h"
#include "DataMan.h"
#include "DateTime.h"
#include "XMLRequest.h"
#include "QueryMan.h"
#include "PrjStreams.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "uProcessors.h"
#include "uProgramArchives.h"
#include "uRunnerContext.h"
#include "uScript.h"

namespace ablrunner {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;
using qrv::TXMLNodes;

namespace {

// Set on a child node by LoadProgramNode once its program has been taken up, so a later call for
// the same node only looks up the ID.
constexpr const char* DoneMark = "Done";
constexpr const char* ParamsNode = "Params";
constexpr const char* ArchivedProgramText = "Программа \"%s\" находится в архиве, изменения будут пропущены.";
constexpr const char* UpdateInstalledText = "Установка обновления %s";

// Ends the transactions a group of writes opened: rolled back unless
// committed.
class TWriteTransaction {
 public:
  // Null managers are skipped. One that reports no open transaction after StartTransaction is not
  // recorded, so neither Commit nor RollBack touches it.
  explicit TWriteTransaction(std::initializer_list<TQueryManager*> managers) {
    for (TQueryManager* manager : managers) {
      if (!manager) continue;
      manager->StartTransaction();
      if (manager->InTransaction()) FOpen.push_back(manager);
    }
  }
  ~TWriteTransaction() { RollBack(); }
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;
  // The list is swapped out first, which leaves FOpen empty: the destructor's RollBack then has
  // nothing to undo after a commit.
  void Commit() {
    std::vector<TQueryManager*> open;
    open.swap(FOpen);
    for (TQueryManager* manager : open) manager->Commit();
  }
  // May run twice, as when StoreInTransaction calls it and the destructor follows; the second run
  // finds an empty list. Exceptions are swallowed because a destructor must not throw and because
  // the remaining managers still need their rollback.
  void RollBack() {
    std::vector<TQueryManager*> open;
    open.swap(FOpen);
    for (TQueryManager* manager : open) {
      try {
        manager->RollBack();
      } catch (...) {
        // The connection's own failure already ended the transaction.
      }
    }
  }

 private:
  // Managers whose transaction is still to be ended, in the order they were started. The pointers
  // are not owned.
  std::vector<TQueryManager*> FOpen;
};

}  // namespace

// Gives an empty string for a temporary program or an unknown ID. The read hold is released around
// FetchRecord, so the row is searched for again under a second hold: it may have gone in between,
// and the earlier pointer is not relied on for reading the field.
AnsiString TProgramStorage::ProgramTextField(Integer progID, const char* field) {
  if (IsTemporaryProgID(progID)) return AnsiString();
  void* rec = nullptr;
  {
    TDataReadHold hold(FssPrograms);
    rec = FindProgram(progID);
  }
  if (!rec) return AnsiString();
  FssPrograms->FetchRecord(rec);
  TDataReadHold hold(FssPrograms);
  rec = FindProgram(progID);
  return rec ? FssPrograms->FieldByName(field)->GetAsString(rec) : AnsiString();
}

// Writes the program as a child of node named by its title; StoreProgramNode reads the same layout
// back. False means nothing was written to the tree. The title is handed back to the caller only
// once the text has been fetched and the row found.
bool TProgramStorage::SaveProgramNode(TABLRunnerContext*, TXMLNodes* node, Integer progID,
                                      AnsiString& title) {
  if (!node || IsTemporaryProgID(progID) || !ProgramExists(progID)) return false;
  AnsiString text;
  if (!FetchProgramText(progID, text)) return false;
  AnsiString shortName;
  Integer resType = 0;
  {
    TDataReadHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return false;
    title = FssPrograms->FieldByName("Title")->GetAsString(rec);
    shortName = FssPrograms->FieldByName("ShortName")->GetAsString(rec);
    resType = FResTypeField->GetAsInteger(rec);
  }
  TXMLNodes* child = node->NodeByName(title, true);
  child->SetContent(text);
  child->SetTag(progID);
  child->SetValue("Text$Type", "abl");
  // The short name decides whether a result type and parameters are carried at all.
  // StoreProgramNode applies the same test when reading.
  if (!shortName.empty()) {
    child->SetValue("ShortName", shortName);
    child->SetIntVal("ResType", resType);
    plat::TOwned<qrv::TAnsiStrings> params(plat::Construct<qrv::TAnsiStrings>());
    GetProgParams(progID, params.get());
    TXMLNodes* list = child->NodeByName(ParamsNode, true);
    // A child left from an earlier save may hold parameters the program no longer has, so the list
    // is emptied before it is filled.
    list->Clear();
    // Each parameter becomes a name with its integer object value as decimal text, for example 3
    // as "3".
    for (Integer i = 0; i < params->Count(); ++i)
      list->SetValue(params->Get(i), qrv::IntToAnsiStr(static_cast<Integer>(params->GetObjectValue(i))));
  }
  return true;
}

Integer TProgramStorage::CreateProgram(TABLRunnerContext* context, const AnsiString& title) {
  return InsertProgram(context, false, 0, title);
}

// Title and text are always overwritten. Without a short name in the node, the stored short name,
// result type and parameters stay as they were.
void TProgramStorage::StoreProgramNode(TABLRunnerContext* context, Integer progID, TXMLNodes* child) {
  const AnsiString shortName = child->GetValue("ShortName");
  const bool stored = ModifyProgram(context, progID, [&](void* rec) {
    FssPrograms->FieldByName("Title")->SetAsString(rec, child->Name());
    FssPrograms->FieldByName("ProgText")->SetAsString(rec, child->Content());
    if (shortName.empty()) return;
    FssPrograms->FieldByName("ShortName")->SetAsString(rec, shortName);
    FResTypeField->SetAsInteger(rec, static_cast<Integer>(child->GetIntVal("ResType")));
  });
  // Parameters are replaced only after the row itself was modified. A node with a short name but
  // no parameter list stores an empty set.
  if (!stored || shortName.empty()) return;
  plat::TOwned<qrv::TAnsiStrings> params(plat::Construct<qrv::TAnsiStrings>());
  if (TXMLNodes* list = child->NodeByName(ParamsNode, false))
    for (Integer i = 0; i < list->Count(); ++i)
      params->AddObjectValue(list->Names(i), qrv::AnsiStrToIntDef(list->ValueFromIndex(i), 0));
  SetProgParams(progID, params.get());
}

// Returns the ID of the program with this title, whether found or just created. It is 0 when the
// title is unknown and the node has no such child or the child is already marked.
Integer TProgramStorage::LoadProgramNode(TABLRunnerContext* context, TXMLNodes* node, const AnsiString& title) {
  Integer progID = FindProgramByTitle(title);
  TXMLNodes* child = node ? node->NodeByName(title, false) : nullptr;
  if (!child || child->GetBoolVal(DoneMark)) return progID;
  // Marked before storing, so a title met again during the same load is not stored twice.
  child->SetBoolVal(DoneMark, true);
  // A primary archive keeps the programs it holds: they change there.
  TProgramArchives* archives = context ? context->Archives() : nullptr;
  const bool archived = archives && archives->Primary();
  // An unknown title is created even under a primary archive; a known one is then left untouched
  // and the client is told. Without a primary archive, a known program is overwritten.
  if (progID == 0) {
    progID = CreateProgram(context, title);
  } else if (archived) {
    TellArchived(context, title);
    return progID;
  }
  StoreProgramNode(context, progID, child);
  // With a primary archive only a newly created program gets this far, so this puts its first text
  // into the archive, with the installation time in the note.
  if (archived)
    archives->SaveProgram(child->Name(), child->Content(),
                          plat::Format(UpdateInstalledText, {plat::DateTimeToStr(plat::Now())}), false);
  return progID;
}

// Needs a context: LoadProgramNode calls it only when an archive was obtained from one.
void TProgramStorage::TellArchived(TABLRunnerContext* context, const AnsiString& title) {
  plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams("Client", "MessageBox", ""));
  request->Set_Param("Message", plat::Format(ArchivedProgramText, {title}));
  request->HandleClientRequest(context->Session());
}

void TProgramStorage::LoadProgramNodes(TABLRunnerContext* context, TXMLNodes* programs) {
  if (!programs || programs->NodeCount() == 0) return;
  // Made before the transaction: it asks the registry and the archive.
  if (context) context->Archives();
  // The names are collected up front because they serve twice: to drive the load, and to tell
  // StoreInTransaction which rows to reread on failure.
  std::vector<AnsiString> titles;
  for (Integer i = 0; i < programs->NodeCount(); ++i) titles.push_back(programs->GetNode(i)->Name());
  // One transaction spans the whole list, so a failure in any program undoes those stored before
  // it.
  StoreInTransaction(titles, [&] {
    for (const AnsiString& title : titles) LoadProgramNode(context, programs, title);
  });
}

// Runs store with transactions on both managers and commits if it returns normally. On an
// exception the database and the buffered rows are both put back, and the exception goes on to the
// caller.
void TProgramStorage::StoreInTransaction(const std::vector<AnsiString>& titles, const std::function<void()>& store) {
  TWriteTransaction transaction({FqmMain, FqmData});
  try {
    store();
    transaction.Commit();
  } catch (...) {
    // Rolled back here instead of being left to the destructor, which would run only after
    // RestoreRows; the rows must be reread once the writes are undone.
    transaction.RollBack();
    RestoreRows(titles);
    throw;
  }
}

// The rows of the titles are read back as the databases keep them (a row
// made in the rolled back transaction goes again); what was compiled from
// the texts now gone is dropped.
void TProgramStorage::RestoreRows(const std::vector<AnsiString>& titles) {
  TDataWriteHold hold(FssPrograms);
  for (const AnsiString& title : titles) {
    void* rec = nullptr;
    // A title with no row in the buffer needs no rereading and is passed over.
    if (FssPrograms->SearchBuffer("Title", TDataManager::Values({title}), rec))
      RereadProgramRow(RecordProgID(rec), rec);
  }
  FssProgParams->Reopen();
  FssPrograms->SetQueryManager(FqmMain);
  FssProgParams->SetQueryManager(FqmMain);
}

namespace {

// The listing packed with a header of the string resources ("index:text"
// each), so that a reader can resolve the texts the instructions name.
void PackListing(plat::TStream* target, qrv::TDataList* listing, qrv::TAnsiStrings* strings) {
  // Emptied first, so a null listing leaves an empty stream and no listing from an earlier compile
  // remains.
  target->SetSize(0);
  if (!listing) return;
  plat::TMemoryStream header;
  qrv::WriteIntegerToStream(&header, 0);
  // For the strings "a" and "b" the header holds 0, the count 2, then "0:a" and "1:b". With no
  // string list the count is 0.
  const Integer count = strings ? strings->Count() : 0;
  qrv::WriteIntegerToStream(&header, count);
  for (Integer i = 0; i < count; ++i)
    qrv::WriteStringToStream(&header, qrv::IntToAnsiStr(i) + ":" + strings->Strings(i));
  qrv::PackData(listing, target, &header);
  target->SetPosition(0);
}

}  // namespace

// Compiles the text unless the processor is already ready. False with an empty error means there
// was no context or the ID is not temporary; a failed compile fills the error and the positions,
// which are otherwise left unset.
bool TProgramStorage::CompileTemporary(TABLRunnerContext* context, Integer progID, AnsiString* error,
                                       Integer* startPos, Integer* endPos) {
  if (error) error->clear();
  if (!context || !IsTemporaryProgID(progID)) return false;
  TTemporaryProcessor* temporary = context->CheckTemporaryProcessor(progID);
  if (temporary->IsReady()) return true;
  plat::TOwned<qrv::TDataList> listing;
  // A listing is made only when a directory for it is configured. Otherwise the pointer stays null
  // and PackListing just clears the stored one.
  if (!FASMDir.empty()) {
    listing.reset(plat::Construct<qrv::TDataList>("ASMCode"));
    InitCodeListing(listing.get());
  }
  // The lines the compiler emits code for; declared before the script,
  // whose hook fills it, so it outlives the script.
  TGutters linked;
  const plat::TOwned<TCorvaneScript> script(CreateScript(context));
  qrv::abl::TCompiler* compiler = script->Compiler();
  compiler->SetOptions(qrv::abl::CompileOptimization);
  compiler->OnLinkLine = [&linked](qrv::abl::TCompiler*, Integer line, Integer pos) { NoteLinked(linked, line, pos); };
  try {
    script->CompileText(temporary->ProgText(), true, progID, context->DebuggerActive(), listing.get());
  } catch (const std::exception& failure) {
    // The message and positions are taken from the script and its compiler, so they are read
    // before the script goes out of scope.
    if (error) *error = script->FailureText(failure);
    if (startPos) *startPos = compiler->ErrorStartPos();
    if (endPos) *endPos = compiler->ErrorEndPos();
    return false;
  }
  qrv::abl::TSegmentStream* code = compiler->Code();
  code->SetID(progID);
  temporary->SetCode(code);
  // Only the steps are moved out; linked.Flags is still needed for the gutters below.
  temporary->SelfCode()->LineSteps() = std::move(linked.Steps);
  temporary->SetResType(compiler->MainResultType());
  PackListing(temporary->AsmCode(), listing.get(), compiler->StringRes());
  // The editor's marks follow the new code: a breakpoint stays only on a
  // line that still has code.
  std::vector<Integer> marks;
  GetGutters(context, progID, marks);
  KeepBreakPoints(linked.Flags, marks);
  // Brings the flags to the length of the editor's marks: with 10 marks and 8 flags two zeros are
  // appended, and with 12 flags the last two are dropped.
  linked.Flags.resize(marks.size(), 0);
  SetGutters(context, progID, linked.Flags);
  return true;
}

}  // namespace ablrunner
