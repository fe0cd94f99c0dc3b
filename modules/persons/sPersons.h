// The persons' page of the menu: it lists what the documents and the
// reports modules offer for it, each only where that module is bound.
#pragma once
#include "ProjectSection.h"

namespace persons {

class TpsPersons : public qrv::TElementImpl<TpsPersons, qrv::TProjectSection> {
 public:
  explicit TpsPersons(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return "{D9958041-524D-11D4-91A4-000021670179}"; }
  plat::Integer Version() override { return 268770220; }
};

}  // namespace persons
