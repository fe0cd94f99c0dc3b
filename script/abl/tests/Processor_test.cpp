// The machine on images built by the test assembler: typed places and
// moves, frames and calls, protected blocks and the errors that leave a run,
// and the refusal of damaged images.
#include "Processor.h"

#include "AblAssembler.h"
#include "Com.h"
#include "FakeClientSession.h"
#include "FormatText.h"
#include "PrintAnsi.h"
#include "SmallStack.h"
#include "SrvUtils.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <alloca.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qrv::abl {
namespace {

using test::OuterOfs;
using test::Packed;
using test::StackOfs;
using test::TAblAssembler;

// External calls are answered by the host; here they record their operands
// or fail with the exception a test asks for.
class TTestProcessor : public TProcessor {
 public:
  // Starting at -1 sets "no call yet" apart from real operands, which these tests give as zero or
  // more. A later external call overwrites the values of the earlier one.
  Integer LastIndex = -1, LastObjType = -1, LastParamCount = -1;
  // Left empty, an external call simply succeeds. A test may give a function that throws, or one
  // that just looks around, as the end-of-run test does to note the formats in force.
  std::function<void()> Fail;

 protected:
  // The operands are recorded before the hook runs, so they can still be read after a hook that
  // throws.
  void DoGetExternalResult(Integer index, Integer objType, Integer paramCount) override {
    LastIndex = index;
    LastObjType = objType;
    LastParamCount = paramCount;
    if (Fail) Fail();
  }
};

// A test assembles its code, then loads it and either runs it or drives the processor's methods
// directly. Cells share the image with the code, so a test that places cells first names its entry
// with SetStart.
class ProcessorTest : public testing::Test {
 protected:
  // Opens a run and leaves it open. InitProcess answers false while a run is open, so a loop that
  // loads again must call DoneProcess first. A failed assertion here leaves this helper, not the
  // calling test.
  void Load() {
    Seg = A.Segment(7);
    P.SetCode(Seg.get());
    ASSERT_TRUE(P.InitProcess());
  }
  // ExecCode stops without closing the run, so registers, slots and the stack top can be inspected
  // afterwards. Execute, used in other tests, also ends the run, and that clears registers and
  // slots.
  void Run() {
    Load();
    P.ExecCode();
  }
  // Reads the cell through the processor's own code stream, so it sees what the run stored, also
  // after the run has ended.
  Int64 Cell(Integer pos) { return P.SelfCode()->GetIntData(pos, nullptr); }
  AnsiString TextCell(Integer pos) {
    const char* s = P.SelfCode()->GetStrData(pos, nullptr);
    return s ? s : "";
  }
  // The offset counts from the current frame base and is not checked here. With a base of 1,
  // Slot(0) is absolute slot 1. Opening or closing a frame changes which slot an offset names.
  const TStackVal& Slot(Integer frameOffset) { return P.Stack()[P.StackBase() + frameOffset]; }
  // The instruction that raises the chosen exception.
  void FailWith(const char* message) {
    // The hook stays set, so later external calls of the same test raise the error too. It
    // captures the pointer alone, so the message must outlive the run; the tests pass literals.
    P.Fail = [message] { throw plat::EConvertError(message); };
    // The operands (type 2, three parameters) do not matter here; the instruction just has to
    // reach the hook.
    A.Op("GetResult", 1, Packed(2, 3));
  }

  TAblAssembler A;
  TTestProcessor P;
  std::unique_ptr<TSegmentStream> Seg;
};

// ---- typed places ----

TEST_F(ProcessorTest, TypedStoresKeepTheOtherFieldsReadable) {
  // A place keeps an integer, a float, a pointer and a text side by side, plus a type that names
  // the last typed store. So AX ends as vtChars with "abc" and still yields 5, and slot 0 ends as
  // text and still pops as 9.
  A.Op("IntCodeToReg", rgAX);
  A.Int(5);
  A.Op("StrCodeToReg", rgAX);
  A.Text("abc");
  A.Op("PushIntCode");
  A.Int(9);
  A.Op("StrCodeToStack", StackOfs(0));
  A.Text("slot");
  Run();
  EXPECT_EQ(P.Reg(rgAX).ValType(), vtChars);
  EXPECT_EQ(P.GetIntReg(rgAX), 5) << "a stale integer stays readable";
  EXPECT_STREQ(P.GetStrReg(rgAX), "abc");
  EXPECT_EQ(Slot(0).ValType(), vtChars);
  EXPECT_EQ(P.PopInt(), 9) << "a typed pop ignores the recorded type";
  // The stack top counts from the frame base, so -1 means that the frame is empty.
  EXPECT_EQ(P.StackTop(), -1);
}

TEST_F(ProcessorTest, AppendsFollowTheirPlaceRules) {
  Load();
  // The integer store sets the type to vtInt, and appending a text to the register must leave that
  // type alone. The same append to a stack slot does change the type, to vtChars.
  P.SetIntReg(rgAX, 4);
  P.AddStrReg(rgAX, "x");
  EXPECT_EQ(P.Reg(rgAX).ValType(), vtInt) << "a register append keeps the type";
  EXPECT_STREQ(P.GetStrReg(rgAX), "x");
  P.PushInt(1);
  P.AddStrStack(StackOfs(0), "y");
  EXPECT_EQ(Slot(0).ValType(), vtChars);
  P.SetStrReg(rgBX, "ab");
  // The argument points into the very text that is being extended. An append that gave up or moved
  // the old buffer before copying from it would read lost memory.
  P.AddStrReg(rgBX, P.GetStrReg(rgBX));
  EXPECT_STREQ(P.GetStrReg(rgBX), "abab") << "a text appended to itself doubles";
  // The same overlap for a store: clearing the destination first would empty the source as well.
  P.SetStrReg(rgBX, P.GetStrReg(rgBX));
  EXPECT_STREQ(P.GetStrReg(rgBX), "abab") << "a text stored onto itself stays";
}

// Every typed move, generated from the opcode table: the destination gets
// the source's field of the opcode's type and that type, and keeps its
// other fields.
TEST_F(ProcessorTest, EveryTypedMoveCopiesItsField) {
  // Walking the table brings a newly added move opcode into the test without an edit here. Each
  // opcode gets an image of its own, with a single instruction as its entry.
  for (Integer cmd = 0; cmd < OpcodeCount; ++cmd) {
    const TOpDesc& d = OpcodeTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::Move) continue;
    SCOPED_TRACE(OpcodeName(cmd));
    A = TAblAssembler();
    // The cells below start as 5 and 6. Taken as text indexes, both lie outside this one-entry
    // list, so a text can be read back only once a store has made the index good.
    A.Strings = {"unused"};
    // Indexed by the table's place constants, so the order must follow their values. Data places
    // take a fresh cell instead.
    const Integer operands[] = {StackOfs(1), rgBX, 0};
    const Integer src = d.Loc1 == olData ? A.Cell(5) : operands[d.Loc1];
    Integer dst = d.Loc2 == olData ? A.Cell(6) : operands[d.Loc2];
    // Source and destination never coincide: slot 1 or BX feeds slot 2 or CX. A move that did
    // nothing would therefore show.
    if (d.Loc2 == olStack) dst = StackOfs(2);
    if (d.Loc2 == olReg) dst = rgCX;
    A.SetStart(A.Op(cmd, src, dst));
    Load();
    // Slots 1 and 2 must exist before the instruction runs, so the test opens the frame itself.
    // The source is filled after loading for the same reason: the run has to be open.
    P.InitLocalStack(4);
    // Both possible destinations hold the integer 77. A float, pointer or text move must leave it
    // there, which the check after the switch relies on.
    P.SetIntReg(rgCX, 77);
    P.PutIntStack(StackOfs(2), 77);
    switch (d.Type) {
      case otInt:
        // The value needs more than 32 bits, so a move that cut it to half a word would be caught.
        if (d.Loc1 == olData) P.PutIntData(src, Int64(1) << 40);
        else if (d.Loc1 == olReg) P.SetIntReg(src, Int64(1) << 40);
        else P.PutIntStack(src, Int64(1) << 40);
        break;
      case otFlt:
        if (d.Loc1 == olData) P.PutFltData(src, 2.5);
        else if (d.Loc1 == olReg) P.SetFltReg(src, 2.5);
        else P.PutFltStack(src, 2.5);
        break;
      case otPtr:
        if (d.Loc1 == olData) P.PutPtrData(src, &P);
        else if (d.Loc1 == olReg) P.SetPtrReg(src, &P);
        else P.PutPtrStack(src, &P);
        break;
      default:
        if (d.Loc1 == olData) P.PutStrData(src, "текст");
        else if (d.Loc1 == olReg) P.SetStrReg(src, "текст");
        else P.PutStrStack(src, "текст");
        break;
    }
    P.ExecCode();
    // A cell has no type record to compare, so just the typed read is checked. This path has to
    // end the run itself before it goes on to the next opcode.
    if (d.Loc2 == olData) {
      switch (d.Type) {
        case otInt: EXPECT_EQ(P.GetIntData(dst), Int64(1) << 40); break;
        case otFlt: EXPECT_EQ(P.GetFltData(dst), 2.5); break;
        case otPtr: EXPECT_EQ(P.GetPtrData(dst), &P); break;
        default: EXPECT_STREQ(P.GetStrData(dst), "текст"); break;
      }
      P.DoneProcess();
      continue;
    }
    const TStackVal& out = d.Loc2 == olReg ? P.Reg(dst) : Slot(2);
    switch (d.Type) {
      case otInt: EXPECT_EQ(out.IntVal, Int64(1) << 40); EXPECT_EQ(out.ValType(), vtInt); break;
      case otFlt: EXPECT_EQ(out.FltVal, 2.5); EXPECT_EQ(out.ValType(), vtFloat); break;
      case otPtr: EXPECT_EQ(out.PtrVal, &P); EXPECT_EQ(out.ValType(), vtObj); break;
      default: EXPECT_STREQ(out.StrVal.AsAnsiChar(), "текст"); EXPECT_EQ(out.ValType(), vtChars); break;
    }
    // An integer move replaces the 77, so the check that other fields survive applies to the
    // remaining types.
    if (d.Type != otInt) {
      EXPECT_EQ(out.IntVal, 77);
    }
    P.DoneProcess();
  }
}

// What a run of a small image leaves in the registers AX..CX and in one
// float cell, or the error that ended it.
struct TFusedOutcome {
  AnsiString Error;
  Int64 Ints[3] = {};
  double Flts[3] = {};
  TValueType Types[3] = {};
  double Cell = 0;
  std::vector<TStackVal> Slots;
};

// Runs one image on a processor of its own and copies everything out before DoneProcess, which
// resets registers and slots. An error is kept as text instead of being passed on, so that the
// state a failing run leaves can be compared as well.
TFusedOutcome RunFusedImage(const TAblAssembler& a, Integer cell) {
  TProcessor p;
  const auto seg = a.Segment(1);
  p.SetCode(seg.get());
  TFusedOutcome out;
  // A refused start returns the default outcome, with no error and no slots.
  if (!p.InitProcess()) return out;
  try {
    p.ExecCode();
  } catch (const plat::Exception& e) {
    out.Error = e.Message();
  }
  for (Integer r = 0; r < 3; ++r) {
    out.Ints[r] = p.Reg(rgAX + r).IntVal;
    out.Flts[r] = p.Reg(rgAX + r).FltVal;
    out.Types[r] = p.Reg(rgAX + r).ValType();
  }
  out.Cell = p.SelfCode()->GetFltData(cell, nullptr);
  out.Slots.assign(p.Stack(), p.Stack() + p.StackSize());
  p.DoneProcess();
  return out;
}

