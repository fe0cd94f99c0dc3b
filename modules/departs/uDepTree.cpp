#include "uDepTree.h"

#include "DataMan.h"
#include "DepartsX.h"
#include "LevelView.h"

#include <algorithm>

namespace departs {

void* TDepTree::ByID(Integer id) const {
  void* buffer = nullptr;
  return FTable->FindInt32KeyBuffer(id, buffer) ? buffer : nullptr;
}

void* TDepTree::ByCode(std::span<const Integer> parts) const {
  void* buffer = nullptr;
  const Integer groups = std::max<Integer>(FLevels->GroupCount(), 1);
  if (groups == 1) return FTable->FindInt32OrderBuffer(parts.empty() ? 0 : parts[0], buffer) ? buffer : nullptr;
  std::vector<Integer> values(static_cast<size_t>(groups), 0);
  std::copy_n(parts.begin(), std::min(parts.size(), values.size()), values.begin());
  return FTable->FindInt32OrderBuffer(std::span<const Integer>(values), buffer) ? buffer : nullptr;
}

void* TDepTree::ByKey(Integer key, bool byCode) const {
  return byCode ? ByCode(std::span<const Integer>(&key, 1)) : ByID(key);
}

Integer TDepTree::IDOf(const void* buffer) const { return buffer ? FID->GetAsInteger(buffer) : 0; }

Integer TDepTree::CodeOf(const void* buffer) const { return buffer ? FCode->GetAsInteger(buffer) : 0; }

// Levels are emptied from the innermost filled one outwards until a code
// that exists is met; each candidate is looked up once.
void* TDepTree::Parent(const void* buffer) const {
  qrv::TStrCode code, parent;
  if (CodeOf(buffer) <= 0 || !FLevels->GetStrCode(buffer, code)) return nullptr;
  for (;;) {
    FLevels->TrueParentOf(code, parent);
    if (FLevels->TrueLevelOf(parent) < 0) return nullptr;
    void* found = nullptr;
    if (FLevels->GetBufferOf(parent, found) >= 0 && !FLevels->IsEmptyLevel(found)) return found;
    code = parent;
  }
}

Integer TDepTree::Level(const void* buffer) const {
  return CodeOf(buffer) <= 0 ? 0 : FLevels->LevelOfBuffer(buffer, false);
}

bool TDepTree::Descendants(const void* buffer, Integer& first, Integer& last) const {
  first = 0;
  last = -1;
  if (!buffer) {
    last = FTable->RecordCount() - 1;
    return last >= first;
  }
  if (CodeOf(buffer) <= 0) return false;
  qrv::TStrCode code;
  return FLevels->GetStrCode(buffer, code) && FLevels->GetLevelRange(code, first, last);
}

Integer TDepTree::Inherited(const void* buffer, qrv::TDataField* field,
                            const std::function<bool(Integer)>& missing) const {
  for (; buffer && field; buffer = Parent(buffer)) {
    if (field->IsNull(buffer)) continue;
    const Integer value = field->GetAsInteger(buffer);
    if (!missing || !missing(value)) return value;
  }
  return 0;
}

Integer TDepTree::LastCode(Integer code) const { return FLevels->LastCodeOfKey(code, true, 0); }

// Code order is the order of a depth-first walk, so a subtree is one index
// range behind its record (behind its twins too, which share it). A walk of
// children jumps over the range of every record it has settled (listed, or
// refused without standing aside); a record it reaches is therefore always a
// child of root or of a refused record that stands aside.
void TDepTree::Walk(const void* root, Integer flags, const TDepCheck& check, std::vector<Integer>& ids) const {
  if (root && (flags & qrv::dlfSelf) && check(root)) ids.push_back(IDOf(root));
  Integer first = 0, last = -1;
  if (!Descendants(root, first, last)) return;
  const bool leaves = flags & qrv::dlfLeaves;
  Integer below = 0, end = -1;
  if (flags & qrv::dlfDescendants) {
    for (Integer i = first; i <= last; ++i) {
      const void* buffer = FTable->GetRecord(i);
      if ((!leaves || !Descendants(buffer, below, end)) && check(buffer)) ids.push_back(IDOf(buffer));
    }
    return;
  }
  Integer skipFrom = last + 1, skipTo = last;  // the settled subtree ahead
  for (Integer i = first; i <= last; ++i) {
    if (i >= skipFrom && i <= skipTo) {
      i = skipTo;
      continue;
    }
    const void* buffer = FTable->GetRecord(i);
    const bool parent = Descendants(buffer, below, end);
    if (leaves) {
      if (!parent && check(buffer)) ids.push_back(IDOf(buffer));
    } else if (check(buffer)) {
      ids.push_back(IDOf(buffer));
    } else {
      continue;  // its children take its place
    }
    if (parent) {
      skipFrom = below;
      skipTo = end;
    }
  }
}

}  // namespace departs
