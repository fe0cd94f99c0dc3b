// The staff schedule ("staff"): positions (Appointments: a title from the
// classifier of positions under a subdivision, with a number of rates),
// the persons on them (Renderings, whose key keys every timesheet and
// accrual), the dated movements of a rendering between positions
// (RendHistory) and dated values of positions and movements (StaffParams).
// Other modules reach it through IStaff.
//
// Data managers, in the lock order of the module (their Identifier):
//   ssAppointments "Staff.1", ssRenderings "Staff.2", ssRendHistory
//   "Staff.3", ssStaffParams "Staff.4".
//
// Rules the module keeps:
//  1. No call into another module (subdivisions, persons, accruals, the
//     script machine, the string store) while a lock of its tables is held:
//     rows are copied out under the lock first, names of parameters are
//     looked up before it is taken. The one exception is the tab number of
//     a rendering's calculated fields, which the data layer fills under the
//     table's lock; the persons module answers it from its own table and
//     never calls back.
//  2. Where a query needs both Renderings and RendHistory read-locked at
//     once, both are taken together in Identifier order.
//  3. Movements of one person are serialised by a per-person lock that its
//     thread may take again (a change program may move once more); inside
//     it the whole movement (history rows, the rendering row, a new
//     rendering) is one transaction under the write locks of Renderings and
//     RendHistory. A failure rolls it back and reloads both tables, so
//     memory, database and the appointment index agree again. The change
//     program runs outside the transaction: deletions are announced before
//     it, insertions and write-backs after the commit.
//  4. The appointment index of the history is an immutable snapshot of row
//     values, rebuilt when the history's change counter moved; a query
//     keeps its snapshot alive while it walks it.
#pragma once
#include "BookImages.h"
#include "ProjectModule.h"
#include "StaffX.h"
#include "uStaffImage.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qrv {
class TAnsiStrings;
class TColumnWrapper;
class TDataManager;
class TDataField;
class TQueryManager;
class TXMLNodes;
}  // namespace qrv

namespace qrv {
struct IDepartments;
struct IParamDialog;
struct IPersonParams;
struct IPersonal;
}  // namespace qrv

namespace staff {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

constexpr Integer StaffModuleID = 7;
// Object types.
constexpr Integer otRendering = 2010;
constexpr Integer otRendHistory = 2035;
constexpr Integer otAppointment = 2710;
constexpr Integer otPerson = 2040;
constexpr Integer otDocument = 2200;
constexpr Integer otDate = 2400;
constexpr Integer otDepartment = 2790;
constexpr Integer otPositionClass = 2799;
// Renderings (and persons) come in twenty types, one per tab-number prefix.
constexpr bool IsRenderingType(Integer objType) { return objType >= otRendering && objType < otRendering + 20; }
constexpr bool IsPersonType(Integer objType) { return objType >= otPerson && objType < otPerson + 20; }
// Open bounds of dates.
constexpr Integer OpenFirst = -2147483647;
constexpr Integer OpenLast = 2147483647;
// A first (last) date where 0 means open.
constexpr Integer FirstBound(Integer date) { return date ? date : OpenFirst; }
constexpr Integer LastBound(Integer date) { return date ? date : OpenLast; }
// The last day of a period that the next one, starting on the date, ends;
// never below the open first bound.
constexpr Integer DayBefore(Integer date) { return date > OpenFirst ? date - 1 : OpenFirst; }
// OptionalInfo of a movement that removes the movement of its date.
constexpr Integer RemoveMovement = -1;
// Kinds of change the change program is told.
constexpr Integer chInserted = 2;
constexpr Integer chModified = 4;
constexpr Integer chDeleted = 8;

inline constexpr const char* RateCountParam = "ЧислоСтавок";
// The settings folders of the parameters of positions and of movements.
inline constexpr const char* PositionParamsPath = "Штатное расписание\\Параметры\\Должность";
inline constexpr const char* MovementParamsPath = "Штатное расписание\\Параметры\\Назначение";
inline constexpr const char* NoSalaryBaseParam = "НеПереноситьФЗПвПН";
inline constexpr const char* OutOfStaffParam = "НеВШтатное";
inline constexpr const char* PositionClassGUID = "{CE060203-147F-11D5-98B1-000021E6A31F}";
inline constexpr const char* DepartsGUID = "{55682830-87CC-41E5-95AA-B4EC38177C48}";
inline constexpr const char* PersonsGUID = "{8B3130A0-5E48-11D4-91A4-000021670179}";
inline constexpr const char* DocumentsGUID = "{28310E51-82FA-11D4-A51F-0000E8D9CBDB}";
inline constexpr const char* ProgramsPath = "Конфигурация\\Программы\\Штатное расписание";
inline constexpr const char* ChangeProgramEntry = "Обработка назначения";
extern const char* const SRenderingInUse;
extern const char* const SAppointmentInUse;
extern const char* const SNoStaffRights;
extern const char* const STooManyObjects;

// The error of a row the table did not store; Require raises it when the
// write failed.
[[noreturn]] void NotStored(qrv::TDataManager* dm);
inline void Require(bool done, qrv::TDataManager* dm) {
  if (!done) NotStored(dm);
}

// Rates of a rendering: packed with 16 integer bits, times 100.
double RenderingRates(Integer packed);
Integer PackRenderingRates(double rates);
// Rates of the dated appointment parameter: 20 integer bits, times 100.
double AppointmentRates(Integer packed);

// One stored movement as the queries read it.
struct THistRow {
  Integer ID = 0;
  Integer UsedDate = 0;
  Integer AppointmentID = 0;
  Integer RenderingID = 0;
  Integer JobMode = 0;
  Integer Document = 0;
  // Only in the appointment index: the day before the rendering's next
  // movement, 0 when this is its last one (or the next falls on day 1).
  Integer NextChangeEnd = 0;
};

// One rendering as the queries read it.
struct TRendRow {
  Integer ID = 0;
  Integer AppointmentID = 0;
  Integer PersonID = 0;
  Integer FirstDate = 0;
  Integer LastDate = 0;
  Integer RateCount = 0;
  Integer FinalDate = 0;
};

// The last day of the period of a movement of the appointment index: the
// day before the rendering's next movement, else the later of the
// rendering's last and final dates; 0 = open.
Integer MovementEnd(const THistRow& indexRow, Integer renderingLast, Integer renderingFinal);
// Fills NextChangeEnd of rows in the table's order (by rendering, then
// date), as the appointment index keeps them.
void SetNextChangeEnds(std::vector<THistRow>& rows);

// The history rows ordered by appointment (record order within one).
struct TAppointmentIndex {
  std::vector<THistRow> Rows;
  // The rows of the appointment.
  std::pair<const THistRow*, const THistRow*> Of(Integer appointmentID) const;
  // Orders the rows by appointment and lays out the lookup of Of.
  void Arrange();

