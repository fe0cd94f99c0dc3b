// The web commands of the persons directory ("persons"): one table from
// command word to handler; the grid and its layout, the selection dialog,
// the person's subdivision, the current person of a grid, the search by
// number or name, moves between subdivisions, the option bits and the
// archive switches with the grid's context menu.
//
// Writing commands need the administrator or the user's rights on persons
// (none are checked where no rights service is bound), and every person
// they touch must be in a subdivision the session may reach; a locked
// person is changed by no command but the one that sets the option bits.
#include "mPersons.h"

#include "AddressX.h"
#include "BookImages.h"
#include "CodePage.h"
#include "ConfigX.h"
#include "ParamServicesX.h"
#include "CfgRegistry.h"
#include "DataMan.h"
#include "ValueTexts.h"
#include "ParamValue.h"
#include "ParamObjects.h"
#include "FieldKinds.h"
#include "DataList.h"
#include "DepartsX.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"
#include "uPersonImage.h"

namespace persons {

// The same text answers a missing right and a person in a subdivision the session may not reach; a
// locked person has a text of its own.
const char* const SNoPersonRights = "Недостаточно прав для изменения данных сотрудников";
const char* const STooManyPersons = "Слишком много сотрудников в одном запросе";
const char* const SPhotoTooLarge = "Размер фотографии превышает допустимый";

namespace {

// The parameter set that adds its columns to the selection dialog's layout; the list sections take
// theirs from PersonsParamSet.
inline constexpr const char* DialogParamSet = "Кадровый учет\\Диалог выбора";
// The two archive entries are stored apart in the user's settings: ShowArchiveCommand writes the
// list one, the grid's context menu the dialog one.
inline constexpr const char* ArchiveListEntry = "Архив личных карточек (список)";
inline constexpr const char* ArchiveDialogEntry = "Архив личных карточек (диалог)";
inline constexpr const char* PersonsDialogCLSID = "{7FAC2B20-109D-4406-A757-61674277B71F}";
// Sections below this one show the selection dialog's columns.
constexpr Integer FirstListSection = 101;

}  // namespace

// The node belongs to the request's result and not to the caller, which must neither free it nor
// keep it after the request.
qrv::TXMLNodes* ResultNode(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

// The handler captures this, so it must not be called once the module is gone. The module argument
// is ignored because the module is already known.
void TpmPersons::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// Finds the handler for the request's command word. The table is static and shared by the calls of
// all sessions, so it may hold nothing about a session. A new command needs a row here and a
// method with the THandler signature.
bool TpmPersons::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using THandler = void (TpmPersons::*)(qrv::IClientSession*, qrv::IXMLRequest*);
  static const std::pair<const char*, THandler> commands[] = {
      {"GetGroupTree", &TpmPersons::GroupTreeCommand},
      {"GetTableLayout", &TpmPersons::TableLayoutCommand},
      {"HandleTable", &TpmPersons::HandleTableCommand},
      {"GetDialogParams", &TpmPersons::DialogParamsCommand},
      {"GetPersonBlocks", &TpmPersons::PersonBlocksCommand},
      {"PersonTabChange", &TpmPersons::PersonTabCommand},
      {"GetPersonPhoto", &TpmPersons::GetPhotoCommand},
      {"SetPersonPhoto", &TpmPersons::SetPhotoCommand},
      {"SearchPerson", &TpmPersons::SearchPersonCommand},
      {"GetPersonGroup", &TpmPersons::PersonGroupCommand},
      {"SetCurrentPerson", &TpmPersons::CurrentPersonCommand},
      {"ChangeSelection", &TpmPersons::ChangeSelectionCommand},
      {"MoveObjects", &TpmPersons::MoveObjectsCommand},
      {"StopSearch", &TpmPersons::StopSearchCommand},
      {"SetOptions", &TpmPersons::SetOptionsCommand},
      {"SetShowArchive", &TpmPersons::ShowArchiveCommand},
      {"GetBookContextMenu", &TpmPersons::ContextMenuCommand},
      {"GetPersonAddr", &TpmPersons::PersonAddressCommand},
      {"PersonAddrMain", &TpmPersons::AddressIsMainCommand},
      {"PersonAddrDelete", &TpmPersons::DeleteAddressCommand},
      {"SetAddress", &TpmPersons::SetAddressCommand},
      {"GetAddressInfo", &TpmPersons::AddressInfoCommand},
      {"GetParamHistory", &TpmPersons::GetParamHistoryCommand},
      {"GetSearchParams", &TpmPersons::SearchParamsCommand},
      {"InitSearch", &TpmPersons::InitSearchCommand},
      {"SetParamHistory", &TpmPersons::SetParamHistoryCommand},
      {"BookContextMenuHandler", &TpmPersons::ContextMenuActionCommand},
  };
  return RunModuleCommand(this, commands, session, request);
}

// ---- rights and access

// A rights value of -1 allows everything; any other negative value nothing.
Integer TpmPersons::PersonRights(qrv::IClientSession* session) {
  // Tested before the rights service is looked up, so a call without a session gets nothing even
  // where a missing service would otherwise allow everything.
  if (!session) return 0;
  if (session->IsAdmin()) return -1;
  TComPtr<qrv::IUserConfig> config;
  if (!CheckInterface(config) || !config) return -1;
  const Integer rights = GetContext(session)->GetObjectRights(otPerson);
  // The clamp matters because the result is used as a bit mask: -2 has every bit but the lowest
  // set and would pass most tests in CheckRights, so it becomes 0. Only an exact -1 keeps all
  // bits.
  return rights == -1 ? -1 : std::max<Integer>(rights, 0);
}

// All bits of needed must be present, so a caller may join several rights in one call. A rights
// value of -1 passes for any needed value.
void TpmPersons::CheckRights(qrv::IClientSession* session, Integer needed) {
  if ((PersonRights(session) & needed) != needed) throw qrv::EWorkFlowError(SNoPersonRights);
}

// The person's subdivision must be one the session may reach; a locked
// person is refused unless the option bits themselves change.
void TpmPersons::CheckPersonAccess(qrv::IClientSession* session, Integer id, bool allowLocked) {
  TPersonRow row;
  // An ID without a person passes silently, so callers must cope with a missing record themselves,
  // as SetOptionsCommand does when its key lookup fails.
  if (!ReadPerson(id, row)) return;
  // Reach is tested before the lock, so a session learns that a person is locked only when it may
  // see that person.
  if (!CanReach(session, row.Group.Code())) throw qrv::EWorkFlowError(SNoPersonRights);
  if (!allowLocked && (row.Options & poLocked)) throw qrv::EWorkFlowError(SNameLocked);
}

// Guards the grid's own writing commands, which do not come through the command table's handlers.
// The needed right is derived from the posted Command, and a command that is neither a post nor a
// delete leaves it at 0 and passes at once.
void TpmPersons::CheckGridRights(TPersonImage* image, qrv::TXMLNodes* tree) {
  const AnsiString command = tree->GetValue("Command");
  Integer needed = 0;
  if (plat::AnsiSameText(command, "PostRecord"))
    needed = tree->GetBoolVal("NewRecord") ? prAdd : prChange;
  else if (plat::AnsiSameText(command, "DeleteRecord"))
    needed = prDelete;
  if (needed == 0) return;
  // An image without a context gives a null session, for which PersonRights returns 0, so the
  // change is refused.
  qrv::IClientSession* session = image->Context() ? image->Context()->Session() : nullptr;
  CheckRights(session, needed);
  const Integer key = qrv::AnsiStrToIntDef(tree->GetValue("RecordKey"), 0);
  // An added record has no stored person to look at, so the right alone decides. For a change or a
  // deletion the person named by RecordKey must also be reachable and not locked.
  if (needed != prAdd && key != 0) CheckPersonAccess(session, key, false);
}

// The IDs of a comma list; more than MaxCommandIDs of them are refused.
std::vector<Integer> TpmPersons::CommandIDs(qrv::IXMLRequest* request) {
  // The caller gets the whole list or an exception, never a shortened list, so a command is not
  // carried out for only the first part of an overlong request.
  std::vector<Integer> ids;
  if (!qrv::DistinctIDsFromCommaText(request->Get_Param("ID"), ids, MaxCommandIDs)) throw qrv::EWorkFlowError(STooManyPersons);
  return ids;
}

// ---- the grid

void TpmPersons::TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  // Columns are sent only when ObjType is 0; any other value gets just the type, rights and
  // archive switch set at the end.
  if (request->Get_IntPrm("ObjType") == 0) {
    // Section 100 is laid out as the dialog, with FcgDialog and DialogParamSet; section 101 as the
    // list, with FcgPersons and PersonsParamSet.
    const bool dialog = request->Get_IntPrm("SectionID") < FirstListSection;
    TComPtr<qrv::IXMLNodes> items = qrv::NodeInterface(result->NodeByName("Columns", true));
    (dialog ? FcgDialog : FcgPersons)->PackColumns(items.Get());
    TComPtr<qrv::IParamSettings> settings;
    // Parameter columns are added to the same node after the fixed ones. Without the settings
    // service or the parameter set the layout still goes out with the fixed columns.
    if (CheckInterface(settings) && settings) {
      const Integer set = settings->FindParamSet(dialog ? DialogParamSet : PersonsParamSet, plat::WordFalse);
      if (set != 0) settings->GetParamColumns(session, set, items.Get(), 1, 0);
    }
  }
  result->SetIntVal("ObjType", otPerson);
  // The client gets the raw mask, -1 meaning everything. It is information only: the writing
  // commands test the rights again on the server.
  result->SetIntVal("Rights", PersonRights(session));
  result->SetBoolVal("Archive", GetContext(session)->ShowArchiveList);
}

