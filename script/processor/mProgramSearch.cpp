// The editor's search through the stored programs: by title, by text, by
// their state against the version archive and by archive locks. Keys and
// titles are copied under the table's read lock; the filters run without
// it, since they talk to the editor and the archive, so a writer saving a
// program meanwhile is never held up by a slow search.
#include "mPrograms.h"

#include "CodePage.h"
#include "DBTypes.h"
#include "UserPrefsX.h"
#include "uDebugger.h"
#include "uProgramArchives.h"
#include "uRunnerContext.h"

namespace ablrunner {

namespace {

// The cast is needed because 149 does not fit a signed char; both sides of the search in the
// parser are then plain char.
constexpr char FieldEnd = static_cast<char>(149);
constexpr const char* CheckAndTestTitle = "For Checking and Testing";
// Codes sent to the debugger: the first carries the number of programs to go through, the second
// counts one of them off, the third closes the search.
constexpr Integer SearchBegins = 1, ProgramDone = 2, SearchEnds = 3;
constexpr Integer AccountSystemName = 2;

// Holds values, not record pointers: once the read hold ends, a writer may change or remove the
// records.
struct TSearchRow {
  Integer ID = 0;
  AnsiString Title;
  double UpdateTime = 0;
  Integer UpdateUser = 0;
};

// The editor's fields: title, text, archive state, lock; each ended by
// the separator, what follows the last one ignored.
struct TSearchFilters {
  AnsiString Title;
  AnsiString Text;
  bool Archive = false;
  bool ArchiveNewer = false;
  AnsiString ArchiveUser;
  bool Locked = false;
  AnsiString LockUser;

