// The report grouping engine over static sets a report program would build,
// with the bookkeeping module's chart and transaction lists played by the
// in-memory fakes, and script procedures as small assembled routines that
// leave what they were given in data cells.
#include "uRevise.h"
#include "uReviseResultRows.h"

#include "ABLErrors.h"
#include "AblAssembler.h"
#include "ClientContext.h"
#include "FakeBooks.h"
#include "FakeClientSession.h"
#include "PrintAnsi.h"
#include "Processor.h"
#include "ProjectModule.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"
#include "StaticRows.h"
#include "TempFolder.h"
#include "uProcessDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

namespace ablrunner {
namespace {

using plat::Construct;
using plat::TComPtr;
using plat::TVariant;
using qrv::TStaticSet;
using qrvtest::TFakeTrans;
using namespace qrvtest;  // the transaction columns

// A set whose list, when the set is opened again, lies where the closed one
// lay, as the heap often hands it out; the memory stays with the set.
class TSameAddressSet : public TStaticSet {
  // Placement forms of new and delete: the caller names the address, and deleting runs the
  // destructor without giving memory back, because the memory belongs to the set's buffer.
  class TList : public qrv::TStaticList {
   public:
    static void* operator new(size_t, void* at) { return at; }
    // Must stay empty: the pointer leads into FSlot of the owning set, not to a heap block.
    static void operator delete(void*) {}
  };

 protected:
  // Each opening builds the list in the same FSlot, so the new list has the address of the one
  // before. Code that remembers only the list's address cannot tell that the set was closed and
  // opened in between. The method relies on the former list being destroyed first, since there is
  // room for just one.
  qrv::TStaticList* CreateDataList() override {
    auto* list = new (FSlot) TList();
    // A plain new expression runs the constructor and nothing more, so this second step of
    // construction is called by hand.
    list->AfterConstruction();
    return list;
  }

 private:
  // Raw bytes, aligned and sized for the list, so the set can exist without one until
  // CreateDataList places it here.
  alignas(TList) std::byte FSlot[sizeof(TList)] = {};
};

// Temporary objects of the session numbered from 1000 by their texts.
class TFakeMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  // The texts in the order they were asked for; the object numbered 1000 + i has the text at index
  // i.
  std::vector<AnsiString> Texts;
  WordBool GetObjTypeModule(Integer, plat::TGUID&) override { return 0; }
  AnsiString GetObjTypeName(Integer) override { return AnsiString(); }
  void GetModuleObjTypeName(AnsiString&, qrv::IClientSession*, Integer, const AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const AnsiString&, const AnsiString&) override { return 0; }
  // Equal texts are not merged: each call gets a new number. The text is stored before the number
  // is worked out, hence the - 1: the first call makes the size 1 and answers 1000, the second
  // answers 1001.
  Integer TemporaryObject(qrv::IClientSession*, const char* text) override {
    Texts.push_back(text);
    return 1000 + static_cast<Integer>(Texts.size()) - 1;
  }
  void TempObjectName(qrv::IClientSession*, Integer, qrv::TText*) override {}
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

// A module of persons: objects 1 to 3 are named "Лицо N"; the parameter
// "Отдел" of object N is N * 10, its text "Отдел N*10". It counts the
// parameter values it is asked for.
constexpr const char* PersonsModuleClass = "{7C41B0D2-93E5-4A6F-8B17-D20E5F3A9C64}";
// The one object type the module answers for; names and texts of other types are empty, and
// parameter values are 0.
constexpr Integer PersonType = 2001;

class TPersonsModule : public qrv::TProjectModule {
 public:
  // Raised on each GetObjParamRef call, so a test can see whether the engine keeps an answer or
  // asks again.
  Integer RefsAsked = 0;
  // Answered here, not through the framework's event: its fallback would
  // name every object.
  AnsiString GetObjectName(qrv::IClientSession*, Integer objType, Int64 objID, Integer, Integer) override {
    // Object 4 is left nameless on purpose: it shows what a label step does with an empty text.
    return objType == PersonType && objID >= 1 && objID <= 3 ? "Лицо " + std::to_string(objID) : AnsiString();
  }
  // Counts before looking at the type or the name, so a question that gets 0 counts too. There is
  // no upper limit on the object here: object 4 has no name and no text but still answers 40.
  Int64 GetObjParamRef(qrv::IClientSession*, Integer objType, Int64 objID, const AnsiString& name, Integer) override {
    ++RefsAsked;
    return objType == PersonType && name == "Отдел" ? objID * 10 : 0;
  }
  AnsiString GetObjParamText(qrv::IClientSession*, Integer objType, Int64 objID, const AnsiString& name, Integer,
                             Integer) override {
    // Objects past 3 have no text, although GetObjParamRef gives them a value, so the two kinds of
    // step can be told apart in one row.
    return objType == PersonType && name == "Отдел" && objID <= 3 ? "Отдел " + std::to_string(objID * 10)
                                                                  : AnsiString();
  }
  Integer GetObjParamInfo(qrv::IClientSession*, Integer, const AnsiString&, AnsiString& moduleIdent, Int64,
                          qrv::TText*) override {
    moduleIdent.clear();
    return 0;
  }
  // The session hands the module out for its class, as a configuration does.
  plat::HRESULT QueryInterface(const plat::TGUID& iid, void** obj) override {
    // A request for the module's class is turned into a request for IProjectModule; other
    // identifiers go on unchanged, so the usual interfaces keep working.
    const bool byClass = iid == plat::StringToGUID(PersonsModuleClass);
    return TProjectModule::QueryInterface(byClass ? qrv::IProjectModule::IID : iid, obj);
  }
};

// A list that stops the machine once it has handed out stopAt transactions.
class TStoppingList : public TFakeTransactionList {
 public:
  // Must be set before the run if StopAt is positive, because GetTrans goes through it without a
  // test.
  qrv::abl::TProcessor* Processor = nullptr;
  // 0 means the list does not stop anything: Handed is raised before it is compared, so the first
  // comparison is with 1.
  Integer StopAt = 0;
  Integer Handed = 0;
  Pointer GetTrans(Integer index) override {
    // The transaction is still handed out after the flag is set, which lets a test see that the
    // engine finishes the one it has begun.
    if (++Handed == StopAt) Processor->Stop = true;
    return TFakeTransactionList::GetTrans(index);
  }
};

// The operations the engine knows, each given an address of its own (the
// engine never runs code there).
const char* const KnownOps[] = {
    "ПустойВызов", "УстановитьЦелоеЗначениеСП", "УстановитьТекстЗначенияСП", "УстановитьЗначениеПараметраСП",
    "УстановитьТекстПараметраСП", "УстановитьДробноеЗначениеСП", "УвеличитьДробноеЗначениеСП",
    "УменьшитьДробноеЗначениеСП", "УвеличитьНакопительноеЗначениеСП", "УменьшитьНакопительноеЗначениеСП",
    "УвеличитьОстаткиСП", "УменьшитьОстаткиСП", "УвеличитьНакопительныеОстаткиСП", "УменьшитьНакопительныеОстаткиСП",
    "УвеличитьОборотыСП", "УменьшитьОборотыСП", "УвеличитьНакопительныеОборотыСП", "УменьшитьНакопительныеОборотыСП",
    "РавноЦеломуЗначению", "МеньшеЦелогоЗначения", "БольшеЦелогоЗначения", "ПринадлежитЦеломуЗначению",
    "УстановитьЗначениеИсточникаСП", "УстановитьЗначениеИсточникаСД", "УстановитьЗначениеПоУмолчанию"};
// Addresses run from here by position in KnownOps: the first name gets 5000, the second 5001, the
// last of the 25 gets 5024. They must not meet the address of an assembled routine, or the engine
// could not tell a script procedure from its own operation.
constexpr Integer FirstOpAddress = 5000;
// Gives the address of a known operation by its name. The constructor hands the same numbers to
// the engine as parameters, so a description and the engine agree whatever the order of the names
// is.
Integer Op(const AnsiString& name) {
  for (Integer i = 0; i < static_cast<Integer>(std::size(KnownOps)); ++i)
    if (name == KnownOps[i]) return FirstOpAddress + i;
  // A misspelt name has to fail loudly: an address of 0 would pass for a step without a procedure
  // and the test would check something else.
  throw std::invalid_argument("unknown operation");
}

// The script variables the engine writes and reads.
const char* const VariableNames[] = {"Описание", "Индекс", "Удовлетворяет", "Проводка", "Запись", "АСектор",
                                     "Ограничения", "Соответствия", "Ограничение", "Соответствие",
                                     "ЗначениеИсточника", "Накопитель", "НакопительПроводок",
                                     "НакопительДетализаций"};

// Result columns.
constexpr Integer rcKey = 0, rcMask = 1, rcKey2 = 2, rcLabel = 3, rcSum = 4, rcSum2 = 5;

// Numbers under which the fake chart keeps its transaction lists; a selection row names a list by
// one of them.
constexpr NativeInt ListObject = 77;
constexpr NativeInt SecondListObject = 78;

// A description row: result column, steps of both passes, options and the
// rest by column number.
struct TDesc {
  // The order of these fields matters: the tests fill the structure by position, so a field put in
  // the middle would shift the values of the calls below.
  Integer Column = 0;
  // Address of the step: an operation from Op, an assembled routine such as RecordProc, or 0 for
  // none.
  Integer Proc = 0;
  // The step's parameter. A transaction operation takes it as the number of a transaction column;
  // a script procedure finds it in the variable "Индекс".
  Integer Index = 0;
  Integer Proc2 = -1;   // -1: as pass 1
  Integer Index2 = -1;  // -1: as pass 1
  Integer Options = 0;
  // Row identifier, as AddRow answers it, of the first constraint in the chain; 0 leaves the step
  // unconditional.
  Int64 Constr = 0;
  // What a key uses when its constraint fails. With the default operation here the key takes
  // DefaultValue; with 0 the record is dropped.
  Integer DefaultProc = 0;
  Integer DefaultValue = 0;
  // Copied into the Cfg column of the transaction accumulator, so its lines can be traced to the
  // description that made them.
  Integer DocCfg = 0;
  // Together with Ident, and ParamName for parameters, tells a name or parameter step which module
  // to ask and about what kind of object.
  Integer ObjType = 0;
  const char* ParamName = "";
  const char* Ident = "";
};

// Fixture with a ready machine, a session of fakes and empty tables. A test adds transactions and
// descriptions, then a selection row that ties them together, and calls Run. The engine reads the
// selection rows and the parameters on Selections, finds the script variables through their cells
// and fills Result. Members are destroyed in reverse order, so Process goes before Context, and
// Context before Session.
class ReviseTest : public testing::Test {
 public:
  ReviseTest() {
    // One cell for each script variable; the engine is told the cell addresses further down
    // through parameters of the same names.
    for (const char* name : VariableNames) Cells[name] = A.Cell(0);
    // Cells first: a cell is laid out where the code stands.
    for (Integer* cell : {&SeenIndex, &SeenRecord, &SeenSector, &SeenInfo, &SeenTrans, &Calls, &SeenValueRow,
                          &SeenConstrRow, &DoomedCell})
      *cell = A.Cell(0);
    // Record: leaves its inputs in cells and counts its calls.
    RecordProc = A.Here();
    // A routine cannot report to the test directly, so it copies the variables the engine set for
    // the call into cells that keep them after the run. Pointers are copied the same way as
    // numbers and read back with GetPtrData.
    A.Op("IntDataToData", Cells["Индекс"], SeenIndex);
    A.Op("IntDataToData", Cells["Запись"], SeenRecord);
    A.Op("IntDataToData", Cells["АСектор"], SeenSector);
    A.Op("IntDataToData", Cells["Описание"], SeenInfo);
    A.Op("IntDataToData", Cells["Проводка"], SeenTrans);
    // Counts across runs: a test that runs twice has to put 0 into the cell in between.
    A.Op("AddIntDataImm", Calls, 1);
    A.Op("Return");
    // A constraint's source: its parameter.
    SourceProc = A.Here();
    // The answer is the parameter itself, so a test picks the source value by writing it into the
    // constraint's parameter column.
    A.Op("IntDataToData", Cells["Индекс"], Cells["ЗначениеИсточника"]);
    A.Op("Return");
    // A condition: holds for a non-zero value.
    ConditionProc = A.Here();
    // The value doubles as the verdict: 0 means the constraint fails, anything else that it holds.
    // The two rows are kept so a test can check which ones the engine offered.
    A.Op("IntDataToData", Cells["ЗначениеИсточника"], Cells["Удовлетворяет"]);
    A.Op("IntDataToData", Cells["Соответствие"], SeenValueRow);
    A.Op("IntDataToData", Cells["Ограничение"], SeenConstrRow);
    A.Op("Return");
    // A step that fails: a division by zero.
    RaisingProc = A.Here();
    A.Op("IDivIntRegImm", qrv::abl::rgAX, 0);
    A.Op("Return");
    // A step that frees the object in DoomedCell.
    FreeingProc = A.Here();
    // The object is chosen while the machine runs, from the cell, so one routine serves for the
    // release of each set a test puts there.
    A.Op("ObjFromData", DoomedCell);
    A.Op("ObjRelease");
    A.Op("Return");
    // A step that calls a built-in of the host: OnHost.
    HostProc = A.Here();
    // The call for an external result ends in OnGetExternalResult below, which lets a step run C++
    // code of the test in the middle of grouping.
    A.Op("GetResult", 0, qrv::abl::test::Packed(1000, 0));
    A.Op("Return");
    // The start lies behind the routines, on the Halt, so running the program from its start
    // executes none of them. They run when a description or a constraint names their address.
    A.SetStart(A.Here());
    A.Op("Halt");
    Seg = A.Segment(7);
    P.SetCode(Seg.get());
    EXPECT_TRUE(P.InitProcess());
    P.InitLocalStack(0);
    P.SetCodePos(A.Here());

    // The arguments are ignored because HostProc makes the only external call in the assembled
    // code. With no OnHost set the step does nothing.
    P.OnGetExternalResult = [this](qrv::abl::TProcessor*, Integer, plat::Word, plat::Word) {
      if (OnHost) OnHost();
    };
    Session->Interfaces[qrv::IAccountPlan::IID] = Plan.Get();
    Session->Interfaces[qrv::IABLMapper::IID] = Mapper.Get();
    Plan->Lists[ListObject] = Trans;

    Result = NewResult();
    // Columns 0 to 13, the numbers AddSelection writes by. All are whole numbers, wide enough for
    // the pointers a selection row carries.
    Selections = NewSet(LargeColumns(14));
    Groups = NewDescriptionSet();
    Labels = NewDescriptionSet();
    Values = NewDescriptionSet();
    // Columns 7 and 8 are texts, the parameter name and the module class, as in the description
    // sets.
    Constraints = NewSet(LargeColumns(12, {7, 8}));
    // Column 0 is the value, 1 the upper limit used by the range condition, 2 the identifier of
    // the next admissible row.
    Admissible = NewSet(LargeColumns(3));
    // The engine reaches these two tables through the script variables and not through the
    // selection rows, so the cells must hold them before a run.
    P.PutPtrData(Cells["Ограничения"], Constraints);
    P.PutPtrData(Cells["Соответствия"], Admissible);
    // The lowest version the engine accepts; with 3 it refuses to run.
    SetParam("Версия", 4);
    // The parameter's value is the address of the variable's cell, not what the cell holds.
    for (const auto& [name, cell] : Cells) SetParam(name, cell);
    // Must follow the loop above, which gives these three an address as well. With 0 the
    // accumulators are off until a test points the parameter back at the cell.
    for (const char* name : {"Накопитель", "НакопительПроводок", "НакопительДетализаций"}) SetParam(name, 0);
    for (const char* name : KnownOps) SetParam(name, Op(name));
  }

