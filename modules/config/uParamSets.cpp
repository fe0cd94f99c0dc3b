// The set tree of the parameters module: paths, names, settings sets and the
// setup values that sets inherit from their ancestors.
#include "mParams.h"

#include "uConfigTables.h"

#include "Collation.h"
#include "DataMan.h"
#include "StrUtils.h"

#include <set>

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace param_sets {

// The name that reads and writes a set's place among its siblings.
const char* const SetupOrderName = "Порядок";

// Called under a lock of dm; the node is a copy and stays valid afterwards.
TParamSetNode ReadSetNode(TDataManager* dm, const void* rec) {
  TParamSetNode node;
  node.ID = Field(dm, "ID")->GetAsInteger(rec);
  node.ParentID = Field(dm, "ParentID")->GetAsInteger(rec);
  node.OrderNo = Field(dm, "OrderNo")->GetAsInteger(rec);
  node.Name = Field(dm, "Name")->GetAsString(rec);
  return node;
}

// The head of a path (the text before the first "\") and the rest.
void SplitPath(const AnsiString& path, AnsiString& head, AnsiString& tail) {
  // "A\B\C" splits into "A" and "B\C". The last name leaves an empty tail, which ends the loop of
  // FindParamSet, so a trailing "\" makes no difference.
  const size_t slash = path.find('\\');
  head = slash == AnsiString::npos ? path : path.substr(0, slash);
  tail = slash == AnsiString::npos ? AnsiString() : path.substr(slash + 1);
}

}  // namespace param_sets

bool TpmParams::FindSet(Integer setID, TParamSetNode& node) {
  // 0 stands for the level above the top sets and has no row of its own.
  if (setID == 0) return false;
  TDataReadHold hold(FssParamMaps);
  void* rec = nullptr;
  if (!FssParamMaps->FindInt32KeyBuffer(setID, rec)) return false;
  node = param_sets::ReadSetNode(FssParamMaps, rec);
  return true;
}

// Returns copies and releases the lock, so callers can recurse or change the table while they go
// through the result.
std::vector<TParamSetNode> TpmParams::ChildSets(Integer parentID) {
  std::vector<TParamSetNode> children;
  TDataReadHold hold(FssParamMaps);
  Integer first = 0;
  Integer last = -1;
  if (!FssParamMaps->Active() || !FssParamMaps->GetInt32Scope(parentID, first, last)) return children;
  for (Integer i = first; i <= last; ++i) {
    TParamSetNode node = param_sets::ReadSetNode(FssParamMaps, FssParamMaps->GetRecord(i));
    // A row that names itself as parent is no child of anything.
    if (node.ID != parentID) children.push_back(std::move(node));
  }
  return children;
}

// Nearest ancestor first, without the set itself. Lookups of inherited values rely on this order.
std::vector<Integer> TpmParams::Ancestors(Integer setID) {
  std::vector<Integer> chain;
  // Holds the starting set from the beginning, so a loop ends the walk: with 5 under 7 and 7 under
  // 5, the ancestors of 5 are just 7.
  std::set<Integer> seen{setID};
  TDataReadHold hold(FssParamMaps);
  void* rec = nullptr;
  Integer current = setID;
  while (current != 0 && FssParamMaps->FindInt32KeyBuffer(current, rec)) {
    const Integer parent = Field(FssParamMaps, "ParentID")->GetAsInteger(rec);
    if (parent == 0 || !seen.insert(parent).second) break;
    void* parentRec = nullptr;
    // A parent key without a row ends the chain and is not added to it.
    if (!FssParamMaps->FindInt32KeyBuffer(parent, parentRec)) break;
    chain.push_back(parent);
    current = parent;
  }
  return chain;
}