// Every fused float instruction against the pair of instructions it stands
// for: the same registers (both fields of a widened integer), the same cell,
// and a division by zero failing in both with nothing stored.
TEST(ProcessorFusedFloat, EachLeavesWhatItsPairLeaves) {
  Integer checked = 0;
  // Starts behind the ordinary opcodes, so the instructions used to build the pairs are not
  // themselves under test.
  for (Integer cmd = FusedOpcodeBase; cmd < AllOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::LoadOp && d.Family != TOpFamily::OpStore) continue;
    ++checked;
    // The zero makes a division fail while the other operations still succeed; 0.75 lets all of
    // them through.
    for (double operand : {0.75, 0.0}) {
      SCOPED_TRACE(OpcodeName(cmd) + " with " + plat::FloatToStr(operand));
      TFusedOutcome outcomes[2];
      for (bool fused : {false, true}) {
        TAblAssembler a;
        // 9007199254740993 is 2^53 + 1 and has no exact double: widened, it rounds to
        // 9007199254740992. The integer field must keep the exact value beside the rounded float.
        const Integer source = d.Type == otInt ? a.Cell(9007199254740993) : a.FltCell(1.5);
        // None of the results used here equals 7, so a cell that still holds 7 was not written.
        // For example, 1.5 with 0.75 gives 2.25, 0.75, 1.125 or 2.
        const Integer target = a.FltCell(7);
        const Integer second = a.FltCell(operand);
        a.SetStart(a.Here());
        // BX gets an integer and then a float, so it carries a stale 77 under the float type. The
        // comparison then shows whether both forms treat that leftover field alike.
        a.Op("IntCodeToReg", rgBX);
        a.Int(77);
        a.Op("FltCodeToReg", rgBX);
        a.Flt(8.5);
        a.Op("FltCodeToReg", rgCX);
        a.Flt(operand);
        if (d.Family == TOpFamily::LoadOp) {
          if (fused) {
            a.Op(cmd, source, rgBX);
          } else {
            // The pair's first half brings the cell into BX, converting an integer on the way. The
            // second half applies the operation with the constant that follows the instruction.
            a.Op(d.Type == otInt ? FindOpcode(TOpFamily::Widen, 0, otInt, olData, olReg)
                                 : FindOpcode(TOpFamily::Move, 0, otFlt, olData, olReg),
                 source, rgBX);
            a.Op(FindOpcode(TOpFamily::CodeOp, d.Op, otFlt, olReg, olCode), rgBX);
          }
          // Both forms read this constant from the code behind the instruction, so it is written
          // once for either. After a failed division the store that follows is not reached.
          a.Flt(operand);
          a.Op(FindOpcode(TOpFamily::Move, 0, otFlt, olReg, olData), rgBX, target);
        } else {
          // The second operand is CX or a cell, and both hold the same number, so one expectation
          // serves for either place.
          const Integer other = d.Loc2 == olReg ? rgCX : second;
          if (fused) {
            a.Op(cmd, rgBX, other);
            // The fused form names three places but an instruction carries two operands, so the
            // target's position follows inline as an integer.
            a.Int(target);
          } else {
            a.Op(FindOpcode(TOpFamily::Binary, d.Op, otFlt, olReg, d.Loc2), rgBX, other);
            a.Op(FindOpcode(TOpFamily::Move, 0, otFlt, olReg, olData), rgBX, target);
          }
        }
        outcomes[fused ? 1 : 0] = RunFusedImage(a, target);
      }
      const TFusedOutcome& pair = outcomes[0];
      const TFusedOutcome& one = outcomes[1];
      EXPECT_ANSI_EQ(pair.Error, one.Error);
      // Division by zero is the one case that may fail. Comparing the two error texts alone would
      // also pass if both forms failed for some other reason.
      EXPECT_EQ(!one.Error.empty(), static_cast<TArithOp>(d.Op) == TArithOp::Div && operand == 0.0);
      for (Integer r = 0; r < 3; ++r) {
        EXPECT_EQ(pair.Ints[r], one.Ints[r]) << r;
        // Comparing the bits tells 0.0 from -0.0 and lets equal NaNs match, neither of which a
        // plain float comparison does.
        EXPECT_EQ(std::bit_cast<Int64>(pair.Flts[r]), std::bit_cast<Int64>(one.Flts[r])) << r;
        EXPECT_EQ(pair.Types[r], one.Types[r]) << r;
      }
      EXPECT_EQ(std::bit_cast<Int64>(pair.Cell), std::bit_cast<Int64>(one.Cell));
      if (one.Error.empty()) EXPECT_NE(one.Cell, 7.0);
    }
  }
  // The fixed count fails if the filter stops matching, which would leave the loop with nothing to
  // check, or if such instructions are added to the table or removed from it.
  EXPECT_EQ(checked, 16);
}

// An integer widened into a stack slot against the move and the conversion
// in place, also with the read rule indexed by SI (the conversion then reads
// another slot than the move wrote).
TEST(ProcessorFusedFloat, WideningIntoASlotLeavesWhatMoveAndCastLeave) {
  Integer checked = 0;
  for (Integer cmd = FusedOpcodeBase; cmd < AllOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::Widen || d.Loc2 != olStack) continue;
    ++checked;
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(OpcodeName(cmd) + (indexed ? " indexed" : ""));
      TFusedOutcome outcomes[2];
      for (bool fused : {false, true}) {
        TAblAssembler a;
        const Integer cell = a.Cell(9007199254740993);
        a.SetStart(a.Here());
        a.Op("InitLocalStack", 4);
        a.Op("IntCodeToStack", StackOfs(0));
        // The slot source is negative and just beyond 2^53, and the register source below is 2^62
        // - 1. Both round when converted, so an inexact path would show in the float field.
        a.Int(-9007199254740993);
        a.Op("FltCodeToStack", StackOfs(2));
        a.Flt(8.5);
        a.Op("IntCodeToStack", StackOfs(3));
        a.Int(5);
        a.Op("IntCodeToReg", rgBX);
        a.Int(4611686018427387903);
        // With SI at 1 and its flag on, a read of slot 2 reaches slot 3, which holds 5, while a
        // write to slot 2 stays there. The fused form must reproduce exactly this mixture.
        if (indexed) {
          a.Op("IntCodeToReg", rgSI);
          a.Int(1);
          a.Op("SetOffsetFlag", rgSI, 1);
        }
        const Integer source = d.Loc1 == olData ? cell : d.Loc1 == olReg ? rgBX : StackOfs(0);
        if (fused) {
          a.Op(cmd, source, StackOfs(2));
        } else {
          // The move carries the integer as it is, and the cast then works on the slot operand. In
          // the indexed case those two steps resolve the same operand differently.
          a.Op(FindOpcode(TOpFamily::Move, 0, otInt, d.Loc1, olStack), source, StackOfs(2));
          a.Op("CastStack", StackOfs(2), ccIntToFlt);
        }
        outcomes[fused ? 1 : 0] = RunFusedImage(a, cell);
      }
      const TFusedOutcome& pair = outcomes[0];
      const TFusedOutcome& one = outcomes[1];
      EXPECT_ANSI_EQ(pair.Error, one.Error);
      EXPECT_TRUE(one.Error.empty());
      ASSERT_EQ(pair.Slots.size(), one.Slots.size());
      // One link slot and four locals make five. This also rejects two outcomes that are equal
      // just because neither run started.
      ASSERT_GE(one.Slots.size(), 5u);
      for (size_t i = 0; i < pair.Slots.size(); ++i) {
        EXPECT_EQ(pair.Slots[i].IntVal, one.Slots[i].IntVal) << i;
        EXPECT_EQ(std::bit_cast<Int64>(pair.Slots[i].FltVal), std::bit_cast<Int64>(one.Slots[i].FltVal)) << i;
        EXPECT_EQ(pair.Slots[i].ValType(), one.Slots[i].ValType()) << i;
      }
    }
  }
  EXPECT_EQ(checked, 3);
}

TEST_F(ProcessorTest, PushAndPopEveryPlace) {
  const Integer cell = A.Cell(0);
  // The cell lies in front of the code, so the entry must be set behind it, or the cell's bytes
  // would be taken for an instruction.
  A.SetStart(A.Here());
  A.Op("InitLocalStack", 2);
  A.Op("IntCodeToStack", StackOfs(0));
  A.Int(-3);
  A.Op("PushIntStack", StackOfs(0));
  A.Op("PopIntData", cell);
  A.Op("StrCodeToReg", rgAX);
  A.Text("t");
  A.Op("PushStrReg", rgAX);
  A.Op("PushFltCode");
  A.Flt(0.25);
  // The pops take values in reverse order of the pushes: first 0.25 into BX, then "t" into slot 1,
  // which leaves the frame at its two locals.
  A.Op("PopFltReg", rgBX);
  A.Op("PopStrStack", StackOfs(1));
  A.Op("PushPtrCode");
  A.Int(0);
  A.Op("PushStrData", cell);  // a cell index outside the list reads as empty
  Run();
  EXPECT_EQ(Cell(cell), -3);
  EXPECT_EQ(P.GetFltReg(rgBX), 0.25);
  EXPECT_STREQ(P.GetStrStack(StackOfs(1)), "t");
  // Two locals and the two last pushes occupy offsets 0 to 3. The text read through the cell is
  // empty because the cell now holds -3, which is no index into the list.
  EXPECT_EQ(P.StackTop(), 3);
  EXPECT_EQ(P.PopStr(), nullptr);
  EXPECT_EQ(P.PopPtr(), nullptr);
}

TEST_F(ProcessorTest, PopIntoTheSlotJustBelowTheTop) {
  A.Op("PushIntCode");
  A.Int(1);
  A.Op("PushIntCode");
  A.Int(2);
  // Slot 1 holds the popped 2 and slot 0 becomes the top once it is gone. The store must still
  // reach slot 0 and replace the 1 there.
  A.Op("PopIntStack", StackOfs(0));
  Run();
  EXPECT_EQ(P.StackTop(), 0);
  EXPECT_EQ(Slot(0).IntVal, 2);
}

TEST_F(ProcessorTest, InlineConstantsAdvanceTheCodePosition) {
  const Integer cell = A.Cell(-1);
  A.SetStart(A.Here());
  // Each constant lies between two instructions. If the machine skipped the wrong number of bytes,
  // the next opcode would be read from the middle of something, so the later results check the
  // lengths as well.
  A.Op("StrCodeToReg", rgAX);
  A.Text("");  // 8 bytes, then the next instruction
  A.Op("StrCodeToData", cell);
  // The stored length is five although the value ends after two bytes. The machine must skip all
  // five, or "cd" would be read as code.
  A.Text(AnsiString("ab\0cd", 5));
  // Stores a float over the cell that the text store has just used. The text is therefore checked
  // in the string list itself and not through the cell.
  A.Op("FltCodeToData", cell + 0);
  A.Flt(0.5);
  A.Op("PushStrCode");
  A.Text("z");
  A.Op("Halt");
  A.Op("IntCodeToReg", rgBX);  // never reached
  A.Int(1);
  Run();
  EXPECT_EQ(P.Reg(rgAX).ValType(), vtChars);
  // An empty text reads as null, while the type still says that a text was stored.
  EXPECT_EQ(P.GetStrReg(rgAX), nullptr);
  EXPECT_EQ(P.SelfCode()->StringRes()->Strings(0), "ab") << "a text constant ends at a zero byte";
  EXPECT_EQ(P.SelfCode()->GetFltData(cell, nullptr), 0.5);
  EXPECT_STREQ(P.PopStr(), "z");
  EXPECT_EQ(P.Reg(rgBX).ValType(), vtVoid);
}

