// Program texts with their line flags, the compile state of programs, and
// the services of the editor around them (the program list, authorship,
// listings, registry references).
#include "mPrograms.h"

#include "CfgRegistry.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "Files.h"
#include "PrjStreams.h"
#include "RegistryX.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "uProcessors.h"
#include "uProgramStreams.h"
#include "uRunnerContext.h"
#include "uScript.h"

#include <unordered_set>

namespace ablrunner {

using qrv::TDataField;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The registry data type of an entry that refers to a program.
constexpr Integer ProgramEntryType = 7;

TProgramLines TemporaryLines(TTemporaryProcessor* temporary) {
  TProgramLines lines;
  if (!temporary || !temporary->HasLines()) return lines;
  qrv::TAnsiStrings* list = temporary->Lines();
  for (Integer i = 0; i < list->Count(); ++i)
    lines.push_back({list->Get(i), static_cast<Integer>(list->GetObjectValue(i))});
  return lines;
}

AnsiString TimeText(TDateTime time) { return time == 0 ? AnsiString() : plat::DateTimeToStr(time); }

}  // namespace

// ---- rows ----

Integer TProgramStorage::CreateNewProgram(TABLRunnerContext* context, bool userProg, Integer progID) {
  return InsertProgram(context, userProg, progID, AnsiString());
}

Integer TProgramStorage::InsertProgram(TABLRunnerContext* context, bool userProg, Integer progID,
                                       const AnsiString& title) {
  if (progID < 0 || IsTemporaryProgID(progID)) return 0;
  if (context) context->UserAccount();
  Integer key = progID;
  {
    TDataWriteHold hold(FssPrograms);
    if (key == 0) key = FreeProgramKey(GetProgQueryManager(0, userProg));
    void* rec = FssPrograms->CreateRecord(context);
    try {
      FssPrograms->FieldByName("ID")->SetAsInteger(rec, key);
      if (!title.empty()) FssPrograms->FieldByName("Title")->SetAsString(rec, title);
      PointAt(key);
      FssPrograms->InsertRecord(rec, context);
    } catch (...) {
      FssPrograms->DisposeRecord(rec);
      throw;
    }
  }
  if (context) context->FlushDebuggerNotices();
  return key;
}

// Under the write lock: the first key the database leaves free that no row
// in memory holds either (a row of an open transaction elsewhere is not
// in the database yet).
Integer TProgramStorage::FreeProgramKey(TQueryManager* queryManager) const {
  Integer key = KeyOf(queryManager);
  while (FindProgram(key)) ++key;
  return key;
}

bool TProgramStorage::DeleteProgram(TABLRunnerContext* context, Integer progID) {
  if (IsTemporaryProgID(progID)) return false;
  if (context) context->UserAccount();
  {
    TDataWriteHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return false;
    PointAt(progID);
    FssPrograms->DeleteRecord(rec, -1, context);
  }
  ClearProgLinks(progID);
  if (context) context->FlushDebuggerNotices();
  return true;
}

// ---- texts ----

bool TProgramStorage::PutProgramText(TABLRunnerContext* context, Integer progID, plat::TStream* stream,
                                     const AnsiString& title) {
  if (!stream || progID <= 0) return false;
  // Read whole before anything changes: a cut stream changes nothing.
  const TProgramLines lines = ReadProgramLines(stream);
  if (IsTemporaryProgID(progID)) {
    if (!context) return false;
    TTemporaryProcessor* temporary = context->CheckTemporaryProcessor(progID);
    temporary->SetProgText(AnsiString());
    qrv::TAnsiStrings* list = temporary->Lines();
    for (const TProgramLine& line : lines) list->AddObjectValue(line.Text, line.Flags);
    return true;
  }
  // Nothing but a count of no lines.
  if (stream->Size() == 4) return DeleteProgram(context, progID);
  if (!ProgramExists(progID)) InsertProgram(context, false, progID, AnsiString());
  const AnsiString text = JoinProgramLines(lines);
  std::vector<Integer> flags;
  for (const TProgramLine& line : lines) flags.push_back(line.Flags);
  // The table's change event forgets the old text's code and its users'.
  // The flags go in the hold that writes the text: a reader between two
  // holds would see the new text with the old text's flags.
  ModifyProgram(context, progID, [&](void* rec) {
    TDataField* field = FssPrograms->FieldByName("ProgText");
    text.empty() ? field->Clear(rec) : field->SetAsString(rec, text);
    if (!title.empty()) FssPrograms->FieldByName("Title")->SetAsString(rec, title);
    SetGutters(progID, flags);
  });
  return true;
}

