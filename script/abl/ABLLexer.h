// TParser: the lexer of ABL program texts.
//
// The compiler looks at three lexemes at a time (previous, current, next);
// the lexer keeps them, substitutes named constants, runs the conditional
// compilation directives, splices included texts into the stream and counts
// lines for messages and debug information. Texts are Windows-1251; Russian
// letters are letters of identifiers.
//
// Invariants:
// 1. Every read moves the position forward: a character that starts no
//    lexeme is consumed when it is reported, and control characters outside
//    strings and comments are skipped, so a handler that returns from an
//    error can never make the lexer spin on one place.
// 2. Lines are counted by carriage returns only (a text with bare line feeds
//    is one line).
// 3. FDefineStatus: 0 none, 1 skipping (condition false), 2 compiling the
//    "if" part, 3 compiling the "else" part. Transitions: 0 -"if"-> 1 (the
//    host's handler may set 2); 1 -"else"-> 3 or -"end"-> 0 while skipping;
//    2 -"else"-> skip to "end" -> 0; 2 or 3 -"end"-> 0. The end of text with
//    a status other than 0 is reported and the status goes back to 0.
#pragma once
#include "FormatText.h"
#include "SysTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace qrv {
class TDataList;
class TSector;
}  // namespace qrv

namespace qrv::abl {

class TNameIndex;
class TWordList;

using plat::AnsiString;
using plat::Integer;

enum TLexemeKind : std::uint8_t {
  lkEmpty, lkError, lkNumber, lkSymbol, lkOperator, lkString, lkLBracket, lkRBracket, lkTermination,
  lkParamBreak, lkLArray, lkRArray, lkLBlock, lkRBlock, lkDot, lkIF, lkElse, lkWhile, lkFor, lkDo,
  lkAssignment, lkThen, lkVar, lkColon, lkProc, lkTo, lkDownto, lkConst, lkInclude, lkTry, lkFinally,
  lkExcept, lkRaise, lkCase, lkOf, lkWith, lkBreak, lkUses, lkForward, lkType, lkSelect, lkHalt, lkExit,
};
constexpr Integer LexemeKindCount = lkExit + 1;

enum TTokenKind : std::uint8_t {
  tkInvalidIdentifier, tkOperation, tkConstant, tkIdentifier, tkExpressionStart, tkExpressionEnd, tkSet,
};

// A set of lexeme kinds.
struct TLexemes {
  std::uint64_t Bits = 0;
  constexpr TLexemes() = default;
  constexpr TLexemes(std::initializer_list<TLexemeKind> kinds) {
    for (TLexemeKind k : kinds) Bits |= std::uint64_t{1} << k;
  }
  constexpr bool Has(TLexemeKind k) const { return (Bits >> k) & 1; }
};

// The error of a number or character code that is no number.
inline constexpr char NotANumberMessage[] = "Строка \"%s\" не является числом";

// What messages print for a kind.
const AnsiString& LexemeKindName(TLexemeKind kind);
// The display names of a set in kind order, each as: blank, quote, name, quote.
AnsiString LexemeKindsText(TLexemes kinds);

struct TLexeme {
  TLexemeKind Kind = lkEmpty;
  AnsiString Value;
  Integer StartPos = 0;
  Integer EndPos = 0;
  Integer LineNum = 0;
  // The compiler's operator code of Value, kept so that a lexeme looked at
  // as the next one and then as the current one is looked up once. It holds
  // while OpStamp is the stamp of the operator words in force (0 matches
  // none); the code follows from Value alone, so the lexer clears the
  // stamp wherever it writes Value. The copies the compiler renames (the
  // result or self variable an error shows) are never looked up as
  // operators: one that were would have to clear it too.
  mutable Integer OpCode = -1;
  mutable std::uint64_t OpStamp = 0;
};

class TParser;

// A record of the parser's window: a lexeme and the number of holders
// that keep it (the window itself and any saved states).
struct TLexemeRecord {
  TLexeme Lexeme;
  Integer Pins = 0;
  // The next record of the parser's free list while nobody holds it.
  TLexemeRecord* NextFree = nullptr;
};

// A place the parser can go back to. The window's lexemes are not copied:
// the state holds the parser's own records, which the parser leaves
// unwritten and does not reuse while a state holds them. A state must not
// outlive its parser.
class TParserState {
 public:
  TParserState(const TParserState& other);
  TParserState(TParserState&& other) noexcept;
  TParserState& operator=(const TParserState& other);
  TParserState& operator=(TParserState&& other) noexcept;
  ~TParserState();

