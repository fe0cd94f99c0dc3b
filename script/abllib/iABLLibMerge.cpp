/*
 * Translates references of a database being merged into this one, value by value, according to
 * their object type. The constructor settles the other database's period layout; Collate then
 * re-packs periods by it, hands memo keys to the manager and stores texts of negated object
 * numbers through the module. GroupOf reads periods by the same layout, so its argument must still
 * be packed the way FRangeConfig says.
 */
#include "iABLLibMerge.h"

#include "DataMan.h"
#include "Relation.h"
#include "StaticSet.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <array>

namespace abllib {

namespace {

const plat::TGUID StringsClass = plat::StringToGUID("{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}");
// The string store's object type of stored texts.
constexpr Integer StoredTextType = 20;
// Where the other database's settings put its period layout.
constexpr const char* SourceLayoutPath = "Regs\\Конфигурация\\Зарплата\\Разрядность периода\\";

bool SameLayout(const qrv::TCalcRangeConfig& a, const qrv::TCalcRangeConfig& b) {
  std::array<plat::Byte, qrv::TCalcRangeConfig::StoredSize> left{}, right{};
  qrv::CalcRangeConfigToBytes(a, left.data());
  qrv::CalcRangeConfigToBytes(b, right.data());
  return left == right;
}

}  // namespace

TABLLibMerge::TABLLibMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmABLLib*>(module)) {
  // The module's own layout is the fallback: without parameters, or when ReadSourceLayout refuses
  // what it reads, it stays in force beside option 2, and GroupOf still has a layout to read by.
  FRangeConfig = FModule->CalcRange();
  TComPtr<qrv::IXMLNodes> params;
  if (Manager() && Manager()->GetParams(params) && params) ReadSourceLayout(params.Get());
}

// Defined here, where StaticSet.h has made TStaticSet a complete type for FNumbers to destroy; the
// header only forward-declares it.
TABLLibMerge::~TABLLibMerge() = default;

void TABLLibMerge::ReadSourceLayout(qrv::IXMLNodes* params) {
  Integer values[5] = {};
  const char* const names[] = {"Год", "Месяц", "День", "Расчет", "Смещение"};
  for (size_t i = 0; i < 5; ++i) {
    qrv::TXMLNodes* node = params->GetNodeHandle(AnsiString(SourceLayoutPath) + names[i], plat::WordFalse, -1);
    values[i] = node ? static_cast<Integer>(node->Tag()) : 0;
  }
  qrv::TCalcRangeConfig source;
  qrv::ResetDefaultCalcRange(source);
  bool sound = true;
  try {
    qrv::ResetCalcRangeParams(source, values[0], values[1], values[2], values[3], values[4]);
  } catch (const plat::EInvalidArgument&) {
    sound = false;
  }
  if (!sound || !LayoutMakesSense(source)) {
    // Re-packing by a layout that cannot hold the values would spoil them.
    AddInLog(plat::Format("Разрядность периода в присоединяемой базе не принята (год %d, месяц %d, день %d, "
                          "расчет %d, смещение %d), периоды перенесены без изменений",
                          {values[0], values[1], values[2], values[3], values[4]}));
    return;
  }
  FRangeConfig = source;
  // Collate tests bit 0 of this value: 1 re-packs, while 2 & 1 is 0 and passes periods through.
  FRangeOptions = SameLayout(FRangeConfig, FModule->CalcRange()) ? 2 : 1;
}

Integer TABLLibMerge::Options(Word objType) { return objType == CalcPeriodType ? FRangeOptions : 0; }

// Takes the period apart by the source layout and packs the parts by the layout in force here, so
// the numbers carry over while their bit positions may move.
Integer TABLLibMerge::RepackPeriod(Integer value) const {
  const qrv::TCalcRange period{value};
  const qrv::TCalcRangeConfig& from = FRangeConfig;
  return qrv::CreateRange(FModule->CalcRange(), period.Year(from), period.Month(from), period.Day(from),
                          period.Number(from), period.Source(from))
      .Range;
}

// A helper whose module reaches no data server, or a source older than its
// number table, has no rows: its negated numbers are left as they are, as
// are those without a row.
void TABLLibMerge::ReadSourceNumbers() {
  // Set before the table is looked for, so that a missing connection or table is found out once,
  // not again for each number.
  FNumbersRead = true;
  if (!QueryMan() || !QueryMan()->QueryManager() || !QueryMan()->ObjectExists("ObjectNumbers", 0)) return;
  FNumbers.reset(plat::Construct<qrv::TStaticSet>());
  FNumbers->SetQueryManager(QueryMan());
  FNumbers->SetFileName("ObjectNumbers");
  FNumbers->DataManager()->Script()->SetScriptText("[PumpData]\r\n{select * from ObjectNumbers}\r\n");
  FNumbers->SetKeyFieldNames("ID");
  FNumbers->Open();
  FNumbers->DataManager()->CreateSectorFields();
  FNumbers->SetIndexFieldNames("ID");
  FNumberText = FNumbers->DataManager()->Relation()->FindSector("Info");
}

Integer TABLLibMerge::CollateNumber(Integer value) {
  if (!FNumbersRead) ReadSourceNumbers();
  void* row = nullptr;
  // Value -17 refers to the row whose ID is 17, hence the change of sign for the search.
  if (!FNumbers || !FNumberText || !FNumbers->DataManager()->FindInt32OrderBuffer(-value, row)) return value;
  return FModule->AddObjectNumber(FNumberText->GetBufString(row));
}

Integer TABLLibMerge::Collate(Word objType, Integer objRef, WordBool&) {
  switch (objType) {
    case CalcPeriodType: return (FRangeOptions & 1) ? RepackPeriod(objRef) : objRef;
    case MemoTextType: return Manager() ? Manager()->CollatePrjTypeKey(objRef, StoredTextType, StringsClass) : objRef;
    case ObjectNumberType: return objRef < 0 ? CollateNumber(objRef) : objRef;
    default: return objRef;
  }
}

// Answers the next wider period by testing parts from the finest up. A period with day 15, number
// 2 and source 0 fails the first test and yields its full day; one with only a year has no group
// and gives 0.
Integer TABLLibMerge::GroupOf(Word, Integer objRef) {
  const qrv::TCalcRangeConfig& c = FRangeConfig;
  const qrv::TCalcRange period{objRef};
  if (period.Source(c) != 0) return period.FullNumber(c).Range;
  if (period.Number(c) != 0) return period.FullDay(c).Range;
  if (period.Day(c) != 0) return period.FullMonth(c).Range;
  if (period.Month(c) != 0) return period.FullYear(c).Range;
  return 0;
}

}  // namespace abllib
