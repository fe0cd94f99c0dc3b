#include "uParamDialog.h"

#include "Collation.h"
#include "FormatText.h"
#include "SrvUtils.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ablrunner {

using plat::Int64;

namespace {

// After item 100 identifiers continue far below zero, where no item a
// script numbered itself can meet them.
constexpr Integer LastSmallParamItemID = 100;
constexpr Integer FirstLargeParamItemID = std::numeric_limits<Integer>::min() + 1;
// History points kept besides the one being added.
constexpr Integer MaxParamHistoryPoints = 8;

TXMLNodes* DialogItems(TXMLNodes* dialog) { return dialog ? dialog->NodeByName("Items") : nullptr; }

Integer ItemIntAttr(const TXMLNodes* node, const char* name) { return static_cast<Integer>(node->GetIntVal(name)); }

void SetItemBits(TXMLNodes* node, const char* name, Integer bits, bool on) {
  const Integer value = ItemIntAttr(node, name);
  node->SetIntVal(name, on ? (value | bits) : (value & ~bits));
}

// The values a password item holds are blanked in what leaves the tree.
void ForgetPasswordValues(TXMLNodes* items) {
  for (Integer i = 0; i < items->NodeCount(); ++i) {
    TXMLNodes* item = items->GetNode(i);
    if (!IsParamPassword(item)) continue;
    for (const char* name : {"Value", "EditVal", "ObjRef", "Selection"}) item->SetValue(name, AnsiString());
  }
}

void AddParamHistoryPoint(TXMLNodes* history, TXMLNodes* items) {
  TXMLNodes copy("Items");
  plat::TMemoryStream raw;
  items->SaveRawStream(&raw);
  raw.SetPosition(0);
  copy.LoadRawStream(&raw);
  ForgetPasswordValues(&copy);
  copy.SaveRawStream(history->CreateNode("h")->GetData());
}

}  // namespace

bool ReadParamInt(std::string_view text, Int64& value) { return plat::TryStrToInt64(text, value); }

bool IsParamPassword(const TXMLNodes* item) {
  return item && (item->GetIntVal("EditStyle") & psPassword) != 0;
}

Integer NextParamItemID(TXMLNodes* dialog) {
  if (!dialog) return 0;
  Int64 id = dialog->GetIntVal("NextID") + 1;
  if (id > LastSmallParamItemID) id = FirstLargeParamItemID;
  dialog->SetIntVal("NextID", id);
  return static_cast<Integer>(id);
}

TXMLNodes* AddParamItemNode(TXMLNodes* dialog) {
  if (!dialog) return nullptr;
  TXMLNodes* item = dialog->NodeByName("Items", true)->CreateNode("item");
  item->SetIntVal("ID", NextParamItemID(dialog));
  item->SetIntVal("PageIndex", dialog->GetIntVal("PageIndex"));
  return item;
}

TXMLNodes* FindParamItem(TXMLNodes* dialog, const AnsiString& shortName, bool mustExist) {
  TXMLNodes* items = DialogItems(dialog);
  for (Integer i = 0; items && i < items->NodeCount(); ++i) {
    TXMLNodes* item = items->GetNode(i);
    if (plat::AnsiSameText(item->GetValue("ShortName"), shortName)) return item;
  }
  if (mustExist) throw qrv::EWorkFlowError(plat::Format("Параметр с идентификаторм \"%s\" не найден", {shortName}));
  return nullptr;
}

TXMLNodes* FindParamItemByID(TXMLNodes* dialog, Integer id) {
  TXMLNodes* items = DialogItems(dialog);
  for (Integer i = 0; items && i < items->NodeCount(); ++i)
    if (items->GetNode(i)->GetIntVal("ID") == id) return items->GetNode(i);
  return nullptr;
}

Integer GetParamItemCount(TXMLNodes* dialog) {
  TXMLNodes* items = DialogItems(dialog);
  return items ? items->NodeCount() : 0;
}

TXMLNodes* GetParamItem(TXMLNodes* dialog, Integer index) {
  TXMLNodes* items = DialogItems(dialog);
  return items && index >= 0 && index < items->NodeCount() ? items->GetNode(index) : nullptr;
}

TXMLNodes* GetParamDialogRoot(TXMLNodes* item) {
  return item && item->Parent() ? item->Parent()->Parent() : nullptr;
}

void AddParamPage(TXMLNodes* dialog, const AnsiString& caption) {
  if (!dialog) return;
  TXMLNodes* page = dialog->NodeByName("Pages", true)->CreateNode(caption);
  dialog->SetIntVal("PageIndex", page->IndexInParent());
  if (!caption.empty() && dialog->GetValue("Title").empty()) dialog->SetValue("Title", caption);
}

