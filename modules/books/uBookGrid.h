// What the grid commands of the flat and the hierarchical books share: the
// rights bits a change through the grid needs and the refusal without them.
#pragma once
#include "SysTypes.h"

namespace qrv {
struct IXMLRequest;
class TXMLNodes;
}  // namespace qrv

namespace books {

using plat::AnsiString;
using plat::Integer;

// Rights bits of a book for changes through the grid (-1 allows all).
constexpr Integer RightAdd = 1;
constexpr Integer RightChange = 2;
constexpr Integer RightDelete = 4;
inline constexpr const char* NoRightsMessage = "Недостаточно прав для выполнения операции!";

// The rights bit a grid command needs; 0 for one that changes nothing.
Integer NeededGridRight(qrv::TXMLNodes* tree);
// The result node of a request, made when missing.
qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request);
bool SameText(const AnsiString& a, const char* b);

}  // namespace books
