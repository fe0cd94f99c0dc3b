// The classifiers' share in merging another database into this one: the
// item here of an item of the other database (the source), found by its
// name and code text (letter case aside), or copied in when there is none.
//
// What stays true:
//  1. Each classifier's source table is read once, at the first question
//     about its object type, and kept for the helper's life; a classifier
//     whose table the source lacks has no source rows, and nothing is done
//     to this database's table for it.
//  2. This database's items are looked up through a map of (name, code
//     text) built once per classifier under the table's read lock and kept
//     up to date with the items the helper adds.
//  3. In a coded classifier no code is given twice: a source item whose code
//     names another item here is not copied; the reference keeps the code
//     and the merge log says so.
//  4. No call into another module (the merging manager mapping the
//     references of a copied item) while a table is locked: the record is
//     filled first and inserted under the write lock after.
//
// It runs on the merging thread; the manager may ask it again while it maps
// a copied item's references, so its state has a re-entrant lock.
#pragma once
#include "MergingHelper.h"
#include "mClassifiers.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qrv {
class TStaticSet;
class TSector;
}  // namespace qrv

namespace codebook {

class TCodeBookMerge : public qrv::TMergingHelper {
 public:
  TCodeBookMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TCodeBookMerge() override;

  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  bool GetText(plat::Word objType, Integer objRef, qrv::TText& text) override;
  Integer Options(plat::Word objType) override;
  bool ObjList(plat::Word objType, qrv::IAnsiStrings* list) override;

 private:
  struct TSource;
  // The source table of an object type; nil for a type that is no
  // classifier here.
  TSource* GetSourceTable(Integer objType);
  const void* SourceRow(TSource& source, Integer objRef);
  AnsiString SourceCodeText(const TSource& source, const void* row) const;
  void BuildTargets(TSource& source);
  Integer CopyItem(TSource& source, const void* row, const AnsiString& name);

  TpmClassifiers* FModule = nullptr;
  std::recursive_mutex FLock;
  std::map<Integer, std::unique_ptr<TSource>> FTables;
  Integer FOptions = 0;
};

}  // namespace codebook