TEST_F(ProcessorTest, SwapsExchangeWholeValues) {
  A.Op("SwapIntReg", rgAX, rgBX);
  A.Op("SwapStrReg", rgCX, rgDX);
  // A swap of a register with itself must change nothing. It runs after DX has received the empty
  // text, so the final null in DX covers both swaps.
  A.Op("SwapStrReg", rgDX, rgDX);
  Load();
  P.SetIntReg(rgAX, Int64(3) << 33);
  // The float goes in first and the integer last, so BX is an integer with a stale 1.0. The swap
  // of integers must leave that float where it is.
  P.SetFltReg(rgBX, 1.0);
  P.SetIntReg(rgBX, -1);
  P.SetStrReg(rgCX, "");
  P.SetStrReg(rgDX, "full");
  P.ExecCode();
  EXPECT_EQ(P.GetIntReg(rgAX), -1);
  EXPECT_EQ(P.GetIntReg(rgBX), Int64(3) << 33);
  EXPECT_EQ(P.GetFltReg(rgBX), 1.0) << "only the integer fields change places";
  EXPECT_STREQ(P.GetStrReg(rgCX), "full");
  EXPECT_EQ(P.GetStrReg(rgDX), nullptr);
  EXPECT_EQ(P.Reg(rgDX).ValType(), vtChars);
}

TEST_F(ProcessorTest, AnyMovesFollowTheSourceType) {
  Load();
  P.SetFltReg(rgAX, 1.5);
  P.SetIntReg(rgAX, 8);  // now an integer with a stale float
  P.AnyRegToReg(rgAX, rgBX);
  EXPECT_EQ(P.Reg(rgBX).ValType(), vtInt);
  EXPECT_EQ(P.GetFltReg(rgBX), 0) << "only the integer field moves";
  // IntInfo belongs to no value type, so a typed move would not carry it. A void source has no
  // field to choose, and the 12 arrives because the record is copied whole.
  P.Reg(rgCX).IntInfo = 12;
  P.AnyRegToReg(rgCX, rgDX);  // vtVoid: the whole record
  EXPECT_EQ(P.Reg(rgDX).ValType(), vtVoid);
  EXPECT_EQ(P.Reg(rgDX).IntInfo, 12);
  P.SetPtrReg(rgAX, &P);
  P.AnyRegToReg(rgAX, rgDX);
  EXPECT_EQ(P.Reg(rgDX).ValType(), vtObj);
  EXPECT_EQ(P.GetIntReg(rgDX), 0);
  P.PushStr("before");
  P.InitLocalStack(0);
  // The text sits in absolute slot 0 and the frame link in slot 1, so the base is 2 and offset -2
  // names the text. The push puts its copy at the new frame's slot 0.
  P.PushAnyStack(StackOfs(-2));
  EXPECT_STREQ(P.GetStrStack(StackOfs(0)), "before");
  P.PopAnyReg(rgAX);
  EXPECT_EQ(P.Reg(rgAX).ValType(), vtChars);
}

TEST_F(ProcessorTest, PushRegistersThenPopRegistersRestoresThem) {
  A.Op("IntCodeToReg", rgRes);
  A.Int(1);
  A.Op("StrCodeToReg", rgBX);
  A.Text("b");
  A.Op("FltCodeToReg", rgDX);
  A.Flt(4.0);
  // Saves the registers with their types. Below, BX turns from a text into a pointer and must come
  // back as the text "b"; AX was never set and must come back void.
  A.Op("PushRegisters");
  A.Op("IntCodeToReg", rgRes);
  A.Int(100);
  A.Op("PtrCodeToReg", rgBX);
  A.Int(0);
  A.Op("PopRegisters");
  Run();
  EXPECT_EQ(P.GetIntReg(rgRes), 1);
  EXPECT_EQ(P.Reg(rgBX).ValType(), vtChars);
  EXPECT_STREQ(P.GetStrReg(rgBX), "b");
  EXPECT_EQ(P.GetFltReg(rgDX), 4.0);
  EXPECT_EQ(P.Reg(rgAX).ValType(), vtVoid);
  EXPECT_EQ(P.StackTop(), -1);
}

// ---- stack operands and frames ----

TEST_F(ProcessorTest, StackOperandsResolveByFrameLinkAndIndexRegister) {
  Load();
  for (int i = 0; i < 4; ++i) P.PushInt(i);  // absolute 0..3
  P.InitLocalStack(5);                       // link at 4, frame base 5
  const Integer outerBase = P.StackBase();
  P.InitLocalStack(0);                       // link at 10, frame base 11
  P.Push().IntInfo = outerBase;              // slot 0 holds the static link
  P.InitLocalVars(8, 0);                     // slots up to absolute 19
  // The top byte chooses the rule. With 1 the offset counts down from the base: 11 - 2 = 9. With 2
  // the next byte counts static links: none gives absolute slot 3, and one follows the link in
  // slot 0 to base 5, so 5 + 3 = 8.
  EXPECT_EQ(P.GetStackOffset(0x01000002), P.StackBase() - 2);
  EXPECT_EQ(P.GetStackOffset(0x02000003), 3);
  EXPECT_EQ(P.GetStackOffset(0x02010003), outerBase + 3);
  P.SetIntReg(rgSI, 4);
  P.OffsetSI = true;
  // Reads add SI when its flag is on: 11 + 2 + 4 = 17. The write rule looks at DI, whose flag is
  // off, so the same operand names 13.
  EXPECT_EQ(P.GetStackOffset(2), P.StackBase() + 6);
  EXPECT_EQ(P.PutStackOffset(2), P.StackBase() + 2) << "writes add DI, not SI";
  EXPECT_EQ(P.GetStackOffset(0x02000001), 5) << "absolute slot plus SI";
  // Switched off so that the range checks below see the bare offsets. The second of them names 11
  // - 20 = -9, below the first slot.
  P.OffsetSI = false;
  EXPECT_THROW(P.GetStackOffset(StackOfs(20)), EABLError);
  EXPECT_THROW(P.GetStackOffset(StackOfs(-20)), EABLError);
}

// The loops name the commonest stack operands (a plain offset, an offset
// below the base) without the full rule. At each edge of that shortcut, by
// the read rule, the write rule and an update that reads by one and writes
// by the other, an instruction must reach the slot the full rule names, or
// fail where that rule fails.
TEST_F(ProcessorTest, StackOperandsAtTheFrameEdgesNameTheSlotsOfTheFullRule) {
  constexpr Integer below = 1 << 24;
  // Adds an inline integer to a stack slot. This is the update form, which resolves its operand
  // once for reading and once for writing.
  constexpr Integer addImm = FindOpcode(TOpFamily::Imm, static_cast<std::uint8_t>(TArithOp::Add), otInt, olStack);
  enum TForm { fmRead, fmWrite, fmUpdate };
  enum TIndex { ixNone, ixRead, ixWrite };
  // Ten slots, then a frame at 11 whose first slot links to slot 2; every
  // slot holds 1000 and its index.
  const auto openFrame = [this] {
    Load();
    for (Integer i = 0; i < 10; ++i) P.PushInt(i);
    P.InitLocalStack(4);
    // The frame's first slot serves as the static link for the operands made with OuterOfs. One
    // link leads to slot 2, so OuterOfs(1, 2) names slot 4 when no index is on.
    P.StackSlots()[P.StackBase()].IntInfo = 2;
    // Fills the slots above the top too, since operands may name them. A value then tells where it
    // came from: 1014 was read from slot 14.
    for (Integer i = 0; i < P.StackSlotCount(); ++i) P.StackSlots()[i].IntVal = 1000 + i;
  };
  // A trial run finds the frame base and the number of slots, from which the edge operands are
  // computed. It is closed again before the real cases load their images.
  openFrame();
  const Integer base = P.StackBase(), slots = static_cast<Integer>(P.StackSlotCount());
  P.DoneProcess();
  // With the base at 11, the plain offset slots - 12 is the last slot and one more is outside.
  // Below the base, an offset equal to the base names absolute slot 0 and one more names -1.
  const Integer operands[] = {0,          3,          slots - base - 1, slots - base, 0xFFFF,
                              below,      below | 1,  below | base,     below | (base + 1), below | 0xFFFF,
                              1 << 16,    1 << 26,    OuterOfs(1, 2),   OuterOfs(0, 3), OuterOfs(1, -1)};
  for (TIndex index : {ixNone, ixRead, ixWrite}) {
    for (TForm form : {fmRead, fmWrite, fmUpdate}) {
      for (Integer v : operands) {
        A = TAblAssembler();
        if (form == fmRead) A.Op("IntStackToReg", v, rgAX);
        else if (form == fmWrite) A.Op("IntRegToStack", rgBX, v);
        else A.Op(addImm, v, 5);
        openFrame();
        P.SetIntReg(rgBX, 77);
        P.SetIntReg(rgSI, 2);
        P.SetIntReg(rgDI, 3);
        P.OffsetSI = index == ixRead;
        P.OffsetDI = index == ixWrite;
        // A slot the full rule finds is never negative, so -1 marks an operand that this rule
        // refuses. Both lookups use the flags and index registers the instruction will see.
        Integer from = -1, to = -1;
        try {
          from = P.GetStackOffset(v);
        } catch (const EABLError&) {
        }
        try {
          to = P.PutStackOffset(v);
        } catch (const EABLError&) {
        }
        // A read depends on the read rule, a write on the write rule, and an update on both, so an
        // update fails if either rule fails.
        const bool fails = (form != fmWrite && from < 0) || (form != fmRead && to < 0);
        const std::string what =
            "form " + std::to_string(form) + ", operand " + std::to_string(v) + ", index " + std::to_string(index);
        bool failed = false;
        try {
          P.ExecCode();
        } catch (const ELastABLException&) {
          failed = true;
        }
        ASSERT_EQ(failed, fails) << what;
        if (!fails) {
          if (form == fmRead) EXPECT_EQ(P.GetIntReg(rgAX), 1000 + from) << what;
          else if (form == fmWrite) EXPECT_EQ(P.Stack()[to].IntVal, 77) << what;
          else EXPECT_EQ(P.Stack()[to].IntVal, 1000 + from + 5) << what;
        }
        P.DoneProcess();
      }
    }
  }
}

