// The module a parameter dialog belongs to and the exchanger through which
// it follows changes of the dialog's parameters. Script members and the
// client's dialog requests both look the owner up this one way.
#pragma once
#include "ProjectX.h"
#include "XMLTree.h"

namespace qrv {
class TSessionContext;
}

namespace qrv::abl {

// The module named by the dialog's "CLSIDRef", in module; true when it also
// gives a parameter exchanger, in exchanger.
bool DialogExchanger(TSessionContext& context, const TXMLNodes* dialog, TComPtr<IProjectModule>& module,
                     TComPtr<IParamExchanger>& exchanger);

}  // namespace qrv::abl
