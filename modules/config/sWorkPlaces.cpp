// Work places of the configuration module: the menus of the web client, an
// ordered list of sections per work place shown as a tree whose levels
// never jump by more than one, filtered by the user's rights.
#include "mConfig.h"

#include "CfgRegistry.h"
#include "ClientContext.h"
#include "ComStream.h"
#include "XMLRequest.h"
#include "uConfigTables.h"

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// A user sees a work place section whose rights have the bit of value 8.
constexpr Integer SectionVisibleBit = 8;
constexpr Integer IntfTypeSection = 0;
// Object types of the work place editor's pick lists.
constexpr Integer otWorkPlaceModule = 24053;
constexpr Integer otWorkPlace = 24047;
constexpr Integer KindSection = 0;
constexpr Integer KindModule = 1;

}  // namespace

void TpmConfig::CreateWorkPlaceTables() {
  using namespace plat;
  FssWorkPlace = NewTable(this, FqmConf, "WorkPlace",
                          {{"ID", ftAutoInc, 0}, {"WorkPlaceName", ftString, 64}, {"WorkPlaceDesc", ftString, 240},
                           {"DefaultInterface", ftInteger, 0}},
                          "", TableScript("WorkPlace", {"ID", "WorkPlaceName", "WorkPlaceDesc", "DefaultInterface"}));
  // Pictures are not loaded with the table: one is read when it is asked for.
  AnsiString script = TableScript("WorkPlaceMap", {"ID", "IntfID", "WorkPlaceID", "OrderNo", "Deep", "Caption",
                                                   "IntfType", "Height", "Image", "Title"});
  script = script.substr(0, script.find("[PumpData]")) +
           "[PumpData]\r\n{select ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType, Height, Title from "
           "WorkPlaceMap}\r\n\r\n[RefreshData]\r\n{select Image from WorkPlaceMap where ID = ~ID}\r\n";
  FssWorkPlaceMap = NewTable(this, FqmConf, "WorkPlaceMap",
                             {{"ID", ftAutoInc, 0}, {"IntfID", ftInteger, 0}, {"WorkPlaceID", ftInteger, 0},
                              {"OrderNo", ftInteger, 0}, {"Deep", ftInteger, 0}, {"Caption", ftString, 32},
                              {"IntfType", ftInteger, 0}, {"Height", ftInteger, 0}, {"Image", ftBlob, 0},
                              {"Title", ftString, 32}},
                             "WorkPlaceID;OrderNo", script);
  // Clients compare the counter to learn that their menus are stale.
  for (TDataManager* dm : {FssWorkPlace, FssWorkPlaceMap})
    dm->OnChangeRecord = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) { ++FWorkPlaceChanges; };
}

Integer TpmConfig::WorkPlaceID(const AnsiString& name) {
  TDataReadHold hold(FssWorkPlace);
  for (Integer i = 0; i < FssWorkPlace->RecordCount(); ++i) {
    void* rec = FssWorkPlace->GetRecord(i);
    if (Field(FssWorkPlace, "WorkPlaceName")->GetAsString(rec) == name)
      return Field(FssWorkPlace, "ID")->GetAsInteger(rec);
  }
  return 0;
}

std::vector<TpmConfig::TSectionEntry> TpmConfig::SectionEntries(Integer workPlaceID) {
  std::vector<TSectionEntry> entries;
  TDataReadHold hold(FssWorkPlaceMap);
  for (Integer i = 0; i < FssWorkPlaceMap->RecordCount(); ++i) {
    void* rec = FssWorkPlaceMap->GetRecord(i);
    if (Field(FssWorkPlaceMap, "WorkPlaceID")->GetAsInteger(rec) != workPlaceID ||
        Field(FssWorkPlaceMap, "IntfType")->GetAsInteger(rec) != IntfTypeSection)
      continue;
    entries.push_back({Field(FssWorkPlaceMap, "ID")->GetAsInteger(rec), Field(FssWorkPlaceMap, "IntfID")->GetAsInteger(rec),
                       Field(FssWorkPlaceMap, "Deep")->GetAsInteger(rec),
                       Field(FssWorkPlaceMap, "Caption")->GetAsString(rec),
                       Field(FssWorkPlaceMap, "Title")->GetAsString(rec),
                       Field(FssWorkPlaceMap, "Height")->GetAsInteger(rec)});
  }
  return entries;
}

