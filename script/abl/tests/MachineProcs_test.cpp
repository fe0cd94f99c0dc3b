// The calls the machine answers itself: its procedures on texts, numbers,
// dates and objects, script-class instances and automation objects, run
// through real images so the parameter protocol is part of every case.
#include "ABLObjects.h"

#include "ABLCompiler.h"
#include "AblAssembler.h"
#include "Com.h"
#include "DateTime.h"
#include "SrvUtils.h"
#include "Variant.h"

#include <gtest/gtest.h>

#include <variant>

namespace qrv::abl {
namespace {

using test::Packed;
using test::StackOfs;
using test::TAblAssembler;

using TArg = std::variant<Int64, double, const char*>;

// A test assembles instructions into A, Load turns them into the segment Seg that P runs, and the
// test then reads P's registers and stack. Instructions added after Load do not take part in the
// run, so a test assembles its whole program first.
class MachineProcTest : public testing::Test {
 protected:
  // Pushes the arguments (the first one last, as parameter 0) and calls
  // machine procedure `index`.
  void Call(Integer index, const std::vector<TArg>& args) {
    // For Call(6, {"abcdef", 0, 2}) the pushes are 2, 0 and then "abcdef", which leaves the text
    // on top.
    for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
    // The packed pair tells the machine whom it calls and with how many arguments. 0 stands for
    // its own procedures here, while tests below pass 5 for members of automation objects and 11
    // for members of script classes. The count lets one procedure take optional arguments, as
    // index 4 does with one or two.
    A.Op("GetResult", index, Packed(0, static_cast<Integer>(args.size())));
  }
  // The value lies in the code right behind its push instruction, so the Op and the Int, Flt or
  // Text after it must stay together.
  void Push(const TArg& arg) {
    if (auto* i = std::get_if<Int64>(&arg)) {
      A.Op("PushIntCode");
      A.Int(*i);
    } else if (auto* f = std::get_if<double>(&arg)) {
      A.Op("PushFltCode");
      A.Flt(*f);
    } else {
      A.Op("PushStrCode");
      A.Text(std::get<const char*>(arg));
    }
  }
  void Load() {
    Seg = A.Segment(9);
    P.SetCode(Seg.get());
    // The run has to be set up before registers and stack are touched, which is why tests prepare
    // nothing in P earlier, apart from its message hook.
    ASSERT_TRUE(P.InitProcess());
  }
  // Runs one call alone; answers the result register.
  const TStackVal& RunOne(Integer index, const std::vector<TArg>& args) {
    Call(index, args);
    Load();
    P.ExecCode();
    return P.Reg(rgRes);
  }
  // Runs one call that must fail; answers the script error's text.
  AnsiString FailOne(Integer index, const std::vector<TArg>& args) {
    Call(index, args);
    Load();
    // A run that does not throw is noted without ending the test, and the caller's compare of the
    // returned text then fails as well.
    EXPECT_THROW(P.ExecCode(), ELastABLException);
    return P.LastException();
  }
  // This comes before the members are destroyed, so the run ends while Seg still exists. Some
  // tests have ended their run already and one never starts P, so DoneProcess is also called with
  // no run open.
  void TearDown() override { P.DoneProcess(); }

