/*
 * Composes a tree of pages, has the client show it as a modal dialog and acts on the answer, all
 * within one command. The tree links the steps: composing leaves program numbers and section
 * references in nodes that the client does not get, and finishing walks the same tree to find
 * them. The machine's parameter dialog, filled before showing, is fetched again afterwards for the
 * user's changes. Finishing runs for a refusal too, so that closing programs hear of it; without
 * an answer it is skipped, and a destructor ends the started sections.
 */
#include "sSetupDialog.h"

#include "CfgRegistry.h"
#include "Collation.h"
#include "ModuleLoader.h"
#include "ParamServicesX.h"
#include "XMLRequest.h"

namespace config {

namespace {

const char* const SetupPagesPath = "Конфигурация\\Установки\\Секции настройки";
const char* const SetupDialogName = "ProjectSetupParams";
const char* const CalendarDateName = "ДатаКалендаря";
const char* const InitEntry = "Инициализация";
const char* const FinishEntry = "Завершение";
const char* const SetEntry = "Установка";
constexpr Integer LoadMapFlags = 8;
constexpr Integer DateDataType = 4;
constexpr Integer DateEditStyle = 3;
// A bit, not a whole value: a modified state of 3 counts as the user's change (3 & 2 = 2), a state
// of 1 does not.
constexpr Integer ChangedByUser = 2;
constexpr Integer SetupDialogButtons = 3;
constexpr Integer AuditChange = 7;
constexpr Integer otSetupParams = 2783;

// A page's node that stays on the server (left out of what the client
// gets): it keeps the page's section alive until the dialog is finished.
class TSectionNode : public qrv::TXMLNodes {
 public:
  TSectionNode(qrv::TXMLNodes* page, qrv::IProjectSection* section) : TXMLNodes("Section", page), FSection(section) {
    IncludeFlag(qrv::xfTransient);
  }
  qrv::IProjectSection* Section() const { return FSection.Get(); }

 private:
  TComPtr<qrv::IProjectSection> FSection;
};

// Ends each started section exactly once: in page order while finishing,
// the rest when the command leaves early or a program raises.
class TStartedSections {
 public:
  TStartedSections() = default;
  TStartedSections(const TStartedSections&) = delete;
  TStartedSections& operator=(const TStartedSections&) = delete;
  // Each section has its own try, and no exception may leave a destructor, since that would end
  // the process.
  ~TStartedSections() {
    for (TComPtr<qrv::IProjectSection>& section : FSections) try {
        End(section);
      } catch (...) {
        // Ending the others matters more than this section's own failure.
      }
  }
  void Add(qrv::IProjectSection* section) { FSections.emplace_back(section); }
  // The slot stays in the list but is emptied, so a second call and the destructor pass over it.
  void Done(qrv::IProjectSection* section) {
    for (TComPtr<qrv::IProjectSection>& started : FSections)
      if (started.Get() == section) End(started);
  }

 private:
  static void End(TComPtr<qrv::IProjectSection>& section) {
    // The slot is emptied before DoneItf runs; if that raises, the destructor finds nothing left
    // to end here.
    TComPtr<qrv::IProjectSection> ending = std::move(section);
    if (ending) ending->DoneItf();
  }
  std::vector<TComPtr<qrv::IProjectSection>> FSections;
};

class TSetupDialog {
 public:
  TSetupDialog(TpmConfig& module, qrv::IClientSession* session, qrv::IABLMachine* machine)
      : FModule(module), FSession(session), FMachine(machine) {}
  void Compose();
  // False when the client gave no answer.
  bool Show(bool& accepted);
  void Finish(bool accepted);

 private:
  void Run(Integer progID, const plat::TVariant& params);
  void PrepareFirstPage(qrv::IParamDialog* dialog);
  void AddFurtherPages(qrv::IRegistryNode* setup, qrv::TXMLNodes* pages);
  void AddSectionPage(qrv::IRegistryNode* child, qrv::TXMLNodes* page);
  void FinishFirstPage(qrv::TXMLNodes* page, Integer progID, bool accepted);
  AnsiString SnapshotText(const AnsiString& shortName) const;