// Asked outside every lock of this module: the rights module has locks of
// its own.
bool TpmConfig::SectionShown(qrv::IClientSession* session, Integer entryID) {
  TComPtr<qrv::IUserConfig> rights;
  if (!session || !CheckInterface(rights) || !rights) return true;
  const Integer account = rights->GetUserAccount(session);
  const Integer userName = rights->GetAccountValue(account, 4);
  return (rights->GetObjectRights(session, userName, otWorkPlaceSection, entryID) & SectionVisibleBit) != 0;
}

AnsiString TpmConfig::SectionCLSID(Integer intfID) {
  Integer ref = 0;
  {
    TDataReadHold hold(FssInterfaces);
    void* rec = nullptr;
    if (FssInterfaces->FindInt32KeyBuffer(intfID, rec)) ref = Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec);
  }
  TGUID clsid{};
  GetCLSIDOfRef(clsid, ref);
  return clsid == TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

AnsiString TpmConfig::SectionImage(Integer entryID) {
  TDataReadHold hold(FssWorkPlaceMap);
  void* rec = nullptr;
  if (!FssWorkPlaceMap->FindInt32KeyBuffer(entryID, rec)) return AnsiString();
  FssWorkPlaceMap->FetchRecord(rec);
  return Field(FssWorkPlaceMap, "Image")->GetAsString(rec);
}

void TpmConfig::BuildSections(Integer workPlaceID, qrv::TXMLNodes* nodes, bool asTree, qrv::IClientSession* session) {
  if (!FssWorkPlaceMap->Active()) return;
  const std::vector<TSectionEntry> entries = SectionEntries(workPlaceID);
  if (entries.empty()) return;
  nodes->SetTag(-1);
  nodes->SetIsGroup(true);
  Integer previous = -1;
  qrv::TXMLNodes* current = nullptr;
  for (const TSectionEntry& entry : entries) {
    Integer level = entry.Deep;
    const bool shown = SectionShown(session, entry.ID);
    if (!shown) {
      // The hidden entry's children move up to its level.
      if (previous >= level) previous = level - 1;
      continue;
    }
    if (level - previous < 2)
      previous = level;
    else
      level = previous + 1;
    qrv::TXMLNodes* node = nullptr;
    if (asTree) {
      qrv::TXMLNodes* parent = current;
      while (parent && parent != nodes && parent->Tag() >= level) parent = parent->Parent();
      if (!parent) parent = nodes;
      if (!parent->IsGroup()) {
        qrv::TXMLNodes* sections = parent->NodeByName("Sections", true);
        sections->SetIsGroup(true);
        sections->SetTag(parent->Tag());
        parent = sections;
      }
      node = parent->CreateNode("Item");
      node->SetTag(level);
    } else {
      node = nodes->CreateNode("Section");
      node->SetValue("Deep", std::to_string(level));
      const AnsiString image = SectionImage(entry.ID);
      if (!image.empty()) node->Data()->WriteBuffer(image.data(), static_cast<Integer>(image.size()));
    }
    node->SetValue("ID", std::to_string(entry.ID));
    node->SetValue("Name", entry.Caption);
    node->SetValue("Title", entry.Title);
    node->SetValue("CLSID", SectionCLSID(entry.IntfID));
    node->SetValue("Height", std::to_string(entry.Height));
    current = node;
  }
}

WordBool TpmConfig::GetWorkPlaceSections(const AnsiString& workPlace, qrv::IXMLNodes* nodes,
                                         qrv::IClientSession* session) {
  if (!nodes || !FssWorkPlace->Active()) return plat::WordFalse;
  std::vector<std::pair<Integer, AnsiString>> places;
  {
    TDataReadHold hold(FssWorkPlace);
    for (Integer i = 0; i < FssWorkPlace->RecordCount(); ++i) {
      void* rec = FssWorkPlace->GetRecord(i);
      places.emplace_back(Field(FssWorkPlace, "ID")->GetAsInteger(rec),
                          Field(FssWorkPlace, "WorkPlaceName")->GetAsString(rec));
    }
  }
  qrv::TXMLNodes* target = nodes->Get_Handle();
  if (!workPlace.empty()) {
    for (const auto& [id, name] : places)
      if (name == workPlace) {
        BuildSections(id, target, true, session);
        return plat::WordTrue;
      }
    return plat::WordFalse;
  }
  for (const auto& [id, name] : places) {
    qrv::TXMLNodes* item = target->CreateNode("Item");
    item->SetValue("ID", std::to_string(-id));
    item->SetValue("Name", name);
    BuildSections(id, item, true, session);
  }
  return plat::WordTrue;
}

