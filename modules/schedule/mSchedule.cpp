/*
 * Sets up the schedule module and keeps its derived data in step with its tables. The constructor
 * creates the query managers, then the tables and fields, then the event handlers, and each step
 * uses pointers set by the one before. Project actions later read the settings, build the
 * parameters table and release what was cached. Row changes come back through the handlers, which
 * drop calendar years where needed and move the change counter. The evening and night ranges are
 * cached in atomics, so the calculated norms of day rows need no registry call. Each session's
 * context keeps its own mappers under its own lock.
 */
#include "mSchedule.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "FreeSrv.h"
#include "LevelImages.h"
#include "PayTimes.h"
#include "PrjDataMan.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "StrUtils.h"

#include <cctype>

namespace schedule {

using qrv::TDataField;
using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

// The header declares both names extern; without that, a const at namespace scope would stay
// private to this unit.
const char* const WorkModeParamsPath = "Графики работ\\Дополнительные параметры";
const char* const OptionsFieldName = "Опции";

namespace {

// Gives the level layout of day row codes. CodeGetText formats with the same mask, so a change
// here alters both the layout and the displayed text.
constexpr const char* ModeMapsMask = "00.00";
constexpr const char* WorkModeMask = "00.00.00";
// This path is opened in the system registry, while the two configuration paths below are opened
// in the configuration registry.
constexpr const char* TimesPath = "Графики работ\\Часы работы";
constexpr const char* EveningEntry = "Вечерние часы";
constexpr const char* NightEntry = "Ночные часы";
constexpr const char* ProgramsPath = "Конфигурация\\Программы\\Графики работы";
constexpr const char* SetupModeEntry = "Настройка графика";
constexpr const char* TimesheetPath = "Конфигурация\\Табельный учет";
constexpr const char* OneHourBeforeEntry = "Предпраздничный час";
constexpr const char* NoRangeText = "(нет)";

// The identifier (last) orders the tables when several are locked together.
constexpr auto NewTable = qrv::NewModuleTable;

using qrv::AddLabelledField;

TDataField* AddInteger(TDataManager* dm, const char* name, const char* label = nullptr) {
  return AddLabelledField<qrv::TIntegerDataField>(dm, name, label);
}

// The code typed for a day row: its digits joined, full stops passed over;
// any other character (or a number past 32 bits) gives 0.
Integer CodeOfText(const AnsiString& text) {
  // Empty text also ends as 0. For "08.01" the full stop is skipped and the code grows 0, 8, 80,
  // 801; "12a" gives 0, not 12.
  Integer code = 0;
  for (char c : text) {
    if (c == '.') continue;
    // The cast matters: isdigit is undefined for negative values, which a signed char holds for
    // Cyrillic bytes.
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    // Worked out in 64 bits so that the limit can be tested before narrowing. From 214748364, a
    // next digit of 7 gives 2147483647 and fits, while 8 gives 0.
    const plat::Int64 next = static_cast<plat::Int64>(code) * 10 + (c - '0');
    if (next > std::numeric_limits<Integer>::max()) return 0;
    code = static_cast<Integer>(next);
  }
  return code;
}

}  // namespace

// ---- the session's context

TScheduleContext::TScheduleContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session), FModule(dynamic_cast<TpmSchedule*>(owner)) {}

TScheduleContext::~TScheduleContext() { ClearMappers(); }

// A new mapper loads its rows outside the lock: two requests that miss at
// once may both load, and the first one entered is kept.
TComPtr<TWorkModeMapper> TScheduleContext::GetWorkModeMapper(Integer workModeID, bool createIfNotExists) {
  {
    // The lock covers the lookup only and is released before a mapper is constructed, so a slow
    // load doesn't hold up the session's other requests.
    std::lock_guard<std::mutex> guard(FMappersLock);
    auto it = FMappers.find(workModeID);
    if (it != FMappers.end()) return it->second;
  }
  // FModule is null when the context's owner is not a TpmSchedule; mappers already kept are still
  // answered, but none is made.
  if (!createIfNotExists || !FModule) return TComPtr<TWorkModeMapper>();
  TComPtr<TWorkModeMapper> made(plat::Construct<TWorkModeMapper>(FModule, workModeID));
  std::lock_guard<std::mutex> guard(FMappersLock);
  // emplace leaves an existing entry alone, so both callers get the same mapper. The one that lost
  // is released by made, which was declared before the guard and so goes after the unlock.
  return FMappers.emplace(workModeID, made).first->second;
}

