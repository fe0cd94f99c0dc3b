// Code emission: the operator table checked row by row against the names of
// the opcodes it picks, the code map rows the primitives append (frame
// growth merging, calls, immediates), the conversion codes of CastVar, the
// moves between places and types, and temporaries.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qrv::abl {
namespace {

// Looks up opcodes in the operator table and drives TCompiler objects through their emitting
// calls, then compares the outcome with expected text. ExpectedName builds the opcode name a table
// row should carry, and it indexes this array with the row's locations, so the order 0 Stack, 1
// Reg, 2 Data must match the table's numbering. Rows flattens a code map into one string, the form
// in which most of the later tests state what they expect. No program text is compiled here: the
// primitives are called directly, each test on compilers of its own.
const char* const AblLocNames[] = {"Stack", "Reg", "Data"};

// The opcode name each pseudo-operation must land on: {1} and {2} stand for
// the locations of the first and second operand.
const std::map<Integer, const char*> ExpectedNames = {
    {poCast, "Cast{1}"},           {poSetIntImm, "SetInt{1}Imm"},   {poCmpIntImm, "CmpInt{1}Imm"},
    {poAddIntImm, "AddInt{1}Imm"}, {poSubIntImm, "SubInt{1}Imm"},   {poMulIntImm, "MulInt{1}Imm"},
    {poAddInt, "AddInt{1}{2}"},    {poSubInt, "SubInt{1}{2}"},      {poMulInt, "MulInt{1}{2}"},
    {poModInt, "ModInt{1}{2}"},    {poIDivInt, "IDivInt{1}{2}"},    {poDivInt, "DivInt{1}{2}"},
    {poAndInt, "AndInt{1}{2}"},    {poOrInt, "OrInt{1}{2}"},        {poXorInt, "XorInt{1}{2}"},
    {poCmpInt, "CmpInt{1}{2}"},    {poNotInt, "NotInt{1}"},         {poLogNotInt, "LogNotInt{1}"},
    {poCondInt, "CondInt{1}"},     {poSetFltImm, "SetFlt{1}Imm"},   {poCmpFltImm, "CmpFlt{1}Imm"},
    {poAddFltImm, "AddFlt{1}Imm"}, {poSubFltImm, "SubFlt{1}Imm"},   {poMulFltImm, "MulFlt{1}Imm"},
    {poAddFlt, "AddFlt{1}{2}"},    {poSubFlt, "SubFlt{1}{2}"},      {poMulFlt, "MulFlt{1}{2}"},
    {poDivFlt, "DivFlt{1}{2}"},    {poModFlt, "ModFlt{1}{2}"},      {poIDivFlt, "IDivFlt{1}{2}"},
    {poAndFlt, "AndFlt{1}{2}"},    {poOrFlt, "OrFlt{1}{2}"},        {poXorFlt, "XorFlt{1}{2}"},
    {poCmpFlt, "CmpFlt{1}{2}"},    {poAddStr, "AddStr{1}{2}"},      {poCmpStr, "CmpStr{1}{2}"},
    {poCmpObj, "CmpPtr{1}{2}"},    {poNotFlt, "NotFlt{1}"},         {poLogNotFlt, "LogNotFlt{1}"},
    {poCondFlt, "CondFlt{1}"},     {poMoveInt, "Int{1}To{2}"},      {poMoveFlt, "Flt{1}To{2}"},
    {poMoveStr, "Str{1}To{2}"},    {poMoveObj, "Ptr{1}To{2}"},      {poConstInt, "IntCodeTo{1}"},
    {poConstFlt, "FltCodeTo{1}"},  {poConstStr, "StrCodeTo{1}"},    {poConstObj, "PtrCodeTo{1}"},
    {poGetChar, "GetChar{1}To{2}"}, {poPutChar, "PutChar{1}To{2}"}, {poPushInt, "PushInt{1}"},
    {poPushFlt, "PushFlt{1}"},     {poPushStr, "PushStr{1}"},       {poPushObj, "PushPtr{1}"},
    {poPopInt, "PopInt{1}"},       {poPopFlt, "PopFlt{1}"},         {poPopStr, "PopStr{1}"},
    {poPopObj, "PopPtr{1}"},       {poObjFrom, "ObjFrom{1}"},       {poMoveAny, "Any{1}To{2}"},
    {poPushAny, "PushAny{1}"},     {poPopAny, "PopAny{1}"},         {poCmpObjImm, "CmpPtr{1}Imm"},
    {poTestStr, "TestStr{1}"},
};

// Fills the marks of the name pattern from the row's locations. For poAddInt at 0,1 the pattern
// "AddInt{1}{2}" becomes "AddIntStack{2}" and then "AddIntStackReg". A pattern without a mark is
// left alone, so the second location of a one-operand row has no effect on the name.
AnsiString ExpectedName(const TOperatorRow& row) {
  AnsiString name = ExpectedNames.at(row.Operation);
  for (auto [mark, loc] : {std::pair{"{1}", row.Location1}, std::pair{"{2}", row.Location2}}) {
    const size_t at = name.find(mark);
    // The 3 is the length of a mark. A negative location has no entry in AblLocNames, so it is
    // shown as "?" and never used as an index.
    if (at != AnsiString::npos) name.replace(at, 3, loc >= 0 ? AblLocNames[loc] : "?");
  }
  return name;
}

TEST(AblOperatorTable, EveryRowPicksTheOpcodeOfItsName) {
  // Gathers the location pairs seen for each operation. It serves twice: a failed insert reveals a
  // repeated row, and the set sizes are compared with the expected counts after the loop.
  std::map<Integer, std::set<std::pair<Integer, Integer>>> combos;
  for (const TOperatorRow& row : OperatorRows()) {
    // Must stay ahead of ExpectedName, whose at() throws for an operation that is not in the map.
    ASSERT_TRUE(ExpectedNames.count(row.Operation)) << "unexpected pseudo-operation " << row.Operation;
    EXPECT_ANSI_EQ(ExpectedName(row), OpcodeName(row.Opcode))
        << "operation " << row.Operation << " at " << row.Location1 << "," << row.Location2;
    EXPECT_TRUE(combos[row.Operation].insert({row.Location1, row.Location2}).second) << "duplicate row";
    // A lookup takes the first row that fits, so this also proves that no earlier row catches the
    // locations of a later one.
    EXPECT_EQ(row.Opcode, FindOperatorOpcode(row.Operation, row.Location1, row.Location2));
  }
  for (const auto& [op, name] : ExpectedNames) {
    const AnsiString n = name;
    // Two operands over three locations give 9 rows, one operand gives 3. The "any" operations
    // have fewer, because some places have no opcode for them: the next test expects a miss for
    // poMoveAny at 2,0 and for poPushAny at 2. An operation with no row at all gets an empty set
    // from combos[op] and fails here with 0.
    const size_t expected = op == poMoveAny ? 6 : op == poPushAny || op == poPopAny ? 2 : n.find("{2}") != n.npos ? 9 : 3;
    EXPECT_EQ(expected, combos[op].size()) << n;
  }
}

// Holds opcodes to literal numbers. The test above compares names only, so it would still pass if
// the table and the name list were renumbered together.
TEST(AblOperatorTable, KnownNumbersAndMisses) {
  struct Case {
    // The value -1 has two meanings here: as a location it asks for any, as an opcode it is the
    // answer for no match. Only -1 means any, which is why poAddInt at 0,-2 finds nothing.
    Integer Op, L1, L2, Opcode;
  } cases[] = {
      {poAddInt, 0, 1, 203},  {poMoveInt, 0, 1, 90},    {poMoveInt, 2, 1, 66},   {poCmpInt, 1, 0, 151},
      {poConstInt, 1, -1, 106}, {poConstObj, 2, -1, 117}, {poCmpObjImm, 0, -1, 446}, {poMoveAny, 1, 0, 391},
      {poPushObj, 1, -1, 124}, {poCast, 2, -1, 11},     {poTestStr, 0, -1, 453}, {poXorFlt, 2, 2, 369},
      {poAddStr, 1, 2, 381},  {poGetChar, 1, 0, 52},    {poPopAny, 1, -1, 396},
      {poAddInt, 0, 3, -1},   {poMoveAny, 2, 0, -1},    {poPushAny, 2, -1, -1},  {0, 0, 0, -1},
      {-58, 0, 0, -1},        {-100, 0, 0, -1},
      // "Any" asked takes the first row that fits; a location past the
      // known ones matches only a row that takes any.
      {poAddInt, -1, 1, 203}, {poCmpObjImm, 0, 3, 446}, {poConstInt, 1, 7, 106}, {poAddInt, 5, 0, -1},
      {poAddInt, 0, -2, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Opcode, FindOperatorOpcode(c.Op, c.L1, c.L2)) << c.Op << " " << c.L1 << c.L2;
}

// Rows of the code map as "name val1 val2 loc1 loc2".
AnsiString Rows(const TCompiler& c) {
  // Instructions are shown by opcode name, other rows as "#code:command", so a placed label reads
  // "#2:0 9 0 8 0". The Info index is left out, and tests that care about it look it up in the
  // lists themselves.
  AnsiString out;
  for (const TCodeRow& r : c.CodeMap()) {
    if (!out.empty()) out += "; ";
    out += (r.Code == crInstruction ? OpcodeName(r.Cmnd) : "#" + std::to_string(r.Code) + ":" + std::to_string(r.Cmnd)) +
           " " + std::to_string(r.Val1) + " " + std::to_string(r.Val2) + " " + std::to_string(r.Loc1) + " " +
           std::to_string(r.Loc2);
  }
  return out;
}

// In the printed rows these appear as offsets 1 and 2 with location 3. Rows of the code map number
// the places 2 stack, 3 register and 4 data, unlike the 0, 1, 2 of the operator table.
const TLocalVariable AX = MakeLocVar(lcReg, rnAX, vtInt);
const TLocalVariable BX = MakeLocVar(lcReg, rnBX, vtInt);

// Opcode 4 is InitLocalVars and 5 is DoneLocalVars, as the expected rows show. With optimization a
// run of them is summed: 2 + 1 - 3 leaves nothing, 2 - 1 leaves one InitLocalVars of 1, and a
// negative sum becomes DoneLocalVars.
TEST(AblCodeMap, FrameGrowthMergesWithOptimization) {
  struct Case {
    const char* Name;
    bool Optimize;
    std::vector<std::pair<Integer, Integer>> Frame;  // opcode, count
    // Passed as the last argument of AddInstruction and found again as the second value of the
    // row.
    Integer Flags;
    const char* Expected;
  } cases[] = {
      {"growth cancels out", true, {{4, 2}, {4, 1}, {5, 3}}, 0, "AddIntRegReg 1 2 3 3"},
      {"net growth written once", true, {{4, 2}, {5, 1}}, 0, "InitLocalVars 1 0 1 1; AddIntRegReg 1 2 3 3"},
      {"net shrinkage", true, {{5, 2}}, 0, "DoneLocalVars 2 0 1 1; AddIntRegReg 1 2 3 3"},
      {"without the option every row stays", false, {{4, 2}, {5, 2}}, 0,
       "InitLocalVars 2 0 1 1; DoneLocalVars 2 0 1 1; AddIntRegReg 1 2 3 3"},
      {"rows with flags never merge", true, {{4, 2}}, 1, "InitLocalVars 2 1 1 1; AddIntRegReg 1 2 3 3"},
  };
  for (const auto& c : cases) {
    TCompiler comp;
    comp.SetOptions(c.Optimize ? CompileOptimization : 0);
    for (auto [op, n] : c.Frame) comp.AddInstruction(op, n, c.Flags);
    // An ordinary instruction behind the frame rows shows that the merged row keeps its place in
    // front of the code that follows.
    comp.AddOperation2(poAddInt, AX, BX);
    EXPECT_ANSI_EQ(c.Expected, Rows(comp)) << c.Name;
    // Frame rows added directly through AddInstruction do not move the compiler's own count of
    // locals, even where net growth is written.
    EXPECT_EQ(0, comp.LocalVarsCount()) << c.Name;
  }
}

// The third argument of AddCall is packed above the low 16 bits of the second value: 3 * 65536 + 2
// = 196610 and 1 * 65536 + 2 = 65538. When it is not zero a global call turns into FarCall, while
// a local one stays LocalCall.
TEST(AblCodeMap, CallsJumpsLabelsAndData) {
  TCompiler c;
  c.AddCall(5, 2, 0, idGlobalProc);
  c.AddCall(5, 2, 0, idLocalProc);
  c.AddCall(5, 2, 3, idCustomProc);
  c.AddCall(5, 2, 3, idGlobalProc);
  c.AddCall(5, 2, 1, idLocalProc);
  // Label 9 was not obtained from NewLabel and is placed only after the jump, so both calls must
  // accept a bare number and a forward reference.
  c.AddJump(FindOpcode(TSingleOp::Jump), 9);
  c.PlaceLabel(9, 0);
  EXPECT_ANSI_EQ("Call 5 2 8 1; LocalCall 5 2 8 1; FarCall 5 196610 1 1; FarCall 5 196610 8 1; "
                 "LocalCall 5 65538 8 1; Jump 9 0 8 0; #2:0 9 0 8 0",
                 Rows(c));
  c.AddData(4, tcString, "initial");
  c.AddData(5, tcFloat, "2.5");
  EXPECT_EQ(4, c.CodeMap().back().Code);
  // Seven rows come before the data, so the two data rows have indexes 7 and 8. Info is an index
  // into a list chosen by the constant's type: StringRes for a string, InfoList for a float.
  EXPECT_ANSI_EQ("initial", c.StringRes()->Strings(c.CodeMap()[7].Info));
  EXPECT_ANSI_EQ("2.5", c.InfoList()->Strings(c.CodeMap()[8].Info));
}

// The last number of a row tells how to read its second value: 1 a plain immediate, 5 a conversion
// code, 7 a comparison code. For a constant given as text it is 0, and the text is reached through
// Info.
TEST(AblCodeMap, ImmediateKindsFollowTheOpcode) {
  TCompiler c;
  const AnsiString value = "42";
  c.AddOperation1(poConstInt, AX, 0, &value);
  c.AddOperation1(poCondFlt, MakeLocVar(lcStack, 3, vtFloat), cmBelow);
  c.AddOperation1(poSetIntImm, MakeLocVar(lcData, 7, vtInt), 10);
  c.AddOperation1(poCast, BX, ccIntToStr);
  c.PushVar(MakeLocVar(lcStack, 1, vtChars));
  c.PopVar(MakeLocVar(lcReg, 2, vtVoid));
  EXPECT_ANSI_EQ("IntCodeToReg 1 0 3 0; CondFltStack 3 5 2 7; SetIntDataImm 7 10 4 1; CastReg 2 1 3 5; "
                 "PushStrStack 1 0 2 1; PopAnyReg 2 0 3 1",
                 Rows(c));
  EXPECT_ANSI_EQ("42", c.InfoList()->Strings(c.CodeMap()[0].Info));
}

// A value of any type cannot be moved from or pushed from the data segment, so the opcode lookup
// fails. The error must come before a row is appended, which the final check on the empty code map
// proves.
TEST(AblCodeMap, MissingCombinationIsAnInternalError) {
  TCompiler c;
  try {
    c.AddOperation2(poMoveAny, MakeLocVar(lcData, 1, vtVoid), AX);
    FAIL() << "no row for a value of any type in the data segment";
  } catch (const EABLCompileError& e) {
    EXPECT_ANSI_EQ("Ошибка компилятора (11)", e.Message());
  }
  EXPECT_THROW(c.AddOperation1(poPushAny, MakeLocVar(lcData, 1, vtVoid), 0), EABLCompileError);
  EXPECT_TRUE(c.CodeMap().empty());
}

// Object sources have two families of codes, 10 to 12 and 13 to 15, each in the order integer,
// text, float. ObjType picks the family: 4 to integer gives 10, 11 to integer gives 13.
TEST(AblCodeMap, CastVarTables) {
  struct Case {
    TValueType From;
    Integer ObjType;
    TValueType To;
    Integer Code;  // 0: no instruction
  } cases[] = {
      {vtInt, 0, vtFloat, 2},    {vtInt, 0, vtChars, 1},   {vtInt, 0, vtObj, 3},     {vtChars, 0, vtInt, 4},
      {vtChars, 0, vtFloat, 5},  {vtChars, 0, vtObj, 6},   {vtFloat, 0, vtInt, 7},   {vtFloat, 0, vtChars, 8},
      {vtFloat, 0, vtObj, 9},    {vtObj, 4, vtInt, 10},    {vtObj, 4, vtChars, 11},  {vtObj, 5, vtFloat, 12},
      {vtObj, 11, vtInt, 13},    {vtObj, 999, vtChars, 14}, {vtObj, 12, vtFloat, 15}, {vtObj, 1000, vtInt, 13},
      {vtObj, 1001, vtInt, 10},  {vtObj, 7, vtChars, 11},  {vtInt, 0, vtVoid, 0},    {vtVoid, 0, vtInt, 0},
      {vtInt, 0, vtInt, 0},
  };
  for (const auto& c : cases) {
    for (bool retype : {true, false}) {
      TCompiler comp;
      // Types 1000 and 1001 differ only in the option set here, and that alone moves 1000 from
      // code 10 to 13. Types 11, 12 and 999 get the second family although their options are 0.
      comp.OnGetTypeInfo = [](TCompiler*, Integer type, TObjTypeInfo& info) {
        info.Options = type == 1000 ? TypeOptionObjCasts : 0;
        return true;
      };
      TLocalVariable v = MakeLocVar(lcStack, 3, c.From);
      v.ObjType = c.ObjType;
      comp.CastVar(v, c.To, retype);
      const AnsiString name = std::to_string(c.From) + "->" + std::to_string(c.To) + " type " + std::to_string(c.ObjType);
      EXPECT_ANSI_EQ(c.Code ? "CastStack 3 " + std::to_string(c.Code) + " 2 5" : AnsiString(), Rows(comp)) << name;
      // Retyping does not depend on an instruction being emitted: from vtVoid to vtInt nothing is
      // written, yet the variable becomes vtInt. A cast to vtVoid leaves both the type and ObjType
      // alone.
      const bool changes = retype && c.To != vtVoid;
      EXPECT_EQ(changes ? c.To : c.From, v.ValType) << name;
      EXPECT_EQ(changes ? 0 : c.ObjType, v.ObjType) << name;
    }
  }
  EXPECT_ANSI_EQ("ObjToFlt", TCompiler::CastName(15));
  EXPECT_ANSI_EQ("Error", TCompiler::CastName(0));
  // A code past the last name is shown as its number, while 0 has a text of its own.
  EXPECT_ANSI_EQ("16", TCompiler::CastName(16));
}

// Only integers and texts from the data segment are converted on the way to a float. A text takes
// three steps: loaded into register 1, cast there with code 5, then moved on. An integer in a
// stack slot is moved as a float without conversion, so the caller must have cast it already. One
// indexed side selects GetChar or PutChar, two give a plain string move.
TEST(AblCodeMap, MovesByDestinationType) {
  auto var = [](Integer locale, Integer offset, TValueType t, bool isArray = false) {
    return MakeLocVar(locale, offset, t, isArray);
  };
  struct Case {
    const char* Name;
    TLocalVariable From, To;
    const char* Expected;
  } cases[] = {
      {"float global to float", var(lcData, 7, vtFloat), var(lcStack, 1, vtFloat), "FltDataToStack 7 1 4 2"},
      {"integer global to float is widened in a temporary", var(lcData, 7, vtInt), var(lcStack, 1, vtFloat),
       "WidenIntDataToReg 7 1 4 3; FltRegToStack 1 1 3 2"},
      {"text global to float", var(lcData, 7, vtChars), var(lcReg, 2, vtFloat),
       "StrDataToReg 7 1 4 3; CastReg 1 5 3 5; FltRegToReg 1 2 3 3"},
      {"integer slot to float", var(lcStack, 4, vtInt), var(lcStack, 1, vtFloat), "FltStackToStack 4 1 2 2"},
      {"indexed text read", var(lcStack, 2, vtChars, true), var(lcReg, 1, vtChars), "GetCharStackToReg 2 1 2 3"},
      {"indexed text write", var(lcReg, 1, vtChars), var(lcData, 9, vtChars, true), "PutCharRegToData 1 9 3 4"},
      {"both indexed", var(lcReg, 1, vtChars, true), var(lcReg, 2, vtChars, true), "StrRegToReg 1 2 3 3"},
      {"integer", var(lcStack, 1, vtInt), var(lcData, 3, vtInt), "IntStackToData 1 3 2 4"},
      {"object", var(lcData, 3, vtObj), var(lcReg, 4, vtObj), "PtrDataToReg 3 4 4 3"},
      {"any type", var(lcStack, 1, vtVoid), var(lcReg, 4, vtVoid), "AnyStackToReg 1 4 2 3"},
  };
  for (const auto& c : cases) {
    TCompiler comp;
    comp.MoveVar(c.From, c.To);
    EXPECT_ANSI_EQ(c.Expected, Rows(comp)) << c.Name;
    // FreeRegs is a mask of the registers taken, so 0 means that none is held.
    EXPECT_EQ(0, comp.FreeRegs()) << c.Name << ": the temporary is given back";
  }
}

TEST(AblCodeMap, TemporariesTakeRegistersThenStackSlots) {
  TCompiler c;
  // With optimization on, the slots' InitLocalVars and DoneLocalVars rows would cancel out and the
  // row check below would have nothing to see.
  c.SetOptions(0);
  std::vector<TLocalVariable> temps;
  for (Integer i = 0; i < 6; ++i) temps.push_back(c.AllocTempVar(vtInt));
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(lcReg, temps[i].Locale);
    EXPECT_EQ(rnAX + i, temps[i].Offset);
  }
  EXPECT_EQ(lcStack, temps[4].Locale);
  EXPECT_EQ(0, temps[4].Offset);
  EXPECT_EQ(1, temps[5].Offset);
  EXPECT_EQ(2, c.StackSize());
  EXPECT_EQ(2, c.MaxStackSize());
  for (auto& t : temps) c.FreeTempVar(t);
  EXPECT_EQ(0, c.StackSize());
  EXPECT_EQ(0, c.FreeRegs());
  EXPECT_ANSI_EQ("InitLocalVars 1 0 1 1; InitLocalVars 1 0 1 1; DoneLocalVars 1 0 1 1; DoneLocalVars 1 0 1 1",
                 Rows(c));
  TLocalVariable again = c.AllocTempVar(vtInt);
  EXPECT_EQ(rnAX, again.Offset) << "freed registers are taken again";
  c.SetFreeRegs(0x1E);  // inside procedures every temporary is a slot
  // The stack is empty again here and the maximum stands at 2. Growing by one stays below that
  // maximum, yet it still goes up to 3.
  c.GrowLocalStack(1);
  EXPECT_EQ(3, c.MaxStackSize()) << "each growth raises the maximum by at least one";
}

// The register a temporary takes is the lowest of AX..DX not taken, whatever
// the bits beside them hold; with all four taken it is a stack slot.
TEST(AblCodeMap, TemporaryTakesTheLowestRegisterLeft) {
  // Bit n of Taken stands for the register with offset n, so AX..DX are bits 1 to 4 and 0x1E takes
  // them all. In 0x0A bits 1 and 3 are set, which leaves BX as the lowest. In 0x7FFFFFE4 only bit
  // 2 of the four is set, so AX is free.
  const struct {
    Integer Taken;
    Integer Locale;
    Integer Offset;
  } cases[] = {
      {0x00, lcReg, rnAX},         {0x01, lcReg, rnAX},         {0x02, lcReg, rnBX},
      {0x0A, lcReg, rnBX},         {0x16, lcReg, rnCX},         {0x0E, lcReg, rnDX},
      {0x1E, lcStack, 0},          {0x3E, lcStack, 0},          {0x7FFFFFE4, lcReg, rnAX},
      {-1, lcStack, 0},            {0x60, lcReg, rnAX},
  };
  for (const auto& k : cases) {
    TCompiler c;
    c.SetOptions(0);
    c.SetFreeRegs(k.Taken);
    const TLocalVariable t = c.AllocTempVar(vtInt);
    EXPECT_EQ(k.Locale, t.Locale) << k.Taken;
    EXPECT_EQ(k.Offset, t.Offset) << k.Taken;
    // Taking a register adds its bit and keeps the rest: 0x02 with BX becomes 0x06. A stack slot
    // leaves the mask as it was.
    const Integer taken = k.Locale == lcReg ? k.Taken | (1 << k.Offset) : k.Taken;
    EXPECT_EQ(taken, c.FreeRegs()) << k.Taken;
  }
}

TEST(AblCodeMap, ListingTexts) {
  TCompiler c;
  Integer last = 0;
  // Labels are numbered from 1, so 26 calls end at 26, printed as four hexadecimal digits: 001A.
  for (Integer i = 0; i < 26; ++i) last = c.NewLabel();
  ASSERT_EQ(26, last);
  EXPECT_ANSI_EQ("@L001A", c.LabelText(26));
  EXPECT_ANSI_EQ("@Loop", c.LabelText(c.NewLabel("Loop")));
  // The unary plus turns each lambda into a plain function pointer. Without it the two pairs would
  // have different types and could not share one list.
  for (auto [code, call] : {std::pair{1, +[](TCompiler& x) { x.LabelText(99); }},
                            std::pair{0, +[](TCompiler& x) { x.GlobalVarText(1); }}}) {
    try {
      call(c);
      FAIL() << code;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ("Ошибка компилятора (" + std::to_string(code) + ")", e.Message());
    }
  }
  EXPECT_ANSI_EQ("Count", TCompiler::RegisterName(7));
  EXPECT_ANSI_EQ("Below", TCompiler::CompareName(5));
  EXPECT_EQ(cmBelow, CompareCodeOf(opBelow));
  EXPECT_EQ(cmAbove, CompareCodeOf(opAbove));
  EXPECT_EQ(3, EncodeStackOffset(3));
  // A negative offset is stored as its magnitude with bit 24 set. With a second argument bit 25 is
  // set and that argument goes in from bit 16 up, so (4, 2) gives 33554432 + 131072 + 4.
  EXPECT_EQ((1 << 24) | 2, EncodeStackOffset(-2));
  EXPECT_EQ((1 << 25) | (2 << 16) | 4, EncodeStackOffset(4, 2));
}

}  // namespace
}  // namespace qrv::abl