 private:
  friend class TParser;
  TParserState() = default;
  void Release() noexcept;
  TParser* FParser = nullptr;
  TLexemeRecord* FPrevLex = nullptr;
  TLexemeRecord* FCurrLex = nullptr;
  TLexemeRecord* FNextLex = nullptr;
  Integer FCurrent = 0;
  bool FEndOfText = false;
  Integer FLineNum = 0;
  std::uint8_t FDefState = 0;
};

using TParseErrorProc = std::function<void(const AnsiString& errorMsg, const TLexeme& lexeme)>;
using TGetAnsiStrProc = std::function<void(const AnsiString& s)>;
using TParseDefineLex = std::function<TTokenKind(const AnsiString& value)>;
using TMapConstProc = std::function<void(const AnsiString& ident, const AnsiString& value, TLexemeKind kind)>;

// Named constants prepared once for many parsers: besides the constants
// themselves, the image of the constant list a parser holds once it has
// added them one by one, in order, to an empty list. A parser whose list
// is still empty takes that image in one copy; any other adds them one by
// one, so the rows and their order are the same either way.
class TConstantSet {
 public:
  struct TEntry {
    AnsiString Ident;
    AnsiString Value;
    TLexemeKind Kind = lkNumber;
  };
  explicit TConstantSet(std::vector<TEntry> entries);
  // Adds the constants through addConst: the whole set at once when it is
  // a parser's own (TParserConstants), else one by one.
  void AddTo(const TMapConstProc& addConst) const;

 private:
  friend class TParser;
  std::vector<TEntry> FEntries;
  AnsiString FImage;
  // A fresh list's next identifier, before the constants are added.
  Integer FFirstID = 0;
  // The list's next identifier once they are added: loading an image
  // draws an identifier for every row it reads before the row's own is
  // read over it, so the count is set back after the load.
  Integer FNextID = 0;
};

// The adding function a parser gives its hosts (as a TMapConstProc): a
// constant set handed to it goes into the parser whole.
struct TParserConstants {
  TParser* Parser = nullptr;
  void operator()(const AnsiString& ident, const AnsiString& value, TLexemeKind kind) const;
};

class TParser {
 public:
  // The text is taken by value: a caller done with its own moves it in,
  // and a long program is not copied once more.
  explicit TParser(AnsiString text, bool getFirstLexemes = true);
  ~TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  void InitFirst();
  void NextLexeme();

  // A reference to a window's lexeme is sure to show that lexeme only
  // until the next step, restore, include or rewrite. A step moves the
  // records along the window (one taken from NextLex then shows the
  // current lexeme, one from CurrLex the previous), except that a current
  // lexeme the step writes (a joined string, a with-object's member) goes
  // into a record of the window's own while a saved state holds its old.
  const TLexeme& PrevLex() const { return FPrevLex->Lexeme; }
  const TLexeme& CurrLex() const { return FCurrLex->Lexeme; }
  const TLexeme& NextLex() const { return FNextLex->Lexeme; }
  // The lexeme of the window an offset picks: above 0 the next, below 0
  // the previous, 0 the current. Writable for hosts that let a script
  // rewrite what it reads (a saved state keeps what it held).
  TLexeme& LexemeAt(Integer offset);
  TDataList* ConstList() const { return FConstList.get(); }
  bool EndOfText() const { return AtEnd(FCurrent) && FEndOfText; }
  Integer LineNumber() const { return FFixLineNum != -1 ? FFixLineNum : FCurrLex->Lexeme.LineNum; }
  bool SkipOnDefine() const { return FDefineStatus == 1; }
  void SetSkipOnDefine(bool value) { FDefineStatus = value ? 1 : 2; }
  std::uint8_t DefineStatus() const { return FDefineStatus; }
  const AnsiString& Text() const { return FText; }
  // The position in the text reading goes on from.
  Integer ReadingPos() const { return FCurrent; }