bool TProgramStorage::GetProgramText(TABLRunnerContext* context, Integer progID, plat::TStream* stream, bool reload,
                                     AnsiString& title) {
  if (!stream) return false;
  if (IsTemporaryProgID(progID)) {
    WriteProgramLines(stream, TemporaryLines(context ? context->FindTemporaryProcessor(progID) : nullptr));
    title = TemporaryProgramTitle(progID);
    return true;
  }
  AnsiString text;
  if (!FetchProgramText(progID, text)) return false;
  // The list's files are read before the hold, not while it keeps runs out.
  LoadDebugTables();
  std::vector<Integer> flags;
  const auto take = [&](void* rec) {
    if (!rec) return false;
    text = FssPrograms->FieldByName("ProgText")->GetAsString(rec);
    title = FssPrograms->FieldByName("Title")->GetAsString(rec);
    // Every writer of the list holds the table as it writes: read in this
    // hold, the flags are this text's, not those of a text compiled or
    // saved since.
    flags = GetGutters(progID);
    return true;
  };
  bool found = false;
  if (reload) {
    // The text read again may be another than the one compiled: the row
    // changes, so the hold writes.
    TDataWriteHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    found = take(rec ? RereadProgramRow(progID, rec) : nullptr);
  } else {
    // Only a read: a write hold would keep every run out meanwhile and, as
    // it ends, make every session's kept images look stale.
    TDataReadHold hold(FssPrograms);
    found = take(FindProgram(progID));
  }
  if (!found) return false;
  TProgramLines lines = SplitProgramText(text);
  for (size_t i = 0; i < lines.size() && i < flags.size(); ++i) lines[i].Flags = flags[i];
  WriteProgramLines(stream, lines);
  return true;
}

void TProgramStorage::RefreshProgram(Integer progID) {
  if (IsTemporaryProgID(progID)) return;
  TDataWriteHold hold(FssPrograms);
  if (void* rec = FindProgram(progID)) RereadProgramRow(progID, rec);
}

// ---- compile state ----

bool TProgramStorage::GetCompiled(Integer progID) { return IsCompiledCurrent(progID); }

void TProgramStorage::SetCompiled(Integer progID, bool value) {
  {
    TDataWriteHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return;
    if (value) FCompileDateField->SetAsInteger(rec, qrv::IntDate());
    else ClearCompileState(progID, rec);
  }
  // A user compiled against the old code must not keep calling into it.
  if (!value) FreeUsedPrograms(progID);
}

bool TProgramStorage::GetMapped(Integer progID) {
  TDataReadHold hold(FssPrograms);
  void* rec = FindProgram(progID);
  return rec && FssPrograms->FieldByName("Mapped")->GetAsBoolean(rec);
}

void TProgramStorage::SetMapped(Integer progID, bool value) {
  TDataWriteHold hold(FssPrograms);
  if (void* rec = FindProgram(progID)) FssPrograms->FieldByName("Mapped")->SetAsBoolean(rec, value);
}

std::vector<Integer> TProgramStorage::UsingPrograms(Integer progID) {
  std::vector<Integer> found;
  std::unordered_set<Integer> visited{progID};
  TDataReadHold hold(FssProgLinks);
  // Breadth first through the users of each program, each program once, so
  // programs using each other end the walk.
  for (size_t next = 0;; ++next) {
    const Integer target = next == 0 ? progID : found[next - 1];
    if (const auto users = FProgUsers.find(target); users != FProgUsers.end())
      for (Integer user : users->second)
        if (visited.insert(user).second) found.push_back(user);
    if (next >= found.size()) break;
  }
  return found;
}

