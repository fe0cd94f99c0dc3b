// Parallel HTTP requests for scripts ("ПараллельныйЗапрос"): the script's
// object around the network library's sender. The tree a task was started
// with is checked before each look at the task: once the script has freed
// it, the task's replies are dropped instead of written into freed nodes.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// The script error of a session whose context allows no web requests: the
// request object is refused before any host name is looked up.
inline constexpr const char* WebRequestsRefusedText = "Запросы к веб-серверам в этом сеансе запрещены";

// Global procedures: "СоздатьПараллельныйЗапрос".
bool SprayGlobalGet(TBuiltinCall& call);
// Members of "ПараллельныйЗапрос" (1491).
bool SprayGet(TBuiltinCall& call);
bool IsSprayObject(const TLiveObject& object);

}  // namespace qrv::abl
