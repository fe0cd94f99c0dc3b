/*
 * Constructs the section with zero identifiers and a member-listing callback tied to this object.
 */
#include "sPersons.h"

namespace persons {

TpsPersons::TpsPersons(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(0);
  SetPageID(0);
  OnGetMembers = [this](qrv::TProjectSection*, qrv::IXMLNodes* members) { ListDocumentsAndReports(members); };
}

}  // namespace persons
