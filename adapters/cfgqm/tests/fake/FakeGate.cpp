// A stand-in adapter library: every function of the adapter interface with
// recorded effects, built once without GetConnStateInfo and once without
// the two optional functions.
#include "FakeGate.h"

#include "ArrayDataSet.h"
#include "FormatText.h"

// C linkage keeps the exported names plain, so a lookup by name finds them; default visibility
// keeps them exported even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::WordBool;

// The stand-ins define the interface as the list declares it.
DBGATE_DECLARE_EXPORTS()

namespace fakegate {
namespace {

// One record for the whole library, not one per connection: the functions below ignore the handle,
// and neither CreateConnection nor DestroyConnection resets it. What one test leaves here is still
// there for the next unless it is cleared.
TFakeGateState State;

// Carries the SQL and the parameters beside the rows, so the query functions need no table of
// their own to find them again.
class TFakeQuery : public plat::TArrayDataSet {
 public:
  AnsiString SQL;
  plat::TParams Params;
};

// Gives null for a dataset of another class. The query functions follow the result without a test,
// so they may be given only queries made by CreateConnQuery.
TFakeQuery* Fake(plat::TDataSet* query) { return dynamic_cast<TFakeQuery*>(query); }

}  // namespace
}  // namespace fakegate

using fakegate::Fake;
using fakegate::State;

// Hands out the live record, not a copy: a test sets answers such as NextKey through it and reads
// there what later calls left.
FAKE_EXPORT fakegate::TFakeGateState* FakeGateState() { return &State; }

FAKE_EXPORT NativeInt CreateConnection() { return 1; }
FAKE_EXPORT WordBool DestroyConnection(NativeInt) { return plat::WordTrue; }
FAKE_EXPORT AnsiString GetConnDBParam(NativeInt, const AnsiString&) { return {}; }
FAKE_EXPORT WordBool SetConnDBParam(NativeInt, const AnsiString& name, const AnsiString& value) {
  State.ParamsSet.emplace_back(name, value);
  return plat::WordTrue;
}
FAKE_EXPORT WordBool ExecConnStorProc(NativeInt, const AnsiString&, plat::TVariant&) { return plat::WordTrue; }
FAKE_EXPORT WordBool GetConnActive(NativeInt) { return plat::ToWordBool(State.Active); }
FAKE_EXPORT WordBool SetConnActive(NativeInt, WordBool value) {
  State.Active = value != 0;
  return plat::WordTrue;
}
FAKE_EXPORT WordBool ConnObjectExist(NativeInt, const AnsiString&, Integer) { return plat::WordFalse; }
FAKE_EXPORT WordBool DropConnObject(NativeInt, const AnsiString&, Integer) { return plat::WordTrue; }
FAKE_EXPORT WordBool GetConnObjectList(NativeInt, const AnsiString&, Integer, qrv::IAnsiStrings*) {
  return plat::WordTrue;
}
FAKE_EXPORT Integer GetConnUserCount(NativeInt) { return 3; }
FAKE_EXPORT WordBool ResetConnSequence(NativeInt, const AnsiString&, Integer) { return plat::WordTrue; }
FAKE_EXPORT Integer GetConnOptions(NativeInt) { return State.Options; }
FAKE_EXPORT AnsiString GetConnDropField(NativeInt, const AnsiString& name) { return "drop " + name; }
FAKE_EXPORT WordBool PrepareConnGenerator(NativeInt, const AnsiString&, WordBool& justCreated) {
  ++State.Prepares;
  // Written even when the answer is false, so a test can set the two independently.
  justCreated = plat::ToWordBool(State.JustCreated);
  return plat::ToWordBool(State.PrepareAnswer);
}
FAKE_EXPORT NativeInt GenerateConnKey(NativeInt, const AnsiString& name, Integer) {
  // The step is ignored and NextKey is not advanced: with the default of 1, two calls in a row
  // both answer 1, and Generators gets two entries.
  State.Generators.push_back(name);
  return State.NextKey;
}
FAKE_EXPORT AnsiString GetConnQuerySQL(NativeInt, plat::TDataSet* query) { return Fake(query)->SQL; }
FAKE_EXPORT WordBool SetConnQuerySQL(NativeInt, plat::TDataSet* query, const AnsiString& sql) {
  Fake(query)->SQL = sql;
  return plat::WordTrue;
}
// The library keeps no pointer to the query, so the caller has to free it.
FAKE_EXPORT plat::TDataSet* CreateConnQuery(NativeInt) { return plat::Construct<fakegate::TFakeQuery>(); }
FAKE_EXPORT WordBool ExecuteConnQuery(NativeInt, plat::TDataSet* query) {
  // Stores the text as it is now; a later SetConnQuerySQL on the same query does not change the
  // entry.
  State.Executed.push_back(Fake(query)->SQL);
  return plat::WordTrue;
}
FAKE_EXPORT AnsiString GetConnFieldType(NativeInt, plat::TFieldType, Integer) { return "integer"; }
FAKE_EXPORT WordBool BeginConnTransaction(NativeInt, plat::TDataSet*) {
  ++State.Begins;
  return plat::WordTrue;
}
FAKE_EXPORT WordBool EndConnTransaction(NativeInt, plat::TDataSet*, WordBool commit) {
  // One entry per call, in call order: a commit followed by a rollback leaves true, false.
  State.Ends.push_back(commit != 0);
  return plat::WordTrue;
}
FAKE_EXPORT plat::TParam* CreateConnQueryParam(NativeInt, plat::TDataSet* query) {
  return Fake(query)->Params.AddParameter();
}
FAKE_EXPORT WordBool ResetConnQueryParams(NativeInt, plat::TDataSet* query) {
  Fake(query)->Params.Clear();
  return plat::WordTrue;
}
FAKE_EXPORT Integer GetConnQueryParamCount(NativeInt, plat::TDataSet* query) { return Fake(query)->Params.Count(); }
FAKE_EXPORT plat::TParam* GetConnQueryParameter(NativeInt, plat::TDataSet* query, Integer index) {
  return Fake(query)->Params.Items(index);
}
#ifndef FAKE_MINIMAL
// A size of 5 leaves the text "adapter:5"; the data itself is not read.
FAKE_EXPORT void SetQueryParamBlobData(NativeInt, NativeInt param, NativeInt, Integer size) {
  // Marks the value so a test sees this function ran, not the stand-in.
  reinterpret_cast<plat::TParam*>(param)->SetAsString("adapter:" + plat::IntToStr(size));
}
// Raises rather than answering false, so a test can follow an adapter's exception through its
// caller.
FAKE_EXPORT WordBool AssignLogConnection(NativeInt, NativeInt, NativeInt, const AnsiString&) {
  throw plat::EDatabaseError("no log table");
}
#endif
#ifndef FAKE_NOSTATEINFO
FAKE_EXPORT AnsiString GetConnStateInfo(NativeInt) { return "state"; }
#endif
