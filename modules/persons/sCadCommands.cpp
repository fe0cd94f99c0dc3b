// The web commands of the personnel records ("cadres"): the kin dialog,
// grid and list, and a person's work ranges with the values of the
// parameters kept per range.
//
// Changes need what changes of persons need (the persons directory of this
// library decides: rights on persons and the person within the session's
// reach). A change of the work ranges is read and checked whole before
// anything is written, and is then written as one transaction.
#include "mCadres.h"

#include "ConfigX.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "ParamValue.h"
#include "ProjectX.h"
#include "SysUtils.h"
#include "XMLRequest.h"
#include "mPersons.h"

namespace persons {

const char* const SBadWorkRanges = "Неверные даты периодов работы";

namespace {

inline constexpr const char* WorkRangeParamSet = "Кадровый учет\\Периоды работы";
inline constexpr const char* KinDialogCLSID = "{D828B658-CBC4-46E4-A512-1E27F7C9BCBA}";
inline constexpr const char* PeriodDialogCLSID = "{C525B0F8-232B-4136-A5F2-AB22C77F55F0}";
// Data types whose values the framework names itself.
constexpr Integer FirstFrameworkType = 7, LastFrameworkType = 12;

}  // namespace

// One parameter shown beside each work range.
struct TRangeParam {
  Integer NameID = 0;
  AnsiString FieldName;
  AnsiString Module;
  Integer DataType = 0;
};

// A posted range with the values of its parameters.
struct TPostedRange {
  TWorkRange Range;
  std::vector<Integer> Values;  // by parameter, -1: delete
};

void TpmCadres::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

bool TpmCadres::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using THandler = void (TpmCadres::*)(qrv::IClientSession*, qrv::IXMLRequest*);
  static const std::pair<const char*, THandler> commands[] = {
      {"GetDialogParams", &TpmCadres::DialogParamsCommand},
      {"GetTableLayout", &TpmCadres::TableLayoutCommand},
      {"HandleTable", &TpmCadres::HandleTableCommand},
      {"GetPersonChildren", &TpmCadres::PersonChildrenCommand},
      {"HandleWorkRanges", &TpmCadres::WorkRangesCommand},
      {"GetWorkRangesLayout", &TpmCadres::WorkRangesLayoutCommand},
      {"SetWorkRanges", &TpmCadres::SetWorkRangesCommand},
  };
  return RunModuleCommand(this, commands, session, request);
}

// The persons directory of this library. False when another one is bound:
// it cannot say who may reach a person, so only the administrator may.
bool TpmCadres::Directory(TpmPersons*& directory) {
  directory = nullptr;
  TComPtr<qrv::IPersonal> personal;
  if (!CheckInterface(personal) || !personal) return true;
  directory = dynamic_cast<TpmPersons*>(personal.Get());
  return directory != nullptr;
}

bool TpmCadres::PersonVisible(qrv::IClientSession* session, Integer personID) {
  TpmPersons* directory = nullptr;
  if (!Directory(directory)) return !session || session->IsAdmin();
  return !directory || directory->PersonInReach(session, personID);
}

void TpmCadres::CheckPersonChange(qrv::IClientSession* session, Integer personID) {
  TpmPersons* directory = nullptr;
  if (!Directory(directory) && session && !session->IsAdmin()) throw qrv::EWorkFlowError(SNoPersonRights);
  if (directory) directory->CheckPersonChange(session, personID);
}

void TpmCadres::DialogParamsCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  const Integer type = request->Get_IntPrm("ObjType");
  if (type != otKin && type != otServiceLength) return;
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetValue("Title", type == otKin ? "Дети сотрудников" : "Период времени");
  result->SetValue("CLSID", type == otKin ? KinDialogCLSID : PeriodDialogCLSID);
  const Integer kin = request->Get_IntPrm("ObjRef");
  if (type != otKin || kin == 0) return;
  qrv::TDataReadHold read(FssKin);
  void* rec = nullptr;
  if (FssKin->FindInt32KeyBuffer(kin, rec) && rec) result->SetIntVal("PersonID", FKinPersonID->GetAsInteger(rec));
}

