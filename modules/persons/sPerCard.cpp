// The person card: its blocks and tabs as the configuration lays them out
// under BuiltInObjectsNode, the change to one of its tabs, and the person's
// photograph. A tab is either
// a parameter dialog of the person's dated parameters (the script module's
// parameter section) or a section of another module created by its class.
//
// Only what the configuration names runs: a tab change must send back the
// description of a configured block or page, class, programs and parameter
// set included, so a client cannot make the server create a section class
// or run a program of its own choosing.
#include "mPersons.h"

#include "CfgRegistry.h"
#include "ConfigX.h"
#include "ModuleLoader.h"
#include "ComStream.h"
#include "ParamServicesX.h"
#include "StringsX.h"
#include "XMLRequest.h"
#include "uPerExchanger.h"

namespace persons {

namespace {

inline constexpr const char* ParamBlockCLSID = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
// The personnel-records table is shown by the client's own grid view,
// which loads its rows from the "cadres" module.
inline constexpr const char* CadresTableCLSID = "{8790A231-377B-4927-B744-9443F386989C}";
inline constexpr const char* GridViewCLSID = "{295EA015-4573-4AD9-922A-A14CE0FD9C78}";
inline constexpr const char* ParamDialogPrefix = "PersonParams\\";

// The content type of a stored photograph by the signature of its first
// bytes. Anything that is none of the known images goes out as plain
// bytes, so that a browser never takes posted markup for a page.
const char* PhotoContentType(plat::TMemoryStream& data) {
  const auto* bytes = static_cast<const unsigned char*>(data.Memory());
  const size_t size = static_cast<size_t>(data.Size());
  auto starts = [&](std::initializer_list<unsigned char> signature) {
    return size >= signature.size() && std::equal(signature.begin(), signature.end(), bytes);
  };
  if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) return "image/gif";
  if (starts({'B', 'M'})) return "image/bmp";
  return "application/octet-stream";
}

// The names of the sub-nodes of a registry node, in their stored order.
std::vector<AnsiString> SubNodes(qrv::TRegistryHelper& helper) {
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  std::vector<AnsiString> result;
  for (Integer i = 0; i < names.Count(); ++i)
    if (!names.Strings(i).empty()) result.push_back(names.Strings(i));
  return result;
}

}  // namespace

// One tab of the card as the configuration describes it.
struct TCardTab {
  AnsiString Block;
  AnsiString Page;      // empty for a block that is one tab
  AnsiString NodePath;  // its registry node
  AnsiString NodeCLSID;  // the class of its section (not for parameter blocks)
  AnsiString Kind;       // the class reported to the client
  bool Params = false;
  Integer ParamSet = 0;
  AnsiString DialogPath;
  Integer ProgID = 0;
  Integer Tag = 0;
  Integer StartProg = 0;
};

std::vector<TCardTab> TpmPersons::CardTabs() {
  std::vector<TCardTab> tabs;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(BuiltInObjectsNode, qrv::IConfigRegistry::IID)) return tabs;
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings)) settings.Reset();
  auto paramSet = [&](const AnsiString& path) {
    return settings ? settings->FindParamSet(AnsiString(BuiltInObjectsSets) + "\\" + path, plat::WordFalse) : 0;
  };
  for (const AnsiString& block : SubNodes(helper)) {
    const AnsiString blockPath = AnsiString(BuiltInObjectsNode) + "\\" + block;
    qrv::TRegistryHelper node(Project());
    if (!node.OpenPath(blockPath, qrv::IConfigRegistry::IID)) continue;
    std::vector<AnsiString> pages = SubNodes(node);
    const bool grouped = !pages.empty();
    if (!grouped) pages.push_back(AnsiString());
    for (const AnsiString& page : pages) {
      TCardTab tab;
      tab.Block = block;
      tab.Page = page;
      tab.NodePath = grouped ? blockPath + "\\" + page : blockPath;
      qrv::TRegistryHelper entries(Project());
      if (!entries.OpenPath(tab.NodePath, qrv::IConfigRegistry::IID)) continue;
      const AnsiString clsid = entries.EntryExists("CLSID") ? entries.ReadString("CLSID") : AnsiString();
      plat::TGUID guid{};
      tab.Params = !plat::TryStringToGUID(clsid, guid) || plat::AnsiSameText(clsid, ParamBlockCLSID);
      tab.ProgID = entries.ReadInteger("Обработка");
      tab.Tag = entries.ReadInteger("Индекс");
      tab.StartProg = entries.ReadInteger("Инициализация");
      if (tab.Params) {
        tab.Kind = ParamBlockCLSID;
        tab.ParamSet = grouped ? paramSet(block + "\\" + page) : 0;
        if (tab.ParamSet == 0) tab.ParamSet = paramSet(block);
        tab.DialogPath = ParamDialogPrefix + std::to_string(tab.ParamSet);
      } else {
        tab.NodeCLSID = clsid;
        tab.Kind = plat::AnsiSameText(clsid, CadresTableCLSID) ? AnsiString(GridViewCLSID) : clsid;
      }
      tabs.push_back(std::move(tab));
    }
  }
  return tabs;
}

