// What the staff module says of objects other modules own or type: a
// rendering found from a typed text, whether a person, a subdivision, a
// position title or a parameter value may be deleted while the staff
// refers to it, and the new key of such an object after a merge.
#include "mStaff.h"

#include <algorithm>

#include "DataMan.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "FormatText.h"
#include "PersonalX.h"
#include "XMLTree.h"

namespace staff {

namespace {

const char* const SPersonHasRenderings = "У сотрудника имеются назначения на должность (Штатное расписание)";
const char* const SDepartmentHasPositions = "Имеются должности в подразделении (Штатное расписание)";
const char* const SPositionTitleUsed = "Список должностей на подразделениях (Штатное расписание)";
const char* const SParamValueUsed = "Параметры должностей на подразделениях (Штатное расписание)";

// Options of rendering types: typed in as text.
constexpr Integer RenderingTypeOptions = 1;


// The rows of the table whose column holds the key, under the caller's hold.
bool AnyRowHolds(qrv::TDataManager* table, qrv::TDataField* field, Integer key) {
  for (Integer i = 0; i < table->RecordCount(); ++i)
    if (field->GetAsInteger(table->GetRecord(i)) == key) return true;
  return false;
}

}  // namespace

void TpmStaff::AssignObjectEvents() {
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes* values) -> plat::NativeInt {
    return RenderingFromText(session, objType, text, values);
  };
  OnValidateObject = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt oldKey,
                            plat::NativeInt newKey, qrv::IXMLNodes* info) {
    if (newKey == oldKey) return true;
    if (newKey == 0) return MayDelete(objType, static_cast<Integer>(oldKey), info);
    ReKey(objType, static_cast<Integer>(oldKey), static_cast<Integer>(newKey));
    return true;
  };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) {
    return IsRenderingType(objType) ? RenderingTypeOptions : 0;
  };
}

// ---- typed texts

// The renderings from the working date on of the persons the text names,
// each described; one candidate is the answer, several are listed in the
// node for the user to choose.
plat::NativeInt TpmStaff::RenderingFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                            qrv::IXMLNodes* values) {
  if (!IsRenderingType(objType) || !values || values->Get_Tag() != 0) return -1;
  TComPtr<qrv::IPersonal> personal;
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> candidates;
  if (!CheckInterface(personal) || !personal || !CheckInterface(departs) || !departs ||
      !values->GetParamList(candidates) || !candidates)
    return -1;
  TComPtr<qrv::IAnsiStrings> persons;
  personal->FindPersons(text, persons, objType - otRendering, nullptr);
  TStaffContext* context = GetContext(session);
  const Integer date = context->WorkingDate();
  for (Integer i = 0; persons && i < persons->Get_Count(); ++i) {
    const auto person = static_cast<Integer>(persons->Get_ObjRef(i));
    const AnsiString caption =
        plat::Format("[%s] %s", {personal->GetTabNumber(person), personal->GetPersonName(person, 0, 0)});
    for (Integer rendering : GetPersonRenderingsForRange(context, person, date, 0)) {
      TRendRow row;
      if (!ReadRendering(rendering, row)) continue;
      const Integer appointment = GetRenderingAppointment(rendering, date);
      const Integer department = GetAppointmentDepartment(appointment);
      if (session && !session->CheckOrgAccess(departs->GetDepartmentInfo(department, nullptr), 1)) continue;
      const AnsiString description = RenderingDescription(caption, appointment, department, row, session);
      if (!description.empty()) candidates->AddObjRef(description, rendering);
    }
  }
  if (candidates->Get_Count() != 1) return -1;
  const plat::NativeInt found = static_cast<plat::NativeInt>(candidates->Get_ObjRef(0));
  candidates->Clear();
  return found;
}

// ---- objects of other modules

// The columns of positions that hold values of the object type.
std::vector<qrv::TDataField*> TpmStaff::ParamColumnsOf(Integer objType) {
  std::vector<qrv::TDataField*> fields;
  for (Integer i = 0; i < FssAppointments->FieldCount(); ++i) {
    auto* param = dynamic_cast<qrv::TParamObjectField*>(FssAppointments->GetField(i));
    if (param && param->ParamObjType() == objType) fields.push_back(param);
  }
  return fields;
}

bool TpmStaff::MayDelete(Integer objType, Integer key, qrv::IXMLNodes* info) {
  const char* refusal = nullptr;
  if (IsPersonType(objType)) {
    TDataReadHold hold(FssRenderings);
    Integer first = 0, last = -1;
    if (FssRenderings->GetInt32Scope(key, first, last) && last >= first) refusal = SPersonHasRenderings;
  } else if (objType == otDepartment || objType == otPositionClass) {
    TDataReadHold hold(FssAppointments);
    if (AnyRowHolds(FssAppointments, objType == otDepartment ? FApp.UnitID : FApp.Name, key))
      refusal = objType == otDepartment ? SDepartmentHasPositions : SPositionTitleUsed;
  } else if (FssAppointments->Active()) {
    const std::vector<qrv::TDataField*> fields = ParamColumnsOf(objType);
    TDataReadHold hold(FssAppointments);
    if (std::any_of(fields.begin(), fields.end(), [&](qrv::TDataField* f) { return AnyRowHolds(FssAppointments, f, key); }))
      refusal = SParamValueUsed;
  }
  if (!refusal) return true;
  if (info) info->Set_Content(refusal);
  return false;
}

// Every row that refers to the old key is given the new one and written.
void TpmStaff::ReKey(Integer objType, Integer oldKey, Integer newKey) {
  qrv::TDataManager* table = FssAppointments;
  std::vector<qrv::TDataField*> fields;
  if (IsRenderingType(objType)) {
    table = FssRendHistory;
    fields = {FHst.RenderingID};
  } else if (objType == otPerson) {
    table = FssRenderings;
    fields = {FRnd.PersonID};
  } else if (objType == otPositionClass) {
    fields = {FApp.Name};
  } else {
    fields = ParamColumnsOf(objType);
  }
  if (fields.empty()) return;
  {
    TDataWriteHold hold(table);
    // The rows are found first: a changed key moves its row in the index.
    std::vector<void*> rows;
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      void* rec = table->GetRecord(i);
      for (qrv::TDataField* field : fields)
        if (field->GetAsInteger(rec) == oldKey) {
          rows.push_back(rec);
          break;
        }
    }
    for (void* rec : rows) {
      for (qrv::TDataField* field : fields)
        if (field->GetAsInteger(rec) == oldKey) field->SetAsInteger(rec, newKey);
      Require(table->ModifyRecord(rec), table);
    }
  }
  if (table == FssRendHistory) ResetRendHistoryCache();
}

}  // namespace staff
