#include "uPersonImage.h"

#include "Library.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "XMLTree.h"

#include <algorithm>

namespace persons {

TPersonImage::TPersonImage(plat::TComponent* owner) : TCursorImage(owner) {
  OnCheckRequest = [this](qrv::TDataImage*, qrv::TXMLNodes* request, Integer token) {
    CheckRequest(request, token);
  };
}

// A filter made for the command being run still holds for the list it
// rebuilds; any other rebuild makes its own.
void TPersonImage::ResetRecords(Integer info) {
  const bool fresh = FFilterFresh && FFilter.Ready && FFilter.GroupID == GroupID();
  FFilterFresh = false;
  if (!fresh && OnBeforeReset) OnBeforeReset();
  TCursorImage::ResetRecords(info);
}

bool TPersonImage::HandleRequest(qrv::TXMLNodes* request) {
  if (!OnRunPost || !request || !plat::AnsiSameText(request->GetValue("Command"), "PostRecord"))
    return TCursorImage::HandleRequest(request);
  bool handled = false;
  OnRunPost([&] { handled = TCursorImage::HandleRequest(request); });
  return handled;
}

bool TPersonImage::Selected(Integer id) const {
  return !FSels || std::binary_search(FSels->begin(), FSels->end(), id);
}

// Called before a command (token 1) and after it (token 2).
void TPersonImage::CheckRequest(qrv::TXMLNodes* request, Integer token) {
  FFilterFresh = false;
  if (!request || token != BeforeCommand) return;
  if (request->GetValue("Command") == "Refresh") TakeChoice(request);
  if (OnBeforeCommand) OnBeforeCommand(request);
  FFilterFresh = true;
}

void TPersonImage::TakeChoice(qrv::TXMLNodes* request) {
  if (request->GetBoolVal("MultiSel"))
    TakeList(FDeps, request->GetValue("Groups"), "Groups");
  else
    FDeps.reset();
  if (!request->GetBoolVal("Selected")) {
    FSels.reset();
    return;
  }
  const AnsiString selection = request->GetValue("Selection");
  if (!plat::AnsiSameText(selection, "All")) return TakeList(FSels, selection, "Selection");
  TIDList keys;
  keys.reserve(static_cast<size_t>(RecordCount()));
  for (Integer i = 0; i < RecordCount(); ++i) keys.push_back(static_cast<Integer>(GetKeyOfIndex(i)));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  FSels = std::move(keys);
}

void TPersonImage::TakeList(std::optional<TIDList>& list, const AnsiString& text, const char* name) {
  if (!list) list.emplace();
  const bool complete = qrv::DistinctIDsFromCommaText(text, *list, MaxImageIDs);
  std::sort(list->begin(), list->end());
  if (!complete)
    plat::WriteLogInfo("persons", AnsiString("The list \"") + name + "\" of a refresh was cut to " +
                                      std::to_string(MaxImageIDs) + " entries", 1, 0);
}

}  // namespace persons
