#include "mTestModule.h"

#include "Library.h"

namespace testmod {

// Tests watch the element go with the last reference.
TpmTestModule::~TpmTestModule() { plat::WriteLogInfo("TestMod", "Destroy TpmTestModule", 3, 0); }

TpmFailing::TpmFailing(plat::TComponent* owner) : TElementImpl(owner) {
  throw plat::Exception("TpmFailing cannot be made");
}

}  // namespace testmod
