#include "MultiAccess.h"

namespace qrv {

bool TMultiAccessDataList::GetInterface(const TGUID& iid, void** obj) {
  if (iid == IMultiAccessRelation::IID) {
    *obj = static_cast<IMultiAccessRelation*>(this);
    _AddRef();
    return true;
  }
  return TDataList::GetInterface(iid, obj);
}

}  // namespace qrv