void TpmPersons::HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // The posted ID becomes the grid's current key before the request is handled, so the image works
  // from the row the client is on.
  CurrentPersonCommand(session, request);
  TPersonsContext* context = GetContext(session);
  // The flag lives in the session's context but is meant for this one request. It is therefore
  // cleared on both ways out, and the exception is passed on after the clearing, so that a failed
  // request does not leave it set.
  context->ImageForList = request->Get_IntPrm("Tag") == 1;
  try {
    FbmMain->HandleImageRequest(context, request);
  } catch (...) {
    context->ImageForList = false;
    throw;
  }
  context->ImageForList = false;
}

// Also called by HandleTableCommand and PersonTabCommand as a side step, so a section without a
// fitting image is passed over quietly instead of failing the whole request.
void TpmPersons::CurrentPersonCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TBookImage* image = nullptr;
  if (!FbmMain->CheckImage(GetContext(session), otPerson, request->Get_IntPrm("SectionID"), image)) return;
  // CheckImage hands out the base image type; only a cursor image has a current key, and other
  // kinds are left alone.
  if (auto* cursor = dynamic_cast<qrv::TCursorImage*>(image)) cursor->SetCurrentKey(request->Get_IntPrm("ID"));
}

// The posted tree's root text is the new selection of the grid.
void TpmPersons::ChangeSelectionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes tree;
  // When the posted tree cannot be loaded the present selection stays as it is, instead of being
  // replaced by an empty one.
  if (!LoadPostedTree(request, tree)) return;
  qrv::TBookImage* image = nullptr;
  if (!FbmMain->CheckImage(GetContext(session), otPerson, request->Get_IntPrm("SectionID"), image)) return;
  if (auto* cursor = dynamic_cast<qrv::TCursorImage*>(image)) cursor->ChangeSelection(tree.Content());
}

