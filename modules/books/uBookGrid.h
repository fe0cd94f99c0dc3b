// What the grid commands of the flat and the hierarchical books share.
#pragma once
#include "GridRights.h"

namespace qrv {
struct IXMLRequest;
class TXMLNodes;
}  // namespace qrv

namespace books {

using plat::AnsiString;
using plat::Integer;

// The result node of a request, made when missing.
qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request);
bool SameText(const AnsiString& a, const char* b);

}  // namespace books