 private:
  // Each appointment of the rows once, ascending, and where its rows start;
  // a search here touches far less memory than one over the rows.
  std::vector<Integer> FAppointments;
  std::vector<size_t> FStarts;
};
using TAppointmentIndexPtr = std::shared_ptr<const TAppointmentIndex>;

// A position as the subdivision queries list it.
struct TPosition {
  Integer ID = 0;
  Integer Name = 0;
  Integer UnitID = 0;
};

// A movement of the list that one change works on.
struct TMove {
  Integer UsedDate = 0;
  Integer AppointmentID = 0;
  Integer ID = 0;
  Integer Action = 0;  // 0 unchanged, 1 insert, 2 write back, 3 delete
  Integer DocID = 0;
  Integer RndID = 0;
  Integer JobMode = 0;
  // The first and last date the change program is told for this row.
  Integer ProgFirst = 0;
  Integer ProgLast = 0;
};

class TpmStaff;
class TStaffMerge;

// A session's state in the module.
class TStaffContext : public qrv::TBookContext {
 public:
  explicit TStaffContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);

  bool SimpleHistory() const { return FSimpleHistory; }
  void SetSimpleHistory(bool value);
  Integer OrgTypeCls() const { return FOrgTypeCls; }
  void SetOrgTypeCls(Integer value) { FOrgTypeCls = value; }
  // A stop may come on another request thread of the session while a
  // search step runs.
  bool Searching() const { return FSearching.load(std::memory_order_acquire); }
  void SetSearching(bool value) { FSearching.store(value, std::memory_order_release); }
  bool ShowAllRenderings() const { return FShowAllRenderings; }
  void SetShowAllRenderings(bool value) { FShowAllRenderings = value; }
  // The session's working date (today when none is set).
  Integer WorkingDate() const;
  // Whether a movement is the main job (also for a missing one); setting
  // it saves the movement in this context.
  bool GetIsMainRendHistory(Integer rendHistoryID);
  void SetIsMainRendHistory(Integer rendHistoryID, bool value);

  Integer ObjType = 0;
  Integer ObjFD = 0;
  Integer ObjLD = 0;
  Integer AppointmentID = 0;
  Integer GroupID = 0;
  Integer RendHistoryID = 0;

