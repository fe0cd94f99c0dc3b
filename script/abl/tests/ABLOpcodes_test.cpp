// The opcode table: every number carries the name stored programs expect,
// each family is laid out by its order, and the compiler's lookup finds the
// member it asks for.
#include "ABLOpcodes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace qrv::abl {
namespace {

// The binding list of names by number, kept apart from the generator it
// checks.
const char* const GoldenOpcodeNames =
    "Halt Nop InitLocalStack DoneLocalStack InitLocalVars DoneLocalVars ObjFromStack ObjFromReg "
    "ObjFromData CastReg CastStack CastData SetIntRegImm CmpIntRegImm AddIntRegImm SubIntRegImm "
    "MulIntRegImm IDivIntRegImm SetIntStackImm CmpIntStackImm AddIntStackImm SubIntStackImm MulIntStackImm IDivIntStackImm "
    "SetIntDataImm CmpIntDataImm AddIntDataImm SubIntDataImm MulIntDataImm IDivIntDataImm SetFltRegImm CmpFltRegImm "
    "AddFltRegImm SubFltRegImm MulFltRegImm DivFltRegImm SetFltStackImm CmpFltStackImm AddFltStackImm SubFltStackImm "
    "MulFltStackImm DivFltStackImm SetFltDataImm CmpFltDataImm AddFltDataImm SubFltDataImm MulFltDataImm DivFltDataImm "
    "GetCharStackToStack GetCharStackToReg GetCharStackToData GetCharRegToReg GetCharRegToStack GetCharRegToData GetCharDataToData GetCharDataToStack "
    "GetCharDataToReg PutCharStackToStack PutCharStackToReg PutCharStackToData PutCharRegToReg PutCharRegToStack PutCharRegToData PutCharDataToData "
    "PutCharDataToStack PutCharDataToReg IntDataToReg FltDataToReg PtrDataToReg StrDataToReg IntDataToStack FltDataToStack "
    "PtrDataToStack StrDataToStack IntRegToData FltRegToData PtrRegToData StrRegToData IntRegToReg FltRegToReg "
    "PtrRegToReg StrRegToReg IntDataToData FltDataToData PtrDataToData StrDataToData IntRegToStack FltRegToStack "
    "PtrRegToStack StrRegToStack IntStackToReg FltStackToReg PtrStackToReg StrStackToReg IntStackToData FltStackToData "
    "PtrStackToData StrStackToData IntStackToStack FltStackToStack PtrStackToStack StrStackToStack SwapIntReg SwapFltReg "
    "SwapPtrReg SwapStrReg IntCodeToReg FltCodeToReg PtrCodeToReg StrCodeToReg IntCodeToStack FltCodeToStack "
    "PtrCodeToStack StrCodeToStack IntCodeToData FltCodeToData StrCodeToData PtrCodeToData PushIntCode PushFltCode "
    "PushPtrCode PushStrCode PushIntReg PushFltReg PushPtrReg PushStrReg PopIntReg PopFltReg "
    "PopPtrReg PopStrReg PushIntStack PushFltStack PushStrStack PushPtrStack PopIntStack PopFltStack "
    "PopStrStack PopPtrStack PushIntData PushFltData PushStrData PushPtrData PopIntData PopFltData "
    "PopStrData PopPtrData Push Pop PushRegisters PopRegisters CmpIntRegReg CmpIntRegStack "
    "CmpIntStackReg CmpIntStackStack CmpIntRegData CmpIntDataReg CmpIntDataData CmpIntDataStack CmpIntStackData CmpFltRegReg "
    "CmpFltRegStack CmpFltStackReg CmpFltStackStack CmpFltRegData CmpFltDataReg CmpFltDataData CmpFltDataStack CmpFltStackData "
    "CmpPtrRegReg CmpPtrRegStack CmpPtrStackReg CmpPtrStackStack CmpPtrRegData CmpPtrDataReg CmpPtrDataData CmpPtrDataStack "
    "CmpPtrStackData CmpStrRegReg CmpStrRegStack CmpStrStackReg CmpStrStackStack CmpStrRegData CmpStrDataReg CmpStrDataData "
    "CmpStrDataStack CmpStrStackData JumpLess JumpGreat JumpEqual JumpDiffer Jump Call "
    "Return Reserved GetResult SetResult CondIntReg CondIntStack CondIntData CondFltReg "
    "CondFltStack CondFltData AddIntStackStack AddIntStackReg AddIntStackData AddIntRegStack AddIntRegReg AddIntRegData "
    "AddIntDataStack AddIntDataReg AddIntDataData SubIntStackStack SubIntStackReg SubIntStackData SubIntRegStack SubIntRegReg "
    "SubIntRegData SubIntDataStack SubIntDataReg SubIntDataData MulIntStackStack MulIntStackReg MulIntStackData MulIntRegStack "
    "MulIntRegReg MulIntRegData MulIntDataStack MulIntDataReg MulIntDataData DivIntStackStack DivIntStackReg DivIntStackData "
    "DivIntRegStack DivIntRegReg DivIntRegData DivIntDataStack DivIntDataReg DivIntDataData ModIntStackStack ModIntStackReg "
    "ModIntStackData ModIntRegStack ModIntRegReg ModIntRegData ModIntDataStack ModIntDataReg ModIntDataData IDivIntStackStack "
    "IDivIntStackReg IDivIntStackData IDivIntRegStack IDivIntRegReg IDivIntRegData IDivIntDataStack IDivIntDataReg IDivIntDataData "
    "AndIntStackStack AndIntStackReg AndIntStackData AndIntRegStack AndIntRegReg AndIntRegData AndIntDataStack AndIntDataReg "
    "AndIntDataData OrIntStackStack OrIntStackReg OrIntStackData OrIntRegStack OrIntRegReg OrIntRegData OrIntDataStack "
    "OrIntDataReg OrIntDataData XorIntStackStack XorIntStackReg XorIntStackData XorIntRegStack XorIntRegReg XorIntRegData "
    "XorIntDataStack XorIntDataReg XorIntDataData NotIntReg NotIntStack NotIntData LogNotIntReg LogNotIntStack "
    "LogNotIntData AddFltStackStack AddFltStackReg AddFltStackData AddFltRegStack AddFltRegReg AddFltRegData AddFltDataStack "
    "AddFltDataReg AddFltDataData SubFltStackStack SubFltStackReg SubFltStackData SubFltRegStack SubFltRegReg SubFltRegData "
    "SubFltDataStack SubFltDataReg SubFltDataData MulFltStackStack MulFltStackReg MulFltStackData MulFltRegStack MulFltRegReg "
    "MulFltRegData MulFltDataStack MulFltDataReg MulFltDataData DivFltStackStack DivFltStackReg DivFltStackData DivFltRegStack "
    "DivFltRegReg DivFltRegData DivFltDataStack DivFltDataReg DivFltDataData ModFltStackStack ModFltStackReg ModFltStackData "
    "ModFltRegStack ModFltRegReg ModFltRegData ModFltDataStack ModFltDataReg ModFltDataData IDivFltStackStack IDivFltStackReg "
    "IDivFltStackData IDivFltRegStack IDivFltRegReg IDivFltRegData IDivFltDataStack IDivFltDataReg IDivFltDataData AndFltStackStack "
    "AndFltStackReg AndFltStackData AndFltRegStack AndFltRegReg AndFltRegData AndFltDataStack AndFltDataReg AndFltDataData "
    "OrFltStackStack OrFltStackReg OrFltStackData OrFltRegStack OrFltRegReg OrFltRegData OrFltDataStack OrFltDataReg "
    "OrFltDataData XorFltStackStack XorFltStackReg XorFltStackData XorFltRegStack XorFltRegReg XorFltRegData XorFltDataStack "
    "XorFltDataReg XorFltDataData NotFltReg NotFltStack NotFltData LogNotFltReg LogNotFltStack LogNotFltData "
    "AddStrStackStack AddStrStackReg AddStrStackData AddStrRegStack AddStrRegReg AddStrRegData AddStrDataStack AddStrDataReg "
    "AddStrDataData SafeExceptPoint ExceptionAction AnyStackToStack AnyStackToReg AnyStackToData AnyRegToReg AnyRegToStack "
    "AnyRegToData PushAnyStack PopAnyStack PushAnyReg PopAnyReg ObjAddRef ObjRelease Reserved "
    "Reserved Reserved Reserved Reserved Reserved Reserved Reserved Reserved "
    "Reserved Reserved Reserved Reserved Reserved Reserved Reserved Reserved "
    "Reserved Reserved Reserved Reserved Reserved Reserved Reserved Reserved "
    "Reserved Reserved Reserved Reserved Reserved Reserved Reserved Reserved "
    "Reserved Reserved Reserved Reserved Reserved Reserved Reserved SetOffsetFlag "
    "ValTypeToRes CallRes ObjToStack FarCall FarReturn CmpPtrRegImm CmpPtrStackImm CmpPtrDataImm "
    "LocalCall TestObjReg TestObjStack TestObjData TestStrReg TestStrStack TestStrData ";

// The position of a word in the result is its opcode number, so a name left out or added shifts
// the number of each name behind it. Spare numbers are therefore written out as "Reserved",
// repeated as often as needed. Adjacent literals are joined with nothing between them, and only
// the space that ends each one keeps its last word apart from the first word of the next.
std::vector<std::string> GoldenNames() {
  std::istringstream in(GoldenOpcodeNames);
  std::vector<std::string> names;
  // Extraction skips any run of blanks and fails at the end of the text, so the trailing space of
  // the last literal adds no empty name.
  for (std::string word; in >> word;) names.push_back(word);
  return names;
}

// The parameter is the opcode number itself, so each number is a test case of its own and a wrong
// name is reported without hiding the others.
class OpcodeNumberTest : public testing::TestWithParam<Integer> {};

TEST_P(OpcodeNumberTest, NameAtNumber) {
  // The list is split once and shared by the cases that run in this process, rather than split
  // again for each number.
  static const std::vector<std::string> golden = GoldenNames();
  // This has to stop the case, not just record a failure: with a list shorter than the table, the
  // index below would run past its end.
  ASSERT_EQ(golden.size(), static_cast<size_t>(OpcodeCount));
  const Integer cmd = GetParam();
  EXPECT_EQ(OpcodeName(cmd), golden[static_cast<size_t>(cmd)]) << "opcode " << cmd;
}

// The range leaves out its upper bound, so the last case is OpcodeCount - 1, the last word of the
// list.
INSTANTIATE_TEST_SUITE_P(EveryOpcode, OpcodeNumberTest, testing::Range(0, OpcodeCount));

// The two numbers just outside the table, one on each side, read as an empty name instead of
// failing. Messages elsewhere depend on this, since they pass a looked-up or expected number of -1
// to OpcodeName.
TEST(OpcodeTable, NamesOutsideTheTableAreEmpty) {
  EXPECT_EQ(OpcodeName(-1), "");
  EXPECT_EQ(OpcodeName(OpcodeCount), "");
}

// Worked through for a float division on a stack slot: type 1, place 1, operation 5 give 12 + 18 +
// 6 + 5 = 41, which the list above names DivFltStackImm. This family puts Reg before Stack, unlike
// the location codes of the two-place families, so the places come from an array and not from a
// cast of the loop counter.
TEST(OpcodeTable, ImmediateFamilyFollowsItsFormula) {
  // 12 + 18 x type + 6 x place + operation, places Reg, Stack, Data.
  const TOpLoc places[] = {olReg, olStack, olData};
  // The position in this array is the operation's offset within a group of six, so its order is
  // part of what is checked.
  const TArithOp intOps[] = {TArithOp::Set, TArithOp::Cmp, TArithOp::Add, TArithOp::Sub, TArithOp::Mul, TArithOp::IDiv};
  for (Integer type = 0; type < 2; ++type)
    for (Integer place = 0; place < 3; ++place)
      for (Integer op = 0; op < 6; ++op) {
        // Offset 5 is the one place where the two types differ: integers have IDiv there and
        // floats have Div. The list has IDivIntRegImm at 17 and DivFltRegImm at 35.
        TArithOp a = type == 1 && op == 5 ? TArithOp::Div : intOps[op];
        EXPECT_EQ(FindOpcode(TOpFamily::Imm, static_cast<std::uint8_t>(a), type ? otFlt : otInt, places[place]),
                  12 + 18 * type + 6 * place + op);
      }
}

// The codes run Stack 0, Reg 1, Data 2, as the names show: 202 is AddIntStackStack, 203
// AddIntStackReg and 204 AddIntStackData. For a register and a global the sum is 202 + 3 * 1 + 2 =
// 207, AddIntRegData. Renumbering the location codes would therefore move the members of these
// families.
TEST(OpcodeTable, PairOrderGivesMemberIndexFromLocationCodes) {
  // Member index = 3 x first location code + second location code.
  for (std::uint8_t first = 0; first < 3; ++first)
    for (std::uint8_t second = 0; second < 3; ++second) {
      auto l1 = static_cast<TOpLoc>(first), l2 = static_cast<TOpLoc>(second);
      // Three families are sampled by the number of their first member: 202 for integer Add, 361
      // for float Xor and 376 for the joining of texts, whose description carries Add as its
      // operation.
      EXPECT_EQ(FindOpcode(TOpFamily::Binary, static_cast<std::uint8_t>(TArithOp::Add), otInt, l1, l2), 202 + 3 * first + second);
      EXPECT_EQ(FindOpcode(TOpFamily::Binary, static_cast<std::uint8_t>(TArithOp::Xor), otFlt, l1, l2), 361 + 3 * first + second);
      EXPECT_EQ(FindOpcode(TOpFamily::AddStr, static_cast<std::uint8_t>(TArithOp::Add), otStr, l1, l2), 376 + 3 * first + second);
    }
}

TEST(OpcodeTable, LookupFindsNamedMembers) {
  struct Row {
    Integer expected;
    Integer found;
  };
  // These rows pick members that a regular layout would get wrong. Moves go Int, Flt, Ptr, Str,
  // but constants into globals put Str before Ptr, hence 116 for the text and 117 for the pointer.
  // In the push and pop family the operation 1 means pop, so 144 is PopStrData. The last row asks
  // for a move from a constant to a constant, which no instruction does, and expects -1.
  const Row rows[] = {
      {66, FindOpcode(TOpFamily::Move, 0, otInt, olData, olReg)},
      {101, FindOpcode(TOpFamily::Move, 0, otStr, olStack, olStack)},
      {116, FindOpcode(TOpFamily::CodeTo, 0, otStr, olCode, olData)},
      {117, FindOpcode(TOpFamily::CodeTo, 0, otPtr, olCode, olData)},
      {144, FindOpcode(TOpFamily::PushPop, 1, otStr, olData)},
      {191, FindOpcode(TSingleOp::Call)},
      {448, FindOpcode(TSingleOp::LocalCall)},
      {-1, FindOpcode(TOpFamily::Move, 0, otAny, olCode, olCode)},
  };
  for (const Row& r : rows) EXPECT_EQ(r.found, r.expected) << OpcodeName(r.expected);
}

// The lookup the compiler makes while it writes rows: every description of
// the table gives the lowest number that carries it, as the walk of the
// table in its order does at compile time.
TEST(OpcodeTable, LookupAnswersTheFirstNumberOfEachDescription) {
  // All six fields take part. Leaving one out would make different instructions look alike and
  // shift the expected first number.
  const auto same = [](const TOpDesc& a, const TOpDesc& b) {
    return a.Family == b.Family && a.Op == b.Op && a.Type == b.Type && a.Loc1 == b.Loc1 && a.Loc2 == b.Loc2 &&
           a.Loc3 == b.Loc3;
  };
  std::vector<Integer> walked;
  for (Integer i = 0; i < AllOpcodeCount; ++i) {
    // The numbers from OpcodeCount up to FusedOpcodeBase are stepped over. The jump happens inside
    // the body, before the number is used, so FusedOpcodeBase itself is still visited; moving it
    // into the loop's step or after the use would change which entries are seen.
    if (i == OpcodeCount) i = FusedOpcodeBase;
    walked.push_back(i);
  }
  for (const Integer i : walked) {
    const TOpDesc& d = InstructionTable[static_cast<size_t>(i)];
    // An entry of the Invalid family describes no instruction, so there is nothing to look up for
    // it.
    if (d.Family == TOpFamily::Invalid) continue;
    // This cannot stay -1, because the entry d is itself among the numbers searched. Where several
    // numbers share one description, the search stops at the lowest, and the lookup must give that
    // one for each of them.
    Integer first = -1;
    for (const Integer j : walked)
      if (same(InstructionTable[static_cast<size_t>(j)], d)) {
        first = j;
        break;
      }
    ASSERT_EQ(first, FindOpcode(d.Family, d.Op, d.Type, d.Loc1, d.Loc2, d.Loc3)) << OpcodeName(i);
  }
  // Checked while compiling: it breaks the build if FindOpcode stops being usable in a constant
  // expression or Call leaves 191.
  static_assert(FindOpcode(TSingleOp::Call) == 191, "the walk at compile time");
}

// Descriptions one field away from an instruction's: the look-up answers
// what the walk answers, -1 for those no instruction has, also for a value
// type or a place past every one the table names.
TEST(OpcodeTable, LookupOfADescriptionNearAnInstructionAnswersAsTheWalk) {
  // A plain scan in table order serves as the reference for the indexed lookup. It must step over
  // the same gap as the loops that feed it, or an entry in the gap could be taken for a match.
  const auto walk = [](const TOpDesc& d) {
    for (Integer i = 0; i < AllOpcodeCount; ++i) {
      if (i == OpcodeCount) i = FusedOpcodeBase;
      const TOpDesc& e = InstructionTable[static_cast<size_t>(i)];
      if (e.Family == d.Family && e.Op == d.Op && e.Type == d.Type && e.Loc1 == d.Loc1 && e.Loc2 == d.Loc2 &&
          e.Loc3 == d.Loc3)
        return i;
    }
    // The type is spelled out because both returns of the lambda must deduce the same one.
    return Integer{-1};
  };
  const auto type = [](Integer t) { return static_cast<TOpType>(t); };
  const auto loc = [](Integer l) { return static_cast<TOpLoc>(l); };
  Integer misses = 0;
  for (Integer i = 0; i < AllOpcodeCount; ++i) {
    if (i == OpcodeCount) i = FusedOpcodeBase;
    const TOpDesc& d = InstructionTable[static_cast<size_t>(i)];
    if (d.Family == TOpFamily::Invalid) continue;
    // Each description differs from d in one field. The first four keep types below 7 and places
    // below 6 by wrapping round; the other four go beyond those limits. A changed description may
    // still belong to another instruction: AddIntStackStack with its first place moved on by one
    // is AddIntRegStack, 205. That is why the expected answer is searched for and not assumed to
    // be -1.
    const TOpDesc near[] = {
        {d.Family, static_cast<std::uint8_t>(d.Op + 1), d.Type, d.Loc1, d.Loc2, d.Loc3},
        {d.Family, d.Op, type((d.Type + 1) % 7), d.Loc1, d.Loc2, d.Loc3},
        {d.Family, d.Op, d.Type, loc((d.Loc1 + 1) % 6), d.Loc2, d.Loc3},
        {d.Family, d.Op, d.Type, d.Loc1, d.Loc2, loc((d.Loc3 + 2) % 6)},
        // Past the fields: 8 more than a value would reach the next field.
        {d.Family, d.Op, type(d.Type + 8), d.Loc1, d.Loc2, d.Loc3},
        {d.Family, d.Op, d.Type, loc(d.Loc1 + 8), d.Loc2, d.Loc3},
        {d.Family, d.Op, d.Type, d.Loc1, loc(d.Loc2 + 8), d.Loc3},
        {d.Family, d.Op, d.Type, d.Loc1, d.Loc2, loc(d.Loc3 + 8)},
    };
    for (const TOpDesc& n : near) {
      const Integer expected = walk(n);
      // The comparison adds 1 for a description without an instruction and 0 otherwise.
      misses += expected < 0;
      // IndexedOpcode is asked directly here, where the test before goes through FindOpcode. In
      // the message the fields are turned into Integer because a std::uint8_t would be printed as
      // a character, not as a number.
      ASSERT_EQ(expected, IndexedOpcode(n.Family, n.Op, n.Type, n.Loc1, n.Loc2, n.Loc3))
          << OpcodeName(i) << " op " << Integer{n.Op} << " type " << Integer{n.Type} << " places "
          << Integer{n.Loc1} << Integer{n.Loc2} << Integer{n.Loc3};
    }
  }
  // Guards the test itself: if nearly all the changed descriptions happened to exist, the answer
  // -1 would hardly be tried and the loop above would prove little.
  EXPECT_GT(misses, 1000) << "most such descriptions have no instruction";
}

// The shared opcode constants the compiler units emit by: each must be the
// instruction its name says, read back through the listing names.
TEST(OpcodeTable, NamedConstantsAreTheirInstructions) {
  struct Row {
    Integer Opcode;
    const char* Name;
  };
  // A constant that is off by one reads back its neighbour's name. OpJump at 191 instead of 190,
  // for example, would give "Call".
  const Row rows[] = {{OpHalt, "Halt"}, {OpNop, "Nop"}, {OpInitLocalStack, "InitLocalStack"},
                      {OpDoneLocalStack, "DoneLocalStack"}, {OpInitLocalVars, "InitLocalVars"},
                      {OpDoneLocalVars, "DoneLocalVars"}, {OpPush, "Push"}, {OpPop, "Pop"},
                      {OpPushRegisters, "PushRegisters"}, {OpPopRegisters, "PopRegisters"}, {OpJumpLess, "JumpLess"},
                      {OpJumpGreat, "JumpGreat"}, {OpJumpEqual, "JumpEqual"}, {OpJumpDiffer, "JumpDiffer"},
                      {OpJump, "Jump"}, {OpCall, "Call"}, {OpReturn, "Return"}, {OpGetResult, "GetResult"},
                      {OpSetResult, "SetResult"}, {OpSafeExceptPoint, "SafeExceptPoint"},
                      {OpExceptionAction, "ExceptionAction"}, {OpObjAddRef, "ObjAddRef"}, {OpObjRelease, "ObjRelease"},
                      {OpSetOffsetFlag, "SetOffsetFlag"}, {OpValTypeToRes, "ValTypeToRes"}, {OpCallRes, "CallRes"},
                      {OpObjToStack, "ObjToStack"}, {OpFarCall, "FarCall"}, {OpFarReturn, "FarReturn"},
                      {OpLocalCall, "LocalCall"}, {OpJumpUnless, "JumpUnless"}, {OpFrameReturn, "FrameReturn"}};
  // OpcodeName is the only link between the two columns, so this check relies on the names having
  // been compared with their numbers by the tests around it.
  for (const Row& r : rows) EXPECT_EQ(OpcodeName(r.Opcode), r.Name) << r.Name;
}

// Saved images keep these numbers: the float forms stay where they are, the
// text compares with a character follow them, and the numbers just past
// those have no instruction.
TEST(OpcodeTable, FusedFloatFormsKeepTheirNumbers) {
  const char* names[] = {"AddFltDataCodeToReg",      "SubFltDataCodeToReg",      "MulFltDataCodeToReg",
                         "DivFltDataCodeToReg",      "AddWidenIntDataCodeToReg", "SubWidenIntDataCodeToReg",
                         "MulWidenIntDataCodeToReg", "DivWidenIntDataCodeToReg", "AddFltRegRegToData",
                         "SubFltRegRegToData",       "MulFltRegRegToData",       "DivFltRegRegToData",
                         "AddFltRegDataToData",      "SubFltRegDataToData",      "MulFltRegDataToData",
                         "DivFltRegDataToData",      "WidenIntStackToStack",     "WidenIntDataToStack",
                         "WidenIntRegToStack"};
  // The counter runs on through the three loops: nineteen names take 560 to 578, the three
  // compares with one character 579 to 581, and the three with several 582 to 584. This leaves 585
  // as the first number past the run.
  Integer cmd = 560;
  // The counter has already moved on when the message is built, hence the subtraction.
  for (const char* name : names) EXPECT_EQ(OpcodeName(cmd++), name) << cmd - 1;
  for (const char* name : {"JumpUnlessCmpStrStackImm", "JumpUnlessCmpStrRegImm", "JumpUnlessCmpStrDataImm"})
    EXPECT_EQ(OpcodeName(cmd++), name) << cmd - 1;
  // The compares with several characters have numbers of their own: an
  // older machine reads one character from 579..581.
  for (const char* name : {"JumpUnlessCmpStrStackAnyImm", "JumpUnlessCmpStrRegAnyImm", "JumpUnlessCmpStrDataAnyImm"})
    EXPECT_EQ(OpcodeName(cmd++), name) << cmd - 1;
  EXPECT_EQ(OpcodeName(585), "");
  // The widening forms of this family are described by the integer type of what they load,
  // although they compute in floats: Div with otInt is DivWidenIntDataCodeToReg, 560 + 7.
  EXPECT_EQ(FindOpcode(TOpFamily::LoadOp, static_cast<std::uint8_t>(TArithOp::Div), otInt, olData, olReg), 567);
  EXPECT_EQ(FindOpcode(TOpFamily::OpStore, static_cast<std::uint8_t>(TArithOp::Add), otFlt, olReg, olData), 572);
  // The three widening moves go Stack, Data, Reg, so the register form comes last at 578 and the
  // location code cannot serve as an offset here.
  EXPECT_EQ(FindOpcode(TOpFamily::Widen, 0, otInt, olReg, olStack), 578);
}

// Stored images name the call and return run by number: its members keep
// them, and its spare numbers up to the next run have no instruction.
TEST(OpcodeTable, CallRunKeepsItsNumbers) {
  const char* const names[] = {"FrameReturn",          "JumpUnlessCmpIntStackImm", "JumpUnlessCmpIntDataImm",
                               "PushAddIntStackImm",   "PushSubIntStackImm",       "PushAddIntDataImm",
                               "PushSubIntDataImm",    "JumpUnlessCmpIntRegImm",   "JumpUnlessCmpFltStackImm",
                               "JumpUnlessCmpFltRegImm", "JumpUnlessCmpFltDataImm", "CallDrop",
                               "LocalCallDrop",        "ReturnIntStack",           "ReturnFltStack",
                               "ReturnIntImm"};
  // The base is pinned as a number because the names below are read relative to it. Without this
  // check the whole run could move and its names would still match.
  ASSERT_EQ(CallFusedBase, 543);
  // One step more than there are names: the seventeenth, 543 + 16 = 559, must be empty. The
  // condition on i also keeps that step from reading past the array.
  for (Integer i = 0; i < 17; ++i)
    EXPECT_EQ(OpcodeName(CallFusedBase + i), i < 16 ? names[i] : "") << CallFusedBase + i;
}

// The widening run follows the three-place run without a gap, and the run
// that widens the first operand follows it; the number behind that has no
// instruction.
TEST(OpcodeTable, WideningRunsKeepTheirNumbers) {
  // Four operations by three places in each of three positions make 4 * 27 = 108 members, from
  // 1059 to 1166. Stack, Reg and Data count 0, 1 and 2, with the last place changing fastest.
  ASSERT_EQ(WidenThreeBase, 1059);
  EXPECT_EQ(OpcodeName(1059), "AddFltStackStackIntStack");
  EXPECT_EQ(OpcodeName(1060), "AddFltStackStackIntReg");
  EXPECT_EQ(OpcodeName(1166), "DivFltDataDataIntData");
  // Div is the fourth operation, so it starts 3 * 27 = 81 into the run, and a global as the last
  // place adds 2: 1142.
  EXPECT_EQ(FindOpcode(TOpFamily::Arith3Int, static_cast<std::uint8_t>(TArithOp::Div), otFlt, olStack, olStack, olData),
            1059 + 81 + 2);
  // Here the last place may also be a constant, with code 3, which makes 36 members to an
  // operation and 144 in all, from 1167 to 1310.
  ASSERT_EQ(WidenFirstBase, 1167);
  EXPECT_EQ(OpcodeName(1167), "AddFltStackIntStackStack");
  EXPECT_EQ(OpcodeName(1170), "AddFltStackIntStackCode");
  EXPECT_EQ(OpcodeName(1310), "DivFltDataIntDataCode");
  // Sub comes second, adding 36; a global in the middle adds 2 * 4 = 8 and the constant 3, which
  // gives 1214.
  EXPECT_EQ(FindOpcode(TOpFamily::Arith3IntFirst, static_cast<std::uint8_t>(TArithOp::Sub), otFlt, olStack, olData,
                       olCode),
            1167 + 36 + 8 + 3);
  // Two groups share this base. The first is the division of two integers, 27 members from 1311 to
  // 1337. The compares that jump follow, nine with the integer on the left from 1338 and nine with
  // it on the right from 1347, ending at 1355.
  ASSERT_EQ(MixedPairBase, 1311);
  EXPECT_EQ(OpcodeName(1311), "DivFltStackIntStackIntStack");
  EXPECT_EQ(OpcodeName(1337), "DivFltDataIntDataIntData");
  EXPECT_EQ(OpcodeName(1338), "JumpUnlessCmpFltIntStackStack");
  EXPECT_EQ(OpcodeName(1347), "JumpUnlessCmpFltStackIntStack");
  EXPECT_EQ(OpcodeName(1355), "JumpUnlessCmpFltDataIntData");
  EXPECT_EQ(OpcodeName(1356), "");
  // Only division occurs in this family, so no operation offset is added: a register as the first
  // place gives 9 and a global as the last 2, which makes 1322.
  EXPECT_EQ(FindOpcode(TOpFamily::Arith3IntBoth, static_cast<std::uint8_t>(TArithOp::Div), otFlt, olReg, olStack, olData),
            1311 + 9 + 2);
  // The operation field holds the side of the integer here, 1 for the right, which skips the first
  // nine compares. The global then adds 2 * 3 and the register 1: 1354.
  EXPECT_EQ(FindOpcode(TOpFamily::CmpJumpMixed, 1, otFlt, olData, olReg, olCode), 1338 + 9 + 6 + 1);
}

}  // namespace
}  // namespace qrv::abl
