/*
 * Keeps the period layout of a configuration and the numbered temporary names of each session. The
 * constructor publishes a default layout and hooks the module's events; on maInitItf the
 * registry's values go through SetCalcRange, which checks them with LayoutMakesSense before
 * Publish makes them current. Readers take the current snapshot without a lock. Temporary objects
 * live in the session's context, which the two mapper methods at the end look up first.
 */
#include "mABLLib.h"

#include "CfgRegistry.h"
#include "CodePage.h"
#include "iABLLibMerge.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "UText.h"

namespace abllib {

const char* const CalcRangePath = "Конфигурация\\Зарплата\\Разрядность периода";

namespace {

// The fewest bits a part may have: 12 months and 31 days must fit, and the
// year keeps room for a few years past the base.
constexpr Integer MinMonthBits = 4, MinDayBits = 5, MinNumberBits = 1, MinSourceBits = 1, MinYearBits = 4;
constexpr Integer MaxBaseYear = 9999;

}  // namespace

// The year's size is not compared directly: the other four parts may take 28 of the 32 bits at
// most, which leaves it four. Sizes 4, 5, 10 and 9 add up to 28 and pass this test; with 10 bits
// for the source the sum is 29 and the layout is refused.
bool LayoutMakesSense(const qrv::TCalcRangeConfig& config) {
  using namespace qrv;
  const Integer sizes[] = {config.Map[crMonth].Size, config.Map[crDay].Size, config.Map[crNumber].Size,
                           config.Map[crSource].Size};
  const Integer least[] = {MinMonthBits, MinDayBits, MinNumberBits, MinSourceBits};
  Integer total = 0;
  for (Integer i = 0; i < 4; ++i) {
    if (sizes[i] < least[i]) return false;
    total += sizes[i];
  }
  return total <= 32 - MinYearBits && config.BaseYear >= 1 && config.BaseYear <= MaxBaseYear &&
         CalcRangeConfigValid(config);
}

// ---- temporary objects

Integer TABLLibContext::CreateTempObj(const char* objectName, bool caseSensitive) {
  if (!objectName || !*objectName) return 0;
  const AnsiString name(objectName);
  const AnsiString folded = plat::AnsiUpperCase(name);
  std::lock_guard<std::mutex> guard(FTempLock);
  if (caseSensitive) {
    if (auto it = FTempExact.find(name); it != FTempExact.end()) return it->second;
  } else if (auto it = FTempFolded.find(folded); it != FTempFolded.end()) {
    return it->second;
  }
  // The number is the list's size after the append, so numbering starts at 1 and 0 stays free to
  // mean no object.
  FTempNames.push_back(name);
  const Integer id = static_cast<Integer>(FTempNames.size());
  FTempExact.emplace(name, id);
  // emplace leaves an existing entry alone, so the first spelling keeps the folded name. If "Foo"
  // and then "FOO" are made with case sensitivity they get 1 and 2, and a later "foo" without it
  // finds 1.
  FTempFolded.emplace(folded, id);
  return id;
}

AnsiString TABLLibContext::TempObjName(Integer id) {
  std::lock_guard<std::mutex> guard(FTempLock);
  if (id < 1 || static_cast<size_t>(id) > FTempNames.size()) return {};
  // Returned as a copy made under the lock, because an append from another thread may move the
  // strings.
  return FTempNames[static_cast<size_t>(id - 1)];
}

// ---- the module

TpmABLLib::TpmABLLib(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(ABLLibModuleID);
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  // The configuration database, bound beside the data database so that
  // code of this module asking for connection 1 finds this one.
  FqmConf = plat::Construct<qrv::TQueryManager>(this);
  FqmConf->SetName("qmConf");
  FqmConf->SetServerID(1);
  qrv::TCalcRangeConfig defaults;
  qrv::ResetDefaultCalcRange(defaults);
  // A layout must be published before anything calls CalcRange or SetCalcRange, since both
  // dereference FLayout without a null test. These defaults stay in force until maInitItf brings
  // the registry's values.
  Publish(defaults);
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) ReadRegistryLayout();
    if (action == qrv::maDoneItf) DropWorkPlaces();
    if (action == qrv::maDataOpened) CheckMemoTable();
  };
  AssignScriptEvents();
  AssignObjectValueEvents();
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleLibRequest(session, request);
  };
}

qrv::TMergingHelperClass TpmABLLib::GetMergingClass() { return &qrv::NewMergingHelper<TABLLibMerge>; }

