// The lexer: lexeme kinds and values over the edge cases of the language
// (joined strings, character codes, hexadecimal numbers, nested braces, the
// dot rule), positions and CR-only line counting, constants, conditional
// directives, included text, the error paths with and without a handler, and
// whether a keyword may still come in the text not read yet.
#include "ABLLexer.h"

#include "ABLErrors.h"
#include "ABLWords.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace qrv::abl {
namespace {

// "kind:value" of each lexeme from the current one on, up to the end.
AnsiString Lexemes(TParser& p) {
  AnsiString out;
  for (Integer guard = 0; p.CurrLex().Kind != lkEmpty && guard < 100; ++guard) {
    if (!out.empty()) out += " ";
    out += std::to_string(p.CurrLex().Kind) + ":" + p.CurrLex().Value;
    p.NextLexeme();
  }
  return out;
}

AnsiString LexemesOf(const AnsiString& text) {
  TParser p(text);
  return Lexemes(p);
}

TEST(AblLexer, LexemeSequences) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"assignment without blanks", "a:=b", "3:a 20::= 3:b"},
      {"colon and equals apart", "a : = b", "3:a 23:: 4:= 3:b"},
      {"minus never continues", "x<>-5", "3:x 4:<> 4:- 2:5"},
      {"equals then minus", "x=-1", "3:x 4:= 4:- 2:1"},
      {"strings joined over blanks", "x 'ab'  \"cd\"", "3:x 5:abcd"},
      {"string with CR LF codes", "x 'ab'#13#10", "3:x 5:ab\r\n"},
      {"quote by a character code", "x 'it'#39's'", "3:x 5:it's"},
      {"hexadecimal character code", "x #$41#66", "3:x 5:AB"},
      {"two apostrophe parts lose the quote", "x 'it''s'", "3:x 5:its"},
      {"nested braces kept inside", "x {a{b}c} y", "3:x 5:a{b}c 3:y"},
      {"numbers keep their text", "$FF 1.5 12 $1a", "2:$FF 2:1.5 2:12 2:$1a"},
      {"keywords ignore case", "IF If if then BEGIN End", "15:IF 15:If 15:if 21:then 12:BEGIN 13:End"},
      {"Cyrillic identifier", "Сумма:=1", "3:Сумма 20::= 2:1"},
      {"member names after a dot", "o.for o.to o.with", "3:o 14:. 3:for 3:o 14:. 3:to 3:o 14:. 3:with"},
      {"dot after a bracket stays", "f(x).m", "3:f 6:( 3:x 7:) 14:. 3:m"},
      {"dot opening an operand", "x := .m", "3:x 20::= 3:% 14:. 3:m"},
      {"comments of both kinds", "/* a *//*b*/x// c\r\n// d\r\ny", "3:x 3:y"},
      {"slash asterisk slash is a comment", "/*/ x", "3:x"},
      {"slashes that open nothing divide", "x / y/z\t/\x01w", "3:x 4:/ 3:y 4:/ 3:z 4:/ 3:w"},
      {"blanks before a comment and a line end", "x \t/* c */ \r\n  // d\r\n\x02y", "3:x 3:y"},
      {"block comment to the end", "x /* open", "3:x"},
      {"percent and punctuation", "%(,)[;]?", "3:% 6:( 9:, 7:) 10:[ 8:; 11:] 40:?"},
      {"control characters skipped", "a\x01\x1F" "b", "3:a 3:b"},
      {"Halt and Exit", "halt EXIT", "41:halt 42:EXIT"},
      {"operator runs end before a starting character", "x!=y a=!b p|&q r<=-s t<>+u",
       "3:x 4:!= 3:y 3:a 4:= 4:! 3:b 3:p 4:|& 3:q 3:r 4:<= 4:- 3:s 3:t 4:<> 4:+ 3:u"},
      {"letters of names", "@a _b ёЁ9 Яя z0", "3:@a 3:_b 3:ёЁ9 3:Яя 3:z0"},
      {"hexadecimal digits and points", "$aF.0g 1.2.3x", "2:$aF.0 3:g 2:1.2.3 3:x"},
      // The window's lexemes lend their room to the lexemes read after
      // them: a short one after a long one keeps nothing of it.
      {"short after long", "ОченьДлинноеИмяПеременнойДлиннееКороткой x 'очень длинный текст из многих букв'; 'b'; Y",
       "3:ОченьДлинноеИмяПеременнойДлиннееКороткой 3:x 5:очень длинный текст из многих букв 8:; 5:b 8:; 3:Y"},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Expected, LexemesOf(c.Text)) << c.Name;
}