  TpmConfig& FModule;
  qrv::IClientSession* FSession = nullptr;
  qrv::IABLMachine* FMachine = nullptr;
  qrv::TXMLNodes FTree;
  // Declared after FTree and so destroyed before it: leftover sections are ended while their nodes
  // still hold them.
  TStartedSections FSections;
  std::vector<std::pair<AnsiString, AnsiString>> FSnapshot;  // short name, value text
  AnsiString FChangeLog;
};

// The program's result is dropped, and what it raises passes through to the command.
void TSetupDialog::Run(Integer progID, const plat::TVariant& params) {
  plat::TVariant result;
  plat::TVariant args = params;
  FMachine->ExecProgram(result, FSession, progID, args);
}

void TSetupDialog::Compose() {
  qrv::TXMLNodes* pages = FTree.NodeByName("Pages", true);
  qrv::TXMLNodes* first = pages->CreateNode("Page");
  first->SetValue("Name", "Основные настройки");
  first->SetValue("CLSID", "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}");
  first->SetValue("Module", "programs");
  first->SetValue("Token", "GetParamDialog");
  first->NodeByName("Params", true)->SetValue("Path", SetupDialogName);
  TComPtr<qrv::IParamDialog> dialog;
  // Without this dialog the first page gets no section node and no further pages are added; the
  // client is still sent the first page itself.
  if (FMachine->GetParamDialog(FSession, SetupDialogName, dialog) && dialog) {
    PrepareFirstPage(dialog.Get());
    qrv::TRegistryHelper registry(FModule.Project());
    if (registry.OpenPath(SetupPagesPath, qrv::IConfigRegistry::IID) && registry.CurrentNode()->Exists()) {
      qrv::IRegistryNode* setup = registry.CurrentNode();
      if (const Integer init = registry.ReadInteger(InitEntry); init != 0) Run(init, dialog->GetNodes());
      // Taken after the initialising program, so that values it puts into the dialog count as the
      // old ones in the change log.
      for (Integer i = 0; i < dialog->GetCount(); ++i) {
        TComPtr<qrv::IParamProperty> param;
        dialog->GetItem(param, i);
        if (param) FSnapshot.emplace_back(param->GetShortName(), param->GetText());
      }
      const Integer finish = registry.ReadInteger(FinishEntry);
      qrv::TXMLNodes* section = first->CreateNode("Section");
      section->IncludeFlag(qrv::xfTransient);
      // The sign carries the way of calling: a finishing program 812 is kept as 812 and runs after
      // either answer, while without one a setting program 540 is kept as -540 and runs only on
      // acceptance. With neither, the number is 0.
      section->SetIntVal("ProgID", finish != 0 ? finish : -registry.ReadInteger(SetEntry));
      AddFurtherPages(setup, pages);
    }
  }
  pages->SetIsGroup(true);
}

// The settings' stored values go into the dialog; the working date is
// added when the parameter map does not offer it.
void TSetupDialog::PrepareFirstPage(qrv::IParamDialog* dialog) {
  TComPtr<qrv::IParamSettings> settings;
  if (FModule.CheckInterface(settings) && settings) {
    dialog->LoadParamMap(settings->FindParamSet("Установки системы\\Общие", plat::WordFalse), LoadMapFlags, 0);
    dialog->SetTitle(AnsiString());
  }
  bool hasDate = false;
  for (Integer i = 0; i < dialog->GetCount(); ++i) {
    TComPtr<qrv::IParamProperty> param;
    dialog->GetItem(param, i);
    const AnsiString name = param ? param->GetShortName() : AnsiString();
    if (name.empty()) continue;
    param->SetObjRef(FModule.GetSetupParam(FSession, name));
    // Cleared after the value is set, since FinishFirstPage takes the flag as the sign of a user's
    // change.
    param->SetModified(0);
    hasDate = hasDate || plat::AnsiSameText(name, CalendarDateName);
  }
  if (hasDate) return;
  TComPtr<qrv::IParamProperty> date;
  dialog->AddParam(date, AnsiString(), DateDataType, 0, 0);
  if (!date) return;
  date->SetName("Дата по системному календарю");
  date->SetShortName(CalendarDateName);
  date->SetEditStyle(DateEditStyle);
  date->SetObjRef(FModule.GetSetupParam(FSession, CalendarDateName));
  date->SetModified(0);
}

void TSetupDialog::AddFurtherPages(qrv::IRegistryNode* setup, qrv::TXMLNodes* pages) {
  TComPtr<qrv::IRegistryKey> key = setup->Get_Owner();
  if (!key) return;
  qrv::TAnsiStrings names;
  names.SetText(setup->NodeNames());
  for (Integer i = 0; i < names.Count(); ++i) {
    const AnsiString name = names.Get(i);
    if (name.empty()) continue;
    qrv::TXMLNodes* page = pages->CreateNode("Page");
    page->SetValue("Name", name);
    TComPtr<qrv::IRegistryNode> child = key->Get_Node(setup->Get_Path() + "\\" + name);
    // A name whose node is not found stays as a page with a title only.
    if (child) AddSectionPage(child.Get(), page);
  }
}

void TSetupDialog::AddSectionPage(qrv::IRegistryNode* child, qrv::TXMLNodes* page) {
  const AnsiString text = child->EntryByName("CLSID")->Get_AsString();
  TGUID clsid{};
  // Each early return in this method leaves the page without a section node, and Finish then skips
  // it.
  if (!qrv::IsValidStrGUID(text) || !plat::TryStringToGUID(text, clsid)) return;
  page->SetValue("CLSID", text);
  TComPtr<qrv::IProjectSection> section;
  if (!qrv::CoCreateProjectSection(clsid, section) || !section) return;
  // Listed before InitItf, so that a section whose start raises is ended as well.
  FSections.Add(section.Get());
  section->InitItf(FSession);
  auto* node = new TSectionNode(page, section.Get());
  if (const Integer init = child->EntryByName(InitEntry)->Get_AsInteger(); init != 0)
    Run(init, plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())));
  // The minus sign makes no difference on these pages: Finish takes the absolute value and runs
  // the program after either answer.
  node->SetIntVal("ProgID", -child->EntryByName(SetEntry)->Get_AsInteger());
  section->GetRefreshParams(qrv::NodeInterface(page).Get());
}