// ---- the dialog and the person's subdivision

bool TpmPersons::PersonInReach(qrv::IClientSession* session, Integer id) {
  // The quiet counterpart of CheckPersonAccess for commands that read: a zero ID, an unknown
  // person or an unreachable subdivision gives false and no exception. A lock plays no part, since
  // locked persons may be viewed.
  TPersonRow row;
  return id != 0 && ReadPerson(id, row) && CanReach(session, row.Group.Code());
}

// The common check of commands that write to one person. The right is tested before the person is
// read, and either refusal is thrown, so code after the call runs only when the change is allowed.
void TpmPersons::CheckPersonChange(qrv::IClientSession* session, Integer id) {
  CheckRights(session, prChange);
  CheckPersonAccess(session, id, false);
}

// The person's subdivision ID; 0 for a person the session may not reach.
Integer TpmPersons::VisibleDepartment(qrv::IClientSession* session, Integer id) {
  // An unknown person and an unreachable one both give 0, so the answer does not reveal which of
  // the two it was.
  return PersonInReach(session, id) ? GetPersonDepartment(id, plat::WordTrue) : 0;
}

// The subdivisions module answers the tree, opened at the person's
// subdivision unless the client names its own.
void TpmPersons::GroupTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IProjectModule> module;
  // The answer needs both the subdivisions service and its module interface, because the request
  // is handed on whole; if either is missing the command returns without a result.
  if (!CheckInterface(departs) || !departs ||
      !plat::SUCCEEDED(departs->QueryInterface(qrv::IProjectModule::IID, module.PPV())) || !module)
    return;
  const Integer id = request->Get_IntPrm("ObjRef");
  // Must be set before the request is handed on, since the other module reads it from there. With
  // ObjRef 12 and no Current, Current becomes that person's subdivision, or 0 if it is out of
  // reach; a Current sent by the client is kept.
  if (id != 0 && request->Get_IntPrm("Current") == 0) request->Set_IntPrm("Current", VisibleDepartment(session, id));
  // The client's object type is overwritten because the request is now answered by the
  // subdivisions module, for its own type.
  request->Set_IntPrm("ObjType", qrv::otDepartment);
  module->HandleRequest(session, request);
  if (id != 0) ResultNode(request)->SetIntVal("ObjRef", id);
}