  // The sets are only lent to the machine, so the fixture frees them. This body runs before the
  // members are destroyed, while P still exists.
  ~ReviseTest() override {
    for (TStaticSet* set : Sets) plat::Free(set);
  }

  // Makes columns C0, C1 and so on, whole numbers except for the positions listed in texts. The
  // sets are filled by column number, so the names carry no meaning.
  static std::vector<std::pair<AnsiString, plat::TFieldType>> LargeColumns(Integer count,
                                                                            std::set<Integer> texts = {}) {
    std::vector<std::pair<AnsiString, plat::TFieldType>> columns;
    for (Integer i = 0; i < count; ++i)
      columns.push_back({"C" + plat::IntToStr(i), texts.count(i) ? plat::ftString : plat::ftLargeint});
    return columns;
  }
  // Groups, labels and values share this layout: columns 0 to 21, where AddDesc writes as far as
  // 21. The class can be replaced to get a set with other behaviour, as TSameAddressSet.
  template <class TSet = TStaticSet>
  TStaticSet* NewDescriptionSet() {
    return NewSet<TSet>(LargeColumns(22, {7, 8}));
  }
  // The column positions must match the rc constants. The set is ordered by both keys, so rows
  // come out by Key and then Key2, whatever order the transactions had.
  template <class TSet = TStaticSet>
  TStaticSet* NewResult() {
    return NewSet<TSet>({{"Key", plat::ftInteger}, {"Mask", plat::ftInteger}, {"Key2", plat::ftInteger},
                         {"Label", plat::ftInteger}, {"Sum", plat::ftFloat}, {"Sum2", plat::ftFloat}},
                        "Key;Key2");
  }

  // Opens the set, lends it to the machine and notes it for the destructor. A set made elsewhere
  // would need all three: without the entry in Sets it would not be freed.
  template <class TSet = TStaticSet>
  TStaticSet* NewSet(const std::vector<std::pair<AnsiString, plat::TFieldType>>& columns,
                     const AnsiString& order = AnsiString()) {
    auto* set = qrvtest::OpenStaticSet<TSet>(columns, order);
    // Lent and not registered: the machine knows the object, but the fixture goes on owning it.
    P.Objects().Lend(set);
    Sets.push_back(set);
    return set;
  }

  // Appends a row of column values; answers the row's identifier.
  static Int64 AddRow(TStaticSet* set, std::initializer_list<std::pair<Integer, TVariant>> values) {
    // The identifier is how rows refer to each other: a description to its constraint, a
    // constraint to its first admissible value, a value to the next one.
    return qrvtest::AppendStaticRow(set, values);
  }
  // Selection rows carry objects as addresses in whole-number columns; a null pointer becomes 0,
  // which stands for no object.
  static TVariant Ref(const void* p) { return TVariant(static_cast<Int64>(reinterpret_cast<NativeInt>(p))); }

  // Writes one description. Columns 1 and 3 are the step and parameter of pass 1, columns 2 and 4
  // those of pass 2. A negative Proc2 or Index2 repeats pass 1: with Index = ftcKey and Index2 =
  // -1 both columns 3 and 4 get ftcKey. Columns not named here stay unset.
  Int64 AddDesc(TStaticSet* set, const TDesc& d) {
    return AddRow(set, {{0, d.Column}, {1, d.Proc}, {2, d.Proc2 < 0 ? d.Proc : d.Proc2}, {3, d.Index},
                        {4, d.Index2 < 0 ? d.Index : d.Index2}, {14, d.Constr}, {15, d.Options},
                        {17, d.DefaultProc}, {18, d.DefaultValue}, {21, d.DocCfg}, {6, d.ObjType},
                        {7, AnsiString(d.ParamName)}, {8, AnsiString(d.Ident)}});
  }
  // The common descriptions: key from the transaction's key column, the sum
  // of its amounts.
  void KeyAndSum(const char* sumOp = "УвеличитьДробноеЗначениеСП", Integer options = 0) {
    AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
    // The two -1 stand for Proc2 and Index2 and are there to reach the options by position.
    AddDesc(Values, {rcSum, Op(sumOp), ftcAmount, -1, -1, options});
  }

