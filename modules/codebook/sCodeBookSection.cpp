/*
 * Gives a refreshing client the section's classifier type as ObjType, read afresh at each request.
 */
#include "sCodeBookSection.h"

#include "ServerX.h"

namespace codebook {

TpsCodeBook::TpsCodeBook(plat::TComponent* owner) : TElementImpl(owner) {
  OnGetRefreshParams = [this](qrv::TProjectSection*, qrv::IXMLNodes* params) {
    if (params) params->Set_IntVal("ObjType", FClsType);
    return true;
  };
}

}  // namespace codebook