void TpmPersons::DialogParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetValue("Title", "Сотрудники организации");
  result->SetValue("CLSID", PersonsDialogCLSID);
  result->SetValue("DlgType", "complex");
  const Integer id = request->Get_IntPrm("ObjRef");
  // NodeID is sent only when the client named a person, so a missing NodeID differs from the 0
  // given for a person out of reach.
  if (id != 0) result->SetIntVal("NodeID", VisibleDepartment(session, id));
}

void TpmPersons::PersonGroupCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  ResultNode(request)->SetIntVal("GroupID", VisibleDepartment(session, request->Get_IntPrm("ID")));
}

void TpmPersons::SearchPersonCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer number = request->Get_IntPrm("Number");
  // A number takes precedence: when one is given the text is not looked at, even if no person has
  // that number.
  if (number != 0) {
    const Integer id = FindByTabNumber(number, 0);
    // A person found but out of reach is answered like no match, with ID 0.
    ResultNode(request)->SetIntVal("ID", PersonInReach(session, id) ? id : 0);
    return;
  }
  const TFullName name = SplitFullName(request->Get_Param("Text"));
  // The search goes by surname first, so a text that yields none is answered with nothing.
  if (name.SurName.empty()) return;
  SearchPersons(name.SurName, name.FirstName, name.Patronymic, ResultNode(request), -1, session);
}

// ---- changes

void TpmPersons::MoveObjectsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const std::vector<Integer> ids = CommandIDs(request);
  if (ids.empty()) return;
  CheckRights(session, prChange);
  // The whole list is checked before the first person is moved, so one refused person stops the
  // command with nobody moved. Joining the two loops would leave a partly done move behind.
  for (const Integer id : ids) CheckPersonAccess(session, id, false);
  const Integer department = request->Get_IntPrm("GroupID");
  for (const Integer id : ids) SetPersonDepartment(id, department);
  ResultNode(request)->SetBoolVal("Result", true);
}

