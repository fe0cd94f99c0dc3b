// Named number generators. A sequence is a free-text name with one row in
// Numerators (data database) and one database generator named after the
// name's identifier, holding 1000 plus the last number handed out; a second
// generator ("CD_" + the whole identifier) keeps the day of the last draw
// for the rules that restart by month, quarter or year.
//
// Rules the module keeps:
//  1. Every statement binds its values; the only names formatted into SQL
//     are the module's own column names, checked as plain identifiers.
//  2. A draw, a restart, a give-back and a change of the current number of
//     one identifier run under that identifier's lock, so two sessions never
//     get the same number and a restart never overtakes a draw. Two names
//     with the same identifier share the generator and therefore the lock.
//  3. FGensLock guards the name-to-identifier list only; it is never held
//     while the database is used. It may be taken inside an identifier's
//     lock, never the other way round.
//  4. A name is listed in FGens only while its row and generator are
//     prepared: it is added and removed under its identifier's lock, and
//     every use checks it under that lock (LockPrepared), so a deletion
//     never leaves a draw on a generator reset below the offset.
//  5. A name whose identifier comes out empty (no letter or digit) names no
//     sequence: it draws 0 and changes nothing, instead of using the
//     adapter's shared default generator.
#pragma once
#include "ProjectModule.h"
#include "SequenceX.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qrv {
class TQueryManager;
}

namespace sequence {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

// The object type of sequences in audit entries and scripts.
constexpr Integer otSequence = 2935;
// Clients from this version on show a refused command as an error.
constexpr Integer ErrorReportingClientVersion = 70910801;
// Generators hold the last number plus this offset, so a value below it
// means a generator that was never carried on from the table.
constexpr Integer NumberOffset = 1000;
// The identifier is cut to this length.
constexpr size_t IdentSize = 24;

// The identifier of a sequence name: its field-name form in capitals, cut
// to IdentSize.
AnsiString SequenceIdent(const AnsiString& name);

class TpmSequence : public qrv::TElementImpl<TpmSequence, qrv::TProjectModule, qrv::ISequencer> {
 public:
  explicit TpmSequence(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{F0A8B820-37F2-11D5-922E-000021E6A31F}"; }
  static AnsiString WebIdent() { return "sequence"; }
  Integer Version() override { return 268770220; }

  // ---- ISequencer
  Integer GetCurrentNumber(const AnsiString& name) override;
  void SetCurrentNumber(const AnsiString& name, Integer value) override;
  Integer GenerateNumber(const AnsiString& name, Integer usedDate) override;
  Integer GetFrequency(const AnsiString& name, WordBool extInfo) override;
  void SetFrequency(const AnsiString& name, Integer value) override;
  void DeleteSequence(const AnsiString& name) override;
  WordBool GetItemList(TComPtr<qrv::IAnsiStrings>& list) override;
  WordBool ReleaseNumber(const AnsiString& name, Integer number) override;
  void SetupSequence(const AnsiString& name, qrv::IClientSession* session) override;
  Integer GetMaxNumber(const AnsiString& name) override;
  void SetMaxNumber(const AnsiString& name, Integer value) override;

  // Makes sure the sequence has its row and its generator is carried on
  // from the row; answers the identifier (empty: no sequence).
  AnsiString PrepareSequence(const AnsiString& name);
  // Writes the last number of every row's generator back into the row.
  void SynchronizeNumerators();
  // False when the session's user may not change the sequence; with report
  // set the refusal is raised or left as the session's ping message.
  bool CheckSequenceAccess(qrv::IClientSession* session, const AnsiString& name, bool report);
  // Asks the client to show its sequence dialog for the names (all stored
  // names when none given).
  void ShowSequenceDialog(qrv::IClientSession* session, const qrv::TAnsiStrings& names);

 private:
  using TSeqLock = std::unique_lock<std::mutex>;
  TSeqLock LockIdent(const AnsiString& ident);
  // The lock of the name's identifier with the name prepared under it;
  // no lock and an empty identifier for a name that names no sequence.
  TSeqLock LockPrepared(const AnsiString& name, AnsiString& ident);
  // The identifier of a known name; empty when unknown.
  AnsiString KnownIdent(const AnsiString& upperName);
  // The preparation's database part, under the identifier's lock.
  void PrepareRow(const AnsiString& upperName, const AnsiString& ident);
  Integer GetGeneratorValue(const AnsiString& ident);
  bool StoredProcExists(const AnsiString& ident);
  // The restart test of the date rules; stores the draw's date.
  bool DateRestart(const AnsiString& ident, Integer rule, Integer usedDate);
  Integer ReadNumeratorField(const AnsiString& name, const char* column);
  void WriteNumeratorField(const AnsiString& name, const char* column, Integer value);
  void CheckTableStructure();
  // Commands and script names (sSequenceCommands.cpp).
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AssignScriptEvents();
  void ScriptResult(qrv::IProcessor* processor, Integer index);
  void ScriptAssignment(qrv::IProcessor* processor, Integer index);
  void SetupFromList(qrv::IProcessor* processor);

  qrv::TQueryManager* FqmMain = nullptr;
  std::shared_mutex FGensLock;
  std::map<AnsiString, AnsiString> FGens;  // upper-case name -> identifier
  std::mutex FIdentLocksGuard;
  std::map<AnsiString, std::unique_ptr<std::mutex>> FIdentLocks;  // never shrinks: locks outlive their users
  std::mutex FStoredProcsLock;
  std::map<AnsiString, bool> FStoredProcs;  // identifier -> its stored procedure exists
};

}  // namespace sequence