  // Ties a source to the descriptions. It takes Groups, Labels, Values and the pass columns as
  // they are at this moment, so a test that wants other ones must set them before the call. Passes
  // is 0 for both by the side tests, 1 or 2 for one pass; kind 1 reads dataSet instead of the
  // transaction list. The default dates take in the dates used in these tests.
  void AddSelection(Integer source, NativeInt list, Integer passes = 1, Integer flags = 0, Integer start = 0,
                    Integer end = 1000000, Integer kind = 0, const void* dataSet = nullptr) {
    AddRow(Selections, {{0, source}, {1, static_cast<Int64>(list)}, {2, Ref(dataSet)}, {3, Ref(Groups)},
                        {4, Ref(Labels)}, {5, Ref(Values)}, {6, Ref(Pass1Columns)}, {7, Ref(Pass2Columns)},
                        {8, flags}, {9, kind}, {10, passes}, {11, start}, {13, end}});
  }

  // A script list of transaction columns for a pass whose entry names column.
  plat::TObject* PassColumns(Integer entry, Integer column) {
    // Fourteen entries of which one names a column and the rest are 0, so a test redirects one
    // entry and leaves the others unnamed.
    auto* list = new qrv::TAnsiStrings();
    // The number travels as the object value of an entry with an empty text.
    for (Integer i = 0; i < 14; ++i) list->AddObjectValue("", i == entry ? column : 0);
    // The machine takes the list over under its session run, so the fixture does not free it.
    P.Objects().Add(list, P.Objects().SessionRun());
    return list;
  }

  // A document accumulator of the given row and amount column types.
  void UseDocuments(plat::TFieldType row, plat::TFieldType amount) {
    // The types of the row and amount columns are left to the caller so that a test can spoil one
    // of them; the row column has to be wide enough for an address.
    TStaticSet* documents =
        NewSet({{"Row", row}, {"Col", plat::ftInteger}, {"Doc", plat::ftLargeint}, {"Amount", amount}});
    P.PutPtrData(Cells["Накопитель"], documents);
    // Both steps are needed: the cell holds the set, and the parameter tells the engine which cell
    // to read.
    SetParam("Накопитель", Cells["Накопитель"]);
    AddSelection(0, ListObject);
  }

  // Parameters are kept as texts on the selection set. They outlast Selections->Clear(), so tests
  // with several cases set them again just where a case changes them.
  void SetParam(const AnsiString& name, Int64 value) { Selections->SetParam(name, plat::IntToStr(value)); }

  // Answers the number of records in the sources, for example 5 for lists of three and two; errors
  // leave as exceptions.
  Integer Run() { return ExecuteReviser(&P, Result, Selections, &Process); }

  // Rows as "key/key2:mask:label:sum:sum2" in the result's order.
  std::vector<std::string> Rows() const {
    // Reads the list directly and not through the set's cursor, so looking at the rows does not
    // move it. Whole sums print without a fraction: 312.0 gives 312.
    std::vector<std::string> rows;
    qrv::TStaticList* list = Result->DataList();
    for (Integer i = 0; i < list->Count(); ++i) {
      void* r = list->Records(i);
      std::ostringstream s;
      s << list->GetSector(rcKey)->GetBufInteger(r) << "/" << list->GetSector(rcKey2)->GetBufInteger(r) << ":"
        << list->GetSector(rcMask)->GetBufInteger(r) << ":" << list->GetSector(rcLabel)->GetBufInteger(r) << ":"
        << list->GetSector(rcSum)->GetBufFloat(r) << ":" << list->GetSector(rcSum2)->GetBufFloat(r);
      rows.push_back(s.str());
    }
    return rows;
  }

  // The message of the failed run, empty when it ran.
  AnsiString ErrorOfRun() {
    // Catches the platform's exceptions alone; one of another kind goes through and fails the
    // test. The part of the result filled before the error stays in Result for the test to look
    // at.
    try {
      Run();
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }

  qrv::abl::test::TAblAssembler A;
  qrv::abl::TProcessor P;
  std::unique_ptr<qrv::abl::TSegmentStream> Seg;
  // From variable name to cell address; the Seen cells below are separate, so a later call by the
  // engine does not disturb what a routine recorded there.
  std::map<AnsiString, Integer> Cells;
  Integer RecordProc = 0, SourceProc = 0, ConditionProc = 0, RaisingProc = 0, FreeingProc = 0, HostProc = 0;
  Integer SeenIndex = 0, SeenRecord = 0, SeenSector = 0, SeenInfo = 0, SeenTrans = 0, Calls = 0, SeenValueRow = 0, SeenConstrRow = 0;
  Integer DoomedCell = 0;
  // Body of the HostProc step. It often captures locals of a test by reference, so it must be set
  // again before a run that comes after they are gone.
  std::function<void()> OnHost;

  TComPtr<TFakeClientSession> Session{new TFakeClientSession()};
  // Built from Session, and Process from Context, so the three must stay declared in this order.
  std::unique_ptr<qrv::TClientContext> Context = std::make_unique<qrv::TClientContext>(nullptr, Session.Get());
  TThreadProcess Process{Context.get()};
  TComPtr<TFakeAccountPlan> Plan{new TFakeAccountPlan()};
  TComPtr<TFakeMapper> Mapper{new TFakeMapper()};
  TComPtr<TFakeTransactionList> Trans{new TFakeTransactionList()};
  // The sets made by NewSet, to be freed by the destructor; the pointers below are shortcuts into
  // it.
  std::vector<TStaticSet*> Sets;
  TStaticSet* Result = nullptr;
  TStaticSet* Selections = nullptr;
  TStaticSet* Groups = nullptr;
  TStaticSet* Labels = nullptr;
  TStaticSet* Values = nullptr;
  TStaticSet* Constraints = nullptr;
  TStaticSet* Admissible = nullptr;
  // Null unless a test sets it; AddSelection then writes 0 into the row.
  plat::TObject* Pass1Columns = nullptr;
  plat::TObject* Pass2Columns = nullptr;
};

// Two sources meet in one result. Source numbers 0 and 3 are chosen apart so that the mask shows
// which of them touched a row.
TEST_F(ReviseTest, EqualKeysFillOneRowAndLabelsComeOncePerSource) {
  KeyAndSum();
  AddDesc(Labels, {rcLabel, Op("УстановитьЦелоеЗначениеСП"), ftcDocument});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1, .Document = 10});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 1, .Document = 11});
  Trans->Add({.ID = 3, .Amount = 1, .Key = 2, .Document = 12});
  TComPtr<TFakeTransactionList> second{new TFakeTransactionList()};
  second->Add({.ID = 4, .Amount = 100, .Key = 1, .Document = 20});
  second->Add({.ID = 5, .Amount = 200, .Key = 1, .Document = 21});
  Plan->Lists[SecondListObject] = second;
  AddSelection(0, ListObject);
  AddSelection(3, SecondListObject);
  EXPECT_EQ(Run(), 5) << "the records of both sources";
  // Key 1 collects 5 + 7 + 100 + 200 = 312. The mask has one bit for each source: bit 0 and bit 3
  // give 1 + 8 = 9. Key 2 comes from source 0 alone, so its mask is 1.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:9:20:312:0", "2/0:1:12:1:0"}))
      << "source 0 labels key 1 with its first record (10), source 3 once more with its own first (20)";
  EXPECT_EQ(Result->RecordCount(), 2) << "the set sees the rows placed into its list";
}

