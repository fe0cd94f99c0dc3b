// The configuration module's own page: it names its two lists, the work
// places and the interfaces (sections and modules).
#pragma once
#include "ProjectSection.h"

namespace config {

class TpsConfig : public qrv::TElementImpl<TpsConfig, qrv::TProjectSection> {
 public:
  explicit TpsConfig(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return "{D8C2A6A0-8FA8-11D4-A4C6-008048DEC2B9}"; }
  plat::Integer Version() override { return 268770220; }
};

}  // namespace config
