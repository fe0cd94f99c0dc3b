// How the configuration's editors reach the module's tables: one record
// manager that picks the table by object type (modules and sections, update
// programs, work places and their entries), narrows the key lists to one
// kind or one work place, fills new records, and the field texts that show
// references as names.
#include "mConfig.h"

#include "DataMan.h"
#include "Files.h"
#include "RecordManager.h"
#include "RegistryInf.h"
#include "SrvUtils.h"
#include "WinUtils.h"
#include "XMLRequest.h"
#include "uConfigTables.h"

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;

namespace {

constexpr Integer otModule = 1390;
constexpr Integer otSection = 1391;
constexpr Integer otConfigUpdate = 2071;
constexpr Integer otPlaceSection = 24045;
constexpr Integer otPlace = 24047;
constexpr Integer otPlaceModule = 24053;

// The library file registered for a class. Sections live in the client's
// own registration file, in the folder the web server's settings name.
AnsiString RegisteredFile(const AnsiString& clsid, bool section) {
  if (!section) return qrv::GetRegistrySectionAnsiValue(qrv::RegSectionClassID, clsid, AnsiString());
  const AnsiString folder = qrv::GetIniFileValue(qrv::AppServConf, "Corvane", "Client", AnsiString());
  if (folder.empty()) return AnsiString();
  const AnsiString file = plat::IncludeTrailingPathDelimiter(folder) + "Registry.inf";
  return plat::FileExists(file) ? qrv::GetIniFileValue(file, qrv::RegSectionClassID, clsid, AnsiString()) : AnsiString();
}

AnsiString JoinKeys(const std::vector<Integer>& keys) {
  AnsiString text;
  for (Integer key : keys) text += (text.empty() ? "" : ",") + std::to_string(key);
  return text;
}

}  // namespace

void TpmConfig::CreateRecordManager() {
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetGetAllFields(false);
  FrmMain->OnGetDataMan = [this](qrv::TClientContext*, Integer objType) { return RecordsTable(objType); };
  FrmMain->OnGetParentKeys = [this](qrv::TClientContext*, Integer objType, Integer group, AnsiString& keys,
                                    const AnsiString&) { return ParentKeys(objType, group, keys); };
  FrmMain->OnNewRecord = [this](qrv::TClientContext*, Integer objType, TDataManager* dm, void* buffer) {
    NewRecord(objType, dm, buffer);
  };
  FrmMain->OnCheckRecNode = [this](qrv::TClientContext*, Integer objType, TDataManager* dm, void* buffer,
                                   qrv::TXMLNodes* recNode, qrv::TXMLNodes*) {
    // Sections are shown as a tree by their level.
    if (objType != otPlaceSection || !recNode || !recNode->Parent()) return;
    recNode->Parent()->SetBoolVal("Level", true);
    recNode->Parent()->SetIntVal("RecordLevel", Field(dm, "Deep")->GetAsInteger(buffer));
  };
  // Checked on the very tree the command runs from. Reading is open to every
  // session; storing or deleting records changes the configuration (and
  // which update programs run when it opens).
  FrmMain->OnCheckRequest = [](qrv::TClientContext* context, Integer, TDataManager*, qrv::TXMLNodes* tree) {
    const AnsiString command = tree->GetValue("Command");
    if (plat::AnsiSameText(command, "PostRecord") || plat::AnsiSameText(command, "DeleteRecord"))
      CheckConfigRight(context ? context->Session() : nullptr);
  };
  AssignFieldTexts();
}

TDataManager* TpmConfig::RecordsTable(Integer objType) {
  switch (objType) {
    case otModule:
    case otSection: return FssInterfaces;
    case otConfigUpdate: return FssConfigUpdates;
    case otPlaceSection:
    case otPlaceModule: return FssWorkPlaceMap;
    case otPlace: return FssWorkPlace;
  }
  return nullptr;
}