// With passes 0 a record takes part in a pass if the account of that side is in the side's list.
// Record 1 meets both and adds 5 to keys 10 and 20; record 2 meets side 2 and adds 7 to key 20,
// giving 12. With flag 2 the tests change places: record 2 then enters pass 1, whose key is its
// first account, 30.
TEST_F(ReviseTest, PassesFollowColumnTenAndTheSideSwap) {
  // Pass 1 groups by the first account and pass 2 by the second, so the key of a row shows which
  // pass made it.
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcAccount1, -1, ftcAccount2});
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  Trans->Side1 = {10};
  Trans->Side2 = {20};
  Trans->Add({.ID = 1, .Amount = 5, .Account1 = 10, .Account2 = 20});  // meets both sides
  Trans->Add({.ID = 2, .Amount = 7, .Account1 = 30, .Account2 = 20});  // meets side 2 only
  struct TCase {
    const char* Name;
    Integer Passes;
    Integer Flags;
    std::vector<std::string> Rows;
  } cases[] = {
      {"pass 1 only, whatever the sides", 1, 0, {"10/0:1:0:5:0", "30/0:1:0:7:0"}},
      {"pass 2 only", 2, 0, {"20/0:1:0:12:0"}},
      {"both passes by the side tests", 0, 0, {"10/0:1:0:5:0", "20/0:1:0:12:0"}},
      {"both, the side tests swapped", 0, 2, {"10/0:1:0:5:0", "20/0:1:0:5:0", "30/0:1:0:7:0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The engine adds to rows that are already there, so without clearing the sums of the cases
    // would run together.
    Result->Clear();
    Selections->Clear();
    AddSelection(0, ListObject, c.Passes, c.Flags);
    Run();
    EXPECT_EQ(Rows(), c.Rows);
  }
}

// The period is 100 to 200 with both ends inside. The record of day 50 lies before it and counts
// as a rest: 1. Days 100 and 150 are turnovers: 10 + 100 = 110. The plain operations take both:
// 111. The setter keeps the last amount written, 100.
TEST_F(ReviseTest, PeriodSplitsRestsFromTurnoversAndEndsAtItsLastDate) {
  Trans->Add({.ID = 1, .Date = 50, .Amount = 1, .Key = 1});
  Trans->Add({.ID = 2, .Date = 100, .Amount = 10, .Key = 1});
  Trans->Add({.ID = 3, .Date = 150, .Amount = 100, .Key = 1});
  Trans->Add({.ID = 4, .Date = 250, .Amount = 1000, .Key = 9});
  struct TCase {
    const char* Op;
    double Sum;
  } cases[] = {
      {"УвеличитьОстаткиСП", 1},          {"УменьшитьОстаткиСП", -1},
      {"УвеличитьНакопительныеОстаткиСП", 1}, {"УменьшитьНакопительныеОстаткиСП", -1},
      {"УвеличитьОборотыСП", 110},        {"УменьшитьОборотыСП", -110},
      {"УвеличитьНакопительныеОборотыСП", 110}, {"УменьшитьНакопительныеОборотыСП", -110},
      {"УвеличитьДробноеЗначениеСП", 111}, {"УменьшитьДробноеЗначениеСП", -111},
      {"УвеличитьНакопительноеЗначениеСП", 111}, {"УменьшитьНакопительноеЗначениеСП", -111},
      {"УстановитьДробноеЗначениеСП", 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Op);
    Result->Clear();
    Selections->Clear();
    Groups->Clear();
    Values->Clear();
    // The operation is the only thing that changes between the cases, so the descriptions are
    // built anew for each.
    KeyAndSum(c.Op);
    // Day 250 is past the last date; its key 9 is unlike the others, so a record let through by
    // mistake would show as a second row.
    AddSelection(0, ListObject, 1, 0, 100, 200);
    Run();
    ASSERT_EQ(Result->DataList()->Count(), 1) << "the record after the last date makes no row";
    EXPECT_DOUBLE_EQ(Result->DataList()->GetSector(rcSum)->GetBufFloat(Result->DataList()->Records(0)), c.Sum);
  }
}

// The sign of an amount depends on the kind the chart gives the account: 1 is active, 2 is
// passive. For a passive account 5 becomes -5; analytic 640 with option 0x1000 turns the sign once
// more, so both together give 5 again. Both bits of option 3 are needed for the rule to work.
TEST_F(ReviseTest, AccountActivitySignsAmounts) {
  // Entry 4 of the pass columns tells the engine where a transaction keeps its analytic.
  Pass1Columns = PassColumns(4, ftcAnalytic);
  // Keyed by account and analytic. The row with analytic 0 is the account's own; a row for the
  // analytic comes first if it names a kind. Neither 0 nor 0x10 names one, so for accounts 40 and
  // 50 the account's 2 decides.
  Plan->Params = {{{10, 0}, 2}, {{20, 0}, 1}, {{30, 0}, 2}, {{30, 7}, 1}, {{40, 0}, 2}, {{40, 7}, 0},
                  {{50, 0}, 2}, {{50, 7}, 0x10}};
  struct TCase {
    const char* Name;
    Integer Account;
    Integer Analytic;
    Integer Options;
    bool Allow;
    double Sum;
  } cases[] = {
      {"active account", 20, 0, 3, true, 5},
      {"passive account", 10, 0, 3, true, -5},
      {"passive, analytic 640 with its option: the two cancel", 10, 640, 3 | 0x1000, true, 5},
      {"active, analytic 640 with its option", 20, 640, 3 | 0x1000, true, -5},
      {"analytic 640 without its option", 10, 640, 3, true, -5},
      {"the rule off for the report", 10, 0, 3, false, 5},
      {"only one of the two option bits", 10, 0, 1, true, 5},
      {"the analytic's own row decides", 30, 7, 3, true, 5},
      {"an analytic row of no kind falls back to the account's", 40, 7, 3, true, -5},
      {"an analytic row with other flags but no kind falls back too", 50, 7, 3, true, -5},
      {"an account the chart does not know", 99, 0, 3, true, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Result->Clear();
    Selections->Clear();
    Values->Clear();
    Groups->Clear();
    Trans->Table()->Clear();
    // Account and analytic differ from case to case, so the one transaction is replaced each time.
    Trans->Add({.ID = 1, .Amount = 5, .Key = 1, .Account1 = c.Account, .Analytic = c.Analytic});
    KeyAndSum("УвеличитьДробноеЗначениеСП", c.Options);
    SetParam("УчитыватьАктивностьПассивностьСчетов", c.Allow ? 1 : 0);
    AddSelection(0, ListObject);
    Run();
    // The expected sums are whole, so the cast loses nothing and matches the text Rows makes.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:" + std::to_string(static_cast<int>(c.Sum)) + ":0"}));
  }
}

// Key2 of the records is 2, 3, 4, 5 and the admissible values are 3 and 4. One match in the chain
// is enough: "less" passes 2 and 3, since 3 is below 4, and "greater" passes 4 and 5, since 4 is
// above 3. The negative form turns the outcome of the whole chain round, leaving 2 and 5.
TEST_F(ReviseTest, ConstraintsDecideWhichStepRuns) {
  // One constraint on the transaction's second key, its admissible values
  // chained 3 -> 4 (or the range 3..4 for the range condition).
  struct TCase {
    const char* Name;
    const char* Condition;
    bool Negative;
    std::vector<std::string> Rows;  // keys 1..4 carry second keys 2..5
  } cases[] = {
      {"equal to one of the values", "РавноЦеломуЗначению", false, {"2/0:1:0:20:0", "3/0:1:0:30:0"}},
      {"negative: none of the values", "РавноЦеломуЗначению", true, {"1/0:1:0:10:0", "4/0:1:0:40:0"}},
      {"less", "МеньшеЦелогоЗначения", false, {"1/0:1:0:10:0", "2/0:1:0:20:0"}},
      {"greater", "БольшеЦелогоЗначения", false, {"3/0:1:0:30:0", "4/0:1:0:40:0"}},
      {"within", "ПринадлежитЦеломуЗначению", false, {"2/0:1:0:20:0", "3/0:1:0:30:0"}},
  };
  for (Integer k = 1; k <= 4; ++k) Trans->Add({.ID = k, .Amount = 10.0 * k, .Key = k, .Key2 = k + 1});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TStaticSet* s : {Result, Selections, Groups, Values, Constraints, Admissible}) s->Clear();
    // The last value goes in first, because the row before it needs its identifier. Its own limits
    // are 4 to 4.
    const Int64 second = AddRow(Admissible, {{0, 4}, {1, 4}});
    // Value 3, upper limit 4 and the link to the next row; the range condition reads this as 3 to
    // 4, the other conditions use the value alone.
    const Int64 first = AddRow(Admissible, {{0, 3}, {1, 4}, {2, second}});
    // Column 1 is the source operation of pass 1 and 3 its parameter, 5 the first admissible
    // value, 10 the condition and 11 the negation.
    const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСП")}, {3, ftcKey2},
                                              {5, first}, {10, Op(c.Condition)}, {11, c.Negative ? 1 : 0}});
    // The constraint sits on the only key and there is no default, so a record that fails it makes
    // no row at all.
    AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey, -1, -1, 0, constr});
    AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
    AddSelection(0, ListObject);
    Run();
    EXPECT_EQ(Rows(), c.Rows);
  }
}

// A key that fails without a default has to drop the record even if another key has a default.
// Record 2 has second key 2 and fails. With the defaulted key alone it lands under 99; as soon as
// the other key is present it is gone, whether that key is read first or last.
TEST_F(ReviseTest, FailingKeyWithoutDefaultDropsTheRecordWhateverTheOrder) {
  const Int64 value = AddRow(Admissible, {{0, 1}});
  // Holds for transactions whose second key is 1.
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСП")}, {3, ftcKey2},
                                            {5, value}, {10, Op("РавноЦеломуЗначению")}});
  Trans->Add({.ID = 1, .Amount = 1, .Key = 5, .Key2 = 1});
  Trans->Add({.ID = 2, .Amount = 2, .Key = 6, .Key2 = 2});
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  AddSelection(0, ListObject);
  const TDesc noDefault{rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey, -1, -1, 0, constr};
  // Same constraint, but on failure the key takes 99 in place of the second key.
  const TDesc withDefault{rcKey2, Op("УстановитьЦелоеЗначениеСП"), ftcKey2, -1, -1, 0, constr,
                          Op("УстановитьЗначениеПоУмолчанию"), 99};
  struct TCase {
    const char* Name;
    std::vector<TDesc> Keys;
    std::vector<std::string> Rows;
  } cases[] = {
      {"the failing key alone", {noDefault}, {"5/0:1:0:1:0"}},
      {"a defaulted key after it", {noDefault, withDefault}, {"5/1:1:0:1:0"}},
      {"a defaulted key before it", {withDefault, noDefault}, {"5/1:1:0:1:0"}},
      {"only the defaulted key", {withDefault}, {"0/1:1:0:1:0", "0/99:1:0:2:0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Result->Clear();
    Groups->Clear();
    // The selection row and the value description are shared by the cases: they point at the same
    // Groups set, and only its rows change.
    for (const TDesc& key : c.Keys) AddDesc(Groups, key);
    Run();
    EXPECT_EQ(Rows(), c.Rows);
  }
}

TEST_F(ReviseTest, KeyWhoseStepWritesNothingStaysEmpty) {
  // Both passes of one transaction: pass 2 sets no key, and must not keep
  // the key pass 1 left in the spare record.
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey, Op("ПустойВызов")});
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  Trans->Side1 = {10};
  Trans->Side2 = {20};
  Trans->Add({.ID = 1, .Amount = 1, .Key = 5, .Account1 = 10, .Account2 = 20});
  // Passes 0 with both accounts in their lists sends the transaction through both passes: pass 1
  // makes key 5, and pass 2, whose step writes nothing, has to make key 0.
  AddSelection(0, ListObject, 0);
  Run();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0/0:1:0:1:0", "5/0:1:0:1:0"}));
}

TEST_F(ReviseTest, OperationsTheProgramLeavesUndefinedMatchNoStep) {
  // Neither the default nor the float setter is defined: both keep address
  // 0, the same as a step or default that names no procedure.
  SetParam("УстановитьЗначениеПоУмолчанию", 0);
  // A description with procedure 0 now has the same number as the undefined float setter;
  // comparing the addresses alone would take them for the same operation.
  SetParam("УстановитьДробноеЗначениеСП", 0);
  const Int64 value = AddRow(Admissible, {{0, 1}});
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСП")}, {3, ftcKey2},
                                            {5, value}, {10, Op("РавноЦеломуЗначению")}});
  Trans->Add({.ID = 1, .Amount = 1, .Key = 5, .Key2 = 1});
  Trans->Add({.ID = 2, .Amount = 2, .Key = 6, .Key2 = 2});
  // Its default procedure is 0, as is the address of the undefined default operation. Taking them
  // for equal would give record 2 a row under key 0 instead of dropping it.
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey, -1, -1, 0, constr});
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  // Were this taken for the float setter, the second sum would be 1 and not 0.
  AddDesc(Values, {rcSum2, 0, ftcAmount});
  AddSelection(0, ListObject);
  Run();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"5/0:1:0:1:0"}))
      << "the failing key has no default, and the step without a procedure writes nothing";
}

