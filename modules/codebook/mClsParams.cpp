// Per-item data kept outside a classifier's table: dated parameter values
// in the parameters module's shared store (an item without a value of its
// own takes its nearest ancestor's, and last the classifier-wide value of
// item 0), and the user flags of ClsUserInfo, a row per classifier and code
// that exists only while its flags are not 0.
#include "mClassifiers.h"

#include "DataMan.h"
#include "ParamsX.h"

#include <array>
#include <span>

namespace codebook {

namespace {

// A code string has at most this many levels, so a climb asks at most this
// many ancestors and then the classifier-wide value.
constexpr size_t MaxClimb = qrv::StrCodeSize + 2;

// ClsUserInfo keeps object types in a 16-bit column.
bool FitsObjType(Integer objType) { return objType > 0 && objType <= 32767; }

}  // namespace

// Items of a table in the configuration database are kept under negated
// keys, so their values go to the store's configuration copy. When the item
// has no value of its own, its ancestors are found under one hold of the
// table and asked in turn after it is let go, the classifier-wide value of
// item 0 last.
Integer TpmClassifiers::GetClsParamOnDate(TClsLevels* levels, Integer index, Integer key, Integer usedDate) {
  if (!levels || key == 0) return 0;
  TComPtr<qrv::ISharedParams> shared;
  if (!CheckInterface(shared) || !shared) return 0;
  const Integer objType = levels->ObjType();
  const Integer sign = levels->InConfig() ? -1 : 1;
  Integer value = shared->GetSharedValue(objType, sign * key, index, usedDate);
  if (value != 0) return value;
  std::array<Integer, MaxClimb> chain{};
  size_t count = 0;
  {
    qrv::TDataReadHold read(levels->Table());
    do {
      key = levels->ParentKey(key);
      chain[count++] = key;
    } while (key != 0 && count < chain.size() - 1);
    if (key != 0) chain[count++] = 0;
  }
  for (size_t i = 0; i < count && value == 0; ++i)
    value = shared->GetSharedValue(objType, sign * chain[i], index, usedDate);
  return value;
}

void TpmClassifiers::SetClsParamOnDate(TClsLevels* levels, Integer index, Integer key, Integer usedDate,
                                       Integer value) {
  if (!levels) return;
  TComPtr<qrv::ISharedParams> shared;
  if (!CheckInterface(shared) || !shared) return;
  shared->SetSharedValue(levels->ObjType(), levels->InConfig() ? -key : key, index, value, usedDate);
}

Integer TpmClassifiers::GetClsUserInfo(Integer objType, Integer code) {
  if (!FitsObjType(objType)) return 0;
  qrv::TDataReadHold read(FssClsUserInfo);
  const Integer values[] = {objType, code};
  void* row = nullptr;
  if (!FssClsUserInfo->FindInt32OrderBuffer(std::span<const Integer>(values), row)) return 0;
  return FUserOptions->GetAsInteger(row);
}

std::unordered_set<Integer> TpmClassifiers::HiddenCodes(Integer objType) {
  std::unordered_set<Integer> hidden;
  if (!FitsObjType(objType)) return hidden;
  qrv::TDataReadHold read(FssClsUserInfo);
  Integer first = 0;
  Integer last = -1;
  if (!FssClsUserInfo->GetInt32Scope(objType, first, last)) return hidden;
  for (Integer i = first; i <= last; ++i) {
    const void* row = FssClsUserInfo->GetRecord(i);
    if ((FUserOptions->GetAsInteger(row) & cuiNotActual) != 0) hidden.insert(FUserCode->GetAsInteger(row));
  }
  return hidden;
}

void TpmClassifiers::SetClsUserInfo(Integer objType, Integer code, Integer value) {
  ChangeClsUserInfo(objType, code, [value](Integer) { return value; });
}

void TpmClassifiers::UpdateClsUserInfo(Integer objType, Integer code, Integer bit, bool set) {
  ChangeClsUserInfo(objType, code, [bit, set](Integer flags) { return set ? flags | bit : flags & ~bit; });
}

void TpmClassifiers::ChangeClsUserInfo(Integer objType, Integer code, const std::function<Integer(Integer)>& change) {
  if (!FitsObjType(objType)) return;
  qrv::TDataReadHold read(FssClsUserInfo);
  qrv::TDataWriteHold write(FssClsUserInfo);
  const Integer values[] = {objType, code};
  void* row = nullptr;
  const bool found = FssClsUserInfo->FindInt32OrderBuffer(std::span<const Integer>(values), row);
  const Integer value = change(found ? FUserOptions->GetAsInteger(row) : 0);
  if (value == 0 || code == 0) {
    if (found) FssClsUserInfo->DeleteRecord(row);
    return;
  }
  if (found) {
    FUserOptions->SetAsInteger(row, value);
    FssClsUserInfo->ModifyRecord(row);
    return;
  }
  row = FssClsUserInfo->CreateRecord();
  try {
    FUserObjType->SetAsInteger(row, objType);
    FUserCode->SetAsInteger(row, code);
    FUserOptions->SetAsInteger(row, value);
    FssClsUserInfo->InsertRecord(row);
  } catch (...) {
    FssClsUserInfo->DisposeRecord(row);
    throw;
  }
}

}  // namespace codebook
