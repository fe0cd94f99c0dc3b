// The tools module ("tools"): menu items and toolbar buttons that
// administrators define per section caption in the settings registries, and
// the running of the tool a user picks.
//
// Rules the module keeps:
//  1. Tools come from the configuration registry (number 1), the system
//     registry (0) and the local registry (2), in that order.
//  2. A tool that honours section rights runs only for a section that
//     exists and on which the user has a right; without a section it is
//     denied.
//  3. "ExecABLProgram" runs a program only when the tool definition the
//     client names references it, under the same rights rule.
//  4. The module keeps no state between requests; a TToolObject lives for
//     one program run.
#pragma once
#include "uConfigNames.h"
#include "ConfigX.h"
#include "ProjectModule.h"
#include "RegistryX.h"

namespace config {

// The object a tool's handler program receives, by its handle.
class TToolObject {
 public:
  const AnsiString& RegPath() const { return FRegPath; }
  void SetRegPath(const AnsiString& value) { FRegPath = value; }
  WordBool Checked() const { return FChecked; }
  void SetChecked(WordBool value) { FChecked = value; }
  Integer RegNo() const { return FRegNo; }
  void SetRegNo(Integer value) { FRegNo = value; }

  plat::Int64 Handle() const { return static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(this)); }

 private:
  AnsiString FRegPath;
  WordBool FChecked = 0;
  Integer FRegNo = 0;
};

// The registry a tool lies in, by its number: 0 system, 2 local, any other
// the configuration registry.
const TGUID& ToolRegistryIID(Integer regNo);

class TpmTools : public qrv::TElementImpl<TpmTools, qrv::TProjectModule> {
 public:
  explicit TpmTools(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{A27BA167-55D3-4A54-9DE6-42D22B464249}"; }
  static AnsiString WebIdent() { return "tools"; }
  Integer Version() override { return 268770220; }

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // True when the user has none of the rights that let a tool of the
  // section run (also without the rights module).
  bool NoRights(qrv::IClientSession* session, Integer sectionID);
  void GetSectionTools(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Lists the children of node under resultPath of the request's result
  // (made at the first item); true when one of them is no separator.
  bool ListNode(qrv::IRegistryNode* node, qrv::IXMLRequest* request, const AnsiString& resultPath, Integer regNo,
                bool noRights, bool json);
  void SetItemImage(qrv::TXMLNodes* item, Integer picture, bool json);
  // The tool node at path of registry regNo; nil when the registry or the
  // node is missing.
  TComPtr<qrv::IRegistryNode> ToolNode(const AnsiString& path, Integer regNo);
  // Raises unless a tool that honours section rights may run for the
  // section the posted tree names.
  void CheckToolRights(qrv::IClientSession* session, qrv::IRegistryNode* tool, qrv::TXMLNodes* posted);
  void ExecToolProgram(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ForwardPosted(qrv::IClientSession* session, qrv::TXMLNodes* posted);
  void ShowToolDialog(qrv::IClientSession* session, qrv::IRegistryNode* tool);
  void ExecABLProgram(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void RunWithToolObject(qrv::IABLMachine* machine, qrv::IClientSession* session, Integer progID, TToolObject& tool);
  void AssignScriptEvents();
  void ScriptResult(qrv::IProcessor* processor, Integer index);
};

}  // namespace config