bool TpmConfig::ParentKeys(Integer objType, Integer group, AnsiString& keys) {
  std::vector<Integer> found;
  if (objType == otModule || objType == otSection) {
    const Integer kind = objType == otModule ? 1 : 0;
    TDataReadHold hold(FssInterfaces);
    for (Integer i = 0; i < FssInterfaces->RecordCount(); ++i) {
      void* rec = FssInterfaces->GetRecord(i);
      if (Field(FssInterfaces, "Kind")->GetAsInteger(rec) == kind) found.push_back(Field(FssInterfaces, "ID")->GetAsInteger(rec));
    }
  } else if (objType == otPlaceSection || objType == otPlaceModule) {
    const Integer type = objType == otPlaceSection ? 0 : 1;
    TDataReadHold hold(FssWorkPlaceMap);
    for (Integer i = 0; i < FssWorkPlaceMap->RecordCount(); ++i) {
      void* rec = FssWorkPlaceMap->GetRecord(i);
      if (Field(FssWorkPlaceMap, "WorkPlaceID")->GetAsInteger(rec) == group &&
          Field(FssWorkPlaceMap, "IntfType")->GetAsInteger(rec) == type)
        found.push_back(Field(FssWorkPlaceMap, "ID")->GetAsInteger(rec));
    }
  } else {
    return false;
  }
  keys = JoinKeys(found);
  return true;
}

void TpmConfig::NewRecord(Integer objType, TDataManager* dm, void* buffer) {
  if ((objType == otModule || objType == otSection) && dm == FssInterfaces) {
    Field(dm, "Kind")->SetAsInteger(buffer, objType == otModule ? 1 : 0);
  } else if (objType == otConfigUpdate && dm == FssConfigUpdates) {
    Integer count = 0;
    {
      TDataReadHold hold(dm);
      count = dm->RecordCount();
    }
    Field(dm, "OrderNo")->SetAsInteger(buffer, count + 1);
    TComPtr<qrv::IDataServer> server;
    if (CheckInterface(server) && server)
      Field(dm, "VersionNo")->SetAsInteger(buffer, std::max(0, server->GetVersionValue(FqmConf->ServerID(), 1) - 1));
  } else if ((objType == otPlaceSection || objType == otPlaceModule) && dm == FssWorkPlaceMap) {
    const Integer type = objType == otPlaceSection ? 0 : 1;
    const Integer place = Field(dm, "WorkPlaceID")->GetAsInteger(buffer);
    Integer last = 0;
    TDataReadHold hold(dm);
    for (Integer i = 0; i < dm->RecordCount(); ++i) {
      void* rec = dm->GetRecord(i);
      if (rec != buffer && Field(dm, "WorkPlaceID")->GetAsInteger(rec) == place &&
          Field(dm, "IntfType")->GetAsInteger(rec) == type)
        last = std::max(last, Field(dm, "OrderNo")->GetAsInteger(rec));
    }
    Field(dm, "IntfType")->SetAsInteger(buffer, type);
    Field(dm, "OrderNo")->SetAsInteger(buffer, last + 1);
  }
}

