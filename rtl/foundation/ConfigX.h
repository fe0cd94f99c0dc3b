// The configuration's small settings stores (the minimum wage by month and
// named integer settings) and the part of the script processor that runs a
// stored program for a session.
//
// Operations stand in slot order; callers in other libraries rely on it.
#pragma once
#include "ProjectX.h"
#include "Variant.h"

namespace qrv {

struct ICorvaneSetup : IInterface {
  static constexpr TGUID IID = "{31CD2600-2DAF-11D4-A49C-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // The minimum wage in force in the month.
  virtual double GetMinWage(Integer year, Integer month) = 0;                                       // 0
  // 0 deletes the month's value.
  virtual void SetMinWage(Integer year, Integer month, double value) = 0;                           // 1
  virtual Integer GetSetupParam(IClientSession* session, const AnsiString& name) = 0;               // 2
  virtual void SetSetupParam(IClientSession* session, const AnsiString& name, Integer value) = 0;   // 3
  // The stored value of the name for any organisation type, read from the
  // database.
  virtual Integer GetSetupParamValue(const AnsiString& name) = 0;                                   // 4
};

// The script processor as the configuration module uses it; its further
// operations are declared with the processor module.
struct IABLMachine : IInterface {
  static constexpr TGUID IID = "{19F67394-E23E-4C88-AF24-4BAB54705943}"_guid;
  using Parent = IInterface;
  // Runs stored program progID for the session; result may stay empty.
  virtual void ExecProgram(plat::TVariant& result, IClientSession* session, Integer progID,
                           const plat::TVariant& params) = 0;  // 0
};

// The organisations module as the configuration module uses it.
struct IOrganizations : IInterface {
  static constexpr TGUID IID = "{98064820-2DEB-11D4-B977-8EE7E3EFD604}"_guid;
  using Parent = IInterface;
  virtual void Reserved0() = 0;                 // 0
  // The identifier of the main organisation; 0 when none is set.
  virtual Integer GetMainOrganization() = 0;    // 1
};

}  // namespace qrv