void TProgramStorage::ResetUsingPrograms(Integer progID) {
  for (Integer user : UsingPrograms(progID)) SetCompiled(user, false);
}

// ---- line flags ----

void TProgramStorage::GetGutters(TABLRunnerContext* context, Integer progID, std::vector<Integer>& list) {
  if (IsTemporaryProgID(progID)) {
    list.clear();
    for (const TProgramLine& line : TemporaryLines(context ? context->FindTemporaryProcessor(progID) : nullptr))
      list.push_back(line.Flags);
    return;
  }
  if (!HasGutters(progID)) return;
  list = GetGutters(progID);
}

bool TProgramStorage::HasGutters(Integer progID) {
  LoadDebugTables();
  TDataReadHold hold(FssGutters);
  Integer first = 0, last = -1;
  return FssGutters->GetInt32Scope(progID, first, last);
}

void TProgramStorage::SetGutters(TABLRunnerContext* context, Integer progID, const std::vector<Integer>& list) {
  if (!IsTemporaryProgID(progID)) return SetGutters(progID, list);
  TTemporaryProcessor* temporary = context ? context->FindTemporaryProcessor(progID) : nullptr;
  if (!temporary || !temporary->HasLines()) return;
  qrv::TAnsiStrings* lines = temporary->Lines();
  for (Integer i = 0; i < lines->Count() && i < static_cast<Integer>(list.size()); ++i)
    lines->PutObjectValue(i, list[static_cast<size_t>(i)]);
}

void TProgramStorage::KeepBreakPoints(std::vector<Integer>& flags, const std::vector<Integer>& old) {
  for (size_t line = 0; line < flags.size() && line < old.size(); ++line)
    if ((flags[line] & LineHasCode) && (old[line] & LineBreakPoint)) flags[line] |= LineBreakPoint;
}

void TProgramStorage::ChangeGutters(TABLRunnerContext* context, Integer progID, const TGuttersChange& change) {
  if (!IsTemporaryProgID(progID)) return ChangeGutters(progID, change);
  std::vector<Integer> flags;
  GetGutters(context, progID, flags);
  if (change(flags)) SetGutters(context, progID, flags);
}

void TProgramStorage::CompileSessionProgram(TABLRunnerContext* context, Integer progID) {
  if (IsTemporaryProgID(progID)) {
    CompileTemporary(context, progID);
    return;
  }
  const plat::TOwned<TCorvaneScript> script(CreateScript(context));
  // A session that debugs keeps the line flags: the debugger stops by them.
  CompileProgram(progID, script.get(), context && context->DebuggerActive());
}

// ---- the editor's lists and facts ----

std::vector<TProgramListItem> TProgramStorage::ListPrograms() {
  std::vector<TProgramListItem> items;
  TDataReadHold hold(FssPrograms);
  TDataField* updateTime = FssPrograms->FieldByName("UpdateTime");
  for (Integer i = 0; i < FssPrograms->RecordCount(); ++i) {
    void* rec = FssPrograms->GetRecord(i);
    const bool updated = updateTime->GetAsFloat(rec) != 0;
    items.push_back({RecordProgID(rec), FssPrograms->FieldByName("Title")->GetAsString(rec),
                     FssPrograms->FieldByName(updated ? "UpdateTime" : "CreateTime")->GetAsFloat(rec),
                     FssPrograms->FieldByName(updated ? "UpdateUser" : "CreateUser")->GetAsInteger(rec)});
  }
  return items;
}

