/*
 * Drives TParamProcessor through IProcessor with no script machine behind it: the arguments, the
 * result, the caller's pointers and the interfaces it answers to. Argument slots exist once
 * CheckParamCount has made them, so tests that need working slots call it first. ObjectParam and
 * ObjectParamAs then read slots as objects, under the TFrameObjects mode given at construction.
 * The fixture at the end runs TParamMapper and TParamChecker over a Members relation and reads
 * back the Params column they write.
 */
#include "ParamProcessor.h"

#include <gtest/gtest.h>

#include "DataList.h"
#include "FakeClientSession.h"
#include "PrintAnsi.h"
#include "ScriptArgs.h"

using namespace qrv;

namespace {

TComPtr<IProcessor> NewProcessor(IClientSession* session = nullptr) {
  return TComPtr<IProcessor>(plat::Construct<TParamProcessor>(session));
}

// CheckParamCount is not called here, so the list is empty and index 0 is outside it just as -1
// and 1 are.
TEST(ParamProcessorTest, ArgumentsOutsideTheListAnswerNeutrallyAndTakeNoWrites) {
  TComPtr<IProcessor> p = NewProcessor();
  for (Integer index : {-1, 0, 1}) {
    SCOPED_TRACE(index);
    p->SetIntParam(index, 5);
    p->SetFltParam(index, 2.5);
    p->SetPtrParam(index, &index);
    EXPECT_EQ(0, p->GetParamType(index));
    EXPECT_EQ(0, p->GetIntParam(index));
    EXPECT_EQ(0.0, p->GetFltParam(index));
    EXPECT_EQ(nullptr, p->GetPtrParam(index));
    // Pointers are compared: GetStrParam falls back to the very text object PushStrParam returns,
    // so the caller gets a usable text instead of null.
    EXPECT_EQ(p->PushStrParam(), p->GetStrParam(index)) << "the spare text stands in";
  }
}

TEST(ParamProcessorTest, CheckParamCountAlwaysGivesFreshArguments) {
  TComPtr<IProcessor> p = NewProcessor();
  p->CheckParamCount(2);
  p->SetIntParam(0, 7);
  p->GetStrParam(1)->Assign("текст");
  int marker = 0;
  p->SetPtrParam(1, &marker);
  EXPECT_EQ(7, p->GetIntParam(0));
  EXPECT_EQ("текст", p->GetStrParam(1)->AsAnsiString());

  // The same count is asked for again, so the slots must be reset even when the size does not
  // change; otherwise the 7 and the text would leak into the next call.
  p->CheckParamCount(2);
  EXPECT_EQ(0, p->GetIntParam(0));
  EXPECT_TRUE(p->GetStrParam(1)->IsEmpty());
  EXPECT_EQ(nullptr, p->GetPtrParam(1));
  // An existing slot has a text of its own, distinct from the spare one.
  EXPECT_NE(p->PushStrParam(), p->GetStrParam(1));

  p->CheckParamCount(-3);
  EXPECT_EQ(p->PushStrParam(), p->GetStrParam(0)) << "no arguments for a negative count";
}

TEST(ParamProcessorTest, ClearResultEmptiesEveryPartOfTheResult) {
  TComPtr<IProcessor> p = NewProcessor();
  p->GetStrResult()->Assign("ответ");
  p->SetIntResult(3);
  p->SetFltResult(1.5);
  p->SetPtrResult(p.Get());
  p->ClearResult();
  EXPECT_TRUE(p->GetStrResult()->IsEmpty());
  EXPECT_EQ(0, p->GetIntResult());
  EXPECT_EQ(0.0, p->GetFltResult());
  EXPECT_EQ(nullptr, p->GetPtrResult());
  EXPECT_EQ(0, p->GetResultType());
}

TEST(ParamProcessorTest, BoolResultReadsAndWritesTheIntegerResult) {
  TComPtr<IProcessor> p = NewProcessor();
  struct Case {
    NativeInt Int;
    bool Expected;
  };
  // 1LL << 40 has its low 32 bits clear, so it would read as false if the result were cut to 32
  // bits before the test.
  for (Case c : {Case{0, false}, Case{1, true}, Case{-5, true}, Case{1LL << 40, true}}) {
    p->SetIntResult(c.Int);
    EXPECT_EQ(c.Expected, p->GetBoolRes() != 0) << c.Int;
  }
  // A true value is stored as 1 whatever non-zero number came in, here -1.
  p->SetBoolRes(-1);
  EXPECT_EQ(1, p->GetIntResult());
  p->SetBoolRes(0);
  EXPECT_EQ(0, p->GetIntResult());
}

TEST(ParamProcessorTest, SessionObjectAndInfoAreTheCallersAndMachineOperationsAreNeutral) {
  TComPtr<qrvtest::TFakeClientSession> session(plat::Construct<qrvtest::TFakeClientSession>());
  TComPtr<IProcessor> p = NewProcessor(session.Get());
  EXPECT_EQ(static_cast<IClientSession*>(session.Get()), p->GetSession().Get());
  int object = 0, info = 0;
  p->SetObj(&object);
  p->SetInfo(&info);
  EXPECT_EQ(&object, p->GetObj());
  EXPECT_EQ(&info, p->GetInfo());

  TComPtr<IProcessor> child;
  EXPECT_EQ(0, p->CreateChildProcessor(child));
  EXPECT_FALSE(child);
  EXPECT_EQ(0, p->PopInt());
  EXPECT_EQ(0.0, p->PopFlt());
  EXPECT_EQ(AnsiString(), p->GetMainStrResult());
  EXPECT_EQ(p->PushStrParam(), p->PopStrParam());
  p->GetResult(1, 2, 3);  // no machine behind: nothing happens
}

TEST(ParamProcessorTest, AnswersOnlyTheWholeFrameItsObjectsAndIInterface) {
  TComPtr<IProcessor> p = NewProcessor();
  void* obj = nullptr;
  for (const TGUID& iid : {IProcessor::IID, plat::IInterface::IID, IScriptObjects::IID}) {
    EXPECT_EQ(plat::S_OK, p->QueryInterface(iid, &obj));
    // A successful QueryInterface adds a reference; it is given back here so that p still holds
    // the last one.
    p->_Release();
  }
  EXPECT_EQ(plat::E_NOINTERFACE, p->QueryInterface(IScriptParams::IID, &obj));
  EXPECT_EQ(plat::E_NOINTERFACE, p->QueryInterface(IScriptResult::IID, &obj));
}

// A frame whose slots carry numbers (the date a member is computed for goes
// in as one) vouches for no object: a module reading an object argument
// from it gets the script error, never a cast of that number or address.
// A frame whose builder placed its own objects gives them back.
TEST(ParamProcessorTest, ObjectArgumentsAreWhatTheBuilderVouchesFor) {
  TDataList* list = plat::Construct<TDataList>("Список");
  const Pointer date = reinterpret_cast<Pointer>(static_cast<NativeInt>(20260101));
  for (TFrameObjects objects : {TFrameObjects::None, TFrameObjects::Placed}) {
    const bool placed = objects == TFrameObjects::Placed;
    SCOPED_TRACE(placed ? "placed" : "none");
    TComPtr<IProcessor> p(plat::Construct<TParamProcessor>(nullptr, objects));
    p->CheckParamCount(3);
    // Slot 1 holds the list or a bare number depending on the pass. Slot 2 holds the real list in
    // both, so the None pass shows that even a valid address is refused.
    p->SetPtrParam(1, placed ? Pointer{list} : date);
    p->SetPtrParam(2, list);
    // Slot 0 was left unset: null reads as null in both modes, without the script error.
    EXPECT_EQ(nullptr, ObjectParam(p.Get(), 0));
    for (Integer index : {1, 2}) {
      SCOPED_TRACE(index);
      try {
        // In the None pass this call throws before anything is compared, and control goes to the
        // catch; in the Placed pass the catch must not be reached.
        EXPECT_EQ(list, ObjectParamAs<TDataList>(p.Get(), index));
        EXPECT_TRUE(placed) << "an object argument was trusted";
      } catch (const std::exception& e) {
        EXPECT_FALSE(placed);
        EXPECT_STREQ(BadObjectRefText, e.what());
      }
    }
  }
  plat::Free(list);
}

// The members relation with the member row being written.
class ParamMapperTest : public testing::Test {
 protected:
  void SetUp() override {
    Members = plat::Construct<TDataList>("Members");
    Members->AddSectors({NewSector("Ident", sdtChar, 32), NewSector("Params", sdtInt)});
    Members->Open();
  }
  void TearDown() override { plat::Free(Members); }

