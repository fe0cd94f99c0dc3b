// The processor as hosts and modules see it: the interface and its
// counting, the parameters of nested external calls, write-back into the
// caller's slots, the main program's parameters and result, objects put
// back where they came from, child processors and code from a stream.
#include "ProcessorItf.h"

#include "ABLErrors.h"
#include "AblAssembler.h"
#include "ComStream.h"
#include "SrvUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qrv::abl {
namespace {

using test::Packed;
using test::StackOfs;
using test::TAblAssembler;

// The fixture owns the assembled segment and the processor that runs it. A test assembles into A,
// sets its host handlers on P, calls Load, then runs the code. P is a plain member, so no
// reference count decides its lifetime.
class HostTest : public testing::Test {
 protected:
  // Assigning Seg destroys the previous segment before P is given the new one, so a test that
  // loads more than once must end its run with DoneProcess first. A failed ASSERT here leaves only
  // Load, not the test that called it.
  void Load() {
    Seg = A.Segment(9);
    P.SetCode(Seg.get());
    ASSERT_TRUE(P.InitProcess());
  }
  // Runs after tests that have already ended their run and after tests that started none, so it
  // relies on DoneProcess accepting an idle processor.
  void TearDown() override { P.DoneProcess(); }

  TAblAssembler A;
  TProcessor P;
  std::unique_ptr<TSegmentStream> Seg;
};

TEST_F(HostTest, InterfaceAnswersItsChainAndOwnedProcessorsIgnoreCounting) {
  IProcessor* itf = P.Itf();
  for (const plat::TGUID& iid : {IProcessor::IID, IScriptParams::IID, IScriptResult::IID, plat::IInterface::IID}) {
    // The references obtained in this loop are not released, which is harmless only because P
    // ignores counting. All four identifiers must give the same pointer, as they name one
    // inheritance chain.
    void* obj = nullptr;
    EXPECT_EQ(itf->QueryInterface(iid, &obj), plat::S_OK);
    EXPECT_EQ(obj, static_cast<void*>(itf));
  }
  void* other = nullptr;
  EXPECT_EQ(itf->QueryInterface(IABLCastType::IID, &other), plat::E_NOINTERFACE);
  plat::TComPtr<IProcessor> viaObject;
  EXPECT_TRUE(P.GetInterface(IProcessor::IID, viaObject.PPV()));
  EXPECT_EQ(viaObject.Get(), itf);
  // Both calls answer 0 for an uncounted processor; if _Release acted on a count, viaObject going
  // out of scope could destroy a member of the fixture.
  EXPECT_EQ(itf->_AddRef(), 0);
  EXPECT_EQ(itf->_Release(), 0);
}

TEST(HostLifetime, CountedProcessorGoesWithTheLastReference) {
  const Integer before = TProcessor::InstanceCount();
  {
    // With no owner and true as the second argument the processor is counted, so ref alone keeps
    // it alive and the closing brace must bring InstanceCount back to its earlier value.
    plat::TComPtr<IProcessor> ref(plat::Construct<TProcessor>(nullptr, true)->Itf());
    EXPECT_EQ(TProcessor::InstanceCount(), before + 1);
  }
  EXPECT_EQ(TProcessor::InstanceCount(), before);
}

// Parameter numbers count from the last value pushed, and each external call sees only as many as
// its own count. Member 1 has three, the nested member 2 has two, and the outer count must be back
// in force when the nested call returns.
TEST_F(HostTest, NestedCallsKeepTheirOwnParameterCounts) {
  // The script pushes 30, 20, 10 (10 last: parameter 0) and asks member 1.
  for (Int64 v : {30, 20, 10}) {
    A.Op("PushIntCode");
    A.Int(v);
  }
  // Packed holds the object type and the parameter count: here type 7 with 3 parameters, which
  // reach the handler as objType and count.
  A.Op("GetResult", 1, Packed(7, 3));
  A.Op("IntRegToReg", rgRes, rgBX);
  std::vector<Int64> seen;
  P.OnGetExternalResult = [&](TProcessor* p, Integer index, Word objType, Word count) {
    IProcessor* itf = p->Itf();
    if (index == 1) {
      seen.push_back(itf->GetIntParam(0));
      seen.push_back(itf->GetIntParam(2));
      itf->PushInt(2);
      itf->PushInt(1);
      itf->GetResult(2, objType, 2);  // a nested call with two parameters
      // A call leaves its parameters on the stack, so the host takes off the two values it pushed
      // before it reads its own parameter 2 again, which is 30 as before.
      itf->PopInt();
      itf->PopInt();
      seen.push_back(itf->GetIntParam(2));
      itf->SetIntResult(itf->GetIntResult() + 100);
    } else {
      seen.push_back(itf->GetIntParam(1));
      // The nested call has parameters 0 and 1 only, so number 2 reads as 0 with type 0 instead of
      // reaching the outer call's values lying below.
      seen.push_back(itf->GetIntParam(2));
      seen.push_back(itf->GetParamType(2));
      itf->SetIntResult(count);
    }
  };
  Load();
  P.ExecCode();
  EXPECT_EQ(seen, (std::vector<Int64>{10, 30, 2, 0, 0, 30}));
  // The nested call returns its count, 2, and the outer handler adds 100, giving 102.
  EXPECT_EQ(P.GetIntReg(rgBX), 102);
  // StackTop is the index of the last used slot: 30, 20 and 10 still occupy slots 0 to 2.
  EXPECT_EQ(P.StackTop(), 2) << "the caller drops its parameters itself";
}

TEST_F(HostTest, ParametersWriteBackIntoTheCallersSlots) {
  A.Op("PushStrCode");
  A.Text("текст");
  A.Op("PushIntCode");
  A.Int(1);
  A.Op("GetResult", 0, Packed(1000, 2));
  P.OnGetExternalResult = [&](TProcessor* p, Integer, Word, Word) {
    IProcessor* itf = p->Itf();
    itf->SetIntParam(0, 99);
    // The slot holds a number beside its text: the write stores 5 and leaves both the type vtChars
    // and the text alone, as the checks after the run show.
    itf->SetIntParam(1, 5);  // a text parameter keeps its type
    itf->GetStrParam(1)->Assign("ответ");
    // A number outside the call's parameters yields a spare text instead of null, so a host may
    // write to it without harm. The same object serves every such request here and is emptied on
    // the way, which is why "lost" is gone afterwards.
    TText* spare = itf->GetStrParam(7);
    spare->Assign("lost");
    EXPECT_EQ(itf->GetStrParam(-1), spare);
    EXPECT_TRUE(itf->GetStrParam(-1)->IsEmpty());
    EXPECT_EQ(itf->GetIntParam(2), 0);
    EXPECT_EQ(itf->GetPtrParam(5), nullptr);
    EXPECT_EQ(itf->GetParamType(0), 1);
  };
  Load();
  P.ExecCode();
  // The text was pushed first and lies in slot 0, the number in slot 1, so parameter 0 is slot 1
  // and parameter 1 is slot 0.
  EXPECT_EQ(P.GetIntStack(StackOfs(1)), 99);
  EXPECT_EQ(P.Stack()[0].ValType(), vtChars);
  EXPECT_STREQ(P.GetStrStack(StackOfs(0)), "ответ");
  EXPECT_EQ(P.GetIntStack(StackOfs(0)), 5);
}

TEST_F(HostTest, UnservedCallsLeaveTheResultAndLastErrorIsSettable) {
  A.Op("IntCodeToReg", rgRes);
  A.Int(4);
  A.Op("GetResult", 3, Packed(1000, 0));
  A.Op("GetResult", 3, Packed(11, 0));  // a script class member without an object
  // The 4 is saved in rgBX because the next instruction overwrites rgRes with the text.
  A.Op("IntRegToReg", rgRes, rgBX);
  A.Op("StrCodeToReg", rgRes);
  A.Text("своя ошибка");
  // Member 24 of object type 0 takes the text waiting in rgRes and makes it the last exception.
  A.Op("SetResult", 24, Packed(0, 1));
  Load();
  P.ExecCode();
  EXPECT_EQ(P.GetIntReg(rgBX), 4);
  EXPECT_EQ(P.LastException(), "своя ошибка");
  // The interface writes true as -1 while the machine stores 1, so the same result reads as 1
  // through GetIntResult and as -1 through GetBoolRes.
  P.Itf()->SetBoolRes(-1);
  EXPECT_EQ(P.Itf()->GetIntResult(), 1);
  EXPECT_EQ(P.Itf()->GetResultType(), 1);
  EXPECT_EQ(P.Itf()->GetBoolRes(), -1);
  P.Itf()->ClearResult();
  EXPECT_EQ(P.Itf()->GetResultType(), 0);
}

TEST_F(HostTest, MachineProceduresAreAnsweredWithoutTheHost) {
  bool asked = false;
  P.OnGetExternalResult = [&](TProcessor*, Integer, Word, Word) { asked = true; };
  // Object type 0 stands for the machine's own procedures; the handler is set only to prove that
  // it is not asked.
  A.Op("GetResult", 1, Packed(0, 0));
  Load();
  P.ExecCode();
  EXPECT_FALSE(asked);
  EXPECT_EQ(P.IntResult(), 0);
  EXPECT_EQ(P.ResultType(), vtInt);
}

TEST_F(HostTest, MainParametersAndResultByDescriptor) {
  // The descriptors are set first with address 0, so that CodeBase is read with three parameters
  // and a result in place. The real addresses, which are counted from that base, then replace them
  // without changing their number.
  A.MainParams = {{0, 1}, {0, 3}, {0, 0}};
  A.MainResult = TParamRec{0, 2};
  const Integer base = A.CodeBase();
  // Cells are 8 bytes apart, and these addresses hold only while the four Cell calls below come
  // first and in this order.
  const Integer intCell = base, textCell = base + 8, objCell = base + 16, resultCell = base + 24;
  A.MainParams = {{intCell, 1}, {textCell, 3}, {objCell, 0}};
  A.MainResult = TParamRec{resultCell, 2};
  A.Cell(0);
  A.Cell(-1);
  A.Cell(0);
  A.Cell(0);
  A.SetStart(A.Here());
  // The program turns the integer parameter 5 into 5.0 for the result cell and copies the text
  // parameter to rgBX, so both inputs can be checked after the run.
  A.Op("IntDataToReg", intCell, rgAX);
  A.Op("CastReg", rgAX, ccIntToFlt);
  A.Op("FltRegToData", rgAX, resultCell);
  A.Op("StrDataToReg", textCell, rgBX);
  Load();
  IProcessor* itf = P.Itf();
  EXPECT_EQ(itf->GetMainParamCount(), 3);
  EXPECT_EQ(itf->GetMainParamType(0), 1);
  EXPECT_EQ(itf->GetMainParamType(1), 3);
  EXPECT_EQ(itf->GetMainParamType(2), 4) << "a type code 0 is an object";
  EXPECT_EQ(itf->GetMainParamType(3), 0);
  EXPECT_EQ(itf->GetMainResultType(), 2);
  itf->SetMainIntParam(0, 5);
  itf->SetMainStrParam(1, "вход");
  itf->SetMainIntParam(1, 7);  // wrong type code: nothing
  itf->SetMainPtrParam(2, &P);
  // A getter whose type does not match the descriptor answers 0 or an empty text, just as the
  // mismatched setter above changes nothing.
  EXPECT_EQ(itf->GetMainIntParam(1), 0);
  EXPECT_EQ(itf->GetMainPtrParam(2), &P);
  EXPECT_EQ(itf->GetMainStrParam(0), "");
  itf->ExecCode();
  EXPECT_EQ(itf->GetMainFltResult(), 5.0);
  EXPECT_EQ(itf->GetMainIntResult(), 0);
  EXPECT_STREQ(P.GetStrReg(rgBX), "вход");
  EXPECT_EQ(itf->GetMainStrParam(1), "вход");
}

// Each ObjFrom instruction notes where its object was taken from, and CheckObj called by the host
// stores the new pointer in that place: a register, a local slot, then a data cell. The dummy
// array only supplies three distinct addresses.
TEST_F(HostTest, CheckObjPutsTheObjectBackWhereItCameFrom) {
  int dummy[3] = {};
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  A.Op("InitLocalStack", 2);
  A.Op("ObjFromReg", rgCX);
  A.Op("GetResult", 1, Packed(1000, 0));
  A.Op("ObjFromStack", StackOfs(1));
  A.Op("GetResult", 2, Packed(1000, 0));
  A.Op("ObjFromData", cell);
  A.Op("GetResult", 3, Packed(1000, 0));
  P.OnGetExternalResult = [&](TProcessor* p, Integer index, Word, Word) {
    p->Itf()->CheckObj(&dummy[index - 1]);
  };
  Load();
  P.ExecCode();
  EXPECT_EQ(P.GetPtrReg(rgCX), &dummy[0]);
  EXPECT_EQ(P.Reg(rgCX).ValType(), vtObj);
  EXPECT_EQ(P.GetPtrStack(StackOfs(1)), &dummy[1]);
  EXPECT_EQ(P.GetPtrData(cell), &dummy[2]);
}

// A member call the host fails: the machine's frame around the call is the
// caller's again, whether the call reads or assigns a member.
struct TFrame {
  // Check is the parameter count of the external call in progress. Comparing it with Base and Top
  // catches a count left over from a failed nested call even when the stack itself looks right.
  Integer Base = 0, Top = 0, Check = 0;
  bool operator==(const TFrame&) const = default;
};
TFrame FrameOf(const TProcessor& p) { return {p.StackBase(), p.StackTop(), p.CheckParamCount()}; }

TEST_F(HostTest, AFailedMemberCallLeavesTheCallersFrame) {
  // The outer call is a GetResult in both rounds; only the nested call that fails switches between
  // reading and assigning.
  for (bool get : {true, false}) {
    SCOPED_TRACE(get ? "get" : "set");
    A = TAblAssembler();
    A.Op("PushIntCode");
    A.Int(5);
    A.Op("GetResult", 1, Packed(1000, 1));
    TFrame before, after;
    bool raised = false;
    const auto fail = [](TProcessor*, Integer index, Word, Word) {
      if (index == 2) throw EABLError("сбой");
    };
    // The handlers capture locals of this round by reference, so both are set anew before each
    // run.
    P.OnSetExternalResult = fail;
    P.OnGetExternalResult = [&](TProcessor* p, Integer index, Word objType, Word) {
      if (index != 1) return fail(p, index, objType, 0);
      IProcessor* itf = p->Itf();
      itf->PushInt(2);
      itf->PushInt(1);
      before = FrameOf(*p);
      try {
        if (get) itf->GetResult(2, objType, 2);
        else itf->SetResult(2, objType, 2);
      } catch (const EABLError&) {
        raised = true;
      }
      // Taken before the two pops, so that it is compared with the frame recorded just after the
      // two pushes.
      after = FrameOf(*p);
      itf->PopInt();
      itf->PopInt();
    };
    Load();
    P.ExecCode();
    P.DoneProcess();
    EXPECT_TRUE(raised);
    // Pushing values for a nested call does not change the count: it is still the 1 of the outer
    // call although two more values lie on the stack.
    EXPECT_EQ(before.Check, 1) << "the outer call's own count";
    EXPECT_TRUE(before == after) << "base " << after.Base << " top " << after.Top << " count " << after.Check;
  }
}

// A protected block around a failing member call, again and again: each
// call starts from the same frame, so the handler resumed in the block's
// own frame and nothing piles up on the stack.
TEST_F(HostTest, AProtectedBlockResumesInItsFrameAfterAFailedMemberCall) {
  constexpr size_t Rounds = 40;
  for (bool get : {true, false}) {
    SCOPED_TRACE(get ? "get" : "set");
    A = TAblAssembler();
    A.Op("InitLocalStack", 2);
    // The handler's address is not known yet, so 0 is written here and patched below once
    // ExceptionAction has been placed.
    const Integer loop = A.Op("SafeExceptPoint", 0, 1);
    A.Op("PushIntCode");
    A.Int(7);
    A.Op(get ? "GetResult" : "SetResult", 1, Packed(1000, 1));
    A.Op("Jump", loop);  // reached only by the last call, which stops the run
    A.PatchVal1(loop, A.Op("ExceptionAction", 1));
    A.Op("Jump", loop);
    std::vector<TFrame> seen;
    std::vector<Integer> depths;
    const auto call = [&](TProcessor* p, Integer, Word, Word) {
      seen.push_back(FrameOf(*p));
      depths.push_back(p->ExceptDepth());
      // Calls 1 to 39 throw and send the script through the handler back to the block; call 40
      // returns normally and sets the stop flag, which ends the run.
      if (seen.size() == Rounds) *p->Itf()->GetStopFlag() = true;
      else throw EABLError("сбой");
    };
    P.OnGetExternalResult = call;
    P.OnSetExternalResult = call;
    Load();
    P.ExecCode();
    ASSERT_EQ(seen.size(), Rounds);
    EXPECT_EQ(P.LastException(), "сбой");
    for (size_t i = 1; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      // If the 7 pushed before each failing call stayed behind, Top would grow by one a round and
      // differ from the first frame at once.
      EXPECT_TRUE(seen[i] == seen[0]) << "top " << seen[i].Top << " against " << seen[0].Top;
      EXPECT_EQ(depths[i], depths[0]);
    }
    // One protected block is open during a call. A handler that did not close its block would give
    // depths of 1, 2, 3 and so on.
    EXPECT_EQ(depths[0], 1);
    P.DoneProcess();
    *P.Itf()->GetStopFlag() = false;
  }
}

class TDerivedProcessor : public TProcessor {
 public:
  using TProcessor::TProcessor;

