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
// The operations from WriteDialog on (but Clear) have neutral bodies, so
// that stand-ins of the dialog need not spell them all; the script
// processor answers each.
struct IParamDialog : IInterface {
  static constexpr TGUID IID = "{53019421-4ABD-4C7B-A439-A7C8432FBC9D}"_guid;
  using Parent = IInterface;
  // Fills the dialog from a parameter map of the parameters module.
  virtual void LoadParamMap(Integer mapID, Integer flags, Integer reserved) = 0;                  // 0
  virtual void AddParam(TComPtr<IParamProperty>& param, const AnsiString& clsid, Integer dataType, Integer objRef,
                        Integer serverID) = 0;                                                     // 1
  // The tree becomes a copy of source and keeps its own name.
  virtual void AssignNodes(IXMLNodes* source) = 0;                                                // 2
  // The dialog with its items, their values taken from the exchanger, into reply.
  virtual void WriteDialog(IXMLNodes* reply) {}                                                  // 3
  virtual AnsiString GetTitle() = 0;                                                              // 4
  virtual void SetTitle(const AnsiString& text) = 0;                                              // 5
  virtual Integer GetCount() = 0;                                                                 // 6
  // Empties the item list and the buttons.
  virtual void Clear() = 0;                                                                       // 7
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
  // The item of that short name; nil when there is none, unless mustExist
  // makes that an error.
  virtual void ParamByName(TComPtr<IParamProperty>& param, const AnsiString& shortName,
                           WordBool mustExist) {}                                                 // 17
  // Applies the user's stored values; reload applies them again to items
  // that already took them.
  virtual void RestoreValues(WordBool reload) {}                                                 // 18
  // The next value change starts a new undo point.
  virtual void FixHistory() {}                                                                   // 19
  // When the dialog's owner last filled it.
  virtual double GetBuildTime() { return 0; }                                                    // 20
  virtual void SetBuildTime(double value) {}                                                     // 21
};

struct IProcessor;
struct IRelation;

// A progress dialog on the user's client that a long operation of any
// module reports to: named stages, an indicator and whether the user asked
// the run to stop. The script machine hands it out (ThreadProcessIntf).
struct IThreadProcess : IInterface {
  static constexpr TGUID IID = "{83618F62-06C2-4A36-A432-8B496A16B8AD}"_guid;
  using Parent = IInterface;
  virtual void AddState(const AnsiString& text) = 0;   // 0
  // -1: the next stage.
  virtual void GotoState(Integer index) = 0;           // 1
  virtual void InitIndicator(Integer count) = 0;       // 2
  virtual void DoneIndicator() = 0;                    // 3
  // Advances by step (at least 1).
  virtual void StepIndicator(Integer step) = 0;        // 4
  // 0 running, 1 failed, 2 asked to stop.
  virtual Integer GetStatus() = 0;                     // 5
  virtual void SetLabelText(const AnsiString& text) = 0;  // 6
};

// The script machine as other modules use it: running stored programs and
// program texts for a session, and the few program services they need.
// Every operation has a neutral body (nothing, false, 0, nil) so that a
// stand-in overrides only what it serves.
struct IABLMachine : IInterface {
  static constexpr TGUID IID = "{19F67394-E23E-4C88-AF24-4BAB54705943}"_guid;
  using Parent = IInterface;
  // Runs stored program progID for the session; result may stay empty.
  // params: an array gives the program's parameters in order, any other
  // value the first one; their final values come back the same way.
  virtual void ExecProgram(plat::TVariant& result, IClientSession* session, Integer progID,
                           plat::TVariant& params) = 0;  // 0
  // The session's parameter dialog of that name; false when there is none.
  virtual WordBool GetParamDialog(IClientSession*, const AnsiString&, TComPtr<IParamDialog>&) { return 0; }  // 1
  virtual TComPtr<IParamDialog> CreateParamDialog(IClientSession*, IXMLNodes*) { return nullptr; }         // 2
  virtual TComPtr<IInterface> ThreadProcessIntf(Pointer) { return nullptr; }                              // 3
  virtual void InitProgress(IClientSession*, const AnsiString&, Integer, WordBool) {}                      // 4
  virtual WordBool StepProgress(IClientSession*) { return 0; }                                             // 5
  virtual void DoneProgress(IClientSession*) {}                                                            // 6
  // Whether an editor debugs the session's programs.
  virtual WordBool GetDebugMode(IClientSession*) { return 0; }  // 7
  // A processor holding the program's code, freed by its last reference;
  // false (and nil) when the program cannot run.
  virtual WordBool CreateProcessor(IClientSession*, Integer, TComPtr<IProcessor>& processor) {  // 8
    processor = nullptr;
    return 0;
  }
  // A script object for the node regPath of registry regNo (0 system,
  // 1 configuration, 2 local); nil when there is none.
  virtual Pointer GetRegistryObject(IClientSession*, Integer, const AnsiString&, Integer) { return nullptr; }  // 9
  // How many main parameters the program declares; 0 when it cannot run.
  virtual Integer GetMainParamCount(IClientSession*, Integer) { return 0; }  // 10
  // The program's title: empty below key 1, a "missing program" text for a
  // key without a program or title.
  virtual AnsiString GetProgramTitle(Integer) { return AnsiString(); }  // 11
  virtual void SetProgramTitle(IClientSession*, Integer, const AnsiString&) {}  // 12
  // Stops every program the session runs now.
  virtual WordBool StopPrograms(IClientSession*) { return 0; }  // 13
  virtual void SavePrograms(IClientSession*, plat::IStream*, Integer) {}                   // 14
  virtual Integer LoadPrograms(IClientSession*, plat::IStream*, WordBool) { return 0; }     // 15
  // Runs a program text once, in one of the session's scratch slots; the
  // values travel as in ExecProgram, and a text that does not compile
  // raises.
  virtual void ExecProgramText(plat::TVariant&, IClientSession*, plat::TVariant&, const AnsiString&) {}  // 16
  virtual Integer FindProgramByTitle(const AnsiString&) { return 0; }  // 17
  virtual Pointer CreateStaticSet() { return nullptr; }               // 18
  // A value programs of the session read under ident.
  virtual void SetGlobalParam(IClientSession*, const AnsiString&, NativeInt) {}  // 19
  // Appends a row per script object type (name, index, parent, flags).
  virtual WordBool ListObjectTypes(IRelation*) { return 0; }  // 20
  // Installs an update tree read from the stream; sessionIDOut, when
  // given, receives the session a reload opened.
  virtual WordBool InstallUpdate(IClientSession*, plat::IStream*, AnsiString*) { return 0; }  // 21
};

// The organisations module as other modules use it.
struct IOrganizations : IInterface {
  static constexpr TGUID IID = "{98064820-2DEB-11D4-B977-8EE7E3EFD604}"_guid;
  using Parent = IInterface;
  // The name of the organisation; empty when there is none.
  virtual AnsiString GetOrganizationName(Integer orgID) = 0;  // 0
  // The identifier of the main organisation; 0 when none is set.
  virtual Integer GetMainOrganization() = 0;    // 1
  // The configuration has just stored orgID as the common main organisation
  // (a script or the setup dialog chose it): a module keeping it follows.
  virtual void MainOrganizationStored(Integer orgID) {}  // 2
};

}  // namespace qrv
