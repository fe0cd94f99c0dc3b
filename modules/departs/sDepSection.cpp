// "GetParamSection": the page of a built-in object of a subdivision. The
// built-in objects are configured under BuiltInObjectsPath: each names the
// class of its section (empty: the script module's parameter section), the
// program that handles it and the program that starts it. A parameter
// section is a parameter dialog of the session filled once from the
// object's parameter set and exchanging its values with the subdivision;
// any other section is created by its class and started by its program.
//
// Only what the configuration names runs: a client names an object by its
// name, or sends back the description the server gave it, which must be
// that of a configured object.
#include "mDepartments.h"

#include "CfgRegistry.h"
#include "ConfigX.h"
#include "ModuleLoader.h"
#include "ParamsX.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "uDepParams.h"

namespace departs {

namespace {

constexpr const char* ParamSectionCLSID = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
constexpr const char* SectionPathPrefix = "DepSection-";

}  // namespace

// The configured object of that name; false when there is none.
bool TpmDepartments::FindBuiltInObject(const AnsiString& name, TBuiltInObject& object) {
  if (name.empty() || name.find('\\') != AnsiString::npos) return false;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(BuiltInObjectsPath, qrv::IConfigRegistry::IID)) return false;
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  Integer index = -1;
  for (Integer i = 0; i < names.Count() && index < 0; ++i)
    if (plat::AnsiSameText(names.Strings(i), name)) index = i;
  if (index < 0 || !helper.OpenPath(AnsiString(BuiltInObjectsPath) + "\\" + names.Strings(index),
                                    qrv::IConfigRegistry::IID))
    return false;
  object.Name = names.Strings(index);
  object.CLSID = helper.ReadString("CLSID");
  if (object.CLSID.empty()) object.CLSID = ParamSectionCLSID;
  object.Path = SectionPathPrefix + object.Name;
  object.ProgID = helper.ReadInteger("Обработка");
  object.StartProg = helper.ReadInteger("Инициализация");
  return true;
}

// The object whose description the client sent back: its path names the
// object, and its class and program must be the ones configured for it.
bool TpmDepartments::FindPostedObject(const qrv::TAnsiStrings& info, TBuiltInObject& object) {
  const AnsiString path = info.Values("Path");
  const size_t prefix = AnsiString(SectionPathPrefix).size();
  if (path.compare(0, prefix, SectionPathPrefix) != 0 || !FindBuiltInObject(path.substr(prefix), object)) return false;
  Integer progID = 0;
  return plat::AnsiSameText(info.Values("CLSID"), object.CLSID) && plat::TryStrToInt(info.Values("ProgID"), progID) &&
         progID == object.ProgID && path == object.Path;
}

void TpmDepartments::ParamSectionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  const AnsiString posted = request->Get_Param("Info");
  qrv::TAnsiStrings info;
  TBuiltInObject object;
  if (!posted.empty()) {
    info.SetCommaText(posted);
    if (!FindPostedObject(info, object)) return;
  } else {
    if (!FindBuiltInObject(request->Get_Param("Name"), object)) return;
    info.SetValue("CLSID", object.CLSID);
    info.SetValue("Path", object.Path);
    info.SetValue("ProgID", std::to_string(object.ProgID));
  }
  const bool fromRegistry = posted.empty();
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_IntVal("Department", id);
  if (!plat::AnsiSameText(object.CLSID, ParamSectionCLSID) || !ShowParamDialog(session, object, id, fromRegistry, result.Get()))
    RunSection(session, object, id, fromRegistry ? object.StartProg : object.ProgID, result.Get());
  if (!fromRegistry) return;
  result->Set_Value("Info", info.GetCommaText());
  result->Set_Value("CLSID", object.CLSID);
}

// False without the script machine or its dialog.
bool TpmDepartments::ShowParamDialog(qrv::IClientSession* session, const TBuiltInObject& object, Integer id,
                                     bool whole, qrv::IXMLNodes* result) {
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, object.Path, dialog) || !dialog)
    return false;
  TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes();
  if (!nodes) return false;
  TComPtr<qrv::IParamSettings> settings;
  if (dialog->GetTag() == 0 && CheckInterface(settings) && settings) {
    const Integer map = settings->FindParamSet(AnsiString(DepartsParamSet) + "\\" + object.Name, plat::WordFalse);
    if (map != 0) {
      nodes->Set_Value("CLSIDRef", StrGUID());
      dialog->LoadParamMap(map, 0, 0);
      dialog->SetTag(map);
      dialog->SetTitle(AnsiString());
    }
  }
  nodes->Set_IntVal("ObjRef", id);
  dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(plat::Construct<TDepParamExchanger>(this)));
  if (whole)
    dialog->WriteDialog(result);
  else
    dialog->ExportValues(result->CreateItem("Props").Get());
  return true;
}

// The section is given the session, started by its program with its script
// handle and the subdivision, and writes what the client refreshes.
void TpmDepartments::RunSection(qrv::IClientSession* session, const TBuiltInObject& object, Integer id,
                                Integer program, qrv::IXMLNodes* result) {
  plat::TGUID clsid{};
  TComPtr<qrv::IProjectSection> section;
  if (!plat::TryStringToGUID(object.CLSID, clsid) || !qrv::CoCreateProjectSection(clsid, section) || !section) return;
  section->InitItf(session);
  TComPtr<qrv::IABLMachine> machine;
  if (program != 0 && CheckInterface(machine) && machine) {
    plat::TVariant answer;
    plat::TVariant args =
        plat::VarArrayOf({plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())), plat::TVariant(id)});
    machine->ExecProgram(answer, session, program, args);
  }
  section->GetRefreshParams(result);
}

}  // namespace departs
