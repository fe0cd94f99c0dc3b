// One parameter of a parameter dialog ("ДиалоговыйПараметр"): the object is
// the parameter's node under its dialog's "Items". Members work under the
// session's parameter lock (BuiltinParamDialogs.h); an event of the
// parameter runs after the change, outside it.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Members of "ДиалоговыйПараметр" (1240).
bool DialogParamGet(TBuiltinCall& call);
bool DialogParamSet(TBuiltinCall& call);

}  // namespace qrv::abl