void TpmCadres::TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> columns = qrv::NodeInterface(ResultNode(request)->NodeByName("Columns", true));
  FcgKin->PackColumns(columns.Get());
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  const Integer set = settings->FindParamSet(KinParamSet, plat::WordFalse);
  if (set != 0) settings->GetParamColumns(session, set, columns.Get(), 1, 0);
}

// The kin grid of a person (the image's group); changes are the person's.
void TpmCadres::HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes tree;
  if (LoadPostedTree(request, tree)) {
    const AnsiString command = tree.GetValue("Command");
    if (plat::AnsiSameText(command, "PostRecord") || plat::AnsiSameText(command, "DeleteRecord"))
      CheckPersonChange(session, request->Get_IntPrm("GroupID"));
  }
  FbmMain->HandleImageRequest(GetContext(session), request);
}

void TpmCadres::PersonChildrenCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer person = request->Get_IntPrm("PersonID");
  if (!PersonVisible(session, person)) return;
  const std::vector<Integer> kin = KinOfPerson(person);
  if (kin.empty()) return;
  qrv::TXMLNodes* result = ResultNode(request);
  for (const Integer id : kin) result->AddObjectValue(GetKinName(id, 0), id);
}

// The parameters kept per range, as the settings describe them.
std::vector<TRangeParam> TpmCadres::RangeParams(qrv::IClientSession* session) {
  std::vector<TRangeParam> params;
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return params;
  const Integer set = settings->FindParamSet(WorkRangeParamSet, plat::WordFalse);
  if (set == 0) return params;
  qrv::TXMLNodes tree;
  settings->GetParamColumns(session, set, qrv::NodeInterface(&tree).Get(), 0, 0);
  qrv::TSessionContext* context = GetContext(session);
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    qrv::TXMLNodes* item = tree.GetNode(i);
    params.push_back({FValNameID->IDFromString(item->GetValue("ShortName"), context), item->GetValue("FieldName"),
                      item->GetValue("Module"), static_cast<Integer>(item->GetIntVal("DataType"))});
  }
  return params;
}

void TpmCadres::WorkRangesLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamSettings> settings;
  qrv::TXMLNodes* columns = ResultNode(request)->NodeByName("Columns", true);
  columns->SetIsGroup(true);
  if (!CheckInterface(settings) || !settings) return;
  const Integer set = settings->FindParamSet(WorkRangeParamSet, plat::WordFalse);
  if (set != 0) settings->GetParamColumns(session, set, qrv::NodeInterface(columns).Get(), 0, 0);
}

// The display text of a range parameter's value; empty when nobody names it.
AnsiString TpmCadres::RangeValueText(qrv::IClientSession* session, const TRangeParam& param, Integer value) {
  TComPtr<qrv::IProjectModule> module;
  if (!param.Module.empty() && GetWebModule(param.Module.c_str(), module) && module)
    return module->GetObjectName(session, param.DataType, value, 0, 0);
  if (param.DataType < FirstFrameworkType || param.DataType > LastFrameworkType) return AnsiString();
  qrv::TParamObjectInfo info;
  info.Context = GetContext(session);
  info.DataType = param.DataType;
  info.ObjRef = value;
  return qrv::GetParamObjectText(info, true);
}

void TpmCadres::WorkRangesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer person = request->Get_IntPrm("PersonID");
  qrv::TXMLNodes* items = ResultNode(request)->NodeByName("Items", true);
  items->SetIsGroup(true);
  if (!PersonVisible(session, person)) return;
  const std::vector<TRangeParam> params = RangeParams(session);
  TDateList ranges;
  LoadWorkRanges(person, ranges);
  for (Integer i = 0; i < ranges.Count(); ++i) {
    const TWorkRange& range = ranges[i];
    qrv::TXMLNodes* item = items->CreateNode("Item");
    item->SetIntVal("ID", i + 1);
    if (range.First > 0) item->SetAsDate("First", range.First);
    if (range.Final > 0) item->SetAsDate("Final", range.Final);
    const Integer packed = PackRange(range);
    for (const TRangeParam& param : params) {
      Integer value = 0;
      if (!GetPersonParam(param.NameID, 0, person, packed, value)) continue;
      qrv::TXMLNodes* field = item->CreateNode("Field");
      field->SetValue("FieldName", param.FieldName);
      field->SetIntVal("Value", value);
      const AnsiString text = RangeValueText(session, param, value);
      if (!text.empty()) field->SetValue("Text", text);
    }
  }
}

