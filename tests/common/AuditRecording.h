// A test session that keeps the audit events written for it, one line per
// event: "event type key count [sender] text". Session is the session class
// of the test's fixture.
#pragma once
#include "SysTypes.h"

#include <string>
#include <vector>

namespace qrvtest {

template <class Session>
class TAuditRecording : public Session {
 public:
  std::vector<std::string> Audits;
  void AuditEvent(plat::Integer event, plat::Integer objType, plat::Integer objID, plat::Integer count,
                  const char* sender, const char* text) override {
    Audits.push_back(std::to_string(event) + " " + std::to_string(objType) + " " + std::to_string(objID) + " " +
                     std::to_string(count) + " [" + sender + "] " + text);
  }
};

}  // namespace qrvtest
