// Requests of the web client's group editor and the texts of the editor's
// fields. The group's members are chosen among the objects the owning
// module offers for the group's parent type.
#include "AnsiStrings.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "RecordManager.h"
#include "RegistryInf.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "mABLLib.h"
#include "mGroups.h"

namespace abllib {

namespace {

// Answers the group editor's requests and turns its fields' numbers into texts and back.
// HandleCommand matches the request's token against the names below; a token outside the list goes
// to the module that owns the group type. Lists of parent types and of candidate members both come
// from GetParamObjectValues, for a kind described by KindOf. The field handlers work from the same
// pair, a group row's parent type and module class, which they find through the group's ID, so the
// groups' dataset is what requests and texts share.
const char* const GroupCommands[] = {"HandleRecords", "GetGroupParentTypes", "GetGroupObjValues", "GetObjectValues"};
// The values are positions in GroupCommands, so a new command has to take the same place in both.
enum TGroupCommand : Integer { gcHandleRecords, gcGetGroupParentTypes, gcGetGroupObjValues, gcGetObjectValues };

// The object classes of the utility module; those above this number are
// object types of modules, the rest plain data types and the machine's own.
constexpr Integer ObjectClassType = 2063;
constexpr Integer LastMachineClass = 1999;

qrv::TXMLNodes* ItemsNode(qrv::IXMLRequest* request) {
  return qrv::NodeOf(request->CreateResult().Get())->NodeByName("Items", true);
}

// Describes a kind of object by type number and class; a caller that means one particular object
// sets ObjRef itself afterwards.
qrv::TParamObjectInfo KindOf(qrv::TSessionContext* context, Integer dataType, const AnsiString& clsid) {
  qrv::TParamObjectInfo info;
  info.Context = context;
  info.DataType = dataType;
  info.SetGUIDInfo(clsid);
  return info;
}

}  // namespace

// True means the request was taken here, even if its answer holds no items; for delegated requests
// the owning module's answer decides.
bool TpmGroups::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  switch (qrv::AnsiStringIndex(request->Get_Token(), GroupCommands)) {
    case gcHandleRecords: FrmMain->HandleRequest(GetContext(session), request); return true;
    case gcGetGroupParentTypes: GetGroupParentTypes(session, request); return true;
    case gcGetGroupObjValues: GetGroupObjValues(session, request); return true;
    // Listed by name so that it is declined here instead of falling to the default branch and
    // being delegated.
    case gcGetObjectValues: return false;
    default: return DelegateRequest(session, request);
  }
}

void TpmGroups::GetGroupParentTypes(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* items = ItemsNode(request);
  qrv::TParamObjectInfo info =
      KindOf(GetContext(session), ObjectClassType, plat::GUIDToString(qrv::SystemClass_ABLLib));
  // Gathered into a list of its own first, because the values still have to be filtered by number
  // before the client gets them.
  qrv::TAnsiStrings classes;
  qrv::GetParamObjectValues(info, &classes);
  for (Integer i = 0; i < classes.Count(); ++i) {
    const plat::NativeInt number = classes.GetObjectValue(i);
    // The comparison is strict: 1999 is left out, 2000 is the lowest number that passes.
    if (number > LastMachineClass) items->AddObjectValue(classes.Strings(i), number);
  }
}

void TpmGroups::GetGroupObjValues(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Created ahead of the checks, so the early returns below still leave the request with a result,
  // just without items.
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return;
  // The row is a bare pointer into the groups' dataset, so the hold is taken before the look-up
  // and lasts until the values are listed.
  qrv::TDataReadHold read(FssObjectGroups);
  const void* row = GroupRowByID(request->Get_IntPrm("GroupID"));
  if (!row) return;
  qrv::TXMLNodes* items = ItemsNode(request);
  qrv::TParamObjectInfo info = KindOf(GetContext(session), FParentType->GetAsInteger(row), GroupModuleClass(row));
  qrv::GetParamObjectValues(info, items);
}

