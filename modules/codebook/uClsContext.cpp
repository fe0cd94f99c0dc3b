/*
 * Holds a session's classifier filters and script row views, and ties grid images to a
 * classifier's levels. Filters are code ranges in one vector sorted by classifier and code, where
 * a row with code 0 is a marker that lifts the restriction to actual items. The image asks the
 * context about each record's code, and the context checks the ranges first, then the module's
 * user flags. FLock guards the filters and FViewsLock the views.
 */
#include "uClsContext.h"

#include "DataMan.h"
#include "PrjDataMan.h"
#include "mClassifiers.h"
#include "uClsRowsView.h"

#include <algorithm>
#include <mutex>

namespace codebook {

// ---- the session's filters

TClassifiersContext::TClassifiersContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session), FModule(dynamic_cast<TpmClassifiers*>(owner)) {}

TClassifiersContext::~TClassifiersContext() = default;

bool TClassifiersContext::Before(const TFilter& a, const TFilter& b) {
  return a.Cls != b.Cls ? a.Cls < b.Cls : a.Code < b.Code;
}

// Gives the half-open index range of a classifier's rows, empty at the insertion place when it has
// none. The caller must hold FLock.
std::pair<size_t, size_t> TClassifiersContext::RowsOf(Integer objType) const {
  auto first = std::lower_bound(FFilters.begin(), FFilters.end(), objType,
                                [](const TFilter& row, Integer type) { return row.Cls < type; });
  auto last = first;
  while (last != FFilters.end() && last->Cls == objType) ++last;
  return {static_cast<size_t>(first - FFilters.begin()), static_cast<size_t>(last - FFilters.begin())};
}

// Code 0 is refused because it would read as the marker. Without a table the range is the single
// code.
void TClassifiersContext::AppendFilter(TClsLevels* levels, Integer code) {
  if (!levels || code == 0) return;
  Integer last = code;
  if (qrv::TDataManager* table = levels->Table()) {
    qrv::TDataReadHold read(table);
    last = levels->LastCodeOfKey(code, true, 0);
  }
  // The table's read hold has ended by here, so FLock is not taken inside it.
  const TFilter row{levels->ObjType(), code, last};
  std::unique_lock<std::shared_mutex> write(FLock);
  auto at = std::lower_bound(FFilters.begin(), FFilters.end(), row, Before);
  // A code already present keeps its row and its earlier range end.
  if (at == FFilters.end() || at->Cls != row.Cls || at->Code != row.Code) FFilters.insert(at, row);
}

// The marker's place among the classifier's rows; last when it has none.
size_t TClassifiersContext::MarkerOf(size_t first, size_t last) const {
  for (size_t i = first; i < last; ++i)
    if (FFilters[i].Code == 0) return i;
  return last;
}

// Actual items only is the default, expressed by the absence of a marker; repeating a call changes
// nothing.
void TClassifiersContext::SetActual(Integer objType, bool actual) {
  std::unique_lock<std::shared_mutex> write(FLock);
  const auto [first, last] = RowsOf(objType);
  const size_t marker = MarkerOf(first, last);
  if (actual && marker != last) FFilters.erase(FFilters.begin() + static_cast<std::ptrdiff_t>(marker));
  if (!actual && marker == last) {
    const TFilter row{objType, 0, 0};
    FFilters.insert(std::lower_bound(FFilters.begin(), FFilters.end(), row, Before), row);
  }
}

// Drops the ranges but keeps the marker, so the choice made with SetActual survives. The marker
// goes back at first, which the erase left as the classifier's place.
void TClassifiersContext::ResetFilters(Integer objType) {
  std::unique_lock<std::shared_mutex> write(FLock);
  const auto [first, last] = RowsOf(objType);
  const bool marked = MarkerOf(first, last) != last;
  FFilters.erase(FFilters.begin() + static_cast<std::ptrdiff_t>(first),
                 FFilters.begin() + static_cast<std::ptrdiff_t>(last));
  if (marked) FFilters.insert(FFilters.begin() + static_cast<std::ptrdiff_t>(first), {objType, 0, 0});
}

bool TClassifiersContext::IsFiltered(Integer objType) const {
  std::shared_lock<std::shared_mutex> read(FLock);
  const auto [first, last] = RowsOf(objType);
  for (size_t i = first; i < last; ++i)
    if (FFilters[i].Code != 0) return true;
  return false;
}