// A keyword is looked up in the text it is read from, in two wide reads
// where the text goes on far enough behind it: each keyword spelt as the
// table spells it, in capitals and with its last letter changed, read
// with the text going on and as the text's last characters, gives its
// kind, its kind again and a name.
TEST(AblLexer, KeywordsNearAndFarFromTheTextsEnd) {
  const TABLWords& table = ABLWords();
  const auto kindOf = [](const AnsiString& word, bool atEnd) {
    TParser p(atEnd ? "x " + word : word + ";" + AnsiString(20, ' '));
    if (atEnd) p.NextLexeme();
    EXPECT_ANSI_EQ(word, p.CurrLex().Value);
    return p.CurrLex().Kind;
  };
  for (const AnsiString& word : table.Keywords) {
    const bool letters = plat::AnsiUpperCase(word) != plat::AnsiLowerCase(word);
    AnsiString near = word;
    near.back() = static_cast<char>(near.back() == 'z' ? 'y' : near.back() + 1);
    for (const bool atEnd : {false, true}) {
      const char* where = atEnd ? ", at the end" : ", with text behind";
      const TLexemeKind kind = kindOf(word, atEnd);
      EXPECT_ANSI_EQ(word, LexemeKindName(kind)) << AnsiToUtf8Print(word) << where;
      EXPECT_EQ(kind, kindOf(plat::AnsiUpperCase(word), atEnd)) << AnsiToUtf8Print(word) << where;
      if (letters) EXPECT_EQ(lkSymbol, kindOf(near, atEnd)) << AnsiToUtf8Print(near) << where;
    }
  }
}

// The window's records are read into again and again, each time over the
// text of the lexeme three back: every lexeme must show its own text
// whether that one was shorter, as long or longer, across the lengths a
// short text is copied in and those a long one is. Each case lays out names
// (letters and digits) of the given lengths, apart or with operator runs
// between them.
TEST(AblLexer, TextsOverLongerAndShorterOnes) {
  struct Case {
    const char* Name;
    std::vector<size_t> Lengths;
  } cases[] = {
      {"growing one by one", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"shrinking one by one", {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"long and short in turn", {17, 1, 16, 2, 15, 3, 9, 4, 8, 5, 7, 6, 1, 40, 1, 33, 2, 16, 16, 9, 15, 15, 8}},
      {"equal lengths", {5, 5, 5, 5, 8, 8, 8, 8, 16, 16, 16, 16}},
  };
  const AnsiString ops[] = {"<", "<>", ">=<", "<=>=", ":=<>=", "=", "*", "/", ">=", "|&"};
  for (const auto& c : cases) {
    for (const bool withOperators : {false, true}) {
      AnsiString text;
      AnsiString expected;
      for (size_t i = 0; i < c.Lengths.size(); ++i) {
        AnsiString name;
        for (size_t k = 0; k < c.Lengths[i]; ++k)
          name += static_cast<char>(k % 3 == 2 ? '0' + (i + k) % 10 : 'a' + (i * 7 + k) % 26);
        const AnsiString& op = ops[i % std::size(ops)];
        text += withOperators ? name + op : name + " ";
        expected += (expected.empty() ? "3:" : " 3:") + name + (withOperators ? " 4:" + op : "");
      }
      EXPECT_ANSI_EQ(expected, LexemesOf(text)) << c.Name << (withOperators ? ", with operators" : "");
    }
  }
}

// A short lexeme's text is copied in one fixed-width move where the text
// goes on far enough behind it, and to its own length nearer the end: names
// (Windows-1251 letters among them), numbers, operator runs and the texts
// of strings of every short length up to past the copy's width, with the
// text ending right behind them or a few blanks on, each over a longer
// value first. The parser's text is a copy of its own size, so a read past
// its end is one past the buffer; so is the text an include leaves at the
// end of a longer one read to its end, which must be measured anew.
TEST(AblLexer, ShortLexemesUpToTheEndOfTheText) {
  const AnsiString letters = "Я\xB8z_Ж9\xA8" "a@ю";
  struct Case {
    const char* Name;
    TLexemeKind Kind;
    AnsiString Chars;
    const char* Open = "";  // around a string's text
    const char* Close = "";
  } cases[] = {
      {"name", lkSymbol, letters},
      {"number", lkNumber, "1234567890"},
      {"operator run", lkOperator, "<>*"},
      {"quoted string", lkString, letters + " ;", "'", "'"},
      {"braced string", lkString, letters + "\"'", "{", "}"},
  };
  for (const Case& c : cases) {
    for (size_t length = 1; length <= 18; ++length) {
      AnsiString word;
      for (size_t k = 0; k < length; ++k) word += c.Chars[k % c.Chars.size()];
      for (size_t blanks = 0; blanks <= 17; ++blanks) {
        // The long name first puts a long value into the record the last
        // lexeme is read into.
        const AnsiString text =
            "ДлинноеИмяВпередиКороткого x y " + (c.Open + word + c.Close) + AnsiString(blanks, ' ');
        const AnsiString expected = "3:ДлинноеИмяВпередиКороткого 3:x 3:y " + std::to_string(c.Kind) + ":" + word;
        EXPECT_ANSI_EQ(expected, LexemesOf(text)) << c.Name << ", length " << length << ", blanks " << blanks;
        TParser included(AnsiString(40, 'w') + " " + AnsiString(40, 'v'));
        while (!included.EndOfText()) included.NextLexeme();
        included.IncludeText(text);
        ASSERT_ANSI_EQ(text, included.Text());
        EXPECT_ANSI_EQ(expected, Lexemes(included))
            << c.Name << " included, length " << length << ", blanks " << blanks;
      }
    }
  }
}

// How the first character of a lexeme decides how far it reaches: digits
// inside names, points inside numbers and after them, a lone point, what
// looks like an exponent, hexadecimal numbers, percent signs.
TEST(AblLexer, WhereLexemesEnd) {
  struct Case {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"a1b2 9z", "3:a1b2 2:9 3:z"},
      {"1e5 2E+3", "2:1 3:e5 2:2 3:E 4:+ 2:3"},
      {"1..2. a . b", "2:1..2. 3:a 14:. 3:b"},
      {"x.5", "3:x 14:. 2:5"},
      {"$ $. $fG", "2:$ 2:$. 2:$f 3:G"},
      {"%% %a", "3:% 3:% 3:% 3:a"},
      {"\xC0\xFF" "1_@ \xB8\xA8", "3:\xC0\xFF" "1_@ 3:\xB8\xA8"},
      {"a;b,c?d", "3:a 8:; 3:b 9:, 3:c 40:? 3:d"},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Expected, LexemesOf(c.Text)) << c.Text;
}

