// Identifiers of the module library the application server tests load, and
// what the tests ask of it beside its commands.
#pragma once
#include "Com.h"
#include "SysTypes.h"

namespace srvtestmod {

using plat::Integer;
using plat::TGUID;
using plat::operator""_guid;

inline constexpr TGUID CLSID_SrvProbe = "{7A41C2D0-5E3B-4F19-8C6A-2B0D9E1F3A51}"_guid;
inline constexpr const char* WebIdentSrvProbe = "srvprobe";
inline constexpr Integer SrvProbeModuleID = 20;

struct ISrvProbe : plat::IInterface {
  static constexpr TGUID IID = "{7A41C2D0-5E3B-4F19-8C6A-2B0D9E1F3A52}"_guid;
  using Parent = plat::IInterface;
  // Client contexts of this library alive now.
  virtual Integer LiveContexts() = 0;
  // The most requests of one session seen inside the module at once.
  virtual Integer MostInOneSession() = 0;
  // Requests handled so far.
  virtual Integer Handled() = 0;
};

inline constexpr TGUID CLSID_SrvAudit = "{7A41C2D0-5E3B-4F19-8C6A-2B0D9E1F3A53}"_guid;

// What the tests ask of the audit service of the probe library.
struct ISrvAuditProbe : plat::IInterface {
  static constexpr TGUID IID = "{7A41C2D0-5E3B-4F19-8C6A-2B0D9E1F3A54}"_guid;
  using Parent = plat::IInterface;
  // "user|computer|address" of every registration, then "event:sender:info"
  // of every event, separated by "\n".
  virtual plat::AnsiString Journal() = 0;
  // While set, every registration and event raises.
  virtual void SetFailing(bool value) = 0;
};

}  // namespace srvtestmod