TABLLibContext* TpmABLLib::GetContext(qrv::IClientSession* session) {
  // The cast relies on GetContextClass naming TABLLibContext as the class of this module's
  // contexts; the two must change together.
  return static_cast<TABLLibContext*>(TProjectModule::GetContext(session));
}

void TpmABLLib::Publish(const qrv::TCalcRangeConfig& config) {
  auto layout = std::make_unique<TLayout>();
  layout->Config = config;
  qrv::CalcRangeConfigToBytes(config, layout->Bytes.data());
  std::lock_guard<std::mutex> guard(FLayoutsLock);
  // Config and Bytes are both filled before this release store, so a reader that loads the pointer
  // with acquire sees them complete. A published snapshot must not be modified or freed while the
  // module lives, as CalcRange hands out references into it.
  FLayout.store(layout.get(), std::memory_order_release);
  FLayouts.push_back(std::move(layout));
}

bool TpmABLLib::SetCalcRange(Integer baseYear, Integer monthBits, Integer dayBits, Integer numberBits,
                             Integer sourceBits) {
  // Starts from a copy of the layout in force, so a part whose size is given as 0 keeps its
  // present size and a refusal leaves the published layout untouched.
  qrv::TCalcRangeConfig next = CalcRange();
  try {
    qrv::ResetCalcRangeParams(next, baseYear, monthBits, dayBits, numberBits, sourceBits);
  } catch (const plat::EInvalidArgument&) {
    return false;
  }
  if (!LayoutMakesSense(next)) return false;
  // The same layout again keeps the snapshot in force: a script setting it
  // in a loop does not pile up copies.
  std::array<plat::Byte, qrv::TCalcRangeConfig::StoredSize> bytes{};
  qrv::CalcRangeConfigToBytes(next, bytes.data());
  if (bytes != FLayout.load(std::memory_order_acquire)->Bytes) Publish(next);
  // Also true when nothing was published: the answer means that the layout is accepted, not that
  // it changed.
  return true;
}

void TpmABLLib::ReadRegistryLayout() {
  qrv::TRegistryHelper registry(Project());
  // Without the registry path the current layout stays and nothing is logged; only values that
  // were read and refused are reported.
  if (!registry.OpenPath(CalcRangePath, qrv::ISystemRegistry::IID) || !registry.CurrentNode()) return;
  const Integer year = registry.ReadInteger("Год"), month = registry.ReadInteger("Месяц"),
                day = registry.ReadInteger("День"), number = registry.ReadInteger("Расчет"),
                source = registry.ReadInteger("Смещение");
  if (!SetCalcRange(year, month, day, number, source))
    WriteLog(plat::Format("Разрядность периода не принята (год %d, месяц %d, день %d, расчет %d, смещение %d), "
                          "оставлена прежняя",
                          {year, month, day, number, source}),
             0);
}

WordBool TpmABLLib::GetStateInfo(qrv::IXMLNodes* info) {
  if (info) {
    // One reference serves all the values below, so they describe a single layout even if another
    // is published meanwhile.
    const qrv::TCalcRangeConfig& c = CalcRange();
    TComPtr<qrv::IXMLNodes> node = info->CreateItem("CalcRange");
    node->Set_IntVal("BaseYear", c.BaseYear);
    node->Set_IntVal("YearSize", c.Map[qrv::crYear].Size);
    node->Set_IntVal("MonthSize", c.Map[qrv::crMonth].Size);
    node->Set_IntVal("NumberSize", c.Map[qrv::crNumber].Size);
    node->Set_IntVal("DaySize", c.Map[qrv::crDay].Size);
    node->Set_IntVal("SourceSize", c.Map[qrv::crSource].Size);
    node->Set_IntVal("SourceDisp", c.SourceDisp);
  }
  return TProjectModule::GetStateInfo(info);
}

// ---- IABLMapper: temporary objects

Integer TpmABLLib::TemporaryObject(qrv::IClientSession* session, const char* text) {
  TABLLibContext* context = GetContext(session);
  return context ? context->CreateTempObj(text, false) : 0;
}

void TpmABLLib::TempObjectName(qrv::IClientSession* session, Integer id, qrv::TText* text) {
  if (!text) return;
  TABLLibContext* context = GetContext(session);
  const AnsiString name = context ? context->TempObjName(id) : AnsiString();
  // An unknown number or a missing context clears the text, so the caller never keeps a previous
  // name by mistake.
  if (name.empty()) text->Clear();
  else text->Assign(name);
}

}  // namespace abllib