void TpmConfig::GetSectionList(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!FssWorkPlace->Active()) return;
  const Integer workPlaceID = WorkPlaceID(request->Get_Param("WorkPlace"));
  qrv::TXMLNodes* sections = request->Get_Handle()->NodeByName("Result\\Sections", true);
  if (workPlaceID != 0) BuildSections(workPlaceID, sections, request->Get_IntPrm("Simple") == 0, session);
  if (!request->Get_IsJSON()) SectionListFlags(session, request);
}

// What the desktop client shows beside the menu: whether a start page and a
// support service exist, the news page's date and whether to confirm exit.
void TpmConfig::SectionListFlags(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckSupportSettings();
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  result->SetBoolVal("HasStartPage", FStartPageProgID != 0);
  result->SetBoolVal("SupportService", FSupportQueryProgID != 0);
  result->SetValue("NewsPageDate", Project() ? Project()->GetSetting("NewsPageDate", plat::WordTrue) : AnsiString());
  qrv::TRegistryHelper helper;
  const bool confirm = helper.OpenUserPath(session, "Настройки") && helper.CurrentNode()->Exists() &&
                       helper.ReadBoolean("Запрос перед закрытием");
  result->SetBoolVal("ConfirmExit", confirm);
}

AnsiString TpmConfig::GetSectionCaption(Integer sectionID) {
  TDataReadHold hold(FssWorkPlaceMap);
  void* rec = nullptr;
  return FssWorkPlaceMap->FindInt32KeyBuffer(sectionID, rec) ? Field(FssWorkPlaceMap, "Caption")->GetAsString(rec)
                                                              : AnsiString();
}

WordBool TpmConfig::GetSectionBitmap(Integer sectionID, plat::IStream* stream) {
  if (!stream) return plat::WordFalse;
  const AnsiString image = SectionImage(sectionID);
  if (image.empty()) return plat::WordFalse;
  plat::Cardinal written = 0;
  stream->Write(image.data(), static_cast<plat::Cardinal>(image.size()), &written);
  return written > 0 ? plat::WordTrue : plat::WordFalse;
}

void TpmConfig::SectionBitmapCommand(qrv::IXMLRequest* request) {
  TComPtr<plat::IStream> stream;
  request->CreateResult()->GetStream(stream, plat::WordTrue);
  GetSectionBitmap(request->Get_IntPrm("PageID"), stream.Get());
}

// The posted tree's own data is the picture.
void TpmConfig::SetSectionBitmap(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckConfigRight(session);
  qrv::TXMLNodes posted;
  if (!LoadPostedTree(request, posted)) return;
  plat::TMemoryStream* picture = posted.DataOrNull();
  const AnsiString bytes = picture && picture->Size() > 0
                               ? AnsiString(static_cast<const char*>(picture->Memory()), static_cast<size_t>(picture->Size()))
                               : AnsiString();
  TDataWriteHold hold(FssWorkPlaceMap);
  void* rec = nullptr;
  if (!FssWorkPlaceMap->FindInt32KeyBuffer(request->Get_IntPrm("PageID"), rec)) return;
  Field(FssWorkPlaceMap, "Image")->SetAsString(rec, bytes);
  FssWorkPlaceMap->ModifyRecord(rec);
}

void TpmConfig::GetWPFieldValues(qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  TComPtr<qrv::IAnsiStrings> list;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (!result->GetParamList(list) || !list) return;
  if (objType == otWorkPlaceSection || objType == otWorkPlaceModule) {
    const Integer kind = objType == otWorkPlaceSection ? KindSection : KindModule;
    TDataReadHold hold(FssInterfaces);
    for (Integer i = 0; i < FssInterfaces->RecordCount(); ++i) {
      void* rec = FssInterfaces->GetRecord(i);
      if (Field(FssInterfaces, "Kind")->GetAsInteger(rec) == kind)
        list->AddObjRef(Field(FssInterfaces, "Description")->GetAsString(rec), Field(FssInterfaces, "ID")->GetAsInteger(rec));
    }
  } else if (objType == otWorkPlace) {
    for (const TSectionEntry& entry : SectionEntries(request->Get_IntPrm("ID"))) list->AddObjRef(entry.Caption, entry.ID);
  }
}

}  // namespace config