TEST(AblLexer, EmptyTextEndsAtOnce) {
  TParser p("");
  EXPECT_EQ(lkEmpty, p.CurrLex().Kind);
  EXPECT_EQ(lkEmpty, p.NextLex().Kind);
  EXPECT_FALSE(p.EndOfText());
  p.NextLexeme();
  EXPECT_TRUE(p.EndOfText());
}

TEST(AblLexer, FirstLexemesAreNotJoined) {
  TParser p("'a' 'b'");
  EXPECT_ANSI_EQ("a", p.CurrLex().Value);
  EXPECT_ANSI_EQ("b", p.NextLex().Value);
}

TEST(AblLexer, PositionsAndCarriageReturnLines) {
  TParser p("a\r\nbb\r\n  'c'\nd");
  std::vector<TLexeme> seen;
  while (p.CurrLex().Kind != lkEmpty) {
    seen.push_back(p.CurrLex());
    p.NextLexeme();
  }
  ASSERT_EQ(4u, seen.size());
  struct Row {
    Integer Start, End, Line;
  } expected[] = {{0, 1, 0}, {3, 5, 1}, {9, 12, 2}, {13, 14, 2}};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(expected[i].Start, seen[i].StartPos) << i;
    EXPECT_EQ(expected[i].End, seen[i].EndPos) << i;
    EXPECT_EQ(expected[i].Line, seen[i].LineNum) << i << ": a bare line feed starts no line";
  }
  TParser q("x\r'a\rb'\ry");
  q.NextLexeme();
  q.NextLexeme();
  EXPECT_EQ(3, q.CurrLex().LineNum) << "carriage returns inside strings count too";
  q.FixLineNumber(40);
  EXPECT_EQ(40, q.LineNumber());
  q.UnfixLineNum();
  EXPECT_EQ(3, q.LineNumber());
}

// Every kind of lexeme as the last of a text, touching its end or with
// blanks, line ends or a comment after it, and the end read after it: the
// end shows the last lexeme's positions (messages at the end point there)
// and no text (of joined strings, those of the last part).
TEST(AblLexer, TheLastLexemeAndTheEndAfterIt) {
  struct Case {
    const char* Text;
    const char* Last;  // kind:value
    Integer Start, End, Line;
    Integer EndStart = -1;  // where the end says it starts, -1: Start
  } cases[] = {
      {"x name", "3:name", 2, 6, 0},
      {"x \xDFn\xB8", "3:\xDFn\xB8", 2, 5, 0},
      {"x 1250", "2:1250", 2, 6, 0},
      {"x 2.5", "2:2.5", 2, 5, 0},
      {"x $1F", "2:$1F", 2, 5, 0},
      {"x <>", "4:<>", 2, 4, 0},
      {"x -", "4:-", 2, 3, 0},
      {"x :=", "20::=", 2, 4, 0},
      {"x end", "13:end", 2, 5, 0},
      {"x 'ab'", "5:ab", 2, 6, 0},
      {"x 'a' #66", "5:aB", 2, 9, 0, 6},
      {"x #65", "5:A", 2, 5, 0},
      {"x {a}", "5:a", 2, 5, 0},
      {"x %", "3:%", 2, 3, 0},
      {"x ;", "8:;", 2, 3, 0},
      {"x\r\ny \r\n\t ", "3:y", 3, 4, 1},
      {"x\r\ny\r\n// c", "3:y", 3, 4, 1},
      {"x y /* c\r\n */", "3:y", 2, 3, 0},
  };
  for (const Case& c : cases) {
    TParser p(c.Text);
    TLexeme last;
    for (Integer guard = 0; p.CurrLex().Kind != lkEmpty && guard < 10; ++guard) {
      last = p.CurrLex();
      p.NextLexeme();
    }
    EXPECT_ANSI_EQ(c.Last, std::to_string(last.Kind) + ":" + last.Value) << c.Text;
    EXPECT_EQ(c.Start, last.StartPos) << c.Text;
    EXPECT_EQ(c.End, last.EndPos) << c.Text;
    EXPECT_EQ(c.Line, last.LineNum) << c.Text;
    const TLexeme& end = p.CurrLex();
    EXPECT_EQ(lkEmpty, end.Kind) << c.Text;
    EXPECT_ANSI_EQ("", end.Value) << c.Text;
    EXPECT_EQ(c.EndStart < 0 ? c.Start : c.EndStart, end.StartPos) << c.Text;
    EXPECT_EQ(c.End, end.EndPos) << c.Text;
    EXPECT_EQ(c.Line, end.LineNum) << c.Text;
  }
}

