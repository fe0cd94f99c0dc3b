// A session's image of the person list. Beside what every cursor image
// has, it keeps two lists the client chose on its last refresh: the
// subdivisions it ticked ("Deps": only persons whose subdivision code
// begins with all the code parts of one of them are listed) and the
// persons it marked ("Sels": only they are listed). A list that is absent
// restricts nothing.
//
// Both lists come from the client, so they are bounded: integers only,
// each once, sorted, at most MaxImageIDs of them (further entries are
// dropped with one log line). The image belongs to one session, whose
// requests reach it one at a time.
#pragma once
#include "Tables.h"
#include "uPersUtils.h"

#include <functional>
#include <optional>
#include <vector>

namespace persons {

using plat::AnsiString;
using plat::Integer;

constexpr size_t MaxImageIDs = 100000;

using TIDList = std::vector<Integer>;

// Which persons a list of the image shows, worked out from the subdivisions
// module before the list is built under the table's lock.
struct TListFilter {
  bool Ready = false;
  Integer GroupID = 0;  // the image's subdivision it was made for
  bool ByTicks = false;
  std::vector<TCodeParts> Ticked;  // the ticked subdivisions' codes, sorted
  TCodeParts Low;                  // else the codes from Low to High
  Integer High = 0;
};

class TPersonImage : public qrv::TCursorImage {
 public:
  explicit TPersonImage(plat::TComponent* owner = nullptr);

  const std::optional<TIDList>& Deps() const { return FDeps; }
  const std::optional<TIDList>& Sels() const { return FSels; }
  const TListFilter& Filter() const { return FFilter; }
  void SetFilter(TListFilter value) { FFilter = std::move(value); }
  // Whether the person passes the "Sels" list.
  bool Selected(Integer id) const;

  // The list is rebuilt after this, under the table's read lock.
  void ResetRecords(Integer info) override;
  // A posted record runs inside OnRunPost, when it is set.
  bool HandleRequest(qrv::TXMLNodes* request) override;

  // Before each grid command, with no lock held; it prepares the filter.
  std::function<void(qrv::TXMLNodes* request)> OnBeforeCommand;
  // Before the list is rebuilt, with no lock held, unless the command that
  // rebuilds it prepared the filter already.
  std::function<void()> OnBeforeReset;
  // Runs a "PostRecord" command (run) with what the module holds while a
  // record travels from the client's text to the table.
  std::function<void(const std::function<void()>& run)> OnRunPost;

 private:
  // Before a grid command runs: a "Refresh" of the records takes the
  // client's choice of subdivisions and persons.
  void CheckRequest(qrv::TXMLNodes* request, Integer token);
  void TakeChoice(qrv::TXMLNodes* request);
  void TakeList(std::optional<TIDList>& list, const AnsiString& text, const char* name);

  std::optional<TIDList> FDeps;
  std::optional<TIDList> FSels;
  TListFilter FFilter;
  // The filter was made by the command now running.
  bool FFilterFresh = false;
  // The check before a command runs; the one after it has the next token.
  static constexpr Integer BeforeCommand = 1;
};

}  // namespace persons
