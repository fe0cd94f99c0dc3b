#include "CfgRegistry.h"

#include "DBTypes.h"
#include "DataMan.h"
#include "Files.h"
#include "Relation.h"

#include <memory>

namespace qrv {

const char* const UserSettingsPath = "Конфигурация\\Установки\\Параметры";
const char* const UserSettingsEntry = "Реестр пользовательских настроек";

namespace {

constexpr const char* RootPath = "Конфигурация";
constexpr const char* UserSettingsFolder = "\\Пользовательские настройки";

template <class I>
bool QueryFrom(IInterface* from, const TGUID& iid, TComPtr<I>& out) {
  out.Reset();
  return from && plat::SUCCEEDED(from->QueryInterface(iid, out.PPV())) && out;
}

template <class I>
bool SessionInterface(IClientSession* session, const TGUID& iid, TComPtr<I>& out) {
  out.Reset();
  return session->CheckInterface(iid, out.PPV()) && out;
}

// The per-user settings root stored in one registry of the session, when
// stored there.
bool ReadUserRoot(IClientSession* session, const TGUID& regGUID, Integer& value) {
  TComPtr<ICommonRegistry> registry;
  if (!SessionInterface(session, regGUID, registry)) return false;
  TComPtr<IRegistryKey> key = registry->OpenKey(AnsiString());
  TComPtr<IRegistryNode> node = key ? key->Get_Node(UserSettingsPath) : nullptr;
  if (!node || !node->EntryExists(UserSettingsEntry)) return false;
  value = node->EntryByName(UserSettingsEntry)->Get_AsInteger();
  return true;
}

// A value in the system registry wins over one in the configuration registry.
Integer UserSettingsRoot(IClientSession* session) {
  Integer value = 0;
  ReadUserRoot(session, IConfigRegistry::IID, value);
  ReadUserRoot(session, ISystemRegistry::IID, value);
  return value;
}

const TGUID& UserRegistry(Integer root) {
  if (root == 0) return ISystemRegistry::IID;
  if (root == 1) return IConfigRegistry::IID;
  return IRemoteRegistry::IID;
}

AnsiString LineOf(const AnsiString& text, Integer index) {
  if (index < 0) return AnsiString();
  TAnsiStrings lines;
  lines.SetText(text);
  return index < lines.Count() ? lines.Strings(index) : AnsiString();
}

}  // namespace

bool TRegistryHelper::OpenPath(const AnsiString& path, const TGUID& regGUID) {
  if (!FProject || path.empty()) return false;
  TComPtr<ICommonRegistry> registry;
  if (!QueryFrom(FProject.Get(), regGUID, registry)) return false;
  TComPtr<IRegistryKey> key = registry->OpenKey(AnsiString());
  if (!key) return false;
  FCurrentNode = key->Get_Node(path);
  return static_cast<bool>(FCurrentNode);
}

// The local registry keeps the settings of a database file apart from other
// configurations': its key is the database file's name and its root the
// configuration's name, as the configuration's parameters give them.
bool TRegistryHelper::OpenUserPath(IClientSession* session, const AnsiString& path) {
  if (!session || path.empty()) return false;
  const Integer root = UserSettingsRoot(session);
  TComPtr<ICommonRegistry> registry;
  if (!SessionInterface(session, UserRegistry(root), registry)) {
    FCurrentNode.Reset();
    return false;
  }
  AnsiString keyName = session->GetUserName();
  AnsiString rootPath = RootPath;
  TComPtr<IConfigurator> configurator;
  if (root != 0 && root != 1 && SessionInterface(session, IConfigurator::IID, configurator)) {
    const AnsiString dbFile = configurator->GetParamValue("DBFileName", -1);
    if (!dbFile.empty()) keyName = plat::ExtractFileName(dbFile);
    const AnsiString configuration = configurator->GetParamValue("Configuration", -1);
    if (!configuration.empty()) rootPath = configuration;
  }
  TComPtr<IRegistryKey> key = registry->OpenKey(keyName);
  FCurrentNode = key ? key->Get_Node(rootPath + UserSettingsFolder + "\\" + path) : nullptr;
  return static_cast<bool>(FCurrentNode);
}

bool TRegistryHelper::SwitchToRegistry(const TGUID& guid) {
  if (!FCurrentNode) return false;
  const AnsiString path = FCurrentNode->Get_Path();
  ClosePath();
  return OpenPath(path, guid);
}

Integer TRegistryHelper::CountOfEntries() {
  if (!FCurrentNode) return 0;
  TAnsiStrings lines;
  lines.SetText(FCurrentNode->EntryNames());
  return lines.Count();
}

AnsiString TRegistryHelper::NameOfEntry(Integer index) {
  return FCurrentNode ? LineOf(FCurrentNode->EntryNames(), index) : AnsiString();
}

bool TRegistryHelper::EntryExists(const AnsiString& name) {
  return FCurrentNode && FCurrentNode->EntryExists(name);
}

AnsiString TRegistryHelper::NodeNames() { return FCurrentNode ? FCurrentNode->NodeNames() : AnsiString(); }

TComPtr<IRegistryNode> TRegistryHelper::NodeByName(const AnsiString& name) {
  if (!FCurrentNode || name.empty()) return nullptr;
  TComPtr<IRegistryKey> key = FCurrentNode->Get_Owner();
  return key ? key->Get_Node(FCurrentNode->Get_Path() + "\\" + name) : nullptr;
}

TComPtr<IRegistryEntry> TRegistryHelper::Entry(const AnsiString& name) {
  return FCurrentNode ? FCurrentNode->EntryByName(name) : nullptr;
}

AnsiString TRegistryHelper::ReadString(const AnsiString& name) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  return entry ? entry->Get_AsString() : AnsiString();
}