// The section of a tab's class for the session; nil when it cannot be made.
TComPtr<qrv::IProjectSection> TpmPersons::CardSection(qrv::IClientSession* session, const AnsiString& clsid) {
  plat::TGUID guid{};
  TComPtr<qrv::IProjectSection> section;
  if (!plat::TryStringToGUID(clsid, guid) || !qrv::CoCreateProjectSection(guid, section) || !section)
    return TComPtr<qrv::IProjectSection>();
  section->InitItf(session);
  return section;
}

void TpmPersons::RunCardProgram(qrv::IClientSession* session, Integer program, plat::TVariant first,
                                plat::TVariant second) {
  TComPtr<qrv::IABLMachine> machine;
  if (program == 0 || !CheckInterface(machine) || !machine) return;
  plat::TVariant answer;
  plat::TVariant args = plat::VarArrayOf({std::move(first), std::move(second)});
  machine->ExecProgram(answer, session, program, args);
}

void TpmPersons::DescribeCardTab(qrv::IClientSession* session, const TCardTab& tab, qrv::TXMLNodes* node) {
  if (tab.Params) {
    node->SetIntVal("prm", tab.ParamSet);
    node->SetValue("Path", tab.DialogPath);
  } else {
    if (plat::AnsiSameText(tab.NodeCLSID, CadresTableCLSID)) {
      node->SetValue("Module", "cadres");
      node->SetValue("Token", "HandleTable");
    }
    if (TComPtr<qrv::IProjectSection> section = CardSection(session, tab.NodeCLSID)) {
      RunCardProgram(session, tab.StartProg, plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())),
                     plat::TVariant(tab.NodePath));
      section->GetRefreshParams(qrv::NodeInterface(node).Get());
    }
  }
  node->SetValue("CLSID", tab.Kind);
  node->SetIntVal("ProgID", tab.ProgID);
  node->SetIntVal("tag", tab.Tag);
}

void TpmPersons::PersonBlocksCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* items = ResultNode(request)->NodeByName("Items", true);
  items->SetIsGroup(true);
  TComPtr<qrv::IConfigRegistry> registry;
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(registry) || !registry || !CheckInterface(machine) || !machine) return;
  const std::vector<TCardTab> tabs = CardTabs();
  qrv::TXMLNodes* item = nullptr;
  qrv::TXMLNodes* pages = nullptr;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const TCardTab& tab = tabs[i];
    if (i == 0 || tab.Block != tabs[i - 1].Block) {
      item = items->CreateNode("Item");
      item->SetValue("Caption", tab.Block);
      pages = nullptr;
      if (!tab.Page.empty()) {
        pages = item->NodeByName("Pages", true);
        pages->SetIsGroup(true);
      }
    }
    qrv::TXMLNodes* target = item;
    if (pages) {
      target = pages->CreateNode("Page");
      target->SetValue("Caption", tab.Page);
    }
    DescribeCardTab(session, tab, target);
  }
}

namespace {

// The configured tab the client's description names; nil when none does.
const TCardTab* FindPostedTab(const std::vector<TCardTab>& tabs, qrv::IXMLRequest* request) {
  const AnsiString clsid = request->Get_Param("CLSID");
  const Integer progID = request->Get_IntPrm("ProgID");
  const Integer tag = request->Get_IntPrm("tag");
  for (const TCardTab& tab : tabs) {
    if (!plat::AnsiSameText(tab.Kind, clsid) || tab.ProgID != progID || tab.Tag != tag) continue;
    if (!tab.Params) return &tab;
    if (request->Get_Param("Path") == tab.DialogPath && request->Get_IntPrm("prm") == tab.ParamSet) return &tab;
  }
  return nullptr;
}

}  // namespace

