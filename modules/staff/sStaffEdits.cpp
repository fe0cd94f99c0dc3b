// The two web commands that change renderings: the movements grid's check
// and apply step before it posts or deletes a row, and the short form that
// applies one movement from the appointment dialog.
#include "mStaff.h"

#include "DataMan.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "FormatText.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "PrjUtils.h"
#include "SalaryX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uStaffTexts.h"

namespace staff {

namespace {

constexpr const char* SNoFirstDate = "Дата вступления в должность не задана";
constexpr const char* SLastBeforeFirst = "Дата снятия с должности не должна быть раньше даты вступления в должность";
constexpr const char* SCalculatedBefore = "Раньше устанавливаемой даты уже были сделаны начисления.\r\nМаксимальная дата: %s";
constexpr const char* SCalculatedAfter = "Позже устанавливаемой даты уже были сделаны начисления.\r\nМинимальная дата: %s";
constexpr const char* SNewWithoutFirstDate = "Дата назначения на должность должна иметь значение.";
constexpr const char* SFinalWithoutLast =
    "Дата окончания расчета не может быть установлена если нет официальной даты снятия с должности.";
constexpr const char* SFinalNotAfterLast = "Дата окончания расчета должны быть больше официальной даты снятия с должности.";

// Status words of a movement's start and end: index 0, then index 1.
constexpr const char* FirstModeWords[2] = {"Назначение", "Поступление"};
// Index 1 of both pairs means that the person's whole work range starts or ends on the date; index
// 0 is a change of position within it.
constexpr const char* FinalModeWords[2] = {"Снятие", "Увольнение"};

// 0 or 1 for the two words (any letter case), 0 for none given, -1 else.
Integer StatusIndex(const AnsiString& text, const char* const (&words)[2]) {
  // The two special results differ in effect: 0 is a valid status that can be written, while -1
  // makes the post leave the work range alone.
  if (text.empty()) return 0;
  for (Integer i = 0; i < 2; ++i)
    if (plat::AnsiSameText(text, words[i])) return i;
  return -1;
}

// Turns typed rates into the packed form of the renderings. "0.5" and "0,5" read the same because
// either mark becomes the system's separator. Text that is no number counts as 0 instead of
// raising an error, and so does "1.000,5", which ends up with two separators.
Integer PackedRates(const AnsiString& text) {
  AnsiString typed = qrv::TrimAnsiStr(text);
  if (typed.empty()) return 0;
  for (char& c : typed)
    if (c == '.' || c == ',') c = plat::FormatSettings.DecimalSeparator;
  return PackRenderingRates(plat::StrToFloatDef(typed, 0));
}

// What a movement post names as changed; a column counts as changed when
// its upper-case name occurs anywhere in the text.
class TModified {
 public:
  explicit TModified(const AnsiString& text) : FText(plat::AnsiUpperCase(text)) {}
  bool Has(const char* name) const { return FText.find(plat::AnsiUpperCase(name)) != AnsiString::npos; }
  // Lets the server mark a column the client did not name. The separator keeps the new name from
  // running into the one before it and forming a false match.
  void Add(const char* name) { FText += ";" + plat::AnsiUpperCase(name); }