// References are shown and typed as names or GUID texts.
void TpmConfig::AssignFieldTexts() {
  Field(FssInterfaces, "CLSIDRef")->OnGetText = [this](qrv::TDataField* f, const void* buf, qrv::TSessionContext*,
                                                       AnsiString& text, bool) {
    TGUID clsid{};
    GetCLSIDOfRef(clsid, f->GetAsInteger(buf));
    text = plat::GUIDToString(clsid);
  };
  Field(FssInterfaces, "CLSIDRef")->OnSetText = [this](qrv::TDataField* f, void* buf, qrv::TSessionContext*,
                                                       const AnsiString& text) {
    TGUID clsid{};
    const bool valid = text.size() == 38 && plat::TryStringToGUID(text, clsid);
    f->SetAsInteger(buf, valid ? GetRefOfCLSID(clsid) : 0);
  };
  Field(FssWorkPlace, "DefaultInterface")->OnGetText = [this](qrv::TDataField* f, const void* buf,
                                                              qrv::TSessionContext*, AnsiString& text, bool) {
    text = GetSectionCaption(f->GetAsInteger(buf));
  };
  Field(FssWorkPlaceMap, "IntfID")->OnGetText = [this](qrv::TDataField* f, const void* buf, qrv::TSessionContext*,
                                                       AnsiString& text, bool) {
    text = GetInterfaceDescription(f->GetAsInteger(buf));
  };
  Field(FssWorkPlaceMap, "IntfID")->OnSetText = [this](qrv::TDataField* f, void* buf, qrv::TSessionContext*,
                                                       const AnsiString& text) {
    f->SetAsInteger(buf, text.empty() ? 0 : InterfaceByText(text, Field(FssWorkPlaceMap, "IntfType")->GetAsInteger(buf)));
  };
  Field(FssWorkPlaceMap, "Image")->OnGetText = [](qrv::TDataField*, const void*, qrv::TSessionContext*, AnsiString& text,
                                                  bool) { text.clear(); };
  // Where a module or section comes from: its web identifier and file.
  Field(FssInterfaces, "Module")->OnGetText = [this](qrv::TDataField*, const void* buf, qrv::TSessionContext*,
                                                     AnsiString& text, bool) {
    text = Field(FssInterfaces, "Kind")->GetAsInteger(buf) == 1 ? qrv::GetModuleIdentByStrCLSID(RefText(buf))
                                                                 : AnsiString();
  };
  Field(FssInterfaces, "OriginalFile")->OnGetText = [this](qrv::TDataField*, const void* buf, qrv::TSessionContext*,
                                                           AnsiString& text, bool) {
    text = RegisteredFile(RefText(buf), Field(FssInterfaces, "Kind")->GetAsInteger(buf) == 0);
  };
  FssConfigUpdates->OnCalcFields = [this](TDataManager* dm, void* rec, qrv::TSessionContext*) {
    Field(dm, "UsedTime")->SetAsDateTime(rec, UpdateUsedTime(Field(dm, "ID")->GetAsInteger(rec)));
  };
  // The editor changes or clears the time of the last run; a deleted update
  // takes its record of runs with it.
  FssConfigUpdates->OnChangeRecord = [this](TDataManager* dm, void* rec, Integer status, qrv::TSessionContext*) {
    const Integer id = Field(dm, "ID")->GetAsInteger(rec);
    if (status == qrv::rsDeleted)
      MarkUpdateRun(id, 0);
    else if (status == qrv::rsModified && Field(dm, "UsedTime")->GetModified(rec))
      MarkUpdateRun(id, Field(dm, "UsedTime")->GetAsDateTime(rec));
  };
}

// The class identifier text of an Interfaces record.
AnsiString TpmConfig::RefText(const void* interfacesRecord) {
  TGUID clsid{};
  GetCLSIDOfRef(clsid, Field(FssInterfaces, "CLSIDRef")->GetAsInteger(interfacesRecord));
  return plat::GUIDToString(clsid);
}

plat::TDateTime TpmConfig::UpdateUsedTime(Integer id) {
  TDataReadHold hold(FssSystemUpdates);
  void* rec = nullptr;
  return FssSystemUpdates->FindInt32KeyBuffer(id, rec) ? Field(FssSystemUpdates, "UsedTime")->GetAsDateTime(rec) : 0.0;
}

// An entry named by its description and kind, or by its class identifier;
// 0 when none matches.
Integer TpmConfig::InterfaceByText(const AnsiString& text, Integer kind) {
  {
    TDataReadHold hold(FssInterfaces);
    void* rec = nullptr;
    if (FssInterfaces->FindOrderData({text, kind}, rec)) return Field(FssInterfaces, "ID")->GetAsInteger(rec);
  }
  TGUID clsid{};
  GetCLSIDOfIdent(clsid, text, kind);
  return clsid == TGUID{} ? 0 : GetInterfaceOfRef(GetRefOfCLSID(clsid));
}

void TpmConfig::HandleRecords(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // The grid commands answer per session: no session, no grid.
  if (session) FrmMain->HandleRequest(GetContext(session), request);
}

}  // namespace config