// A value sharing a bit with the options toggles them; else its bits are set.
void TpmPersons::SetOptionsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const std::vector<Integer> ids = CommandIDs(request);
  if (ids.empty()) return;
  CheckRights(session, prChange);
  // Locked persons are let through because the lock is itself one of the option bits; otherwise it
  // could never be taken off by this command. As with moves, all persons are checked before the
  // first change.
  for (const Integer id : ids) CheckPersonAccess(session, id, true);
  const Integer value = request->Get_IntPrm("Value");
  for (const Integer id : ids) {
    // Both holds end with each pass of the loop, so other users of the table can get in between
    // two persons of a long list.
    TDataReadHold read(FssPersons);
    void* rec = nullptr;
    if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) continue;
    TDataWriteHold write(FssPersons);
    // Read under the write hold, so that no other writer can change the options between this read
    // and the store below.
    const Integer options = FOptions->GetAsInteger(rec);
    // One shared bit is enough to toggle the whole value. Options 5 with value 4 become 1, and
    // options 1 with value 4 become 5; options 4 with value 6 share a bit and become 2, one bit
    // cleared and the other set.
    FOptions->SetAsInteger(rec, (options & value) != 0 ? options ^ value : options | value);
    FssPersons->ModifyRecord(rec);
  }
  ResultNode(request)->SetBoolVal("Result", true);
}

// ---- addresses: the person is GroupID, the slot Index (Type when set)

// The person a writing address command names, checked; 0 when the
// personnel records are not bound.
Integer TpmPersons::AddressPerson(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Callers write only for a non-zero result, so 0 stops them quietly, while a missing right, an
  // unreachable subdivision or a lock is thrown from CheckPersonChange.
  if (!FPersonParams) return 0;
  const Integer id = request->Get_IntPrm("GroupID");
  CheckPersonChange(session, id);
  return id;
}

void TpmPersons::PersonAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("GroupID");
  // Reading asks only that the person be in reach; no right to change persons is needed.
  if (!FPersonParams || !PersonInReach(session, id)) return;
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetIntVal("ID", FPersonParams->GetPersonAddress(request->Get_IntPrm("Index"), id));
  // The main-address flag is kept for the person as a whole and takes no slot, so it is the same
  // whichever Index was asked for.
  result->SetBoolVal("Checked", FPersonParams->GetAddressIsMain(id) != 0);
}

void TpmPersons::AddressIsMainCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (const Integer id = AddressPerson(session, request))
    FPersonParams->SetAddressIsMain(id, plat::ToWordBool(request->Get_BoolPrm("Checked")));
}

void TpmPersons::DeleteAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (const Integer id = AddressPerson(session, request)) FPersonParams->DeleteAddress(request->Get_IntPrm("Index"), id);
}

// Here ID is the address to store and GroupID the person, unlike most commands of this module,
// where ID names the person.
void TpmPersons::SetAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (const Integer id = AddressPerson(session, request))
    FPersonParams->SetPersonAddress(request->Get_IntPrm("Type"), id, request->Get_IntPrm("ID"));
}

void TpmPersons::AddressInfoCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  // ObjRef is read as text and converted, so an empty or non-numeric value gives address 0 instead
  // of an error.
  const Integer id = qrv::AnsiStrToIntDef(request->Get_Param("ObjRef"), 0);
  AnsiString type = request->Get_Param("Type");
  if (type.empty()) type = "0";
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetIntVal("ID", id);
  TComPtr<qrv::IAddress> addresses;
  // Without the address service the caption and values are left out, but the ID, module and type
  // still go back.
  if (CheckInterface(addresses) && addresses) {
    result->SetValue("Caption", addresses->GetAddressText(id));
    TComPtr<qrv::IXMLNodes> values = qrv::NodeInterface(result->NodeByName("Values", true));
    addresses->GetAddressValues(id, values.Get(), request->Get_IsJSON());
  }
  result->SetValue("Module", WebIdent());
  result->SetValue("Type", type);
}

// ---- the history of a dated column