void DeleteParamPageItems(TXMLNodes* dialog, Integer page) {
  TXMLNodes* items = DialogItems(dialog);
  if (!items) return;
  std::vector<TXMLNodes*> doomed;
  for (Integer i = 0; i < items->NodeCount(); ++i)
    if (items->GetNode(i)->GetIntVal("PageIndex") == page) doomed.push_back(items->GetNode(i));
  for (TXMLNodes* item : doomed) plat::Free(item);
}

void ClearParamDialog(TXMLNodes* dialog) {
  if (!dialog) return;
  if (TXMLNodes* items = DialogItems(dialog)) plat::Free(items);
  dialog->SetBoolVal("Buttons", false);
  if (TXMLNodes* buttons = dialog->NodeByName("Buttons")) plat::Free(buttons);
  dialog->SetBoolVal("NeedRefresh", true);
}

bool GetParamCollapsed(TXMLNodes* item) { return item && (ItemIntAttr(item, "Options") & poCollapsed) != 0; }

void SetParamCollapsed(TXMLNodes* item, bool collapsed) {
  if (!item) return;
  SetItemBits(item, "Options", poCollapsed, collapsed);
  TXMLNodes* items = item->Parent();
  if (!items) return;
  const Int64 level = item->GetIntVal("Level") + 1;
  Integer i = item->IndexInParent() + 1;
  while (i < items->NodeCount() && (ItemIntAttr(items->GetNode(i), "Options") & poNotAvailable)) ++i;
  for (; i < items->NodeCount(); ++i) {
    TXMLNodes* next = items->GetNode(i);
    const Int64 nextLevel = next->GetIntVal("Level");
    if (nextLevel < level) break;
    if (collapsed) SetItemBits(next, "Options", poHidden | poCollapsed, true);
    else if (nextLevel == level) SetItemBits(next, "Options", poHidden, false);
  }
}

void MarkParamNotStored(TXMLNodes* item) {
  if (item) item->IncludeFlag(pfNotStored);
}

void RecordParamHistory(TXMLNodes* dialog) {
  if (!dialog || !dialog->GetBoolVal("fix")) return;
  TXMLNodes* history = dialog->NodeByName("History", true);
  history->SetFlags(qrv::xfTransient);
  if (history->NodeCount() >= MaxParamHistoryPoints) history->DeleteNode(0);
  TXMLNodes* items = dialog->NodeByName("Items", true);
  AddParamHistoryPoint(history, items);
  history->SetTag(history->NodeCount());
  dialog->SetBoolVal("fix", false);
  history->SetBoolVal("new", true);
}

void MoveParamHistory(TXMLNodes* dialog, Integer delta) {
  TXMLNodes* items = DialogItems(dialog);
  TXMLNodes* history = dialog ? dialog->NodeByName("History") : nullptr;
  if (delta == 0 || !items || !history) return;
  if (history->GetBoolVal("new")) {
    AddParamHistoryPoint(history, items);
    history->SetBoolVal("new", false);
  }
  const Int64 last = history->NodeCount() - 1;
  const Int64 position = std::clamp<Int64>(history->Tag() + delta, 0, std::max<Int64>(last, 0));
  history->SetTag(static_cast<plat::NativeInt>(position));
  if (position > last) return;
  plat::TMemoryStream* data = history->GetNode(static_cast<Integer>(position))->GetData();
  data->SetPosition(0);
  items->LoadRawStream(data);
}

Integer GetParamHistoryState(TXMLNodes* dialog) {
  TXMLNodes* history = dialog ? dialog->NodeByName("History") : nullptr;
  if (!history || history->NodeCount() == 0) return 0;
  const Int64 position = history->Tag();
  Integer state = history->GetBoolVal("new") || position > 0 ? 1 : 0;
  if (position < history->NodeCount() - 1) state |= 2;
  return state;
}

namespace {
// The routine's address is kept a second time under a name of its own.
AnsiString RoutineMarkName(const AnsiString& eventName) { return eventName + "Routine"; }
}  // namespace

void SetParamEventHandler(TXMLNodes* node, const AnsiString& eventName, Int64 handler, bool routine) {
  if (!node) return;
  node->SetIntVal(eventName, handler);
  const AnsiString mark = RoutineMarkName(eventName);
  if (routine && handler > 0) return node->SetIntVal(mark, handler);
  const Integer index = node->IndexOfName(mark);
  if (index >= 0) node->Delete(index);
}

bool IsParamRoutine(const TXMLNodes* node, const AnsiString& eventName, Int64 handler) {
  Int64 marked = 0;
  return node && handler > 0 && ReadParamInt(node->GetValue(RoutineMarkName(eventName)), marked) && marked == handler;
}

}  // namespace ablrunner
