// The section class of the test library; it declares an interface of its
// own, which a section never registers.
#pragma once
#include "ProjectSection.h"
#include "TestModX.h"

namespace testmod {

class TpsTestSection : public qrv::TElementImpl<TpsTestSection, qrv::TProjectSection, ITestSection> {
 public:
  using TElementImpl::TElementImpl;

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_TestSection); }
  Integer Version() override { return 268770220; }

  AnsiString SectionName() override { return "Раздел"; }
};

}  // namespace testmod
