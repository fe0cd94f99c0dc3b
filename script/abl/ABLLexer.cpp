#include "ABLLexer.h"

#include "ABLErrors.h"
#include "ABLNameIndex.h"
#include "ABLWords.h"
#include "Collation.h"
#include "DataList.h"
#include "Streams.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <iterator>
#include <utility>

namespace qrv::abl {

namespace {

// Character classes, one table read each: the scanning loops ask them for
// every character of a text.
enum : std::uint8_t {
  ccLetter = 1, ccDigit = 2, ccHexDigit = 4, ccOperator = 8, ccStartsOnly = 16, ccSkippable = 32, ccBlankStart = 64,
  ccLineEnd = 128,
};
constexpr std::array<std::uint8_t, 256> AblCharClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t k = 0;
    if (c == '@' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || c == 168 || c == 184 || c >= 192)
      k |= ccLetter;
    if (c >= '0' && c <= '9') k |= ccDigit | ccHexDigit;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) k |= ccHexDigit;
    for (const char op : std::string_view("!&*+-/:<=>|"))
      if (c == op) k |= ccOperator;
    // Characters that end an operator run: they always start a lexeme of
    // their own.
    if (c == '!' || c == '+' || c == '-') k |= ccStartsOnly;
    // White space and the control characters that start nothing; skipped
    // alike (a carriage return counts a line, so it is not among them).
    if (c >= 1 && c <= 32 && c != 13) k |= ccSkippable;
    if (c == 13) k |= ccLineEnd;
    // Whatever SkipBlanks acts on: blanks, a line's end, a slash that may
    // open a comment or a directive, and the end of the text (a directive
    // left open is reported there).
    if (c <= 32 || c == '/') k |= ccBlankStart;
    t[static_cast<size_t>(c)] = k;
  }
  return t;
}();
bool AblIs(unsigned char c, std::uint8_t classes) { return (AblCharClasses[c] & classes) != 0; }
bool AblIs(char c, std::uint8_t classes) { return AblIs(static_cast<unsigned char>(c), classes); }
bool AblIsDigit(unsigned char c) { return AblIs(c, ccDigit); }
bool AblIsDigit(char c) { return AblIsDigit(static_cast<unsigned char>(c)); }
bool AblIsHexDigit(unsigned char c) { return AblIs(c, ccHexDigit); }

// The kind each keyword gives, in the order of the word table.
constexpr TLexemeKind AblKeywordKinds[KeywordCount] = {
    lkAssignment, lkIF,    lkElse,    lkWhile, lkFor,     lkDo,    lkThen,   lkVar,    lkProc,   lkLBlock,
    lkRBlock,     lkColon, lkTo,      lkDownto, lkConst,  lkInclude, lkTry,  lkFinally, lkExcept, lkRaise,
    lkCase,       lkOf,    lkWith,    lkBreak, lkUses,    lkForward, lkType, lkHalt,   lkExit};

// The first keyword of the word table that gives each kind, or -1 where
// none does: MayStillRead is asked once per body, and a walk down the
// kinds for it cost more than the rest of a cached answer.
constexpr std::array<std::int8_t, LexemeKindCount> AblFirstKeywordOf = [] {
  std::array<std::int8_t, LexemeKindCount> first{};
  first.fill(-1);
  for (Integer i = KeywordCount - 1; i >= 0; --i) first[AblKeywordKinds[i]] = static_cast<std::int8_t>(i);
  return first;
}();

// The kind of each character that is a lexeme by itself (lkEmpty for the
// rest), one read of a table: the step asks for every bracket, comma and
// semicolon, and a switch over them tested their range first.
constexpr std::array<TLexemeKind, 256> AblSingleCharKinds = [] {
  std::array<TLexemeKind, 256> kinds{};
  kinds.fill(lkEmpty);
  kinds['('] = lkLBracket;
  kinds[')'] = lkRBracket;
  kinds[';'] = lkTermination;
  kinds[','] = lkParamBreak;
  kinds['['] = lkLArray;
  kinds[']'] = lkRArray;
  kinds['.'] = lkDot;
  kinds['?'] = lkSelect;
  return kinds;
}();
TLexemeKind AblSingleCharKind(unsigned char c) { return AblSingleCharKinds[c]; }

const char* const AblMissingDirective = "Отсутствует директива компилятора";
const char* const AblBadDirective = "Некорректная директива компилятора";

}  // namespace