  struct TParam {
    const char* Name;
    Integer Type;
  };
  Integer Map(IParamMapper* mapper, std::initializer_list<TParam> params) {
    // MapParam writes into the current row, so one is appended first, and Params is read before
    // Post ends the edit. A new row per call keeps the mapper's answer out of the checker's.
    Members->Append();
    for (const TParam& p : params) mapper->MapParam(p.Name, p.Type);
    Integer result = Members->SearchSector("Params", -1)->Get_AsInteger();
    Members->Post();
    return result;
  }

  TDataList* Members = nullptr;
};

TEST_F(ParamMapperTest, MapperAndCheckerMarkTheParamsColumn) {
  struct Case {
    const char* What;
    std::initializer_list<TParam> Params;
    Integer Mapper, Checker;
  };
  // The mapper gives the 1-based place of the date (number, date, number is 2) or, with no date,
  // minus the count (two numbers are -2). The checker gives -1 for two or more plain names; the
  // bracketed row gets 1 from it, the same as a single parameter, while the mapper still counts
  // both names.
  const Case cases[] = {
      {"number, date, number", {{"A", 1}, {"D", 2400}, {"B", 1}}, 2, -1},
      {"number, number", {{"A", 1}, {"B", 1}}, -2, -1},
      {"a single date", {{"D", 2400}}, 1, 1},
      {"number, then a bracketed name", {{"A", 1}, {"[B]", 1}}, -2, 1},
      {"no parameters", {}, 0, 0},
      {"date first", {{"D", 2400}, {"A", 1}}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TParamMapper mapper(Members);
    EXPECT_EQ(c.Mapper, Map(&mapper, c.Params));
    TComPtr<IParamMapper> checker(plat::Construct<TParamChecker>(Members));
    EXPECT_EQ(c.Checker, Map(checker.Get(), c.Params));
  }
}

TEST_F(ParamMapperTest, MapperIsNotCounted) {
  TParamMapper mapper(Members);
  // Starts out non-null so that the null check below proves the refusal cleared it.
  void* obj = &mapper;
  EXPECT_EQ(plat::E_NOINTERFACE, mapper.QueryInterface(IParamMapper::IID, &obj));
  EXPECT_EQ(nullptr, obj);
  // Counts of 0 mean that passing the mapper as an interface cannot free it, which a mapper on the
  // stack depends on.
  EXPECT_EQ(0, mapper._AddRef());
  EXPECT_EQ(0, mapper._Release());
}

}  // namespace
