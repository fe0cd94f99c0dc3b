/*
 * Maps registry keys to stores and carries shared entries in and out of configuration trees. The
 * configuration and system modules build one store each at construction; the local module opens an
 * SQLite store per key file on demand and keeps it in a map under FFilesLock. Export finds an
 * entry by path or identifier and writes its type and inflated bytes to a tree node. Both import
 * methods end in ImportEntry, which packs the bytes again and stores them through WriteEntry.
 */
#include "mRegistry.h"

#include "CodePage.h"
#include "Collation.h"
#include "ComStream.h"
#include "Files.h"
#include "FreeSrv.h"
#include "QueryMan.h"
#include "Registry.h"
#include "UText.h"

namespace qrvreg {

namespace {

// Server numbers of the configuration's connections.
constexpr Integer DataServer = 0;
constexpr Integer ConfigServer = 1;

constexpr const char* DataTypeValue = "DataType";

qrv::TQueryManager* NewQueryManager(plat::TComponent* owner, Integer serverID) {
  auto* queryMan = plat::Construct<qrv::TQueryManager>(owner);
  queryMan->SetServerID(serverID);
  return queryMan;
}

bool IsPlainFileChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// A local registry file reached through the SQLite adapter, as every other
// database of the server.
class TFileStore : public TRegStore {
 public:
  // Connects at once, so the database parameter has to be set first, and whatever connecting
  // raises leaves through KeyTarget.
  explicit TFileStore(const AnsiString& fileName) : FManager(dbgate::LoadQueryManager("SQLite")) {
    FManager->SetDBParams("DataBase", fileName);
    FManager->SetConnected(plat::WordTrue);
  }

 protected:
  qrv::IQueryManager* Connection() override { return FManager.get(); }

 private:
  dbgate::TCfgQueryManagerPtr FManager;
};

// "node path\entry name" split at its last "\".
bool SplitEntryName(const AnsiString& entryName, AnsiString& path, AnsiString& name) {
  // "A\B\C" gives "A\B" and "C"; "\C" gives the empty path, which is the root. A name without "\"
  // or ending in it is refused.
  const size_t slash = entryName.rfind('\\');
  if (slash == AnsiString::npos || slash + 1 >= entryName.size()) return false;
  path = entryName.substr(0, slash);
  name = entryName.substr(slash + 1);
  return true;
}

AnsiString ReadNodeData(qrv::IXMLNodes* node) {
  TComPtr<plat::IStream> stream;
  if (!node->GetStream(stream, plat::WordFalse) || !stream) return AnsiString();
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  return ReadRegStreamRest(stream.Get());
}

void WriteNodeData(qrv::IXMLNodes* node, const AnsiString& bytes) {
  TComPtr<plat::IStream> stream;
  if (!node->GetStream(stream, plat::WordTrue) || !stream) throw plat::Exception("Узел дерева без данных");
  // Cutting to zero first keeps the tail of a longer earlier value from staying behind a shorter
  // new one.
  stream->SetSize(0);
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<plat::Cardinal>(bytes.size()), nullptr);
}

AnsiString SessionUser(qrv::IClientSession* session) { return session ? session->GetUserName() : AnsiString(); }

}  // namespace

// ---- local files

AnsiString LocalRegistryFolder() { return plat::IncludeTrailingPathDelimiter(plat::TRegistry::StorageDir()) + "Local"; }

// Upper case comes before the escaping, so "User 1" and "USER 1" share "USER%201.sqlite". An empty
// key gets "%.sqlite", which no other key yields, because an escape has two digits after its "%".
AnsiString LocalRegistryFileName(const AnsiString& keyName) {
  static const char Hex[] = "0123456789ABCDEF";
  AnsiString name;
  for (unsigned char c : plat::AnsiUpperCase(keyName)) {
    if (IsPlainFileChar(c)) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += Hex[c >> 4];
      name += Hex[c & 15];
    }
  }
  return (name.empty() ? AnsiString("%") : name) + ".sqlite";
}

// ---- database registries

qrv::IQueryManager* TDatabaseStore::Connection() { return FQueryMan ? FQueryMan->QueryManager() : nullptr; }

// The base is constructed before FStore, so this can already own the query manager, to which the
// store keeps a plain pointer.
TpmConfigRegistry::TpmConfigRegistry(plat::TComponent* owner)
    : TRegistryModule(owner), FStore(std::make_shared<TDatabaseStore>(NewQueryManager(this, ConfigServer))) {}

TpmSystemRegistry::TpmSystemRegistry(plat::TComponent* owner)
    : TRegistryModule(owner), FStore(std::make_shared<TDatabaseStore>(NewQueryManager(this, DataServer))) {}

TpmRemoteRegistry::TpmRemoteRegistry(plat::TComponent* owner) : TRegistryModule(owner) {}