void TScheduleContext::ClearMappers() {
  // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
  // released first and the mappers are let go after it. Their destructors therefore never run
  // under FMappersLock.
  std::map<Integer, TComPtr<TWorkModeMapper>> dropped;
  std::lock_guard<std::mutex> guard(FMappersLock);
  dropped.swap(FMappers);
}

// ---- the module

TpmSchedule::TpmSchedule(plat::TComponent* owner) : TElementImpl(owner) {
  // The level arrays have to be filled before FCommonCode is worked out from them on the lines
  // below.
  qrv::ResetLevels(qrv::StrToLevel(ModeMapsMask), FModeMapsLevels);
  qrv::ResetLevels(qrv::StrToLevel(WorkModeMask), FWorkModeLevels);
  FCommonCode = qrv::SetDigitInCode(0, 0, qrv::MaxCodeLevel(0, FModeMapsLevels), FModeMapsLevels);
  qrv::ResetDefaultCalcRange(FCalcRangeCfg);
  // The table identifiers in CreateTables, "8.1" to "8.6", start with this same module number.
  SetModuleID(ScheduleModuleID);
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  // The second query manager uses server 1, the configuration database, and serves only the
  // holiday template ssFeast; the other tables created here go through qmMain.
  FqmConf = plat::Construct<qrv::TQueryManager>(this);
  FqmConf->SetName("qmConf");
  FqmConf->SetServerID(1);
  // Needs both query managers. AssignEvents must follow, because it dereferences the table and
  // field pointers set here.
  CreateTables();
  AssignEvents();
}

TpmSchedule::~TpmSchedule() = default;

qrv::TClientContextClass TpmSchedule::GetContextClass() { return qrv::ClientContextClassOf<TScheduleContext>(); }

TScheduleContext* TpmSchedule::GetContext(qrv::IClientSession* session) {
  // The static cast relies on GetContextClass naming TScheduleContext as the context class; change
  // the two together.
  return static_cast<TScheduleContext*>(TProjectModule::GetContext(session));
}

