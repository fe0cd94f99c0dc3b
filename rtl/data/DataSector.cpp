#include "DataSector.h"

#include "Relation.h"

namespace qrv {

plat::HRESULT TDataSector::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  if (GetInterface(iid, obj)) return plat::S_OK;
  *obj = nullptr;
  return plat::E_NOINTERFACE;
}

bool TDataSector::GetInterface(const TGUID& iid, void** obj) {
  if (iid == ISector::IID || iid == IInterface::IID) {
    *obj = static_cast<ISector*>(this);
    _AddRef();
    return true;
  }
  return TSector::GetInterface(iid, obj);
}

void* TDataSector::Current() const { return Relation() ? Relation()->GetRecord() : nullptr; }

bool TCalcSector::GetBufStatus(const void* buffer, Byte flags) {
  return (Relation()->ReadCalcSectorStatus(buffer, Offset(), Size()) & flags) != 0;
}

void TCalcSector::SetBufStatus(void* buffer, Byte flags, bool value) {
  Byte s = Relation()->ReadCalcSectorStatus(buffer, Offset(), Size());
  s = value ? static_cast<Byte>(s | flags) : static_cast<Byte>(s & ~flags);
  Relation()->WriteCalcSectorStatus(buffer, Offset(), Size(), s);
}

bool TCalcSector::GetBufData(const void* recBuf, void* data) {
  if (OnGetData) return OnGetData(this, recBuf, data);
  return Relation()->ReadCalcSector(recBuf, data, Offset(), Size());
}

void TCalcSector::SetBufData(void* recBuf, const void* data) {
  if (OnSetData)
    OnSetData(this, recBuf, data);
  else
    Relation()->WriteCalcSector(recBuf, data, Offset(), Size());
}

WordBool TCalcSector::BufIsNull(const void* buffer) {
  const auto* calc = static_cast<const Byte*>(Relation()->CalcRecordOf(buffer));
  if (!calc) return plat::WordTrue;
  return plat::ToWordBool((calc[Offset() + Size()] & sbHasValue) == 0);
}

const char* TCalcSector::GetBufAnsiChar(const void* buffer) {
  const void* calc = Relation()->CalcRecordOf(buffer);
  if (!calc || BufIsNull(buffer)) return "";
  return static_cast<const char*>(calc) + Offset();
}

}  // namespace qrv
