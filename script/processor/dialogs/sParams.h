// The parameters page of the script module: a client page showing one
// parameter dialog of the session. The section picks its own path in the
// session's parameter trees the first time it is asked and keeps it, so
// the page always addresses the same tree; the session's context owns it.
#pragma once
#include "ProjectSection.h"

namespace ablrunner {

class TpsParams : public qrv::TElementImpl<TpsParams, qrv::TProjectSection> {
 public:
  explicit TpsParams(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}"; }
  plat::Integer Version() override { return 268770220; }

  // Empty until one of the handlers needs it.
  const plat::AnsiString& Path() const { return FPath; }

 private:
  const plat::AnsiString& CheckPath();
  plat::NativeInt DialogTree();

  plat::AnsiString FPath;
};

}  // namespace ablrunner
