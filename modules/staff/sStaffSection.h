// The staff's page of the menu: the documents and the reports other modules
// keep for it.
#pragma once
#include "ProjectSection.h"

namespace staff {

class TpsStaff : public qrv::TElementImpl<TpsStaff, qrv::TProjectSection> {
 public:
  explicit TpsStaff(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return "{8A973980-247F-11D4-B977-9F6E89353703}"; }
  plat::Integer Version() override { return 268770220; }
};

}  // namespace staff