const AnsiString& LexemeKindName(TLexemeKind kind) {
  // Kinds that stand for a word show the word of the table in force, so a
  // message names the keyword the program is written with.
  static const AnsiString fixed[LexemeKindCount] = {
      "СИМВОЛ", "СИМВОЛ", "ЧИСЛО", "СИМВОЛ", "ОПЕРАТОР", "", "(", ")", ";", ",", "[", "]", "", "", ".", "", "", "",
      "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "?", "", ""};
  static const AnsiString none;
  if (kind >= LexemeKindCount) return none;
  const TABLWords& words = ABLWords();
  if (kind == lkString) return words.TypeNames[3];  // the type word of texts
  for (Integer i = 0; i < KeywordCount; ++i)
    if (AblKeywordKinds[i] == kind) return words.Keywords[static_cast<size_t>(i)];
  return fixed[kind];
}

AnsiString LexemeKindsText(TLexemes kinds) {
  AnsiString text;
  for (Integer k = 0; k < LexemeKindCount; ++k)
    if (kinds.Has(static_cast<TLexemeKind>(k))) text += " \"" + LexemeKindName(static_cast<TLexemeKind>(k)) + "\"";
  return text;
}

void TParser::TListFree::operator()(TDataList* list) const { plat::Free(list); }

TParser::TParser(AnsiString text, bool getFirstLexemes) : FText(std::move(text)), FKeywords(&KeywordList()) {
  SetWideCopyEnd();
  FConstList.reset(plat::Construct<TDataList>("ConstList"));
  FConstList->SetCarvedRecords(true);  // dies with the parser
  FConstList->AddSectors({NewSector("Ident", sdtChar, 64), NewSector("Value", sdtChar, 255), NewSector("Type", sdtInt),
                          NewSector("ModuleID", sdtInt), NewSector("Local", sdtBool)});
  FConstList->Open();
  FConstList->SetOrder("Ident");
  FConstIndex = std::make_unique<TNameIndex>(FConstList.get(), nullptr, "Ident");
  FConstType = FConstList->SectorByName("Type");
  FConstValue = FConstList->SectorByName("Value");
  FPrevLex = FreshRecord();
  FCurrLex = FreshRecord();
  FNextLex = FreshRecord();
  if (getFirstLexemes) InitFirst();
}

TParser::~TParser() = default;

void TParser::InitFirst() {
  ReadLexeme(Writable(FCurrLex));
  ReadLexeme(Writable(FNextLex));
  FFixLineNum = -1;
}

void TParser::NextLexeme() {
  TLexemeRecord* dropped = FPrevLex;
  TLexemeRecord* const coming = FNextLex;
  // A dot that may open an operand takes the step with all its turns. The
  // common step makes no call but its last: g++ then saves no registers
  // for it, which cost the step as much as the reading of a short name.
  if (coming->Lexeme.Kind == lkDot) [[unlikely]]
    return StepWithTurns();
  if (dropped->Pins > 1) [[unlikely]] {
    // A saved state holds it: it stays as it is (a state holds it still
    // once the window lets go), and a free record takes its place.
    TLexemeRecord* const fresh = FFreeRecords;
    if (!fresh) return StepWithTurns();
    --dropped->Pins;
    FFreeRecords = fresh->NextFree;
    fresh->Pins = 1;
    dropped = fresh;
  }
  FPrevLex = FCurrLex;
  FCurrLex = coming;
  FNextLex = dropped;
  FEndOfText = coming->Lexeme.Kind == lkEmpty;
  QuickStep(dropped->Lexeme);
}

void TParser::StepWithTurns() {
  TLexemeRecord* dropped = FPrevLex;
  FPrevLex = FCurrLex;
  FCurrLex = FNextLex;
  if (dropped->Pins > 1) {
    // A saved state holds it: it stays as it is.
    Release(dropped);
    dropped = FreshRecord();
  }
  FNextLex = dropped;
  const TLexeme& curr = FCurrLex->Lexeme;
  // Neither rare turn below leaves the current lexeme empty.
  FEndOfText = curr.Kind == lkEmpty;
  if (curr.Kind == lkDot && DotOpensOperand())
    TakeWithMember();
  else
    ReadNext();
}

void TParser::ReadNext() {
  const TLexeme& curr = FCurrLex->Lexeme;
  TLexeme& next = FNextLex->Lexeme;
  // Kept at hand: the writes of the value may be writes of any byte, and
  // the kind would be read back from the record after them.
  const TLexemeKind nextKind = ScanLexeme(next);
  // The end of the text writes no positions: it shows those of the lexeme
  // read last, as messages at the end expect.
  if (nextKind == lkEmpty) [[unlikely]] {
    next.StartPos = curr.StartPos;
    next.EndPos = curr.EndPos;
    next.LineNum = curr.LineNum;
  }
  if (curr.Kind == lkDot && (nextKind == lkFor || nextKind == lkTo || nextKind == lkWith)) next.Kind = lkSymbol;
  if (curr.Kind == lkString && nextKind == lkString) JoinStrings();
}

void TParser::ReadKeyword(std::string_view word, std::uint64_t candidates) {
  // The lexeme is found after the search, and the word again from the
  // lexeme's positions: kept at hand through the search, they took
  // registers that were then saved and restored.
  if (const Integer keyword = FKeywords->FindSameSpelling(word, candidates); keyword >= 0) {
    FNextLex->Lexeme.Kind = AblKeywordKinds[keyword];
    return;
  }
  const TLexeme& next = FNextLex->Lexeme;
  return ClassifyNext({FText.c_str() + next.StartPos, static_cast<size_t>(next.EndPos - next.StartPos)});
}

void TParser::ClassifyNext(std::string_view word) {
  TLexeme& next = FNextLex->Lexeme;
  if (ClassifyWord(next, next.Kind, word, true) == lkString && FCurrLex->Lexeme.Kind == lkString) JoinStrings();
}

bool TParser::DotOpensOperand() const {
  const TLexeme& prev = FPrevLex->Lexeme;
  if (prev.Kind != lkSymbol && prev.Kind != lkRBracket) return true;
  return OnDefineLex && OnDefineLex(prev.Value) == tkOperation;
}

void TParser::TakeWithMember() {
  // A dot that opens an operand names a member of the with-object; the
  // dot itself stays as the next lexeme.
  FNextLex->Lexeme = FCurrLex->Lexeme;
  TLexeme& curr = Writable(FCurrLex);
  curr.Kind = lkSymbol;
  curr.Value = "%";
  curr.OpStamp = 0;
}

void TParser::JoinStrings() {
  // The current lexeme stays a string while strings that follow it join
  // it, so it is made the window's own once.
  TLexeme& joined = Writable(FCurrLex);
  TLexeme& next = FNextLex->Lexeme;
  do {
    joined.Value += next.Value;
    joined.OpStamp = 0;
    joined.EndPos = next.EndPos;
    joined.LineNum = next.LineNum;
    ReadLexeme(next);
  } while (next.Kind == lkString);
}

TLexeme& TParser::LexemeAt(Integer offset) {
  return Writable(offset > 0 ? FNextLex : offset < 0 ? FPrevLex : FCurrLex);
}

TLexemeRecord* TParser::FreshRecord() {
  TLexemeRecord* record = FFreeRecords;
  if (record)
    FFreeRecords = record->NextFree;
  else
    record = &FRecords.emplace_back();
  record->Pins = 1;
  return record;
}

void TParser::Release(TLexemeRecord* record) noexcept {
  if (--record->Pins != 0) return;
  record->NextFree = FFreeRecords;
  FFreeRecords = record;
}

TLexeme& TParser::Writable(TLexemeRecord*& slot) {
  if (slot->Pins > 1) {
    TLexemeRecord* const own = FreshRecord();
    own->Lexeme = slot->Lexeme;
    Release(slot);
    slot = own;
  }
  return slot->Lexeme;
}

TParserState TParser::SaveState() {
  TParserState state;
  state.FParser = this;
  state.FPrevLex = FPrevLex;
  state.FCurrLex = FCurrLex;
  state.FNextLex = FNextLex;
  for (TLexemeRecord* record : {FPrevLex, FCurrLex, FNextLex}) ++record->Pins;
  state.FCurrent = FCurrent;
  state.FEndOfText = FEndOfText;
  state.FLineNum = FLineNumber;
  state.FDefState = FDefineStatus;
  return state;
}

void TParser::RestoreState(const TParserState& state) {
  // Held by the window before the window lets go of its own: a state
  // restored twice in a row holds the same records.
  for (TLexemeRecord* record : {state.FPrevLex, state.FCurrLex, state.FNextLex}) ++record->Pins;
  for (TLexemeRecord* record : {FPrevLex, FCurrLex, FNextLex}) Release(record);
  FPrevLex = state.FPrevLex;
  FCurrLex = state.FCurrLex;
  FNextLex = state.FNextLex;
  FCurrent = state.FCurrent;
  FEndOfText = state.FEndOfText;
  FLineNumber = state.FLineNum;
  FDefineStatus = state.FDefState;
}

TParserState::TParserState(const TParserState& other)
    : FParser(other.FParser), FPrevLex(other.FPrevLex), FCurrLex(other.FCurrLex), FNextLex(other.FNextLex),
      FCurrent(other.FCurrent), FEndOfText(other.FEndOfText), FLineNum(other.FLineNum), FDefState(other.FDefState) {
  if (FParser)
    for (TLexemeRecord* record : {FPrevLex, FCurrLex, FNextLex}) ++record->Pins;
}

TParserState::TParserState(TParserState&& other) noexcept
    : FParser(other.FParser), FPrevLex(other.FPrevLex), FCurrLex(other.FCurrLex), FNextLex(other.FNextLex),
      FCurrent(other.FCurrent), FEndOfText(other.FEndOfText), FLineNum(other.FLineNum), FDefState(other.FDefState) {
  other.FParser = nullptr;
}

TParserState& TParserState::operator=(const TParserState& other) {
  if (this != &other) *this = TParserState(other);
  return *this;
}

TParserState& TParserState::operator=(TParserState&& other) noexcept {
  if (this == &other) return *this;
  Release();
  FParser = std::exchange(other.FParser, nullptr);
  FPrevLex = other.FPrevLex;
  FCurrLex = other.FCurrLex;
  FNextLex = other.FNextLex;
  FCurrent = other.FCurrent;
  FEndOfText = other.FEndOfText;
  FLineNum = other.FLineNum;
  FDefState = other.FDefState;
  return *this;
}

TParserState::~TParserState() { Release(); }

void TParserState::Release() noexcept {
  if (!FParser) return;
  for (TLexemeRecord* record : {FPrevLex, FCurrLex, FNextLex}) FParser->Release(record);
  FParser = nullptr;
}

void TParser::AddLocalConst(const AnsiString& ident, const AnsiString& value, TLexemeKind kind, bool local) {
  const plat::UInt64 before = FConstList->ChangeCount();
  FConstList->Append();
  void* rec = FConstList->GetRecord();
  FConstList->SectorByName("Ident")->SetBufString(rec, ident);
  FConstValue->SetBufString(rec, value);
  FConstType->SetBufInteger(rec, kind == lkNumber ? 1 : 0);
  FConstList->SectorByName("ModuleID")->SetBufInteger(rec, 0);
  FConstList->SectorByName("Local")->SetBufBoolean(rec, plat::ToWordBool(local));
  FConstList->Post();
  FConstIndex->Added(rec, before, 0, ident);
}

void TParser::AddConstants(const TConstantSet& set) {
  // The image's identifiers are those a fresh list hands out: a list that
  // holds rows, or has drawn identifiers already, takes the constants one
  // by one.
  if (FConstList->Count() != 0 || FConstList->NextID() != set.FFirstID || set.FImage.empty()) {
    for (const TConstantSet::TEntry& e : set.FEntries) AddConst(e.Ident, e.Value, e.Kind);
    return;
  }
  plat::TStringStream image(set.FImage);
  FConstList->LoadData(&image, true);
  FConstList->SetNextID(set.FNextID);
}

TConstantSet::TConstantSet(std::vector<TEntry> entries) : FEntries(std::move(entries)) {
  TParser parser("", false);
  FFirstID = parser.ConstList()->NextID();
  for (const TEntry& e : FEntries) parser.AddConst(e.Ident, e.Value, e.Kind);
  plat::TMemoryStream image;
  parser.ConstList()->SaveData(&image, true);
  FNextID = parser.ConstList()->NextID();
  FImage.assign(static_cast<const char*>(image.Memory()), static_cast<size_t>(image.Size()));
}

void TConstantSet::AddTo(const TMapConstProc& addConst) const {
  if (const TParserConstants* parser = addConst.target<TParserConstants>()) return parser->Parser->AddConstants(*this);
  for (const TEntry& e : FEntries) addConst(e.Ident, e.Value, e.Kind);
}

void TParserConstants::operator()(const AnsiString& ident, const AnsiString& value, TLexemeKind kind) const {
  Parser->AddConst(ident, value, kind);
}

void TParser::IncludeText(const AnsiString& text) { IncludeText(text, FCurrent); }

void TParser::IncludeText(const AnsiString& text, Integer resumeFrom) {
  resumeFrom = std::clamp<Integer>(resumeFrom, 0, std::min<Integer>(FCurrent, static_cast<Integer>(FText.size())));
  FSplices.push_back({static_cast<Integer>(text.size()), resumeFrom});
  FText = text + FText.substr(static_cast<size_t>(resumeFrom));
  ++FTextVersion;
  SetWideCopyEnd();
  FCurrent = 0;
  ReadLexeme(Writable(FCurrLex));
  ReadLexeme(Writable(FNextLex));
}

Integer TParser::SourcePos(Integer pos) const {
  for (auto it = FSplices.rbegin(); it != FSplices.rend(); ++it) {
    if (pos < it->Length) return -1;
    pos = pos - it->Length + it->ResumeFrom;
  }
  return pos;
}

void TParser::RaiseError(const AnsiString& msg) {
  TLexeme lex;
  lex.Kind = lkError;
  lex.Value = FText.substr(static_cast<size_t>(std::min<Integer>(FCurrent, static_cast<Integer>(FText.size()))));
  lex.StartPos = FCurrent;
  lex.EndPos = FCurrent + 1;
  lex.LineNum = FLineNumber;
  ReportAt(msg, lex);
}

void TParser::ReportAt(const AnsiString& msg, const TLexeme& lex) {
  if (!OnParseError) throw EABLCompileError(msg);
  OnParseError(msg, lex);
}

void TParser::RaiseFmtError(std::string_view fmt, std::initializer_list<plat::TVarRec> args) {
  RaiseError(plat::Format(fmt, args));
}

bool TParser::MayStillRead(TLexemeKind keyword) {
  if (FCurrLex->Lexeme.Kind == keyword || FNextLex->Lexeme.Kind == keyword) return true;
  const std::int8_t keywordIndex = keyword < LexemeKindCount ? AblFirstKeywordOf[keyword] : -1;
  if (keywordIndex < 0) return true;
  // The word ClassifyWord would take for the kind: the first of the table
  // with that kind (a word spelt like an earlier keyword never gives it,
  // and searching for it anyway only costs a walk).
  const AnsiString& word = ABLWords().Keywords[static_cast<size_t>(keywordIndex)];
  TWordSearch& last = FWordSearch;
  if (last.Version != FTextVersion || last.Word != &word || FCurrent < last.From || FCurrent > last.Found)
    last = TWordSearch{&word, FTextVersion, FCurrent, NextWordOrDirective(word, FCurrent)};
  return last.Found < static_cast<Integer>(FText.size());
}

Integer TParser::NextWordOrDirective(std::string_view word, Integer from) const {
  const auto size = static_cast<Integer>(FText.size());
  if (word.empty()) return std::min(from, size);
  const std::array<char, 256>& fold = NameFoldTable();
  const auto length = static_cast<Integer>(word.size());
  const char first = fold[static_cast<unsigned char>(word[0])];
  // The bytes worth a closer look: those that fold to the word's first
  // letter, and a slash. Each is sought on its own with memchr, which
  // passes over the bytes between in wide steps, within a window of the
  // text that moves on when none of them is left in it; next[k] is where
  // stops[k] stands next in the window (its end: nowhere in it), and the
  // walk takes the nearest.
  std::array<unsigned char, 256> stops{};
  size_t count = 0;
  for (Integer c = 0; c < 256; ++c)
    if (fold[static_cast<size_t>(c)] == first || c == '/') stops[count++] = static_cast<unsigned char>(c);
  const char* const text = FText.c_str();
  const auto find = [text](unsigned char c, Integer at, Integer end) -> Integer {
    const void* hit = at < end ? std::memchr(text + at, c, static_cast<size_t>(end - at)) : nullptr;
    return hit ? static_cast<Integer>(static_cast<const char*>(hit) - text) : end;
  };
  std::array<Integer, 256> next{};
  // Windows stand at multiples of their size from the text's start.
  for (Integer start = std::max<Integer>(from, 0), end = 0; start < size; start = end) {
    end = static_cast<Integer>(std::min<plat::Int64>(size, plat::Int64{start / WordScanWindow + 1} * WordScanWindow));
    for (size_t k = 0; k < count; ++k) next[k] = find(stops[k], start, end);
    for (;;) {
      const size_t k = static_cast<size_t>(std::min_element(next.begin(), next.begin() + count) - next.begin());
      const Integer i = next[k];
      if (i >= end) break;
      if (text[i] == '/' && text[i + 1] == '$') return i;
      if (fold[static_cast<unsigned char>(text[i])] == first && size - i >= length &&
          SameName(std::string_view(FText).substr(static_cast<size_t>(i), word.size()), word, fold))
        return i;
      next[k] = find(stops[k], i + 1, end);
    }
  }
  return size;
}

// ---- skipping

namespace {

// The end of the name, operator, number or one-character lexeme that
// starts at at (its first byte c, of the given classes), with its kind;
// at itself and no kind for a lexeme of any other start.
[[gnu::always_inline]] inline const char* AblPlainLexemeEnd(const char* at, unsigned char c, std::uint8_t classes,
                                                            TLexemeKind& kind) {
  if (classes & ccLetter) {
    while (AblIs(*++at, ccLetter | ccDigit)) {
    }
    kind = lkSymbol;
  } else if (classes & ccOperator) {
    while ((AblCharClasses[static_cast<unsigned char>(*++at)] & (ccOperator | ccStartsOnly)) == ccOperator) {
    }
    kind = lkOperator;
  } else if (classes & ccDigit) {
    while (AblIsDigit(*++at) || *at == '.') {
    }
    kind = lkNumber;
  } else {
    kind = AblSingleCharKind(c);
    if (kind != lkEmpty) ++at;
  }
  return at;
}

// The blanks and line ends from at on, up to the next character of another
// kind (the closing zero at the latest); lines counts the line ends passed.
// Inline: the lexer passes over a line's end and the next line's indent for
// every line without a call.
[[gnu::always_inline]] inline const char* AblSkipBlankRun(const char* at, Integer& lines) {
  Integer passed = 0;
  for (;; ++at, ++passed) {
    while (AblIs(*at, ccSkippable)) ++at;
    if (*at != 13) break;
  }
  lines += passed;
  return at;
}

// The blanks and line ends from at on that the lexer passes without a
// call: at a comment, a directive or the end it stops there (a character
// that starts a blank run still), lines counting the line ends passed.
[[gnu::always_inline]] inline const char* AblPassBlanks(const char* at, Integer& lines) {
  while (AblIs(*at, ccSkippable)) ++at;
  if (AblIs(*at, ccBlankStart)) [[unlikely]]
    at = AblSkipBlankRun(at, lines);
  return at;
}

}  // namespace

void TParser::SkipBlanks() {
  for (;;) {
    // Read afresh each turn: a directive's handler may include a text.
    const char* const text = FText.c_str();
    const char* const at = AblSkipBlankRun(text + FCurrent, FLineNumber);
    const Integer pos = static_cast<Integer>(at - text);
    FCurrent = pos;
    if (*at != '/') break;
    // A slash is no zero, so the character behind it is within the text.
    const char second = text[pos + 1];
    if (second == '/') {
      SkipToLineEnd();
    } else if (second == '*') {
      SkipBlockComment();
    } else if (second == '$') {
      ReadDirective();
    } else {
      break;
    }
  }
  if (AtEnd(FCurrent) && FDefineStatus != 0) ReportMissingEnd();
}

void TParser::SkipToLineEnd() {
  FCurrent += 2;
  while (!AtEnd(FCurrent) && At(FCurrent) != 13) ++FCurrent;
}

void TParser::SkipBlockComment() {
  // The closing pair is looked for from the opening asterisk on, so "/*/"
  // is a whole comment.
  Integer pos = FCurrent + 1;
  while (!AtEnd(pos) && !(At(pos) == '*' && At(pos + 1) == '/')) {
    if (At(pos) == 13) ++FLineNumber;
    ++pos;
  }
  FCurrent = AtEnd(pos) ? pos : pos + 2;
}

void TParser::ReportMissingEnd() {
  FDefineStatus = 0;
  RaiseError(AblMissingDirective);
}

void TParser::ReadDirective() {
  const Integer start = FCurrent + 2;
  Integer pos = start;
  while (!AtEnd(pos) && At(pos) != '$' && At(pos) != 13) ++pos;
  if (At(pos) == '$') ++pos;
  const AnsiString text = FText.substr(static_cast<size_t>(start), static_cast<size_t>(pos - start));
  FCurrent = pos;
  if (!OnDefineStr) return;
  const size_t delim = text.find_first_of(" ${");
  if (delim == AnsiString::npos) {
    OnDefineStr(text);
    return;
  }
  const AnsiString word = text.substr(0, delim);
  if (SameName(word, "if")) {
    if (FDefineStatus != 0) return RaiseError(AblBadDirective);
    const size_t open = text.find('{');
    const size_t close = open == AnsiString::npos ? open : text.find('}', open + 1);
    if (close == AnsiString::npos) return;
    FDefineStatus = 1;
    OnDefineStr(text.substr(open + 1, close - open - 1));
    if (FDefineStatus == 1) SkipText(false);
  } else if (SameName(word, "else")) {
    if (FDefineStatus != 2) return RaiseError(AblBadDirective);
    SkipText(true);
  } else if (SameName(word, "end")) {
    if (FDefineStatus != 2 && FDefineStatus != 3) return RaiseError(AblBadDirective);
    FDefineStatus = 0;
  } else {
    OnDefineStr(text);
  }
}

void TParser::SkipText(bool toEndOnly) {
  for (;;) {
    const unsigned char c = At(FCurrent);
    if (c == 0) return ReportMissingEnd();
    if (c == 13) ++FLineNumber;
    if (c != '/' || (At(FCurrent + 1) != '/' && At(FCurrent + 1) != '*' && At(FCurrent + 1) != '$')) {
      ++FCurrent;
      continue;
    }
    if (At(FCurrent + 1) == '/') {
      SkipToLineEnd();
      continue;
    }
    if (At(FCurrent + 1) == '*') {
      SkipBlockComment();
      continue;
    }
    Integer pos = FCurrent + 2;
    while (!AtEnd(pos) && At(pos) != ' ' && At(pos) != '$' && At(pos) != 13) ++pos;
    const AnsiString word = FText.substr(static_cast<size_t>(FCurrent + 2), static_cast<size_t>(pos - FCurrent - 2));
    FCurrent = At(pos) == ' ' || At(pos) == '$' ? pos + 1 : pos;
    if (!toEndOnly && SameName(word, "else")) {
      FDefineStatus = 3;
      return;
    }
    if (SameName(word, "end")) {
      FDefineStatus = 0;
      return;
    }
  }
}

// ---- lexemes

namespace {

// The longest lexeme AblTakeText copies in fixed-width moves; longer ones are
// appended by the string.
constexpr size_t ShortCopy = 16;
#if defined(__cpp_lib_string_resize_and_overwrite)
// The shortest lexeme AblTakeText appends. Where the value is written over in
// place, one as long as the copy's width is appended too: with its
// terminator it outgrows a string's own buffer, and the room asked for is
// then the same for every lexeme copied (no larger of two to pick).
constexpr size_t AblAppendedFrom = ShortCopy;
#else
constexpr size_t AblAppendedFrom = ShortCopy + 1;
#endif

// Copies length bytes, at most 16, in two overlapping moves of a fixed
// width: a call to memcpy costs more than the copy of a name or an
// operator. Every byte read and written lies within [0, length).
inline void AblCopyShort(char* to, const char* from, size_t length) {
  const auto move = [&](auto word) {
    constexpr size_t width = sizeof word;
    std::memcpy(&word, from, width);
    std::memcpy(to, &word, width);
    std::memcpy(&word, from + length - width, width);
    std::memcpy(to + length - width, &word, width);
  };
  if (length >= 8)
    move(std::uint64_t{});
  else if (length >= 4)
    move(std::uint32_t{});
  else if (length >= 2)
    move(std::uint16_t{});
  else if (length == 1)
    *to = *from;
}

#if !defined(__cpp_lib_string_resize_and_overwrite)
// Puts count characters after the value, one at a time: a few, as a
// lexeme outgrows the text it is written over. The string's own append is a
// call, dearer than the few characters it would add.
inline void AblPutAfter(AnsiString& value, const char* chars, size_t count) {
  for (size_t i = 0; i < count; ++i) value.push_back(chars[i]);
}
#endif

// The lexeme's value: length characters from chars, in the room the value
// already has; wide: the text goes on for at least ShortCopy characters
// from chars (its closing zero included). Inline: every lexeme but a
// string takes its text here, and the call with its saved registers would
// cost more than the copy of a short name.
inline void AblTakeText(AnsiString& value, const char* chars, size_t length, [[maybe_unused]] bool wide) {
  if (length >= AblAppendedFrom) {
    value.clear();
    return (void)value.append(chars, length);
  }
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The value is written over in place and its size set once. Asked for
  // ShortCopy - 1 characters, it has room for the whole fixed-width copy
  // (the terminator's byte included) without ever growing: a string's own
  // buffer holds as many. The copy reads past the lexeme only within the
  // text and its closing zero; a lexeme nearer the end is copied to its
  // length alone.
  value.resize_and_overwrite(ShortCopy - 1, [&](char* room, size_t) {
    if (wide)
      std::memcpy(room, chars, ShortCopy);
    else
      AblCopyShort(room, chars, length);
    return length;
  });
#else
  // The value keeps the text of a lexeme read before, and is written over
  // in place: what it has room for in one copy, then cut, or the rest put
  // after it a character at a time. The string's own append is a call that
  // costs more than such a short text, and is left to long ones.
  const size_t old = value.size();
  AblCopyShort(value.data(), chars, std::min(old, length));
  if (length <= old) return (void)value.erase(length);  // cuts in place (a resize would be a call)
  AblPutAfter(value, chars + old, length - old);
#endif
}

// A string's text, [from, to) of text, as its value: most strings of a
// program are a word or two, and are copied as short lexemes are (the
// string's own append is a call, and a call of memcpy behind it).
void AblStringText(AnsiString& value, const AnsiString& text, Integer from, Integer to) {
  AblTakeText(value, text.data() + from, static_cast<size_t>(to - from),
              static_cast<size_t>(from) + ShortCopy <= text.size() + 1);
}

}  // namespace

void TParser::SetWideCopyEnd() {
  FWideCopyEnd = static_cast<Integer>(FText.size()) + 1 - static_cast<Integer>(ShortCopy);
}

// A keyword is looked up in the text where a lexeme's text may be copied
// in one move.
static_assert(TWordList::InTextBytes <= ShortCopy);

[[gnu::always_inline]] inline TLexemeKind TParser::ClassifyWord(TLexeme& lex, TLexemeKind kind, std::string_view word, bool wide) {
  // Every word or operator read has a character at least: told so, the
  // look-ups below leave out their tests for an empty one. A build with
  // checks on stops here should a scan ever end a word where it began.
  assert(!word.empty());
  if (word.empty()) __builtin_unreachable();
  if (const Integer keyword = wide ? FKeywords->FindInText(word) : FKeywords->Find(word); keyword >= 0) {
    kind = AblKeywordKinds[keyword];
    lex.Kind = kind;
    return kind;
  }
  // Most words name no constant, and the index tells so from their shape
  // here, without the call; an empty list among them (an index of no
  // names says so once it is built, and the first look-up builds it).
  if (kind == lkSymbol && !FConstIndex->SurelyNoWord(word, FConstList->ChangeCount())) {
    SubstituteConstant(lex);
    return lex.Kind;
  }
  return kind;
}

void TParser::ReportBadCharacter(unsigned char c) {
  RaiseFmtError("Недопустимый символ \" %s \"", {AnsiString(1, static_cast<char>(c))});
}

void TParser::ReadLexeme(TLexeme& lex) { ScanLexeme(lex); }

[[gnu::always_inline]] inline TLexemeKind TParser::ScanLexeme(TLexeme& lex) {
  for (;;) {
    // Most lexemes follow the one before directly or after one blank, and
    // most of the rest after a line's end and an indent: only what may
    // start a comment or a directive, and the end, is left to SkipBlanks.
    // The scans walk a pointer (an index would be widened at every
    // character), and the position is written back once. Reading never
    // goes past the text's closing zero, so the characters are read
    // directly: a skippable character is no zero.
    const char* text = FText.c_str();
    assert(FCurrent <= static_cast<Integer>(FText.size()));
    const char* at = AblPassBlanks(text + FCurrent, FLineNumber);
    if (AblIs(*at, ccBlankStart)) [[unlikely]] {
      FCurrent = static_cast<Integer>(at - text);
      SkipBlanks();
      text = FText.c_str();
      assert(FCurrent <= static_cast<Integer>(FText.size()));
      at = text + FCurrent;
    }
    const char* first = at;
    const auto c = static_cast<unsigned char>(*at);
    const std::uint8_t classes = AblCharClasses[c];
    // Kept at hand: the writes of the value may be writes of any byte, and
    // the kind would be read back from the record after each.
    TLexemeKind kind = lkEmpty;
    at = AblPlainLexemeEnd(at, c, classes, kind);
    if (kind == lkEmpty) {
      const auto start = static_cast<Integer>(first - text);
      lex.Kind = lkEmpty;
      lex.OpStamp = 0;
      FCurrent = start;
      if (!ReadOtherLexeme(lex, c)) continue;
      kind = lex.Kind;
      if (kind == lkEmpty) return kind;  // the end keeps the record's positions
      if (kind == lkString) {
        // Its value is read already: written here, the lexemes of the
        // other kinds take their text with no test of the kind.
        lex.StartPos = start;
        lex.LineNum = FLineNumber;
        lex.EndPos = FCurrent;
        return kind;
      }
      text = FText.c_str();
      first = text + start;
      at = text + FCurrent;
    }
    // Read before the lexeme is written: a write of any byte (the value's)
    // would have them read again.
    const auto start = static_cast<Integer>(first - text);
    const auto pos = static_cast<Integer>(at - text);
    const Integer line = FLineNumber;
    const bool wide = start <= FWideCopyEnd;
    const auto length = static_cast<size_t>(at - first);
    lex.Kind = kind;
    // Cleared with the other writes, not before the first character is
    // read: a write of a word may be a write of any byte, and the
    // character and its class would be read again after it.
    lex.OpStamp = 0;
    FCurrent = pos;
    // The end is written on the other side of the value from the start
    // and the line: written together, two of them are first packed into a
    // vector register.
    lex.StartPos = start;
    lex.LineNum = line;
    AblTakeText(lex.Value, first, length, wide);
    lex.EndPos = pos;
    // The word is looked up in the text it was read from rather than in
    // the value just written: its length and first letter are at hand.
    if (kind == lkSymbol || kind == lkOperator) return ClassifyWord(lex, kind, std::string_view(first, length), wide);
    return kind;
  }
}

[[gnu::always_inline]] inline void TParser::QuickStep(TLexeme& lex) {
  // ScanLexeme's reading of the lexemes most texts are made of, with
  // nothing that calls: anything else is left to it (ReadNext) from the
  // place this reading came to (blanks passed are passed for it too, their
  // lines counted once), and a word that may be a keyword or a constant
  // is written as read and left to ClassifyNext.
  const char* const text = FText.c_str();
  assert(FCurrent <= static_cast<Integer>(FText.size()));
  const char* at = AblPassBlanks(text + FCurrent, FLineNumber);
  if (AblIs(*at, ccBlankStart)) [[unlikely]] {
    FCurrent = static_cast<Integer>(at - text);
    return ReadNext();
  }
  const char* const first = at;
  const auto c = static_cast<unsigned char>(*at);
  const std::uint8_t classes = AblCharClasses[c];
  TLexemeKind kind = lkEmpty;
  at = AblPlainLexemeEnd(at, c, classes, kind);
  // A lexeme of no kind read here is read by ScanLexeme...
  if (kind == lkEmpty) [[unlikely]] {
    FCurrent = static_cast<Integer>(first - text);
    return ReadNext();
  }
  const auto start = static_cast<Integer>(first - text);
  const auto length = static_cast<size_t>(at - first);
  // ...and so is one too long to be copied in one move, or too near the
  // end for that move.
  if (length >= ShortCopy || start > FWideCopyEnd) [[unlikely]] {
    FCurrent = start;
    return ReadNext();
  }
  // So is one whose value would have to grow (it never does: a string's
  // own room holds the copy): told so right before the copy, the compiler
  // leaves the growth and its calls out of this way. The value goes
  // first: a write of the stamp may be a write of its room's size.
  if (lex.Value.capacity() < ShortCopy - 1) [[unlikely]] {
    FCurrent = start;
    return ReadNext();
  }
  AblTakeText(lex.Value, first, length, true);
  // Worked out from the start and the length, not kept at hand through
  // the copy as the end of the scan.
  const Integer pos = start + static_cast<Integer>(length);
  lex.Kind = kind;
  lex.OpStamp = 0;
  FCurrent = pos;
  lex.StartPos = start;
  // Read after the copy, not kept at hand through it.
  lex.LineNum = FLineNumber;
  lex.EndPos = pos;
  if (kind != lkSymbol && kind != lkOperator) return;
  const std::string_view word(first, length);
  // Every word or operator read has a character at least (ClassifyWord).
  assert(!word.empty());
  if (word.empty()) __builtin_unreachable();
  // Told apart here by their shape alone (no look-up has to compare a
  // word): most words are no keyword and no constant.
  if (const std::uint64_t candidates = FKeywords->Candidates(word); candidates != 0)
    return ReadKeyword(word, candidates);
  if (kind == lkSymbol && !FConstIndex->SurelyNoWord(word, FConstList->ChangeCount())) return ClassifyNext(word);
}

bool TParser::ReadOtherLexeme(TLexeme& lex, unsigned char c) {
  lex.Value.clear();
  if (c == 0) return true;
  if (c == '$') {
    ++FCurrent;
    while (AblIsHexDigit(At(FCurrent)) || At(FCurrent) == '.') ++FCurrent;
    lex.Kind = lkNumber;
  } else if (c == '#') {
    ReadCharCode(lex);
  } else if (c == '"' || c == '\'') {
    ReadQuoted(lex);
  } else if (c == '{') {
    ReadBraced(lex);
  } else if (c == '%') {
    ++FCurrent;
    lex.Kind = lkSymbol;
  } else {
    ReportBadCharacter(c);
    ++FCurrent;  // consumed, so reading goes on after a handler that returns
    return false;
  }
  return true;
}

void TParser::ReadQuoted(TLexeme& lex) {
  // The closing quote is sought in the text's characters directly, up to
  // the zero that ends it, and the lines passed are counted on the side:
  // the search stops only at the quote, a carriage return or the zero, and
  // passes over the characters between in wide steps.
  const char* const text = FText.c_str();
  const char quote = text[FCurrent];
  const char stops[] = {quote, 13, 0};
  Integer pos = FCurrent + 1;
  Integer lines = 0;
  for (;;) {
    pos += static_cast<Integer>(std::strcspn(text + pos, stops));
    const char c = text[pos];
    if (c == quote) break;
    if (c == 0) {
      FLineNumber += lines;
      AblStringText(lex.Value, FText, FCurrent + 1, pos);
      FCurrent = pos;
      lex.Kind = lkString;
      return RaiseError("Незаконченная строка");
    }
    ++lines;
    ++pos;
  }
  FLineNumber += lines;
  AblStringText(lex.Value, FText, FCurrent + 1, pos);
  lex.Kind = lkString;
  FCurrent = pos + 1;
}

void TParser::ReadBraced(TLexeme& lex) {
  Integer depth = 0;
  Integer pos = FCurrent;
  for (;; ++pos) {
    const char c = At(pos);
    if (c == 0) {
      AblStringText(lex.Value, FText, FCurrent + 1, pos);
      FCurrent = pos;
      lex.Kind = lkString;
      return RaiseError("Незаконченная строка");
    }
    if (c == 13) ++FLineNumber;
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) break;
  }
  AblStringText(lex.Value, FText, FCurrent + 1, pos);
  lex.Kind = lkString;
  FCurrent = pos + 1;
}