TEST_F(ProcessorTest, FramesKeepSlotsAndRestoreTheCaller) {
  Load();
  // The values are pushed and released again, which lowers the top but leaves them in the slots. A
  // frame opened over them can then show what it clears and what it keeps.
  for (int i = 0; i < 6; ++i) P.PushInt(100 + i);
  P.SetCheckParamCount(3);
  P.DoneLocalVars(6, 0);
  const Integer base = P.StackBase(), top = P.StackTop();
  // The link takes absolute slot 0, so the base is 1 and the three reserved slots still hold 101
  // to 103.
  P.InitLocalStack(3);
  EXPECT_EQ(P.StackTop(), 2);
  EXPECT_EQ(P.StackBase(), 1);
  EXPECT_EQ(Slot(0).IntVal, 101) << "reserved slots keep what they held";
  // The count belongs to the caller and was 3 when the frame was opened. Closing the frame must
  // bring the 3 back over this 9.
  P.SetCheckParamCount(9);
  // The second operand asks for cleared slots. Offsets 3 and 4 still held 104 and 105 from before
  // and must now be void.
  P.InitLocalVars(2, 1);
  EXPECT_EQ(P.StackTop(), 4);
  EXPECT_EQ(Slot(3).ValType(), vtVoid);
  EXPECT_EQ(Slot(4).IntVal, 0);
  // The top falls from 4 to 0, so with 1 as the second operand the first one is not the number of
  // slots to release. With 0, as in the next call, it is.
  P.DoneLocalVars(1, 1);
  EXPECT_EQ(P.StackTop(), 0);
  P.DoneLocalVars(1, 0);
  EXPECT_EQ(P.StackTop(), -1);
  P.Pop();  // an empty frame: nothing happens
  EXPECT_EQ(P.StackTop(), -1);
  P.DoneLocalStack(0);
  EXPECT_EQ(P.StackBase(), base);
  EXPECT_EQ(P.StackTop(), top);
  EXPECT_EQ(P.CheckParamCount(), 3);
  P.DoneLocalStack(0);  // no frame open: the state stays
  EXPECT_EQ(P.StackBase(), base);
}

// A growth that clears its slots may keep a count of them at its top as
// they are (a procedure's temporaries); a count beyond the growth keeps
// them all, and a growth without the clear bit clears nothing.
TEST_F(ProcessorTest, FrameGrowthClearsAllButTheSlotsItKeeps) {
  struct Case {
    const char* Name;
    Integer Count;
    Integer Flags;
    // How many of the lowest new slots must end up cleared. With four slots of which two are kept,
    // offsets 0 and 1 become void while 2 and 3 still read 52 and 53.
    Integer Cleared;
  } cases[] = {
      {"clear all", 4, LocalVarsClear, 4},
      {"keep the top two", 4, LocalVarsClearBelow(2), 2},
      {"keep as many as grow", 4, LocalVarsClearBelow(4), 0},
      {"keep more than grow", 4, LocalVarsClearBelow(1000), 0},
      {"kept count with every high bit", 4, static_cast<Integer>(0xFFFFFFFF), 0},
      {"no clear bit", 4, LocalVarsClearBelow(2) & ~LocalVarsClear, 0},
  };
  Load();
  for (const auto& c : cases) {
    // Each row works in its own frame. Its slots are filled with 50, 51 and so on, then released
    // and taken again, so that any value still there is one the growth kept.
    P.InitLocalStack(0);
    for (Integer i = 0; i < c.Count; ++i) P.PushInt(50 + i);
    P.DoneLocalVars(c.Count, 0);
    P.InitLocalVars(c.Count, c.Flags);
    EXPECT_EQ(P.StackTop(), c.Count - 1) << c.Name;
    for (Integer i = 0; i < c.Count; ++i) {
      const bool cleared = i < c.Cleared;
      EXPECT_EQ(Slot(i).IntVal, cleared ? 0 : 50 + i) << c.Name << " slot " << i;
      EXPECT_EQ(Slot(i).ValType(), cleared ? vtVoid : vtInt) << c.Name << " slot " << i;
    }
    P.DoneLocalStack(0);
  }
}

TEST_F(ProcessorTest, StackGrowthStopsAtTheLimit) {
  // Pushes without end. The limit is set before loading, so the stack obeys it from the start.
  const Integer loop = A.Op("Push");
  A.Op("Jump", loop);
  P.SetMaxStackSlots(64);
  Load();
  try {
    P.ExecCode();
    FAIL() << "the stack must not grow without bound";
  } catch (const ELastABLException& e) {
    EXPECT_NE(AnsiString(e.Message()).find("Переполнение стека"), AnsiString::npos);
  }
  // The limit binds the allocation itself, not just the number of slots in use.
  EXPECT_LE(P.StackSize(), 64);
}

// ---- jumps and calls ----

TEST_F(ProcessorTest, ConditionalJumpsReadFlag) {
  struct Row {
    const char* op;
    Integer flag;
    bool jumps;
  };
  const Row rows[] = {{"JumpLess", -1, true}, {"JumpLess", 0, false}, {"JumpGreat", 1, true},
                      {"JumpGreat", 0, false}, {"JumpEqual", 0, true},  {"JumpEqual", 1, false},
                      {"JumpDiffer", 0, false}, {"JumpDiffer", -1, true}};
  for (const Row& r : rows) {
    A = TAblAssembler();
    const Integer jump = A.Op(r.op);
    // A taken jump passes over this store, so AX stays void exactly when the jump happened.
    A.Op("IntCodeToReg", rgAX);
    A.Int(1);
    A.PatchVal1(jump, A.Here());
    Load();
    // The flag is set by hand in place of a comparison. As the rows show, -1 counts as less and as
    // different.
    P.Flag = r.flag;
    P.ExecCode();
    EXPECT_EQ(P.Reg(rgAX).ValType() == vtVoid, r.jumps) << r.op << " with Flag " << r.flag;
    P.DoneProcess();
  }
}

TEST_F(ProcessorTest, CallSetsCountAndReturnComesBackBehindIt) {
  const Integer countCell = A.Cell(-1);
  const Integer afterCell = A.Cell(-1);
  const Integer entry = A.Here();
  A.SetStart(entry);
  A.Op("PushIntCode");
  A.Int(41);
  A.Op("PushIntCode");
  A.Int(42);
  // The target is not known yet because the procedure is assembled further down; it is patched in
  // at the end.
  const Integer call = A.Op("Call", 0, 2);
  A.Op("IntRegToData", rgCount, afterCell);
  // Without the halt the main code would run on into the procedure's instructions.
  A.Op("Halt");
  const Integer proc = A.Here();
  A.Op("IntRegToData", rgCount, countCell);
  // The call puts its return slot above the two parameters. Offset -1 is therefore the return slot
  // and -2 is the 42 pushed just before the call.
  A.Op("IntStackToReg", StackOfs(-2), rgRes);  // parameter 0: pushed last
  A.Op("Return");
  A.PatchVal1(call, proc);
  Run();
  EXPECT_EQ(Cell(countCell), 2);
  // The return sets the count back to zero, so the caller cannot take the callee's 2 for its own.
  EXPECT_EQ(Cell(afterCell), 0);
  EXPECT_EQ(P.Reg(rgCount).ValType(), vtInt);
  EXPECT_EQ(P.GetIntReg(rgRes), 42);
  EXPECT_EQ(P.StackBase(), 0);
  EXPECT_EQ(P.StackTop(), 1) << "the parameters stay for the caller to drop";
}

TEST_F(ProcessorTest, CallResTakesAddressAndCountFromRegisters) {
  const Integer cell = A.Cell(0);
  const Integer proc = A.Here();
  A.Op("IntRegToData", rgCount, cell);
  A.Op("Return");
  A.SetStart(A.Here());
  A.Op("IntCodeToReg", rgRes);
  A.Int(proc);
  A.Op("IntCodeToReg", rgCount);
  // No parameters are pushed. The count is handed on as given, and the procedure sees 5.
  A.Int(5);
  A.Op("CallRes");
  Run();
  EXPECT_EQ(Cell(cell), 5);
  EXPECT_EQ(P.GetIntReg(rgCount), 0);
}

TEST_F(ProcessorTest, LocalCallsLinkNestedFramesStatically) {
  // main frame: 2 slots; A nested in main, B nested in main as well (called
  // from A as a sibling); B writes main's slot 1 through one static link.
  const Integer linkCell = A.Cell(-1);
  A.SetStart(A.Here());
  A.Op("InitLocalStack", 2);
  // The first packed half is the parameter count and the second selects the static link. Here 1
  // links A to the frame of its caller, main.
  const Integer callA = A.Op("LocalCall", 0, Packed(0, 1));
  A.Op("Halt");
  const Integer procA = A.Here();
  // A link selector of 0 hands on the caller's own link. B is a sibling of A, so it gets the link
  // to main that A was given.
  const Integer callB = A.Op("LocalCall", 0, Packed(1, 0));
  A.Op("Return");
  const Integer procB = A.Here();
  A.Op("IntCodeToStack", OuterOfs(1, 1));
  A.Int(99);
  // Halting inside B keeps its frame open, so the checks after the run can look at the link in B's
  // slot 0.
  A.Op("Halt");
  A.PatchVal1(callA, procA);
  A.PatchVal1(callB, procB);
  (void)linkCell;
  Run();
  ASSERT_TRUE(P.InProcess());
  const Integer mainBase = 1;  // link slot 0, main frame from 1
  EXPECT_EQ(Slot(0).IntInfo, mainBase) << "B's return slot carries main's base again";
  EXPECT_EQ(P.GetIntReg(rgCount), 1);
  EXPECT_EQ(P.Stack()[mainBase + 1].IntVal, 99);
  EXPECT_EQ(P.Stack()[mainBase + 1].ValType(), vtInt);
}

TEST_F(ProcessorTest, LocalCallFollowsSeveralStaticLinks) {
  // A and C nested in main, B nested in A; B calls C, which is declared two
  // levels out: C's static link must be main's frame, not A's.
  A.SetStart(A.Here());
  A.Op("InitLocalStack", 2);
  const Integer callA = A.Op("LocalCall", 0, Packed(0, 1));
  A.Op("Halt");
  const Integer procA = A.Here();
  // Gives A slots of its own. If C were linked to A's frame by mistake, its write would land
  // there, and the check of main's slot would notice.
  A.Op("InitLocalVars", 2);
  const Integer callB = A.Op("LocalCall", 0, Packed(1, 1));
  A.Op("Return");
  const Integer procB = A.Here();
  // A selector of 2 goes one link further than the caller's own. B is linked to A and A to main,
  // so C must be linked to main.
  const Integer callC = A.Op("LocalCall", 0, Packed(1, 2));
  A.Op("Return");
  const Integer procC = A.Here();
  A.Op("IntCodeToStack", OuterOfs(1, 1));
  A.Int(55);
  A.Op("Halt");
  A.PatchVal1(callA, procA);
  A.PatchVal1(callB, procB);
  A.PatchVal1(callC, procC);
  Run();
  ASSERT_TRUE(P.InProcess());
  const Integer mainBase = 1;
  EXPECT_EQ(P.Stack()[mainBase + 1].IntVal, 55) << "C wrote main's slot through its own link";
  EXPECT_EQ(P.Stack()[mainBase + 1].ValType(), vtInt);
}