// Every carriage return between two lexemes counts, however blanks, line
// ends, comments and control characters follow one another there.
TEST(AblLexer, LinesCountOverRunsOfBlanksAndComments) {
  struct Case {
    const char* Text;
    Integer Start, Line;  // of the lexeme after the run
  } cases[] = {
      {"a\r\n\r\n\t \r\nb", 9, 3},
      {"a \r\r\r b", 6, 3},
      {"a\r\n// c\r\n/* \r\n\r\n */\r\n  \r\nb", 25, 6},
      {"a\r\n/*\r*/\r\n\x01\r b", 13, 4},
      {"a\n\r\n\r\x01\rb", 7, 3},
      {"a\r\n  / b", 5, 1},
      {"a \r\n\t/*\r*/ b", 11, 2},
  };
  for (const Case& c : cases) {
    TParser p(c.Text);
    p.NextLexeme();
    EXPECT_EQ(c.Start, p.CurrLex().StartPos) << c.Text;
    EXPECT_EQ(c.Line, p.CurrLex().LineNum) << c.Text;
  }
}

TEST(AblLexer, ConstantsAreSubstitutedIgnoringCase) {
  TParser p("", false);
  p.AddConst("Макс", "10", lkNumber);
  p.AddConst("Name", "text", lkString);
  p.IncludeText("макс NAME Other");
  EXPECT_ANSI_EQ("2:10 5:text 3:Other", Lexemes(p));
}

TEST(AblLexer, IncludedTextComesFirstAndKeepsItsFirstLexemes) {
  TParser p("a b c d");
  p.IncludeText("p 'q'");
  EXPECT_ANSI_EQ("p", p.CurrLex().Value);
  EXPECT_ANSI_EQ("q", p.NextLex().Value);
  EXPECT_ANSI_EQ("3:p 5:q 3:c 3:d", Lexemes(p)) << "the old current and next lexemes are dropped";
}

// Restored by copy (a state kept for another restore) or by move (the last
// restore of a state): the whole window comes back, the previous lexeme too
// (statements read its line), and reading on counts lines from the saved
// place, not from where the parser had got to.
TEST(AblLexer, SavedStateIsRestored) {
  for (const bool byMove : {false, true}) {
    TParser p("a\rb c\rd e\rf");
    p.NextLexeme();
    TParserState s = p.SaveState();
    p.NextLexeme();
    p.NextLexeme();
    p.NextLexeme();
    if (byMove)
      p.RestoreState(std::move(s));
    else
      p.RestoreState(s);
    AnsiString trail;
    for (Integer guard = 0; p.CurrLex().Kind != lkEmpty && guard < 10; ++guard) {
      trail += p.PrevLex().Value + "<" + std::to_string(p.CurrLex().Kind) + ":" + p.CurrLex().Value + "@" +
               std::to_string(p.CurrLex().LineNum) + " ";
      p.NextLexeme();
    }
    EXPECT_ANSI_EQ("a<3:b@1 b<3:c@1 c<3:d@2 d<3:e@2 e<3:f@3 ", trail) << byMove;
  }
}

TEST(AblLexer, DotAfterAnOperatorWordOpensAnOperand) {
  TParser p("a AND .m", false);
  p.OnDefineLex = [](const AnsiString& v) { return v == "AND" ? tkOperation : tkIdentifier; };
  p.InitFirst();
  EXPECT_ANSI_EQ("3:a 3:AND 3:% 14:. 3:m", Lexemes(p));
}

TEST(AblLexer, KindTexts) {
  EXPECT_ANSI_EQ(" \";\" \",\"", LexemeKindsText({lkParamBreak, lkTermination}));
  EXPECT_ANSI_EQ(" \"ЧИСЛО\"", LexemeKindsText({lkNumber}));
  EXPECT_ANSI_EQ("string", LexemeKindName(lkString));
  EXPECT_ANSI_EQ("Exit", LexemeKindName(lkExit));
}

// A parser whose errors are collected instead of raised.
struct TCollectingParser {
  explicit TCollectingParser(const AnsiString& text, bool compileIf = true) : P(text, false) {
    P.OnParseError = [this](const AnsiString& msg, const TLexeme& lex) {
      Errors.push_back(msg);
      ErrorLexemes.push_back(lex);
    };
    P.OnDefineStr = [this, compileIf](const AnsiString& s) {
      Defines.push_back(s);
      if (compileIf && s == "A") P.SetSkipOnDefine(false);
    };
    P.InitFirst();
  }
  TParser P;
  std::vector<AnsiString> Errors;
  std::vector<TLexeme> ErrorLexemes;
  std::vector<AnsiString> Defines;
};

// What the window shows, with the place reading goes on from.
AnsiString WindowText(const TParser& p) {
  AnsiString out;
  for (const TLexeme* lex : {&p.PrevLex(), &p.CurrLex(), &p.NextLex()})
    out += std::to_string(lex->Kind) + ":" + lex->Value + "@" + std::to_string(lex->StartPos) + "-" +
           std::to_string(lex->EndPos) + "/" + std::to_string(lex->LineNum) + " ";
  return out + "at " + std::to_string(p.ReadingPos()) + " line " + std::to_string(p.LineNumber()) + " def " +
         std::to_string(p.DefineStatus()) + (p.EndOfText() ? " end" : "");
}

