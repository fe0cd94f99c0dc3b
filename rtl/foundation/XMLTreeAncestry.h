// Whether one node lies within another's subtree: the one walk up the
// parents that both a tree refusing a cycle and a script's checks use.
#pragma once
#include "XMLTree.h"

namespace qrv {

// True when node is top itself or one of its descendants; false for nil.
inline bool IsNodeInSubtree(const TXMLNodes* node, const TXMLNodes* top) {
  for (; node; node = node->Parent())
    if (node == top) return true;
  return false;
}

}  // namespace qrv