void TpmSchedule::CreateTables() {
  FssWorkModes = NewTable(this, FqmMain, "ssWorkModes", "WorkModes", "Code", "8.1");
  FModes.ID = AddLabelledField<qrv::TAutoIncDataField>(FssWorkModes, "ID");
  FModes.Code = AddInteger(FssWorkModes, "Code", "Код");
  FModes.Name = AddLabelledField<qrv::TStringDataField>(FssWorkModes, "Name", "Наименование", 64);
  FModes.Options = AddInteger(FssWorkModes, "Options", OptionsFieldName);
  FModes.ShortName = AddLabelledField<qrv::TStringDataField>(FssWorkModes, "ShortName", "Сокращение", 16);
  FModes.UnitName = AddLabelledField<qrv::TStringDataField>(FssWorkModes, "UnitName", nullptr, 8);
  FModes.OrgTypeCls = AddLabelledField<TDataField>(FssWorkModes, "OrgTypeCls", "КСП");
  // The field is made as a plain TDataField, so its integer type has to be set by hand, unlike the
  // typed fields around it.
  FModes.OrgTypeCls->SetFieldType(plat::ftInteger);
  FssWorkModes->Script()->SetScriptText(
      qrv::KeyedTableScript("WorkModes", {"Code", "Name", "Options", "ShortName", "UnitName", "OrgTypeCls"}));

  FssCurFeast = NewTable(this, FqmMain, "ssCurFeast", "CurFeast", "UsedDate", "8.5");
  AddLabelledField<qrv::TAutoIncDataField>(FssCurFeast, "ID");
  FCurFeastUsedDate = AddLabelledField<qrv::TIntDateField>(FssCurFeast, "UsedDate");
  FCurFeastUsedDate->SetDisplayWidth(12);
  FCurFeastName = AddLabelledField<qrv::TRefStringField>(FssCurFeast, "Name");
  FCurFeastName->SetDisplayWidth(20);
  FCurFeastDayMask = AddInteger(FssCurFeast, "DayMask");
  FssCurFeast->Script()->SetScriptText(qrv::KeyedTableScript("CurFeast", {"UsedDate", "Name", "DayMask"}));

  FssFeast = NewTable(this, FqmConf, "ssFeast", "Feast", "Range", "8.6");
  AddLabelledField<qrv::TAutoIncDataField>(FssFeast, "ID");
  FFeastRange = AddInteger(FssFeast, "Range");
  auto* feastName = AddLabelledField<qrv::TRefStringField>(FssFeast, "Name");
  feastName->SetDisplayWidth(20);
  // Names in the template are references into the configuration database's string store, whereas
  // CurFeast names belong to the data database's. An ID from one must not be copied into the
  // other; the text has to be interned again.
  feastName->SetServerID(1);
  FFeastName = feastName;
  FFeastDayMask = AddInteger(FssFeast, "DayMask");
  FssFeast->Script()->SetScriptText(qrv::KeyedTableScript("Feast", {"Range", "Name", "DayMask"}));

  CreateWorkModeMap();

  FssWorkModeExtDates = NewTable(this, FqmMain, "ssWorkModeExtDates", "WorkModeExtDates", "ModeID;UsedDate",
                                  "8.3");
  AddLabelledField<qrv::TAutoIncDataField>(FssWorkModeExtDates, "ID");
  FExt.ModeID = AddInteger(FssWorkModeExtDates, "ModeID");
  FExt.UsedDate = AddInteger(FssWorkModeExtDates, "UsedDate");
  FExt.UsedDate->SetDisplayWidth(12);
  FExt.WorkRange = AddInteger(FssWorkModeExtDates, "WorkRange");
  FExt.BreakRange = AddInteger(FssWorkModeExtDates, "BreakRange");
  FExt.UnitNorm = AddInteger(FssWorkModeExtDates, "UnitNorm");
  // Here the hour norm is a stored column, unlike the field of the same name in WorkModeMap, which
  // is calculated.
  FExt.HourNorm = AddInteger(FssWorkModeExtDates, "HourNorm");
  FssWorkModeExtDates->Script()->SetScriptText(qrv::KeyedTableScript(
      "WorkModeExtDates", {"ModeID", "UsedDate", "WorkRange", "BreakRange", "UnitNorm", "HourNorm"}));

  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  // CreateWorkModeMap must have run by now, or the default manager would be null.
  FbmMain->SetDefaultManager(FssWorkModeMap);
  // The handlers in AssignImageEvents cast images to TCodeImage, so another image class here would
  // leave them without levels and key fields.
  FbmMain->SetBookImageClass(&qrv::NewBookImage<qrv::TCodeImage>);
}

void TpmSchedule::CreateWorkModeMap() {
  FssWorkModeMap = NewTable(this, FqmMain, "ssWorkModeMap", "WorkModeMap", "ModeID;Code", "8.2");
  // Calculated fields are switched on in addition to the default options; the norms and the start
  // and end times below depend on them.
  FssWorkModeMap->SetOptions(qrv::DefaultDataManagerOptions | qrv::DmoBit(qrv::dmoUseCalcFields));
  FMap.ID = AddLabelledField<qrv::TAutoIncDataField>(FssWorkModeMap, "ID");
  FMap.Code = AddInteger(FssWorkModeMap, "Code");
  FMap.Name = AddLabelledField<qrv::TStringDataField>(FssWorkModeMap, "Name", nullptr, 32);
  FMap.DayMask = AddInteger(FssWorkModeMap, "DayMask");
  FMap.ModeID = AddInteger(FssWorkModeMap, "ModeID");
  FMap.WorkRange = AddInteger(FssWorkModeMap, "WorkRange");
  FMap.BreakRange = AddInteger(FssWorkModeMap, "BreakRange");
  FMap.UnitNorm = AddInteger(FssWorkModeMap, "UnitNorm");
  // The two arrays are matched by position: names[i] creates the field stored through
  // calculated[i]. An entry added or moved in one needs the same change in the other, or a pointer
  // would refer to the wrong field.
  TDataField** calculated[] = {&FMap.WorkStart, &FMap.WorkEnd,  &FMap.BreakStart,  &FMap.BreakEnd,
                               &FMap.HourNorm,  &FMap.DayNorm,  &FMap.EveningNorm, &FMap.NightNorm};
  const char* names[] = {"WorkStart", "WorkEnd", "BreakStart", "BreakEnd",
                         "HourNorm",  "DayNorm", "EveningNorm", "NightNorm"};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto* field = AddLabelledField<qrv::TPrjTypeField>(FssWorkModeMap, names[i]);
    field->SetFieldKind(plat::fkCalculated);
    // The tag and the module's GUID together name the object type of these fields: the module's
    // time value.
    field->SetTag(otTimeValue);
    field->SetStrGUID(StrGUID());
    *calculated[i] = field;
  }
  // The eight calculated fields are left out of the script. Edited start and end times reach the
  // database only as WorkRange and BreakRange, into which ModeMapChanged folds them.
  FssWorkModeMap->Script()->SetScriptText(qrv::KeyedTableScript(
      "WorkModeMap", {"Code", "Name", "DayMask", "ModeID", "WorkRange", "BreakRange", "UnitNorm"}));
}