// Saved states hold the window's lexemes without copying them, so whatever
// the lexer writes while a state is kept must leave the state's lexemes as
// they were. Each case runs a list of steps (n), saves (s<slot>), restores
// (r<slot>), copies of a state (c<to><from>), drops (d<slot>) and rewrites
// of the window (w) on a parser with constants, an included text in front
// and directives; after each, the window must be what a parser that never
// saved shows after as many steps (a rewrite is only checked by the
// restore that undoes it).
TEST(AblLexer, SavedStatesShowWhatReadingWithoutThemShows) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Ops;
  } cases[] = {
      {"nested saves, the inner restored first", "a := b + 'a text longer than the room of a short one'; c d e f g h",
       "n s0 n2 s1 n3 r1 n r0 n4 r1 n2"},
      {"a string joined into the saved next", "a 'x' 'y' #65 b 'long enough to need a room of its own' 'z' c",
       "n4 s0 n2 r0 n3 r0 n s1 n2 r1 n2 r0"},
      {"a dot opening an operand", "x := .m + .n; y", "n5 s0 n n r0 n3 s0 n r0 n2"},
      {"inside an if part and after its end", "/$if {A}$ x y /$else$ q /$end$ z /$if {B}$ k /$end$ w",
       "n s0 n3 r0 n s1 n4 r1 n r0 n5"},
      {"across the end of the included text", "a макс b 'c' 'd' макс", "n s0 n6 r0 n2 s1 n5 r1 n r0 n8"},
      {"copies and drops of states", "a b c d e f g h i j k", "s0 n c10 d0 n2 r1 n s0 c01 n r0 n r1 d1 n3 r0 n2"},
      {"a state restored twice in a row", "a 'b' 'c' d", "n s0 r0 r0 n2 r0 n4"},
      {"rewrites of the window undone by a restore", "a b 'c' 'd' e", "n s0 w n w r0 n w r0 n3"},
  };
  const AnsiString included = "инк макс 'a text of the include, longer than a short one' /$if {A}$ k /$end$ ";
  auto setUp = [&](TCollectingParser& cp) {
    cp.P.AddConst("макс", "100", lkNumber);
    cp.P.IncludeText(included, 0);
  };
  for (const auto& c : cases) {
    TCollectingParser plain(c.Text);
    setUp(plain);
    std::vector<AnsiString> windows;
    for (Integer step = 0; step < 40; ++step, plain.P.NextLexeme()) windows.push_back(WindowText(plain.P));
    TCollectingParser cp(c.Text);
    setUp(cp);
    std::vector<std::optional<TParserState>> slots(2);
    Integer saved[2] = {0, 0};
    Integer steps = 0;
    bool rewritten = false;
    std::istringstream ops(c.Ops);
    for (std::string op; ops >> op;) {
      const auto slot = [&](size_t at) { return static_cast<size_t>(op[at] - '0'); };
      if (op[0] == 'n') {
        for (Integer k = op.size() > 1 ? std::stoi(op.substr(1)) : 1; k > 0; --k, ++steps) cp.P.NextLexeme();
      } else if (op[0] == 's') {
        slots[slot(1)].emplace(cp.P.SaveState());
        saved[slot(1)] = steps;
      } else if (op[0] == 'r') {
        cp.P.RestoreState(*slots[slot(1)]);
        steps = saved[slot(1)];
        rewritten = false;
      } else if (op[0] == 'c') {
        if (slots[slot(1)])
          *slots[slot(1)] = *slots[slot(2)];
        else
          slots[slot(1)].emplace(*slots[slot(2)]);
        saved[slot(1)] = saved[slot(2)];
      } else if (op[0] == 'd') {
        slots[slot(1)].reset();
      } else {
        for (const Integer offset : {-1, 0, 1}) cp.P.LexemeAt(offset).Value = "!";
        rewritten = true;
      }
      if (!rewritten) EXPECT_ANSI_EQ(windows[static_cast<size_t>(steps)], WindowText(cp.P)) << c.Name << ", " << op;
    }
    for (; steps < 40; ++steps, cp.P.NextLexeme())
      EXPECT_ANSI_EQ(windows[static_cast<size_t>(steps)], WindowText(cp.P)) << c.Name << ", step " << steps;
  }
}

TEST(AblLexer, ConditionalDirectives) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Expected;
    const char* Error;  // "" for none
  } cases[] = {
      {"true condition compiles the if part", "/$if {A}$ x /$else$ y /$end$ z", "3:x 3:z", ""},
      {"false condition compiles the else part", "/$if {B}$ x /$else$ y /$end$ z", "3:y 3:z", ""},
      {"false condition without else", "/$IF {B}$ x /$END$ z", "3:z", ""},
      {"comments are passed while skipping", "/$if {B}$ x // /$end$\r\n /* /$else$ */ /$end$ z", "3:z", ""},
      {"if without braces does nothing", "/$if A$ x", "3:x", ""},
      {"nested if", "/$if {A}$ /$if {A}$ x /$end$", "3:x", "Некорректная директива компилятора"},
      {"else without if", "x /$else$ y", "3:x 3:y", "Некорректная директива компилятора"},
      {"end without if", "x /$end$ y", "3:x 3:y", "Некорректная директива компилятора"},
      {"missing end while compiling", "/$if {A}$ x", "3:x", "Отсутствует директива компилятора"},
      {"missing end while skipping", "/$if {B}$ x", "", "Отсутствует директива компилятора"},
      {"missing end behind trailing blanks", "/$if {A}$ x \t\x01 ", "3:x", "Отсутствует директива компилятора"},
      {"directives touching lexemes", "x/$if {A}$y/$end$z", "3:x 3:y 3:z", ""},
      {"missing end behind comments at the end", "/$if {A}$ x /* c */\r\n// d", "3:x", "Отсутствует директива компилятора"},
      {"a directive's opening as the last characters", "x /$", "3:x", ""},
  };
  for (const auto& c : cases) {
    TCollectingParser cp(c.Text);
    EXPECT_ANSI_EQ(c.Expected, Lexemes(cp.P)) << c.Name;
    if (*c.Error) {
      ASSERT_EQ(1u, cp.Errors.size()) << c.Name;
      EXPECT_ANSI_EQ(c.Error, cp.Errors[0]) << c.Name;
    } else {
      EXPECT_TRUE(cp.Errors.empty()) << c.Name;
    }
  }
}