namespace {

// The order is relied on: both history commands reach the columns by index, 0 for the row number,
// 1 for the date and 2 for the value.
constexpr const char* HistoryColumns[] = {"ID", "UsedDate", "ObjRef"};

// Returns an open, empty list owned by the caller. It carries rows in both directions:
// CheckHistory fills it for reading and takes its rows for writing.
plat::TOwned<qrv::TDataList> NewHistory() {
  plat::TOwned<qrv::TDataList> history(plat::Construct<qrv::TDataList>("History"));
  history->AddSectors({qrv::NewSector(HistoryColumns[0], qrv::sdtInt), qrv::NewSector(HistoryColumns[1], qrv::sdtInt),
                       qrv::NewSector(HistoryColumns[2], qrv::sdtInt)});
  history->Open();
  return history;
}

}  // namespace

// The parameter a column shows: parameter columns keep its short name as
// their origin, the others are named by their label.
AnsiString TpmPersons::HistoryParamName(const AnsiString& shortName, qrv::TDataField*& field) {
  // The field goes back through the reference and is null for an unknown column. Callers test the
  // field and not the name.
  field = qrv::FindDisplayLabelField(FssPersons, shortName);
  if (!field) return AnsiString();
  // A parameter column without an origin falls back to its label, like an ordinary column.
  return dynamic_cast<qrv::TParamObjectField*>(field) && !field->Origin().empty() ? field->Origin()
                                                                                 : field->DisplayLabel();
}

void TpmPersons::GetParamHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  qrv::TDataField* field = nullptr;
  const AnsiString name = HistoryParamName(request->Get_Param("ShortName"), field);
  if (!field || !PersonInReach(session, id)) return;
  plat::TOwned<qrv::TDataList> history = NewHistory();
  // The last argument gives the direction: with true the empty list is filled from the stored
  // history, while SetParamHistoryCommand passes false to store the rows it has built.
  CheckHistory(name, id, 0, history.get(), true);
  qrv::TParamObjectInfo info;
  {
    // The person's record is needed only to learn how the field shows its values. The hold ends
    // with this block, before the texts of the rows are made.
    TDataReadHold read(FssPersons);
    void* rec = nullptr;
    if (FssPersons->FindInt32KeyBuffer(id, rec)) qrv::ExtractFieldObjectInfo(field, rec, info);
  }
  info.Context = GetContext(session);
  qrv::TXMLNodes* result = ResultNode(request);
  qrv::TXMLNodes* items = result->NodeByName("Items", true);
  qrv::IRelation* relation = history.get();
  const TComPtr<qrv::ISector> date = relation->Get_Sector(1), value = relation->Get_Sector(2);
  for (Integer i = 0; i < relation->Get_RecordCount(); ++i) {
    plat::Pointer rec = relation->Get_Record(i);
    qrv::TXMLNodes* item = items->CreateNode("item");
    // One info serves all rows: only the value reference changes from row to row, while the
    // field's description and the context stay.
    info.ObjRef = value->Get_BufInteger(rec);
    item->SetIntVal("ObjRef", static_cast<Integer>(info.ObjRef));
    // Both texts are made for the row's own date and not for today, so a value is shown as it
    // stood when it came into force.
    item->SetValue("Text", qrv::GetParamObjectText(info, 1, date->Get_BufInteger(rec)));
    item->SetValue("EditVal", qrv::GetParamObjectText(info, 0, date->Get_BufInteger(rec)));
    item->SetAsDate("UsedDate", date->Get_BufInteger(rec));
  }
  // Only a field with a fixed choice sends Values, so that the client can offer the same choice
  // when a row is edited.
  if (info.PickList && info.PickList->Count() > 0) {
    qrv::TXMLNodes* values = result->NodeByName("Values", true);
    for (Integer i = 0; i < info.PickList->Count(); ++i)
      values->AddObjectValue(info.PickList->Strings(i), info.PickList->GetObjectValue(i));
  }
  result->SetAsDate("UsedDate", session ? session->GetUsedDate() : 0);
}