 private:
  bool FSimpleHistory = false;
  Integer FOrgTypeCls = 0;
  std::atomic<bool> FSearching{false};
  bool FShowAllRenderings = false;
  TpmStaff* FModule = nullptr;
};

class TpmStaff : public qrv::TElementImpl<TpmStaff, qrv::TProjectModule, qrv::IStaff> {
 public:
  explicit TpmStaff(plat::TComponent* owner = nullptr);
  ~TpmStaff() override;

  static AnsiString StrGUID() { return "{74212880-56FC-11D4-A4DE-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "staff"; }
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TStaffContext>(); }
  WordBool GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) override;
  qrv::TMergingHelperClass GetMergingClass() override;
  // The subdivisions module's name-history switch (false, and nothing
  // written, without that module).
  bool UseDepartHistory();
  void SetUseDepartHistory(bool value);
  TStaffContext* GetContext(qrv::IClientSession* session);

  // ---- IStaff (mStaffService.cpp)
  WordBool GetRenderingDates(Integer renderingID, Integer& firstDate, Integer& lastDate) override;
  Integer GetAppointmentDepartment(Integer appointmentID) override;
  double GetRenderingRateCount(Integer renderingID) override;
  Integer GetRenderingAppointment(Integer renderingID, Integer onDate) override;
  Integer GetPersonAppointmentOnDate(Integer personID, Integer onDate) override;
  WordBool GetSiblingRenderings(Integer renderingID, qrv::IList* list, Integer onDate) override;
  WordBool GetPersonRenderings(Integer personID, qrv::IList* list, Integer firstDate, Integer lastDate) override;
  Integer GetRenderingPerson(Integer renderingID) override;
  void GetAppointmentRenderingList(Integer appointmentID, qrv::IList* list, Integer firstDate,
                                   Integer lastDate) override;
  void GetDepartmentRenderingList(qrv::IClientSession* session, Integer departmentID, qrv::IList* list,
                                  Integer firstDate, Integer lastDate, Integer options) override;
  void GetDepartmentPersonList(qrv::IClientSession* session, Integer departmentID, qrv::IList* list,
                               Integer firstDate, Integer lastDate, Integer options) override;
  void GetRealDateRanges(qrv::IList* departments, qrv::IRelation* rows, Integer firstDate, Integer lastDate,
                         Integer reserved, WordBool mergeByPerson, Integer tabPrefix) override;
  WordBool GetSectionParams(TComPtr<qrv::IXMLNodes>& params) override;
  void GetAppointmentName(AnsiString& text, Integer appointmentID, qrv::IClientSession* session) override;
  void GetJobModeName(AnsiString& text, Integer jobMode, Integer departmentID) override;
  Integer GetAppointmentSalaryBase(Integer appointmentID) override;
  Integer ChangeRendering(qrv::IClientSession* session, Integer appointmentID, Integer personID,
                          Integer renderingID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                          Integer document, Integer jobMode, Integer rateCount, WordBool newRendering) override;
  qrv::IList* GetDepartmentAppointmentList(qrv::IList* list, qrv::IClientSession* session, Integer departmentID,
                                           Integer options) override;
  void CheckRenderingUnused(qrv::IClientSession* session, Integer renderingID) override;

  // ---- public queries (mStaffService.cpp); keys in the order found
  using TKeys = std::vector<Integer>;
  TKeys GetAppointmentRenderings(Integer appointmentID, Integer firstDate, Integer lastDate);
  TKeys GetAppointmentPersons(Integer appointmentID, Integer firstDate, Integer lastDate);
  TKeys GetAppointmentRendHistories(Integer appointmentID, Integer firstDate, Integer lastDate);
  TKeys GetDepartmentAppointments(TStaffContext* context, Integer departmentID, Integer options);
  TKeys GetDepartmentRenderings(TStaffContext* context, Integer departmentID, Integer firstDate, Integer lastDate,
                                Integer options);
  TKeys GetDepartmentPersons(TStaffContext* context, Integer departmentID, Integer firstDate, Integer lastDate,
                             Integer options);
  TKeys GetDepartmentRendHistories(TStaffContext* context, Integer departmentID, Integer firstDate,
                                   Integer lastDate, Integer options);
  Integer GetPriorHistoryID(TStaffContext* context, Integer rendHistoryID, Integer personID);
  bool RenderingOfPerson(TStaffContext* context, Integer personID, Integer onDate, Integer jobMode,
                         Integer& renderingID, Integer& appointmentID, Integer& firstDate, Integer& lastDate);
  // The end of the period that starts on or after the date (0: open or the
  // last) and the appointment that follows it.
  void RenderingNextChange(Integer renderingID, Integer onDate, Integer& endDate, Integer& nextAppointment);
  // GetRenderingAppointment's reading of the history; the caller holds the
  // history's read lock.
  Integer AppointmentOnDateLocked(Integer renderingID, Integer onDate);
  // The job mode of the movement in force on the date (by default the
  // latest); 0 for a rendering without movements.
  Integer RenderingJobMode(Integer renderingID, Integer onDate = OpenLast);
  Integer LastHistoryIDOnDate(TStaffContext* context, Integer renderingID, Integer onDate);
  void JobModeName(AnsiString& text, Integer typeIndex, Integer jobMode);
  Integer JobModeIndex(Integer typeIndex, const AnsiString& text);

  // ---- checks and object names (mStaffChecks.cpp)
  // No movement refers to the position.
  bool AppointmentUnused(Integer appointmentID);
  AnsiString AppointmentNameText(Integer appointmentID, qrv::IClientSession* session);
  // Empty unless the position's renderings on the context's period hold
  // more rates than it has.
  AnsiString AppointmentRateWarning(TStaffContext* context, Integer appointmentID);
  // Empty unless the context's position is held before its first or after
  // its last date; worded for the renderings' dialog or the position's.
  AnsiString AppointmentRangeWarning(TStaffContext* context, bool forRenderings);
  // Mode 1 or 5 the person's name, 3 the full name, 4 the tab number,
  // otherwise the name with the position held on the date.
  AnsiString RenderingText(Integer renderingID, qrv::IClientSession* session, Integer usedDate, Integer mode);
  AnsiString RenderingDescription(const AnsiString& name, Integer appointmentID, Integer departmentID,
                                  const TRendRow& rendering, qrv::IClientSession* session);
  // The same with the position's title given and the subdivisions module
  // bound (nil: no subdivision text).
  static AnsiString DescribeRendering(const AnsiString& name, Integer appointmentID, const AnsiString& title,
                                      Integer departmentID, const TRendRow& rendering, qrv::IDepartments* departs);
  AnsiString ObjectName(qrv::IClientSession* session, const qrv::TObjectValueInfo& info);
  static plat::Word BaseObjType(plat::Word objType);
  // The renderings of the type's tab-number prefix that the session may
  // reach, described; false for types other than renderings.
  bool ObjectValues(qrv::IClientSession* session, const qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  // The titles of the subdivision's positions (options not 0: of the
  // subdivisions the subdivisions module lists), each with its key.
  std::unique_ptr<qrv::TAnsiStrings> GetDepartmentAppointmentsStringList(TStaffContext* context,
                                                                         Integer departmentID, Integer options);

  // ---- grids and web commands (mStaffGrid.cpp, sStaff*.cpp)
  // The object type of a grid image (renderings when none is named).
  static Integer GridType(const qrv::TBookImage* image);
  // A writing command or grid change needs the administrator or all the
  // needed bits (1 add, 2 change, 4 delete) of the user's rights on the
  // section (the given one, else the session's active one; dialog sections
  // below 101 only read). Nothing is checked without a rights service.
  void CheckWriteRights(qrv::IClientSession* session, Integer sectionID, Integer needed);
  // "Поступление"/"Назначение" (bound 0) or "Увольнение"/"Снятие" (1):
  // whether the person's work range starts (ends) on the date.
  AnsiString StatusWord(qrv::IPersonParams* params, Integer personID, Integer date, Integer bound);

  // ---- movements (mRendHistory.cpp)
  Integer CreateAppointment(const AnsiString& name, qrv::TSessionContext* context, Integer departmentID,
                            bool checkDuplicate);
  Integer ChangeRendHistory(TStaffContext* context, Integer appointmentID, Integer personID, Integer renderingID,
                            Integer firstDate, Integer lastDate, Integer optionalInfo, Integer document,
                            Integer jobMode);
  Integer ChangeRendering(TStaffContext* context, Integer appointmentID, Integer personID, Integer renderingID,
                          Integer firstDate, Integer lastDate, Integer optionalInfo, Integer document,
                          Integer jobMode, Integer rateCount, bool newRendering);
  TKeys GetPersonRenderingsForRange(TStaffContext* context, Integer personID, Integer firstDate, Integer lastDate);
  TKeys GetPersonRenderingsOnDate(Integer personID, Integer usedDate, Integer options);
  bool CheckRendHistoryParams(Integer id, Integer& appointmentID, Integer& renderingID, Integer& firstDate,
                              Integer& lastDate, Integer& nextAppointment, Integer& departmentID);
  Integer GetAppointmentRates(Integer appointmentID, Integer firstDate, Integer lastDate, double* rates);

  // ---- staff parameters and rates (mStaffParams.cpp)
  Integer ParamNameID(const AnsiString& name);
  Integer ReadStaffParam(Integer groupID, Integer objID, Integer nameID, Integer usedDate, bool* isNull = nullptr);
  // isNull: nullptr when the caller gives no null flag.
  void WriteStaffParam(Integer groupID, Integer objID, Integer nameID, Integer usedDate, Integer value,
                       const bool* isNull = nullptr);
  double GetAppointmentRateCount(Integer appointmentID, Integer usedDate, bool* isNull = nullptr);
  // A dated count (usedDate > 0) goes to the parameter store; otherwise the
  // position's own column is set, or cleared when isNull says so.
  void SetAppointmentRateCount(Integer appointmentID, Integer usedDate, double value, const bool* isNull = nullptr);
  // A value of a position (2710) or movement (2035) by its short name: a
  // stored integer column of that label (a dated one from StaffParams
  // first), else the dated parameter of that name.
  Integer GetStaffParam(Integer groupID, Integer objID, Integer usedDate, const AnsiString& ident);
  // Writes what GetStaffParam reads: a stored integer column of that label
  // (date ignored), else the dated parameter (0 removes it).
  void SetStaffParam(Integer groupID, Integer objID, Integer usedDate, const AnsiString& ident, Integer value);
  // The dated history of a parameter to (get) or from a relation whose
  // sectors 0, 1 and 2 hold the row key, the date (0 none) and the value.
  // A put replaces the whole history in one transaction.
  bool ExchangeParamHistory(Integer groupID, Integer objID, const AnsiString& ident, qrv::IRelation* history,
                            bool get);
  // Sets the columns of a new StaffParams record.
  void FillParamRecord(void* rec, Integer groupID, Integer objID, Integer nameID, Integer usedDate, Integer value);
  // Runs write with the tables write-locked inside one transaction; a
  // failure rolls the transaction back, reloads the tables and raises.
  void WriteInTransaction(const std::vector<qrv::TDataManager*>& tables, const std::function<void()>& write);

  // ---- the appointment index of the history
  TAppointmentIndexPtr CheckRendHistoryCache();
  void ResetRendHistoryCache();

  Integer ChangeProgramID() const { return FChangeRendHistoryProgID.load(); }
  void SetChangeProgramID(Integer value) { FChangeRendHistoryProgID.store(value); }

  qrv::TDataManager* ssAppointments() const { return FssAppointments; }
  qrv::TDataManager* ssRenderings() const { return FssRenderings; }
  qrv::TDataManager* ssRendHistory() const { return FssRendHistory; }
  qrv::TDataManager* ssStaffParams() const { return FssStaffParams; }
  qrv::TXMLNodes* SectionParams() const { return FSectionParams.get(); }

 private:
  friend class TStaffMerge;
  // ---- building (mStaff.cpp)
  void CreateTables();
  void CreateAppointments();
  void CreateRenderings();
  void CreateRendHistory();
  void CreateStaffParams();
  void AssignEvents();
  void CheckAction(Integer action);
  // ---- settings (mStaffSetup.cpp)
  void ReadSettings();
  void ReadSectionParams();
  void SetUpJobModeList();
  void SetUpParamField(qrv::TDataField* field);
  void DatedText(qrv::TDataField* field, const void* buffer, qrv::TSessionContext* context, AnsiString& text,
                 bool displayText);
  void AppointmentChanged(void* buffer, Integer status, qrv::TSessionContext* context);
  void CalcRenderingFields(void* buffer, qrv::TSessionContext* context);
  void HistoryChanged(void* buffer, Integer status);
  void LogModule(const AnsiString& text);
  void RateCountText(const void* buffer, qrv::TSessionContext* context, AnsiString& text);
  void SetRateCountText(void* buffer, qrv::TSessionContext* context, const AnsiString& text);

  // The table of a group (positions, movements) and its stored integer
  // column of the label; nullptr when there is none.
  qrv::TDataManager* GroupTable(Integer groupID) const;
  static qrv::TDataField* IntegerColumn(qrv::TDataManager* dm, const AnsiString& label);

  // ---- row copies (each takes the read lock of its table)
  // Hands the table's record of the key to read under the table's read
  // lock; false when there is none.
  static bool ReadKeyed(qrv::TDataManager* table, Integer id, const std::function<void(const void*)>& read);
  // Hands the table's record of the key to change under the table's write
  // lock and stores it; false when there is none.
  static bool ModifyKeyed(qrv::TDataManager* table, Integer id, qrv::TSessionContext* context,
                          const std::function<void(void*)>& change);
  bool ReadRendering(Integer id, TRendRow& row);
  TRendRow RenderingOf(const void* rec) const;
  THistRow HistoryOf(const void* rec) const;
  // The movement in force on the date: the latest dated on or before it,
  // the earliest standing for the days before it; null without movements.
  // The caller holds the history's read lock.
  const void* RowOnDateLocked(Integer renderingID, Integer onDate);
  // The key of the latest movement dated on or before the date; 0 when
  // there is none. The caller holds the history's read lock.
  Integer MovementIDOnDateLocked(Integer renderingID, Integer onDate);
  // The rendering's history by date; the caller holds the read lock.
  std::vector<THistRow> HistoryOfLocked(Integer renderingID);
  std::vector<THistRow> History(Integer renderingID);
  // The person's renderings in index order; the caller holds the read lock.
  std::vector<TRendRow> PersonRenderingsLocked(Integer personID);
  std::vector<TRendRow> PersonRenderings(Integer personID);
  // RenderingNextChange with the history's read lock held.
  void NextChangeLocked(Integer renderingID, Integer onDate, Integer& endDate, Integer& nextAppointment);
  // The renderings (histories: the movements) of the positions in the
  // period, each once, in the order of the positions and the index.
  TKeys MovementWalk(const TKeys& appointments, Integer firstDate, Integer lastDate, bool histories);
  TKeys PersonsOf(const TKeys& renderings);
  // The positions of the subdivisions, each one's in the order "UnitID;Code".
  std::vector<TPosition> PositionsOf(const TKeys& departments);
  TStaffContext* SessionContext(qrv::IClientSession* session);
  // The subdivision alone (options 0) or the subdivisions the subdivisions
  // module lists for it; false when that module is needed and missing.
  bool ListDepartments(TStaffContext* context, Integer departmentID, Integer options, TKeys& departments);

  // ---- movements (mRendHistory.cpp)
  class TPersonGuard;
  Integer ChooseRendering(Integer personID, Integer renderingID, Integer firstDate, Integer optionalInfo,
                          void*& created);
  // Plans and applies the movement to the chosen rendering (created: its
  // new row, not stored yet); the rendering's key, 0 when nothing changed.
  Integer Move(TStaffContext* context, Integer appointmentID, Integer personID, Integer renderingID,
               Integer firstDate, Integer lastDate, Integer optionalInfo, Integer document, Integer jobMode,
               void* created);
  // The planned rows, the rendering and a new rendering in one transaction.
  void WriteMovement(TStaffContext* context, Integer renderingID, void* created, const std::vector<TMove>& moves,
                     const std::vector<void*>& inserts, Integer appointmentID, Integer firstDate, Integer lastDate,
                     Integer optionalInfo, bool survives);
  void RunChangeProgram(TStaffContext* context, const TMove& move, Integer kind);
  void FollowPerson(Integer personID, Integer appointmentID, Integer firstDate);
  void CopySalaryBase(TStaffContext* context, Integer appointmentID, Integer renderingID, Integer firstDate);

  // ---- grids (mStaffGrid.cpp)
  void AssignGridEvents();
  // The calculated columns of RendHistory that the movements grid fills.
  void AddGridColumns();
  void PrepareImage(TStaffImage* image);
  void ResetImage(qrv::TBookImage* image, plat::TList* buffers);
  bool AppointmentListed(TStaffContext* context, Integer appointmentID);
  TImageValues HistoryImageValues(TStaffContext* context, qrv::IPersonal* personal, Integer historyID);
  TImageValues AppointmentImageValues(TStaffContext* context, qrv::IPersonal* personal, Integer appointmentID);
  bool ReadHistoryRow(Integer id, THistRow& row);
  // The position's first and last date (0 open); false when it is missing.
  bool AppointmentDates(Integer appointmentID, Integer& firstDate, Integer& lastDate);
  // ---- web commands (sStaffCommands.cpp, sStaffLists.cpp, sStaffEdits.cpp)
  void CreateColumns();
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The rights value on the section (8 for a dialog section); known is
  // false without a rights service.
  Integer SectionRights(qrv::IClientSession* session, Integer sectionID, bool& known);
  void CheckRequestRights(qrv::IClientSession* session, qrv::IXMLRequest* request, Integer needed);
  // The subdivision type of a subdivision (0 without that module).
  Integer DepartmentType(Integer departmentID);
  void GroupTreeCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void TableLayoutCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void HandleTableCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void DialogParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void AppointmentsStringListCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void JobModesCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void RendHistoryParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void RenderingOnDateParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void WriteRendHistoryParams(qrv::TXMLNodes* result, Integer historyID, bool withRendering);
  void PriorHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void CanDeleteAppointmentCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void StaffSettingsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void NewRenderingIDCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void RenderingStaffCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void MoveObjectsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void MoveMovements(const std::vector<Integer>& keys, Integer appointmentID);
  void MoveAppointments(const std::vector<Integer>& keys, Integer departmentID);
  struct THistoryItem;
  void RendHistoryListCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void CollectHistoryItem(THistoryItem& item);
  void WriteHistoryItem(TStaffContext* context, qrv::TXMLNodes* node, const THistoryItem& item, Integer type,
                        qrv::IPersonal* personal, qrv::IPersonParams* params);
  void RenderingsListCommand(TStaffContext* context, qrv::IXMLRequest* request);
  struct TJobItem;
  void JobHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request);
  // The person's movements by rendering and date, with what each item shows.
  std::vector<TJobItem> CollectJobHistory(Integer personID);
  // The items under "Items"; the key of the movement the client selects.
  Integer WriteJobItems(TStaffContext* context, qrv::TXMLNodes* items, const std::vector<TJobItem>& rows,
                        Integer typeIndex);
  void WriteJobParams(TStaffContext* context, qrv::TXMLNodes* result, Integer typeIndex, Integer historyID);
  // ---- objects of other modules (sStaffObjects.cpp)
  void AssignObjectEvents();
  plat::NativeInt RenderingFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                    qrv::IXMLNodes* values);
  std::vector<qrv::TDataField*> ParamColumnsOf(Integer objType);
  // False, with the reason in info, while the staff refers to the object.
  bool MayDelete(Integer objType, Integer key, qrv::IXMLNodes* info);
  void ReKey(Integer objType, Integer oldKey, Integer newKey);
  // ---- parameter dialogs and histories (sStaffParamCommands.cpp)
  void StaffParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void StaffObjectParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  AnsiString ObjectCaption(TStaffContext* context, Integer objType, Integer objRef);
  std::set<AnsiString> WritableParams(Integer objType);
  void StaffObjectValuesCommand(TStaffContext* context, qrv::IXMLRequest* request);
  qrv::TDataField* HistoryColumn(Integer objType, Integer objID, const AnsiString& shortName, AnsiString& name);
  void GetParamHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void SetParamHistoryCommand(TStaffContext* context, qrv::IXMLRequest* request);
  // ---- search and the context menu (sStaffSearch.cpp)
  // The session's search dialog with its one item; false without the
  // script machine.
  bool SearchParamsDialog(qrv::IClientSession* session, TComPtr<qrv::IParamDialog>& dialog);
  AnsiString SearchText(qrv::IClientSession* session);
  // The person's movements in the period as pick-list texts with their
  // keys, the latest first.
  std::vector<std::pair<AnsiString, Integer>> PersonMovements(TStaffContext* context, qrv::IPersonal* personal,
                                                              qrv::IDepartments* departs, Integer personID,
                                                              Integer firstDate, Integer lastDate);
  struct TSearchFilter;
  TSearchFilter SearchFilter(qrv::IClientSession* session);
  bool Accepted(TSearchFilter& filter, Integer appointmentID);
  void SearchPersonCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void SearchParamsCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void InitSearchCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void StopSearchCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void ContextMenuCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void ContextMenuActionCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void BeforeOperationCommand(TStaffContext* context, qrv::IXMLRequest* request);
  void CheckPostedDates(Integer renderingID, bool firstChanged, bool endChanged, Integer first, Integer last,
                        Integer final);
  void WriteRenderingColumns(Integer renderingID, Integer rates, Integer final, Integer lastDoc);
  void ChangeRenderingCommand(TStaffContext* context, qrv::IXMLRequest* request);

  // ---- script names (sStaffScript.cpp) and members (sStaffMembers.cpp)
  void AssignScriptEvents();
  void MapScriptConstants(const qrv::TAddConstProc& addConst);
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void MapRenderingMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                           const qrv::TMapPRMProc& prm);
  void MapPersonMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                        const qrv::TMapPRMProc& prm);
  // Hands the keys to the script as a new list it owns.
  static void ListResult(qrv::IProcessor* p, const TKeys& keys);
  void ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void FunctionResult(qrv::IProcessor* p, Integer index);
  void RemoveMovementByScript(TStaffContext* context, Integer historyID);
  void DepartmentResult(qrv::IProcessor* p, Integer index, Integer id);
  void ModuleResult(qrv::IProcessor* p, Integer index);
  void ModuleAssignment(qrv::IProcessor* p, Integer index);
  void MovementResult(qrv::IProcessor* p, Integer index, Integer id);
  void MovementAssignment(qrv::IProcessor* p, Integer index, Integer id);
  void AppointmentResult(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount);
  void AppointmentAssignment(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount);
  void RenderingResult(qrv::IProcessor* p, Integer index, Integer id);
  void RenderingAssignment(qrv::IProcessor* p, Integer index, Integer id);
  void PersonResult(qrv::IProcessor* p, Integer index, Integer id, Integer paramCount);
  // The end of a movement's period as the scripts read it (today + 50
  // years for an open one).
  Integer MovementEndForScript(const THistRow& row);
  TKeys RenderingMovementsInRange(Integer renderingID, Integer firstDate, Integer lastDate);
  TKeys PersonMovementsInRange(Integer personID, Integer firstDate, Integer lastDate);
  Integer PersonMovementOnDate(Integer personID, Integer onDate);
  bool RenderingIsMain(TStaffContext* context, Integer renderingID, Integer onDate);
  Integer CreateMovementByScript(TStaffContext* context, Integer renderingID, qrv::IProcessor* p);
  Integer CreateRenderingByScript(TStaffContext* context, Integer personID, qrv::IProcessor* p, Integer paramCount);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssAppointments = nullptr;
  qrv::TDataManager* FssRenderings = nullptr;
  qrv::TDataManager* FssRendHistory = nullptr;
  qrv::TDataManager* FssStaffParams = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgRenderings = nullptr;
  qrv::TColumnWrapper* FcgAppointments = nullptr;
  qrv::TColumnWrapper* FcgRendHistory = nullptr;

  struct TAppointmentFields {
    qrv::TDataField* ID = nullptr;
    qrv::TDataField* Code = nullptr;
    qrv::TDataField* Name = nullptr;
    qrv::TDataField* UnitID = nullptr;
    qrv::TDataField* RateCount = nullptr;
    qrv::TDataField* SalaryBase = nullptr;
    qrv::TDataField* FirstDate = nullptr;
    qrv::TDataField* LastDate = nullptr;
  } FApp;
  struct TRenderingFields {
    qrv::TDataField* ID = nullptr;
    qrv::TDataField* AppointmentID = nullptr;
    qrv::TDataField* PersonID = nullptr;
    qrv::TDataField* FirstDate = nullptr;
    qrv::TDataField* LastDate = nullptr;
    qrv::TDataField* RateCount = nullptr;
    qrv::TDataField* FirstDoc = nullptr;
    qrv::TDataField* LastDoc = nullptr;
    qrv::TDataField* FinalDate = nullptr;
    qrv::TDataField* TabNum = nullptr;
    qrv::TDataField* JobMode = nullptr;
    qrv::TDataField* AppointmentName = nullptr;
  } FRnd;
  struct THistoryFields {
    qrv::TDataField* ID = nullptr;
    qrv::TDataField* UsedDate = nullptr;
    qrv::TDataField* AppointmentID = nullptr;
    qrv::TDataField* RenderingID = nullptr;
    qrv::TDataField* JobMode = nullptr;
    qrv::TDataField* Document = nullptr;
  } FHst;
  struct TParamFields {
    qrv::TDataField* GroupID = nullptr;
    qrv::TDataField* ObjID = nullptr;
    qrv::TDataField* NameID = nullptr;
    qrv::TDataField* IntVal = nullptr;
    qrv::TDataField* UsedDate = nullptr;
  } FPrm;

  std::atomic<Integer> FChangeRendHistoryProgID{0};
  // Parameter name IDs already asked for: the string store never changes
  // the ID of a name once given.
  std::mutex FNameIDsLock;
  std::map<AnsiString, Integer> FNameIDs;
  // Dated parameter columns of Appointments and their parameter name IDs;
  // set when the module is bound.
  std::map<qrv::TDataField*, Integer> FHistoryFields;
  std::unique_ptr<qrv::TXMLNodes> FSectionParams;

  // The appointment index and the history's change counter it was built at.
  std::atomic<plat::Int64> FHistoryChanges{0};
  std::mutex FIndexLock;
  TAppointmentIndexPtr FIndex;
  plat::Int64 FIndexBuiltAt = -1;

  // Per-person locks of movements (rule 3).
  struct TPersonLock {
    std::recursive_mutex Lock;
    Integer Users = 0;
  };
  std::mutex FPersonLocksLock;
  std::map<Integer, TPersonLock> FPersonLocks;
};

}  // namespace staff
