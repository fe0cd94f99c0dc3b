// The start page and the requests to technical support: both are script
// programs that the configuration registry names. The start page program
// is looked up at every call; the support program, together with the flag
// that the section list reports, is read once per module instance.
#include "mConfig.h"

#include "CfgRegistry.h"
#include "XMLRequest.h"

namespace config {

namespace {

const char* const ProgramSettingsPath = "Конфигурация\\Установки\\Параметры";
const char* const StartPageEntry = "Формирование стартовой страницы";
const char* const SupportEntry = "Отправка заявки на поддержку";
// Where the taxpayer number of the configuration's own organisation is kept
// for the support program, which reads at most this many characters.
const char* const TaxNumberEntry = "ИНН организации";
constexpr size_t TaxNumberLength = 13;
const char* const EmptyPage = "<body></body>";

Integer ReadProgramSetting(plat::IInterface* project, const char* entry) {
  qrv::TRegistryHelper helper(project);
  return helper.OpenPath(ProgramSettingsPath, qrv::IConfigRegistry::IID) ? helper.ReadInteger(entry) : 0;
}

AnsiString UserOf(qrv::IClientSession* session) { return session ? session->GetUserName() : AnsiString(); }

// The program's tree, as it left it, becomes the reply.
void CopyIntoResult(qrv::TXMLNodes& tree, qrv::IXMLRequest* request) {
  plat::TMemoryStream buffer;
  tree.SaveRawStream(&buffer);
  buffer.SetPosition(0);
  request->CreateResult()->Get_Handle()->LoadRawStream(&buffer);
}

}  // namespace

void TpmConfig::CheckSupportSettings() {
  std::call_once(FSupportOnce, [this] {
    FSupportChecked = true;
    FStartPageProgID = ReadProgramSetting(Project(), StartPageEntry);
    FSupportQueryProgID = ReadProgramSetting(Project(), SupportEntry);
  });
}

void TpmConfig::StartPage(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer progID = ReadProgramSetting(Project(), StartPageEntry);
  AnsiString html;
  TComPtr<qrv::IABLMachine> machine;
  if (progID != 0 && CheckInterface(machine) && machine) {
    plat::TVariant result;
    const AnsiString workPlace = session ? session->GetWorkPlace() : AnsiString();
    plat::TVariant args(workPlace);
    machine->ExecProgram(result, session, progID, args);
    html = result.IsEmpty() ? AnsiString() : result.AsString();
  }
  TComPtr<qrv::IXMLNodes> page = request->CreateResult();
  page->Set_Content(html.empty() ? AnsiString(EmptyPage) : html);
  page->Get_Handle()->SetBoolVal("HTML", true);
}

AnsiString TpmConfig::OwnTaxNumber(qrv::IClientSession*) {
  qrv::TRegistryHelper helper(Project());
  const AnsiString number =
      helper.OpenPath(ProgramSettingsPath, qrv::IConfigRegistry::IID) ? helper.ReadString(TaxNumberEntry) : AnsiString();
  return number.substr(0, TaxNumberLength);
}

// The program gets the action and the tree (as a 64-bit handle) and may
// change the tree; its result is handed back as text.
AnsiString TpmConfig::RunSupportProgram(qrv::IClientSession* session, const AnsiString& action, qrv::TXMLNodes* tree) {
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine) return AnsiString();
  plat::TVariant result;
  const auto handle = static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(tree));
  plat::TVariant args = plat::VarArrayOf({plat::TVariant(action), plat::TVariant(handle)});
  machine->ExecProgram(result, session, FSupportQueryProgID, args);
  return result.IsEmpty() ? AnsiString() : result.AsString();
}

void TpmConfig::SupportCommand(Integer action, qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckSupportSettings();
  TComPtr<qrv::IABLMachine> machine;
  if (FSupportQueryProgID == 0 || !CheckInterface(machine) || !machine) return;
  qrv::TXMLNodes tree("Result");
  if (action == SupportSend) {
    if (!LoadPostedTree(request, tree)) return;
    tree.SetValue("ИНН", OwnTaxNumber(session));
    tree.SetValue("Пользователь", UserOf(session));
    const AnsiString answer = RunSupportProgram(session, "Отправка", &tree);
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    AnsiString info = answer;
    if (answer.empty() && tree.Name() == "Result") {
      result->Get_Handle()->SetBoolVal("Result", tree.GetBoolVal("Принято"));
      info = tree.GetValue("Инфо");
    } else if (answer.empty() && tree.Name() == "Error") {
      info = tree.Content();
    }
    result->Set_Value("Info", info);
    return;
  }
  tree.SetValue("ИНН", OwnTaxNumber(session));
  if (action == SupportInfo) {
    tree.SetBoolVal("Активные", request->Get_BoolPrm("Active") != 0);
    if (request->Get_BoolPrm("User")) tree.SetValue("Пользователь", UserOf(session));
    RunSupportProgram(session, "Список", &tree);
  } else {
    tree.SetValue("Пользователь", UserOf(session));
    tree.SetIntVal("Заявка", request->Get_IntPrm("ID"));
    tree.SetIntVal("Оценка", request->Get_IntPrm("Rating"));
    qrv::TXMLNodes posted;
    tree.SetValue("Заметка", LoadPostedTree(request, posted) ? posted.GetValue("Text") : request->Get_Param("Text"));
    tree.SetIntVal("Действие", request->Get_IntPrm("Flag"));
    RunSupportProgram(session, "Обработка", &tree);
  }
  CopyIntoResult(tree, request);
}

}  // namespace config
