// The classifiers' section: the page a client opens for a classifier. It
// tells the client which classifier to refresh.
#pragma once
#include "ProjectSection.h"

namespace codebook {

class TpsCodeBook : public qrv::TElementImpl<TpsCodeBook, qrv::TProjectSection> {
 public:
  explicit TpsCodeBook(plat::TComponent* owner = nullptr);

  static plat::AnsiString StrGUID() { return "{37912C20-59B2-415F-8F59-DE7F85AABB00}"; }
  plat::Integer Version() override { return 268770220; }

  // The classifier's object type; 0 until the section's owner sets it.
  plat::Integer ClsType() const { return FClsType; }
  void SetClsType(plat::Integer value) { FClsType = value; }

 private:
  plat::Integer FClsType = 0;
};

}  // namespace codebook
