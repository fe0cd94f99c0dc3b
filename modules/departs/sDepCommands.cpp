// The module's web commands ("departments"): one table from command word to
// handler, the rights of the writing commands, the table layout of the
// subdivision card, the level-image helpers, the code-range probe and the
// parameters of the subdivision selection dialog.
#include "mDepartments.h"

#include "BookImages.h"
#include "CfgRegistry.h"
#include "CompPrj.h"
#include "DataMan.h"
#include "LevelImages.h"
#include "LevelView.h"
#include "ParamServicesX.h"
#include "PrjDataMan.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"

namespace departs {

namespace {

// The staff editor's code picker and the ordinary tree picker.
constexpr const char* StaffEditorDialog = "{C79B4449-B9CE-41C2-A28F-FB40EBA7E9DA}";
constexpr const char* StandardDialog = "{5D1A1010-A394-43EC-A84B-AB401C1C2640}";
// The data type of a parameter column that names a reference book.
constexpr plat::Int64 BookDataType = 14;

qrv::TXMLNodes* ResultNode(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

}  // namespace

void TpmDepartments::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnGetDialogParams = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType,
                             qrv::IXMLRequest* request) { return GetDialogParams(session, objType, request); };
}

bool TpmDepartments::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using THandler = void (TpmDepartments::*)(qrv::IClientSession*, qrv::IXMLRequest*);
  static const std::pair<const char*, THandler> commands[] = {
      {"GetGroupTree", &TpmDepartments::GroupTreeCommand},
      {"HandleTable", &TpmDepartments::HandleTableCommand},
      {"RecordCollapsed", &TpmDepartments::RecordCollapsedCommand},
      {"GetTableLayout", &TpmDepartments::TableLayoutCommand},
      {"GetDepNameHistory", &TpmDepartments::GetNameHistoryCommand},
      {"SetDepNameHistory", &TpmDepartments::SetNameHistoryCommand},
      {"GetDepUsers", &TpmDepartments::DepUsersCommand},
      {"LinkUserToDep", &TpmDepartments::LinkUserCommand},
      {"GetParamSection", &TpmDepartments::ParamSectionCommand},
      {"GetRecordGroup", &TpmDepartments::RecordGroupCommand},
      {"test", &TpmDepartments::CodeProbeCommand},
  };
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const auto& [name, handler] : commands)
    if (plat::AnsiSameText(token, name)) {
      (this->*handler)(session, request);
      return true;
    }
  return false;
}

// ---- rights

// A rights value of -1 allows everything; any other negative value nothing.
Integer TpmDepartments::DepartmentRights(qrv::IClientSession* session) {
  if (!session) return 0;
  if (session->IsAdmin()) return drAll;
  TComPtr<qrv::IUserConfig> config;
  if (!CheckInterface(config) || !config) return drAll;
  const Integer rights = GetContext(session)->GetObjectRights(qrv::otDepartmentCode);
  if (rights == -1) return drAll;
  return rights < 0 ? 0 : rights;
}

void TpmDepartments::CheckRights(qrv::IClientSession* session, Integer needed) {
  if ((DepartmentRights(session) & needed) != needed) throw qrv::EWorkFlowError(NoRightsMessage);
}

// Posting and deleting through the grid need the bit of what they do;
// reading it does not.
void TpmDepartments::CheckGridRights(qrv::TBookImage* image, qrv::TXMLNodes* tree) {
  const AnsiString command = tree->GetValue("Command");
  Integer needed = 0;
  if (plat::AnsiSameText(command, "PostRecord"))
    needed = tree->GetBoolVal("NewRecord") ? drAdd : drChange;
  else if (plat::AnsiSameText(command, "DeleteRecord"))
    needed = drDelete;
  if (needed != 0) CheckRights(image->Context() ? image->Context()->Session() : nullptr, needed);
}

// ---- the grid and its level images

void TpmDepartments::HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  FbmMain->HandleImageRequest(GetContext(session), request);
}