TEST_F(ProcessorTest, SetOffsetFlagSwitchesOnlyIndexRegisters) {
  struct Row {
    Integer reg, on;
    bool si, di;
  };
  // Register 5 drives the read index and register 6 the write index. Register 7 is valid but is
  // neither, so the instruction must pass without setting a flag.
  for (Row r : {Row{5, 1, true, false}, Row{6, 1, false, true}, Row{7, 1, false, false}, Row{5, 0, false, false}}) {
    A = TAblAssembler();
    A.Op("SetOffsetFlag", r.reg, r.on);
    Load();
    P.ExecCode();
    EXPECT_EQ(P.OffsetSI, r.si) << r.reg;
    EXPECT_EQ(P.OffsetDI, r.di) << r.reg;
    P.DoneProcess();
  }
}

TEST_F(ProcessorTest, ValueTypeQueryAnswersTypeCodes) {
  A.Op("FltCodeToReg", rgBX);
  A.Flt(1);
  A.Op("PushStrCode");
  A.Text("s");
  A.Op("ValTypeToRes", 1, rgBX);
  // The next query overwrites the result register, so the first answer is put aside in AX.
  A.Op("IntRegToReg", rgRes, rgAX);
  A.Op("ValTypeToRes", 0, StackOfs(0));
  Run();
  EXPECT_EQ(P.GetIntReg(rgAX), 2);
  EXPECT_EQ(P.GetIntReg(rgRes), 3);
}

TEST_F(ProcessorTest, ExternalCallUnpacksTypeAndCount) {
  // Type and count share one operand, and the distinct halves show a swap: 0x1234 must arrive as
  // the type and 3 as the count.
  A.Op("GetResult", 17, Packed(0x1234, 3));
  Run();
  EXPECT_EQ(P.LastIndex, 17);
  EXPECT_EQ(P.LastObjType, 0x1234);
  EXPECT_EQ(P.LastParamCount, 3);
}

TEST_F(ProcessorTest, NopAndReservedChangeOnlyTheCodePosition) {
  // The second instruction carries -1 for both operands, which would be refused as a register.
  // These opcodes must not look at their operands at all.
  for (Integer cmd : {1, 193, 399, 420, 438}) {
    A = TAblAssembler();
    A.Op(cmd, 5, 6);
    A.Op(cmd, -1, -1);
    Load();
    P.ExecCode();
    // Two instructions of 12 bytes each. None of these opcodes takes inline data from the code.
    EXPECT_EQ(P.CodePos(), A.CodeBase() + 24) << cmd;
    EXPECT_EQ(P.StackTop(), -1) << cmd;
    EXPECT_EQ(P.Reg(rgRes).ValType(), vtVoid) << cmd;
    P.DoneProcess();
  }
}

// A second program reached by a far call; the session feeds the error log.
class TLinkedProcessor : public TTestProcessor {
 public:
  // The processor borrows this segment; the test keeps it alive for as long as it may be called.
  TSegmentStream* Other = nullptr;
  Integer AskedID = -1;
  IClientSession* Session = nullptr;

 protected:
  // Answers for segment 2 alone. Null tells the machine that the host has no such program, and the
  // noted id shows which one was asked for.
  TSegmentStream* GetFarCodeStream(Integer codeID) override {
    AskedID = codeID;
    return codeID == 2 ? Other : nullptr;
  }
  IClientSession* GetSession() override { return Session; }
};

TEST(ProcessorFarCall, RunsAnotherSegmentAndComesBack) {
  TAblAssembler other;
  const Integer otherCell = other.Cell(0);
  const Integer otherProc = other.Here();
  other.Op("IntRegToData", rgCount, otherCell);
  other.Op("FarReturn");
  auto otherSeg = other.Segment(2);

  TAblAssembler main;
  // The packed operand carries three parameters and segment 2. The procedure's position counts
  // within that segment, not within the calling image.
  const Integer call = main.Op("FarCall", otherProc, Packed(3, 2));
  main.Op("IntRegToReg", rgCount, rgAX);
  main.Op("FarCall", otherProc, Packed(0, 5));  // a segment nobody knows
  TLinkedProcessor p;
  p.Other = otherSeg.get();
  auto seg = main.Segment(1);
  p.SetCode(seg.get());
  ASSERT_TRUE(p.InitProcess());
  // The first call has already finished when the last instruction asks for segment 5 and fails.
  // The checks below therefore see its result as well as the failure.
  EXPECT_THROW(p.ExecCode(), ELastABLException);
  EXPECT_EQ(otherSeg->GetIntData(otherCell, nullptr), 3) << "the callee sees its count and its own cells";
  EXPECT_EQ(p.AskedID, 5);
  EXPECT_EQ(p.Code(), p.SelfCode());
  (void)call;
}

TEST(ProcessorFarCall, HostCallRunsAFarProcedureAndRestoresTheCallersCode) {
  TAblAssembler other;
  // Keeps the procedure away from the start of the code, so that a call which ignored the given
  // position would run something else.
  other.Op("Nop");
  const Integer echo = other.Here();
  other.Op("IntStackToReg", StackOfs(-2), rgRes);
  other.Op("Return");
  const Integer failing = other.Here();
  other.Op("GetResult", 1, Packed(2, 3));
  other.Op("Return");
  auto otherSeg = other.Segment(2);

  TAblAssembler main;
  main.Op("Halt");
  TLinkedProcessor p;
  p.Other = otherSeg.get();
  auto seg = main.Segment(1);
  p.SetCode(seg.get());
  ASSERT_TRUE(p.InitProcess());
  p.Fail = [] { throw plat::EConvertError("в дальней процедуре"); };
  // No code has run yet, so the position is set by hand to have a known value that the calls must
  // restore.
  p.SetCodePos(main.CodeBase());
  const Integer pos = p.CodePos(), top = p.StackTop();
  p.PushInt(21);
  p.ExecFarProc(2, echo, 1);
  EXPECT_EQ(p.GetIntReg(rgRes), 21);
  EXPECT_EQ(p.Code(), p.SelfCode());
  EXPECT_EQ(p.CodePos(), pos);
  // The parameter stays on the stack for the host to drop, just as after a call made by a script.
  EXPECT_EQ(p.StackTop(), top + 1);
  EXPECT_THROW(p.ExecFarProc(2, failing, 0), ELastABLException);
  EXPECT_EQ(p.Code(), p.SelfCode()) << "an error leaves the caller in its own code";
  EXPECT_EQ(p.CodePos(), pos);
  // The segment is missing before any code can start, so the plain image error arrives here and
  // not the exception that wraps a failed run.
  EXPECT_THROW(p.ExecFarProc(9, echo, 0), EABLImageError) << "a segment the host does not give";
  EXPECT_EQ(p.AskedID, 9);
  EXPECT_EQ(p.Code(), p.SelfCode());
  p.DoneProcess();
}

TEST(ProcessorErrorLog, FailuresAreLoggedWithProgramAndPosition) {
  // The log hook is a lambda without captures, so its notes need static storage. They are cleared
  // because a repeated test would find the old ones.
  static std::vector<AnsiString> logged;
  logged.clear();
  WriteErrorLogInfo.store([](const AnsiString& source, const AnsiString& client, const std::exception* error,
                             Integer level, TText* details) {
    logged.push_back(client + " " + error->what() + " " + details->AsAnsiString() + " " + std::to_string(level));
  });
  TAblAssembler a;
  a.Op("Nop");
  const Integer failing = a.Op(600);
  auto seg = a.Segment(42);
  TLinkedProcessor p;
  plat::TComPtr<qrvtest::TFakeClientSession> session(new qrvtest::TFakeClientSession());
  p.SetCode(seg.get());
  p.Session = session.Get();
  EXPECT_THROW(p.Execute(), ELastABLException);
  // The second run fails in the same way but has no session, so the number of log entries must
  // stay at one.
  p.Session = nullptr;
  p.SetCode(seg.get());
  EXPECT_THROW(p.Execute(), ELastABLException);  // no session: nothing logged
  // The hook is global and must not stay set for the tests that follow.
  WriteErrorLogInfo.store(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  // The position has already moved past the failing instruction when the error is logged, so it is
  // one instruction length further. The 3 behind the bracket is the level passed to the hook.
  EXPECT_NE(logged[0].find("[42:" + std::to_string(failing + InstructionSize) + "] 3"), AnsiString::npos) << logged[0];
}

// A run that starts with less native stack than the machine keeps in
// reserve fails like any script error: the processor keeps the message and
// the session's log gets it with the program and position.
// Runs work with a little less than the machine's reserve of native stack
// left below it (a thread may get a bigger stack than it asks for).
[[gnu::noinline]] void BelowTheReserve(const std::function<void()>& work) {
  const size_t left = plat::NativeStackLeft(), want = TProcessor::NativeStackReserve - 16 * 1024;
  // If 1000 KB are left and 240 KB are wanted, the block takes 760 KB. If no more than the wanted
  // amount is left, one byte is enough.
  auto* pad = static_cast<volatile char*>(alloca(left > want ? left - want : 1));
  // The volatile write keeps the block from being optimised away.
  pad[0] = 0;
  work();
}

TEST(ProcessorErrorLog, ATopLevelRunOnTooSmallAStackFailsLikeAScriptError) {
  static std::vector<AnsiString> logged;
  logged.clear();
  WriteErrorLogInfo.store([](const AnsiString&, const AnsiString&, const std::exception* error, Integer,
                             TText* details) { logged.push_back(AnsiString(error->what()) + " " + details->AsAnsiString()); });
  TAblAssembler a;
  a.Op("Nop");
  auto seg = a.Segment(42);
  TLinkedProcessor p;
  plat::TComPtr<qrvtest::TFakeClientSession> session(new qrvtest::TFakeClientSession());
  p.Session = session.Get();
  p.SetCode(seg.get());
  bool thrown = false;
  test::OnSmallStack([&] {
    BelowTheReserve([&] {
      try {
        p.Execute();
      } catch (const ELastABLException&) {
        thrown = true;
      }
    });
  });
  WriteErrorLogInfo.store(nullptr);
  p.Session = nullptr;
  const AnsiString message = "Недостаточно системного стека для вложенного выполнения программы";
  EXPECT_TRUE(thrown);
  // The processor keeps the bare message, while the log entry below adds the program and position
  // behind it.
  EXPECT_ANSI_EQ(p.LastException(), message);
  ASSERT_EQ(logged.size(), 1u);
  // A search allowed to match at index 0 alone, so this checks that the entry begins with the
  // message.
  EXPECT_EQ(logged[0].rfind(message + " [42:", 0), 0u) << logged[0];
}

// A session whose server settings hold one value for the text bound.
class TSettingSession : public qrvtest::TFakeClientSession {
 public:
  // Tests change this between runs, so a processor that read the setting once and kept it would
  // give the old bound.
  AnsiString TextBound;
  AnsiString GetServerSetting(const AnsiString& section, const AnsiString& key, const AnsiString& defaultValue) override {
    return section == "Corvane" && key == TProcessor::MaxTextSizeSetting ? TextBound : defaultValue;
  }
};

TEST(ProcessorTexts, AppendsStopAtTheBoundTheSessionSets) {
  // A register text that doubles for ever.
  TAblAssembler a;
  a.Op("StrCodeToReg", rgAX);
  a.Text("ab");
  // Each pass doubles the text: 2, 4, 8 bytes and so on, until an append would exceed the bound.
  const Integer loop = a.Op("AddStrRegReg", rgAX, rgAX);
  a.Op("Jump", loop);
  auto seg = a.Segment(5);
  plat::TComPtr<TSettingSession> session(new TSettingSession());
  TLinkedProcessor p;
  p.Session = session.Get();
  struct Case {
    const char* Setting;
    // The bound expected to apply. Settings that are empty, not a number or negative fall back to
    // the default.
    Integer Bound;
  } cases[] = {{"64", 64}, {"1000", 1000}, {"", TProcessor::DefaultMaxTextSize}, {"lots", TProcessor::DefaultMaxTextSize},
               {"-5", TProcessor::DefaultMaxTextSize}};
  for (const Case& k : cases) {
    session->TextBound = k.Setting;
    p.SetCode(seg.get());
    ASSERT_TRUE(p.InitProcess());
    EXPECT_EQ(k.Bound, p.MaxTextSize()) << k.Setting;
    // Only the small bounds are run to their limit; for the rest it is enough to compare the bound
    // the processor chose.
    if (k.Bound < 4096) {
      try {
        p.ExecCode();
        ADD_FAILURE() << "the text must not grow past the bound " << k.Setting;
      } catch (const ELastABLException& e) {
        // The last append that fits leaves the greatest power of two within
        // the bound times the first text's two bytes.
        Int64 kept = 2;
        while (kept * 2 <= k.Bound) kept *= 2;
        EXPECT_EQ(AnsiString("Превышен допустимый размер строки программы: нужно байт ") + std::to_string(kept * 2) +
                      ", допустимо " + std::to_string(k.Bound),
                  e.Message());
      }
    }
    p.DoneProcess();
    // Cleared between the rows so that the bound of one cannot pass for that of the next.
    p.SetMaxTextSize(0);
  }
}

// ---- protected blocks and errors ----

TEST_F(ProcessorTest, ExceptBlockTakesTheErrorAndRestoresTheStack) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  A.Op("PushIntCode");
  A.Int(1);
  // The second operand marks an except block; 0 marks a finally block. The handler's position is
  // patched in once it is known.
  const Integer guard = A.Op("SafeExceptPoint", 0, 1);
  A.Op("PushIntCode");
  // Pushed inside the block, so it is still on the stack when the error comes. Entering the
  // handler must drop it and leave just the 1.
  A.Int(2);
  FailWith("сбой");
  A.Op("IntCodeToData", cell);  // skipped
  A.Int(-1);
  const Integer handler = A.Here();
  // Action 1 takes the error. It no longer counts as raised, but its message can still be read
  // afterwards.
  A.Op("ExceptionAction", 1);
  A.Op("IntCodeToData", cell);
  A.Int(5);
  A.PatchVal1(guard, handler);
  Run();
  EXPECT_EQ(Cell(cell), 5);
  EXPECT_FALSE(P.ExceptionRaised());
  EXPECT_EQ(P.LastException(), "сбой");
  EXPECT_EQ(P.StackTop(), 0) << "the stack as the block found it";
  EXPECT_EQ(P.ExceptDepth(), 0);
}