namespace {

// A range date as posted: an ISO date from a JSON client, else an integer;
// 0 when not given. Raises on anything unreadable.
Integer PostedDate(qrv::TXMLNodes* item, const char* name, bool json) {
  const AnsiString text = item->GetValue(name);
  if (text.empty()) return 0;
  Integer value = 0;
  if (json) {
    // The date part must be there as written: "yyyy-mm-dd", a time may follow.
    const bool shaped = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                        std::all_of(text.begin(), text.begin() + 10, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    try {
      if (!shaped) throw plat::EConvertError(SBadWorkRanges);
      value = qrv::ISO8601ToDate(text);
    } catch (const plat::EConvertError&) {
      throw qrv::EWorkFlowError(SBadWorkRanges);
    }
  } else if (!plat::TryStrToInt(text, value)) {
    throw qrv::EWorkFlowError(SBadWorkRanges);
  }
  return value;
}

}  // namespace

// The posted ranges replace the person's: every value of a range parameter
// within a range is replaced by the posted one (-1 deletes it).
void TpmCadres::SetWorkRangesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer person = request->Get_IntPrm("PersonID");
  if (HasPostedData(request)) {
    CheckPersonChange(session, person);
    qrv::TXMLNodes tree;
    LoadPostedTree(request, tree);
    qrv::TXMLNodes* items = tree.NodeByName("Items", false);
    const std::vector<TRangeParam> params = RangeParams(session);
    const bool json = request->Get_IsJSON();
    std::vector<TPostedRange> posted;
    for (Integer i = 0; items && i < items->NodeCount(); ++i) {
      qrv::TXMLNodes* item = items->GetNode(i);
      TPostedRange range;
      range.Range.First = PostedDate(item, "First", json);
      range.Range.Final = PostedDate(item, "Final", json);
      if (range.Range.First > 0 && range.Range.Final > 0 && range.Range.First > range.Range.Final)
        throw qrv::EWorkFlowError(SBadWorkRanges);
      for (const TRangeParam& param : params) range.Values.push_back(static_cast<Integer>(item->GetIntVal(param.FieldName)));
      posted.push_back(std::move(range));
    }
    StoreWorkRanges(person, params, posted);
  }
  if (request->Get_IsJSON()) WorkRangesCommand(session, request);
}

void TpmCadres::StoreWorkRanges(Integer person, const std::vector<TRangeParam>& params,
                                const std::vector<TPostedRange>& posted) {
  CheckKey();
  TDateList list;
  for (const TPostedRange& range : posted) list.Append(range.Range.First, range.Range.Final);
  ChangeParamValues([&] {
    for (const TPostedRange& range : posted)
      for (size_t p = 0; p < params.size(); ++p) {
        const TRangeParam& param = params[p];
        // The range dates themselves are the list written below.
        if (param.NameID == 0 || param.NameID == FFirstNameID || param.NameID == FFinalNameID) continue;
        const Integer value = range.Values[p];
        DeleteParamRange(param.NameID, 0, person, range.Range.First ? range.Range.First : TDateList::NoLowerBound,
                         range.Range.Final ? range.Range.Final : TDateList::NoUpperBound);
        SetPersonParam(param.NameID, 0, person, range.Range.First, std::max(value, 0), plat::ToWordBool(value < 0));
      }
    StoreRanges(EncryptPersonID(person), list);
  });
  ResetPerson(person);
}

}  // namespace persons
