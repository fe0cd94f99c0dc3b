// Work schedules ("schedule"): the institution's work modes, the rows that
// say how long each kind of day lasts in a mode (WorkModeMap), dated
// overrides of a mode (WorkModeExtDates), the extra parameters of a mode
// (WorkModeParams, one column per parameter of the parameter group
// "Графики работ\Дополнительные параметры"), and the holiday calendar that
// all modes share: dated changes in CurFeast (data database), seeded once
// per year from the annual template Feast (configuration database).
// Other modules read it through IWorkModes and the per-session mappers.
//
// Data managers: ssWorkModes, ssCurFeast, ssFeast, ssWorkModeMap,
// ssWorkModeExtDates, and WorkModeParams built when the data open.
//
// Rules the module keeps:
//  1. Its data managers are locked one at a time, except for the changes
//     of a whole work mode (deleting one, copying one in from another
//     database), which write-lock the mode's tables together in their
//     Identifier order and change them in one transaction of the data
//     database (mModeChanges.cpp). No call into another module (string
//     store, registry, parameter settings, subdivisions, merging manager)
//     is made under a data manager's lock: texts are interned and settings
//     read first, rows are written after.
//  2. Year calendars are immutable blocks in a cache (uYearCalendar.h). A
//     missing year is built, and seeded from the template when it has no
//     dated rows, under the write lock of ssCurFeast after a second look at
//     the cache, so two sessions never seed a year twice nor cache two
//     blocks of it.
//  3. Every write of CurFeast or Feast (through any caller: commands,
//     scripts, seeding) drops the cached calendar it touches; every write of
//     the six tables, and every change of the evening or night range, moves
//     the module's change counter, which the mappers compare before each
//     answer.
//  4. Years outside the calculation-period layout (1950-2205 by default)
//     have no calendar and seed nothing.
//  5. WorkModeParams columns are named after the parameters only when the
//     name is a plain column name and not taken yet; others are logged and
//     left out. Every value reaches SQL bound.
//  6. Web commands that write (calendar dates, day rows of the grid, date
//     ranges and norms, the property sheet, the tree of modes, the setup
//     program) need the administrator or the configuration right; the
//     check comes before anything of the request is used. Scripts are the
//     configuration's own programs and are not checked.
//
// Units: m* the module and its tables, s* the web commands
// (sScheduleCommands.cpp), the script names (sScheduleNames.cpp) and the
// object protocol (sScheduleObjects.cpp), i* the merge helper
// (iScheduleMerge.cpp), u* the mapper, the year calendar and work times.
#pragma once
#include "BookImages.h"
#include "CalcRange.h"
#include "Levels.h"
#include "ProjectModule.h"
#include "ScheduleX.h"
#include "uWorkModeMapper.h"
#include "uWorkTimes.h"
#include "uYearCalendar.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
class TXMLNodes;
}  // namespace qrv

namespace schedule {

using plat::TComPtr;
using plat::WordBool;

constexpr Integer ScheduleModuleID = 8;
// Object types of the module.
constexpr Integer otTimeRange = 2002;
constexpr Integer otTimeValue = 2003;
constexpr Integer otWorkMode = 2004;
constexpr Integer otScheduleModule = 24048;

extern const char* const WorkModeParamsPath;  // "Графики работ\Дополнительные параметры"
extern const char* const OptionsFieldName;    // "Опции"

class TpmSchedule;

// A work mode with all that belongs to it, as a merge copies it in: its
// row, its day rows, its dated overrides and its extra parameters (target
// column name and value).
struct TModeCopy {
  Integer Code = 0;
  AnsiString Name;
  Integer Options = 0;
  AnsiString ShortName;
  AnsiString UnitName;
  Integer OrgTypeCls = 0;
  TModeRows Rows;
  std::vector<TExtDate> Dates;
  std::vector<std::pair<AnsiString, Integer>> Params;
};

// The state of one session in the module: its mappers by work mode.
class TScheduleContext : public qrv::TBookContext {
 public:
  TScheduleContext(plat::TComponent* owner, qrv::IClientSession* session);
  ~TScheduleContext() override;

  // The session's mapper of the mode, made when asked to; nil otherwise. The
  // context keeps one reference; a caller that keeps the mapper beyond the
  // context's clearing holds its own.
  TComPtr<TWorkModeMapper> GetWorkModeMapper(Integer workModeID, bool createIfNotExists);
  TComPtr<TWorkModeMapper> GetStdMapper() { return GetWorkModeMapper(0, true); }
  void ClearMappers();
  TpmSchedule* Module() const { return FModule; }

