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

struct IParamProperty;

// A parameter dialog of the script processor: a list of parameters over a
// node tree that the client edits and programs read through its handle.
// The operations from WriteDialog on have neutral bodies, so that stand-ins
// of the dialog need not spell them all; the script processor answers each.
struct IParamDialog : IInterface {
  static constexpr TGUID IID = "{53019421-4ABD-4C7B-A439-A7C8432FBC9D}"_guid;
  using Parent = IInterface;
  // Fills the dialog from a parameter map of the parameters module.
  virtual void LoadParamMap(Integer mapID, Integer flags, Integer reserved) = 0;                  // 0
  virtual void AddParam(TComPtr<IParamProperty>& param, const AnsiString& clsid, Integer dataType, Integer objRef,
                        Integer serverID) = 0;                                                     // 1
  virtual void Reserved2() = 0;                                                                   // 2
  // The dialog with its items, their values taken from the exchanger, into reply.
  virtual void WriteDialog(IXMLNodes* reply) {}                                                  // 3
  virtual void Reserved4() = 0;                                                                   // 4
  virtual void SetTitle(const AnsiString& text) = 0;                                              // 5
  virtual Integer GetCount() = 0;                                                                 // 6
  virtual void Reserved7() = 0;                                                                   // 7
  // A number the dialog's owner keeps with it; 0 for a new dialog.
  virtual NativeInt GetTag() { return 0; }                                                       // 8
  virtual void SetTag(NativeInt value) {}                                                        // 9
  virtual void GetItem(TComPtr<IParamProperty>& param, Integer index) = 0;                        // 10
  // The dialog's node tree as the handle programs receive.
  virtual Int64 GetNodes() = 0;                                                                   // 11
  virtual TComPtr<IXMLNodes> GetXMLNodes() { return nullptr; }                                   // 12
  virtual TComPtr<IParamExchanger> GetExchanger() { return nullptr; }                            // 13
  // The module object that supplies and takes the items' values.
  virtual void SetExchanger(const TComPtr<IParamExchanger>& exchanger) {}                        // 14
  virtual void Reserved15(IInterface* value) {}                                                  // 15
  // One child of target per item with a short name, named by it, holding
  // the item's current value.
  virtual void ExportValues(IXMLNodes* target) {}                                                // 16
};

// The script processor as the configuration module uses it. The operations
// after the first answer "none" unless the processor module provides them.
struct IABLMachine : IInterface {
  static constexpr TGUID IID = "{19F67394-E23E-4C88-AF24-4BAB54705943}"_guid;
  using Parent = IInterface;
  // Runs stored program progID for the session; result may stay empty.
  virtual void ExecProgram(plat::TVariant& result, IClientSession* session, Integer progID,
                           const plat::TVariant& params) = 0;  // 0
  // The session's parameter dialog of that name; false when there is none.
  virtual WordBool GetParamDialog(IClientSession*, const AnsiString&, TComPtr<IParamDialog>&) { return 0; }  // 1
  virtual TComPtr<IParamDialog> CreateParamDialog(IClientSession*, IXMLNodes*) { return nullptr; }         // 2
  virtual void Reserved3() {}                                                                             // 3
  virtual void Reserved4() {}                                                                             // 4
  virtual void Reserved5() {}                                                                             // 5
  virtual void Reserved6() {}                                                                             // 6
  virtual void Reserved7() {}                                                                             // 7
  virtual void Reserved8() {}                                                                             // 8
  // A script object for the node regPath of registry regNo (0 system,
  // 1 configuration, 2 local); nil when there is none.
  virtual Pointer GetRegistryObject(IClientSession*, Integer, const AnsiString&, Integer) { return nullptr; }  // 9
};

// The organisations module as other modules use it.
struct IOrganizations : IInterface {
  static constexpr TGUID IID = "{98064820-2DEB-11D4-B977-8EE7E3EFD604}"_guid;
  using Parent = IInterface;
  // The name of the organisation; empty when there is none.
  virtual AnsiString GetOrganizationName(Integer orgID) = 0;  // 0
  // The identifier of the main organisation; 0 when none is set.
  virtual Integer GetMainOrganization() = 0;    // 1
};

}  // namespace qrv
