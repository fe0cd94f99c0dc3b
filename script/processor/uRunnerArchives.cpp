// The session's client of the configuration's version archive.
#include "uRunnerContext.h"

#include "CfgRegistry.h"
#include "ModuleData.h"
#include "RegistryX.h"
#include "mPrograms.h"
#include "uProgramArchives.h"

namespace ablrunner {

namespace {

constexpr const char* ParamsPath = "Конфигурация\\Установки\\Параметры";
constexpr const char* ArchiveServerEntry = "Сервер версий";
constexpr Integer ConfigServerID = 1;
constexpr Integer ArchiveVersionModulus = 10000;

}  // namespace

// Empty text stands for no version server: without the storage, its project or the registry path,
// nothing is read. The project is tested before OpenPath is called.
AnsiString TABLRunnerContext::VersionServer() {
  qrv::IProjectManager* project = FPrograms ? FPrograms->Project() : nullptr;
  qrv::TRegistryHelper helper(project);
  if (!project || !helper.OpenPath(ParamsPath, qrv::IConfigRegistry::IID)) return AnsiString();
  return helper.ReadString(ArchiveServerEntry);
}

TProgramArchives* TABLRunnerContext::Archives() {
  std::lock_guard<std::mutex> guard(FArchivesLock);
  if (FArchivesChecked) return FArchives.get();
  // Set before the lookup, so finding no server also counts as an answer: later calls return null
  // without reading the registry again.
  FArchivesChecked = true;
  const AnsiString server = VersionServer();
  if (server.empty()) return nullptr;
  AnsiString cfgFile;
  TComPtr<qrv::IDataServer> dataServer;
  // FPrograms needs no test here, because a non-empty server name was read through its project.
  if (FPrograms->CheckInterface(dataServer)) cfgFile = dataServer->GetServerParam(ConfigServerID, "SERVER NAME");
  qrv::IClientSession* session = Session();
  const AnsiString sessionID = session ? session->GetSessionID() : AnsiString();
  const AnsiString user = session ? session->GetUserName() : AnsiString();
  // The version goes in modulo 10000, so 120345 is passed as 345. The deleter pairs
  // plat::Construct with plat::Free.
  FArchives.reset(plat::Construct<TProgramArchives>(sessionID, server, cfgFile, user,
                                                    FPrograms->DataBaseVersion() % ArchiveVersionModulus),
                  [](TProgramArchives* archives) { plat::Free(archives); });
  return FArchives.get();
}

void TABLRunnerContext::SetArchives(std::shared_ptr<TProgramArchives> archives) {
  std::lock_guard<std::mutex> guard(FArchivesLock);
  // A client set here, even a null one, counts as the answer, so Archives does not build another
  // over it.
  FArchivesChecked = true;
  FArchives = std::move(archives);
}

}  // namespace ablrunner