 private:
  AnsiString FText;
};

}  // namespace

// Compares the person's work range bound with the date: bound 0 is the start, 1 the end. If the
// range starts on 1 March, a start on that day gives "Поступление" and one on 10 May "Назначение".
// Callers leave out a date of 0, since it would match a bound that reads as 0.
AnsiString TpmStaff::StatusWord(qrv::IPersonParams* params, Integer personID, Integer date, Integer bound) {
  const bool own = params->GetWorkRangeDate(personID, date, bound) == date;
  return (bound == 0 ? FirstModeWords : FinalModeWords)[own ? 1 : 0];
}

void TpmStaff::BeforeOperationCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const AnsiString operation = request->Get_Param("Operation");
  const bool post = operation == "Post", remove = operation == "Delete";
  Integer rendering = qrv::AnsiStrToIntDef(request->Get_Param("RenderingID"), 0);
  // Deleting needs bit 4, a change to an existing rendering bit 2 and a new one bit 1. The check,
  // like the one on use below, comes before anything is altered.
  CheckRequestRights(context->Session(), request, remove ? 4 : (rendering ? 2 : 1));
  if (remove && rendering) CheckRenderingUnused(context->Session(), rendering);
  TModified modified(request->Get_Param("ModifiedFields"));
  const Integer appointment = request->Get_IntPrm("ObjRef");
  context->AppointmentID = appointment;
  // Job mode names are defined per department type, so the type has to be known before the posted
  // name can be turned into an index.
  const Integer type = DepartmentType(GetAppointmentDepartment(appointment));
  const Integer historyID = qrv::AnsiStrToIntDef(request->Get_Param("ID"), 0);
  // The context carries the movement into ChangeRendering and its result back out: after that call
  // the field holds the key to report, or 0 when no movement was written.
  context->RendHistoryID = historyID;
  const Integer person = qrv::AnsiStrToIntDef(request->Get_Param("PersonID"), 0);
  const Integer document = qrv::AnsiStrToIntDef(request->Get_Param("Document"), 0);
  const Integer lastDoc = qrv::AnsiStrToIntDef(request->Get_Param("LastDoc"), 0);
  const Integer rates = PackedRates(request->Get_Param("RateCount"));
  const Integer first = qrv::ISO8601ToDate(request->Get_Param("FirstDate"));
  const Integer last = qrv::ISO8601ToDate(request->Get_Param("LastDate"));
  const Integer final = qrv::ISO8601ToDate(request->Get_Param("FinalDate"));
  // These checks compare with payroll of the rendering, so they apply to one that exists already;
  // a new one has nothing calculated yet.
  if (post && rendering)
    CheckPostedDates(rendering, modified.Has("FirstDate"), modified.Has("LastDate") || modified.Has("FinalDate"),
                     first, last, final);
  const AnsiString jobModeText = request->Get_Param("JobMode");
  const Integer jobMode = jobModeText.empty() ? 0 : JobModeIndex(type, jobModeText);
  Integer firstMode = StatusIndex(request->Get_Param("FirstMode"), FirstModeWords);
  const Integer finalMode = StatusIndex(request->Get_Param("FinalMode"), FinalModeWords);
  if (post && modified.Has("FirstDate") && first == 0) throw qrv::EWorkFlowError(SNewWithoutFirstDate);
  // The end of calculation is checked with the other dates, before anything
  // is changed.
  if (post && final) {
    if (last == 0) throw qrv::EWorkFlowError(SFinalWithoutLast);
    // The two dates may not be equal: with a last day of 10 May, 11 May is the earliest end of
    // calculation accepted.
    if (last >= final) throw qrv::EWorkFlowError(SFinalNotAfterLast);
  }
  // One argument carries three meanings: RemoveMovement asks for deletion, another non-zero value
  // is the next position, and 0 means neither.
  Integer optional = 0;
  if (remove)
    optional = RemoveMovement;
  else if (modified.Has("NextAppointment"))
    optional = qrv::AnsiStrToIntDef(request->Get_Param("NextAppointment"), 0);
  TComPtr<qrv::IPersonal> personal;
  const AnsiString tabNum = CheckInterface(personal) && personal ? personal->GetTabNumber(person) : AnsiString();
  // A new rendering is asked for when the posted row has no movement yet and simple history is
  // off.
  const bool fresh = !context->SimpleHistory() && historyID == 0;
  // The returned key replaces the posted one, because a new rendering gets its key in this call.
  // The column writes, work range updates and answer below all rely on it.
  rendering = ChangeRendering(context, appointment, person, rendering, first, last, optional, document, jobMode,
                              rates, fresh);
  // A post that leaves the movement as it was adds no row: the client keeps
  // the row it posted, so it gets that row's key back rather than none.
  THistRow kept;
  if (post && historyID && context->RendHistoryID == 0 && ReadHistoryRow(historyID, kept))
    context->RendHistoryID = historyID;
  TComPtr<qrv::IPersonParams> params;
  const bool withParams = CheckInterface(params) && params;
  if (post && rendering) {
    if (modified.Has("RateCount") || modified.Has("FinalDate") || modified.Has("LastDoc"))
      WriteRenderingColumns(rendering, rates, final, lastDoc);
    if (withParams) {
      if (modified.Has("FirstDate") && first) {
        const Integer start = params->GetWorkRangeDate(person, first, 0);
        const Integer end = params->GetWorkRangeDate(person, first, 1);
        // The start counts as joining when no work range is found for the day or the one found
        // ended before it. A range from 1 January to 31 March and a first date of 10 April give an
        // end before the start, so the status is forced to index 1.
        if (start == 0 || (end != 0 && end < first)) {
          firstMode = 1;
          modified.Add("FirstMode");
        }
      }
      // Evaluated after the block above, which may have added FirstMode; taken earlier, the forced
      // status would not be written.
      const bool setFirst = modified.Has("FirstMode"), setFinal = modified.Has("FinalMode");
      // Index 1 sets the start of the work range to the date, index 0 passes 0 for it, and an
      // unrecognised word changes nothing.
      if (person && setFirst && first && (firstMode == 0 || firstMode == 1))
        params->SetWorkRangeDate(person, first, 0, firstMode == 1 ? first : 0);
      if (person && setFinal && last && (finalMode == 0 || finalMode == 1))
        params->SetWorkRangeDate(person, last, 1, finalMode == 1 ? last : 0);
    }
  }
  if (post) {
    AnsiString message;
    // The warnings are worked out on the data as changed and only accompany the answer; they do
    // not stop or undo the post.
    if (modified.Has("RateCount") || modified.Has("FirstDate"))
      message = AppointmentRateWarning(context, context->AppointmentID);
    if (modified.Has("FirstDate") || modified.Has("LastDate")) {
      const AnsiString range = AppointmentRangeWarning(context, true);
      if (!range.empty()) message = message.empty() ? range : message + "\n\r" + range;
    }
    if (!message.empty()) result->SetValue("Message", message);
  }
  result->SetIntVal("ID", context->RendHistoryID);
  result->SetIntVal("RenderingID", rendering);
  result->SetValue("TabNum", tabNum);
  if (withParams) {
    // Taken from the rendering as it stands after the change, not from the posted PersonID, so the
    // status words describe the person actually stored there.
    const Integer holder = GetRenderingPerson(rendering);
    if (first) result->SetValue("FirstMode", StatusWord(params.Get(), holder, first, 0));
    if (last) result->SetValue("FinalMode", StatusWord(params.Get(), holder, last, 1));
  }
}

