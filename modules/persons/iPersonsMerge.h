// The library's share in merging another database (the source) into the
// configuration: TPersonsMerge copies the persons directory, TCadresMerge
// the kin and dated parameters of each copied person.
//
// What stays true:
//  1. The source tables are read once, on first need, and kept for the run
//     (the merging thread is the only user of a helper).
//  2. Name keys travel plain: a scrambled source's keys are decoded with
//     this database's key (both databases must share it) before the
//     reference books translate them, and encoded again on the way in
//     under the scrambler active here. A scrambled source with no key here
//     merges no person and no parameter, since decoding without the key
//     would store garbage names and lose every parameter row.
//  3. Every reference is translated through the merging manager before a
//     table of the library is locked; the rows are written after, each
//     person's parameters in one transaction.
//  4. Persons refused by the organisation filter are not copied and
//     collate to 0; a person, kin or row already paired is not copied again.
#pragma once
#include "MergingHelper.h"
#include "mCadres.h"
#include "mPersons.h"

#include <map>
#include <memory>
#include <vector>

namespace persons {

// A row of a source table: the integer columns asked for, in that order
// (null and missing columns read 0), and one text column.
struct TSourceRow {
  std::vector<Integer> Values;
  AnsiString Text;
  Integer operator[](size_t i) const { return Values[i]; }
};

class TPersonsMerge : public qrv::TMergingHelper {
 public:
  TPersonsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TPersonsMerge() override;

  void Execute(qrv::IXMLNodes* info) override;
  // The key here of source person objRef (2040..2059; 0 when the source has
  // none or the organisation filter refuses it); other types unchanged.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  bool GetText(plat::Word objType, Integer objRef, qrv::TText& text) override;
  bool ObjList(plat::Word objType, qrv::IAnsiStrings* list) override;

 private:
  // False when the source cannot be merged (no rows, or scrambled with no
  // key here).
  bool Load();
  const TSourceRow* FindPerson(Integer id) const;
  // The plain key of a stored source name key.
  Integer PlainKey(Integer key) const;
  Integer MapName(Integer key, Integer bookID);
  Integer CopyPerson(const TSourceRow& row, WordBool& linkAdded);
  AnsiString NameText(const TSourceRow& row);

  TpmPersons* FModule = nullptr;
  bool FLoaded = false;
  bool FUsable = false;
  bool FEncoded = false;
  std::shared_ptr<const TIdMix> FSourceMix;  // decodes a scrambled source
  std::vector<TSourceRow> FPersons;          // ordered by ID
};

class TCadresMerge : public qrv::TMergingHelper {
 public:
  TCadresMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TCadresMerge() override;

  // The key here of source kin objRef (2070); other types unchanged.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  // Copies the parameters (person types) or kin (2070) of source person
  // oldPar to newPar; the number of source rows found.
  Integer Details(plat::Word objType, Integer oldPar, Integer newPar) override;

 private:
  void Load();
  Integer CopyParams(Integer oldPar, Integer newPar);
  Integer CopyKin(Integer oldPar, Integer newPar);
  Integer CopyKinRow(const TSourceRow& row, Integer person);
  // The manager's table for the values of a parameter of this database;
  // nil: its values are copied as they are.
  plat::Pointer HandleOf(Integer nameID);
  plat::Pointer FindHandle(Integer nameID);

  TpmCadres* FModule = nullptr;
  TpmPersons* FPersons = nullptr;
  bool FLoaded = false;
  bool FEncoded = false;
  std::shared_ptr<const TIdMix> FSourceMix;
  std::map<Integer, plat::Pointer> FHandles;       // by parameter name ID here
  std::multimap<Integer, TSourceRow> FKin;         // by source person
  std::map<Integer, const TSourceRow*> FKinByID;   // into FKin
  std::multimap<Integer, TSourceRow> FParamValues; // by stored source person
};

}  // namespace persons
