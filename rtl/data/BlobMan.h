// TBlobManager: blob contents of a static set kept in chains of fixed-size
// pages, and TDataStream, the blob stream over such a chain. The manager is
// itself a static set whose records are the pages (ID, Size, Next, Data), so
// pages are cached, posted, saved and loaded like any other records; a blob
// field of the owning set holds the ID of the first page of its chain.
//
// What stays true:
//  1. A blob is the chain from its first page along Next until an ID that
//     names no page (0 never does); its bytes are the first Size bytes of
//     each page in chain order.
//  2. Every walk along a chain takes at most as many steps as there are
//     pages, so a chain damaged into a cycle (a page naming an earlier one)
//     ends the walk instead of looping or growing without end.
//  3. Page changes go through the manager's update cache, which the owning
//     set applies after each post and cancels with an edit.
#pragma once
#include "StaticSet.h"

namespace qrv {

struct TPagePos {
  Integer ID = 0;
  Integer Offset = 0;
};

class TBlobManager : public TStaticSet {
 public:
  explicit TBlobManager(plat::TComponent* owner = nullptr) : TStaticSet(owner) {}
  // An open manager with pages of pageSize bytes; cacheData tells blob
  // streams to keep the old chain of a rewritten blob (for cancelling).
  static TBlobManager* CreateWithPageSize(plat::TComponent* owner, Integer pageSize, bool cacheData);

  Integer PageSize() const { return FPageSize; }
  bool CacheData() const { return FCacheData; }
  void SetCacheData(bool value) { FCacheData = value; }

  Integer CreatePage();
  bool FindPage(Integer id);
  Integer Read(void* buffer, TPagePos& pos, Integer count);
  Integer Write(const void* buffer, TPagePos& pos, Integer count);
  Integer GetLogicalPos(Integer firstID, const TPagePos& pos);
  bool SetLogicalPos(Integer firstID, TPagePos& pos, Integer offset);
  Integer GetLogicalSize(Integer firstID);
  void ClearPage(Integer firstID);
  // The ID of a new chain holding the stream's bytes (0 for none or an
  // empty stream); the chain at id is cleared first.
  Integer LoadPage(Integer id, plat::TStream* stream);
  // Writes the chain's bytes to the stream; answers how many.
  Integer SavePage(Integer id, plat::TStream* stream);

 private:
  void Setup(Integer pageSize, bool cacheData);
  // The page record with the ID (none when there is none), not moving the
  // cursor; index receives its list position.
  void* PageRecord(Integer id, Integer& index) const;
  Integer PageSizeOf(const void* page) const;
  Integer NextOf(const void* page) const;
  Byte* PageData(void* page) const { return static_cast<Byte*>(page) + FDataOffset; }
  // The page's former state goes into the cache before it changes.
  void TouchPage(void* page, Integer index);
  void SetNextOf(void* page, Integer index, Integer next);
  Integer WalkLimit() const;
  void ClearChain(Integer firstID, Integer keepID);

  Integer FDataOffset = 0;
  Integer FPageSize = 32;
  bool FCacheData = false;
  TSector* FSizeSector = nullptr;
  TSector* FNextSector = nullptr;
  TSector* FDataSector = nullptr;
};

// The blob stream of a field whose sector holds a first page ID. Reads and
// writes go straight to the pages; the field's page ID changes through the
// dataset (which goes into edit mode for it).
class TDataStream : public plat::TStream {
 public:
  TDataStream(plat::TField* field, TBlobManager* blobManager, plat::TBlobStreamMode mode);

  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, Word origin) override;
  // Size 0 frees every page of the blob (the field keeps its ID); other
  // sizes are ignored.
  void SetSize(Int64 newSize) override;

  Integer PageID() const;
  void SetPageID(Integer value);
  plat::TField* Field() const { return FField; }

 private:
  plat::TField* FField = nullptr;
  TBlobManager* FBlobManager = nullptr;
  TPagePos FPagePos;
};

}  // namespace qrv