void TpmSchedule::AssignEvents() {
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) { CheckAction(action); };
  FMap.Code->OnGetText = [this](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    CodeGetText(buffer, text);
  };
  FMap.Code->OnSetText = [this](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    CodeSetText(buffer, text);
  };
  // One handler serves both range fields; the sender tells it which one to read.
  auto rangeText = [this](TDataField* sender, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    RangeGetText(sender, buffer, text);
  };
  FMap.WorkRange->OnGetText = rangeText;
  FMap.BreakRange->OnGetText = rangeText;
  FssWorkModeMap->OnCalcFields = [this](TDataManager*, void* buffer, qrv::TSessionContext* context) {
    CalcModeMapFields(buffer, context);
  };
  FssWorkModeMap->OnChangeRecord = [this](TDataManager*, void* buffer, Integer status, qrv::TSessionContext* context) {
    ModeMapChanged(buffer, status, context);
  };
  // Rule 3: the mappers of every session see a write at their next answer.
  auto changed = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) { MarkChanged(); };
  FssWorkModes->OnChangeRecord = changed;
  FssWorkModeExtDates->OnChangeRecord = changed;
  FssCurFeast->OnChangeRecord = [this](TDataManager*, void* buffer, Integer status, qrv::TSessionContext*) {
    // A modified row may have come from another year: every block goes.
    if (status == qrv::rsModified)
      FYears.Clear();
    else
      CalendarChanged(FCurFeastUsedDate->GetAsInteger(buffer));
    // Moved only after the cached years are dropped. In the opposite order a mapper could see the
    // new count, reload from the old block and then take itself for current.
    MarkChanged();
  };
  FssFeast->OnChangeRecord = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) {
    // The template decides the seeding of every year built without rows.
    FYears.Clear();
    MarkChanged();
  };
  AssignImageEvents();
  AssignCommandEvents();
  AssignScriptEvents();
  AssignObjectEvents();
}

void TpmSchedule::AssignImageEvents() {
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer) {
    // Runs for every image, before the cast below can leave the handler early.
    GuardGridChanges(image);
    auto* codes = dynamic_cast<qrv::TCodeImage*>(image);
    if (!codes) return;
    codes->SetLevels(FModeMapsLevels);
    codes->SetKeyField(FMap.ID);
    codes->SetCodeField(FMap.Code);
    // Codes are grouped by work mode, so the same code may occur in several modes.
    codes->SetGroupField(FMap.ModeID);
  };
  FbmMain->OnNewImageRecord = [](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request, qrv::IClientSession*) {
    if (auto* codes = dynamic_cast<qrv::TCodeImage*>(image)) codes->InitNewRecord(buffer, request);
  };
  FbmMain->OnResetDataImage = [](qrv::TBookImage* image, plat::TList*, qrv::IClientSession*) {
    if (auto* codes = dynamic_cast<qrv::TCodeImage*>(image)) codes->ResetLevelRecords();
  };
}

// ---- life in a configuration

void TpmSchedule::CheckAction(Integer action) {
  // The actions follow the configuration's life: settings first, the parameters table once the
  // data are open, and both caches released at the end. Other actions are ignored.
  switch (action) {
    case qrv::maInitItf: ReadSettings(); break;
    case qrv::maDataOpened: CreateParamsManager(); break;
    case qrv::maDoneItf:
      ClearYearMaps();
      FreeParamsManager();
      break;
  }
}