  TAblAssembler A;
  TProcessor P;
  // P gets a plain pointer to the segment, so the fixture owns it for as long as the run lasts.
  std::unique_ptr<TSegmentStream> Seg;
};

// A null text reads as "", and a value of another type becomes a marker that matches no expected
// text, so an integer answer to a row expecting "" still fails.
AnsiString TextOf(const TStackVal& v) {
  const char* s = v.StrVal.AsAnsiChar();
  return v.ValType() == vtChars ? AnsiString(s ? s : "") : AnsiString("<not a text>");
}

struct TTextCase {
  Integer Index;
  // An initializer_list does not own its elements, and copying a row copies no arguments. The rows
  // therefore belong in a table of static lifetime; a row built in a temporary would leave the
  // parameter pointing at dead values.
  std::initializer_list<TArg> Args;
  const char* Expected;
};

class MachineTextProcs : public MachineProcTest, public testing::WithParamInterface<TTextCase> {};

TEST_P(MachineTextProcs, AnswerTexts) {
  const TTextCase& c = GetParam();
  EXPECT_EQ(TextOf(RunOne(c.Index, std::vector<TArg>(c.Args))), c.Expected);
}

// The rows live in one table that the generator reads: a row list written
// into the instantiation itself is compiled twice (once more for the name
// generator's argument check) and each row copied through a tuple.
const TTextCase TextCases[] = {
    {2, {"абв xyz"}, "АБВ XYZ"},
    {2, {""}, ""},
    {25, {"АБВ XyZ"}, "абв xyz"},
    {4, {Int64{-5}}, "-5"},
    {4, {Int64{255}, Int64{16}}, "FF"},
    {4, {Int64{5}, Int64{2}}, "101"},
    {6, {"abcdef", Int64{0}, Int64{2}}, "ab"},
    {6, {"abcdef", Int64{3}, Int64{100}}, "cdef"},
    {6, {"abcdef", Int64{2}, Int64{0}}, ""},
    {6, {"abcdef", Int64{7}, Int64{2}}, ""},
    {6, {"", Int64{1}, Int64{2}}, ""},
    {7, {1.25}, "1,25"},
    {14, {0.0}, ""},
    {14, {45658.0}, "01.01.2025"},
    {16, {0.75}, "18:00:00"},
    {22, {"0.00", 1234.5}, "1234,50"},
    {22, {"#,##0", 1234567.0}, "1\xA0" "234\xA0" "567"},
    {23, {"dd.mm.yyyy hh:nn", 45658.5}, "01.01.2025 12:00"},
    {23, {"d mmmm yyyy", 45658.0}, "1 Январь 2025"},
};

// The rows of index 6 show how a part of a text is cut: positions count from 1, start 0 acts like
// 1, and a length past the end is shortened. From "abcdef", start 3 with length 100 gives "cdef",
// and start 7 gives "".
INSTANTIATE_TEST_SUITE_P(Table, MachineTextProcs, testing::ValuesIn(TextCases));

struct TIntCase {
  Integer Index;
  std::initializer_list<TArg> Args;
  Int64 Expected;
};

class MachineIntProcs : public MachineProcTest, public testing::WithParamInterface<TIntCase> {};

TEST_P(MachineIntProcs, AnswerIntegers) {
  const TIntCase& c = GetParam();
  const TStackVal& r = RunOne(c.Index, std::vector<TArg>(c.Args));
  // The type is checked apart from the number, because a value has separate fields per type and
  // IntVal alone would not show that the answer was a float or a text.
  EXPECT_EQ(r.ValType(), vtInt);
  EXPECT_EQ(r.IntVal, c.Expected);
}

// Index 0 takes the sought text first and answers its position from 1, or 0 when it is absent or
// either text is empty. Index 18 rounds halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and
// -2.5 gives -2.
const TIntCase IntCases[] = {
    {0, {"lo", "Hello"}, 4}, {0, {"", "Hello"}, 0}, {0, {"lo", ""}, 0},     {0, {"xy", "Hello"}, 0},
    {0, {"H", "Hello"}, 1},  {1, {"Привет"}, 6},    {1, {""}, 0},           {5, {" 42"}, 42},
    {5, {"FF", Int64{16}}, 255}, {5, {"101", Int64{2}}, 5}, {18, {2.5}, 2}, {18, {3.5}, 4},
    {18, {-2.5}, -2},        {18, {2.6}, 3},
};

INSTANTIATE_TEST_SUITE_P(Table, MachineIntProcs, testing::ValuesIn(IntCases));

struct TFltCase {
  Integer Index;
  std::initializer_list<TArg> Args;
  double Expected;
};

class MachineFltProcs : public MachineProcTest, public testing::WithParamInterface<TFltCase> {};

TEST_P(MachineFltProcs, AnswerFloats) {
  const TFltCase& c = GetParam();
  const TStackVal& r = RunOne(c.Index, std::vector<TArg>(c.Args));
  EXPECT_EQ(r.ValType(), vtFloat);
  EXPECT_DOUBLE_EQ(r.FltVal, c.Expected);
}

// Dates are whole days and times are fractions of a day: 1 January 2025 is day 45658 and 18:00 is
// 18 / 24 = 0.75. Texts are read with a decimal comma, so "1,5" is 1.5.
const TFltCase FltCases[] = {
    {8, {"1,5"}, 1.5},
    {9, {Int64{2025}, Int64{1}, Int64{1}}, 45658.0},
    {11, {Int64{18}, Int64{0}, Int64{0}, Int64{0}}, 0.75},
    {15, {"01.01.2025"}, 45658.0},
    {17, {"18:00"}, 0.75},
};

INSTANTIATE_TEST_SUITE_P(Table, MachineFltProcs, testing::ValuesIn(FltCases));

TEST_F(MachineProcTest, InvalidDatesTimesAndRoundingsAreScriptErrors) {
  struct TCase {
    Integer Index;
    std::vector<TArg> Args;
  } cases[] = {
      {9, {Int64{2025}, Int64{2}, Int64{30}}},
      {9, {Int64{2025}, Int64{13}, Int64{1}}},
      {9, {Int64{65536 + 2025}, Int64{1}, Int64{1}}},  // must not wrap into 2025
      {9, {Int64{2025}, Int64{-1}, Int64{1}}},
      {11, {Int64{24}, Int64{0}, Int64{0}, Int64{0}}},
      {17, {"полдень"}},
      {18, {std::numeric_limits<double>::quiet_NaN()}},
      {18, {1e300}},
  };
  for (const TCase& c : cases) {
    // A failed call ends its run, so each row gets a fresh assembler and processor instead of the
    // fixture's.
    TAblAssembler a;
    TProcessor p;
    for (auto it = c.Args.rbegin(); it != c.Args.rend(); ++it) {
      // Push writes into the member A. Swapping the row's assembler in for one push and back out
      // again reuses it without leaving anything in the fixture's own code.
      std::swap(A, a);
      Push(*it);
      std::swap(A, a);
    }
    a.Op("GetResult", c.Index, Packed(0, static_cast<Integer>(c.Args.size())));
    auto seg = a.Segment(9);
    p.SetCode(seg.get());
    ASSERT_TRUE(p.InitProcess());
    EXPECT_THROW(p.ExecCode(), ELastABLException) << c.Index;
    EXPECT_FALSE(p.LastException().empty());
    // seg is declared after p and so is destroyed first; the run must end before that happens.
    p.DoneProcess();
  }
}

// Arguments stay on the stack after a call, which is how the changed ones can be read later. The
// first call fills slots 0 to 3 and the second slots 4 to 8.
TEST_F(MachineProcTest, DecodingWritesTheVariableParametersBack) {
  Call(10, {45658.0, Int64{0}, Int64{0}, Int64{0}});
  // The hour is parameter 1 of five and this call starts at slot 4, so it is read from slot 4 + 5
  // - 1 - 1 = 7, with minutes, seconds and milliseconds in the slots below.
  Call(12, {plat::EncodeTime(13, 14, 15, 16), Int64{0}, Int64{0}, Int64{0}, Int64{0}});
  Load();
  P.ExecCode();
  // Parameter i of a call with n parameters sits in slot first + n - 1 - i.
  const std::vector<Int64> date = {P.GetIntStack(StackOfs(2)), P.GetIntStack(StackOfs(1)), P.GetIntStack(StackOfs(0))};
  EXPECT_EQ(date, (std::vector<Int64>{2025, 1, 1}));
  const std::vector<Int64> time = {P.GetIntStack(StackOfs(7)), P.GetIntStack(StackOfs(6)), P.GetIntStack(StackOfs(5)),
                                   P.GetIntStack(StackOfs(4))};
  EXPECT_EQ(time, (std::vector<Int64>{13, 14, 15, 16}));
}

TEST_F(MachineProcTest, NowStopAndLastError) {
  Call(13, {});
  // The time is moved out of the result register at once, because the following instructions load
  // other values there.
  A.Op("FltRegToReg", rgRes, rgBX);
  A.Op("StrCodeToReg", rgRes);
  A.Text("сбой");
  // Setting procedure 24 stores the text of the result register as the last error. The register is
  // then overwritten with another text, so reading "сбой" back proves that it came from the store.
  A.Op("SetResult", 24, Packed(0, 0));
  A.Op("StrCodeToReg", rgRes);
  A.Text("иное");
  Call(24, {});
  A.Op("StrRegToReg", rgRes, rgCX);
  Call(19, {});
  A.Op("IntCodeToReg", rgDX);
  A.Int(7);  // not reached: the run stops after the stop procedure
  const double before = plat::Now();
  Load();
  P.ExecCode();
  // Times count in days, so 1 / SecsPerDay allows one second on either side of the moments taken
  // around the run.
  EXPECT_GE(P.GetFltReg(rgBX), before - 1.0 / plat::SecsPerDay);
  EXPECT_LE(P.GetFltReg(rgBX), plat::Now() + 1.0 / plat::SecsPerDay);
  EXPECT_STREQ(P.GetStrReg(rgCX), "сбой");
  EXPECT_EQ(P.GetIntReg(rgDX), 0);
}

TEST_F(MachineProcTest, MessagesGoToTheHookWithTheirStyleAndNeverWait) {
  std::vector<std::tuple<AnsiString, AnsiString, Integer>> shown;
  P.OnMessageBox = [&](TProcessor*, const AnsiString& text, const AnsiString& caption, Integer style) {
    shown.emplace_back(text, caption, style);
  };
  // Without a third argument the style is 64, and a given 48 is kept; 4096 is added in both cases,
  // so the hook sees 4160 and 4144.
  Call(3, {"текст", "заголовок"});
  Call(3, {"внимание", "", Int64{48}});
  Load();
  P.ExecCode();
  using T = std::tuple<AnsiString, AnsiString, Integer>;
  EXPECT_EQ(shown, (std::vector<T>{T{"текст", "заголовок", 64 + 4096}, T{"внимание", "", 48 + 4096}}));
}

TEST_F(MachineProcTest, ClassInstancesHaveTypedMembersAndOwnValues) {
  // Class 11 declares three members, whose type codes 1, 3 and 4 come out below as an integer, a
  // text and an object. Class 12 has none.
  A.Classes = {{11, {1, 3, 4}}, {12, {}}};
  Call(33, {Int64{11}});
  A.Op("PtrRegToReg", rgRes, rgBX);
  // Member instructions act on the current object, so the new instance has to be selected before
  // the first write.
  A.Op("ObjFromReg", rgBX);
  // Members 1, 2 and 3 are the instance's own text, integer and float, which its cast view shows.
  // Declared members start at 9, so 9 and 10 are Var(0) and Var(1), while 12 lies one past the
  // last of the three and its write must change nothing.
  const struct {
    Integer Member;
    TArg Value;
  } writes[] = {{1, "своё"}, {2, Int64{7}}, {3, 2.5}, {9, Int64{41}}, {10, "член"}, {12, Int64{99}}};
  for (const auto& w : writes) {
    if (auto* i = std::get_if<Int64>(&w.Value)) {
      A.Op("IntCodeToReg", rgRes);
      A.Int(*i);
    } else if (auto* f = std::get_if<double>(&w.Value)) {
      A.Op("FltCodeToReg", rgRes);
      A.Flt(*f);
    } else {
      A.Op("StrCodeToReg", rgRes);
      A.Text(std::get<const char*>(w.Value));
    }
    A.Op("SetResult", w.Member, Packed(11, 0));
  }
  // -3 is a marker: a read that finds no member leaves the result register alone, so the marker
  // must survive both reads and arrive in CX.
  A.Op("IntCodeToReg", rgRes);
  A.Int(-3);
  A.Op("GetResult", 4, Packed(11, 0));   // no such member: the register stays
  A.Op("GetResult", 12, Packed(11, 0));  // beyond the members
  A.Op("IntRegToReg", rgRes, rgCX);
  A.Op("GetResult", 10, Packed(11, 0));
  A.Op("StrRegToReg", rgRes, rgDX);
  Call(33, {Int64{13}});  // a class the image does not declare
  A.Op("PtrRegToReg", rgRes, rgSI);
  Load();
  P.ExecCode();
  // The register holds an untyped pointer, which goes back to TObject first; the dynamic cast then
  // checks the real class and gives null for another one.
  auto* instance = dynamic_cast<TABLClass*>(static_cast<TObject*>(P.GetPtrReg(rgBX)));
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->VarCount(), 3);
  EXPECT_EQ(instance->Var(0).ValType(), vtInt);
  EXPECT_EQ(instance->Var(0).IntVal, 41);
  EXPECT_EQ(instance->Var(1).ValType(), vtChars);
  EXPECT_STREQ(instance->Var(1).StrVal.AsAnsiChar(), "член");
  EXPECT_EQ(instance->Var(2).ValType(), vtObj);
  // Member 11 was never written, so this is the starting value of an object member.
  EXPECT_EQ(instance->Var(2).PtrVal, nullptr);
  EXPECT_EQ(P.GetIntReg(rgCX), -3);
  EXPECT_STREQ(P.GetStrReg(rgDX), "член");
  EXPECT_EQ(P.GetPtrReg(rgSI), nullptr);
  // The casts see the instance's own values.
  plat::TComPtr<IABLCastType> view = P.CastTypeOf(instance);
  ASSERT_TRUE(view);
  TText text;
  view->_StrVal(&text);
  EXPECT_STREQ(text.AsAnsiChar(), "своё");
  EXPECT_EQ(view->_IntVal(), 7);
  EXPECT_DOUBLE_EQ(view->_FltVal(), 2.5);
  EXPECT_EQ(view->_IsText(), 0);
  EXPECT_EQ(view->_AddRef(), 1);
  EXPECT_EQ(view->_Release(), 0);
}

TEST_F(MachineProcTest, FreeingObjectsClearsBothVariables) {
  A.Classes = {{11, {}}};
  for (Integer reg : {rgBX, rgCX}) {
    Call(33, {Int64{11}});
    // The identifier is still on the stack after the call. Popping it leaves the two object
    // pointers side by side, as the freeing call with two parameters expects; otherwise an
    // identifier would be taken for an object.
    A.Op("PopIntReg", rgDX);  // the class identifier
    A.Op("PtrRegToReg", rgRes, reg);
    A.Op("PushPtrReg", rgRes);
  }
  A.Op("GetResult", 21, Packed(0, 2));
  Load();
  P.ExecCode();
  EXPECT_EQ(P.GetPtrStack(StackOfs(0)), nullptr);
  EXPECT_EQ(P.GetPtrStack(StackOfs(1)), nullptr);
  // Freeing clears the stack slots passed to it but not other copies. The registers still hold the
  // old addresses, which are looked up here and must not be dereferenced.
  for (Integer reg : {rgBX, rgCX}) {
    EXPECT_NE(P.GetPtrReg(reg), nullptr);
    EXPECT_FALSE(P.Objects().Contains(static_cast<TObject*>(P.GetPtrReg(reg))));
  }
}

TEST_F(MachineProcTest, FreeingAnUnknownPointerIsAScriptError) {
  A.Op("PushPtrCode");
  // No object is registered at this address, so the machine has to refuse it instead of freeing
  // it.
  A.Int(0x1234);
  A.Op("GetResult", 21, Packed(0, 1));
  Load();
  EXPECT_THROW(P.ExecCode(), ELastABLException);
}

// An automation object the system registers for the test; it notes its end.
class TTestAutoObject : public plat::TInterfaced<plat::TInterfacedObject, plat::TDispatchStub<>> {
 public:
  explicit TTestAutoObject(bool* gone) : FGone(gone) {}
  // The flag belongs to the test and must outlive the object, since the destructor writes through
  // the pointer.
  ~TTestAutoObject() override { *FGone = true; }