  TParserState SaveState();
  void RestoreState(const TParserState& state);

  void AddLocalConst(const AnsiString& ident, const AnsiString& value, TLexemeKind kind, bool local);
  void AddConst(const AnsiString& ident, const AnsiString& value, TLexemeKind kind) {
    AddLocalConst(ident, value, kind, false);
  }
  // The same for each constant of a set, in its order.
  void AddConstants(const TConstantSet& set);
  // Reading goes on with text, then with the rest of the current text from
  // resumeFrom (at most the reading position; by default that position).
  void IncludeText(const AnsiString& text);
  void IncludeText(const AnsiString& text, Integer resumeFrom);
  // The position in the text the parser was made with of a position in the
  // text it reads now (they differ after an include); -1 for a position
  // inside an included text.
  Integer SourcePos(Integer pos) const;
  void FixLineNumber(Integer value) { FFixLineNum = value; }
  void UnfixLineNum() { FFixLineNum = -1; }

  // Whether a lexeme of a keyword's kind may still be read: it stands in
  // the window already read, or the text not read yet holds the keyword's
  // word (without regard to case, anywhere: also inside a longer word, a
  // string or a comment) or a directive, which could change what is read.
  // False only when no such lexeme can come. Asked again and again while
  // reading goes on, it walks the text once up to each place the word or
  // a directive stands, not once per question.
  bool MayStillRead(TLexemeKind keyword);
  // The bytes that walk looks through at a time for each byte it stops at:
  // small enough that the searches after the first find the bytes still
  // in the nearest cache, where a search of each over the whole text would
  // fetch a large text from memory once per byte sought.
  static constexpr Integer WordScanWindow = 8192;

  void RaiseError(const AnsiString& msg);
  void RaiseFmtError(std::string_view fmt, std::initializer_list<plat::TVarRec> args);
  // An error at a given lexeme rather than at the reading position.
  void ReportAt(const AnsiString& msg, const TLexeme& lex);

  TParseErrorProc OnParseError;
  TGetAnsiStrProc OnDefineStr;
  TParseDefineLex OnDefineLex;

 private:
  char At(Integer pos) const { return pos < static_cast<Integer>(FText.size()) ? FText[static_cast<size_t>(pos)] : '\0'; }
  bool AtEnd(Integer pos) const { return At(pos) == '\0'; }
  friend class TParserState;
  // A record no one holds, held once (by the window it goes into).
  TLexemeRecord* FreshRecord();
  void Release(TLexemeRecord* record) noexcept;
  // The lexeme of a window's slot, to be written in place: a record a
  // saved state holds too is first copied into one of the window's own.
  TLexeme& Writable(TLexemeRecord*& slot);
  // The rare turns of a step, out of its way: the step's own code then
  // keeps fewer values at hand. Whether the current lexeme, a dot, opens
  // an operand (names a member of the with-object)...
  bool DotOpensOperand() const;
  // ...which the current lexeme then becomes, the dot going next.
  [[gnu::noinline]] void TakeWithMember();
  // The strings that follow a current string, joined to it.
  [[gnu::noinline]] void JoinStrings();
  // The step when the current lexeme is a dot, or a saved state holds the
  // record that drops out and no free one is left.
  [[gnu::noinline]] void StepWithTurns();
  // The next lexeme read by ScanLexeme, with what the step does after it.
  [[gnu::noinline]] void ReadNext();
  // The next lexeme, a word or an operator written as read, as a keyword
  // or the constant it names (word: its text where it was read).
  [[gnu::noinline]] void ClassifyNext(std::string_view word);
  // The same for a word that may be a keyword (candidates: the keyword
  // list's candidates for it): one spelt as the list spells it is told
  // without the rest of ClassifyNext and the registers it saves.
  [[gnu::noinline]] void ReadKeyword(std::string_view word, std::uint64_t candidates);
  // The reading of the next lexeme into lex, inlined into the step.
  void QuickStep(TLexeme& lex);
  void SkipBlanks();
  void SkipToLineEnd();
  void SkipBlockComment();
  void ReadDirective();
  void SkipText(bool toEndOnly);
  void ReadLexeme(TLexeme& lex);
  // ReadLexeme's body, inlined into ReadNext, which reads what the step's
  // own reading leaves: a call there would save and restore the registers
  // ReadNext has saved already. Returns the kind read.
  TLexemeKind ScanLexeme(TLexeme& lex);
  // The lexemes ReadLexeme leaves to a call (numbers in hexadecimal,
  // strings, character codes, a percent sign) and the end, read from
  // FCurrent on; a character that starts none is reported and passed
  // over (false: nothing was read).
  bool ReadOtherLexeme(TLexeme& lex, unsigned char c);
  void ReportBadCharacter(unsigned char c);
  void ReadQuoted(TLexeme& lex);
  void ReadBraced(TLexeme& lex);
  void ReadCharCode(TLexeme& lex);
  // A keyword's kind, or a named constant's kind and value, for a word or
  // an operator read. Inline: asked for most lexemes, and most of them are
  // answered by the keyword list's masks alone. kind is the lexeme's kind
  // as read (a word or an operator), word its text (the lexeme's value);
  // returns the kind it has then. wide: the text goes on for at least
  // ShortCopy characters from the word's first (its closing zero included).
  TLexemeKind ClassifyWord(TLexeme& lex, TLexemeKind kind, std::string_view word, bool wide);
  // A word's constant, if it names one.
  void SubstituteConstant(TLexeme& lex);
  void ReportMissingEnd();

