// The rights a change made through a module's grid needs, and the refusal a
// session without them gets: the books, classifiers, organisations and the
// staff grids all answer the same way.
#pragma once
#include "SysTypes.h"

namespace qrv {

using plat::Integer;

class TXMLNodes;

// Rights bits of an object type for changes through its grid.
constexpr Integer grAdd = 1;
constexpr Integer grChange = 2;
constexpr Integer grDelete = 4;

inline constexpr const char* SNoGridRights = "Недостаточно прав для выполнения операции!";

// The bit a grid command needs; 0 for one that changes nothing.
Integer NeededGridRight(TXMLNodes* tree);
// Throws EWorkFlowError(SNoGridRights) when rights hold none of needed;
// needed 0 always passes.
void CheckGridRight(Integer rights, Integer needed);

}  // namespace qrv