void TProgramStorage::PackPrograms(TABLRunnerContext* context, plat::TStream* stream) {
  if (!stream) return;
  const std::vector<TProgramListItem> rows = ListPrograms();
  // Names come from other modules: asked with no lock of the tables held.
  const AnsiString sessionUser =
      context && context->Session() ? context->Session()->GetUserName() : AnsiString();
  const Integer temporaries = context ? static_cast<Integer>(context->TempProcs().size()) : 0;
  qrv::WriteIntegerToStream(stream, temporaries + static_cast<Integer>(rows.size()));
  for (Integer i = 0; i < temporaries; ++i) {
    TTemporaryProcessor* temporary = context->TempProcs()[static_cast<size_t>(i)].get();
    qrv::WriteIntegerToStream(stream, temporary->ProgID());
    qrv::WriteStringToStream(stream, TemporaryProgramTitle(temporary->ProgID()));
    qrv::WriteFloatToStream(stream, temporary->ChangeTime());
    qrv::WriteStringToStream(stream, sessionUser);
  }
  for (const TProgramListItem& row : rows) {
    qrv::WriteIntegerToStream(stream, row.ID);
    qrv::WriteStringToStream(stream, row.Title);
    qrv::WriteFloatToStream(stream, row.Time);
    qrv::WriteStringToStream(stream, UserDisplayName(context, row.User));
  }
}

AnsiString TProgramStorage::UserDisplayName(TABLRunnerContext* context, Integer account) {
  if (account == 0) return AnsiString();
  if (context) return context->AccountName(account);
  TComPtr<qrv::IAdminConfig> admin;
  return CheckInterface(admin) ? admin->GetAccountName(account) : AnsiString();
}

bool TProgramStorage::GetProgramInfo(Integer progID, qrv::TAnsiStrings* info) {
  if (!info || IsTemporaryProgID(progID)) return false;
  AnsiString title;
  TDateTime createTime = 0, updateTime = 0;
  Integer createUser = 0, updateUser = 0;
  {
    TDataReadHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return false;
    title = FssPrograms->FieldByName("Title")->GetAsString(rec);
    createTime = FssPrograms->FieldByName("CreateTime")->GetAsDateTime(rec);
    updateTime = FssPrograms->FieldByName("UpdateTime")->GetAsDateTime(rec);
    createUser = FssPrograms->FieldByName("CreateUser")->GetAsInteger(rec);
    updateUser = FssPrograms->FieldByName("UpdateUser")->GetAsInteger(rec);
  }
  info->SetValue("Title", title);
  info->SetValue("CreateUser", UserDisplayName(nullptr, createUser));
  info->SetValue("UpdateUser", UserDisplayName(nullptr, updateUser));
  info->SetValue("CreateTime", TimeText(createTime));
  info->SetValue("UpdateTime", TimeText(updateTime));
  return true;
}

bool TProgramStorage::GetABLTrsCode(TABLRunnerContext* context, Integer progID, plat::TStream* stream) {
  if (!stream || FASMDir.empty()) return false;
  if (IsTemporaryProgID(progID)) {
    TTemporaryProcessor* temporary = context ? context->FindTemporaryProcessor(progID) : nullptr;
    if (!temporary) return false;
    stream->CopyFrom(temporary->AsmCode(), 0);
    return true;
  }
  if (progID <= 0) return false;
  // The name is made of the key alone: nothing from outside reaches it.
  const AnsiString file = plat::IncludeTrailingPathDelimiter(FASMDir) + qrv::IntToAnsiStr(progID) + ".trs";
  if (!plat::FileExists(file)) return false;
  plat::TMemoryStream listing;
  listing.LoadFromFile(file);
  stream->CopyFrom(&listing, 0);
  return true;
}

void TProgramStorage::PlaceUpdates(const AnsiString& path, Integer progID) {
  if (path.empty() || IsTemporaryProgID(progID)) return;
  AnsiString title;
  {
    TDataReadHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return;
    title = FssPrograms->FieldByName("Title")->GetAsString(rec);
  }
  qrv::TRegistryHelper helper(FProject.Get());
  if (!helper.OpenPath(path, qrv::IConfigRegistry::IID) || !helper.CurrentNode()) return;
  TComPtr<qrv::IRegistryEntry> entry = helper.CurrentNode()->EntryByName(title);
  if (!entry) return;
  entry->Set_DataType(ProgramEntryType);
  entry->Set_AsInteger(progID);
}

}  // namespace ablrunner