TEST_F(ProcessorTest, FinallyBlockRunsThenTheErrorLeavesTheRun) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  const Integer guard = A.Op("SafeExceptPoint", 0, 0);
  FailWith("первая");
  const Integer handler = A.Here();
  A.Op("IntCodeToData", cell);
  A.Int(7);
  // Action 2 ends the finally part and lets the pending error travel on. No other block is open,
  // so it leaves the run.
  A.Op("ExceptionAction", 2);
  A.PatchVal1(guard, handler);
  Seg = A.Segment(3);
  P.SetCode(Seg.get());
  bool ended = false;
  P.OnEndProcess = [&](TProcessor*) { ended = true; };
  try {
    // Execute closes the run even when it throws, which is why the end handler has fired and the
    // cell is read from an ended run.
    P.Execute();
    FAIL() << "the error must reach the host";
  } catch (const ELastABLException& e) {
    EXPECT_EQ(e.Message(), "первая");
    EXPECT_EQ(e.OriginalException(), u"EConvertError");
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(P.InProcess());
  EXPECT_EQ(Cell(cell), 7);
}

TEST_F(ProcessorTest, ReRaiseKeepsTheFirstOrigin) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  const Integer outer = A.Op("SafeExceptPoint", 0, 1);
  // The inner block is opened last and so gets the error first. Raising it again from its handler
  // must reach the outer block and not the inner one.
  const Integer inner = A.Op("SafeExceptPoint", 0, 1);
  FailWith("внутри");
  const Integer innerHandler = A.Here();
  A.Op("ExceptionAction", 1);
  A.Op("ExceptionAction", 3);  // raise it again
  const Integer outerHandler = A.Here();
  A.Op("ExceptionAction", 1);
  A.Op("IntCodeToData", cell);
  A.Int(1);
  A.Op("Reserved");
  A.PatchVal1(outer, outerHandler);
  A.PatchVal1(inner, innerHandler);
  Run();
  EXPECT_EQ(Cell(cell), 1);
  EXPECT_EQ(P.LastException(), "внутри");
  EXPECT_EQ(P.OriginException(), "EConvertError") << "the re-raise keeps the first origin";
}

TEST_F(ProcessorTest, SecondErrorKeepsTheFirstOriginAndItsOwnMessage) {
  A.SetStart(A.Here());
  const Integer guard = A.Op("SafeExceptPoint", 0, 1);
  FailWith("one");
  const Integer handler = A.Here();
  A.Op("ExceptionAction", 1);
  // By now the first error has been taken and no block is open. The message is that of the second
  // error, but the origin recorded for the first stays.
  A.Op(9999);  // a damaged opcode: the second error, unguarded
  A.PatchVal1(guard, handler);
  Seg = A.Segment();
  P.SetCode(Seg.get());
  try {
    P.Execute();
    FAIL();
  } catch (const ELastABLException& e) {
    EXPECT_NE(AnsiString(e.Message()).find("9999"), AnsiString::npos);
    EXPECT_EQ(e.OriginalException(), u"EConvertError");
  }
}

TEST_F(ProcessorTest, ReRaiseWithNothingRecordedDoesNothing) {
  // No error has been recorded, so there is nothing to raise and the run goes on with the next
  // instruction.
  A.Op("ExceptionAction", 3);
  A.Op("IntCodeToReg", rgAX);
  A.Int(1);
  Run();
  EXPECT_EQ(P.GetIntReg(rgAX), 1);
  EXPECT_FALSE(P.ExceptionRaised());
}

TEST_F(ProcessorTest, DoneProcessRunsPendingFinallyBlocksOnly) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  const Integer fin = A.Op("SafeExceptPoint", 0, 0);
  // The except block lies inside the finally block and both are open at the halt. Ending the run
  // drops the except part unrun, so -1 is not written, and then runs the finally part.
  const Integer exc = A.Op("SafeExceptPoint", 0, 1);
  A.Op("Halt");
  const Integer excHandler = A.Here();
  A.Op("IntCodeToData", cell);
  A.Int(-1);
  const Integer finHandler = A.Here();
  A.Op(9999);  // an error while the run ends is dropped
  A.Op("IntCodeToData", cell);
  A.Int(8);
  A.Op("ExceptionAction", 2);
  A.Op("IntCodeToData", cell);  // past the last block: not reached
  A.Int(9);
  A.PatchVal1(fin, finHandler);
  A.PatchVal1(exc, excHandler);
  Seg = A.Segment();
  P.SetCode(Seg.get());
  int events = 0;
  P.OnEndProcess = [&](TProcessor*) { ++events; };
  P.Execute();
  EXPECT_EQ(Cell(cell), 8);
  EXPECT_EQ(events, 1);
  // Execute has already ended the run. A second end answers false and does not fire the handler
  // again.
  EXPECT_FALSE(P.DoneProcess());
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(P.Stop.load());
}

// A run's end leaves every register and stack slot as a new processor's:
// all fields zero, type void, a text's block given back (the sanitizer
// build reports a block left behind), on the stack as far as the run
// grew it. A second run of the same processor starts from that.
TEST_F(ProcessorTest, DoneProcessLeavesEverySlotAsANewOne) {
  // A long text and one-byte texts together cover large and small storage.
  const std::string longText(300, 'x');
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Load();
    P.InitLocalStack(6);
    P.SetStrReg(rgAX, longText.c_str());
    P.SetStrReg(rgBX, "a");
    P.SetIntReg(rgCX, -1);
    P.SetFltReg(rgDX, 2.5);
    P.SetPtrReg(rgSI, &P);
    // The two link fields lie outside the typed values, and an emptied text has length 0 while
    // still holding its block. A reset that went by type or length would miss both.
    TStackVal& links = P.Reg(rgDI);
    links.IntInfo = 7;
    links.PtrInfo = &P;
    StoreStr(links, "b");
    links.StrVal.SetEmpty();  // emptied, its block still held
    P.PutStrStack(StackOfs(0), longText.c_str());
    P.PutIntStack(StackOfs(1), 3);
    P.PutFltStack(StackOfs(2), -0.5);
    P.PutPtrStack(StackOfs(3), &P);
    P.AddStrStack(StackOfs(4), "y");
    ASSERT_TRUE(P.DoneProcess());
    std::vector<const TStackVal*> slots;
    for (Integer r = 0; r < RegisterCount; ++r) slots.push_back(&P.Reg(r));
    // Goes over the whole allocated stack and not just the frame. The numbers in a failure trace
    // count the registers first and then the slots.
    for (Integer i = 0; i < P.StackSize(); ++i) slots.push_back(P.Stack() + i);
    for (size_t i = 0; i < slots.size(); ++i) {
      const TStackVal& v = *slots[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(v.IntVal, 0);
      EXPECT_EQ(v.FltVal, 0);
      EXPECT_EQ(v.PtrVal, nullptr);
      EXPECT_EQ(v.IntInfo, 0);
      EXPECT_EQ(v.PtrInfo, nullptr);
      EXPECT_EQ(v.ValType(), vtVoid);
      EXPECT_EQ(v.StrVal.Length(), 0);
      EXPECT_EQ(v.StrVal.Size(), 0);
      EXPECT_EQ(v.StrVal.Local.Ptr, nullptr);
      EXPECT_EQ(v.StrVal.Text.capacity(), 0u);
    }
  }
}

// What code that runs while a run ends saw: the thread's formats and
// whether the run failed.
struct TSeenAtEnd {
  const plat::TFormatContext* Formats = nullptr;
  bool Failed = false;
  int Times = 0;
  // Called from code that runs while the run ends. The format pointer is kept for comparison and
  // is not followed later.
  void Note(const TProcessor& run) {
    Formats = plat::ThreadFormatContext();
    Failed = run.RunFailed();
    ++Times;
  }
};

// An object a run holds, which notes what it sees when the run's end
// frees it.
class TEndWatcher : public plat::TInterfaced<plat::TInterfacedObject, plat::IInterface> {
 public:
  TEndWatcher(TSeenAtEnd& seen, const TProcessor& run) : FSeen(seen), FRun(run) {}
  // Reads the run while that run is letting go of its objects, so the processor must outlive the
  // watcher.
  ~TEndWatcher() override { FSeen.Note(FRun); }

 private:
  TSeenAtEnd& FSeen;
  const TProcessor& FRun;
};

