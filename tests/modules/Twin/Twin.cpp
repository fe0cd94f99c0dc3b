// A module class compiled into two libraries under one and the same C++
// name (twin::TpmTwin); TWIN_SIDE tells the copies apart. Each library must
// keep to its own copy of the class's code and data.
#include "FreeSrv.h"
#include "ProjectElement.h"
#include "TestModX.h"

namespace twin {

using plat::AnsiString;
using plat::Integer;

Integer MadeCount = 0;

class TpmTwin : public qrv::TElementImpl<TpmTwin, qrv::TProjectElement, testmod::ITwin> {
 public:
  explicit TpmTwin(plat::TComponent* owner = nullptr) : TElementImpl(owner) { ++twin::MadeCount; }

  static AnsiString StrGUID() { return plat::GUIDToString(TWIN_CLSID); }
  static AnsiString WebIdent() { return TWIN_WEBIDENT; }

  AnsiString Side() override { return SideText(); }
  Integer MadeCount() override { return twin::MadeCount; }

  AnsiString SideText() const;
};

AnsiString TpmTwin::SideText() const { return TWIN_SIDE; }

}  // namespace twin

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<twin::TpmTwin>(comServer);
}