 private:
  std::mutex FMappersLock;  // guards FMappers only; never held while a mapper loads
  std::map<Integer, TComPtr<TWorkModeMapper>> FMappers;
  TpmSchedule* FModule = nullptr;
};

class TpmSchedule : public qrv::TElementImpl<TpmSchedule, qrv::TProjectModule, qrv::IWorkModes> {
 public:
  explicit TpmSchedule(plat::TComponent* owner = nullptr);
  ~TpmSchedule() override;

  static AnsiString StrGUID() { return "{9F7D54A0-6161-11D4-91A4-000021670179}"; }
  static AnsiString WebIdent() { return "schedule"; }
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override;
  qrv::TMergingHelperClass GetMergingClass() override;

  // ---- IWorkModes (mWorkModes.cpp)
  WordBool GetWorkModeMapper(qrv::IClientSession* session, Integer workModeID,
                             TComPtr<qrv::IWorkModeMapper>& mapper) override;
  Integer GetWorkModeValue(Integer workModeID, const AnsiString& fieldName) override;
  void SetWorkModeValue(Integer workModeID, const AnsiString& fieldName, Integer value) override;
  Integer GetRangeHours(Integer workRange, Integer breakRange) override;
  void GetModeMapName(AnsiString& name, Integer mapID) override;

  // ---- dated overrides of a mode (mWorkModes.cpp)
  void SetExtDate(Integer modeID, Integer date, Integer workRange, Integer breakRange, Integer hourNorm);
  WordBool GetDayRange(TScheduleContext* context, Integer modeID, Integer date, Integer& workRange,
                       Integer& breakRange);
  void SetDayNorm(TScheduleContext* context, Integer modeID, Integer date, Integer hourNorm);

  // ---- the holiday calendar (mCalendar.cpp)
  // Nil for a year outside the layout.
  TYearMapPtr GetYearMap(Integer year);
  void ClearYearMaps();
  Integer GetCalendarDayMask(Integer date);
  void GetDayParams(Integer date, Integer& mask, AnsiString& name, bool& annual);
  bool IsAnnualFeast(Integer date);
  void StoreDayParams(qrv::IClientSession* session, Integer date, Integer mask, const AnsiString& name, bool annual,
                      bool updateTemplate);
  void UpdateAnnualFeast(qrv::IClientSession* session, Integer date, Integer mask, const AnsiString& name,
                         bool annual);
  // The day type of a date (0, 8 to 12) by its calendar mask.
  Integer GetDayType(Integer date);
  bool YearInRange(Integer year) const;
  // The first and last date the calendar holds.
  Integer CalendarFirstDate() const;
  Integer CalendarLastDate() const;
  bool DateInCalendar(Integer date) const;

  // ---- whole work modes (mModeChanges.cpp)
  // Copies a work mode in, unless a mode of its name (and, with matchOrg,
  // of its subdivision) exists by then: that one's ID is answered and
  // created stays false. The row, its parameters, day rows and overrides
  // are stored in one transaction; on a failure none of them is.
  Integer InsertWorkMode(const TModeCopy& copy, bool matchOrg, bool& created);
  // The first mode in table order whose name equals name without regard to
  // case (and, with matchOrg, whose subdivision is org); 0 when none.
  Integer FindModeByName(const AnsiString& name, Integer org, bool matchOrg);
  // Deletes the mode's overrides, day rows, parameters row and row in one
  // transaction; false when the mode has no row (the standard mode has
  // none and is never deleted).
  bool DeleteWorkMode(Integer modeID);
  bool ModeExists(Integer modeID);

  // ---- settings and layouts
  TScheduleContext* GetContext(qrv::IClientSession* session);
  Integer LastCodeOfGraphic(Integer code) const;
  Integer CommonCode() const { return FCommonCode; }
  const qrv::TLevelArray& ModeMapsLevels() const { return FModeMapsLevels; }
  const qrv::TCalcRangeConfig& CalcRangeCfg() const { return FCalcRangeCfg; }
  bool OneHourBefore() const { return FOneHourBefore; }
  Integer SetupModeProgID() const { return FSetupModeProgID; }
  Integer DayTimeRange();
  Integer EveningTimeRange();
  Integer NightTimeRange();
  void SetEveningTimeRange(Integer value);
  void SetNightTimeRange(Integer value);
  // The three ranges, read from the system registry when not known yet.
  // Never called under a data manager's lock.
  TDayTimes CurrentTimes();
  qrv::TDataManager* WorkModeParams() const { return FWorkModeParams; }
  Integer ChangeCount() const { return FChangeCount.load(std::memory_order_acquire); }

  // ---- what the mappers read (each under its manager's read lock)
  Integer ReadModeOptions(Integer modeID);
  void ReadModeRows(Integer modeID, const TDayTimes& times, TModeRows& base, TModeRows& ext);
  // Overrides of the mode from first to last, in date order.
  void ReadExtDates(Integer modeID, Integer first, Integer last, std::vector<TExtDate>& dates);