TEST_F(ReviseTest, InverseConstraintReadsTheOtherPassesSource) {
  const Int64 value = AddRow(Admissible, {{0, 20}});
  // Pass 1 reads the side-1 account, pass 2 the side-2 account.
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСП")}, {2, Op("УстановитьЗначениеИсточникаСП")},
                                            {3, ftcAccount1}, {4, ftcAccount2}, {5, value}, {6, 1},
                                            {10, Op("РавноЦеломуЗначению")}});
  // Column 6 makes the constraint inverse, so pass 1 uses the source of pass 2, the second
  // account. Record 1 has 20 there and stays. Record 2 has 20 as its first account, so it would be
  // the one kept if the flag were ignored.
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey, -1, -1, 0, constr});
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1, .Account1 = 10, .Account2 = 20});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 2, .Account1 = 20, .Account2 = 30});
  AddSelection(0, ListObject, 1);
  Run();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:5:0"})) << "pass 1 tests the side-2 account";
}

// Follows the script variables through a source, a condition and a step in one run. The source
// answers its parameter 1, the condition holds because that is not 0, and the step runs for both
// transactions.
TEST_F(ReviseTest, ScriptProceduresGetTheirVariables) {
  const Int64 value = AddRow(Admissible, {{0, 0}});
  // A script source answering its parameter (1) and a script condition
  // holding for a non-zero value.
  const Int64 constr = AddRow(Constraints, {{1, SourceProc}, {3, 1}, {5, value}, {10, ConditionProc}});
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  // 42 has no meaning to the engine; it has to arrive in "Индекс" as it stands.
  AddDesc(Values, {rcSum, RecordProc, 42, -1, -1, 0, constr});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 1});
  AddSelection(0, ListObject);
  // Puts the cursor on a known record. The engine moves it to the description being run so that
  // the script can read its fields, and has to bring it back.
  Values->First();
  Run();
  EXPECT_EQ(P.GetIntData(Calls), 2);
  EXPECT_EQ(P.GetIntData(SeenIndex), 42);
  EXPECT_EQ(P.GetIntData(SeenSector), rcSum);
  EXPECT_EQ(P.GetPtrData(SeenInfo), Values);
  EXPECT_EQ(P.GetPtrData(SeenRecord), Result->DataList()->Records(0)) << "the row being filled";
  EXPECT_EQ(P.GetPtrData(SeenTrans), Trans->Table()->Records(1)) << "the current transaction";
  EXPECT_EQ(P.GetPtrData(SeenValueRow), Admissible->DataList()->Records(0)) << "the admissible value's row";
  EXPECT_EQ(P.GetPtrData(SeenConstrRow), Constraints->DataList()->Records(0)) << "the constraint's row";
  EXPECT_EQ(Values->RecNo(), 1) << "the description set is back on its record";

  // The same constraint whose source answers 0 fails, and the step is left out.
  P.PutIntData(Calls, 0);
  // The parameter in column 3 becomes 0: the source now answers 0, the condition copies that 0 as
  // its verdict, and the count stays at 0.
  Constraints->First();
  Constraints->Edit();
  Constraints->Fields()->Fields(3)->SetAsVariant(TVariant(Int64(0)));
  Constraints->Post();
  Run();
  EXPECT_EQ(P.GetIntData(Calls), 0);
}

TEST_F(ReviseTest, AFailingScriptStepPutsTheDescriptionSetBackOnItsRecord) {
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  AddDesc(Values, {rcSum, RecordProc, 1});
  // Stands second on purpose: when it fails, the cursor of Values is on record 2, so coming back
  // to record 1 can be seen.
  AddDesc(Values, {rcSum2, RaisingProc, 2});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1});
  AddSelection(0, ListObject);
  Values->First();
  EXPECT_FALSE(ErrorOfRun().empty());
  EXPECT_EQ(P.GetIntData(Calls), 1) << "the first step ran";
  EXPECT_EQ(Values->RecNo(), 1) << "back on the record it was on, not the failing step's";
}

// With no procedure to call nothing writes the variables, and what is left in them must not be
// read as an answer.
TEST_F(ReviseTest, ScriptCallsThatRunNothingAnswerNoValueAndNoMatch) {
  // The variables hold what an earlier call left: a match and the value 1.
  struct TCase {
    const char* Name;
    Integer Source;
    Integer Condition;
  } cases[] = {
      {"no source procedure", 0, Op("РавноЦеломуЗначению")},
      {"no condition procedure", Op("УстановитьЗначениеИсточникаСП"), 0},
  };
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1, .Key2 = 1});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TStaticSet* s : {Result, Selections, Groups, Values, Constraints, Admissible}) s->Clear();
    // The values left over are the most misleading ones: a match, and a source value equal to the
    // admissible 1. If either were read, the constraint would hold and the sum would be 5 and not
    // 0.
    P.PutIntData(Cells["Удовлетворяет"], 1);
    P.PutIntData(Cells["ЗначениеИсточника"], 1);
    const Int64 value = AddRow(Admissible, {{0, 1}});
    const Int64 constr = AddRow(Constraints, {{1, c.Source}, {3, ftcKey2}, {5, value}, {10, c.Condition}});
    AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
    AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), ftcAmount, -1, -1, 0, constr});
    AddSelection(0, ListObject);
    Run();
    // The key has no constraint, so the row is made; only the value step is left out.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:0:0"}));
  }
}

// One set of steps feeds three accumulators with different keys. The second run changes what the
// document accumulator is keyed by, and the third switches it off, to show that the sums in the
// result do not depend on it.
TEST_F(ReviseTest, AccumulatorsCollectTheSteps) {
  // Row holds the address of a result row, which is why it is a large integer. The engine works by
  // position, so the order of the columns matters.
  TStaticSet* documents = NewSet({{"Row", plat::ftLargeint}, {"Col", plat::ftInteger}, {"Doc", plat::ftLargeint},
                                  {"Amount", plat::ftFloat}});
  TStaticSet* keys = NewSet({{"Trans", plat::ftInteger}, {"Row", plat::ftLargeint}, {"Cfg", plat::ftInteger},
                             {"Amount", plat::ftFloat}});
  TStaticSet* details = NewSet({{"Row", plat::ftLargeint}, {"Col", plat::ftInteger}, {"Detail", plat::ftLargeint},
                                {"Amount", plat::ftFloat}});
  P.PutPtrData(Cells["Накопитель"], documents);
  P.PutPtrData(Cells["НакопительПроводок"], keys);
  P.PutPtrData(Cells["НакопительДетализаций"], details);
  SetParam("Накопитель", Cells["Накопитель"]);
  SetParam("НакопительПроводок", Cells["НакопительПроводок"]);
  SetParam("НакопительДетализаций", Cells["НакопительДетализаций"]);
  // Entry 13 of the pass columns names the transaction's detail for the third accumulator.
  Pass1Columns = PassColumns(13, ftcDetail);
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  // Both descriptions carry option 0x20 and feed the first two accumulators; the extra 0x2000
  // sends this one to the detail accumulator as well.
  AddDesc(Values, {rcSum, Op("УвеличитьНакопительноеЗначениеСП"), ftcAmount, -1, -1, 0x20 | 0x2000, 0, 0, 0, 555});
  AddDesc(Values, {rcSum2, Op("УменьшитьНакопительноеЗначениеСП"), ftcAmount, -1, -1, 0x20, 0, 0, 0, 556});
  // Document 70 gets 5 + 7 = 12 and 71 gets 1, while detail 3 gets 5 and detail 4 gets 7 + 1 = 8,
  // so the two groupings cannot be mistaken for each other.
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1, .Document = 70, .Detail = 3});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 1, .Document = 70, .Detail = 4});
  Trans->Add({.ID = 3, .Amount = 1, .Key = 1, .Document = 71, .Detail = 4});
  AddSelection(0, ListObject);
  Run();
  void* row = Result->DataList()->Records(0);
  // Turns an accumulator into sorted text lines. The variable row is captured by reference, so
  // after a new run the helper compares with the new row address as soon as row is set again.
  auto table = [&row](TStaticSet* set) {
    std::vector<std::string> lines;
    qrv::TStaticList* list = set->DataList();
    for (Integer i = 0; i < list->Count(); ++i) {
      void* r = list->Records(i);
      std::ostringstream s;
      for (Integer c = 0; c < 3; ++c) {
        const Int64 v = list->GetSector(c)->GetBufInt64(r);
        // The address differs from run to run, so it is written as the word "row".
        if (v == static_cast<Int64>(reinterpret_cast<NativeInt>(row))) s << "row,";
        else s << v << ",";
      }
      s << list->GetSector(3)->GetBufFloat(r);
      lines.push_back(s.str());
    }
    // The order of lines in an accumulator is not part of what is tested. They sort as texts, so
    // "-1" stands before "-2".
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(table(documents), (std::vector<std::string>{"row,4,70,12", "row,4,71,1", "row,5,70,-12", "row,5,71,-1"}))
      << "summed per row, column and document";
  EXPECT_EQ(table(keys), (std::vector<std::string>{"1,row,555,5", "1,row,556,-5", "2,row,555,7", "2,row,556,-7",
                                                   "3,row,555,1", "3,row,556,-1"}))
      << "one line per step";
  EXPECT_EQ(table(details), (std::vector<std::string>{"row,4,3,5", "row,4,4,8"})) << "only the description asking";

  // Detailed, the document accumulator keeps the negated transaction.
  documents->Clear();
  Result->Clear();
  // The document column now takes the transaction's number with a minus, so records of one
  // document are no longer summed together: -1, -2 and -3 instead of 70 and 71.
  SetParam("ДетализацияНакопителя", 1);
  SetParam("НакопительПроводок", 0);
  SetParam("НакопительДетализаций", 0);
  Run();
  // The result was cleared, so the row is a new one and its address must be read again before the
  // lines are compared.
  row = Result->DataList()->Records(0);
  EXPECT_EQ(table(documents), (std::vector<std::string>{"row,4,-1,5", "row,4,-2,7", "row,4,-3,1", "row,5,-1,-5",
                                                        "row,5,-2,-7", "row,5,-3,-1"}));

  // Without the accumulators the cumulative operations only add.
  Result->Clear();
  SetParam("Накопитель", 0);
  Run();
  // 5 + 7 + 1 = 13, once added and once subtracted.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:13:-13"}));
}

