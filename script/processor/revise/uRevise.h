// TReviser: the native engine report programs use to group their source
// records (bookkeeping transaction lists or data sets) into the rows of a
// result set. A report program describes the work in static sets of its
// own: per selection (one row of the selection set) the source, the
// descriptions of the key, label and value columns of the result, and the
// constraints under which each description applies. Every step names a
// script procedure by its code address; where that address belongs to one
// of the operations the engine knows by name, the engine does the work
// itself and spares the script call.
//
// What stays true during Execute:
//  1. The result set's order is the grouping key: a source record that sets
//     the same key columns lands on the same row.
//  2. The spare record belongs to the engine until it is placed in the
//     result list; only its key columns are ever written before that, and
//     they are cleared before each source record (so a key description that
//     does not run never leaves the previous record's value behind).
//  3. Descriptions, constraints and admissible values are resolved once per
//     selection; chains of constraint and value rows never visit a row
//     twice (a cycle is refused before any record is read).
//  4. Every object taken from a selection row or a script variable is
//     checked for its kind before it is used.
//  5. Every set the engine keeps a pointer to (or to rows of) is held busy
//     while it does, and is checked after every script call: a script may
//     neither free it nor close it or take its rows away unnoticed.
//
// Rows of the description, constraint and value sets refer to other rows by
// their record identifier (0: none); the result column of a description is
// the number of a column of the result set.
#pragma once
#include "BooksX.h"
#include "ProjectX.h"
#include "StaticSet.h"

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace qrv::abl {
class TProcessor;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::Pointer;

class TThreadProcess;
class TReviseAccumulator;
class TReviseHolds;
class TReviseResultRows;
class TReviser;
struct TReviseInfo;
struct TConstrInfo;
struct TConstrValues;

// The handler kinds of the operations the engine knows by name.
using TReviseProc = void (TReviser::*)(TReviseInfo& info, Integer pass);
using TCondition = bool (TReviser::*)(Int64 value, const TConstrValues& values);
using TConstrProc = Int64 (TReviser::*)(TConstrInfo& info, Integer pass);
using TDefaultProc = bool (TReviser::*)(TReviseInfo& info);

enum TLinkKind : Integer { lkValue = 1, lkCondition = 2, lkSource = 3, lkDefault = 4 };

struct TLinkABLInfo {
  AnsiString Ident;
  Integer Address = 0;
  TLinkKind Flag = lkValue;
  TReviseProc Proc = nullptr;
  TCondition Condition = nullptr;
  TConstrProc Constr = nullptr;
  TDefaultProc Default = nullptr;
};

// One step of a description: its parameter, the script procedure's address
// and what runs (a known operation, else the script call).
struct TReviseStep {
  NativeInt Index = 0;
  Integer Address = 0;
  TReviseProc Handler = nullptr;
};

struct TDefaultRec {
  NativeInt Index = 0;
  Integer Address = 0;
  TDefaultProc Handler = nullptr;
};

struct TConstrStep {
  NativeInt Index = 0;
  Integer Address = 0;
  TConstrProc Handler = nullptr;
};

struct TConstrValues {
  void* Buffer = nullptr;
  Integer Address = 0;
  Int64 Val1 = 0;
  Int64 Val2 = 0;
};

struct TConstrInfo {
  void* Buffer = nullptr;  // the constraint's row, for script procedures
  bool Inverse = false;
  bool Negative = false;
  TCondition Condition = nullptr;
  AnsiString ParamName;
  AnsiString Ident;
  Integer ObjType = 0;
  TConstrStep Procs[2];
  std::vector<TConstrValues> Values;
};

struct TReviseInfo {
  void* Buffer = nullptr;
  Integer RowIndex = -1;  // the row's place in its set when it was loaded
  Integer Column = 0;
  qrv::TSector* Sector = nullptr;
  std::vector<TConstrInfo> Constr;
  plat::TComPtr<qrv::IProjectModule> Module;
  Integer ObjType = 0;
  AnsiString Ident;
  AnsiString ParamName;
  TReviseStep Procs[2];
  TDefaultRec Dflt;
  qrv::TStaticSet* StaticSet = nullptr;
  Integer Options = 0;
  Integer DocCfgID = 0;
};

// Option bits of a description.
constexpr Integer roActivity = 3;          // both: sign amounts by the account's kind
constexpr Integer roDocuments = 0x20;      // feed "Накопитель" and "НакопительПроводок"
constexpr Integer roNegate640 = 0x1000;    // negate amounts whose analytic is 640
constexpr Integer roDocDetails = 0x2000;   // feed "НакопительДетализаций"

class TReviser {
 public:
  TReviser(qrv::abl::TProcessor* processor, qrv::TStaticSet* data, qrv::TStaticSet* info, TThreadProcess* process);
  ~TReviser();
  TReviser(const TReviser&) = delete;
  TReviser& operator=(const TReviser&) = delete;

  // Groups every selection; the number of source records counted before
  // the run, 0 when the inputs are not usable.
  Integer Execute();
  // Column index of the current selection row.
  NativeInt GetParam(Integer index);

 private:
  // ---- set-up (uRevise.cpp)
  void RegisterLinks();
  bool Prepare();
  Integer ReadAddress(const AnsiString& name, bool required);
  Integer CountSourceRecords();
  void RunSelection();
  void LoadSelection();
  void FreeSelection();
  void LoadDescriptions(NativeInt setRef, std::vector<TReviseInfo>& list);
  TReviseInfo LoadDescription(qrv::TStaticSet* set, void* row);
  std::vector<TConstrInfo> LoadConstraints(Int64 firstRow);
  std::vector<TConstrValues> LoadValues(Int64 firstRow, Integer address);
  void LoadPassColumns(NativeInt listRef, Integer pass);
  qrv::TStaticSet* LiveStaticSet(NativeInt ref) const;
  qrv::TStaticSet* VariableSet(Integer address) const;
  std::unique_ptr<TReviseAccumulator> BindAccumulator(Integer address, const char* name);

  // ---- sources (uReviseSources.cpp)
  void ProcessTransactionList();
  void RunPass(Integer pass, Integer offset);
  void ProcessDataSet();
  void ProcessRecord(Integer pass);
  bool ApplyDescriptions(std::vector<TReviseInfo>& list, Integer pass);
  bool CheckConstraints(TReviseInfo& info, Integer pass);
  bool Stopped() const;

  // ---- the current transaction
  Pointer CurrentTrans() const;
  qrv::ISector* TransColumn(NativeInt index) const;
  Int64 TransInt(NativeInt index) const;
  double TransFloat(NativeInt index) const;
  Integer TransDate() const;
  double GetSignedAmount(TReviseInfo& info, Integer pass);
  void Accumulate(TReviseInfo& info, Integer pass, double amount);
  Int64 GetParamRef(const AnsiString& ident, Integer objType, Int64 objID, const AnsiString& paramName);
  void PutTempObject(TReviseInfo& info, const AnsiString& text);

  // ---- operations known by name (uReviseOps.cpp)
  void EmptyCall(TReviseInfo& info, Integer pass);
  void SetIntValue(TReviseInfo& info, Integer pass);
  void SetValueText(TReviseInfo& info, Integer pass);
  void SetParamValue(TReviseInfo& info, Integer pass);
  void SetParamText(TReviseInfo& info, Integer pass);
  void SetFloatValue(TReviseInfo& info, Integer pass);
  void IncFloat(TReviseInfo& info, Integer pass);
  void DecFloat(TReviseInfo& info, Integer pass);
  void IncCumulative(TReviseInfo& info, Integer pass);
  void DecCumulative(TReviseInfo& info, Integer pass);
  void IncRests(TReviseInfo& info, Integer pass);
  void DecRests(TReviseInfo& info, Integer pass);
  void IncCumulativeRests(TReviseInfo& info, Integer pass);
  void DecCumulativeRests(TReviseInfo& info, Integer pass);
  void IncTurnovers(TReviseInfo& info, Integer pass);
  void DecTurnovers(TReviseInfo& info, Integer pass);
  void IncCumulativeTurnovers(TReviseInfo& info, Integer pass);
  void DecCumulativeTurnovers(TReviseInfo& info, Integer pass);
  void AddAmount(TReviseInfo& info, Integer pass, double sign, bool cumulative);
  bool IsEqual(Int64 value, const TConstrValues& values);
  bool IsLess(Int64 value, const TConstrValues& values);
  bool IsGreater(Int64 value, const TConstrValues& values);
  bool IsWithin(Int64 value, const TConstrValues& values);
  Int64 SourceFromTrans(TConstrInfo& info, Integer pass);
  Int64 SourceFromDataSet(TConstrInfo& info, Integer pass);
  bool SetDefaultValue(TReviseInfo& info);
  bool NoDefault(TReviseInfo& info);

  // ---- script calls (uReviseOps.cpp)
  void PutTransaction();
  void ScriptStep(TReviseInfo& info, Integer pass);
  Int64 ScriptSource(TConstrInfo& info, Integer pass);
  bool ScriptCondition(Int64 value, const TConstrValues& values);
  bool HoldsCondition(const TConstrInfo& constr, Int64 value);
  // Runs the script procedure at address with the result complete in its
  // list, then checks that what the engine holds is still there.
  bool CallScript(Integer address);
  void RequireTransaction() const;

  const TLinkABLInfo* FindLink(TLinkKind kind, Integer address) const;

  qrv::TStaticSet* FData = nullptr;
  qrv::TStaticSet* FInfo = nullptr;
  TThreadProcess* FProcess = nullptr;
  qrv::abl::TProcessor* FProcessor = nullptr;
  plat::TComPtr<qrv::IAccountPlan> FAccounting;
  plat::TComPtr<qrv::IABLMapper> FABLMapper;
  Integer FConstrDisp = 0;
  void* FInfoRow = nullptr;  // the current selection row
  Pointer FTransRecID = nullptr;
  void* FRecordBuffer = nullptr;
  void* FCreateBuffer = nullptr;
  std::vector<TReviseInfo> FGroups;
  std::vector<TReviseInfo> FLabels;
  std::vector<TReviseInfo> FValues;
  Integer FSourceMask = 0;
  qrv::TSector* FSourceMaskSector = nullptr;
  plat::TComPtr<qrv::IRelation> FRelation;
  plat::TComPtr<qrv::ITransactionList> FInfoTL;
  plat::TDataSet* FInfoDS = nullptr;
  Integer FTransListStartDate = 0;
  Integer FTransListEndDate = 0;
  Integer FInfoAddress = 0;
  Integer FTransAddress = 0;
  Integer FIndexAddress = 0;
  Integer FMatchAddress = 0;
  Integer FRecordAddress = 0;
  Integer FSectorAddress = 0;
  Integer FDocListAddress = 0;
  Integer FTransKeysAddress = 0;
  Integer FConstrAddress = 0;
  Integer FValuesAddress = 0;
  Integer FSourceValueAddress = 0;
  Integer FConstrBufferAddress = 0;
  Integer FValuesBufferAddress = 0;
  std::unique_ptr<TReviseAccumulator> FDocuments;
  qrv::TStaticSet* FTransKeys = nullptr;
  std::vector<TLinkABLInfo> FLinkMaps;
  // Object parameter values asked once per call: (type, object, module or
  // book, name); the same object type may mean other objects elsewhere.
  std::map<std::tuple<Integer, Int64, AnsiString, AnsiString>, Int64, std::less<>> FParamRefs;
  bool FDocDetailMode = false;
  Integer FAccountKPSInfo[2] = {-1, -1};
  Integer FDocDetailInfo[2] = {-1, -1};
  bool FAllowActivePassive = false;
  std::unique_ptr<TReviseAccumulator> FDocDetails;
  Integer FDocDetailListAddress = 0;
  // The columns of the current transaction list, looked up once per list.
  std::vector<plat::TComPtr<qrv::ISector>> FTransColumns;
  // The sets held for the whole call, and for the current selection.
  std::unique_ptr<TReviseHolds> FHolds;
  std::unique_ptr<TReviseHolds> FSelectionHolds;
  std::unique_ptr<TReviseResultRows> FResultRows;
};

// Runs one grouping for the script library and frees the engine also when
// it fails.
Integer ExecuteReviser(qrv::abl::TProcessor* processor, qrv::TStaticSet* data, qrv::TStaticSet* info,
                       TThreadProcess* process);

}  // namespace ablrunner