TEST(AblLexer, DirectiveTextsReachTheHandler) {
  TCollectingParser cp("/$Compiler Options=1$ x /$Plain\r\ny /$if {cond}$ z /$end$");
  EXPECT_ANSI_EQ("3:x 3:y", Lexemes(cp.P));
  ASSERT_EQ(3u, cp.Defines.size());
  EXPECT_ANSI_EQ("Compiler Options=1$", cp.Defines[0]);
  EXPECT_ANSI_EQ("Plain", cp.Defines[1]);
  EXPECT_ANSI_EQ("cond", cp.Defines[2]);
  EXPECT_ANSI_EQ("3:y 3:x 3:z", LexemesOf("/$if {B}$ y /$end$ x /$Anything$ z")) << "no handler: directives are comments";
}

TEST(AblLexer, SkippedTextCountsLines) {
  TCollectingParser cp("/$if {B}$\r\n\r\nx\r\n/$end$ y");
  EXPECT_EQ(3, cp.P.CurrLex().LineNum);
  EXPECT_FALSE(cp.P.SkipOnDefine());
}

TEST(AblLexer, ErrorsWithAHandlerMoveOn) {
  TCollectingParser cp("a \\ ~b 'open");
  EXPECT_ANSI_EQ("3:a 3:b 5:open", Lexemes(cp.P));
  ASSERT_EQ(3u, cp.Errors.size());
  EXPECT_ANSI_EQ("Недопустимый символ \" \\ \"", cp.Errors[0]);
  EXPECT_ANSI_EQ("Недопустимый символ \" ~ \"", cp.Errors[1]);
  EXPECT_ANSI_EQ("Незаконченная строка", cp.Errors[2]);
  EXPECT_EQ(lkError, cp.ErrorLexemes[0].Kind);
  EXPECT_EQ(2, cp.ErrorLexemes[0].StartPos);
  EXPECT_EQ(3, cp.ErrorLexemes[0].EndPos);
  EXPECT_ANSI_EQ("\\ ~b 'open", cp.ErrorLexemes[0].Value);
}

// Of the upper half of the code page only the Russian letters (Yo and
// yo among them) make names; every other byte there is refused on its
// own and reading goes on after it.
TEST(AblLexer, UpperHalfBytesOtherThanLettersAreRefused) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Expected;
    std::vector<const char*> Refused;
  } cases[] = {
      {"letters at the edges of their ranges", "\xA8\xB8 \xC0\xFF \xDF\xE0", "3:\xA8\xB8 3:\xC0\xFF 3:\xDF\xE0", {}},
      {"bytes between the letters", "a \x80" "b \x98" "c \xA0" "d \xA7" "e \xAB" "f \xB7" "g \xB9" "h \xBF" "i",
       "3:a 3:b 3:c 3:d 3:e 3:f 3:g 3:h 3:i", {"\x80", "\x98", "\xA0", "\xA7", "\xAB", "\xB7", "\xB9", "\xBF"}},
      {"inside a name they end it", "ab\xBF" "cd", "3:ab 3:cd", {"\xBF"}},
  };
  for (const auto& c : cases) {
    TCollectingParser cp(c.Text);
    EXPECT_ANSI_EQ(c.Expected, Lexemes(cp.P)) << c.Name;
    ASSERT_EQ(c.Refused.size(), cp.Errors.size()) << c.Name;
    for (size_t i = 0; i < c.Refused.size(); ++i)
      EXPECT_ANSI_EQ(AnsiString("Недопустимый символ \" ") + c.Refused[i] + " \"", cp.Errors[i]) << c.Name;
  }
}

// The bytes of a literal, a zero among them included.
template <size_t N>
AnsiString Bytes(const char (&text)[N]) {
  return AnsiString(text, N - 1);
}

// A zero byte inside a text ends it as its end does: nothing after the
// zero is read, however the zero is reached.
TEST(AblLexer, AZeroByteEndsTheText) {
  struct Case {
    const char* Name;
    AnsiString Text;
    const char* Expected;
  } cases[] = {
      {"after a name", Bytes("a\0b"), "3:a"},
      {"after blanks", Bytes("a \0 b"), "3:a"},
      {"behind a slash", Bytes("a /\0/ b"), "3:a 4:/"},
      {"inside an operator run", Bytes("a <\0= b"), "3:a 4:<"},
      {"between strings to join", Bytes("'x' \0 'y'"), "5:x"},
      {"inside a number", Bytes("12\0" "3"), "2:12"},
  };
  for (const auto& c : cases) {
    TCollectingParser cp(c.Text);
    EXPECT_ANSI_EQ(c.Expected, Lexemes(cp.P)) << c.Name;
    EXPECT_TRUE(cp.Errors.empty()) << c.Name;
  }
}