  AnsiString FText;
  Integer FCurrent = 0;
  bool FEndOfText = false;
  struct TListFree {
    void operator()(TDataList* list) const;
  };
  // Owned; freed also when the constructor's first read raises.
  std::unique_ptr<TDataList, TListFree> FConstList;
  // The constant list by name: every word read is looked up in it.
  std::unique_ptr<TNameIndex> FConstIndex;
  TSector* FConstType = nullptr;
  TSector* FConstValue = nullptr;
  Integer FLineNumber = 0;
  Integer FFixLineNum = 0;
  // Each include in turn: the length of the text put in front and the
  // position of the earlier text where reading went on behind it.
  struct TSplice {
    Integer Length = 0;
    Integer ResumeFrom = 0;
  };
  std::vector<TSplice> FSplices;
  std::uint8_t FDefineStatus = 0;
  // The window: three records whose roles turn at each step, so that a
  // step copies no lexeme and the one that drops out lends its text's room
  // to the lexeme read next. A record a saved state holds is left as it is
  // and a free one takes its place. The records never move (a deque grows
  // at its end), and those no one holds wait in a free list.
  std::deque<TLexemeRecord> FRecords;
  TLexemeRecord* FFreeRecords = nullptr;
  TLexemeRecord* FPrevLex = nullptr;
  TLexemeRecord* FCurrLex = nullptr;
  TLexemeRecord* FNextLex = nullptr;
  // The keywords of the word table in force when the parser was made.
  const TWordList* FKeywords = nullptr;
  // Moves whenever FText changes (an include).
  Integer FTextVersion = 0;
  // The last position of FText a fixed-width copy of a lexeme's text may
  // start from (it reads up to the closing zero at most), set with FText:
  // asked for every lexeme, where the text's size would be read again.
  Integer FWideCopyEnd = 0;
  void SetWideCopyEnd();
  // The last walk of MayStillRead: the text of version Version holds
  // neither Word nor a directive in [From, Found); Found is the text's
  // size when nothing was found. The word is known by its place in the
  // word table: a table is never changed or freed, so the same place
  // holds the same word, and a cached answer needs no compare of texts.
  struct TWordSearch {
    const AnsiString* Word = nullptr;
    Integer Version = -1;
    Integer From = 0;
    Integer Found = 0;
  };
  TWordSearch FWordSearch;
  // The first place from from on where word (without regard to case) or a
  // directive starts; the text's size when there is none.
  Integer NextWordOrDirective(std::string_view word, Integer from) const;
};

}  // namespace qrv::abl
