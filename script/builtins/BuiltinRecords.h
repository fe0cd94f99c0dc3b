// Record buffers and relations as scripts hold them. A script keeps a
// record as a bare address in an object variable, so an address is used
// only when it is, at that moment, a record of the relation in question:
// one of its list, its current or temporary record, or a buffer made for a
// script and not yet taken by the list. A made-up address, one of another
// relation or one whose record has gone is a script error.
//
// Relations that sessions share (a data manager's) carry a lock. Members
// take it themselves around their own work; the locks a script takes with
// its brackets are counted per run and given back when the run ends, also
// after an error (a lock only on the thread that took it), and so are the
// buffers the run made and kept.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv {
class TRelation;
class TDataSector;
class TDataManager;
struct IRelation;
struct IMultiAccessRelation;
}  // namespace qrv

namespace qrv::abl {

struct TBuiltinCall;

// The key of the run's loose records (see TRelation::InitLooseRecord).
const void* RunHolder(TBuiltinCall& call);
// Whether rec names a record of relation now (see above); a loose record
// counts only for the run that holds it.
bool IsRecordOf(TBuiltinCall& call, TRelation& relation, const void* rec);
// The relation's current record, nil when it has none (an empty list).
void* CurrentRecordOf(TRelation* relation);
// rec when it is a record of relation; nil stays nil; anything else is the
// script error of a bad object.
void* CheckedRecord(TBuiltinCall& call, TRelation& relation, void* rec);
// The record argument at index: nil when it is not passed or is none.
void* RecordParam(TBuiltinCall& call, Integer index, TRelation& relation);

// The record a sector is bound to in this run; binding is the run's own,
// so other sessions sharing the sector never see it and it ends with the
// run.
void* BoundRecord(TBuiltinCall& call, const TDataSector& sector);
void BindRecord(TBuiltinCall& call, const TDataSector& sector, void* rec);

// The relation a script may hold: the data layer's relation with its
// interface. Both nil for anything else.
struct TScriptRelation {
  TRelation* Relation = nullptr;
  IRelation* Intf = nullptr;
};
TScriptRelation ScriptRelationOf(plat::TObject* obj);
bool IsRelationObject(const TLiveObject& object);
// Hands a relation to the script (lent; none for nil).
void ReturnRelation(TBuiltinCall& call, IRelation* relation);

// A buffer made for the script: it is the run's until the list takes it or
// the script frees it.
void* NewScriptRecord(TBuiltinCall& call, TRelation& relation);
// A record the list gave up (checked out) becomes the run's like one made.
void AdoptScriptRecord(TBuiltinCall& call, TRelation& relation, void* rec);

// A buffer of the run handed to the relation's list: it stops being the
// run's before the list may take it, and is the run's again when the list
// did not take it after all (a failure on the way).
class TLooseClaim {
 public:
  TLooseClaim(TBuiltinCall& call, TRelation& relation, void* rec);
  ~TLooseClaim();
  TLooseClaim(const TLooseClaim&) = delete;
  TLooseClaim& operator=(const TLooseClaim&) = delete;
  // Whether rec was a buffer of the run.
  bool Claimed() const { return FClaimed; }

 private:
  TRelation& FRelation;
  void* FRec = nullptr;
  const void* FHolder = nullptr;
  bool FClaimed = false;
};

// The shared relation's lock for one member's work, read or write: a
// table's own relation takes the table's lock, another its own; nothing for
// a relation without one.
class TRelationAccess {
 public:
  TRelationAccess(IRelation* relation, bool write);
  ~TRelationAccess();
  TRelationAccess(const TRelationAccess&) = delete;
  TRelationAccess& operator=(const TRelationAccess&) = delete;

 private:
  IMultiAccessRelation* FShared = nullptr;
  TDataManager* FOwner = nullptr;
  bool FWrite = false;
};

// The script's own brackets around its work on a shared relation.
void BeginScriptAccess(TBuiltinCall& call, IRelation* relation, bool write);
void EndScriptAccess(TBuiltinCall& call, IRelation* relation, bool write);

}  // namespace qrv::abl
