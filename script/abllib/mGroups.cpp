/*
 * Sets up the two tables behind object groups, guards writes to them, and turns a script type
 * number into a group, its parent type and the module that owns that type. Construction goes from
 * the query manager to the tables bound to it, then to the record manager that serves them and the
 * event handlers. The data-opened event brings the table structure up to date and opens the
 * tables, and the data-closing event shuts them again. A look-up takes GroupTypeBase off the type,
 * finds the group row by its number, and uses the row's ID to reach the member table. Inserted and
 * modified group rows pass through CheckGroupRow.
 */
#include "mGroups.h"

#include "DataMan.h"
#include "DataManScript.h"
#include "FieldKinds.h"
#include "PrjDataMan.h"
#include "QueryMan.h"
#include "RecordManager.h"
#include "XMLTree.h"
#include "mABLLib.h"

namespace abllib {

namespace {

// The ~ names match the fields that CreateTables adds. Module is not among them because it is a
// calculated field with no column in the table.
const char* const ObjectGroupsScript =
    "[DeleteData]\r\n"
    "{delete from ObjectGroups where ID = ~ID}\r\n"
    "\r\n"
    "[InsertData]\r\n"
    "{insert into ObjectGroups\r\n"
    "  (ID, ObjTypeNo, ParentType, ObjTypeName, CLSID)\r\n"
    "  values\r\n"
    "  (~ID, ~ObjTypeNo, ~ParentType, ~ObjTypeName, ~CLSID)}\r\n"
    "\r\n"
    "[ModifyData]\r\n"
    "{update ObjectGroups set\r\n"
    "  ObjTypeNo = ~ObjTypeNo,\r\n"
    "  ParentType = ~ParentType,\r\n"
    "  ObjTypeName = ~ObjTypeName,\r\n"
    "  CLSID = ~CLSID\r\n"
    "where\r\n"
    "  ID = ~ID}\r\n"
    "\r\n"
    "[PumpData]\r\n"
    "{select * from ObjectGroups}\r\n";

const char* const ObjGroupValuesScript =
    "[DeleteData]\r\n"
    "{delete from ObjGroupValues where ID = ~ID}\r\n"
    "\r\n"
    "[InsertData]\r\n"
    "{insert into ObjGroupValues\r\n"
    "  (ID, GroupID, ObjValue)\r\n"
    "  values\r\n"
    "  (~ID, ~GroupID, ~ObjValue)}\r\n"
    "\r\n"
    "[ModifyData]\r\n"
    "{update ObjGroupValues set\r\n"
    "  GroupID = ~GroupID,\r\n"
    "  ObjValue = ~ObjValue\r\n"
    "where\r\n"
    "  ID = ~ID}\r\n"
    "\r\n"
    "[PumpData]\r\n"
    "{select * from ObjGroupValues}\r\n";

// Serves both the field in CreateTables and the column in CheckTables, so that the two widths stay
// equal.
constexpr Integer ObjTypeNameSize = 32;

// The order argument matters beyond sorting: GroupRowByNumber passes a bare number without a field
// name, so the group table must be ordered by ObjTypeNo.
qrv::TDataManager* NewGroupTable(TpmGroups* owner, qrv::TQueryManager* query, const char* table, const char* order,
                                 const char* script) {
  auto* dm = plat::Construct<qrv::TDataManager>(owner);
  dm->SetName(AnsiString("ss") + table);
  dm->SetTableName(table);
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  dm->SetIndexFieldNames(order);
  dm->Script()->SetScriptText(script);
  return dm;
}

// Writes the wanted structure into memory and hands it to the query manager. The stream stands at
// its end after writing, so it is set back to 0 before it is read.
void CheckTable(qrv::TQueryManager* query, const char* table, const std::vector<qrv::TStructureField>& fields) {
  plat::TMemoryStream structure;
  qrv::WriteTableRecord(&structure, table, fields);
  structure.SetPosition(0);
  query->CheckStructure(&structure);
}

}  // namespace

TpmGroups::TpmGroups(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(GroupsModuleID);
  // The tables are made when missing before they are read, so the module
  // opens them itself once its query manager is bound.
  SetOptions(qrv::TModuleOptions{});
  // Must exist before CreateTables runs, because both tables are given this pointer there.
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(1);
  CreateTables();
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetGetAllFields(false);
  // Object type 1 is the group table and 2 the member table; other numbers get nullptr. The
  // members are read at call time, after CreateTables has filled them.
  FrmMain->OnGetDataMan = [this](qrv::TClientContext*, Integer objType) -> qrv::TDataManager* {
    switch (objType) {
      case 1: return FssObjectGroups;
      case 2: return FssObjGroupValues;
    }
    return nullptr;
  };
  // Tests the right for the two writing commands and lets other commands through. A missing
  // context becomes a null session, which CheckConfigurationRight refuses by raising.
  FrmMain->OnCheckRequest = [](qrv::TClientContext* context, Integer, qrv::TDataManager*, qrv::TXMLNodes* tree) {
    const AnsiString command = tree->GetValue("Command");
    if (plat::AnsiSameText(command, "PostRecord") || plat::AnsiSameText(command, "DeleteRecord"))
      CheckConfigurationRight(context ? context->Session() : nullptr, "Недостаточно прав для изменения групп объектов");
  };
  // Tables are opened and closed as a pair, so look-ups that go from a group to its members find
  // both in the same state.
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maDataOpened) CheckTables();
    if (action == qrv::maDataClosing)
      for (qrv::TDataManager* dm : {FssObjectGroups, FssObjGroupValues}) dm->SetActive(false);
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  AssignScriptEvents();
  AssignObjectEvents();
  AssignFieldTexts();
}

