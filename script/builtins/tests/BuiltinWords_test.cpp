// The language's words: installed once per process whoever asks first, the
// compiler's messages in the installed words, and the words that keep their
// spelling.
#include "BuiltinWords.h"

#include "ABLCompiler.h"
#include "ABLErrors.h"
#include "ABLLexer.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qrv::abl {
namespace {

TEST(BuiltinWords, InstalledOnceWhoeverAsksFirst) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { InstallBuiltinWords(); });
  for (std::thread& t : threads) t.join();
  InstallBuiltinWords();
  EXPECT_EQ(&ABLWords(), &ABLWords());
  EXPECT_ANSI_EQ(ABLWords().Keywords[10], "конец");
  EXPECT_THROW(ReplaceABLWords(DefaultABLWords()), EABLError) << "the English words never come back";
}

TEST(BuiltinWords, MessagesNameTheInstalledWords) {
  InstallBuiltinWords();
  EXPECT_ANSI_EQ(LexemeKindName(lkRBlock), "конец");
  EXPECT_ANSI_EQ(LexemeKindName(lkLBlock), "начало");
  EXPECT_ANSI_EQ(LexemeKindName(lkString), "строка");
  EXPECT_ANSI_EQ(LexemeKindName(lkAssignment), ":=");
  EXPECT_ANSI_EQ(LexemeKindName(lkHalt), "выход");
  EXPECT_ANSI_EQ(LexemeKindName(lkLBracket), "(");
  EXPECT_ANSI_EQ(LexemeKindsText({lkThen, lkTermination}), " \";\" \"тогда\"");
}

TEST(BuiltinWords, TheInstalledWordsAreMatchedInAnyCase) {
  // The lexer and the compiler match against lists made for the installed
  // words: Russian words in another case are found, the English ones they
  // replaced are plain names now, and ё stays apart from е.
  InstallBuiltinWords();
  const struct {
    const char* Word;
    TLexemeKind Kind;
  } lexemes[] = {{"ЕСЛИ", lkIF}, {"Начало", lkLBlock}, {"КОНЕЦ", lkRBlock}, {"if", lkSymbol}, {"End", lkSymbol},
                 {"ВЫХОД", lkHalt}, {"пЕрЁменные", lkSymbol}};
  for (const auto& k : lexemes) EXPECT_EQ(k.Kind, TParser(k.Word).CurrLex().Kind) << AnsiToUtf8Print(k.Word);
  const struct {
    const char* Name;
    Integer Number;  // -1: no built-in procedure
  } procs[] = {{"ДЛИНА", 1}, {"длина", 1}, {"msgbox", 3}, {"ВЫХОД", 19}, {"StrLen", -1}, {"Длин", -1}};
  for (const auto& k : procs) {
    const TBuiltinProc* proc = FindBuiltinProc(k.Name);
    EXPECT_EQ(k.Number, proc ? proc->Number : -1) << AnsiToUtf8Print(k.Name);
  }
  TCompiler c;
  EXPECT_EQ(opLogAnd, c.FindOperator("и"));
  EXPECT_EQ(opLogNot, c.FindOperator("Не"));
  EXPECT_EQ(-1, c.FindOperator("AND"));
}

TEST(BuiltinWords, SymbolsAndSomeWordsKeepTheirSpelling) {
  const TABLWords& words = BuiltinWords();
  const TABLWords& english = DefaultABLWords();
  for (Integer op : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18})
    EXPECT_EQ(words.OperatorWords[static_cast<size_t>(op)], english.OperatorWords[static_cast<size_t>(op)]) << op;
  EXPECT_ANSI_EQ(words.OperatorWords[2], "XOR");
  EXPECT_ANSI_EQ(words.BuiltinNames[3], "MsgBox");
  EXPECT_ANSI_EQ(words.Keywords[0], ":=");
  EXPECT_ANSI_EQ(words.OperatorWords[19], "ВХОДИТ");
  EXPECT_ANSI_EQ(UnnamedParam(1), "Арг2");
}

}  // namespace
}  // namespace qrv::abl