// A zero byte inside a string ends the text there as well: the string is
// reported open, keeps what stands before the zero, and counts the lines
// up to it; nothing after the zero is read.
TEST(AblLexer, AZeroByteInsideAStringLeavesItOpen) {
  struct Case {
    const char* Name;
    AnsiString Text;
    const char* Expected;
    Integer ErrorLine;
  } cases[] = {
      {"apostrophes", Bytes("x 'a\rb\0c' y"), "3:x 5:a\rb", 1},
      {"double quotes", Bytes("x \"\r\r\0\" y\""), "3:x 5:\r\r", 2},
      {"at once after the quote", Bytes("x '\0'"), "3:x 5:", 0},
  };
  for (const auto& c : cases) {
    TCollectingParser cp(c.Text);
    EXPECT_ANSI_EQ(c.Expected, Lexemes(cp.P)) << c.Name;
    ASSERT_EQ(1u, cp.Errors.size()) << c.Name;
    EXPECT_ANSI_EQ("Незаконченная строка", cp.Errors[0]) << c.Name;
    EXPECT_EQ(c.ErrorLine, cp.ErrorLexemes[0].LineNum) << c.Name;
  }
}

// Carriage returns inside a string count as lines whether the string is
// closed or runs to the end of the text: the lexeme after a closed one and
// the error of an open one stand on the line the string ends on.
TEST(AblLexer, LinesInsideStringsCountWhereverTheStringEnds) {
  struct Case {
    const char* Text;
    Integer LastLine;   // of the last lexeme read
    Integer ErrorLine;  // of the error reported, -1: none
  } cases[] = {
      {"'a\rb\r' x", 2, -1},
      {"\"a\r\r\r\" x", 3, -1},
      {"{a\r{b\r}\r} x", 3, -1},
      {"x\r'a\r\rb", 3, 3},
      {"x \"\r", 1, 1},
      {"x {a\r{\r}", 2, 2},
  };
  for (const Case& k : cases) {
    TCollectingParser cp(k.Text);
    Integer last = -1;
    for (Integer guard = 0; cp.P.CurrLex().Kind != lkEmpty && guard < 10; ++guard) {
      last = cp.P.CurrLex().LineNum;
      cp.P.NextLexeme();
    }
    EXPECT_EQ(k.LastLine, last) << k.Text;
    ASSERT_EQ(k.ErrorLine < 0 ? 0u : 1u, cp.ErrorLexemes.size()) << k.Text;
    if (k.ErrorLine >= 0) EXPECT_EQ(k.ErrorLine, cp.ErrorLexemes[0].LineNum) << k.Text;
  }
}

TEST(AblLexer, ErrorsWithoutAHandlerRaise) {
  for (const char* text : {"a \\", "x {a{b}", "x 'abc", "a ^"}) {
    EXPECT_THROW(LexemesOf(text), EABLCompileError) << text;
  }
  for (const char* text : {"x #z", "x #", "x #$", "x #99999999999999999999"})
    EXPECT_THROW(LexemesOf(text), EABLCompileError) << "a bad character code is an error of the text: " << text;
}

TEST(AblLexer, BadCharacterCodesAreReportedAtTheirLexeme) {
  struct Case {
    const char* Text;
    const char* Lexeme;  // what the message names and the error lexeme holds
    Integer Start, End;
  } cases[] = {
      {"x #xyz", "#x", 2, 4},
      {"x #", "#", 2, 3},
      {"ab #$ c", "#$", 3, 5},
      {"#99999999999999999999 y", "#99999999999999999999", 0, 21},
      {"x #$10000000000000000", "#$10000000000000000", 2, 21},
  };
  for (const Case& k : cases) {
    TCollectingParser cp(k.Text);
    ASSERT_EQ(1u, cp.Errors.size()) << k.Text;
    EXPECT_ANSI_EQ(AnsiString("Строка \"") + k.Lexeme + "\" не является числом", cp.Errors[0]) << k.Text;
    EXPECT_EQ(k.Start, cp.ErrorLexemes[0].StartPos) << k.Text;
    EXPECT_EQ(k.End, cp.ErrorLexemes[0].EndPos) << k.Text;
    EXPECT_ANSI_EQ(k.Lexeme, cp.ErrorLexemes[0].Value) << k.Text;
  }
}

