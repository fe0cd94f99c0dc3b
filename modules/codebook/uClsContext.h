// A session's state in the classifiers module, and the session's grid image
// of a classifier.
//
// The context also keeps the session's script relations of the classifiers
// (TClsRowsView): one per classifier, kept until the session ends, since a
// script of the session may hold it; a view left behind by a change of the
// classifier's layout stays with them and a new one takes its place.
//
// The context keeps, per classifier, code filters (an item passes when its
// code lies in the range of one of them) and a marker row that switches the
// classifier from showing actual items only (the default) to showing all.
// Rows are (Cls, Code, Last) in (Cls, Code) order; the marker has Code 0.
// A session's requests may run together, so the rows have a lock of their
// own; it is never held while the module is asked for an item's flags.
//
// An image holds the levels object it shows. When the module has rebuilt
// the classifier meanwhile, the next request finds the image bound to an
// old levels object: Bind lets the old records go (under the old table's
// read lock) and points the image at the new table.
#pragma once
#include "BookImages.h"
#include "LevelImages.h"
#include "uClsLevels.h"

#include "Objects.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace codebook {

class TpmClassifiers;
class TClsRowsView;

class TClassifiersContext : public qrv::TBookContext {
 public:
  explicit TClassifiersContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TClassifiersContext() override;

  TpmClassifiers* Module() const { return FModule; }

  // A filter over the item and its descendants; nothing for code 0.
  void AppendFilter(TClsLevels* levels, Integer code);
  void SetActual(Integer objType, bool actual);
  // The code filters go; the marker stays.
  void ResetFilters(Integer objType);
  bool CheckFilterCode(Integer objType, Integer code);
  bool IsFiltered(Integer objType) const;
  bool IsActual(Integer objType) const;
  // The session's relation of the classifier's records; nil without the
  // module.
  TClsRowsView* RowsView(Integer objType);

 private:
  struct TFilter {
    Integer Cls = 0;
    Integer Code = 0;
    Integer Last = 0;
  };
  static bool Before(const TFilter& a, const TFilter& b);
  // The rows of a classifier: [first, last) of FFilters.
  std::pair<size_t, size_t> RowsOf(Integer objType) const;
  size_t MarkerOf(size_t first, size_t last) const;
  // Whether the code passes the filters alone; actualOnly tells whether the
  // item's flags must be asked too.
  bool PassesFilters(Integer objType, Integer code, bool& actualOnly) const;

  TpmClassifiers* FModule = nullptr;
  mutable std::shared_mutex FLock;
  std::vector<TFilter> FFilters;
  std::mutex FViewsLock;
  std::vector<plat::TOwned<TClsRowsView>> FViews;  // under FViewsLock
};

class TClsImage : public qrv::TLevelImage {
 public:
  explicit TClsImage(plat::TComponent* owner = nullptr) : TLevelImage(owner) {}
  ~TClsImage() override;

  const TClsLevelsRef& Bound() const { return FLevelsRef; }
  // Shows the classifier of levels; an image bound to another levels object
  // lets its records go first.
  void Bind(const TClsLevelsRef& levels);

  bool CheckFilterBuffer(void* buffer) override;
  bool IsFiltered() override;

 private:
  TClassifiersContext* ClsContext() const;
  void Release();

  TClsLevelsRef FLevelsRef;
};

}  // namespace codebook