void TpmGroups::CreateTables() {
  FssObjectGroups = NewGroupTable(this, FqmMain, "ObjectGroups", "ObjTypeNo", ObjectGroupsScript);
  FGroupID = qrv::AddDataField<qrv::TAutoIncDataField>(FssObjectGroups, "ID");
  FObjTypeNo = qrv::AddDataField<qrv::TIntegerDataField>(FssObjectGroups, "ObjTypeNo");
  FObjTypeNo->SetAlignment(qrv::taCenter);
  FParentType = qrv::AddDataField<qrv::TIntegerDataField>(FssObjectGroups, "ParentType");
  FObjTypeName = qrv::AddDataField<qrv::TStringDataField>(FssObjectGroups, "ObjTypeName", ObjTypeNameSize);
  FCLSID = qrv::AddDataField<qrv::TIntegerDataField>(FssObjectGroups, "CLSID");
  FModule = qrv::AddDataField<qrv::TStringDataField>(FssObjectGroups, "Module");
  FModule->SetCalculated(true);
  // A row being deleted skips the check, so a group can be removed whatever its values are. For
  // the other two states an exception from CheckGroupRow leaves through this handler.
  FssObjectGroups->OnChangeRecord = [this](qrv::TDataManager*, void* row, Integer status, qrv::TSessionContext*) {
    if (status == qrv::rsInserted || status == qrv::rsModified) CheckGroupRow(row);
  };

  // Ordering by GroupID and then ID keeps the members of one group together, in the order of their
  // IDs.
  FssObjGroupValues = NewGroupTable(this, FqmMain, "ObjGroupValues", "GroupID;ID", ObjGroupValuesScript);
  qrv::AddDataField<qrv::TAutoIncDataField>(FssObjGroupValues, "ID");
  FValueGroupID = qrv::AddDataField<qrv::TIntegerDataField>(FssObjGroupValues, "GroupID");
  auto* value = qrv::AddDataField<qrv::TPrjTypeField>(FssObjGroupValues, "ObjValue");
  value->SetStrGUID(AnsiString());
  value->SetDisplayWidth(20);
  FObjValue = value;
}

void TpmGroups::CheckTables() {
  // Without a query manager behind FqmMain there is nothing to check the structure against, and
  // the tables stay closed.
  if (!FqmMain->QueryManager()) return;
  CheckTable(FqmMain, "ObjectGroups",
             {{"ID", plat::ftAutoInc, 0}, {"ObjTypeNo", plat::ftInteger, 0}, {"ParentType", plat::ftInteger, 0},
              {"ObjTypeName", plat::ftString, ObjTypeNameSize}, {"CLSID", plat::ftInteger, 0}});
  CheckTable(FqmMain, "ObjGroupValues",
             {{"ID", plat::ftAutoInc, 0}, {"GroupID", plat::ftInteger, 0}, {"ObjValue", plat::ftInteger, 0}});
  // Comes after both structure checks, since opening reads tables that may not have existed before
  // them.
  for (qrv::TDataManager* dm : {FssObjectGroups, FssObjGroupValues}) dm->SetActive(true);
}

// ---- looking up groups

void* TpmGroups::GroupRowByID(Integer id) {
  void* row = nullptr;
  return FssObjectGroups->FindInt32KeyBuffer(id, row) ? row : nullptr;
}