 protected:
  // The child gets both an owner and the counted mode, so it is listed among the parent's
  // components and still goes when its last reference is released.
  TProcessor* NewProcessor(TComponent* owner) override { return new TDerivedProcessor(owner, true); }
};

TEST(HostChildren, ChildIsOfTheSameClassWithTheParentsEvents) {
  TDerivedProcessor parent;
  int calls = 0;
  parent.OnGetExternalResult = [&](TProcessor*, Integer, Word, Word) { ++calls; };
  const Integer before = TProcessor::InstanceCount();
  {
    plat::TComPtr<IProcessor> child;
    // The interface's functions answer -1 for success.
    ASSERT_EQ(parent.Itf()->CreateChildProcessor(child), -1);
    TAblAssembler a;
    a.Op("GetResult", 1, Packed(1000, 0));
    // The adapter reads from bytes, which must therefore outlive it; the order of the declarations
    // sees to that.
    plat::TStringStream bytes(a.Build());
    plat::TComPtr<plat::IStream> stream(new plat::TStreamAdapter(&bytes));
    child->LoadCode(stream.Get());
    ASSERT_EQ(child->InitProcess(), -1);
    child->ExecCode();
    EXPECT_EQ(child->DoneProcess(), -1);
    // No handler was set on the child itself, so the one call counted came through the parent's
    // handler.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(TProcessor::InstanceCount(), before + 1);
  }
  EXPECT_EQ(TProcessor::InstanceCount(), before) << "the last reference frees the child";
}

TEST(HostChildren, ChildSharesTheRegistryOfAParentThatHasTouchedNoObjectYet) {
  TProcessor parent;
  plat::TComPtr<IProcessor> child;
  ASSERT_EQ(parent.Itf()->CreateChildProcessor(child), -1);
  TProcessor* made = nullptr;
  // The interface gives no access to the registry, so the child object is looked up among the
  // parent's components.
  for (Integer i = 0; i < parent.ComponentCount(); ++i)
    if (auto* p = dynamic_cast<TProcessor*>(parent.Components(i))) made = p;
  ASSERT_NE(made, nullptr);
  auto* node = new TProjectObject();
  // The parent's registry is first asked for only now, after the child exists, so the two can
  // agree only if creating the child already settled on a shared one.
  parent.Objects().Add(node, parent.Objects().SessionRun());
  EXPECT_TRUE(made->Objects().Contains(node)) << "an object of the parent's session is live in the child";
  EXPECT_EQ(made->ObjectRegistry(), parent.ObjectRegistry());
}

TEST(HostChildren, ThreadsAskingAFreshProcessorForItsRegistryAtOnceGetOne) {
  // A race shows only by chance, so it is tried 50 times, each with a new processor that has not
  // been asked for its registry before.
  for (int round = 0; round < 50; ++round) {
    TProcessor processor;
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::vector<TABLObjectRegistry*> seen(kThreads, nullptr);
    std::vector<std::thread> askers;
    for (int i = 0; i < kThreads; ++i)
      askers.emplace_back([&, i] {
        // Each thread reports in and waits for the other three, so that their first calls of
        // Objects fall as close together as possible. The threads write to separate elements of
        // seen, which needs no lock.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        seen[i] = &processor.Objects();
      });
    for (std::thread& t : askers) t.join();
    for (TABLObjectRegistry* registry : seen) EXPECT_EQ(registry, processor.ObjectRegistry().get());
  }
}

TEST(HostChildren, DerivedClassSurvivesTheFactory) {
  TDerivedProcessor parent;
  plat::TComPtr<IProcessor> child;
  parent.CreateChildProcessor(child);
  bool derived = false;
  // The child reference is still held here, so the child remains among the components while they
  // are searched.
  for (Integer i = 0; i < parent.ComponentCount(); ++i)
    derived = derived || dynamic_cast<TDerivedProcessor*>(parent.Components(i)) != nullptr;
  EXPECT_TRUE(derived);
}

TEST_F(HostTest, ObjectsRegisteredThroughTheInterfaceAreFreedWithTheRun) {
  A.Op("GetResult", 1, Packed(1000, 0));
  auto* node = new TProjectObject();
  P.OnGetExternalResult = [&](TProcessor* p, Integer, Word, Word) { p->Itf()->RegisterObject(node); };
  // Counted after node was created, so one less at the end means that node itself was freed.
  const Integer before = TProjectObject::InstanceCount();
  Load();
  P.ExecCode();
  EXPECT_TRUE(P.Objects().Contains(node));
  // Unregistering gives the object back without freeing it, which is why the same pointer can be
  // registered again and left for DoneProcess to free.
  P.Itf()->UnregisterObject(node);
  EXPECT_FALSE(P.Objects().Contains(node));
  P.Itf()->RegisterObject(node);
  P.DoneProcess();
  EXPECT_EQ(TProjectObject::InstanceCount(), before - 1);
}

TEST_F(HostTest, StopFlagThroughTheInterfaceEndsTheLoop) {
  const Integer loop = A.Op("GetResult", 1, Packed(1000, 0));
  A.Op("Jump", loop);
  int calls = 0;
  P.OnGetExternalResult = [&](TProcessor* p, Integer, Word, Word) {
    if (++calls == 3) *p->Itf()->GetStopFlag() = true;
  };
  Load();
  P.ExecCode();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(P.Itf()->GetCodeID(), 9);
  // The run ended right after the third GetResult, with the position 12 bytes on at the Jump. Had
  // the Jump run as well, the position would be back at the start of the loop.
  EXPECT_EQ(P.Itf()->GetCodePos(), A.CodeBase() + 12);
}

}  // namespace
}  // namespace qrv::abl