// Declines with false, leaving the request untouched, when ObjType is 0 or belongs to no group.
bool TpmGroups::DelegateRequest(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  if (objType == 0) return false;
  const TObjectGroup group = FindGroupModule(objType);
  if (group.ID == -1) return false;
  // The module knows its own type, not the group's, so the parent type takes its place; the change
  // stays in the request even if the module then declines it.
  request->Set_IntPrm("ObjType", group.ParentType);
  return group.Module->HandleRequest(session, request) != 0;
}

// ---- texts of the editor's fields

void TpmGroups::AssignFieldTexts() {
  // Without a mapper the field's own data text is shown in brackets, so the type can still be told
  // apart.
  FParentType->OnGetText = [this](qrv::TDataField* field, const void* row, qrv::TSessionContext* context,
                                  AnsiString& text, bool display) {
    TComPtr<qrv::IABLMapper> mapper;
    if (CheckInterface(mapper) && mapper)
      text = mapper->GetObjTypeName(field->GetAsInteger(row));
    else
      text = "Тип (" + field->GetDataText(row, context, display) + ")";
  };
  // The reverse of the text above: the name is searched in the type list and its number stored. An
  // unknown name, or a missing mapper or list, leaves the field as it was.
  FParentType->OnSetText = [this](qrv::TDataField* field, void* row, qrv::TSessionContext*, const AnsiString& text) {
    if (text.empty()) {
      field->Clear(row);
      return;
    }
    TComPtr<qrv::IABLMapper> mapper;
    TComPtr<qrv::IRelation> types;
    if (!CheckInterface(mapper) || !mapper || !mapper->GetTypeList(types) || !types) return;
    TComPtr<qrv::ISector> ident = types->Get_Sector(0), number = types->Get_Sector(1);
    for (Integer i = 0; i < types->Get_RecordCount(); ++i) {
      plat::Pointer type = types->Get_Record(i);
      // The text must match exactly, and the first matching record wins.
      if (ident->Get_BufString(type) != text) continue;
      field->SetAsInteger(row, number->Get_BufInteger(type));
      return;
    }
  };
  FModule->OnGetText = [this](qrv::TDataField*, const void* row, qrv::TSessionContext*, AnsiString& text, bool) {
    qrv::TDataReadHold read(FssObjectGroups);
    const void* group = GroupRowByID(FGroupID->GetAsInteger(row));
    const AnsiString clsid = group ? GroupModuleClass(group) : AnsiString();
    if (!clsid.empty()) text = qrv::GetModuleIdentByStrCLSID(clsid);
  };
  // The value row holds just a number; its group tells which module and parent type can name it.
  // The text stays as passed in when the value is null or the group has no module class.
  FObjValue->OnGetText = [this](qrv::TDataField* field, const void* row, qrv::TSessionContext* context,
                                AnsiString& text, bool) {
    if (field->IsNull(row)) return;
    qrv::TDataReadHold read(FssObjectGroups);
    const void* group = GroupRowByID(FValueGroupID->GetAsInteger(row));
    const AnsiString clsid = group ? GroupModuleClass(group) : AnsiString();
    if (clsid.empty()) return;
    qrv::TParamObjectInfo info = KindOf(context, FParentType->GetAsInteger(group), clsid);
    info.ObjRef = field->GetAsInteger(row);
    text = qrv::GetParamObjectText(info, true);
  };
  FObjValue->OnSetText = [this](qrv::TDataField* field, void* row, qrv::TSessionContext* context,
                                const AnsiString& text) {
    if (text.empty()) {
      field->Clear(row);
      return;
    }
    // The record manager may hold the groups' lock already while it posts.
    const void* group = GroupRowByID(FValueGroupID->GetAsInteger(row));
    const AnsiString clsid = group ? GroupModuleClass(group) : AnsiString();
    if (clsid.empty()) return;
    qrv::TParamObjectInfo info = KindOf(context, FParentType->GetAsInteger(group), clsid);
    // The present value goes along with the new text as the starting point.
    info.ObjRef = field->GetAsInteger(row);
    const plat::NativeInt value = qrv::SetParamObjectText(info, text, nullptr);
    // With -1 the field keeps its former value; an answer of 42 is stored as 42.
    if (value != -1) field->SetAsInteger(row, static_cast<Integer>(value));
  };
}

}  // namespace abllib