std::vector<AnsiString> TpmParams::PathNames(Integer setID, Integer maxAncestors) {
  std::vector<AnsiString> names;
  TParamSetNode node;
  if (!FindSet(setID, node)) return names;
  names.push_back(node.Name);
  const std::vector<Integer> chain = Ancestors(setID);
  Integer taken = 0;
  for (Integer ancestor : chain) {
    // Tested before a name is added: with a limit of 2 and three ancestors, the two nearest are
    // kept, and the topmost is logged and missing from the path.
    if (taken == maxAncestors) {
      WriteLog("Recursion:GetNodePath " + std::to_string(ancestor), 13);
      break;
    }
    TParamSetNode up;
    if (!FindSet(ancestor, up)) break;
    // The chain runs upwards and a path reads downwards, so each further ancestor goes to the
    // front.
    names.insert(names.begin(), up.Name);
    ++taken;
  }
  return names;
}

AnsiString TpmParams::SetPath(Integer setID) {
  AnsiString path;
  for (const AnsiString& name : PathNames(setID, MaxPathAncestors)) path += (path.empty() ? "" : "\\") + name;
  return path;
}

AnsiString TpmParams::GetParamSetName(Integer setID, WordBool full) {
  if (full) return SetPath(setID);
  TParamSetNode node;
  return FindSet(setID, node) ? node.Name : AnsiString();
}

// Resolves one name per step, starting at the top sets and ignoring case. An empty path gives 0.
Integer TpmParams::FindParamSet(const AnsiString& path, WordBool create) {
  Integer parent = 0;
  AnsiString rest = path;
  while (!rest.empty()) {
    AnsiString head;
    AnsiString tail;
    param_sets::SplitPath(rest, head, tail);
    Integer found = 0;
    for (const TParamSetNode& child : ChildSets(parent))
      if (plat::AnsiSameText(child.Name, head)) {
        found = child.ID;
        break;
      }
    // The lock of the search above is already released; reuse makes InsertSet look again under its
    // write lock, so two sessions creating the same path end up with one set.
    if (found == 0 && create) found = InsertSet(parent, head, nullptr, true);
    // A partly known path is not found at all: if only "A" exists, "A\B" gives 0 and not the key
    // of "A".
    if (found == 0) return 0;
    parent = found;
    rest = tail;
  }
  return parent;
}

// The set's own settings child comes first, then that of the nearest ancestor that has one; 0 if
// there is none.
Integer TpmParams::SettingsSetOf(Integer setID) {
  std::vector<Integer> chain{setID};
  for (Integer ancestor : Ancestors(setID)) chain.push_back(ancestor);
  for (Integer set : chain)
    for (const TParamSetNode& child : ChildSets(set))
      if (plat::AnsiSameText(child.Name, SettingsSetName)) return child.ID;
  return 0;
}

void TpmParams::GetChildSets(Integer setID, qrv::IAnsiStrings* list) {
  if (!list) return;
  list->Clear();
  for (const TParamSetNode& child : ChildSets(setID)) list->AddObjRef(child.Name, child.ID);
}

// Search and insert share one write lock, so they act as one step. Without reuse no search is
// made, and a sibling of the same name does not stop the insert.
Integer TpmParams::InsertSet(Integer parentID, const AnsiString& name, qrv::TClientContext* context, bool reuse) {
  TDataWriteHold hold(FssParamMaps);
  // Another session may have made the same node since it was looked for.
  Integer first = 0;
  Integer last = -1;
  if (reuse && FssParamMaps->GetInt32Scope(parentID, first, last))
    for (Integer i = first; i <= last; ++i) {
      const TParamSetNode node = param_sets::ReadSetNode(FssParamMaps, FssParamMaps->GetRecord(i));
      if (node.ID != parentID && plat::AnsiSameText(node.Name, name)) return node.ID;
    }
  void* rec = FssParamMaps->CreateRecord(context);
  Field(FssParamMaps, "ParentID")->SetAsInteger(rec, parentID);
  Field(FssParamMaps, "Name")->SetAsString(rec, name);
  const Integer id = Field(FssParamMaps, "ID")->GetAsInteger(rec);
  try {
    FssParamMaps->InsertRecord(rec, context);
  } catch (...) {
    // The failed insert left the record with this method, which has to release it before passing
    // the error on.
    FssParamMaps->DisposeRecord(rec);
    throw;
  }
  return id;
}