Integer TRegistryHelper::ReadInteger(const AnsiString& name) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  return entry ? entry->Get_AsInteger() : 0;
}

bool TRegistryHelper::ReadBoolean(const AnsiString& name) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  return entry && entry->Get_AsBoolean();
}

double TRegistryHelper::ReadFloat(const AnsiString& name) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  return entry ? entry->Get_AsFloat() : 0.0;
}

bool TRegistryHelper::ReadStrings(const AnsiString& name, TAnsiStrings* list) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  if (!entry || !list) return false;
  list->SetText(entry->Get_AsString());
  return true;
}

bool TRegistryHelper::ReadStream(const AnsiString& name, plat::TStream* stream) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  if (!entry || !stream) return false;
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(stream));
  entry->SaveToStream(adapter.Get());
  return true;
}

void TRegistryHelper::WriteString(const AnsiString& name, const AnsiString& value) {
  if (TComPtr<IRegistryEntry> entry = Entry(name)) entry->Set_AsString(value);
}

void TRegistryHelper::WriteInteger(const AnsiString& name, Integer value) {
  if (TComPtr<IRegistryEntry> entry = Entry(name)) entry->Set_AsInteger(value);
}

void TRegistryHelper::WriteBoolean(const AnsiString& name, bool value) {
  if (TComPtr<IRegistryEntry> entry = Entry(name)) entry->Set_AsBoolean(value ? -1 : 0);
}

void TRegistryHelper::WriteFloat(const AnsiString& name, double value) {
  if (TComPtr<IRegistryEntry> entry = Entry(name)) entry->Set_AsFloat(value);
}

void TRegistryHelper::WriteStrings(const AnsiString& name, TAnsiStrings* list) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  if (entry && list) entry->Set_AsString(list->Text());
}

void TRegistryHelper::WriteStream(const AnsiString& name, plat::TStream* stream) {
  TComPtr<IRegistryEntry> entry = Entry(name);
  if (!entry || !stream) return;
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(stream));
  entry->LoadFromStream(adapter.Get(), 0);
}

// ---- tables kept in registry entries