// The posted items replace the history as a whole, read before anything is written.
void TpmPersons::SetParamHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  qrv::TDataField* field = nullptr;
  const AnsiString name = HistoryParamName(request->Get_Param("ShortName"), field);
  // Without posted data the command stops here, since going on would replace the stored history
  // with an empty list.
  if (!field || !HasPostedData(request)) return;
  CheckPersonChange(session, id);
  qrv::TXMLNodes tree;
  LoadPostedTree(request, tree);
  plat::TOwned<qrv::TDataList> history = NewHistory();
  qrv::IRelation* relation = history.get();
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    qrv::TXMLNodes* item = tree.GetNode(i);
    relation->Append();
    // Rows are numbered from 1 in posted order; row numbers the client may have sent are not used.
    relation->Get_Sector(0)->Set_AsInteger(i + 1);
    relation->Get_Sector(1)->Set_AsInteger(item->GetAsDate("UsedDate"));
    relation->Get_Sector(2)->Set_AsInteger(item->GetIntVal("ObjRef"));
    relation->Post();
  }
  CheckHistory(name, id, 0, relation, false);
}

// ---- searching and the archive switches

namespace {

inline constexpr const char* SearchDialogName = "Persons\\SearchParams";
// Set as the item's short name in SearchDialog and looked up again by InitSearchCommand; the two
// must agree or the search text is never found.
inline constexpr const char* SearchItemName = "FIO";
// Records copied from the table at a time by the incremental search.
constexpr Integer SearchChunk = 256;
// The parameter type of a plain text.
constexpr Integer SearchItemType = 3;

}  // namespace

// The session's search dialog, given its one item when new; nil without
// the script machine.
TComPtr<qrv::IParamDialog> TpmPersons::SearchDialog(qrv::IClientSession* session) {
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, SearchDialogName, dialog) || !dialog)
    return TComPtr<qrv::IParamDialog>();
  // The tag tells a new dialog from one already set up: it is 0 at first and otPerson afterwards.
  // Without it each call would add another item to the session's dialog.
  if (dialog->GetTag() == 0) {
    TComPtr<qrv::IParamProperty> item;
    dialog->AddParam(item, AnsiString(), SearchItemType, 0, 0);
    if (item) {
      item->SetName("Ф. И. О. сотрудника");
      item->SetShortName(SearchItemName);
    }
    dialog->SetTag(otPerson);
  }
  return dialog;
}

void TpmPersons::SearchParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (TComPtr<qrv::IParamDialog> dialog = SearchDialog(session)) dialog->WriteDialog(request->CreateResult().Get());
}

// One step: the next person from Index on whose name with tab number and
// subdivision holds the dialog's text. The table is read a chunk at a time
// and the names are made after its lock is released; a stop of the
// session's search ends the step after the record being looked at.
void TpmPersons::InitSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // The number of records already passed, 0 for a new search. The client continues by sending back
  // the Index of the last hit.
  const Integer index = request->Get_IntPrm("Index");
  TPersonsContext* context = GetContext(session);
  Integer count = 0;
  {
    TDataReadHold read(FssPersons);
    count = FssPersons->RecordCount();
  }
  // After a hit on the last record Index equals the record count, so the next step ends here
  // without a result.
  if (index < 0 || index >= count) return;
  TComPtr<qrv::IParamDialog> dialog = SearchDialog(session);
  AnsiString text;
  // Without a dialog the loop does not run and the text stays empty, which ends the step below.
  for (Integer i = 0; dialog && i < dialog->GetCount(); ++i) {
    TComPtr<qrv::IParamProperty> item;
    dialog->GetItem(item, i);
    if (item && item->GetShortName() == SearchItemName) text = plat::AnsiUpperCase(item->GetText());
  }
  if (text.empty()) return;
  // Only the first step raises the flag. Later steps merely test it, so a stop that arrives
  // between two steps also ends the search.
  if (index == 0) context->Searching = true;
  if (!context->Searching) return;
  std::vector<TPersonRow> rows;
  // Persons share few subdivisions: each one's text is asked once a step.
  std::map<std::vector<Integer>, AnsiString> departments;
  // The subdivision text is cached under the values that make up the group, cut to Count so that
  // unused places do not split equal groups.
  auto nameOf = [&](const TPersonRow& row) {
    const std::vector<Integer> key(row.Group.Values.begin(), row.Group.Values.begin() + row.Group.Count);
    // try_emplace puts in an empty text only for a new key, so DepartmentText is called once for
    // each group and the stored text is used after that.
    auto [at, added] = departments.try_emplace(key);
    if (added) at->second = DepartmentText(row.Group);
    return PersonNameText(row, qrv::pnfTabNumber | qrv::pnfDepartment, 0, at->second);
  };
  // The loop has no condition of its own; it ends on a hit, on a stop or on an empty chunk.
  for (Integer first = index;; first += SearchChunk) {
    rows.clear();
    {
      TDataReadHold read(FssPersons);
      // The count is read anew for each chunk because the table may change while it is unlocked.
      // With 600 records and Index 300 the chunks are 300 to 555 and 556 to 599; the next start,
      // 812, lies past the end and gives no rows.
      const Integer last = std::min(FssPersons->RecordCount(), first + SearchChunk);
      for (Integer r = first; r < last; ++r) rows.push_back(RowOf(FssPersons->GetRecord(r)));
    }
    // The end of the table is answered without a Result, which is how the client learns that
    // nothing more was found.
    if (rows.empty()) return;
    for (size_t k = 0; k < rows.size(); ++k) {
      const TPersonRow& row = rows[k];
      // Unreachable persons are skipped before their name is made, so they neither match nor cost
      // a text.
      if (CanReach(session, row.Group.Code())) {
        const AnsiString name = nameOf(row);
        if (plat::AnsiUpperCase(name).find(text) != AnsiString::npos) {
          qrv::TXMLNodes* result = ResultNode(request);
          result->SetBoolVal("Result", true);
          result->SetIntVal("ObjRef", row.ID);
          result->SetValue("Name", name);
          // The record after the hit: with first 256 and k 3 the hit is record 259 and Index is
          // 260, so the next step does not find the same person again.
          result->SetIntVal("Index", first + static_cast<Integer>(k) + 1);
          return;
        }
      }
      if (!context->Searching) return;
    }
  }
}