// The session's level image of the request's object type and section;
// nil when the session has none.
qrv::TLevelImage* TpmDepartments::SessionLevelImage(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TBookContext* context = GetContext(session);
  if (!context) return nullptr;
  qrv::TMultiAccessRelation* images = context->Images();
  images->BeginRead();
  qrv::TBookImage* image = context->FindImage(request->Get_IntPrm("ObjType"), request->Get_IntPrm("SectionID"));
  images->EndRead();
  return dynamic_cast<qrv::TLevelImage*>(image);
}

void TpmDepartments::RecordCollapsedCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (qrv::TLevelImage* image = SessionLevelImage(session, request))
    image->SwitchRecordState(request->Get_IntPrm("RecordIndex"));
}

void TpmDepartments::RecordGroupCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (qrv::TLevelImage* image = SessionLevelImage(session, request))
    ResultNode(request)->SetIntVal("RecordIndex", image->GetRecordGroup(request->Get_IntPrm("Key")));
}

void TpmDepartments::CodeProbeCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  ResultNode(request)->SetIntVal("Text", GetLastCodePart(request->Get_IntPrm("ID"), request->Get_IntPrm("Index")));
}

// ---- the table layout of the subdivision card

void TpmDepartments::TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  qrv::TXMLNodes* columns = result->NodeByName("Columns", true);
  TComPtr<qrv::IXMLNodes> items = qrv::NodeInterface(columns);
  if (FUseHistory) FcgDefault->PackColumns(items.Get());
  AddParamColumns(session, items.Get());
  columns->SetValue("State", qrv::LoadClientGridState(session, request->Get_IntPrm("SectionID"), qrv::otDepartment));
  AnsiString mask = FlvDepartments->Mask();
  for (char& c : mask)
    if (c == '0')
      c = '#';
    else if (c == ';')
      c = '.';
  result->SetValue("Mask", mask);
  result->SetIntVal("Rights", DepartmentRights(session));
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(BuiltInObjectsPath, qrv::IConfigRegistry::IID)) result->SetValue("Pages", helper.NodeNames());
}

// The grid columns of the subdivisions' parameter set; a column whose values
// are entries of a reference book names the book and its module.
void TpmDepartments::AddParamColumns(qrv::IClientSession* session, qrv::IXMLNodes* items) {
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  const Integer set = settings->FindParamSet(DepartsParamSet, plat::WordFalse);
  if (set == 0) return;
  settings->GetParamColumns(session, set, items, 1, 0);
  TComPtr<qrv::IBookManager> books;
  if (!CheckInterface(books) || !books) return;
  qrv::TXMLNodes* columns = items->Get_Handle();
  for (Integer i = 0; i < columns->NodeCount(); ++i) {
    qrv::TXMLNodes* column = columns->GetNode(i);
    TComPtr<qrv::IHandBook> book;
    if (column->GetIntVal("DataType") != BookDataType || !books->GetHandBook(column->GetValue("CLSID"), book) || !book)
      continue;
    column->SetIntVal("DataType", book->HandBookID());
    column->SetValue("Module", "books");
  }
}

// ---- the selection dialog

bool TpmDepartments::GetDialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request) {
  if (!request) return true;
  qrv::TXMLNodes* result = ResultNode(request);
  const bool admin = session && session->IsAdmin();
  if (objType == qrv::otDepartmentCode && (admin || FSelectFromStaffEditor) && !request->Get_BoolPrm("MultiSel")) {
    result->SetValue("CLSID", StaffEditorDialog);
    Integer id = 0;
    {
      qrv::TDataReadHold read(FssDepartments);
      id = FTree->IDOf(FTree->ByKey(request->Get_IntPrm("ObjRef"), true));
    }
    result->SetIntVal("ID", id);
  } else {
    result->SetValue("CLSID", StandardDialog);
  }
  result->SetValue("Title", DepartsParamSet);
  result->SetValue("DlgType", "tree");
  return true;
}

}  // namespace departs
