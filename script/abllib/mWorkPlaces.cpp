// The module's copy of the configuration's work-place tree. Loaded copies
// are immutable and shared: a reload builds a new copy outside the lock and
// swaps it in under the write lock, and a reader that took a node keeps its
// copy alive until it lets go.
#include "StrUtils.h"
#include "XMLTree.h"
#include "mABLLib.h"

#include <functional>

namespace abllib {

TWorkPlaceTree::TWorkPlaceTree() : Root(plat::Construct<qrv::TXMLNodes>()) {}
TWorkPlaceTree::~TWorkPlaceTree() = default;

namespace {

// The first node of the subtree, parent before children, that fits.
qrv::TXMLNodes* FindNode(qrv::TXMLNodes* node, const std::function<bool(qrv::TXMLNodes*)>& fits) {
  if (fits(node)) return node;
  for (Integer i = 0; i < node->NodeCount(); ++i)
    if (qrv::TXMLNodes* found = FindNode(node->GetNode(i), fits)) return found;
  return nullptr;
}

bool HasID(qrv::TXMLNodes* node, Integer id) {
  return node->Parent() && !node->FindValue("ID").empty() && node->GetIntVal("ID") == id;
}

}  // namespace

TWorkPlaceTreeRef TpmABLLib::RefreshWorkPlaces() {
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) {
    std::shared_lock<std::shared_mutex> read(FWPLock);
    return FWPNodes;
  }
  const Integer changes = configurator->GetWorkPlaceChanges();
  {
    std::shared_lock<std::shared_mutex> read(FWPLock);
    if (FWPNodes && FWPNodes->Changes == changes) return FWPNodes;
  }
  auto tree = std::make_shared<TWorkPlaceTree>();
  tree->Changes = changes;
  TComPtr<qrv::IXMLNodes> nodes;
  tree->Root->QueryInterface(qrv::IXMLNodes::IID, nodes.PPV());
  configurator->GetWorkPlaceSections(AnsiString(), nodes.Get(), nullptr);
  std::unique_lock<std::shared_mutex> write(FWPLock);
  FWPNodes = std::move(tree);
  return FWPNodes;
}

TWorkPlaceNode TpmABLLib::FindWorkPlaceNode(Integer id) {
  TWorkPlaceTreeRef tree = RefreshWorkPlaces();
  if (!tree) return {};
  qrv::TXMLNodes* node = FindNode(tree->Root.get(), [id](qrv::TXMLNodes* n) { return HasID(n, id); });
  return {node ? tree : nullptr, node};
}

AnsiString TpmABLLib::WorkPlaceNodeName(Integer id, bool shortName) {
  const TWorkPlaceNode found = FindWorkPlaceNode(id);
  if (!found) return {};
  const AnsiString name = found.Node->GetValue("Name");
  const qrv::TXMLNodes* root = found.Tree->Root.get();
  if (shortName || found.Node->Parent() == root) return name;
  const qrv::TXMLNodes* workPlace = found.Node;
  while (workPlace->Parent() != root) workPlace = workPlace->Parent();
  return "(" + workPlace->GetValue("Name") + ") " + name;
}

Integer TpmABLLib::FindSameSection(Integer id, const AnsiString& workPlaceName) {
  const TWorkPlaceNode source = FindWorkPlaceNode(id);
  if (!source) return id;
  const AnsiString name = source.Node->GetValue("Name");
  // The snapshot that held the node: a second look-up could meet a detach
  // and find no tree at all.
  qrv::TXMLNodes* root = source.Tree->Root.get();
  for (Integer i = 0; i < root->NodeCount(); ++i) {
    qrv::TXMLNodes* workPlace = root->GetNode(i);
    if (!qrv::IsEqualStrings(workPlace->GetValue("Name"), workPlaceName)) continue;
    for (Integer j = 0; j < workPlace->NodeCount(); ++j) {
      const auto sameName = [&name](qrv::TXMLNodes* n) { return n->GetValue("Name") == name; };
      if (qrv::TXMLNodes* found = FindNode(workPlace->GetNode(j), sameName))
        return static_cast<Integer>(found->Tag());
    }
  }
  return id;
}

bool TpmABLLib::WorkPlaceNodeHasChildren(Integer id) {
  const TWorkPlaceNode found = FindWorkPlaceNode(id);
  return found && found.Node->NodeCount() > 0;
}

void TpmABLLib::DropWorkPlaces() {
  std::unique_lock<std::shared_mutex> write(FWPLock);
  FWPNodes.reset();
}

}  // namespace abllib