  qrv::TDataManager* ssWorkModes() const { return FssWorkModes; }
  qrv::TDataManager* ssCurFeast() const { return FssCurFeast; }
  qrv::TDataManager* ssFeast() const { return FssFeast; }
  qrv::TDataManager* ssWorkModeMap() const { return FssWorkModeMap; }
  qrv::TDataManager* ssWorkModeExtDates() const { return FssWorkModeExtDates; }
  qrv::TBookManager* bmMain() const { return FbmMain; }
  qrv::TQueryManager* qmMain() const { return FqmMain; }

  // Whether the session may change work modes and the calendar (rule 6).
  static bool MayChange(qrv::IClientSession* session);

 private:
  // ---- building the form (mSchedule.cpp)
  void CreateTables();
  void CreateWorkModeMap();
  void AssignEvents();
  void AssignImageEvents();
  void CheckAction(Integer action);
  void ReadSettings();
  void MarkChanged() { FChangeCount.fetch_add(1, std::memory_order_acq_rel); }
  static void WriteRecord(qrv::TDataManager* dm, void* rec, bool created);
  // WorkModeMap events.
  void CodeGetText(const void* buffer, AnsiString& text);
  void CodeSetText(void* buffer, const AnsiString& text);
  void RangeGetText(qrv::TDataField* sender, const void* buffer, AnsiString& text);
  void CalcModeMapFields(void* buffer, qrv::TSessionContext* context);
  void ModeMapChanged(void* buffer, Integer status, qrv::TSessionContext* context);
  // ---- web commands (sScheduleCommands.cpp)
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  static void CheckChangeRights(qrv::IClientSession* session);
  static void GuardGridChanges(qrv::TBookImage* image);
  void GetWorkModeItems(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetMonthCalendar(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddNormItem(qrv::TXMLNodes* items, const AnsiString& name, TWorkModeMapper* mapper, Integer period,
                   bool standard);
  void AddMonthWeeks(qrv::TXMLNodes* result, Integer year, Integer month);
  void SetDayParams(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupTree(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void RecordCollapsed(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetNormValues(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void FillNormMonth(qrv::TXMLNodes* month, TWorkModeMapper* mapper, Integer year, Integer number, Integer type,
                     Integer mask);
  void GetDayRangeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetDayRange(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetWorkModeParams(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddExtraParamItems(qrv::IClientSession* session, qrv::TXMLNodes* result, Integer modeID);
  void AddModeItems(qrv::IClientSession* session, qrv::TXMLNodes* result, Integer modeID);
  void SetWorkModeValues(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetModeField(Integer modeID, qrv::TDataField* field, qrv::TXMLNodes* node);
  void ChangeTreeNodes(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ChangeWorkModeNorm(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetupWorkMode(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Removes the overrides of the mode from first to last.
  void DeleteExtDates(Integer modeID, Integer first, Integer last);
  // The session's mapper of the mode starts over, when it has one.
  void ResetSessionMapper(qrv::IClientSession* session, Integer modeID);

  // ---- script names (sScheduleNames.cpp) and object protocol
  // (sScheduleObjects.cpp)
  void AssignScriptEvents();
  void AssignObjectEvents();
  void MapScriptConstants(const qrv::TAddConstProc& addConst);
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void MapWorkModeMembers(const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc& params,
                          const qrv::TMapPRMProc& prm);
  void ScriptCall(qrv::IProcessor* p, Integer index, plat::Word objType, Integer paramCount, bool assign);
  void GlobalResult(qrv::IProcessor* p, Integer index, Integer paramCount, bool assign);
  void WorkModeResult(qrv::IProcessor* p, Integer index, Integer paramCount, bool assign);
  bool WorkModeNorm(qrv::IProcessor* p, TWorkModeMapper* mapper, Integer mode, Integer index, Integer paramCount);
  void WorkModeProcedure(qrv::IProcessor* p, Integer mode, Integer index, Integer paramCount);
  void ModeFieldResult(qrv::IProcessor* p, Integer mode, Integer fieldIndex, bool assign);
  void SetModeRow(qrv::IProcessor* p, Integer mode, Integer paramCount);
  Integer CreateEmptyMode();
  Integer ModeByCode(Integer code);
  Integer ModeByName(const AnsiString& name);
  void ClearYearEntries(Integer year);
  TComPtr<TWorkModeMapper> SessionMapper(qrv::IProcessor* p, Integer modeID);
  AnsiString ObjectName(qrv::TObjectValueInfo& info);
  bool VisibleModes(qrv::IClientSession* session, qrv::IAnsiStrings* values);
  plat::NativeInt LastModeValue(Integer modeID);

  // ---- whole work modes (mModeChanges.cpp)
  // Write-locks tables together, runs prepare (key draws and checks come
  // there), then write in one transaction; a failure rolls it back and
  // reloads the tables, so memory and database agree again.
  void ChangeTogether(const std::vector<qrv::TDataManager*>& tables, const std::function<bool()>& prepare,
                      const std::function<void()>& write);
  std::vector<qrv::TDataManager*> ModeTables() const;

  // ---- the parameters table (mWorkModeParams.cpp)
  void CreateParamsManager();
  void FreeParamsManager();
  // ---- time ranges
  Integer ReadTimeRange(std::atomic<Integer>& cache, std::atomic<bool>& known, const char* name);
  void WriteTimeRange(std::atomic<Integer>& cache, std::atomic<bool>& known, const char* name, Integer value);
  TDayTimes CachedTimes() const;
  // ---- calendar parts (mCalendar.cpp)
  struct TSeedRow {
    Integer Range = 0;
    Integer NameID = 0;  // in the data database's store
    Integer DayMask = 0;
  };
  void FindYearFeasts(Integer first, Integer last, std::vector<TDatedEntry>& entries);
  bool HasYearFeasts(Integer first, Integer last);
  bool PrepareSeeds(std::vector<TSeedRow>& seeds);
  void CopyAnnualFeasts(Integer year, const std::vector<TSeedRow>& seeds);
  TYearMapPtr BuildYear(Integer year);
  AnsiString NameText(qrv::TDataField* field, Integer id);
  Integer NameID(qrv::TDataField* field, const AnsiString& text);
  Integer TemplateKey(Integer date) const;
  void CalendarChanged(Integer date);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TQueryManager* FqmConf = nullptr;
  qrv::TDataManager* FssWorkModes = nullptr;
  qrv::TDataManager* FssCurFeast = nullptr;
  qrv::TDataManager* FssFeast = nullptr;
  qrv::TDataManager* FssWorkModeMap = nullptr;
  qrv::TDataManager* FssWorkModeExtDates = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  // Fields the module reads by pointer.
  struct TWorkModeFields {
    qrv::TDataField* ID = nullptr;
    qrv::TDataField* Code = nullptr;
    qrv::TDataField* Name = nullptr;
    qrv::TDataField* Options = nullptr;
    qrv::TDataField* ShortName = nullptr;
    qrv::TDataField* UnitName = nullptr;
    qrv::TDataField* OrgTypeCls = nullptr;
  } FModes;
  qrv::TDataField* FCurFeastUsedDate = nullptr;
  qrv::TDataField* FCurFeastName = nullptr;
  qrv::TDataField* FCurFeastDayMask = nullptr;
  qrv::TDataField* FFeastRange = nullptr;
  qrv::TDataField* FFeastName = nullptr;
  qrv::TDataField* FFeastDayMask = nullptr;
  struct TModeMapFields {
    qrv::TDataField* ID = nullptr;
    qrv::TDataField* Code = nullptr;
    qrv::TDataField* Name = nullptr;
    qrv::TDataField* DayMask = nullptr;
    qrv::TDataField* ModeID = nullptr;
    qrv::TDataField* WorkRange = nullptr;
    qrv::TDataField* BreakRange = nullptr;
    qrv::TDataField* UnitNorm = nullptr;
    qrv::TDataField* WorkStart = nullptr;
    qrv::TDataField* WorkEnd = nullptr;
    qrv::TDataField* BreakStart = nullptr;
    qrv::TDataField* BreakEnd = nullptr;
    qrv::TDataField* HourNorm = nullptr;
    qrv::TDataField* DayNorm = nullptr;
    qrv::TDataField* EveningNorm = nullptr;
    qrv::TDataField* NightNorm = nullptr;
  } FMap;
  struct TExtDateFields {
    qrv::TDataField* ModeID = nullptr;
    qrv::TDataField* UsedDate = nullptr;
    qrv::TDataField* WorkRange = nullptr;
    qrv::TDataField* BreakRange = nullptr;
    qrv::TDataField* UnitNorm = nullptr;
    qrv::TDataField* HourNorm = nullptr;
  } FExt;

  std::atomic<Integer> FEveningTime{0};
  std::atomic<Integer> FNightTime{0};
  std::atomic<bool> FEveningKnown{false};
  std::atomic<bool> FNightKnown{false};
  qrv::TDataManager* FWorkModeParams = nullptr;
  TYearCache FYears;
  qrv::TLevelArray FModeMapsLevels{};
  qrv::TLevelArray FWorkModeLevels{};
  Integer FCommonCode = 0;
  Integer FSetupModeProgID = 0;
  qrv::TCalcRangeConfig FCalcRangeCfg;
  bool FOneHourBefore = false;
  std::atomic<Integer> FChangeCount{0};
};

}  // namespace schedule