// Code runs at a run's end in three ways: the end handler, a finally block
// the run left open, and what the run's objects do when they are freed.
// Each runs with the run's formats installed and learns whether the run
// failed, also when the run ends in a destructor while the host's error
// leaves; afterwards the thread's formats are what they were.
TEST_F(ProcessorTest, CodeRunAtTheEndSeesTheFormatsAndWhetherTheRunFailed) {
  enum class TWay { EndHandler, FinallyBlock, RunObject };
  plat::TFormatContext formats;
  P.SetFormatContext(&formats);
  struct TEnd {
    TProcessor& Run;
    // Ends the run when the scope is left, whether normally or because an exception passes
    // through.
    ~TEnd() { Run.DoneProcess(); }
  };
  for (const TWay way : {TWay::EndHandler, TWay::FinallyBlock, TWay::RunObject})
    for (const bool unwinding : {false, true}) {
      // Numbers the six cases for failure messages: the object way with an error is 2 * 2 + 1 = 5.
      const int row = static_cast<int>(way) * 2 + unwinding;
      TAblAssembler a;
      if (way == TWay::FinallyBlock) {
        // The run halts inside a protected block: its finally part runs
        // while the run ends and asks the host for a value there.
        a.SetStart(a.Here());
        const Integer guard = a.Op("SafeExceptPoint", 0, 0);
        a.Op("Halt");
        a.PatchVal1(guard, a.Here());
        a.Op("GetResult", 1, Packed(2, 3));
        a.Op("ExceptionAction", 2);
      } else {
        a.Op("Halt");
      }
      // The hooks are set before the run starts: none may be left over
      // from the last row, whose notes are gone.
      TSeenAtEnd seen;
      P.OnEndProcess = nullptr;
      P.Fail = nullptr;
      if (way == TWay::EndHandler) P.OnEndProcess = [&](TProcessor* ended) { seen.Note(*ended); };
      if (way == TWay::FinallyBlock) P.Fail = [&] { seen.Note(P); };
      const std::unique_ptr<TSegmentStream> seg = a.Segment(7);
      P.SetCode(seg.get());
      ASSERT_TRUE(P.InitProcess()) << row;
      P.ExecCode();
      if (way == TWay::RunObject) {
        TProcessor& run = P;
        const plat::TComPtr<plat::IInterface> watcher(plat::Construct<TEndWatcher>(seen, run));
        // The run now holds a reference too. The local pointer goes at the end of this block, so
        // the run's end is what frees the watcher.
        run.Objects().Hold(watcher.Get(), &run);
      }
      try {
        const TEnd end{P};
        // Thrown while the guard is alive, so DoneProcess runs during unwinding. The script itself
        // did not fail, yet the run must report itself as failed.
        if (unwinding) throw std::runtime_error("the host's error");
      } catch (const std::runtime_error&) {
      }
      EXPECT_FALSE(P.InProcess()) << row;
      EXPECT_EQ(seen.Times, 1) << row;
      EXPECT_EQ(seen.Formats, &formats) << row;
      EXPECT_EQ(seen.Failed, unwinding) << row;
      // The test thread had no formats before the run, so ending it must put null back.
      EXPECT_EQ(plat::ThreadFormatContext(), nullptr) << row;
    }
  // The processor outlives this test body. Its hooks and its format pointer refer to locals and
  // are cleared before those go.
  P.OnEndProcess = nullptr;
  P.Fail = nullptr;
  P.SetFormatContext(nullptr);
}

TEST_F(ProcessorTest, EmptyAndTinyImagesRunNothing) {
  // Even with no code to run, a start and an end are reported, each exactly once.
  for (Integer size : {0, 4, 20}) {
    TSegmentStream seg;
    AnsiString bytes(static_cast<size_t>(size), '\0');
    if (size) seg.WriteBuffer(bytes.data(), size);
    P.SetCode(&seg);
    int started = 0, ended = 0;
    P.OnStartProcess = [&](TProcessor*) { ++started; };
    P.OnEndProcess = [&](TProcessor*) { ++ended; };
    P.Execute();
    EXPECT_EQ(started, 1) << size;
    EXPECT_EQ(ended, 1) << size;
  }
  // The handlers refer to counters of the finished loop passes.
  P.OnStartProcess = nullptr;
  P.OnEndProcess = nullptr;
}

TEST_F(ProcessorTest, SecondInitProcessIsRefused) {
  A.Op("Halt");
  Load();
  EXPECT_FALSE(P.InitProcess());
}

TEST_F(ProcessorTest, ImageTablesAreReadFromTheHeader) {
  A.StackSize = 10;
  A.Strings = {"a"};
  // Each parameter is a data position and a type code. The second class below has no members, so
  // an empty member list is read as well.
  A.MainParams = {{100, 1}, {108, 3}};
  A.MainResult = TParamRec{116, 2};
  A.Classes = {{11, {1, 3, 20}}, {12, {}}};
  A.Op("Halt");
  Load();
  EXPECT_GE(P.StackSize(), 10);
  ASSERT_EQ(P.MainParamCount(), 2);
  EXPECT_EQ(P.MainParams()[1].Position, 108);
  EXPECT_EQ(P.MainParams()[1].ValType, 3);
  ASSERT_NE(P.MainResParamRec(), nullptr);
  EXPECT_EQ(P.MainResParamRec()->ValType, 2);
  ASSERT_EQ(P.ClassProps().size(), 2u);
  EXPECT_EQ(P.ClassProps()[0].ClassID, 11);
  EXPECT_EQ(P.ClassProps()[0].MemberTypes, (std::vector<Word>{1, 3, 20}));
  // The main program starts with its parameter count in the register, just as a called procedure
  // does.
  EXPECT_EQ(P.GetIntReg(rgCount), 2);
}

// The image's tables as one line: main parameters (position:type), the
// result's type, the class ids; "|-|" when the processor shows none.
std::string TablesOf(const TProcessor& p) {
  std::string line;
  for (const TParamRec& r : p.MainParams()) line += std::to_string(r.Position) + ":" + std::to_string(r.ValType) + " ";
  line += "|" + (p.MainResParamRec() ? std::to_string(p.MainResParamRec()->ValType) : std::string("-")) + "|";
  for (const TClassLayout& c : p.ClassProps()) line += std::to_string(c.ClassID) + " ";
  return line;
}

// Every run sees the tables of the bytes it runs, however they came in: a
// kept image reloaded (whose tables the processor may hold on to), another
// image of the same size, a plain load, other bytes written as a compiler
// writes them, or no load at all after a run that wrote over the tables'
// bytes. Between runs the processor shows none.
TEST_F(ProcessorTest, EveryRunSeesTheTablesOfTheBytesItRuns) {
  A.MainParams = {{100, 1}, {108, 3}};
  A.MainResult = TParamRec{116, 2};
  A.Classes = {{11, {1, 3, 20}}};
  A.Op("Halt");
  const AnsiString first = A.Build();
  // The second image keeps the number of entries and changes their values. A cache that compared
  // sizes alone would give the first image's tables.
  A.MainParams = {{108, 3}, {100, 1}};
  A.MainResult = TParamRec{124, 1};
  A.Classes = {{12, {20, 3, 1}}};
  const AnsiString second = A.Build();
  ASSERT_EQ(first.size(), second.size()) << "two images of one size";
  TSegmentStream& code = *P.SelfCode();
  // These return the load step without performing it, and refer to the image bytes, which must
  // live until the cases have run.
  auto kept = [&](const AnsiString& bytes) { return [&] { code.LoadKeptImage(bytes.data(), bytes.size()); }; };
  auto reload = [&](const AnsiString& bytes) { return [&] { code.ReloadImage(bytes.data(), bytes.size()); }; };
  struct TCase {
    const char* What;
    std::function<void()> Load;
    std::string Expected;
    bool WriteOverTables = false;  // the run changes the first parameter's type in the image
  };
  const std::string firstTables = "100:1 108:3 |2|11 ";
  const std::string secondTables = "108:3 100:1 |1|12 ";
  // The rows depend on their order, because each begins with whatever the processor and its stream
  // kept from the row before.
  const TCase cases[] = {
      {"a kept load", kept(first), firstTables},
      {"its reload", reload(first), firstTables},
      {"another reload", reload(first), firstTables},
      {"another image of the same size", kept(second), secondTables},
      {"the other image reloaded", reload(second), secondTables, true},
      {"no load after a run that wrote over the tables", [] {}, "108:2 100:1 |1|12 "},
      {"a reload puts the tables back", reload(second), secondTables},
      {"a plain load", [&] { code.LoadImage(first.data(), first.size()); }, firstTables},
      {"a kept load after the plain one", kept(first), firstTables},
      {"its reload after the plain one", reload(first), firstTables},
      {"a host's load of other bytes of the same size after a reload",
       [&] {
         code.ReloadImage(first.data(), first.size());
         plat::TStringStream bytes(second);
         plat::TComPtr<plat::IStream> stream(new plat::TStreamAdapter(&bytes));
         P.LoadCode(stream.Get());
       },
       secondTables},
      {"other bytes written after the room was traded away",
       [&] {
         code.ReloadImage(first.data(), first.size());
         AnsiString room;
         code.TradeRoom(room);
         code.WriteBuffer(second.data(), static_cast<Integer>(second.size()));
       },
       secondTables},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Load();
    ASSERT_TRUE(P.InitProcess());
    EXPECT_EQ(TablesOf(P), c.Expected);
    EXPECT_EQ(P.GetIntReg(rgCount), 2);
    if (c.WriteOverTables) {
      // The first parameter's type lies four bytes into its record, behind the position. Turning 3
      // into 2 here, after the tables were read, changes what the next row sees: "108:2".
      const Integer at = code.ReadHeader().MainParamsPos + 4;
      static_cast<char*>(code.Memory())[at] = 2;
    }
    P.ExecCode();
    P.DoneProcess();
    EXPECT_EQ(TablesOf(P), "|-|");
    EXPECT_EQ(P.MainParamCount(), 0);
    // Index 0 does not exist between runs, and the answer is void instead of an error.
    EXPECT_EQ(P.GetMainParamType(0), vtVoid);
    EXPECT_EQ(P.MainResultType(), vtVoid);
  }
}

// ---- host procedures ----

TEST_F(ProcessorTest, ExecProcRunsOneProcedureAndRestoresTheRun) {
  // Both procedures lie before the entry point, so the main code cannot run into them.
  const Integer failing = A.Here();
  FailWith("в процедуре");
  A.Op("Return");
  const Integer good = A.Here();
  A.Op("IntStackToReg", StackOfs(-2), rgRes);
  A.Op("Return");
  A.SetStart(A.Here());
  A.Op("Halt");
  Load();
  P.PushInt(11);
  P.InitLocalStack(1);
  P.SetCodePos(A.Here());
  const Integer base = P.StackBase(), top = P.StackTop(), pos = P.CodePos();
  // The host pushes the parameter itself and passes the count. The same value still serves as the
  // parameter of the failing call below.
  P.PushInt(5);
  P.ExecProc(good, 1);
  EXPECT_EQ(P.GetIntReg(rgRes), 5);
  EXPECT_EQ(P.GetIntReg(rgCount), 0);
  EXPECT_EQ(P.StackBase(), base);
  EXPECT_EQ(P.StackTop(), top + 1);
  EXPECT_EQ(P.CodePos(), pos);
  EXPECT_THROW(P.ExecProc(failing, 1), ELastABLException);
  EXPECT_TRUE(P.InProcess()) << "the run goes on after a failed host call";
  EXPECT_EQ(P.StackBase(), base);
  // The failed call must drop its own return slot and leave the parameter, just as the successful
  // one did.
  EXPECT_EQ(P.StackTop(), top + 1);
  EXPECT_EQ(P.CodePos(), pos);
  EXPECT_EQ(P.ExceptDepth(), 0);
}