void TpmSchedule::ReadSettings() {
  // A missing path or entry leaves its field as it was, which at first means program 0 and no
  // pre-holiday hour.
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(ProgramsPath, qrv::IConfigRegistry::IID) && helper.EntryExists(SetupModeEntry))
    FSetupModeProgID = helper.ReadInteger(SetupModeEntry);
  if (helper.OpenPath(TimesheetPath, qrv::IConfigRegistry::IID) && helper.EntryExists(OneHourBeforeEntry))
    FOneHourBefore = helper.ReadBoolean(OneHourBeforeEntry);
  qrv::ResetProjectCalcRange(Project(), FCalcRangeCfg);
  // The calculated fields of day rows use the ranges as read here: they are
  // computed under the table's lock, where the registry is not asked.
  CurrentTimes();
}

Integer TpmSchedule::LastCodeOfGraphic(Integer code) const { return qrv::GetLastCode(code, FModeMapsLevels); }

// ---- the evening and night ranges

Integer TpmSchedule::ReadTimeRange(std::atomic<Integer>& cache, std::atomic<bool>& known, const char* name) {
  // The flag is tested rather than the value, because 0 is a valid cached range. The acquire load
  // pairs with the release store of the flag, so a reader that sees it set also sees the value.
  if (known.load(std::memory_order_acquire)) return cache.load(std::memory_order_acquire);
  qrv::TRegistryHelper helper(Project());
  // Without a registry the range stays unknown and is asked again.
  if (!helper.OpenPath(TimesPath, qrv::ISystemRegistry::IID)) return 0;
  const Integer value = helper.ReadInteger(name);
  // The value goes in before the flag; the other way round, a reader could find the range known
  // and still get the initial 0.
  cache.store(value, std::memory_order_release);
  known.store(true, std::memory_order_release);
  return value;
}

void TpmSchedule::WriteTimeRange(std::atomic<Integer>& cache, std::atomic<bool>& known, const char* name,
                                 Integer value) {
  // The cache changes before the day rows are reset, so norms worked out afterwards use the new
  // range.
  cache.store(value, std::memory_order_release);
  known.store(true, std::memory_order_release);
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(TimesPath, qrv::ISystemRegistry::IID)) helper.WriteInteger(name, value);
  // The norms of every day row and every mapper depend on the ranges.
  {
    // Taken only after the registry write has finished, since no registry call may be made under a
    // table's lock.
    TDataWriteHold hold(FssWorkModeMap);
    FssWorkModeMap->ResetCalcRecords();
  }
  MarkChanged();
}

Integer TpmSchedule::EveningTimeRange() { return ReadTimeRange(FEveningTime, FEveningKnown, EveningEntry); }
Integer TpmSchedule::NightTimeRange() { return ReadTimeRange(FNightTime, FNightKnown, NightEntry); }
void TpmSchedule::SetEveningTimeRange(Integer value) { WriteTimeRange(FEveningTime, FEveningKnown, EveningEntry, value); }
void TpmSchedule::SetNightTimeRange(Integer value) { WriteTimeRange(FNightTime, FNightKnown, NightEntry, value); }
// The day range is never stored; it is derived from the other two at each call.
Integer TpmSchedule::DayTimeRange() { return DayTimeRangeOf(EveningTimeRange(), NightTimeRange()); }

TDayTimes TpmSchedule::CurrentTimes() { return DayTimesOf(EveningTimeRange(), NightTimeRange()); }

// Unlike CurrentTimes, this never turns to the registry, so it may be called under a table's lock.
// A range not read yet counts as 0.
TDayTimes TpmSchedule::CachedTimes() const {
  return DayTimesOf(FEveningTime.load(std::memory_order_acquire), FNightTime.load(std::memory_order_acquire));
}

// ---- day rows

void TpmSchedule::CodeGetText(const void* buffer, AnsiString& text) {
  text = qrv::DecodeLevel(FMap.Code->GetAsInteger(buffer), qrv::StrToLevel(ModeMapsMask));
}

void TpmSchedule::CodeSetText(void* buffer, const AnsiString& text) {
  // Text that is not a code is not refused: the row gets code 0.
  FMap.Code->SetAsInteger(buffer, CodeOfText(text));
}