 private:
  bool* FGone = nullptr;
};

TEST_F(MachineProcTest, AutomationObjectsComeOnlyFromRegisteredClasses) {
  bool gone = false;
  // Registration is not tied to P, so a test that registers a class also removes it at its end;
  // the factory here refers to a local variable that is gone afterwards.
  plat::RegisterAutoObject("Test.Object", [&] {
    return plat::TComPtr<plat::IDispatch>(plat::Construct<TTestAutoObject>(&gone));
  });
  Call(20, {"Test.Object"});
  Load();
  P.ExecCode();
  auto* wrapper = dynamic_cast<TABLOleObject*>(static_cast<TObject*>(P.PtrResult()));
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(wrapper->Intf(), nullptr);
  EXPECT_FALSE(wrapper->OnClient());
  EXPECT_TRUE(P.Objects().Contains(wrapper));
  // AddRefObj works on the current object, so the wrapper is selected first. The two added
  // references must not keep the automation object alive past the run.
  P.Obj = wrapper;
  P.AddRefObj();
  P.AddRefObj();
  EXPECT_EQ(wrapper->ExtraRefs(), 2);
  // The run is ended here, ahead of TearDown, so that the destructor's flag can be checked while
  // the local still exists.
  P.DoneProcess();
  EXPECT_TRUE(gone) << "the wrapper goes with its segment at the end of the run, with every reference it took";
  plat::UnregisterAutoObject("Test.Object");
}

TEST_F(MachineProcTest, CreatingAnUnknownOrUnnamedClassFails) {
  EXPECT_EQ(FailOne(20, {"Shell.Application"}), "Внешние объекты на сервере не поддерживаются: Shell.Application");
}

TEST_F(MachineProcTest, CreatingWithoutAnIdentifierFails) {
  EXPECT_EQ(FailOne(20, {}), "Идентификатор класса отсутствует");
}

// A processor whose wrappers live on a client: calls land in ClientCall.
class TClientObject : public TABLOleObject {
 public:
  using TABLOleObject::TABLOleObject;
  void CreateOnClient(const char* progID) override { Log.push_back(AnsiString("create ") + progID); }
  // Mode 3 is a read and mode 4 a write. A read answers its first parameter plus one, so 41 coming
  // back as 42 shows that both the argument and the answer passed through.
  void ClientCall(TProcessor* p, const char* name, Integer paramCount, Integer mode) override {
    Log.push_back(AnsiString(name) + " " + std::to_string(paramCount) + " " + std::to_string(mode));
    if (mode == 3) p->SetIntResult(p->GetIntParam(0) + 1);
  }
  // The processor creates the wrappers itself, so the test reaches their calls through one shared
  // log, which it clears before use.
  static inline std::vector<AnsiString> Log;
};

class TClientProcessor : public TProcessor {
 public:
  // The machine asks this method for its wrappers, so overriding it is enough to route member
  // calls to the logging class.
  TABLOleObject* CreateOleObject(bool onClient) override { return new TClientObject(onClient); }
};

TEST(MachineOleCalls, ClientObjectsReceiveMemberCallsByName) {
  TClientObject::Log.clear();
  TAblAssembler a;
  // A member instruction carries an index into this table: 0 calls "Value" and 1 calls "Visible".
  a.Strings = {"Value", "Visible"};
  a.Op("PushIntCode");
  // This is the second parameter, pushed first; 1 asks for an object on the client, and the log
  // then starts with the create call.
  a.Int(1);
  a.Op("PushStrCode");
  a.Text("Excel.Sheet");
  a.Op("GetResult", 20, Packed(0, 2));
  a.Op("PtrRegToReg", rgRes, rgBX);
  a.Op("ObjFromReg", rgBX);
  a.Op("PushIntCode");
  a.Int(41);
  a.Op("GetResult", 0, Packed(5, 1));
  a.Op("IntRegToReg", rgRes, rgCX);
  a.Op("GetResult", 1, Packed(5, 0));  // a getter without parameters
  // The value to write travels in the result register and is not counted as a parameter, hence
  // "Visible 0 4".
  a.Op("SetResult", 1, Packed(5, 0));
  auto seg = a.Segment(9);
  TClientProcessor p;
  p.SetCode(seg.get());
  ASSERT_TRUE(p.InitProcess());
  p.ExecCode();
  EXPECT_EQ(p.GetIntReg(rgCX), 42);
  EXPECT_EQ(TClientObject::Log,
            (std::vector<AnsiString>{"create Excel.Sheet", "Value 1 3", "Visible 0 3", "Visible 0 4"}));
  p.DoneProcess();
}

// An automation object with a few late-bound members: Add(int, float)
// answers their sum and changes both arguments, Flag reads true, Name is a
// text property, Child answers another object, Money a currency amount.
class TTestDispatch : public plat::TInterfaced<plat::TInterfacedObject, plat::IDispatch> {
 public:
  plat::HRESULT GetTypeInfoCount(Integer* count) override { return plat::E_NOTIMPL; }
  plat::HRESULT GetTypeInfo(Integer, Integer, plat::ITypeInfo**) override { return plat::E_NOTIMPL; }
  // An identifier is the name's place in the table plus one, so "Add" is 1 and "Money" is 5. Other
  // names fail, which the script sees as an error.
  plat::HRESULT GetIDsOfNames(const plat::TGUID&, const plat::WideString* names, Integer, Integer,
                              Integer* ids) override {
    static const std::u16string known[] = {u"Add", u"Flag", u"Name", u"Child", u"Money"};
    for (Integer i = 0; i < 5; ++i)
      if (*names == known[i]) return *ids = i + 1, plat::S_OK;
    return plat::E_FAIL;
  }
  plat::HRESULT Invoke(Integer id, const plat::TGUID&, Integer, Word flags, void* params, void* result, void*,
                       Integer*) override {
    auto& p = *static_cast<plat::TDispParams*>(params);
    auto& r = *static_cast<plat::TVariant*>(result);
    // An entry is identifier/flags/argument count: "1/3/2" is Add called with the method and
    // property-get flags together and two arguments.
    Calls.push_back(std::to_string(id) + "/" + std::to_string(flags) + "/" + std::to_string(p.ArgCount));
    switch (id) {
      case 1: {
        if (p.ArgCount != 2 || p.Args[0].VType != plat::varInteger || p.Args[1].VType != plat::varDouble)
          return plat::E_FAIL;
        // Both arguments come by reference, in the order of the call. The sum is taken before they
        // change: 40 + 1.5 is cut to 41, then the integer becomes 41 and the float 3.0.
        auto& i = *static_cast<Integer*>(p.Args[0].Ref);
        auto& f = *static_cast<double*>(p.Args[1].Ref);
        r = plat::TVariant(static_cast<Integer>(i + f));
        i += 1;
        f *= 2;
        break;
      }
      case 2: r = plat::TVariant(true); break;
      case 3:
        // On a property write the new value is the last argument.
        if (flags == plat::DISPATCH_PROPERTYPUT) Name = *static_cast<AnsiString*>(p.Args[p.ArgCount - 1].Ref);
        else r = plat::TVariant(Name);
        break;
      case 4: r = plat::TVariant(static_cast<plat::IDispatch*>(plat::Construct<TTestDispatch>())); break;
      // A raw currency amount counts ten-thousandths, so 125000 is 12.5.
      case 5: r = plat::TVariant(plat::Currency::FromRaw(125000)); break;
      default: return plat::E_FAIL;
    }
    return plat::S_OK;
  }
  AnsiString Name;
  std::vector<AnsiString> Calls;
};

TEST_F(MachineProcTest, ServerAutomationMembersAreCalledLateBound) {
  // This plain pointer holds no reference. The object lives through its wrapper, so its name and
  // calls are checked before DoneProcess.
  TTestDispatch* object = nullptr;
  plat::RegisterAutoObject("Test.Members", [&] {
    object = plat::Construct<TTestDispatch>();
    return plat::TComPtr<plat::IDispatch>(object);
  });
  A.Strings = {"Add", "Flag", "Name", "Child", "Money", "Missing"};
  Call(20, {"Test.Members"});
  A.Op("PtrRegToReg", rgRes, rgBX);
  A.Op("ObjFromReg", rgBX);
  A.Op("PushFltCode");
  A.Flt(1.5);
  A.Op("PushIntCode");
  A.Int(40);
  // The class name is in slot 0, 1.5 in slot 1 and 40 in slot 2; the changed numbers are read from
  // those slots after the run.
  A.Op("GetResult", 0, Packed(5, 2));  // Add(40, 1.5)
  A.Op("IntRegToReg", rgRes, rgCX);
  A.Op("GetResult", 1, Packed(5, 0));
  A.Op("IntRegToReg", rgRes, rgDX);
  A.Op("StrCodeToReg", rgRes);
  A.Text("имя");
  A.Op("SetResult", 2, Packed(5, 0));
  A.Op("GetResult", 2, Packed(5, 0));
  A.Op("StrRegToReg", rgRes, rgSI);
  A.Op("GetResult", 4, Packed(5, 0));
  A.Op("FltRegToReg", rgRes, rgDI);
  // Child is called last so that its wrapper is still in the result register when PtrResult reads
  // it.
  A.Op("GetResult", 3, Packed(5, 0));
  Load();
  P.ExecCode();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(P.GetIntReg(rgCX), 41);
  EXPECT_EQ(P.GetIntStack(StackOfs(2)), 41) << "numbers changed by the callee reach the script";
  EXPECT_DOUBLE_EQ(P.GetFltStack(StackOfs(1)), 3.0);
  EXPECT_EQ(P.GetIntReg(rgDX), 1);
  EXPECT_STREQ(P.GetStrReg(rgSI), "имя");
  EXPECT_EQ(object->Name, "имя");
  EXPECT_DOUBLE_EQ(P.GetFltReg(rgDI), 12.5);
  auto* child = dynamic_cast<TABLOleObject*>(static_cast<TObject*>(P.PtrResult()));
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(P.Objects().Contains(child));
  EXPECT_EQ(object->Calls, (std::vector<AnsiString>{"1/3/2", "2/3/0", "3/4/1", "3/3/0", "5/3/0", "4/3/0"}));
  P.DoneProcess();
  plat::UnregisterAutoObject("Test.Members");
}

// Compiled programs create automation objects through the machine's own
// procedure and reach their members by name.
TEST(MachineOleCalls, ProgramsCreateObjectsAndFailWithoutOne) {
  plat::RegisterAutoObject("Test.Compiled", [] { return plat::TComPtr<plat::IDispatch>(plat::Construct<TTestDispatch>()); });
  // The code belongs to the compiler, which is declared before the processor and so outlives it.
  // Execute takes the place of the separate InitProcess and ExecCode calls of the other tests.
  auto run = [](const char* text) -> AnsiString {
    TCompiler c;
    c.CompileText(text, 0, false);
    TProcessor p;
    p.SetCode(c.Code());
    try {
      p.Execute();
    } catch (const ELastABLException& e) {
      return "error: " + e.Message();
    }
    return "ran";
  };
  // The program raises an error itself when the name does not read back as 'x', so "ran" also
  // proves the write and the read.
  EXPECT_ANSI_EQ("ran", run("var o: oleobject; begin o := CreateOleObject('Test.Compiled'); if o.Flag then o.Name := 'x'; "
                            "if o.Name <> 'x' then raise 'no member'; end"));
  // No variable holds the objects in this chain: each call works on the answer of the one before
  // it, and a true Flag compares equal to 1.
  EXPECT_ANSI_EQ("ran", run("begin if CreateOleObject('Test.Compiled').Child.Flag <> 1 then raise 'no chain'; end"));
  // A call without arguments compiles; the missing identifier is found when the program runs.
  EXPECT_ANSI_EQ("error: Идентификатор класса отсутствует", run("var o: oleobject; begin o := CreateOleObject; end"));
  const AnsiString unknown = run("var o: oleobject; begin o := CreateOleObject('No.Such.Class'); end");
  EXPECT_ANSI_EQ("error: Внешние объекты на сервере не поддерживаются: No.Such.Class", unknown);
  plat::UnregisterAutoObject("Test.Compiled");
}

TEST_F(MachineProcTest, UnknownAutomationMembersAreScriptErrors) {
  plat::RegisterAutoObject("Test.Unknown", [] { return plat::TComPtr<plat::IDispatch>(plat::Construct<TTestDispatch>()); });
  A.Strings = {"Missing"};
  Call(20, {"Test.Unknown"});
  A.Op("PtrRegToReg", rgRes, rgBX);
  A.Op("ObjFromReg", rgBX);
  // Index 0 names "Missing", which the object does not know, so the failed name lookup must end
  // the run as a script error.
  A.Op("GetResult", 0, Packed(5, 0));
  Load();
  EXPECT_THROW(P.ExecCode(), ELastABLException);
  plat::UnregisterAutoObject("Test.Unknown");
}

}  // namespace
}  // namespace qrv::abl