bool TSetupDialog::Show(bool& accepted) {
  plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams("programs", "ExecuteModalDialog", ""));
  request->Set_Param("CLSID", "{353FD9D7-651E-4840-9319-A8578806C496}");
  request->Set_Param("Caption", "Установки системы");
  request->Set_IntPrm("Buttons", SetupDialogButtons);
  // What is sent is a saved copy; FTree stays here with its transient nodes for Finish.
  FTree.SaveRawStream(request->Data());
  request->IncludeFlag(qrv::xfRawData);
  qrv::TXMLNodes* answer = request->HandleClientRequest(FSession);
  if (!answer) return false;
  accepted = answer->GetBoolVal("Result");
  return true;
}

void TSetupDialog::Finish(bool accepted) {
  qrv::TXMLNodes* pages = FTree.NodeByName("Pages", false);
  for (Integer i = 0; pages && i < pages->GetNodeCount(); ++i) {
    qrv::TXMLNodes* page = pages->GetNode(i);
    qrv::TXMLNodes* node = page->NodeByName("Section", false);
    if (!node) continue;
    const auto progID = static_cast<Integer>(node->GetIntVal("ProgID"));
    auto* sectionNode = dynamic_cast<TSectionNode*>(node);
    if (!sectionNode) {
      FinishFirstPage(page, progID, accepted);
      continue;
    }
    qrv::IProjectSection* section = sectionNode->Section();
    if (progID != 0)
      Run(std::abs(progID), plat::VarArrayOf({plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())),
                                              plat::TVariant(Integer{accepted ? 1 : 0})}));
    // Ended only after its program, which is given the section's handle to work with.
    FSections.Done(section);
  }
  // Empty after a refusal or when the user changed nothing, and then no entry is written.
  if (!FChangeLog.empty() && FSession)
    FSession->AuditEvent(AuditChange, otSetupParams, 0, 0, "Изменение основных параметров", FChangeLog.c_str());
}