void* TpmGroups::GroupRowByNumber(Integer number) {
  void* row = nullptr;
  return FssObjectGroups->FindInt32OrderBuffer(number, row) ? row : nullptr;
}

bool TpmGroups::IsGroupType(Integer objType) {
  // Type 7005 looks for group number 5. Type 7000 is no group, because numbers begin at 1, and the
  // comparison also spares smaller types the look-up.
  return objType > GroupTypeBase && GroupRowByNumber(objType - GroupTypeBase) != nullptr;
}

AnsiString TpmGroups::GroupModuleClass(const void* row) {
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return AnsiString();
  plat::TGUID clsid{};
  // The row holds a reference number, not the identifier itself. If the configurator leaves clsid
  // at its initial value the text is empty, which FindGroupModule treats as having no owner.
  configurator->GetCLSIDOfRef(clsid, FCLSID->GetAsInteger(row));
  return clsid == plat::TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

TObjectGroup TpmGroups::FindGroupModule(Integer objType) {
  // Held to the end of the method, because row is read again after the parent check and after the
  // module is bound.
  qrv::TDataReadHold read(FssObjectGroups);
  const void* row = GroupRowByNumber(objType - GroupTypeBase);
  if (!row) return {};
  const Integer parentType = FParentType->GetAsInteger(row);
  // A group of a group would hand the call on again, maybe in a circle.
  if (IsGroupType(parentType)) return {};
  const AnsiString clsid = GroupModuleClass(row);
  TObjectGroup group;
  // Returns a fresh value instead of group, so that a failed binding gives ID -1 and no module.
  if (clsid.empty() || !CheckModule(plat::StringToGUID(clsid), group.Module) || !group.Module) return {};
  group.ID = FGroupID->GetAsInteger(row);
  group.ParentType = parentType;
  return group;
}

bool TpmGroups::ValueInGroup(plat::Int64 groupType, Integer value) {
  // The range is tested in 64 bits before the cast below, so a large script value cannot wrap into
  // a valid number. The highest type accepted is 7000 + 58535 = 65535.
  if (groupType <= GroupTypeBase || groupType > GroupTypeBase + MaxGroupNumber) return false;
  Integer group = -1;
  {
    // The block ends this lock before the member table is locked, so the two are not held together
    // here. Only the copied ID is carried out of it.
    qrv::TDataReadHold read(FssObjectGroups);
    if (const void* row = GroupRowByNumber(static_cast<Integer>(groupType - GroupTypeBase))) group = FGroupID->GetAsInteger(row);
  }
  if (group == -1) return false;
  qrv::TDataReadHold read(FssObjGroupValues);
  void* member = nullptr;
  // Both fields must match one row; the row itself is not used, just whether it was found.
  return FssObjGroupValues->SearchBuffer("GroupID;ObjValue", qrv::TDataManager::Values({group, value}), member);
}

// ---- writes through the grid

void TpmGroups::CheckGroupRow(const void* row) {
  const Integer number = FObjTypeNo->GetAsInteger(row);
  if (number < 1 || number > MaxGroupNumber)
    throw plat::Exception("Номер группы объектов должен быть от 1 до " + std::to_string(MaxGroupNumber));
  const Integer id = FGroupID->GetAsInteger(row);
  const Integer parentType = FParentType->GetAsInteger(row);
  // Goes through all the rows because each may break either of two rules: it may have the same
  // number, or it may be the group that this row names as its parent.
  for (Integer i = 0; i < FssObjectGroups->RecordCount(); ++i) {
    const void* other = FssObjectGroups->GetRecord(i);
    // Passes over the row itself and a stored row with the same ID, so that saving a group with
    // its number unchanged does not clash with itself.
    if (other == row || FGroupID->GetAsInteger(other) == id) continue;
    if (FObjTypeNo->GetAsInteger(other) == number)
      throw plat::Exception("Группа объектов с номером " + std::to_string(number) + " уже есть");
    // If another group has number 5, its script type is 7005, and a row with parent type 7005 is
    // refused.
    if (FObjTypeNo->GetAsInteger(other) + GroupTypeBase == parentType)
      throw plat::Exception("Родительский тип группы объектов не может быть группой объектов");
  }
  // The loop passes over the row itself, so a group naming its own type, such as number 5 with
  // parent 7005, is caught here.
  if (number + GroupTypeBase == parentType)
    throw plat::Exception("Родительский тип группы объектов не может быть группой объектов");
}

}  // namespace abllib