// In binary floating point 0.1 + 0.2 - 0.3 leaves about 5.6e-17 when added plainly. A report would
// show such a remainder as an open balance, so both the result and the accumulator must come to
// exactly 0.
TEST_F(ReviseTest, AnEntryAndItsReversalSumToExactlyZero) {
  TStaticSet* documents = NewSet({{"Row", plat::ftLargeint}, {"Col", plat::ftInteger}, {"Doc", plat::ftLargeint},
                                  {"Amount", plat::ftFloat}});
  P.PutPtrData(Cells["Накопитель"], documents);
  SetParam("Накопитель", Cells["Накопитель"]);
  KeyAndSum("УвеличитьНакопительноеЗначениеСП", 0x20);
  for (double amount : {0.1, 0.2, -0.3}) Trans->Add({.ID = 1, .Amount = amount, .Key = 1, .Document = 70});
  AddSelection(0, ListObject);
  Run();
  // An exact comparison on purpose: a tolerance would hide the remainder this test is about.
  EXPECT_EQ(Result->DataList()->GetSector(rcSum)->GetBufFloat(Result->DataList()->Records(0)), 0.0);
  ASSERT_EQ(documents->DataList()->Count(), 1);
  EXPECT_EQ(documents->DataList()->GetSector(3)->GetBufFloat(documents->DataList()->Records(0)), 0.0);
}

// A data set as source gives script steps no transaction, but constraints can read its fields. The
// recording step writes no key, so all records meet in the row 0/0.
TEST_F(ReviseTest, DataSetSourceRunsScriptStepsAndRefusesTransactionOperations) {
  TStaticSet* source = NewSet({{"Code", plat::ftInteger}, {"Amount", plat::ftFloat}});
  for (Integer code : {3, 4, 3}) AddRow(source, {{0, code}, {1, 1.5}});
  const Int64 value = AddRow(Admissible, {{0, 3}});
  // The data set form of the source operation: parameter 0 is the field number, here Code, and not
  // a transaction column.
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСД")}, {3, 0}, {5, value},
                                            {10, Op("РавноЦеломуЗначению")}});
  // A transaction list first, so the data set follows a released list.
  TStaticSet* dataGroups = Groups;
  TStaticSet* dataValues = Values;
  // AddSelection uses whatever Groups and Values point at, so the list gets description sets of
  // its own and the first pair is put back for the data set.
  Groups = NewDescriptionSet();
  Values = NewDescriptionSet();
  AddDesc(Groups, {rcKey, RecordProc, 0});
  Trans->Add({.ID = 1, .Amount = 1, .Key = 1});
  AddSelection(0, ListObject);
  Groups = dataGroups;
  Values = dataValues;
  AddDesc(Groups, {rcKey, RecordProc, 0});
  AddDesc(Values, {rcSum, RecordProc, 1, -1, -1, 0, constr});
  // Source 2 of kind 1: no list, the rows come from source.
  AddSelection(2, 0, 1, 0, 0, 0, 1, source);
  EXPECT_EQ(Run(), 1 + 3);
  EXPECT_EQ(P.GetIntData(Calls), 1 + 3 + 2) << "one list key, three data keys, two values whose code is 3";
  EXPECT_EQ(P.GetPtrData(SeenTrans), nullptr) << "no transaction in a data set";
  // The mask is 5: bit 0 from the list and bit 2 from the data set.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0/0:5:0:0:0"}));

  Values->Clear();
  // An operation that takes its amount from a transaction column has nothing to read in a data
  // set, so it has to raise an error and not add 0.
  AddDesc(Values, {rcSum, Op("УвеличитьДробноеЗначениеСП"), 1});
  EXPECT_ANSI_EQ(ErrorOfRun(), "Операция над проводкой вызвана вне списка проводок");
}

TEST_F(ReviseTest, StopFlagEndsTheRunAfterTheCurrentTransaction) {
  TComPtr<TStoppingList> list{new TStoppingList()};
  list->Processor = &P;
  // The flag goes up while the second of four transactions is being fetched.
  list->StopAt = 2;
  for (Integer k = 1; k <= 4; ++k) list->Add({.ID = k, .Amount = 1, .Key = k});
  Plan->Lists[SecondListObject] = list;
  KeyAndSum();
  // The same list twice, as sources 0 and 1, to see that the stop also keeps the next source from
  // starting.
  AddSelection(0, SecondListObject);
  AddSelection(1, SecondListObject);
  // The answer counts the records of both sources, 4 + 4, not those worked through.
  EXPECT_EQ(Run(), 8);
  // Transaction 2 is complete, with its row and sum. The masks are 1, so source 1 added nothing.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:1:0", "2/0:1:0:1:0"})) << "what was done stays";
}

TEST_F(ReviseTest, RefusesBadProgramsBeforeReadingAnySource) {
  KeyAndSum();
  Trans->Add({.ID = 1, .Amount = 1, .Key = 1});
  AddSelection(0, ListObject);
  SetParam("Версия", 3);
  EXPECT_ANSI_EQ(ErrorOfRun(), "Версия программы обработки отчета ниже требуемой (4).");
  // There is a transaction that would make a row, so an empty result shows that the refusal came
  // before the source was read.
  EXPECT_TRUE(Rows().empty());
  SetParam("Версия", 4);
  // The eleven variables the engine cannot do without. The three accumulators are missing here
  // because 0 is allowed for them.
  for (const char* name : {"Описание", "Индекс", "Удовлетворяет", "Проводка", "Запись", "АСектор", "Ограничения",
                           "Соответствия", "Ограничение", "Соответствие", "ЗначениеИсточника"}) {
    SCOPED_TRACE(name);
    SetParam(name, 0);
    EXPECT_ANSI_EQ(ErrorOfRun(), AnsiString("Не определен адрес переменной \"") + name + "\"");
    // Put back at once, so that in the next round just one address is missing and the message must
    // name that one.
    SetParam(name, Cells[name]);
  }
  EXPECT_TRUE(Rows().empty());
}

// Each case starts from a working set of descriptions and spoils one thing. Source numbers end at
// 31 because each source has a bit in the mask column, which is a 32-bit integer.
TEST_F(ReviseTest, RefusesCyclesBadSourcesAndMissingSets) {
  KeyAndSum();
  Trans->Add({.ID = 1, .Amount = 1, .Key = 1});
  struct TCase {
    const char* Name;
    // Gets the fixture as an argument, since the functions in the table capture nothing.
    std::function<void(ReviseTest&)> Spoil;
    AnsiString Error;
  } cases[] = {
      {"a constraint chain back to its start",
       [](ReviseTest& t) {
         // Builds a ring of two: b points to a when it is added, and a, the first record, is then
         // edited to point to b. Following the chain without a check would not end.
         const Int64 a = AddRow(t.Constraints, {{10, Op("РавноЦеломуЗначению")}});
         const Int64 b = AddRow(t.Constraints, {{0, a}});
         t.Constraints->First();
         t.Constraints->Edit();
         t.Constraints->Fields()->Fields(0)->SetAsVariant(TVariant(b));
         t.Constraints->Post();
         t.AddDesc(t.Groups, {rcKey2, Op("ПустойВызов"), 0, -1, -1, 0, a});
         t.AddSelection(0, ListObject);
       },
       "Циклическая ссылка в таблице ограничений"},
      {"a value chain into itself",
       [](ReviseTest& t) {
         // The shortest ring: the row names itself as the next admissible value.
         const Int64 v = AddRow(t.Admissible, {});
         t.Admissible->First();
         t.Admissible->Edit();
         t.Admissible->Fields()->Fields(2)->SetAsVariant(TVariant(v));
         t.Admissible->Post();
         const Int64 c = AddRow(t.Constraints, {{5, v}});
         t.AddDesc(t.Groups, {rcKey2, Op("ПустойВызов"), 0, -1, -1, 0, c});
         t.AddSelection(0, ListObject);
       },
       "Циклическая ссылка в таблице ограничений"},
      {"a source number past 31", [](ReviseTest& t) { t.AddSelection(32, ListObject); },
       "Номер источника 32 вне пределов 0..31"},
      {"a negative source number", [](ReviseTest& t) { t.AddSelection(-1, ListObject); },
       "Номер источника -1 вне пределов 0..31"},
      {"a description set that is no static set",
       [](ReviseTest& t) {
         t.AddSelection(0, ListObject);
         t.Selections->Edit();
         // Column 4 is the label set. The number is the address of no set, so the engine has to
         // find that out without using it as a pointer.
         t.Selections->Fields()->Fields(4)->SetAsVariant(TVariant(Int64(12345)));
         t.Selections->Post();
       },
       "Ошибка информационной таблицы"},
      {"a constraint row that does not exist",
       [](ReviseTest& t) {
         t.AddDesc(t.Groups, {rcKey2, Op("ПустойВызов"), 0, -1, -1, 0, 4242});
         t.AddSelection(0, ListObject);
       },
       "Ошибка информационной таблицы"},
      {"an accumulator whose row column is 32-bit",
       [](ReviseTest& t) { t.UseDocuments(plat::ftInteger, plat::ftFloat); }, "Ошибка информационной таблицы"},
      {"an accumulator whose amount is no float",
       [](ReviseTest& t) { t.UseDocuments(plat::ftLargeint, plat::ftLargeint); }, "Ошибка информационной таблицы"},
      {"a result column the set does not have",
       [](ReviseTest& t) {
         // The result has columns 0 to 5; 17 is past them.
         t.AddDesc(t.Groups, {17, Op("ПустойВызов"), 0});
         t.AddSelection(0, ListObject);
       },
       "Неверный номер колонки результата: 17"},
      {"a transaction column the list does not have",
       [](ReviseTest& t) {
         // The bad column sits in a value step, behind the key, so this case fails later than the
         // others.
         t.AddDesc(t.Values, {rcSum2, Op("УвеличитьДробноеЗначениеСП"), 40});
         t.AddSelection(0, ListObject);
       },
       "Нет колонки проводки с номером 40"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TStaticSet* s : {Result, Selections, Constraints, Admissible}) s->Clear();
    Groups->Clear();
    Values->Clear();
    // UseDocuments leaves the accumulator switched on, and it would make the following cases fail
    // with the wrong message.
    SetParam("Накопитель", 0);
    KeyAndSum();
    c.Spoil(*this);
    // Taken before the run, so a row seen afterwards belongs to this case.
    EXPECT_EQ(Result->RecordCount(), 0);
    EXPECT_ANSI_EQ(ErrorOfRun(), c.Error);
  }
  // Refers to the last case of the table: key 1 got its row before the step with column 40 was
  // run.
  EXPECT_EQ(Result->RecordCount(), 1) << "the row placed before the failing step stays and shows";
}