// The dates of an existing rendering's post against themselves and the
// payroll already calculated.
void TpmStaff::CheckPostedDates(Integer renderingID, bool firstChanged, bool endChanged, Integer first, Integer last,
                                Integer final) {
  if (first == 0) throw qrv::EWorkFlowError(SNoFirstDate);
  // A last date of 0 means an open end and passes; starting and ending on the same day is allowed
  // too.
  if (last != 0 && last < first) throw qrv::EWorkFlowError(SLastBeforeFirst);
  TComPtr<qrv::ISalary> salary;
  if (!CheckInterface(salary) || !salary) return;
  if (firstChanged) {
    const Integer calculated = salary->GetFirstRangeEnd(renderingID);
    // The start may move up to the end of the first calculated range but not past it. If that
    // range ends on 31 January, 15 January is accepted and 1 February refused, and the message
    // gives 31 January as the latest date.
    if (calculated != 0 && calculated < first)
      throw qrv::EWorkFlowError(plat::Format(SCalculatedBefore, {ShortDate(calculated)}));
  }
  if (endChanged) {
    // The later of the two dates decides, since calculation may run on after the official last
    // day. With the last calculated range starting on 1 June, a last date of 20 May is refused
    // alone but accepted with an end of calculation on 5 June. If both are 0 the end is open and
    // payroll is not asked.
    const Integer end = std::max(last, final);
    const Integer calculated = end ? salary->GetLastRangeStart(renderingID) : 0;
    if (calculated != 0 && end < calculated && last < calculated)
      throw qrv::EWorkFlowError(plat::Format(SCalculatedAfter, {ShortDate(calculated)}));
  }
}

// Writes all three columns whichever of them was changed, so the caller must pass the current
// values of the others too. A 0 for final or lastDoc clears the column instead of storing a zero;
// rates are stored as given.
void TpmStaff::WriteRenderingColumns(Integer renderingID, Integer rates, Integer final, Integer lastDoc) {
  qrv::TDataWriteHold hold(FssRenderings);
  void* rec = nullptr;
  if (!FssRenderings->FindInt32KeyBuffer(renderingID, rec) || !rec) return;
  FRnd.RateCount->SetAsInteger(rec, rates);
  if (final)
    FRnd.FinalDate->SetAsInteger(rec, final);
  else
    FRnd.FinalDate->Clear(rec);
  if (lastDoc)
    FRnd.LastDoc->SetAsInteger(rec, lastDoc);
  else
    FRnd.LastDoc->Clear(rec);
  Require(FssRenderings->ModifyRecord(rec), FssRenderings);
}

void TpmStaff::ChangeRenderingCommand(TStaffContext* context, qrv::IXMLRequest* request) {
  const AnsiString flag = request->Get_Param("NewRendering");
  // A missing flag and a false one differ: without it the history mode of the context decides,
  // while a given value overrides that mode.
  const bool fresh = flag.empty() ? !context->SimpleHistory() : request->Get_BoolPrm("NewRendering") != 0;
  CheckRequestRights(context->Session(), request, fresh ? 1 : 2);
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer appointment = request->Get_IntPrm("ObjRef");
  const Integer person = qrv::AnsiStrToIntDef(request->Get_Param("PersonID"), 0);
  const Integer document = qrv::AnsiStrToIntDef(request->Get_Param("Document"), 0);
  const Integer rates = PackedRates(request->Get_Param("RateCount"));
  const Integer first = qrv::ISO8601ToDate(request->Get_Param("FirstDate"));
  const Integer last = qrv::ISO8601ToDate(request->Get_Param("LastDate"));
  // This form sends the job mode as its index, whereas the movements grid sends the name and has
  // it looked up.
  const Integer jobMode = qrv::AnsiStrToIntDef(request->Get_Param("JobMode"), 0);
  TComPtr<qrv::IPersonal> personal;
  const AnsiString tabNum = CheckInterface(personal) && personal ? personal->GetTabNumber(person) : AnsiString();
  // The rendering is passed as 0 even for a change, so ChangeRendering has to work from the
  // position, person and dates. The 0 after the dates means neither a removal nor a next position.
  const Integer rendering =
      ChangeRendering(context, appointment, person, 0, first, last, 0, document, jobMode, rates, fresh);
  result->SetIntVal("ObjRef", context->RendHistoryID);
  result->SetValue("TabNum", tabNum);
  TComPtr<qrv::IPersonParams> params;
  if (first && CheckInterface(params) && params)
    result->SetValue("FirstMode", StatusWord(params.Get(), GetRenderingPerson(rendering), first, 0));
}

}  // namespace staff
