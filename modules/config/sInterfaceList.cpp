// The lists the configuration service hands to other modules: its modules
// and sections (Interfaces) by reference, identifier and description, and
// its users, as a list of names and as a node tree.
#include "mConfig.h"

#include "AnsiStrings.h"
#include "DataMan.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"
#include "uConfigTables.h"

namespace config {

using qrv::TDataReadHold;

// Returns true only for a known class, yet may fill text otherwise: an unknown class gives its
// GUID, while an unknown zero GUID leaves text untouched. Callers must therefore test the result,
// not the text.
WordBool TpmConfig::GetInterfaceText(const TGUID& clsid, qrv::TText* text) {
  if (!text) return plat::WordFalse;
  AnsiString description;
  Integer kind = 0;
  if (InterfaceOfRef(GetRefOfCLSID(clsid), description, kind)) {
    text->Assign(description);
    return plat::WordTrue;
  }
  if (clsid != TGUID{}) text->Assign(plat::GUIDToString(clsid));
  return plat::WordFalse;
}

// Adds a node for each interface record of the given kind, with -1 taking all kinds. The result is
// true even without a target or a match.
WordBool TpmConfig::GetInterfaceList(qrv::IXMLNodes* nodes, Integer kind) {
  qrv::TXMLNodes* target = qrv::NodeOf(nodes);
  if (!target) return plat::WordTrue;
  // Lasts until the method returns, so it covers the count, the raw record pointers and the field
  // reads through them.
  TDataReadHold hold(FssInterfaces);
  for (Integer i = 0; i < FssInterfaces->RecordCount(); ++i) {
    void* rec = FssInterfaces->GetRecord(i);
    if (kind != -1 && Field(FssInterfaces, "Kind")->GetAsInteger(rec) != kind) continue;
    const Integer id = Field(FssInterfaces, "ID")->GetAsInteger(rec);
    qrv::TXMLNodes* item = target->CreateNode("Intf" + std::to_string(id));
    item->SetIntVal("ID", id);
    item->SetValue("Name", Field(FssInterfaces, "Description")->GetAsString(rec));
    item->SetValue("CLSIDRef", std::to_string(Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec)));
  }
  return plat::WordTrue;
}

// The reference is not the key that FindInt32KeyBuffer searches, so the records are scanned in
// order. The first match wins and 0 means none.
Integer TpmConfig::GetInterfaceOfRef(Integer ref) {
  TDataReadHold hold(FssInterfaces);
  for (Integer i = 0; i < FssInterfaces->RecordCount(); ++i) {
    void* rec = FssInterfaces->GetRecord(i);
    if (Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec) == ref) return Field(FssInterfaces, "ID")->GetAsInteger(rec);
  }
  return 0;
}

// The reverse of GetInterfaceOfRef, by key instead of a scan; an unknown ID gives 0.
Integer TpmConfig::GetRefOfInterface(Integer interfaceID) {
  TDataReadHold hold(FssInterfaces);
  void* rec = nullptr;
  return FssInterfaces->FindInt32KeyBuffer(interfaceID, rec) ? Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec) : 0;
}

AnsiString TpmConfig::GetInterfaceDescription(Integer interfaceID) {
  TDataReadHold hold(FssInterfaces);
  void* rec = nullptr;
  return FssInterfaces->FindInt32KeyBuffer(interfaceID, rec) ? Field(FssInterfaces, "Description")->GetAsString(rec)
                                                              : AnsiString();
}

WordBool TpmConfig::GetUserList(TComPtr<qrv::IAnsiStrings>& list) {
  TComPtr<qrv::TAnsiStringsAdapter> names(plat::Construct<qrv::TAnsiStringsAdapter>());
  for (const TConfigUser& user : Users()) names->AddObjRef(user.Name, user.Tag);
  list = TComPtr<qrv::IAnsiStrings>(names.Get());
  return plat::WordTrue;
}

// Called under FLock whenever the user list changed.
void TpmConfig::SnapshotUsers() {
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>("Users"));
  for (const TConfigUser& user : FUsers) {
    qrv::TXMLNodes* node = tree->CreateNode("User");
    node->SetValue("Name", user.Name);
    node->SetIntVal("Options", user.Options);
    node->SetTag(user.Tag);
  }
  // Appended, not replaced: GetUsers hands out an interface to the tree itself, so freeing an
  // earlier tree here could take it from a caller still reading it.
  FUserTrees.push_back(std::move(tree));
}

WordBool TpmConfig::GetUsers(TComPtr<qrv::IXMLNodes>& users) {
  std::lock_guard<std::mutex> guard(FLock);
  // SnapshotUsers relies on the lock taken above and must not take it again, as std::mutex is not
  // recursive.
  if (FUserTrees.empty()) SnapshotUsers();
  users = qrv::NodeInterface(FUserTrees.back().get());
  return plat::WordTrue;
}

}  // namespace config