TEST_F(ReviseTest, UnusableInputsAnswerZeroAndChangeNothing) {
  KeyAndSum();
  Trans->Add({.ID = 1, .Amount = 1, .Key = 1});
  AddSelection(0, ListObject);
  // Without a chart there is nothing to ask for transaction lists; the run answers 0 and raises no
  // error.
  Session->Interfaces.erase(qrv::IAccountPlan::IID);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ExecuteReviser(nullptr, Result, Selections, &Process), 0);
  EXPECT_EQ(ExecuteReviser(&P, Result, Selections, nullptr), 0);
  Result->Close();
  EXPECT_EQ(ExecuteReviser(&P, Result, Selections, &Process), 0);
  // Reopened so that the rows can be counted; the four calls above must have left none.
  Result->Open();
  EXPECT_TRUE(Rows().empty());
  // A list the chart does not know contributes nothing; the others run.
  Session->Interfaces[qrv::IAccountPlan::IID] = Plan.Get();
  Selections->Clear();
  // No list is registered under this number, yet the selection after it must still be worked
  // through.
  AddSelection(0, 4711);
  AddSelection(1, ListObject);
  EXPECT_EQ(Run(), 1);
  // The mask is 2, the bit of source 1; the unknown list of source 0 left no mark.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:2:0:1:0"}));
}

// A step releases a set the engine is using. Each set is marked busy for the run, so the release
// raises an error, and the marks must be gone again once the error has left the engine.
TEST_F(ReviseTest, ScriptStepsCannotFreeTheSetsTheEngineWorksOn) {
  TStaticSet* documents = NewSet({{"Row", plat::ftLargeint}, {"Col", plat::ftInteger}, {"Doc", plat::ftLargeint},
                                  {"Amount", plat::ftFloat}});
  P.PutPtrData(Cells["Накопитель"], documents);
  SetParam("Накопитель", Cells["Накопитель"]);
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  // The set to release is taken from DoomedCell, so the descriptions stay the same for all the
  // cases.
  AddDesc(Values, {rcSum, FreeingProc, 0});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 2});
  AddSelection(0, ListObject);
  const std::pair<const char*, TStaticSet*> cases[] = {
      {"the result", Result},           {"the selections", Selections}, {"the key descriptions", Groups},
      {"the running description's set", Values}, {"the constraints", Constraints},
      {"the admissible values", Admissible},     {"an accumulator", documents},
  };
  for (const auto& [name, set] : cases) {
    SCOPED_TRACE(name);
    Result->Clear();
    // Owned by the run, as a script's own set is, so a release would free it.
    P.Objects().Remove(set);
    // The fixture only lends its sets, and releasing a lent one would prove nothing; for the case
    // the machine becomes the owner.
    P.RegisterObject(set);
    P.PutPtrData(DoomedCell, set);
    EXPECT_ANSI_EQ(ErrorOfRun(), "Объект занят: удалить его до конца операции нельзя");
    EXPECT_TRUE(set->Active());
    EXPECT_FALSE(P.Objects().IsBusy(set)) << "every mark is given back";
    // The key step had placed the row before the freeing step failed, hence a row with sum 0 and
    // nothing for transaction 2.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:0:0"})) << "the first row stays";
    // Back to lent before the next case and before the destructor, which frees the set itself;
    // otherwise it would have two owners.
    P.Objects().Remove(set);
    P.Objects().Lend(set);
  }
}