void TParser::ReadCharCode(TLexeme& lex) {
  const Integer start = FCurrent;
  Integer pos = FCurrent + 1;
  const bool hex = At(pos) == '$';
  if (!AtEnd(pos)) ++pos;  // the first character is always part of the number
  while (hex ? AblIsHexDigit(At(pos)) : AblIsDigit(At(pos))) ++pos;
  const AnsiString number = FText.substr(static_cast<size_t>(FCurrent + 1), static_cast<size_t>(pos - FCurrent - 1));
  FCurrent = pos;
  lex.Kind = lkString;
  plat::Int64 code = 0;
  if (!plat::TryStrToInt64(number, code)) {
    // A code that is no number is the program's error, at its own place.
    TLexeme bad;
    bad.Kind = lkError;
    bad.Value = FText.substr(static_cast<size_t>(start), static_cast<size_t>(pos - start));
    bad.StartPos = start;
    bad.EndPos = pos;
    bad.LineNum = FLineNumber;
    ReportAt(plat::Format(NotANumberMessage, {bad.Value}), bad);
  }
  lex.Value = AnsiString(1, static_cast<char>(code));
}

void TParser::SubstituteConstant(TLexeme& lex) {
  void* rec = FConstIndex->FindWord(lex.Value);
  if (!rec) return;
  lex.Kind = FConstType->GetBufInteger(rec) == 1 ? lkNumber : lkString;
  lex.Value = FConstValue->GetBufString(rec);
}

}  // namespace qrv::abl
