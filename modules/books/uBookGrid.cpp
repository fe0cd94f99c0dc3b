/*
 * Gives the grid commands a request's result node and a case-blind text comparison.
 */
#include "uBookGrid.h"

#include "XMLRequest.h"

namespace books {

qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

bool SameText(const AnsiString& a, const char* b) { return plat::AnsiSameText(a, b); }

}  // namespace books
