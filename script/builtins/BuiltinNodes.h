// Node trees ("СтруктурныйСписок"): the script's handle on a node of a
// tree. A node a member hands out belongs to its tree, so it is lent to the
// script: when the tree deletes it, a variable that still names it is a
// script error at its next use.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "СоздатьСтруктурныйСписок", "ПараметрыСессии".
bool NodesGet(TBuiltinCall& call);
// Members of "СтруктурныйСписок" (1440); other numbers fall to "Список".
bool NodeGet(TBuiltinCall& call);
bool NodeSet(TBuiltinCall& call);
bool IsNodeObject(const TLiveObject& object);
// Members of "ПроизвольныеУзлы" (1477): a number below the size of the
// running code's string table names a child by that string; larger ones
// fall to "СтруктурныйСписок".
bool FreeNodeGet(TBuiltinCall& call);

}  // namespace qrv::abl