void TpmPersons::PersonTabCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  if (id != 0 && !PersonInReach(session, id)) return;
  const std::vector<TCardTab> tabs = CardTabs();
  if (const TCardTab* tab = FindPostedTab(tabs, request)) {
    if (tab->Params)
      ShowParamTab(session, *tab, id, request);
    else if (TComPtr<qrv::IProjectSection> section = CardSection(session, tab->NodeCLSID)) {
      RunCardProgram(session, tab->ProgID, plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())),
                     plat::TVariant(id));
      section->GetRefreshParams(request->CreateResult().Get());
    }
  }
  CurrentPersonCommand(session, request);
}

// The session's dialog of the block: filled once from its parameter set,
// exchanging values with the person. An XML client that has the dialog
// already gets the values only.
void TpmPersons::ShowParamTab(qrv::IClientSession* session, const TCardTab& tab, Integer id,
                              qrv::IXMLRequest* request) {
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, tab.DialogPath, dialog) || !dialog)
    return;
  TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes();
  if (!nodes) return;
  nodes->Set_IntVal("GroupID", id);
  const bool changed = nodes->Get_BoolVal("Changed");
  nodes->Set_BoolVal("Changed", plat::WordTrue);
  if (dialog->GetCount() == 0) {
    dialog->SetTag(tab.Tag);
    if (tab.ParamSet != 0) dialog->LoadParamMap(tab.ParamSet, 0, 0);
  }
  RunCardProgram(session, tab.ProgID, plat::TVariant(static_cast<plat::Int64>(dialog->GetNodes())), plat::TVariant(id));
  if (!dialog->GetExchanger())
    dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(plat::Construct<TPersonParamExchanger>(this)));
  dialog->SetTitle(AnsiString());
  nodes->Set_Value("CLSIDRef", StrGUID());
  nodes->Set_IntVal("GroupID", id);
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (request->Get_IsJSON() || !changed)
    dialog->WriteDialog(result.Get());
  else
    dialog->ExportValues(result->CreateItem("Props").Get());
}

// ---- the photograph: a binary value of the string store whose key is the
// person's undated photo parameter

void TpmPersons::GetPhotoCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  TComPtr<qrv::IStringManager> strings;
  if (FPhotoNameID == 0 || !CheckInterface(strings) || !strings || !PersonInReach(session, id)) return;
  const Integer key = GetPersonValue(FPhotoNameID, 0, id, 0);
  if (key == 0) return;
  plat::TMemoryStream data;
  {
    TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&data));
    strings->LoadBinaryVal(key, stream.Get());
  }
  if (data.Size() == 0) return;
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetValue("DataContentType", PhotoContentType(data));
  data.SetPosition(0);
  result->Data()->CopyFrom(&data, data.Size());
}

// Posted bytes store or replace the photograph (a replaced one keeps its
// key); no content deletes it.
void TpmPersons::SetPhotoCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  TComPtr<qrv::IStringManager> strings;
  if (FPhotoNameID == 0 || !CheckInterface(strings) || !strings) return;
  CheckPersonChange(session, id);
  TPersonRow row;
  if (!ReadPerson(id, row)) return;
  qrv::TXMLNodes* root = request->Get_Handle();
  plat::TMemoryStream* posted = root && root->HasData() && root->GetData()->Size() > 0 ? root->GetData() : nullptr;
  if (posted && posted->Size() > FMaxPhotoSize) throw qrv::EWorkFlowError(SPhotoTooLarge);
  const Integer old = GetPersonValue(FPhotoNameID, 0, id, 0);
  Integer key = 0;
  if (posted) {
    key = old > 0 ? old : strings->NewBinaryID();
    posted->SetPosition(0);
    TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(posted));
    strings->SaveBinaryVal(key, stream.Get());
  } else if (old != 0) {
    strings->DeleteBinaryVal(old);
  }
  if (key != old) SetPersonValue(FPhotoNameID, 0, id, 0, key);
}

}  // namespace persons
