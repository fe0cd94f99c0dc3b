// The staff schedule's share in merging another database (the source) into
// this one: positions (2710) and renderings (2010) of the source are copied
// with their movements and dated values, every reference translated by the
// merging manager on the way.
//
// What stays true:
//  1. The source tables are read once, on first need, and kept for the
//     helper's life. A configured statement for positions or renderings is
//     run only when it is one plain select; anything else is logged and the
//     whole table is read.
//  2. Every reference is translated before a table of the module is
//     locked; a position with its values, or a rendering with its
//     movements and their values, is then written in one transaction, so a
//     failure leaves nothing of it behind (and its pair is reset to 0).
//  3. The pair of a copy is recorded before its references are translated:
//     a translation that asks back for the same source object (a person's
//     details listing its renderings) finds it paired and copies it once.
//  4. With an organisation chosen, only positions of subdivisions the
//     merge carries over, and renderings that moved through such a
//     position, are copied.
// The helper runs on the merging thread; only the loading is guarded, for
// lists asked from elsewhere.
#pragma once
#include "MergingHelper.h"
#include "mStaff.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qrv {
class TStaticSet;
class TSector;
}  // namespace qrv

namespace staff {

// One table of the source, read whole and ordered; columns are found by
// name (a configured statement may leave some out: they read as null).
class TSourceTable {
 public:
  TSourceTable();
  ~TSourceTable();
  void Open(qrv::TQueryManager* source, const AnsiString& sql, const char* key, const char* order);
  Integer Count() const;
  const void* Row(Integer index) const;
  // The row of the key; nil when none.
  const void* Find(Integer key) const;
  // The rows whose first order columns hold the values, in order.
  std::vector<const void*> Scope(std::initializer_list<Integer> values) const;
  Integer Int(const void* row, const char* column) const;
  bool IsNull(const void* row, const char* column) const;
  qrv::TRelation* Relation() const;

 private:
  qrv::TSector* Sector(const char* column) const;
  std::unique_ptr<qrv::TStaticSet, plat::TObjectDeleter> FSet;
};

class TStaffMerge : public qrv::TMergingHelper {
 public:
  TStaffMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TStaffMerge() override;

  void Execute(qrv::IXMLNodes* info) override;
  // The key here of a source rendering (2010) or position (2710) copied
  // now; 0 when the source has none or the organisation filter refuses it.
  // Other types unchanged.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  // Copies the renderings of source person oldPar (2010) or the positions
  // of source subdivision oldPar (2710) not paired yet; the number of such
  // source rows.
  Integer Details(plat::Word objType, Integer oldPar, Integer newPar) override;
  // The source renderings (2010) named by person, position and first day.
  bool ObjList(plat::Word objType, qrv::IAnsiStrings* list) override;

 private:
  // A parameter of this database's settings: the type of its values.
  struct TParamType {
    Integer ObjType = 0;
    AnsiString CLSID;
  };
  struct TKeyPair {
    Integer Old = 0;
    Integer New = 0;
  };
  // A dated value ready to store.
  struct TValueRow {
    Integer NameID = 0;
    Integer Value = 0;
    Integer UsedDate = 0;
  };

  // Reads the source once; raises, then and on every later call, when it
  // could not be read.
  void LoadSource();
  // The configured statement of name, or fallback (logged) when refused.
  AnsiString Statement(const char* name, const char* fallback);
  void OpenSource(const AnsiString& appSQL, const AnsiString& rndSQL);
  void LoadCatalogue();
  AnsiString Configured(const char* name);
  bool UnitSelected(Integer unitID);
  bool RenderingSelected(Integer renderingID);
  Integer SafeCopy(Integer objType, const void* row, WordBool& linkAdded);
  // base: the source salary base and the one the copy got (0 for none).
  Integer CopyAppointment(const void* row, WordBool& linkAdded, TKeyPair& base);
  Integer CopyRendering(const void* row, WordBool& linkAdded);
  // Tells the accruals the new key of a salary base; a failure is logged.
  void TellAccruals(const TKeyPair& base);
  // The source values of an owner translated; unknown names left out.
  std::vector<TValueRow> TranslateParams(Integer ownerType, Integer oldKey);
  Integer Translate(Integer key, Integer objType, const char* clsid);
  // The copy of a source position; raises when it has none.
  Integer TranslatePosition(Integer oldKey);
  AnsiString SourceText(Integer objType, const char* clsid, Integer key);

  TpmStaff* FModule = nullptr;
  std::mutex FLoadLock;
  std::atomic<bool> FLoaded{false};
  AnsiString FLoadError;  // set, if at all, before FLoaded
  TSourceTable FAppointments;  // key ID, order UnitID
  TSourceTable FRenderings;    // key ID, order PersonID
  TSourceTable FRendHistory;   // order RenderingID;UsedDate
  TSourceTable FStaffParams;   // order GroupID;ObjID
  // This database's parameters of positions and movements by owner type
  // and name ID.
  std::map<std::pair<Integer, Integer>, TParamType> FParams;
};

}  // namespace staff