TEST_F(ProcessorTest, ExecProcKeepsTheRunsOwnBlocks) {
  A.Op("Halt");
  const Integer failing = A.Here();
  FailWith("x");
  Load();
  // Opens an except block for the run itself. The error from the host call must go to the host and
  // must not be caught by this block, which stays open.
  P.SafeExceptPoint(A.CodeBase(), true);
  EXPECT_THROW(P.ExecProc(failing, 0), ELastABLException);
  EXPECT_EQ(P.ExceptDepth(), 1) << "the host call's error does not unwind the run's blocks";
}

// ---- damaged images ----

TEST_F(ProcessorTest, DamagedImagesRaiseScriptErrors) {
  struct Row {
    const char* name;
    void (*build)(TAblAssembler&);
  };
  const Row rows[] = {
      {"opcode above the table", [](TAblAssembler& a) { a.Op(455); }},
      {"largest opcode", [](TAblAssembler& a) { a.Op(0xFFFF); }},
      {"last opcode before the fused ones", [](TAblAssembler& a) { a.Op(FusedOpcodeBase - 1); }},
      {"opcode after the fused ones", [](TAblAssembler& a) { a.Op(AllOpcodeCount); }},
      {"loop step without its jump target",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::ForStep, 0, otInt, olStack, olReg), StackOfs(0), 1); }},
      {"register 8", [](TAblAssembler& a) { a.Op("IntRegToReg", 8, 1); }},
      {"negative register", [](TAblAssembler& a) { a.Op("PushIntReg", -1); }},
      {"stack slot beyond the stack", [](TAblAssembler& a) { a.Op("IntStackToReg", StackOfs(4000), 1); }},
      {"stack slot below the stack", [](TAblAssembler& a) { a.Op("IntStackToReg", StackOfs(-3), 1); }},
      {"static link outside the stack", [](TAblAssembler& a) { a.Op("IntStackToReg", OuterOfs(1, 0), 1); }},
      {"data beyond the image", [](TAblAssembler& a) { a.Op("IntDataToReg", 1 << 20, 1); }},
      {"negative data position", [](TAblAssembler& a) { a.Op("PushIntData", -8); }},
      {"data cell across the end", [](TAblAssembler& a) { a.Op("IntRegToData", 1, a.Here() + 8); }},
      // The image ends right behind the instruction, so a cell one byte past
      // the last whole one lacks its final byte.
      {"data cell read one byte across the end",
       [](TAblAssembler& a) { a.Op("IntDataToReg", a.Here() + InstructionSize - DataCellSize + 1, 1); }},
      {"data cell written one byte across the end",
       [](TAblAssembler& a) { a.Op("IntRegToData", 1, a.Here() + InstructionSize - DataCellSize + 1); }},
      {"text length past the end", [](TAblAssembler& a) {
         // Announces 64 bytes of text when five follow.
         a.Op("StrCodeToReg", 1);
         a.Int(64);
         a.Bytes("short");
       }},
      {"negative overflowing text length", [](TAblAssembler& a) {
         // A bounds check that added this length to the code position would overflow.
         a.Op("PushStrCode");
         a.Int(INT64_MAX);
       }},
      {"integer constant cut short", [](TAblAssembler& a) {
         // Three bytes follow where the integer constant needs eight.
         a.Op("IntCodeToReg", 1);
         a.Bytes("abc");
       }},
      {"jump outside the code", [](TAblAssembler& a) { a.Op("Jump", -12); }},
      {"call past the end", [](TAblAssembler& a) { a.Op("Call", 1 << 30, 0); }},
      {"return without a call", [](TAblAssembler& a) { a.Op("Return"); }},
      {"forged return slot", [](TAblAssembler& a) {
         // Puts a made-up pointer where the return expects the slot that a call left.
         a.Op("PushPtrCode");
         a.Int(0x1000);
         a.Op("Return");
       }},
      {"forged frame link", [](TAblAssembler& a) {
         // Offset -1 is the link that the frame keeps to its caller. Overwritten with a large
         // number, it must be refused when the frame is closed.
         a.Op("InitLocalStack", 0);
         a.Op("IntCodeToStack", StackOfs(-1));
         a.Int(1 << 20);
         a.Op("DoneLocalStack");
       }},
      {"negative frame size", [](TAblAssembler& a) { a.Op("InitLocalStack", -5); }},
      {"release more locals than exist", [](TAblAssembler& a) { a.Op("DoneLocalVars", 3, 0); }},
      {"handler outside the code", [](TAblAssembler& a) { a.Op("SafeExceptPoint", 1 << 30, 1); }},
      {"release of an unknown object", [](TAblAssembler& a) {
         // The address was never registered with the run, so the release has to refuse it without
         // touching the memory behind it.
         a.Op("PtrCodeToReg", 1);
         a.Int(0x1234);
         a.Op("ObjFromReg", 1);
         a.Op("ObjRelease");
       }},
      {"reference to an unknown object", [](TAblAssembler& a) {
         // The same check for taking a reference, with the address coming from a stack slot this
         // time.
         a.Op("PushPtrCode");
         a.Int(0x5678);
         a.Op("ObjFromStack", StackOfs(0));
         a.Op("ObjAddRef");
       }},
      {"typed pop from an empty frame", [](TAblAssembler& a) { a.Op("PopIntReg", 1); }},
      // Texts are copied by their known length: their places are checked all the same.
      {"text moved from a slot beyond the stack", [](TAblAssembler& a) { a.Op("StrStackToReg", StackOfs(4000), 1); }},
      {"text moved into a slot below the stack", [](TAblAssembler& a) { a.Op("StrRegToStack", 1, StackOfs(-3)); }},
      {"text pushed from data beyond the image", [](TAblAssembler& a) { a.Op("PushStrData", 1 << 20); }},
      {"text appended from register 8", [](TAblAssembler& a) { a.Op("AddStrRegReg", 1, 8); }},
      {"text appended from a slot below the stack", [](TAblAssembler& a) { a.Op("AddStrRegStack", 1, StackOfs(-3)); }},
  };
  // Every row starts from one valid cell and a correct entry point, so the damage is confined to
  // what its builder adds.
  for (const Row& r : rows) {
    A = TAblAssembler();
    A.Cell(0);
    A.SetStart(A.Here());
    r.build(A);
    Seg = A.Segment();
    P.SetCode(Seg.get());
    // Whatever goes wrong inside, the host sees a single exception type, and the run is closed
    // afterwards.
    EXPECT_THROW(P.Execute(), ELastABLException) << r.name;
    EXPECT_FALSE(P.InProcess()) << r.name;
  }
}

TEST_F(ProcessorTest, DamagedImageErrorsCanBeTakenByTheScript) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  const Integer guard = A.Op("SafeExceptPoint", 0, 1);
  // Register 9 does not exist. The resulting image error can be handled like any other script
  // error, and its class name is recorded as the origin.
  A.Op("IntRegToReg", 9, 1);
  const Integer handler = A.Here();
  A.Op("ExceptionAction", 1);
  A.Op("IntCodeToData", cell);
  A.Int(3);
  A.PatchVal1(guard, handler);
  Run();
  EXPECT_EQ(Cell(cell), 3);
  EXPECT_EQ(P.OriginException(), "EABLImageError");
}

TEST_F(ProcessorTest, DamagedStringResourcesRefuseTheRun) {
  A.Strings = {"abc"};
  A.Op("Halt");
  AnsiString bytes = A.Build();
  // The string count takes the first four bytes behind the header and the first length follows.
  // Claiming 100 bytes for "abc" runs past the image.
  bytes[CodeHeaderSize + 4] = 100;  // the first length runs past the end
  TSegmentStream seg;
  seg.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  P.SetCode(&seg);
  EXPECT_THROW(P.Execute(), ELastABLException);
  EXPECT_FALSE(P.InProcess());
}

// ---- objects ----

class TTrackedObject : public plat::TObject {
 public:
  explicit TTrackedObject(int& alive) : FAlive(alive) { ++FAlive; }
  ~TTrackedObject() override { --FAlive; }

 private:
  int& FAlive;
};

TEST_F(ProcessorTest, ObjectReleaseFreesOnlyRegisteredObjects) {
  A.Op("ObjFromReg", rgBX);
  // One reference taken and one given back leave none, so the release frees the object.
  A.Op("ObjAddRef");
  A.Op("ObjRelease");
  Load();
  int alive = 0;
  auto* obj = new TTrackedObject(alive);
  auto* left = new TTrackedObject(alive);
  // Registering hands both objects to the run. One is freed by the script's release and the other
  // when the run ends.
  P.RegisterObject(obj);
  P.RegisterObject(left);
  P.SetPtrReg(rgBX, obj);
  P.ExecCode();
  EXPECT_EQ(alive, 1);
  // The release empties the current object, while the place it was loaded from stays recorded.
  EXPECT_EQ(P.Obj, nullptr);
  EXPECT_EQ(P.ObjLoc, olReg);
  EXPECT_EQ(P.ObjOfs, rgBX);
  EXPECT_FALSE(P.Objects().Contains(obj));
  P.DoneProcess();
  EXPECT_EQ(alive, 0) << "the end of the run frees the objects left";
}

TEST_F(ProcessorTest, ObjToStackRecordsTheSlot) {
  A.Op("InitLocalStack", 3);
  A.Op("ObjToStack", StackOfs(2));
  Load();
  // Any address will do: storing the current object in a slot does not ask whether it is
  // registered.
  P.Obj = &P;
  P.ExecCode();
  EXPECT_EQ(Slot(2).PtrVal, &P);
  EXPECT_EQ(Slot(2).ValType(), vtObj);
  EXPECT_EQ(P.ObjLoc, olStack);
  // The recorded place is an absolute slot, with the base already added: 1 + 2 = 3.
  EXPECT_EQ(P.ObjOfs, P.StackBase() + 2);
}

// ---- stopping ----

TEST_F(ProcessorTest, StopFromAnotherThreadEndsAnEndlessLoop) {
  const Integer loop = A.Op("Nop");
  A.Op("Jump", loop);
  Load();
  std::atomic<bool> started{false};
  P.OnStartProcess = nullptr;
  // The stopper waits for the flag so that it does not act before the main thread is about to run.
  // Stop may still be set just before or during the loop, and either must end it.
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    P.Stop.store(true);
  });
  started.store(true);
  P.ExecCode();
  // Joined before the checks, because the thread refers to locals of this test.
  stopper.join();
  EXPECT_TRUE(P.InProcess()) << "a stop ends the loop, not the run";
}

TEST(ProcessorCounters, InstancesAreCounted) {
  // Compares with the count found at the start, since other processors may be alive. The inner
  // scope destroys this one before the last check.
  const Integer before = TProcessor::InstanceCount();
  {
    TProcessor p;
    EXPECT_EQ(TProcessor::InstanceCount(), before + 1);
  }
  EXPECT_EQ(TProcessor::InstanceCount(), before);
}

}  // namespace
}  // namespace qrv::abl
