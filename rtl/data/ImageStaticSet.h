// An in-memory dataset that answers the client grid's data requests itself,
// in the vocabulary of the data-manager grid commands plus searches, value
// filters and groups. The client numbers only what it is shown: hidden
// records (filtered out, outside the range) take no number, so every
// request maps client numbers onto list positions and answers in client
// numbers again.
//
// Request state: the running search's handle, exchanged atomically so that a
// new search stops the one still comparing, and the sample records of the
// filter values handed to the client. The samples are private copies, so a
// record deleted meanwhile never leaves a filter pointing at freed memory.
#pragma once
#include "StaticSet.h"

#include <atomic>
#include <vector>

namespace qrv {

class TXMLNodes;

class TImageStaticSet : public TStaticSet {
 public:
  explicit TImageStaticSet(plat::TComponent* owner = nullptr);
  ~TImageStaticSet() override;
  static Integer LiveCount();

  // From list position first on, the visible position index visible
  // records later; -1 when there is none.
  Integer RecordIndexFromImage(Integer index, Integer first) const;
  // The client's number of list position (shown records up to it, counted
  // from 0); -1 for a negative position.
  Integer ImageIndexFromRecord(Integer position) const;
  bool GotoRecordIndex(Integer index);
  // The first visible position from position on whose field text matches;
  // -1 when none, or when another search took over.
  Integer SearchRecordIndex(NativeInt handle, Integer position, plat::TField* field, const AnsiString& text);
  // Answers one data request tree; false when the set is not active.
  bool HandleRequest(TXMLNodes* request);

  Integer FilterBufCount() const { return static_cast<Integer>(FFilterBufs.size()); }

 protected:
  void DoAfterOpen() override;
  void InternalClose() override;

 private:
  friend class TStaticSetRequest;
  bool Visible(Integer position) const;
  void FreeFilterBufs();
  // The identifier the client gets for a sample value.
  Integer FilterBufIndex(NativeInt value);
  NativeInt FilterBufValue(NativeInt index) const;

  std::atomic<NativeInt> FSearchHandle{0};
  // Sample records (owned copies) or the special empty/filled markers.
  std::vector<NativeInt> FFilterBufs;
};

}  // namespace qrv