// Whether a Halt may still be read lets a compile skip reading a body twice,
// so a false answer must mean that no such lexeme can come: the word in any
// case and anywhere ahead, a directive ahead (it may skip or bring in text)
// and text brought in after an earlier answer all keep it true. Each case
// asks at several reading places: (lexemes stepped over first, answer).
TEST(AblLexer, MayStillReadAKeywordOnlyWhenNoneCanCome) {
  struct Case {
    const char* Name;
    const char* Text;
    std::vector<std::pair<int, bool>> Asks;
  } cases[] = {
      {"no such word", "a b c d e f", {{0, false}, {3, false}}},
      {"the current lexeme", "Halt b c", {{0, true}}},
      {"the next lexeme", "a Halt c", {{0, true}}},
      {"ahead in another case, then read past",
       "a b c d hALT e f g",
       {{0, true}, {2, true}, {1, true}, {1, true}, {1, false}}},
      {"inside a longer word", "a b c Halting", {{0, true}}},
      {"in a text", "a b c 'x halt'", {{0, true}}},
      {"in a comment", "a b c /* HALT */ d", {{0, true}}},
      {"a directive ahead", "a b c /$X$ d", {{0, true}}},
      {"a directive, then read past", "a b /$X$ c d e f", {{0, true}, {1, false}}},
      {"only the start of the word", "a b c Hal", {{0, false}}},
      {"slashes that open no directive", "a b c / d // e /* f */ g", {{0, false}}},
      {"a directive's opening as the last characters", "a b c /$", {{0, true}}},
      {"a slash as the last character", "a b c /", {{0, false}}},
      {"the word as the last characters", "a b c d e hALt", {{0, true}, {3, true}, {1, true}}},
      {"first letters and slashes only", "a b h / hh /h ha HAL hal/", {{0, false}}},
      {"the word after first letters and slashes", "a b h / hh /h ha HAL h/ halt", {{0, true}, {5, true}}},
      {"a directive after first letters", "a b h hh H hal /$X$", {{0, true}}},
  };
  for (const Case& k : cases) {
    TParser p(k.Text);
    int stepped = 0;
    for (const auto& [steps, expected] : k.Asks) {
      for (int i = 0; i < steps; ++i) p.NextLexeme();
      stepped += steps;
      EXPECT_EQ(expected, p.MayStillRead(lkHalt)) << k.Name << ", after " << stepped << " lexemes";
    }
  }
  // A short text included far into a text, after answers from a walk
  // made before: the new text is shorter than the old one was.
  TParser p("a b c d e f g h i j");
  EXPECT_FALSE(p.MayStillRead(lkHalt));
  for (int i = 0; i < 6; ++i) p.NextLexeme();
  EXPECT_FALSE(p.MayStillRead(lkHalt));
  p.IncludeText("x y halt");
  EXPECT_TRUE(p.MayStillRead(lkHalt)) << "text included after a first answer";
  EXPECT_TRUE(TParser("a b c").MayStillRead(lkSymbol)) << "a kind no keyword gives";
  // The last walk answers for its own word only.
  TParser twoWords("a b c d exit");
  EXPECT_FALSE(twoWords.MayStillRead(lkHalt));
  EXPECT_TRUE(twoWords.MayStillRead(lkExit)) << "another word after a walk for one";
  EXPECT_FALSE(twoWords.MayStillRead(lkHalt)) << "the first word again";
  // A zero byte ends the lexemes, not the walk: what stands behind it counts.
  for (const AnsiString& text : {AnsiString("a b\0 halt", 9), AnsiString("a b\0 h /$", 10)})
    EXPECT_TRUE(TParser(text).MayStillRead(lkHalt)) << "behind a zero byte, " << text.size() << " bytes";
  EXPECT_FALSE(TParser(AnsiString("a b\0 hal /", 11)).MayStillRead(lkHalt)) << "behind a zero byte, nothing";
}

// The walk looks through the text a window at a time: a word or a
// directive that stands across a window's edge, or only in a later window,
// is found all the same, and first letters and slashes in many windows
// find nothing. Each text is filler up to where the piece starts.
TEST(AblLexer, MayStillReadAcrossTheWalksWindows) {
  constexpr size_t window = TParser::WordScanWindow;
  struct Case {
    const char* Name;
    size_t At;  // where the piece starts
    const char* Piece;
    bool Expected;
  } cases[] = {
      {"the word across the first window's edge", window - 2, " halt", true},
      {"the word right at the second window", window - 1, " Halt", true},
      {"the word's last letter across an edge", 3 * window - 4, " HALT", true},
      {"the word windows away", 5 * window + 17, " hALt", true},
      {"a directive across an edge", 2 * window - 2, " /$X$", true},
      {"a slash at an edge, no directive", 2 * window - 2, " / h", false},
      {"the start of the word at the text's end", 4 * window - 4, " hal", false},
  };
  for (const Case& k : cases) {
    // Filler full of first letters and slashes: every window is searched.
    AnsiString text = "a ";
    while (text.size() < k.At) text += "h / ";
    text.resize(k.At, ' ');
    text += k.Piece;
    EXPECT_EQ(k.Expected, TParser(text).MayStillRead(lkHalt)) << k.Name;
  }
}

// The keyword is the word of the table in force, in any case of its
// Russian letters.
TEST(AblLexerDeathTest, MayStillReadTheKeywordOfTheWordsInForce) {
  EXPECT_EXIT(
      {
        TABLWords w = DefaultABLWords();
        *std::find(w.Keywords.begin(), w.Keywords.end(), "Halt") = "Стоп";
        ReplaceABLWords(w);
        bool ok = TParser("сТОП").CurrLex().Kind == lkHalt;
        for (const char* text : {"a b c d сТОП", "a b c d СТОП", "a b c d 'стоп'"})
          ok = ok && TParser(text).MayStillRead(lkHalt);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qrv::abl
