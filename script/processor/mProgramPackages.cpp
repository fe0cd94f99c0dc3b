// Program packages: a program with the programs it uses carried in one
// stream between configurations, and the module's machine operations that
// write and read them.
#include "mABLRunner.h"
#include "mPrograms.h"

#include "CfgRegistry.h"
#include "ComStream.h"
#include "RegistryX.h"
#include "uProgramArchives.h"
#include "uProgramStreams.h"
#include "uRunnerContext.h"
#include "uScript.h"

namespace ablrunner {

namespace {

constexpr const char* ExportSettingsPath = "Конфигурация\\Установки\\Параметры";
constexpr const char* ExportAloneEntry = "Не экспортировать общие программы";
constexpr const char* OlderFormEntry = "Старый формат записи программ";

struct TExportSettings {
  bool Alone = true;
  bool OlderForm = false;
};

TExportSettings ReadExportSettings(qrv::IProjectManager* project) {
  TExportSettings settings;
  qrv::TRegistryHelper helper(project);
  if (!project || !helper.OpenPath(ExportSettingsPath, qrv::IConfigRegistry::IID)) return settings;
  settings.Alone = helper.ReadBoolean(ExportAloneEntry);
  settings.OlderForm = helper.ReadBoolean(OlderFormEntry);
  return settings;
}

}  // namespace

void TProgramStorage::SavePrograms(TABLRunnerContext* context, plat::TStream* stream, Integer progID) {
  if (!stream || IsTemporaryProgID(progID) || !ProgramExists(progID)) return;
  const TExportSettings settings = ReadExportSettings(FProject.Get());
  std::vector<Integer> keys;
  // The used programs are found by compiling, which imports what they
  // declare only once they are compiled themselves: the program is
  // compiled (with them) first, and a text that does not compile fails
  // the export with its message.
  if (!settings.Alone) {
    if (!CanRunProgram(context, progID)) CheckCompileFailure(progID);
    GetLinkedPrograms(context, progID, keys, true);
  }
  keys.push_back(progID);
  TProgramPackage package;
  package.CurrentForm = !settings.OlderForm;
  for (Integer key : keys)
    package.Entries.push_back({key == progID, ProgramTextField(key, "Title"), ProgramTextField(key, "ProgText"),
                               ProgramTextField(key, "ShortName")});
  WriteProgramPackage(stream, package);
}

Integer TProgramStorage::LoadPrograms(TABLRunnerContext* context, plat::TStream* stream, bool userProg) {
  // The whole package is read before anything is stored.
  const TProgramPackage package = ReadProgramPackage(stream);
  // The archive is asked first, outside the transaction: a program it
  // keeps is left as it is.
  TProgramArchives* archives = context ? context->Archives() : nullptr;
  std::vector<bool> skipped;
  std::vector<AnsiString> titles;
  for (const TPackageEntry& entry : package.Entries) {
    skipped.push_back(archives && !archives->CanModifyProgram(entry.Title));
    titles.push_back(entry.Title);
  }
  Integer mainID = 0;
  std::vector<Integer> used;
  StoreInTransaction(titles, [&] {
    for (size_t i = 0; i < package.Entries.size(); ++i) {
      if (skipped[i]) continue;
      const TPackageEntry& entry = package.Entries[i];
      Integer key = FindProgramByTitle(entry.Title);
      if (key != 0) {
        SetCompiled(key, false);
      } else {
        key = CreateNewProgram(context, userProg, 0);
        SetProgramTextField(context, key, "Title", entry.Title);
      }
      // The older form carries no short names: a stored one is cleared.
      SetProgramTextField(context, key, "ShortName", entry.ShortName);
      SetProgramTextField(context, key, "ProgText", entry.Text);
      ResetUsingPrograms(key);
      if (entry.Main) mainID = key;
      else used.push_back(key);
    }
  });
  // Compiled once stored: a compile asks other modules, which no open
  // transaction may wait for.
  for (Integer key : used) {
    const plat::TOwned<TCorvaneScript> script(CreateScript(context));
    CompileProgram(key, script.get(), false);
  }
  return mainID;
}

// ---- the machine's operations

namespace {

void ReadWhole(plat::IStream* from, plat::TStream* to) {
  char buffer[16384];
  plat::Cardinal read = 0;
  while (from->Read(buffer, sizeof buffer, &read) == plat::S_OK && read > 0) to->WriteBuffer(buffer, read);
  to->SetPosition(0);
}

}  // namespace

void TpmABLRunner::SavePrograms(qrv::IClientSession* session, plat::IStream* stream, Integer progID) {
  if (!stream) return;
  const TContextUse context = UseContext(session);
  plat::TMemoryStream package;
  FPrograms->SavePrograms(context.Get(), &package, progID);
  if (package.Size() > 0) stream->Write(package.Memory(), static_cast<plat::Cardinal>(package.Size()), nullptr);
}

Integer TpmABLRunner::LoadPrograms(qrv::IClientSession* session, plat::IStream* stream, WordBool userProg) {
  if (!stream) return 0;
  const TContextUse context = UseContext(session);
  plat::TMemoryStream package;
  ReadWhole(stream, &package);
  return FPrograms->LoadPrograms(context.Get(), &package, userProg != 0);
}

}  // namespace ablrunner