void TpmParams::RenameSet(Integer setID, const AnsiString& name, qrv::TClientContext* context) {
  TDataWriteHold hold(FssParamMaps);
  void* rec = nullptr;
  // A set that no longer exists is ignored without an error.
  if (!FssParamMaps->FindInt32KeyBuffer(setID, rec)) return;
  Field(FssParamMaps, "Name")->SetAsString(rec, name);
  FssParamMaps->ModifyRecord(rec, -1, context);
}

void TpmParams::DeleteSet(Integer setID, qrv::TClientContext* context) {
  // A set that still has parameters or child sets is refused with an exception, before the write
  // lock is taken; the caller has to empty it first.
  if (!ParamsOfSet(setID).empty() || !ChildSets(setID).empty())
    throw plat::Exception("Раздел содержит значения, необходимо сначала удалить их");
  TDataWriteHold hold(FssParamMaps);
  void* rec = nullptr;
  if (FssParamMaps->FindInt32KeyBuffer(setID, rec)) FssParamMaps->DeleteRecord(rec, -1, context);
}

// ---- setup values

Integer TpmParams::SetupNameID(const AnsiString& name) {
  TComPtr<qrv::IConfigResource> strings = ConfigStrings();
  // Reading and writing setup values both get their key here, so the same name leads to the same
  // row. Without a string store the key is 0.
  return strings ? strings->AddStr032(name) : 0;
}

Integer TpmParams::GetSetupValue(Integer setID, const AnsiString& name) {
  // The order number is a column of the set's own row and is never inherited.
  if (plat::AnsiSameText(name, param_sets::SetupOrderName)) {
    TParamSetNode node;
    return FindSet(setID, node) ? node.OrderNo : 0;
  }
  const Integer nameID = SetupNameID(name);
  std::vector<Integer> chain{setID};
  // The chain is built before the setup table is locked, so the lock of the set table is not taken
  // inside it.
  for (Integer ancestor : Ancestors(setID)) chain.push_back(ancestor);
  TDataReadHold hold(FssParamSetup);
  for (Integer set : chain) {
    void* rec = nullptr;
    // The first row found wins, even if its value is 0: a 0 stored on a set hides the value of its
    // ancestors.
    if (FssParamSetup->FindOrderData({nameID, set}, rec)) return Field(FssParamSetup, "ObjRef")->GetAsInteger(rec);
    if (set == 0) break;
  }
  return 0;
}

// Writes to the given set only. If its value was inherited so far, the set gets its own row and
// the ancestor's stays unchanged.
void TpmParams::SetSetupValue(Integer setID, const AnsiString& name, Integer value) {
  if (plat::AnsiSameText(name, param_sets::SetupOrderName)) {
    TDataWriteHold hold(FssParamMaps);
    void* rec = nullptr;
    if (!FssParamMaps->FindInt32KeyBuffer(setID, rec)) return;
    Field(FssParamMaps, "OrderNo")->SetAsInteger(rec, value);
    FssParamMaps->ModifyRecord(rec);
    return;
  }
  const Integer nameID = SetupNameID(name);
  TDataWriteHold hold(FssParamSetup);
  void* rec = nullptr;
  const bool found = FssParamSetup->FindOrderData({nameID, setID}, rec);
  // Only a new row needs its key columns; an existing one keeps them and gets just the new value.
  if (!found) {
    rec = FssParamSetup->CreateRecord();
    Field(FssParamSetup, "ParamMap")->SetAsInteger(rec, setID);
    Field(FssParamSetup, "NameID")->SetAsInteger(rec, nameID);
  }
  Field(FssParamSetup, "ObjRef")->SetAsInteger(rec, value);
  try {
    FssParamSetup->UpdateRecord(rec);
  } catch (...) {
    // Only a record created above may be disposed of; a found one still belongs to the table.
    if (!found) FssParamSetup->DisposeRecord(rec);
    throw;
  }
}

}  // namespace config