// The script's step is the first value step and another follows it, so the engine has to notice
// the damage between the two before it touches rows or descriptions that are gone.
TEST_F(ReviseTest, ScriptsThatCloseSetsOrTakeTheirRowsEndTheRun) {
  // Opened again, these get their new list where the old one lay.
  Result = NewResult<TSameAddressSet>();
  Groups = NewDescriptionSet<TSameAddressSet>();
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  // Runs the Host function of the case, while the row is being filled and with the second value
  // step still to come.
  AddDesc(Values, {rcSum, HostProc, 0});
  AddDesc(Values, {rcSum2, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
  Trans->Add({.ID = 1, .Amount = 5, .Key = 1});
  Trans->Add({.ID = 2, .Amount = 7, .Key = 2});
  struct TCase {
    const char* Name;
    std::function<void(ReviseTest&)> Host;
    AnsiString Error;
  } cases[] = {
      {"the result closed", [](ReviseTest& t) { t.Result->Close(); },
       "Набор данных закрыт сценарием во время группировки"},
      {"a description set closed", [](ReviseTest& t) { t.Groups->Close(); },
       "Набор данных закрыт сценарием во время группировки"},
      {"the result closed and opened again",
       [](ReviseTest& t) {
         t.Result->Close();
         t.Result->Open();
       },
       "Набор данных закрыт сценарием во время группировки"},
      {"a description set closed and opened again",
       [](ReviseTest& t) {
         // Same address and a key description like the old one: apart from the opening itself,
         // nothing shows that the set was closed.
         t.Groups->Close();
         t.Groups->Open();
         t.AddDesc(t.Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
       },
       "Набор данных закрыт сценарием во время группировки"},
      {"the result emptied under the row being filled", [](ReviseTest& t) { t.Result->Clear(); },
       "Строка результата группировки удалена во время её заполнения"},
      {"a description taken out",
       [](ReviseTest& t) {
         // Takes out the second value description, the one the engine is to run next.
         t.Values->Last();
         t.Values->Delete();
       },
       "Ошибка информационной таблицы"},
      // The last description goes and a new row gets its address, as a heap
      // handing the freed block out again would do.
      {"a description replaced by a row at its address",
       [](ReviseTest& t) {
         // Keeps the memory of the last row but gives it a new identifier and places it at the end
         // again. Address and contents are as before, so only the identifier shows that this is
         // another row.
         qrv::TStaticList* list = t.Values->DataList();
         void* last = list->Records(list->Count() - 1);
         list->UnplaceRecord(list->Count() - 1);
         list->SetRecordID(last, list->GetNextID());
         list->PlaceRecord(list->Count(), last);
       },
       "Ошибка информационной таблицы"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Repairs what the case before left behind: closed sets are opened, and the checks below add
    // the descriptions that were lost.
    for (TStaticSet* set : {Result, Selections, Groups})
      if (!set->Active()) set->Open();
    Result->Clear();
    Selections->Clear();
    if (Groups->DataList()->Count() == 0) AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
    // One row left means the last description was taken out; it has to be there again for this
    // case to begin whole.
    if (Values->DataList()->Count() == 1) AddDesc(Values, {rcSum2, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
    AddSelection(0, ListObject);
    // Holds a reference to the current case and is replaced in each round, before the run that
    // uses it.
    OnHost = [this, &c] { c.Host(*this); };
    EXPECT_ANSI_EQ(ErrorOfRun(), c.Error);
    EXPECT_FALSE(P.Objects().IsBusy(Result));
  }
}

TEST_F(ReviseTest, RowsScriptsPutIntoOrTakeFromResultAndAccumulatorsAreSeen) {
  TStaticSet* documents = NewSet({{"Row", plat::ftLargeint}, {"Col", plat::ftInteger}, {"Doc", plat::ftLargeint},
                                  {"Amount", plat::ftFloat}});
  P.PutPtrData(Cells["Накопитель"], documents);
  SetParam("Накопитель", Cells["Накопитель"]);
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  AddDesc(Labels, {rcLabel, HostProc, 0});
  AddDesc(Values, {rcSum, Op("УвеличитьНакопительноеЗначениеСП"), ftcAmount, -1, -1, 0x20});
  // The keys come back later in the order, so rows and accumulator lines found before the script's
  // changes are looked for again after them.
  for (Integer key : {1, 2, 9, 2, 9, 1}) Trans->Add({.ID = key, .Amount = 1, .Key = key, .Document = 70});
  AddSelection(0, ListObject);
  // Labelling the first row the script adds the row of key 9, whose records
  // must land there; labelling the second it empties the accumulator, which
  // key 1 then feeds again.
  Integer calls = 0;
  // Traced: key 1 is labelled and the script adds row 9 with 100. Key 2 is labelled and the
  // accumulator is emptied, losing key 1's first amount. Key 9 finds the script's row, labels it
  // as new to this source and adds 1 + 1 to reach 102.
  OnHost = [&] {
    ++calls;
    void* row = P.GetPtrData(Cells["Запись"]);
    EXPECT_GE(Result->DataList()->IndexOf(row), 0) << "a script sees the row in the result";
    if (calls == 1) AddRow(Result, {{rcKey, Integer(9)}, {rcSum, 100.0}});
    if (calls == 2) documents->Clear();
  };
  Run();
  EXPECT_EQ(calls, 3) << "labels once per row and source, the script's row included";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:0:2:0", "2/0:1:0:2:0", "9/0:1:0:102:0"}));
  qrv::TStaticList* list = documents->DataList();
  std::vector<double> amounts;
  // Key 1 has one amount after the clearing, keys 2 and 9 have two each. The lines are sorted
  // because their order is not what is tested.
  for (Integer i = 0; i < list->Count(); ++i) amounts.push_back(list->GetSector(3)->GetBufFloat(list->Records(i)));
  std::sort(amounts.begin(), amounts.end());
  EXPECT_EQ(amounts, (std::vector<double>{1, 2, 2})) << "keys 2 and 9 from the clearing on, key 1 anew";
}

// Many groups met in a scattered order land on one row each, in the
// result's order, whether the key is hashed (whole numbers) or searched in
// order (texts compared without regard to case, or a list whose order a
// hook decides). A label step calls the script for every new row, so new
// rows go into the list one at a time rather than in one sort.
TEST_F(ReviseTest, ManyGroupsInAnyOrderLandOnOneRowEach) {
  constexpr Integer GroupCount = 700, Records = 5000;
  struct TCase {
    const char* Name;
    plat::TFieldType KeyType;
    bool LabelStep;
    bool OneGroupHook;  // a compare hook that finds every key equal
    bool Hashed;
  } cases[] = {
      {"whole-number key", plat::ftInteger, false, false, true},
      {"text key", plat::ftString, false, false, false},
      {"whole-number key, a script call per new row", plat::ftInteger, true, false, true},
      {"whole-number key ordered by a hook", plat::ftInteger, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A result set for each case, since the type of the key column changes; the positions 0, 1 and
    // 2 are used directly in the descriptions.
    TStaticSet* result = NewSet({{"Key", c.KeyType}, {"Mask", plat::ftInteger}, {"Sum", plat::ftFloat}}, "Key");
    if (c.OneGroupHook)
      result->SetOnCompareSectors([](TStaticSet*, qrv::TSector*, const void*, const void*, Integer& order) {
        // Order 0 with the answer true means the hook has decided and the keys are equal, whatever
        // they hold. A hash of the numbers would contradict that, so such a list must be searched
        // through its own comparison.
        order = 0;
        return true;
      });
    // A temporary object made just to ask which way of searching is chosen for this list.
    EXPECT_EQ(TReviseResultRows(result->DataList()).Hashed(), c.Hashed);
    TComPtr<TFakeTransactionList> list{new TFakeTransactionList()};
    Plan->Lists[ListObject] = list;
    Groups->Clear();
    Labels->Clear();
    Values->Clear();
    Selections->Clear();
    AddDesc(Groups, {0, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
    // HostProc does nothing here because OnHost is not set; the call itself is what matters.
    if (c.LabelStep) AddDesc(Labels, {1, HostProc, 0});
    AddDesc(Values, {2, Op("УвеличитьДробноеЗначениеСП"), ftcAmount});
    // Rows the program put there itself take part.
    AddRow(result, {{0, c.KeyType == plat::ftString ? TVariant(AnsiString("13")) : TVariant(Integer(13))}, {2, 1000.0}});
    // Starts with the row added above, so key 13 must end at 1000 plus its own amounts and not in
    // a second row.
    std::map<AnsiString, double> expected{{"13", 1000}};
    for (Integer i = 0; i < Records; ++i) {
      // 7919 and 700 have no common factor, so any 700 records in a row meet each key once, in
      // jumps: 0, 219, 438, 657, 176.
      const Integer key = static_cast<Integer>(static_cast<Int64>(i) * 7919 % GroupCount);
      // The amounts end in .25, which binary numbers hold exactly, so the totals can be compared
      // without a tolerance.
      list->Add({.ID = i + 1, .Amount = (i % 10) + 0.25, .Key = key});
      // Under the hook all records fall into the row the program added, so its text "13" is the
      // one key expected.
      expected[c.OneGroupHook ? AnsiString("13") : plat::IntToStr(key)] += (i % 10) + 0.25;
    }
    AddSelection(0, ListObject);
    EXPECT_EQ(ExecuteReviser(&P, result, Selections, &Process), Records);
    qrv::TStaticList* rows = result->DataList();
    ASSERT_EQ(rows->Count(), static_cast<Integer>(expected.size()));
    // Checked apart from the totals: rows added in bulk or one by one must both leave the list
    // sorted.
    EXPECT_TRUE(rows->InOrder());
    std::map<AnsiString, double> got;
    for (Integer i = 0; i < rows->Count(); ++i)
      got[rows->GetSector(0)->GetBufString(rows->Records(i))] = rows->GetSector(2)->GetBufFloat(rows->Records(i));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(result->RecordCount(), rows->Count()) << "the set shows every row";
  }
}

TEST_F(ReviseTest, NameAndParameterStepsAskTheDescriptionsModule) {
  // Freed through plat::Free, to match Construct; the test owns the module and the session only
  // refers to it.
  std::unique_ptr<TPersonsModule, void (*)(plat::TObject*)> module(plat::Construct<TPersonsModule>(), &plat::Free);
  // The cast picks the interface part of the object, which is what a caller asking the session for
  // this class expects.
  Session->Interfaces[plat::StringToGUID(PersonsModuleClass)] = static_cast<qrv::IProjectModule*>(module.get());
  const Int64 value = AddRow(Admissible, {{0, 20}});
  // Holds for persons of department 20 only.
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСП")}, {3, ftcKey}, {5, value},
                                            {7, AnsiString("Отдел")}, {8, AnsiString(PersonsModuleClass)},
                                            {9, PersonType}, {10, Op("РавноЦеломуЗначению")}});
  AddDesc(Groups, {rcKey, Op("УстановитьЦелоеЗначениеСП"), ftcKey});
  TDesc name{rcLabel, Op("УстановитьТекстЗначенияСП"), ftcKey};
  name.ObjType = PersonType;
  name.Ident = PersonsModuleClass;
  AddDesc(Labels, name);
  TDesc param{rcSum2, Op("УстановитьЗначениеПараметраСП"), ftcKey};
  param.ObjType = PersonType;
  param.ParamName = "Отдел";
  param.Ident = PersonsModuleClass;
  AddDesc(Values, param);
  // Same object, parameter and module, but written as a text and under the constraint, so it is
  // filled for person 2 alone.
  TDesc text = param;
  text.Column = rcSum;
  text.Proc = Op("УстановитьТекстПараметраСП");
  text.Constr = constr;
  AddDesc(Values, text);
  // Person 1 comes twice to show that nothing is asked again; person 4 has a parameter value but
  // no name and no text.
  for (Integer person : {1, 2, 1, 4}) Trans->Add({.ID = person, .Amount = 1, .Key = person});
  AddSelection(0, ListObject);
  Run();
  // Texts become temporary objects numbered from 1000; a person without a
  // name or a text gets none.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/0:1:1000:0:10", "2/0:1:1001:1002:20", "4/0:1:0:0:40"}));
  // The order of the steps shows here: the second visit of person 1 adds no text, and person 4
  // adds none because the name is empty.
  EXPECT_EQ(Mapper->Texts, (std::vector<AnsiString>{"Лицо 1", "Лицо 2", "Отдел 20"}));
  EXPECT_EQ(module->RefsAsked, 3) << "one question per person: the steps and the constraint share the answer";
  // The module is destroyed at the end of the test, while the session lives on in the fixture, so
  // the entry must go first.
  Session->Interfaces.erase(plat::StringToGUID(PersonsModuleClass));
}

// A data set a query hands out, over a table in SQLite: its rows are read
// with its cursor, a constraint takes a field of the current row, and the
// script's steps see each row in turn.
TEST_F(ReviseTest, QueryResultIsASourceLikeAnyDataSet) {
  // Declared first and so destroyed last: the database file lies in this folder and must be there
  // as long as the query managers are.
  qrvtest::TTempFolder folder;
  const TComPtr<qrvtest::TSQLiteQueryManager> sqlite = qrvtest::CreateSQLiteQueryManager(folder.File("db.sqlite"), 0);
  plat::TOwned<qrv::TQueryManager> manager{plat::Construct<qrv::TQueryManager>()};
  manager->SetQueryManager(sqlite.Get());
  ASSERT_TRUE(manager->ExecQuery("create table T (Code integer, Amount real)"));
  ASSERT_TRUE(manager->ExecQuery("insert into T values (3, 1.5), (4, 2), (3, 2.5), (5, 1)"));
  plat::TDataSet* query = manager->OpenQuery("select Code, Amount from T order by rowid");
  ASSERT_NE(query, nullptr);
  // Handed to the machine so that the engine can recognise the pointer in the selection row as a
  // living object.
  P.Objects().Add(query, P.Objects().SessionRun());
  // The host's built-in stands for a script step: the key or the sum from
  // the query's current row.
  OnHost = [&] {
    // One body serves both descriptions: the result column in "АСектор" tells whether a key or a
    // sum is wanted. It reads the fields of the query's current row, so it depends on the engine
    // moving the cursor.
    qrv::TSector* column = Result->DataList()->GetSector(static_cast<Integer>(P.GetIntData(Cells["АСектор"])));
    void* row = P.GetPtrData(Cells["Запись"]);
    if (column->DataType() == qrv::sdtInt)
      column->SetBufInteger(row, query->FieldByName("Code")->AsInteger());
    else
      column->SetBufFloat(row, column->GetBufFloat(row) + query->FieldByName("Amount")->AsFloat());
  };
  // One admissible row taken as the range 3 to 4.
  const Int64 value = AddRow(Admissible, {{0, 3}, {1, 4}});
  const Int64 constr = AddRow(Constraints, {{1, Op("УстановитьЗначениеИсточникаСД")}, {3, 0}, {5, value},
                                            {10, Op("ПринадлежитЦеломуЗначению")}});
  AddDesc(Groups, {rcKey, HostProc, 0});
  AddDesc(Values, {rcSum, HostProc, 0, -1, -1, 0, constr});
  AddSelection(0, 0, 1, 0, 0, 0, 1, query);
  EXPECT_EQ(Run(), 4);
  // Code 3 gives 1.5 + 2.5 = 4 and code 4 gives 2. Code 5 fails the constraint on the sum alone,
  // so its row exists with 0.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"3/0:1:0:4:0", "4/0:1:0:2:0", "5/0:1:0:0:0"}))
      << "codes 3 and 4 summed, 5 out of the constraint's range";
  // Has to happen inside the test: the manager is a local and is destroyed at its end, before the
  // machine in the fixture. The answer also shows that the run left no mark on the query.
  EXPECT_EQ(P.Objects().Release(query), qrv::abl::rrFreed) << "no longer held, and gone before its manager";
}

}  // namespace
}  // namespace ablrunner
