// The columns of the static sets a report program describes its grouping
// in, and the object checks the engine makes before it uses what a column
// or a variable holds. For the engine's own units only.
#pragma once
#include "ABLObjectRegistry.h"
#include "AnsiStrings.h"
#include "DataSet.h"
#include "StaticSet.h"

namespace ablrunner::revise {

using plat::Integer;

// A selection row.
constexpr Integer selSource = 0, selTransList = 1, selDataSet = 2, selGroups = 3, selLabels = 4, selValues = 5,
                  selPass1Columns = 6, selPass2Columns = 7, selFlags = 8, selKind = 9, selPasses = 10,
                  selStartDate = 11, selEndDate = 13;
// Entries of the per-pass lists of transaction columns.
constexpr Integer pcAnalytic = 4, pcDocDetail = 13;
// A description row.
constexpr Integer dcColumn = 0, dcProc1 = 1, dcIndex1 = 3, dcObjType = 6, dcParamName = 7, dcIdent = 8,
                  dcConstr = 14, dcOptions = 15, dcDefaultProc = 17, dcDefaultValue = 18, dcDocCfg = 21;
// A constraint row.
constexpr Integer ccNext = 0, ccProc1 = 1, ccIndex1 = 3, ccValues = 5, ccInverse = 6, ccParamName = 7, ccIdent = 8,
                  ccObjType = 9, ccCondition = 10, ccNegative = 11;
// An admissible-value row.
constexpr Integer vcVal1 = 0, vcVal2 = 1, vcNext = 2;

inline const char* const InfoTableError = "Ошибка информационной таблицы";

inline bool IsStaticSet(const qrv::abl::TLiveObject& object) {
  return dynamic_cast<qrv::TStaticSet*>(object.Obj) != nullptr;
}
inline bool IsDataSet(const qrv::abl::TLiveObject& object) {
  return dynamic_cast<plat::TDataSet*>(object.Obj) != nullptr;
}
inline bool IsStringList(const qrv::abl::TLiveObject& object) {
  return dynamic_cast<qrv::TAnsiStrings*>(object.Obj) != nullptr;
}

}  // namespace ablrunner::revise