bool TClassifiersContext::IsActual(Integer objType) const {
  std::shared_lock<std::shared_mutex> read(FLock);
  const auto [first, last] = RowsOf(objType);
  return MarkerOf(first, last) == last;
}

// Ranges add up: with 100 to 199 and 300 to 399, code 350 passes and 250 doesn't. A classifier
// without ranges passes every code. The marker is read under the same lock, so both answers
// describe one state.
bool TClassifiersContext::PassesFilters(Integer objType, Integer code, bool& actualOnly) const {
  std::shared_lock<std::shared_mutex> read(FLock);
  const auto [first, last] = RowsOf(objType);
  actualOnly = MarkerOf(first, last) == last;
  bool filtered = false;
  for (size_t i = first; i < last; ++i) {
    const TFilter& row = FFilters[i];
    if (row.Code == 0) continue;
    if (row.Code <= code && code <= row.Last) return true;
    filtered = true;
  }
  return !filtered;
}

// FLock is already released when the module is asked for the flags. Without a module the flags are
// not checked.
bool TClassifiersContext::CheckFilterCode(Integer objType, Integer code) {
  bool actualOnly = true;
  if (!PassesFilters(objType, code, actualOnly)) return false;
  return !actualOnly || !FModule || (FModule->GetClsUserInfo(objType, code) & cuiNotActual) == 0;
}

// ---- the script relations

TClsRowsView* TClassifiersContext::RowsView(Integer objType) {
  if (!FModule) return nullptr;
  // Fits() takes the view's own lock, which a script bracket of another
  // request may hold while it asks here: never under FViewsLock.
  TClsRowsView* last = nullptr;
  {
    std::lock_guard<std::mutex> guard(FViewsLock);
    // Searches from the back, as the newest view of a type is the one that may still fit.
    for (auto it = FViews.rbegin(); it != FViews.rend() && !last; ++it)
      if ((*it)->ObjType() == objType) last = it->get();
  }
  if (last && last->Fits()) return last;
  std::lock_guard<std::mutex> guard(FViewsLock);
  // A view that no longer fits stays in the list, so pointers handed out earlier remain valid.
  FViews.emplace_back(plat::Construct<TClsRowsView>(FModule, objType));
  return FViews.back().get();
}

// ---- the grid image

TClsImage::~TClsImage() { Release(); }

TClassifiersContext* TClsImage::ClsContext() const { return dynamic_cast<TClassifiersContext*>(Context()); }

// The records hold references on the bound table's buffers: they go while
// the table is still held.
void TClsImage::Release() {
  if (!FLevelsRef) return;
  if (qrv::TDataManager* table = DataMan()) {
    qrv::TDataReadHold read(table);
    DoneRecords();
    DestroyGroups();
  }
  // The base holds plain pointers to the levels and table; they are cleared before the reference
  // that keeps the levels alive is dropped.
  SetLevels(nullptr);
  SetDataMan(nullptr);
  FLevelsRef.reset();
}

// The same levels leave the records alone. After a rebuild the levels differ, so the old records
// are released before the new table is set.
void TClsImage::Bind(const TClsLevelsRef& levels) {
  if (levels == FLevelsRef) return;
  Release();
  if (!levels) return;
  FLevelsRef = levels;
  SetDataMan(levels->Table());
  SetLevels(levels.get());
  SetHandleAllFields(true);
}

// The levels' tag serves as the object type. Without a classifiers context or levels, every record
// passes.
bool TClsImage::CheckFilterBuffer(void* buffer) {
  TClassifiersContext* context = ClsContext();
  if (!context || !Levels()) return true;
  return context->CheckFilterCode(static_cast<Integer>(Levels()->Tag()), FLevelsRef->CodeOf(buffer));
}

// Also true without any range while only actual items show, since that alone can leave records
// out.
bool TClsImage::IsFiltered() {
  TClassifiersContext* context = ClsContext();
  if (!context || !Levels()) return false;
  const auto objType = static_cast<Integer>(Levels()->Tag());
  return context->IsFiltered(objType) || context->IsActual(objType);
}

}  // namespace codebook