// Only lowers the flag; a search step running in another request of the session sees it after its
// current record.
void TpmPersons::StopSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest*) {
  GetContext(session)->Searching = false;
}

void TpmPersons::ShowArchiveCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TRegistryHelper helper(Project());
  // If the user's settings cannot be opened the context is left alone too, so the session does not
  // show a state that was not stored.
  if (!helper.OpenUserPath(session, PersonsSettingsPath)) return;
  const bool value = request->Get_BoolPrm("Value");
  helper.WriteBoolean(ArchiveListEntry, value);
  GetContext(session)->ShowArchiveList = value;
}

void TpmPersons::ContextMenuCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (request->Get_IntPrm("ObjType") != otPerson) return;
  qrv::TXMLNodes* item = ResultNode(request)->NodeByName("Items", true)->CreateNode("Item");
  item->SetValue("Caption", "Показывать Архив личных карточек");
  AnsiString image = "0";
  TComPtr<qrv::IResources> resources;
  // Only a client that sends JSON gets an image file; others keep the 0 set above.
  if (request->Get_IntPrm("JSON") != 0 && CheckInterface(resources) && resources)
    image = resources->GetImageFile(qrv::ImageListMain, 0, nullptr);
  item->SetValue("Image", image);
  item->SetIntVal("ID", 0);
  item->SetBoolVal("Enabled", true);
  // The mark shows the dialog's switch, the one ContextMenuActionCommand turns, and not the list's
  // switch reported by TableLayoutCommand.
  item->SetBoolVal("Checked", GetContext(session)->ShowArchiveDialog);
}

void TpmPersons::ContextMenuActionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (request->Get_IntPrm("ObjType") != otPerson) return;
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenUserPath(session, PersonsSettingsPath)) {
    TPersonsContext* context = GetContext(session);
    // The action carries no value: each call turns the switch over, and a second one restores it.
    // The new state goes to the context and to the user's settings together.
    context->ShowArchiveDialog = !context->ShowArchiveDialog;
    helper.WriteBoolean(ArchiveDialogEntry, context->ShowArchiveDialog);
  }
  ResultNode(request)->SetBoolVal("NeedRefresh", true);
}

}  // namespace persons
