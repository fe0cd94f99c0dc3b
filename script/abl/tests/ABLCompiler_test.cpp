// The compiler's state: token classification and number conversion, type
// names and host types, the operator words and their reset, the parameter
// list, built-in procedures, table resets with external types, the error
// routines with positions and Messages items, and the replaceable words.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "DataList.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qrv::abl {
namespace {

// Only the kind and the text are set; the other fields keep the values a new TLexeme has. That is
// enough for GetTokenInfo, which these tests judge by those two alone.
TLexeme Lex(TLexemeKind kind, const AnsiString& value) {
  TLexeme l;
  l.Kind = kind;
  l.Value = value;
  return l;
}

// A constant token's value as text, as a variant of its type prints it.
AnsiString ValueText(const TTokenInfo& t) {
  // The value type selects the member of Value that is read. Nil and the booleans have no case of
  // their own, so they print as integers: true gives "1", false and nil give "0".
  switch (t.ValType) {
    case vtFloat: return plat::VarToStr(TVariant(t.Value.Flt));
    case vtChars: return *t.Value.Text;
    default: return plat::VarToStr(TVariant(t.Value.Int));
  }
}

// Each row becomes one lexeme, is passed to GetTokenInfo and has its token compared field by
// field. Words match in any letter case and only as a whole: "FALSE" is a constant, while "fals"
// and "trues" stay identifiers.
TEST(AblCompilerTokens, Classification) {
  struct Case {
    TLexemeKind Kind;
    const char* Value;
    TTokenKind Token;
    TLexemeKind What;
    Integer Code;        // operation, or the value type of a constant
    const char* Result;  // the constant's value as text
  } cases[] = {
      {lkSymbol, "NIL", tkConstant, lkNumber, vtObj, "0"},
      {lkSymbol, "true", tkConstant, lkNumber, vtInt, "1"},
      {lkSymbol, "FALSE", tkConstant, lkNumber, vtInt, "0"},
      {lkSymbol, "and", tkOperation, lkSymbol, opLogAnd, ""},
      {lkSymbol, "Mod", tkOperation, lkSymbol, opMod, ""},
      {lkSymbol, "IN", tkOperation, lkSymbol, opIn, ""},
      {lkSymbol, "x", tkIdentifier, lkSymbol, 0, ""},
      // As long as a constant word, but another name.
      {lkSymbol, "nul", tkIdentifier, lkSymbol, 0, ""},
      {lkSymbol, "fals", tkIdentifier, lkSymbol, 0, ""},
      {lkSymbol, "trues", tkIdentifier, lkSymbol, 0, ""},
      {lkOperator, "<>", tkOperation, lkOperator, opDiffer, ""},
      {lkOperator, "!", tkOperation, lkOperator, opNot, ""},
      {lkOperator, "=>", tkInvalidIdentifier, lkOperator, 0, ""},
      {lkNumber, "1.5", tkConstant, lkNumber, vtFloat, "1,5"},
      {lkNumber, "12", tkConstant, lkNumber, vtInt, "12"},
      {lkNumber, "-7", tkConstant, lkNumber, vtInt, "-7"},
      {lkNumber, "007", tkConstant, lkNumber, vtInt, "7"},
      {lkNumber, "999999999999999999", tkConstant, lkNumber, vtInt, "999999999999999999"},
      {lkNumber, "9223372036854775807", tkConstant, lkNumber, vtInt, "9223372036854775807"},
      {lkNumber, "0", tkConstant, lkNumber, vtInt, "0"},
      {lkNumber, "-0", tkConstant, lkNumber, vtInt, "0"},
      {lkNumber, "-999999999999999999", tkConstant, lkNumber, vtInt, "-999999999999999999"},
      {lkNumber, "1000000000000000000", tkConstant, lkNumber, vtInt, "1000000000000000000"},
      {lkNumber, "0123456789012345678", tkConstant, lkNumber, vtInt, "123456789012345678"},
      {lkNumber, "12.", tkConstant, lkNumber, vtFloat, "12"},
      {lkNumber, "0.5", tkConstant, lkNumber, vtFloat, "0,5"},
      {lkNumber, "99999999999999999999", tkConstant, lkNumber, vtFloat, "1E20"},
      {lkNumber, "$FF", tkConstant, lkNumber, vtInt, "255"},
      // The sign of a number read past the short form.
      {lkNumber, "-1.5", tkConstant, lkNumber, vtFloat, "-1,5"},
      {lkNumber, "-$FF", tkConstant, lkNumber, vtInt, "-255"},
      {lkNumber, "-99999999999999999999", tkConstant, lkNumber, vtFloat, "-1E20"},
      {lkString, "abc", tkConstant, lkString, vtChars, "abc"},
      {lkLBracket, "(", tkExpressionStart, lkLBracket, 0, ""},
      {lkRBracket, ")", tkExpressionEnd, lkRBracket, 0, ""},
      {lkLArray, "[", tkSet, lkLArray, 0, ""},
      {lkColon, ":", tkInvalidIdentifier, lkColon, 0, ""},
  };
  // One compiler with the default words serves all rows, so a row must not depend on state left by
  // the row before it.
  TCompiler c;
  for (const auto& k : cases) {
    // The lexeme outlives the token: a text constant reads its lexeme's text.
    const TLexeme lexeme = Lex(k.Kind, k.Value);
    const TTokenInfo t = c.GetTokenInfo(lexeme);
    EXPECT_EQ(k.Token, t.Kind) << k.Value;
    EXPECT_EQ(k.What, t.What) << k.Value;
    // Code is compared with the operation here and with the value type on the next line. For other
    // tokens the 0 in the table is a filler that nothing checks.
    if (t.Kind == tkOperation) EXPECT_EQ(k.Code, t.Code) << k.Value;
    if (t.Kind == tkConstant) EXPECT_EQ(k.Code, t.ValType) << k.Value;
    // The script writes a decimal point but the printed value has a comma, so "1.5" is expected as
    // "1,5". An integer literal too large for 64 bits turns into a float: twenty nines print as
    // "1E20".
    if (t.Kind == tkConstant) EXPECT_ANSI_EQ(k.Result, ValueText(t)) << k.Value;
  }
  try {
    // FAIL leaves the whole test at once, so if this call does not throw, the malformed numbers
    // further down are not tried.
    c.GetTokenInfo(Lex(lkNumber, "1.2.3"));
    FAIL();
  } catch (const EABLCompileError& e) {
    EXPECT_ANSI_EQ("Строка \"1.2.3\" не является числом", e.Message());
  }
  // "$" alone, more hexadecimal digits than 64 bits hold, digits run into
  // a letter, an exponent and a decimal integer just past 64 bits are no
  // numbers either: compile errors of the lexeme, never a conversion error
  // that would leave the compiler without a position.
  for (const char* text : {"$", "$123456789ABCDEF012", "$FZ", "12a", "1e5", "9223372036854775808"}) {
    try {
      c.GetTokenInfo(Lex(lkNumber, text));
      // ADD_FAILURE, unlike FAIL, lets the loop go on, so one accepted text does not hide the
      // results of the others.
      ADD_FAILURE() << text;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(AnsiString("Строка \"") + text + "\" не является числом", e.Message());
    }
  }
}

TEST(AblCompilerTypes, NamesHostTypesAndDeclaredTypes) {
  TCompiler c;
  // The host's binder answers true for a name it knows and puts the code in type. Counter gets a
  // usable code, With gets 6, which TypeByName must refuse even though the binder accepted the
  // name.
  c.OnBindObjType = [](TCompiler*, const AnsiString& ident, Integer& type) {
    if (ident == "Counter") type = 1000;
    if (ident == "With") type = 6;
    return ident == "Counter" || ident == "With";
  };
  struct Case {
    const char* Name;
    Integer Code;
  } known[] = {{"void", 0}, {"INTEGER", 1}, {"Float", 2}, {"string", 3}, {"object", 4}, {"OleObject", 5},
               {"Counter", 1000}};
  for (const auto& k : known) EXPECT_EQ(k.Code, c.TypeByName(k.Name)) << k.Name;
  // A declared type is a row in GlobalTypes: Append opens it, Name and Bind are written into the
  // current record, and Post completes it. TypeByName then returns the Bind value, here 12.
  c.GlobalTypes()->Append();
  c.GlobalTypes()->SectorByName("Name")->SetBufString(c.GlobalTypes()->GetRecord(), "МойТип");
  c.GlobalTypes()->SectorByName("Bind")->SetBufInteger(c.GlobalTypes()->GetRecord(), 12);
  c.GlobalTypes()->Post();
  EXPECT_EQ(12, c.TypeByName("мойтип")) << "declared types are found without regard to case";
  struct Bad {
    const char* Name;
    const char* Message;
  } bad[] = {{"Nil", "Неизвестный тип \"Nil\""}, {"With", "Индекст 6 типа \"With\" зарезервирован"}};
  // The two names fail for different reasons. Nil is a constant word but no type, and the binder
  // does not know it either; With is known to the binder, but its code is reserved.
  for (const auto& b : bad) {
    try {
      c.TypeByName(b.Name);
      FAIL() << b.Name;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(b.Message, e.Message());
    }
  }
  // A host code such as 1000 has the value type of an object, while the built-in code 3, "string",
  // maps to text.
  EXPECT_EQ(vtObj, CastTypeToValueTypeEx(1000));
  EXPECT_EQ(vtChars, CastTypeToValueTypeEx(3));
}

// A global's data row keeps its type code in a narrow field. A host's code
// past it must still link as an object, not as the type its low bits name
// (0x10003 would read as a text): every host type links to the same image.
TEST(AblCompilerTypes, HostTypeCodesOfEveryWidthLinkAsObjects) {
  // Compiles the same script with Counter bound to the given code and returns the linked bytes. A
  // new compiler is made for each call, so the images can differ only through that code.
  const auto image = [](Integer code) {
    TCompiler c;
    c.OnBindObjType = [code](TCompiler*, const AnsiString& ident, Integer& type) {
      type = code;
      return ident == "Counter";
    };
    c.CompileText("P: integer;\r\nvar h: Counter;\r\nvar s: string = 'ab';\r\nbegin\r\n  P := 1;\r\nend", 0, false);
    const auto* bytes = static_cast<const char*>(c.Code()->Memory());
    // The bytes are copied by length, so zero bytes inside the image are kept, and the copy is
    // made before the compiler that owns the stream is destroyed.
    return std::string(bytes, bytes + c.Code()->Size());
  };
  const std::string expected = image(1000);
  // 0x7FFF and 0x8000 lie on both sides of the signed 16-bit limit, the low 16 bits of 0x10003 are
  // 3, the code of "string", and 0x7FFFFFFF is the largest signed 32-bit value.
  for (const Integer code : {0x7FFF, 0x8000, 0x10003, 0x7FFFFFFF})
    EXPECT_EQ(expected, image(code)) << code;
}

TEST(AblCompilerTypes, DefaultPropertyAndOptions) {
  TCompiler c;
  EXPECT_EQ(0, c.GetTypeOptions(1000)) << "no handler";
  // The handler fills in info for every type but returns false for 2000. The return value decides:
  // GetTypeOptions then gives 0, although Options was set to 7.
  c.OnGetTypeInfo = [](TCompiler*, Integer type, TObjTypeInfo& info) {
    info.Ident = "Box";
    info.Options = 7;
    if (type == 1000) info.DefPropName = "Value";
    return type != 2000;
  };
  EXPECT_ANSI_EQ("Value", c.DefaultPropName(1000));
  EXPECT_EQ(7, c.GetTypeOptions(1000));
  EXPECT_EQ(0, c.GetTypeOptions(2000));
  try {
    // Type 1001 is known to the handler but DefPropName stays empty, which is an error. The
    // message names the type by the Ident the handler supplied.
    c.DefaultPropName(1001);
    FAIL();
  } catch (const EABLCompileError& e) {
    EXPECT_ANSI_EQ("Объект \"Box\" не имеет свойства по умолчанию", e.Message());
  }
}

TEST(AblCompilerState, OperatorWordsAreResetAndCut) {
  TCompiler c;
  EXPECT_EQ(opLogAnd, c.FindOperator("And"));
  EXPECT_EQ(-1, c.FindOperator("И"));
  // The words are changed as a whole table: take it, edit entries by operation code, hand it back
  // through SetOperators. From then on the new word matches in any case, Cyrillic included, and
  // the old one no longer does.
  TOperators words = c.Operators();
  words[opLogAnd].SetName("И");
  c.SetOperators(words);
  EXPECT_EQ(opLogAnd, c.FindOperator("и"));
  EXPECT_EQ(-1, c.FindOperator("AND"));
  // Reset brings back the default words, so a caller who wants other words has to set them again
  // after it.
  c.Reset(0);
  EXPECT_EQ(-1, c.FindOperator("И"));
  EXPECT_EQ(opLogAnd, c.FindOperator("and"));
  TOperatorEntry e;
  // A word longer than OperatorWordSize is cut to that size without an error, so two long words
  // with the same beginning could become equal.
  e.SetName("ОченьДлинноеСловоОператора");
  EXPECT_EQ(OperatorWordSize, e.Name().size());
  const TOperators defaults = DefaultOperators();
  EXPECT_EQ(3, defaults[opIn].Priority);
  // Minus can be a sign or a subtraction, so its entry carries both flags; the logical "not" must
  // not be accepted between two operands.
  EXPECT_TRUE(defaults[opSub].Unary && defaults[opSub].Binary);
  EXPECT_FALSE(defaults[opNot].Binary);
  EXPECT_ANSI_EQ("IntDiv", OperationName(opIntDiv));
}

// One-byte spellings (signs, one-letter words) are answered apart from
// longer words: they must follow every change of the words as those do,
// letter case and the first of two equal words included.
TEST(AblCompilerState, OneByteOperatorsFollowTheWordsInForce) {
  TCompiler c;
  // Goes through GetTokenInfo and not FindOperator, so that the route a real lexeme takes is
  // tested. Anything that is not an operation gives -1.
  auto codeOf = [&c](TLexemeKind kind, const char* text) {
    const TLexeme lexeme = Lex(kind, text);
    const TTokenInfo t = c.GetTokenInfo(lexeme);
    return t.Kind == tkOperation ? Integer(t.Code) : -1;
  };
  struct Case {
    TLexemeKind Kind;
    const char* Text;
    Integer Default;  // under the default words
    Integer Changed;  // with Add spelt "#" and Mod "m"
  } cases[] = {
      {lkOperator, "+", opAdd, -1},    {lkOperator, "#", -1, opAdd}, {lkSymbol, "m", -1, opMod},
      {lkSymbol, "M", -1, opMod},      {lkOperator, "-", opSub, opSub}, {lkOperator, "!", opNot, opNot},
      {lkSymbol, "a", -1, -1},         {lkOperator, "<>", opDiffer, opDiffer},
  };
  // The same table is run under the default words, after the change and after Reset. For example,
  // "+" goes from opAdd to -1 and back, while "#" goes from -1 to opAdd and back; "<>" is a longer
  // word that must stay unaffected.
  for (const auto& k : cases) EXPECT_EQ(k.Default, codeOf(k.Kind, k.Text)) << k.Text;
  TOperators words = c.Operators();
  words[opAdd].SetName("#");
  words[opMod].SetName("m");
  c.SetOperators(words);
  for (const auto& k : cases) EXPECT_EQ(k.Changed, codeOf(k.Kind, k.Text)) << k.Text;
  // Add and Sub are now both spelt "#". The lookup must give opAdd, and "-" must stop matching,
  // since no entry has that spelling any more.
  words[opSub].SetName("#");
  c.SetOperators(words);
  EXPECT_EQ(opAdd, codeOf(lkOperator, "#")) << "the first of two equal words";
  EXPECT_EQ(-1, codeOf(lkOperator, "-"));
  c.Reset(0);
  for (const auto& k : cases) EXPECT_EQ(k.Default, codeOf(k.Kind, k.Text)) << k.Text;
}

TEST(AblCompilerState, ParamListTypes) {
  TParamList p;
  EXPECT_EQ(vtVoid, p.GetValType(0)) << "no formals";
  // These are the formal types, kept apart from the actual parameters added below. An index past
  // the last formal repeats the last one, so index 5 with two formals gives vtChars.
  p.AddTypes({vtInt, vtChars});
  EXPECT_EQ(vtInt, p.GetValType(0));
  EXPECT_EQ(vtChars, p.GetValType(5)) << "past the end: the last formal";
  // A parameter added with vtVoid takes its type from the formal at its position: the first
  // becomes vtInt, the second vtChars. The third brings its own vtFloat and keeps it, although the
  // last formal is vtChars.
  p.Add(MakeLocVar(lcStack, 1, vtVoid));
  p.Add(MakeLocVar(lcStack, 2, vtVoid));
  p.Add(MakeLocVar(lcStack, 3, vtFloat));
  EXPECT_EQ(vtInt, p.GetParam(0).ValType);
  EXPECT_EQ(vtChars, p.GetParam(1).ValType);
  EXPECT_EQ(vtFloat, p.GetParam(2).ValType);
  // SetParam replaces an entry in place, so the count stays at 3.
  p.SetParam(0, MakeLocVar(lcReg, 4, vtObj));
  EXPECT_EQ(3, p.Count());
  EXPECT_EQ(4, p.GetParam(0).Offset);
  // Reset must clear the formals as well as the parameters; leftover types would otherwise be
  // given to the next call's vtVoid parameters.
  p.Reset();
  EXPECT_EQ(0, p.Count());
  EXPECT_EQ(0, p.TypeCount());
}

TEST(AblCompilerState, BuiltinProcedures) {
  // ASSERT, because the lines below dereference the result and would crash the test program on a
  // null pointer.
  ASSERT_NE(nullptr, FindBuiltinProc("msgbox"));
  EXPECT_EQ(3, FindBuiltinProc("msgbox")->Number);
  EXPECT_ANSI_EQ("ssi", FindBuiltinProc("MsgBox")->Params);
  EXPECT_EQ(33, FindBuiltinProc("CREATEOBJECT")->Number);
  EXPECT_EQ(tcOleObject, FindBuiltinProc("CreateOleObject")->ResultType);
  EXPECT_TRUE(FindBuiltinProc("StackParameter")->Inline);
  EXPECT_EQ(nullptr, FindBuiltinProc("Nope"));
  // The table is indexed by procedure number: entry i must have Number i. A row inserted or moved
  // without renumbering breaks this.
  for (Integer i = 0; i < BuiltinCount; ++i) EXPECT_EQ(i, BuiltinProc(i).Number);
}

TEST(AblCompilerState, ResetKeepsExternalTypesOnce) {
  TCompiler c;
  // The count is compared with a value taken here, not with a fixed number, because c itself and
  // possibly other compilers are already counted.
  const Integer before = TCompiler::InstanceCount();
  {
    TCompiler other;
    EXPECT_EQ(before + 1, TCompiler::InstanceCount());
  }
  EXPECT_EQ(before, TCompiler::InstanceCount());
  auto addType = [&] {
    c.GlobalTypes()->Append();
    c.GlobalTypes()->SectorByName("Name")->SetBufString(c.GlobalTypes()->GetRecord(), "Host");
    c.GlobalTypes()->SectorByName("Bind")->SetBufInteger(c.GlobalTypes()->GetRecord(), 1000);
    c.GlobalTypes()->Post();
  };
  addType();
  c.NewLabel();
  c.AddInstruction(1, 0, 0);
  // The flag protects GlobalTypes from the next Reset only. Labels and the code map are cleared
  // regardless, and the type row added above survives.
  c.SetExternalTypes(true);
  c.Reset(5);
  EXPECT_EQ(1, c.GlobalTypes()->Count());
  EXPECT_EQ(0, c.GlobalLabels()->Count());
  EXPECT_TRUE(c.CodeMap().empty());
  EXPECT_EQ(5, c.Code()->ID());
  EXPECT_EQ(-1, c.PropIndex());
  // AfterCompile drops the flag, so the Reset that follows empties GlobalTypes too. A host that
  // wants to keep its types must set the flag again for each compilation.
  c.AfterCompile();
  EXPECT_FALSE(c.ExternalTypes());
  c.Reset(0);
  EXPECT_EQ(0, c.GlobalTypes()->Count());
}

TEST(AblCompilerErrors, PositionsAndMessages) {
  TCompiler c;
  // Built without a second argument, the parser already stands on "abcd"; NextLexeme moves it to
  // "efgh", which covers offsets 5 to 9, the end being exclusive.
  c.SetParser(std::make_unique<TParser>("abcd efgh"));
  c.Parser()->NextLexeme();
  EXPECT_EQ(0, c.LexemePosition(c.Parser()->CurrLex())) << "the line without messages";
  c.SetCollectMessages(true);
  EXPECT_THROW(c.RaiseError("first"), EABLCompileError);
  ASSERT_EQ(1, c.Messages()->Count());
  EXPECT_ANSI_EQ("first", c.Messages()->Strings(0));
  // An item's object value packs the end of the lexeme into the high 16 bits and its start into
  // the low ones: (9 << 16) | 5 is 589829.
  EXPECT_EQ((9 << 16) | 5, c.Messages()->GetObjectValue(0));
  EXPECT_ANSI_EQ("first", c.ErrorMsg());
  EXPECT_EQ(5, c.ErrorStartPos());
  EXPECT_EQ(9, c.ErrorEndPos());
  EXPECT_FALSE(c.ErrorOnEnd());
  // This steps past the last lexeme, so the next error is reported as standing at the end of the
  // text. Its message is added to the list and does not replace the first one.
  c.Parser()->NextLexeme();
  try {
    c.InternalError(7);
    FAIL();
  } catch (const EABLCompileError& e) {
    EXPECT_ANSI_EQ("Ошибка компилятора (7)", e.Message());
  }
  EXPECT_TRUE(c.ErrorOnEnd());
  EXPECT_EQ(2, c.Messages()->Count());
}

TEST(AblCompilerErrors, AHandlerSeesTheErrorAndTheCompilationStops) {
  TCompiler c;
  std::vector<std::pair<AnsiString, TLexeme>> seen;
  // With a handler set, the error goes to it and the compilation is stopped by EAbort instead of
  // EABLCompileError. Message and lexeme are stored for the checks after the throw.
  c.OnCompileError = [&](TCompiler* sender, const AnsiString& msg, const TLexeme& lex) {
    EXPECT_EQ(&c, sender);
    seen.push_back({msg, lex});
  };
  // The false puts off reading until InitFirst. The parser thus belongs to the compiler before the
  // first lexeme is read, and a lexer error can reach the compiler's handler.
  c.SetParser(std::make_unique<TParser>("x ; y", false));
  c.Parser()->InitFirst();
  // A successful check does not move the parser: the failing check after it still reports "x" as
  // the current lexeme, not the ";" that follows.
  c.CheckLexeme(lkSymbol);
  EXPECT_THROW(c.CheckLexeme(lkTermination), plat::EAbort);
  ASSERT_EQ(1u, seen.size());
  EXPECT_ANSI_EQ("Отсутствует идентификатор(ы):  \";\"", seen[0].first);
  EXPECT_ANSI_EQ("x", seen[0].second.Value);
  // A lexer error goes the same way, with the position of the bad character.
  c.SetParser(std::make_unique<TParser>("a ^ b", false));
  // The bad character is the second lexeme, yet InitFirst already fails, because the parser reads
  // one lexeme ahead of the current one.
  EXPECT_THROW(c.Parser()->InitFirst(), plat::EAbort);
  ASSERT_EQ(2u, seen.size());
  EXPECT_ANSI_EQ("Недопустимый символ \" ^ \"", seen[1].first);
  EXPECT_EQ(lkError, seen[1].second.Kind);
  EXPECT_EQ(2, c.ErrorStartPos());
  EXPECT_EQ(3, c.ErrorEndPos());
}

// A compiler that can be placed inside a procedure, as the declaration
// compiler does.
struct TProcCompiler : TCompiler {
  void Enter(Integer proc) { FProcID = proc; }
};

// Adds one row, filling the named columns, and returns its row id. The id is read before Post,
// while the new row is still the current record.
Integer AddRow(TDataList* t, std::initializer_list<std::pair<const char*, TConstValue>> values) {
  t->Append();
  for (const auto& [name, v] : values) t->SectorByName(name)->AssignBufValue(t->GetRecord(), v);
  const Integer id = t->GetRecordID(t->GetRecord());
  t->Post();
  return id;
}

TEST(AblCompilerState, LocalNamesAreFoundThroughEnclosingProcedures) {
  TProcCompiler c;
  // Procedures are known by their ids (Bind), which need not be row ids.
  const Integer outer = 7;
  const Integer inner = 9;
  // Bind is the procedure's own id and Proc the id of the one enclosing it, 0 at the top level. In
  // LocalVars, Bind names the procedure that owns the variable.
  AddRow(c.LocalProcs(), {{"Name", "Filler"}, {"Bind", 3}, {"Proc", 0}});
  AddRow(c.LocalProcs(), {{"Name", "Outer"}, {"Bind", outer}, {"Proc", 0}});
  AddRow(c.LocalProcs(), {{"Name", "Inner"}, {"Bind", inner}, {"Proc", outer}});
  const Integer total = AddRow(c.LocalVars(), {{"Name", "Total"}, {"Bind", outer}});
  const Integer item = AddRow(c.LocalVars(), {{"Name", "Item"}, {"Bind", inner}});
  AddRow(c.LocalVars(), {{"Name", "Item"}, {"Bind", outer}});
  c.Enter(inner);
  // Starts at a value no successful lookup gives, so the check for 0 proves that FindLocalVar
  // wrote it.
  Integer depth = -1;
  EXPECT_EQ(item, c.FindLocalVar("item", depth)) << "the innermost name hides the outer one";
  EXPECT_EQ(0, depth);
  // Inner (9) has no Total, so the search follows Proc to Outer (7) and finds it one level out,
  // hence depth 1. A name found in neither gives -1.
  EXPECT_EQ(total, c.FindLocalVar("TOTAL", depth));
  EXPECT_EQ(1, depth);
  EXPECT_EQ(-1, c.FindLocalVar("Other", depth));
}

TEST(AblWordsDeathTest, ReplacedOncePerProcess) {
  // The words are global to the process and can be replaced once, so this runs in a child process
  // that reports through its exit code. It exits with 0 only if the parser and compiler use the
  // new words and a second replacement throws EABLError.
  EXPECT_EXIT(
      {
        TABLWords w = DefaultABLWords();
        w.Keywords[1] = "если";
        w.OperatorWords[opLogAnd] = "И";
        ReplaceABLWords(w);
        TParser p("ЕСЛИ if");
        TCompiler c;
        bool ok = p.CurrLex().Kind == lkIF && p.NextLex().Kind == lkSymbol && c.FindOperator("и") == opLogAnd;
        try {
          ReplaceABLWords(w);
          ok = false;
        } catch (const EABLError&) {
        }
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_ANSI_EQ("if", ABLWords().Keywords[1]) << "this process keeps its words";
}

}  // namespace
}  // namespace qrv::abl
