// TCPUStaticSet: every in-memory table a script makes. Besides answering
// the web grid (its base), it keeps column settings per field, the grid's
// saved state, two comparison modes for sorting, two event values and the
// processor that owns it, and exports its columns and records as JSON.
//
// Sorting: the set orders records itself only where the data layer cannot
// (objects by their texts, natural order of TStringNumberField, strings
// with letter case); otherwise no hook is installed and the data layer
// compares alone. The hook is chosen when the set opens.
//
// TContextQueryManager: the session's query manager of one connection; it
// owns the table of the last query a script ran through it.
#pragma once
#include "ImageStaticSet.h"
#include "QueryMan.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace qrv {
struct IXMLNodes;
namespace abl {
class TProcessor;
}
}  // namespace qrv

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;

// Column settings of one field. A component, so that a script holding a
// record learns of its end, and so that the record forgets a field that
// dies before it (SetField).
struct TCPUFieldInfo : plat::TComponent {
  // Field stays nil or a live field.
  void SetField(plat::TField* value);
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

  plat::TField* Field = nullptr;
  AnsiString FieldName;
  AnsiString Format;
  Integer EditStyle = 0;  // the parameter editor bits
  Integer Options = 0;    // the grid column bits
  Integer FontStyle = 0;
  Integer FontColor = 0;
  std::array<Integer, 2> Events{};
};
using PCPUFieldInfo = TCPUFieldInfo*;

// Grid column bits of a new record: sorting and filtering, grouping where
// the set allows groups.
constexpr Integer ColumnSortFilterBits = 3072;
constexpr Integer ColumnGroupBit = 32768;

class TCPUStaticSet : public qrv::TImageStaticSet {
 public:
  static constexpr Integer cfCompareObjects = 1;
  static constexpr Integer cfCompareStrings = 2;

  explicit TCPUStaticSet(plat::TComponent* owner = nullptr);
  ~TCPUStaticSet() override;
  static Integer LiveCount();

  // The record of fieldName (any letter case, first in list order); made
  // with the defaults when missing and create is set. False without one.
  bool CheckFieldInfo(const AnsiString& fieldName, PCPUFieldInfo& info, bool create);
  Integer FieldInfoCount() const { return static_cast<Integer>(FFieldInfo.size()); }

  Integer CompareFlags() const { return FCompareFlags; }
  void SetCompareFlags(Integer flags, bool value);
  bool CompareObjects() const { return (FCompareFlags & cfCompareObjects) != 0; }
  void SetCompareObjects(bool value) { SetCompareFlags(cfCompareObjects, value); }
  bool CompareStrings() const { return (FCompareFlags & cfCompareStrings) != 0; }
  void SetCompareStrings(bool value) { SetCompareFlags(cfCompareStrings, value); }
  // Whether the set sorts through its own hook now.
  bool HasCompareHook() const { return FHookInstalled; }

  // Indexes 0 and 1; any other reads 0 and is not written.
  Integer GetEvent(Integer index) const;
  void SetEvent(Integer index, Integer value);

  // The stored state completed with the grid's defaults; ColumnCount is
  // always the current one.
  AnsiString GridState() const;
  void SetGridState(const AnsiString& value) { FGridState = value; }

  // One grid column description per field, in field order.
  void PackColumnsNode(qrv::IXMLNodes* node);
  // Columns and all records under a root named nodeName.
  AnsiString GetAsJSONString(const AnsiString& nodeName);

  qrv::abl::TProcessor* Processor() const { return FProcessor; }
  void SetProcessor(qrv::abl::TProcessor* value) { FProcessor = value; }

 protected:
  void DoBeforeOpen() override;

 private:
  void InstallCompareHook();
  bool CompareSectors(qrv::TSector* sector, const void* rec1, const void* rec2, Integer& result);

  std::vector<std::unique_ptr<TCPUFieldInfo>> FFieldInfo;
  Integer FCompareFlags = 0;
  AnsiString FGridState;
  std::array<Integer, 2> FEvents{};
  qrv::abl::TProcessor* FProcessor = nullptr;
  bool FHookInstalled = false;
  // The fields behind the sectors while the hook is installed.
  std::vector<std::pair<qrv::TSector*, plat::TField*>> FSectorFields;
};

class TContextQueryManager : public qrv::TQueryManager {
 public:
  explicit TContextQueryManager(plat::TComponent* owner = nullptr);
  ~TContextQueryManager() override;

  // Runs sql (a script's own text) into a new table bound to this manager;
  // the table before goes.
  qrv::TStaticSet* OpenSelfQuery(const AnsiString& sql);
  qrv::TStaticSet* StaticSet() const { return FStaticSet.get(); }

 private:
  plat::TOwned<qrv::TStaticSet> FStaticSet;
};

}  // namespace ablrunner
