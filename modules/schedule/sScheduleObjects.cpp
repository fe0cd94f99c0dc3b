// The framework's object protocol for the module's types: names and texts of
// time ranges, time values and work modes, the work modes a session may
// pick, the last code below a mode's code, and the option bits of each
// type.
#include "mSchedule.h"

#include "DataMan.h"
#include "DepartsX.h"
#include "Levels.h"

namespace schedule {

using qrv::TDataReadHold;

namespace {

// The framework's option bits of the module's types.
constexpr Integer TimeTypeOptions = 6;
constexpr Integer WorkModeOptions = 7;

}  // namespace

void TpmSchedule::AssignObjectEvents() {
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    return ObjectName(info);
  };
  OnSetObjectName = [](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                       const AnsiString& text, qrv::IXMLNodes*) -> plat::NativeInt {
    if (objType == otTimeRange) {
      qrv::TTimeRange range;
      range.SetText(text);
      return range.TimeRange;
    }
    if (objType == otTimeValue) {
      qrv::TLongTime time;
      time.SetStrTime(text);
      return time.AsInteger();
    }
    return -1;
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) {
    return info.ObjType == otWorkMode && VisibleModes(session, values);
  };
  OnLastObjectValue = [this](qrv::TProjectModule*, Integer objType, plat::NativeInt value) {
    return objType == otWorkMode ? LastModeValue(static_cast<Integer>(value)) : value;
  };
  OnObjectOptions = [](qrv::TProjectModule*, Integer objType) {
    if (objType == otTimeRange || objType == otTimeValue) return TimeTypeOptions;
    return objType == otWorkMode ? WorkModeOptions : 0;
  };
}

AnsiString TpmSchedule::ObjectName(qrv::TObjectValueInfo& info) {
  const auto value = static_cast<Integer>(info.ObjID);
  switch (info.ObjType) {
    case otTimeRange: return AsTimeRange(value).Text();
    case otTimeValue: {
      qrv::TLongTime time;
      time.SetInteger(value);
      return time.FullText();
    }
    case otWorkMode: {
      TDataReadHold hold(FssWorkModes);
      void* rec = nullptr;
      return FssWorkModes->FindInt32KeyBuffer(value, rec) ? FModes.Name->GetAsString(rec) : AnsiString();
    }
    default: return AnsiString();
  }
}

// A mode of a subdivision shows to the users of that subdivision only; the
// subdivisions module is asked once the table is let go.
bool TpmSchedule::VisibleModes(qrv::IClientSession* session, qrv::IAnsiStrings* values) {
  struct TMode {
    AnsiString Name;
    Integer ID = 0;
    Integer Org = 0;
  };
  std::vector<TMode> modes;
  {
    TDataReadHold hold(FssWorkModes);
    for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
      void* rec = FssWorkModes->GetRecord(i);
      modes.push_back({FModes.Name->GetAsString(rec), FModes.ID->GetAsInteger(rec),
                       FModes.OrgTypeCls->GetAsInteger(rec)});
    }
  }
  TComPtr<qrv::IDepartments> departs;
  const bool restricted = CheckInterface(departs) && departs;
  for (const TMode& mode : modes)
    if (values && (mode.Org == 0 || !restricted || departs->IsUserOfDepartment(session, mode.Org, plat::WordTrue)))
      values->AddObjRef(mode.Name, mode.ID);
  return true;
}

plat::NativeInt TpmSchedule::LastModeValue(Integer modeID) {
  TDataReadHold hold(FssWorkModes);
  void* rec = nullptr;
  if (!FssWorkModes->FindInt32KeyBuffer(modeID, rec)) return 0;
  return qrv::GetLastCode(FModes.Code->GetAsInteger(rec), FWorkModeLevels);
}

}  // namespace schedule