void TpmSchedule::RangeGetText(TDataField* sender, const void* buffer, AnsiString& text) {
  qrv::TTimeRange range;
  range.TimeRange = sender->GetAsInteger(buffer);
  // A range of 0 means none is set. The row with the common code then shows blank, and other rows
  // show the "none" text.
  if (range.TimeRange != 0)
    text = range.Text();
  else
    text = FMap.Code->GetAsInteger(buffer) == FCommonCode ? AnsiString() : AnsiString(NoRangeText);
}

// The norms are those of the stored row: an edit not saved yet shows none.
void TpmSchedule::CalcModeMapFields(void* buffer, qrv::TSessionContext*) {
  qrv::TTimeRange workRange, breakRange;
  workRange.TimeRange = FMap.WorkRange->GetAsInteger(buffer);
  breakRange.TimeRange = FMap.BreakRange->GetAsInteger(buffer);
  // The start and end times come from the edited buffer, while the norms further down come from
  // the stored row.
  FMap.WorkStart->SetAsInteger(buffer, workRange.Time1());
  FMap.WorkEnd->SetAsInteger(buffer, workRange.Time2());
  FMap.BreakStart->SetAsInteger(buffer, breakRange.Time1());
  FMap.BreakEnd->SetAsInteger(buffer, breakRange.Time2());
  Integer hours = 0;
  {
    TDataReadHold hold(FssWorkModeMap);
    void* stored = nullptr;
    // A new row is not found by its ID yet, so hours stays 0 and all four norms are computed from
    // 0.
    if (FssWorkModeMap->FindInt32KeyBuffer(FMap.ID->GetAsInteger(buffer), stored))
      hours = RangeHours(CachedTimes(), FMap.WorkRange->GetAsInteger(stored), FMap.BreakRange->GetAsInteger(stored));
  }
  // One integer carries the day, evening and night parts. The argument of Time is a set of bits: 1
  // for day, 2 for evening, 4 for night, and 7 = 1 + 2 + 4 for the total.
  const qrv::TCompactTime time{hours};
  FMap.DayNorm->SetAsInteger(buffer, time.Time(1));
  FMap.EveningNorm->SetAsInteger(buffer, time.Time(2));
  FMap.NightNorm->SetAsInteger(buffer, time.Time(4));
  FMap.HourNorm->SetAsInteger(buffer, time.Time(7));
}

void TpmSchedule::ModeMapChanged(void* buffer, Integer status, qrv::TSessionContext* context) {
  // A deleted row has no ranges to fold and skips this block; mappers learn of it through the
  // counter alone.
  if (status == qrv::rsInserted || status == qrv::rsModified) {
    // One edited end is enough to rebuild the range from both; the other end is taken from the
    // buffer as it stands. When neither was edited, a WorkRange set directly is kept, but an
    // edited end overrides it.
    if (FMap.WorkStart->GetModified(buffer) || FMap.WorkEnd->GetModified(buffer))
      FMap.WorkRange->SetAsInteger(
          buffer, RangeOfTimes(FMap.WorkStart->GetAsInteger(buffer), FMap.WorkEnd->GetAsInteger(buffer)));
    // The break is handled apart from the working time, so editing one leaves the other range
    // untouched.
    if (FMap.BreakStart->GetModified(buffer) || FMap.BreakEnd->GetModified(buffer))
      FMap.BreakRange->SetAsInteger(
          buffer, RangeOfTimes(FMap.BreakStart->GetAsInteger(buffer), FMap.BreakEnd->GetAsInteger(buffer)));
    // The editing session's mapper starts over (its shift too); the
    // others reload at their next answer through the counter.
    if (auto* schedule = dynamic_cast<TScheduleContext*>(context))
      if (TComPtr<TWorkModeMapper> mapper = schedule->GetWorkModeMapper(FMap.ModeID->GetAsInteger(buffer), false))
        mapper->RequestReset();
  }
  // Reached for every status, deletion included.
  MarkChanged();
}

}  // namespace schedule

// Defined in the skeleton namespace rather than in schedule, because the function is declared
// there; it registers the module class with the COM server.
void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<schedule::TpmSchedule>(comServer);
}
