#include "uPersonImage.h"

#include "Library.h"
#include "SysUtils.h"
#include "XMLTree.h"

#include <algorithm>
#include <charconv>

namespace persons {

bool ParseIDList(const AnsiString& text, TIDList& ids, size_t limit) {
  ids.clear();
  bool complete = true;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* comma = std::find(p, end, ',');
    const char* first = p;
    const char* last = comma;
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    Integer value = 0;
    const auto [stop, error] = std::from_chars(first, last, value);
    if (first < last && error == std::errc() && stop == last) {
      if (ids.size() == limit) {
        complete = false;
        break;
      }
      ids.push_back(value);
    }
    p = comma < end ? comma + 1 : end;
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return complete;
}

TPersonImage::TPersonImage(plat::TComponent* owner) : TCursorImage(owner) {
  OnCheckRequest = [this](qrv::TDataImage*, qrv::TXMLNodes* request, Integer token) {
    CheckRequest(request, token);
  };
}

void TPersonImage::ResetRecords(Integer info) {
  if (OnBeforeReset) OnBeforeReset();
  TCursorImage::ResetRecords(info);
}

bool TPersonImage::Selected(Integer id) const {
  return !FSels || std::binary_search(FSels->begin(), FSels->end(), id);
}

void TPersonImage::CheckRequest(qrv::TXMLNodes* request, Integer token) {
  if (!request || token != qrv::irtGetRecords) return;
  if (request->GetValue("Command") == "Refresh") TakeChoice(request);
  if (OnBeforeCommand) OnBeforeCommand(request);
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
  if (!ParseIDList(text, *list))
    plat::WriteLogInfo("persons", AnsiString("The list \"") + name + "\" of a refresh was cut to " +
                                      std::to_string(MaxImageIDs) + " entries", 1, 0);
}

}  // namespace persons