TRegKeyTarget TpmRemoteRegistry::KeyTarget(const AnsiString& keyName) {
  // The limit also bounds the file name: 64 bytes, each escaped to three characters, make 192, and
  // 199 with ".sqlite".
  if (keyName.size() > MaxRegUserLength) throw plat::EDatabaseError("Слишком длинное имя ключа реестра");
  const AnsiString fileName = LocalRegistryFileName(keyName);
  std::lock_guard<std::mutex> guard(FFilesLock);
  // The lookup inserts an empty slot, and the lock stays held while the file opens, so two threads
  // asking for one key get one store.
  std::shared_ptr<TRegStore>& store = FFiles[fileName];
  if (!store) {
    const AnsiString folder = LocalRegistryFolder();
    plat::ForceDirectories(folder);
    try {
      store = std::make_shared<TFileStore>(plat::IncludeTrailingPathDelimiter(folder) + fileName);
    } catch (...) {
      // store refers into the erased slot and must not be touched after this.
      FFiles.erase(fileName);
      throw;
    }
  }
  return {store, AnsiString()};
}

// ---- configuration trees

WordBool TpmConfigRegistry::ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                                               qrv::TText* path) {
  if (!nodes) return 0;
  AnsiString entryName = path ? path->AsAnsiString() : AnsiString();
  TRegEntryRow row;
  AnsiString nodePath, name;
  // A given path wins; objID counts only without one.
  if (entryName.empty() && FStore->EntryByID(objID, row)) entryName = FStore->PathOfNode(row.NodeID) + "\\" + row.Name;
  if (!SplitEntryName(entryName, nodePath, name)) return 0;
  TRegNodeRow node;
  // row is filled again under the shared key, so even with an identifier only an entry of the user
  // "" is exported.
  if (!FStore->FindNode(nodePath, node) || !FStore->FindEntry(node.ID, AnsiString(), name, row)) return 0;
  TComPtr<qrv::IXMLNodes> item = nodes->ItemByName(WebIdent() + "\\" + JoinRegPath(SplitRegPath(entryName)), -1);
  item->Set_IntVal(DataTypeValue, row.DataType);
  // The data travels inflated while DataType keeps its rdtCompressed bit, which tells ImportEntry
  // to deflate it again.
  WriteNodeData(item.Get(), UnpackRegValue(row.DataType, row.Info));
  if (path) path->Assign(entryName);
  return -1;
}

Integer TpmConfigRegistry::ImportEntry(qrv::IXMLNodes* entry, const AnsiString& entryName, const AnsiString& author) {
  AnsiString nodePath, name;
  if (!SplitEntryName(entryName, nodePath, name)) return 0;
  const Integer dataType = static_cast<Integer>(entry->Get_IntVal(DataTypeValue));
  const AnsiString value = ReadNodeData(entry);
  // The change only assigns from values read before the write, so a write that starts over builds
  // the same row.
  return FStore->WriteEntry(nodePath, AnsiString(), name, author, [&](TRegEntryRow& row) {
    row.DataType = dataType;
    row.Info = PackRegValue(value, (dataType & rdtCompressed) != 0);
  });
}

Integer TpmConfigRegistry::ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes,
                                              const AnsiString& path) {
  if (!nodes || path.empty()) return 0;
  // Splitting and joining drops empty parts, which gives the spelling ExportConfigObject uses in
  // the tree.
  const AnsiString entryName = JoinRegPath(SplitRegPath(path));
  TComPtr<qrv::IXMLNodes> entry = nodes->ItemByName(WebIdent() + "\\" + entryName, 0);
  if (!entry || entry->Get_Value(DataTypeValue).empty()) return 0;
  return ImportEntry(entry.Get(), entryName, SessionUser(session));
}

// Every node that carries a data type is an entry; the others are folders.
Integer TpmConfigRegistry::ImportBranch(qrv::IXMLNodes* node, const AnsiString& path, const AnsiString& author) {
  Integer count = 0;
  for (Integer i = 0; i < node->Get_ItemCount(); ++i) {
    TComPtr<qrv::IXMLNodes> child = node->Get_Item(i);
    const AnsiString childPath = path.empty() ? child->Get_Name() : path + "\\" + child->Get_Name();
    // A child can be an entry and a folder at once, so the descent follows either way. For a path
    // without "\" ImportEntry answers 0 and nothing is counted.
    if (!child->Get_Value(DataTypeValue).empty() && ImportEntry(child.Get(), childPath, author) != 0) ++count;
    count += ImportBranch(child.Get(), childPath, author);
  }
  return count;
}

WordBool TpmConfigRegistry::ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) {
  if (!nodes) return 0;
  TComPtr<qrv::IXMLNodes> branch = nodes->ItemByName(WebIdent(), 0);
  if (!branch) return 0;
  // Each entry is a transaction of its own: when one raises, those before it stay stored. The
  // count is dropped, so a branch without entries answers true as well.
  ImportBranch(branch.Get(), AnsiString(), SessionUser(session));
  return -1;
}

}  // namespace qrvreg

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<qrvreg::TpmConfigRegistry>(comServer);
  qrv::TProjectElement::Register<qrvreg::TpmSystemRegistry>(comServer);
  qrv::TProjectElement::Register<qrvreg::TpmRemoteRegistry>(comServer);
}
