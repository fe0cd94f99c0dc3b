#include "BuiltinNodes.h"

#include "BuiltinDispatch.h"
#include "XMLTree.h"

namespace qrv::abl {

namespace {

constexpr Integer gpSessionParams = 1152;
enum TNodeMember : Integer {
  nmDisplay = 1440, nmName = 1441, nmNode = 1442, nmNodeCount = 1445, nmDeleteNode = 1451,
};

bool IsNodeGetMember(Integer index) {
  return index == nmDisplay || index == nmName || index == nmNode || index == nmNodeCount || index == nmDeleteNode;
}

}  // namespace

// The session's parameter tree belongs to the session.
bool NodesGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpSessionParams: ReturnLent(call, call.Context ? call.Context->SessionParams() : nullptr); return true;
    default: return false;
  }
}

bool NodeGet(TBuiltinCall& call) {
  if (!IsNodeGetMember(call.Index)) return false;
  auto* node = call.As<TXMLNodes>();
  TProcessor& p = call.Processor;
  if (!node) {
    p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case nmDisplay: p.SetStrReg(rgRes, node->GetPath().c_str()); break;
    case nmName: p.SetStrReg(rgRes, p.GetIntParam(0) ? node->GetPath().c_str() : node->Name().c_str()); break;
    case nmNode: ReturnLent(call, node->NodeByName(AnsiString(call.TextParam(0)), p.GetIntParam(1) != 0)); break;
    case nmNodeCount: p.SetIntResult(node->GetNodeCount()); break;
    default: {
      const Integer index = call.PositionParam(0);
      if (index >= 0 && index < node->GetNodeCount()) node->DeleteNode(index);
      break;
    }
  }
  return true;
}

bool NodeSet(TBuiltinCall& call) {
  if (call.Index != nmName) return false;
  if (auto* node = call.As<TXMLNodes>()) {
    const char* name = call.Processor.GetStrReg(rgRes);
    node->SetName(name ? name : "");
  }
  return true;
}

bool IsNodeObject(const TLiveObject& object) { return dynamic_cast<TXMLNodes*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