  // Expects upper-cased input. With | standing for the separator, "TAX||2USER1|0|" gives Title
  // TAX, no Text, Archive and ArchiveNewer set, ArchiveUser USER1 and no lock filter.
  explicit TSearchFilters(const AnsiString& upper) {
    std::vector<AnsiString> fields;
    for (size_t start = 0, end; (end = upper.find(FieldEnd, start)) != AnsiString::npos; start = end + 1)
      fields.push_back(upper.substr(start, end - start));
    // Pads missing fields with empty ones and drops extras, so indexes 0 to 3 are valid for any
    // input.
    fields.resize(4);
    Title = fields[0];
    Text = fields[1];
    if (!fields[2].empty()) {
      // The first character is the mode: '0' is off, '2' wants the archive newer, anything else
      // wants the program newer. The rest is the user, empty when the mode stands alone.
      Archive = fields[2][0] != '0';
      ArchiveNewer = fields[2][0] == '2';
      ArchiveUser = fields[2].substr(1);
    }
    if (!fields[3].empty()) {
      Locked = fields[3][0] == '1';
      LockUser = fields[3].substr(1);
    }
  }
};

// Blanks, tabs, line breaks and other control characters do not count.
AnsiString Compacted(const AnsiString& text) {
  AnsiString kept;
  kept.reserve(text.size());
  // Without the unsigned cast, letters above 127 would be negative where char is signed and would
  // be dropped as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 33) kept += c;
  return kept;
}

// An empty wanted name accepts every user, even an unknown one. Case is ignored, which matters
// because the filter names arrive upper-cased.
bool SameUser(const AnsiString& wanted, const AnsiString& user) {
  return wanted.empty() || plat::AnsiSameText(wanted, user);
}

struct TLastVersion {
  AnsiString User;
  double Time = 0;
  AnsiString Text;
};

// The latest archived version; false when the archive lists none.
bool LastVersion(TProgramArchives& archives, const AnsiString& title, TLastVersion& last) {
  // The archive's stream is owned here, and the deleter frees it on every way out, exceptions
  // included.
  std::unique_ptr<plat::TMemoryStream, void (*)(plat::TMemoryStream*)> stream(
      archives.GetVersions(title), [](plat::TMemoryStream* s) { plat::Free(s); });
  if (!stream || stream->Size() == 0) return false;
  const plat::TOwned<qrv::TTransporter> versions(plat::Construct<qrv::TTransporter>());
  auto* copy = plat::Construct<plat::TMemoryStream>();
  copy->CopyFrom(stream.get(), 0);
  // Copying leaves the position at the end, so the copy is rewound before it is read.
  copy->SetPosition(0);
  versions->OpenStream(copy);
  if (versions->Eof()) return false;
  // The last row is taken as the latest version, so this relies on the archive listing versions
  // oldest first.
  versions->Last();
  last.User = versions->FieldByName("User")->AsString();
  last.Time = versions->FieldByName("Time")->AsFloat();
  last.Text = versions->FieldByName("Text")->AsString();
  return true;
}

}  // namespace

void TProgramStorage::FindInPrograms(TABLRunnerContext* context) {
  if (!context) return;
  TProgramArchives* archives = context->Archives();
  // Clears a stop left by an earlier search, which would otherwise end this one after its first
  // program.
  context->SetStopSearch(false);
  TComPtr<qrv::IAdminConfig> admin;
  CheckInterface(admin);
  const std::shared_ptr<TABLDebugger> debugger = context->GetDebugger();
  const AnsiString search = plat::AnsiUpperCase(debugger->GetSearchText());
  // The editor still gets a begin and an end, with a count of 0.
  if (search.empty()) {
    debugger->HandleCommand(SearchBegins, 0, true);
    return debugger->HandleCommand(SearchEnds, 0, true);
  }
  const TSearchFilters filters(search);
  std::vector<TSearchRow> rows;
  {
    TDataReadHold hold(FssPrograms);
    for (Integer i = 0; i < FssPrograms->RecordCount(); ++i) {
      void* rec = FssPrograms->GetRecord(i);
      rows.push_back({RecordProgID(rec), FssPrograms->FieldByName("Title")->GetAsString(rec),
                      FssPrograms->FieldByName("UpdateTime")->GetAsFloat(rec),
                      FssPrograms->FieldByName("UpdateUser")->GetAsInteger(rec)});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const TSearchRow& a, const TSearchRow& b) { return a.ID < b.ID; });
  debugger->HandleCommand(SearchBegins, static_cast<Integer>(rows.size()), true);
  const Integer checkAndTest = FindProgramByTitle(CheckAndTestTitle);
  for (const TSearchRow& row : rows) {
    // The text is not loaded with the table, so it is fetched only when a filter compares it.
    const bool needText = !filters.Text.empty() || (filters.Archive && archives);
    const AnsiString text = needText ? ProgramTextField(row.ID, "ProgText") : AnsiString();
    bool passes = filters.Title.empty() || plat::AnsiUpperCase(row.Title).find(filters.Title) != AnsiString::npos;
    if (passes && !filters.Text.empty()) passes = plat::AnsiUpperCase(text).find(filters.Text) != AnsiString::npos;
    // Without an archive, this filter and the lock filter are skipped rather than failing every
    // program.
    if (passes && filters.Archive && archives) {
      // Stays empty for account 0 or without the admin interface, and then matches only a filter
      // that names no user.
      const AnsiString writer = admin && row.UpdateUser != 0 ? admin->GetAccountText(row.UpdateUser, AccountSystemName)
                                                             : AnsiString();
      TLastVersion last;
      if (archives->HasVersions(row.Title)) {
        passes = LastVersion(*archives, row.Title, last);
        // Both directions need a strictly later time and a text that differs beyond blanks. With
        // the program at 45000.5 and the archive at 45000.25, mode '1' can pass and mode '2'
        // cannot; equal times pass neither.
        if (passes && filters.ArchiveNewer)
          passes = SameUser(filters.ArchiveUser, last.User) && last.Time > row.UpdateTime &&
                   Compacted(last.Text) != Compacted(text);
        else if (passes)
          passes = SameUser(filters.ArchiveUser, writer) && row.UpdateTime > last.Time &&
                   Compacted(last.Text) != Compacted(text);
      } else {
        // A program with no versions counts as newer than the archive, except temporary programs
        // and the checking program. FindProgramByTitle gives 0 when that title is absent.
        passes = !filters.ArchiveNewer && !IsTemporaryProgID(row.ID) && row.ID != checkAndTest &&
                 SameUser(filters.ArchiveUser, writer);
      }
    }
    if (passes && filters.Locked && archives) {
      TVersionLockInfo lock;
      passes = archives->GetLockInfo(row.Title, lock) && SameUser(filters.LockUser, lock.User);
    }
    if (passes) debugger->AddProgramInList(row.ID, row.Title);
    // Tested after the match is listed, so a stop does not lose the program just found.
    if (context->StopSearch()) break;
    debugger->HandleCommand(ProgramDone, 1, true);
  }
  // A stopped search comes here too, so the editor is told of its end.
  debugger->HandleCommand(SearchEnds, 0, true);
}

}  // namespace ablrunner