// Names are compared without regard to case. A name that was not in the dialog when the snapshot
// was taken gives an empty text, which the change log then treats as the old value.
AnsiString TSetupDialog::SnapshotText(const AnsiString& shortName) const {
  for (const auto& [name, text] : FSnapshot)
    if (plat::AnsiSameText(name, shortName)) return text;
  return AnsiString();
}

// The user's changes are all checked before any is stored: a user without
// the configuration right may change the session's own settings only.
void TSetupDialog::FinishFirstPage(qrv::TXMLNodes* page, Integer progID, bool accepted) {
  TComPtr<qrv::IParamDialog> dialog;
  if (!FMachine->GetParamDialog(FSession, page->GetNodeText("Params", "Path"), dialog) || !dialog) return;
  std::vector<TComPtr<qrv::IParamProperty>> changed;
  // After a refusal nothing is collected or checked, yet a finishing program still runs below.
  for (Integer i = 0; accepted && i < dialog->GetCount(); ++i) {
    TComPtr<qrv::IParamProperty> param;
    dialog->GetItem(param, i);
    if (!param || param->GetShortName().empty() || (param->GetModified() & ChangedByUser) == 0) continue;
    // A refusal has to come as an exception, as no return value is looked at; at this point
    // nothing has been stored.
    if (!IsSessionSetting(param->GetShortName())) CheckConfigRight(FSession);
    changed.push_back(param);
  }
  for (const TComPtr<qrv::IParamProperty>& param : changed) {
    const AnsiString name = param->GetShortName();
    const AnsiString before = SnapshotText(name), after = param->GetText();
    const Integer value = static_cast<Integer>(param->GetObjRef());
    // A text changed from 5 to 7 is logged as name=5->7; with equal texts the new reference is
    // logged instead, as in name=>12.
    FChangeLog += before != after ? param->GetName() + "=" + before + "->" + after + ";"
                                  : param->GetName() + "=>" + std::to_string(value) + ";";
    FModule.SetSetupParam(FSession, name, value);
  }
  // The finishing program gets the nodes and 1 or 0 for the answer, the setting program the nodes
  // alone.
  if (progID > 0)
    Run(progID, plat::VarArrayOf({plat::TVariant(dialog->GetNodes()), plat::TVariant(Integer{accepted ? 1 : 0})}));
  else if (progID < 0 && accepted)
    Run(-progID, plat::TVariant(dialog->GetNodes()));
}

// False when the user has no such settings node.
bool ConfirmExit(qrv::IClientSession* session) {
  qrv::TRegistryHelper helper;
  return helper.OpenUserPath(session, "Настройки") && helper.CurrentNode()->Exists() &&
         helper.ReadBoolean("Запрос перед закрытием");
}

}  // namespace

void SetupProjectParams(TpmConfig& module, qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IABLMachine> machine;
  if (!module.CheckInterface(machine) || !machine) return;
  TSetupDialog dialog(module, session, machine.Get());
  dialog.Compose();
  bool accepted = false;
  if (!dialog.Show(accepted)) return;
  dialog.Finish(accepted);
  // A refusal leaves the request without a result, though any finishing programs have run by now.
  if (!accepted) return;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_IntVal("Result", 1);
  result->Get_Handle()->SetBoolVal("ConfirmExit", ConfirmExit(session));
}

}  // namespace config