TComPtr<IRegistryKey> OpenRegistryKey(IInterface* project, const AnsiString& userName, bool configRegistry) {
  TComPtr<ICommonRegistry> registry;
  TComPtr<IRegistryKey> key;
  if (QueryFrom(project, configRegistry ? IConfigRegistry::IID : ISystemRegistry::IID, registry))
    key = registry->OpenKey(userName);
  if (!key) throw plat::Exception("Реестр не доступен");
  return key;
}

namespace {

TComPtr<IRegistryEntry> OpenEntry(IInterface* project, const AnsiString& userName, const AnsiString& path,
                                  const AnsiString& entryName, bool configRegistry) {
  TComPtr<IRegistryNode> node = OpenRegistryKey(project, userName, configRegistry)->Get_Node(path);
  TComPtr<IRegistryEntry> entry = node ? node->EntryByName(entryName) : nullptr;
  if (!entry) throw plat::Exception("Реестр не доступен");
  return entry;
}

struct TTransporterDeleter {
  void operator()(TTransporter* transporter) const { plat::Free(transporter); }
};

[[noreturn]] void StoredCopyDamaged() { throw plat::Exception("Сохраненная копия таблицы повреждена"); }

// Reads the whole stored copy once, so a damaged one fails here and not
// halfway through replacing the table. The reader takes bytes that are no
// packed data for an empty table; here they are damage. No bytes at all is
// an empty table.
void CheckStoredCopy(TTransporter* transporter) {
  plat::TStream* stream = transporter->Stream();
  const plat::Int64 size = stream ? stream->Size() : 0;
  if (size == 0) return;
  const plat::Cardinal signature = transporter->Header().Signature;
  if (size < PackedHeaderSize || (signature != PackedSignature && signature != 0)) StoredCopyDamaged();
  Integer count = 0;
  for (transporter->First(); !transporter->Eof(); transporter->Next()) ++count;
  if (count != transporter->Header().RecordCount) StoredCopyDamaged();
  transporter->First();
}

}  // namespace

TTransporter* CreateTransporterFromReg(IInterface* project, const AnsiString& userName, const AnsiString& path,
                                       const AnsiString& entryName, bool configRegistry) {
  std::unique_ptr<TTransporter, TTransporterDeleter> transporter(plat::Construct<TTransporter>());
  if (!project) return transporter.release();
  TComPtr<IRegistryEntry> entry = OpenEntry(project, userName, path, entryName, configRegistry);
  auto* stream = plat::Construct<plat::TMemoryStream>();
  {
    TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(stream));
    entry->SaveToStream(adapter.Get());
  }
  stream->SetPosition(0);
  transporter->SetFreeStreamAfterClose(true);
  transporter->OpenStream(stream);
  return transporter.release();
}

void LoadDataFromReg(IInterface* project, TDataManager* dataMan, const AnsiString& userName, const AnsiString& path,
                     const AnsiString& entryName, bool configRegistry) {
  if (!dataMan || !dataMan->Relation()) return;
  std::unique_ptr<TTransporter, TTransporterDeleter> transporter(
      CreateTransporterFromReg(project, userName, path, entryName, configRegistry));
  if (transporter->Active()) CheckStoredCopy(transporter.get());
  dataMan->Relation()->Clear();
  if (transporter->Active()) dataMan->PumpData(transporter.get(), nullptr, nullptr, nullptr, nullptr);
  if (!dataMan->IndexFieldNames().empty()) dataMan->CheckIndexFields();
}

void SaveDataToReg(IInterface* project, TDataManager* dataMan, const AnsiString& userName, const AnsiString& path,
                   const AnsiString& entryName, bool configRegistry) {
  if (!dataMan || !dataMan->Relation() || !project) return;
  TComPtr<IRegistryEntry> entry = OpenEntry(project, userName, path, entryName, configRegistry);
  plat::TMemoryStream stream;
  PackData(dataMan->Relation(), &stream);
  stream.SetPosition(0);
  if (!entry->Exists()) entry->Set_DataType(rdtStream);
  TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&stream));
  entry->LoadFromStream(adapter.Get(), 0);
  dataMan->SetModified(false);
}

}  // namespace qrv
