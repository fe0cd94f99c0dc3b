/*
 * Serves the script's global procedures on texts, numbers, month names and formats. StringsGet
 * picks a helper by call.Index; the helper reads its arguments through the call and leaves its
 * answer in the result register, though insertion, deletion and evaluation write into an argument.
 * StringsSet takes assignments, whose value arrives in that same register, and stores it in the
 * formats installed on the running thread. Padding, replacing and inserting check the size before
 * they build a longer text. The clock hook and the random generator are shared by the whole
 * process.
 */
#include "BuiltinStrings.h"

#include "AnsiStrings.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinTexts.h"
#include "Calctext.h"
#include "CodePage.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "Win1251.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

namespace qrv::abl {

namespace {

enum TStringProc : Integer {
  gpDateFormat = 1020, gpTimeFormat = 1021, gpLeftAlign = 1022, gpRightAlign = 1023, gpSpecialNumber = 1024,
  gpAnsiToOem = 1026, gpOemToAnsi = 1027, gpRound = 1048, gpWholePart = 1049, gpFraction = 1050,
  gpMonthToStr = 1052, gpStrToMonth = 1053, gpCharCode = 1064, gpCodeChar = 1065, gpReplace = 1075,
  gpRandom = 1077, gpInsert = 1078, gpDelete = 1079, gpTrim = 1083, gpExpression = 1123, gpCompare = 1132,
  gpDecimalSeparator = 1140,
};

// Grammatical cases of month names the procedures know.
constexpr Integer CaseGenitive = 1;
constexpr Integer CasePrepositional = 5;

// Null means the real clock. It is atomic because SetBuiltinClock can swap it while another thread
// runs SpecialNumber.
std::atomic<TBuiltinClock> Clock{nullptr};

// ---- helpers

void ReturnText(TBuiltinCall& call, const AnsiString& text) { call.Processor.SetStrReg(rgRes, text.c_str()); }

// ---- the session's formats

// The formats in force where the call runs, which are both what the
// procedures answer and what they change: the session's, installed for
// the run. Changing them with none installed is a script error, so an
// assignment is never dropped without a word.
plat::TFormatContext& SessionFormats() {
  plat::TFormatContext* formats = plat::ThreadFormatContext();
  if (!formats) throw EWorkFlowError(NoSessionFormatsText());
  return *formats;
}

// An assignment brings its value in rgRes, the register ReturnText answers through, so it must be
// read before any result is written. A null register counts as the empty text.
AnsiString AssignedText(TBuiltinCall& call) {
  const char* text = call.Processor.GetStrReg(rgRes);
  return text ? text : "";
}

// Refuses an over-long format before it reaches the session: 255 bytes pass, 256 raise the error.
// An empty format is accepted.
AnsiString AssignedFormat(TBuiltinCall& call) {
  AnsiString format = AssignedText(call);
  if (format.size() > MaxFormatLength) throw EWorkFlowError(FormatTooLongText(MaxFormatLength));
  return format;
}

// The right side of an assignment is evaluated first, so an over-long format is reported even
// where no session formats are installed.
void SetDateFormat(TBuiltinCall& call) { SessionFormats().ShortDateFormat = AssignedFormat(call); }

void SetTimeFormat(TBuiltinCall& call) { SessionFormats().ShortTimeFormat = AssignedFormat(call); }

void SetDecimalSeparator(TBuiltinCall& call) {
  const AnsiString text = AssignedText(call);
  // Fetched before the emptiness test, so that even an empty assignment raises the error outside a
  // session. Within one, an empty text keeps the old separator and a longer text gives only its
  // first byte.
  plat::TFormatContext& formats = SessionFormats();
  if (!text.empty()) formats.DecimalSeparator = text[0];
}

// ---- texts

// Fits the text to the width with the fill character, only when all three
// arguments are given; a negative width gives the empty text.
void AlignText(TBuiltinCall& call, TText::TTextAlign align) {
  if (call.ParamCount == 0) return ReturnText(call, AnsiString());
  const AnsiString text = call.TextParam(0);
  if (call.ParamCount != 3) return ReturnText(call, text);
  const Int64 width = call.IntParam(1);
  if (width <= 0) return ReturnText(call, AnsiString());
  // A width within the text's own size builds nothing larger than the argument, so only a wider
  // one is checked. Either way the width is small enough for the cast to Integer below.
  if (width > static_cast<Int64>(text.size())) CheckTextSize(call, width);
  const char* fill = call.TextParam(2);
  TText fitted;
  fitted.Width(text.c_str(), static_cast<Integer>(width), *fill ? *fill : ' ', align);
  call.Processor.SetStrReg(rgRes, fitted.AsAnsiChar());
}

// Placeholder classes of the template in the order they are tested.
struct TPlaceholder {
  const char* Chars;
  Int64 Value = 0;
};

void SpecialNumber(TBuiltinCall& call) {
  if (call.ParamCount == 0) return ReturnText(call, AnsiString());
  // Loaded once, so a swap between the test and the call cannot leave a null pointer to call. The
  // time is also read once, so that all fields belong to the same moment.
  const TBuiltinClock clock = Clock.load();
  const plat::TDateTime now = clock ? clock() : plat::Now();
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeDateTime(now, year, month, day, hour, minute, second, msec);
  const TPlaceholder classes[] = {{"Aa", year},         {"Ii", month},         {"Dd", day},
                                  {"?", hour},          {"Mm", minute},        {"Nn", second},
                                  {"Xx", call.IntParam(1)}, {"Zz", call.IntParam(2)}};
  const std::string_view pattern = call.TextParam(0);
  AnsiString result;
  for (size_t i = 0; i < pattern.size();) {
    const auto* cls = std::find_if(std::begin(classes), std::end(classes),
                                   [&](const TPlaceholder& c) { return std::strchr(c.Chars, pattern[i]); });
    if (cls == std::end(classes)) {
      result += pattern[i++];
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && std::strchr(cls->Chars, pattern[i + run])) ++run;
    const AnsiString digits = std::to_string(cls->Value);
    // The run sets the exact number of digits: a longer value keeps its leading ones, a shorter
    // one gets zeros in front. With "XXX", 7 gives "007" and 12345 gives "123".
    if (digits.size() >= run) result.append(digits, 0, run);
    else result.append(run - digits.size(), '0').append(digits);
    i += run;
  }
  ReturnText(call, result);
}

// The converter sees only a pointer and rewrites this copy in place, so it must keep the length:
// the string's size is not adjusted afterwards.
void ConvertCodePage(TBuiltinCall& call, void (*convert)(char*)) {
  AnsiString text = call.TextParam(0);
  convert(text.data());
  ReturnText(call, text);
}

// The genitive comes ready from GetMonthName; the prepositional is derived from the other form by
// its ending: "март" becomes "марте", "май" becomes "мае". A number outside 1 to 12 is looked up
// as month 0, and an empty name stays empty.
AnsiString MonthText(Int64 number, Int64 grammaticalCase) {
  const Integer month = number >= 1 && number <= 12 ? static_cast<Integer>(number) : 0;
  if (grammaticalCase == CaseGenitive) return GetMonthName(month, true);
  AnsiString name = GetMonthName(month, false);
  if (grammaticalCase != CasePrepositional || name.empty()) return name;
  char& last = name.back();
  // Comparing single bytes works only while literals and month names hold one byte per letter, as
  // in Windows-1251.
  if (last == "ь"[0] || last == "й"[0]) last = "е"[0];
  else name += "е";
  return name;
}

// A whole number names the month of its low byte; other texts go by name.
Integer MonthOfText(const AnsiString& text) {
  Integer number = 0;
  if (!AnsiStrToInt(text.c_str(), number)) return GetMonthNo(text);
  // 258 is 0x102, whose low byte is 2, so it names February; 13 and 256 give 0.
  const Integer month = number & 0xFF;
  return month >= 1 && month <= 12 ? month : 0;
}

void CharCode(TBuiltinCall& call) {
  const char* text = call.TextParam(0);
  if (!*text) return call.Processor.SetIntResult(0);
  // Going through an unsigned byte keeps letters above 127 positive: byte 0xC0 answers 192, not
  // -64.
  if (call.IntParam(1) == 0) return call.Processor.SetIntResult(static_cast<plat::Byte>(*text));
  call.Processor.SetIntResult(plat::AnsiToUnicode(std::string_view(text, 1))[0]);
}

// The code is masked, not refused: 321 gives the same byte as 65. A nonzero second argument takes
// the low 16 bits as one UTF-16 unit and converts it to the ANSI code page.
void CodeChar(TBuiltinCall& call) {
  const Int64 code = call.IntParam(0);
  if (call.IntParam(1) == 0) return ReturnText(call, AnsiString(1, static_cast<char>(code & 0xFF)));
  ReturnText(call, plat::UnicodeToAnsi(std::u16string(1, static_cast<char16_t>(code & 0xFFFF))));
}

// Left to right, going on behind each inserted text, which is never
// searched again.
void ReplaceAll(TBuiltinCall& call) {
  const std::string_view text = call.TextParam(0);
  const std::string_view part = call.TextParam(1);
  const std::string_view by = call.TextParam(2);
  if (part.empty() || text.empty()) return ReturnText(call, AnsiString(text));
  AnsiString result;
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
    // Checked before each append, so growth stops at the limit rather than after the memory is
    // taken. Continuing from behind the match means "aaa" with "aa" replaced by "b" gives "ba".
    CheckTextSize(call, static_cast<Int64>(result.size() + (at - from) + by.size()));
    result.append(text, from, at - from).append(by);
    from = at + part.size();
  }
  CheckTextSize(call, static_cast<Int64>(result.size() + text.size() - from));
  result.append(text, from);
  ReturnText(call, result);
}

// Edits the second argument in place and sets no result. Positions count from 1, and size + 1
// appends: "bc" into "ad" at 2 gives "abcd". An empty part or a position outside that range leaves
// the argument untouched.
void InsertText(TBuiltinCall& call) {
  const std::string_view part = call.TextParam(0);
  AnsiString text = call.TextParam(1);
  const Int64 position = call.IntParam(2);
  if (part.empty() || position < 1 || position > static_cast<Int64>(text.size()) + 1) return;
  const Int64 at = position - 1;
  CheckTextSize(call, static_cast<Int64>(text.size() + part.size()));
  text.insert(static_cast<size_t>(at), part);
  call.SetTextParam(1, text);
}

// Positions count from 1 and the change goes back into the first argument. The count is cut to
// what remains: from 5 characters, position 4 with count 10 removes 2.
void DeleteText(TBuiltinCall& call) {
  AnsiString text = call.TextParam(0);
  const Int64 position = call.IntParam(1);
  const Int64 count = call.IntParam(2);
  if (count <= 0 || position < 1 || position > static_cast<Int64>(text.size())) return;
  const Int64 at = position - 1;
  text.erase(static_cast<size_t>(at), static_cast<size_t>(std::min<Int64>(count, static_cast<Int64>(text.size()) - at)));
  call.SetTextParam(0, text);
}

// Strips only the space character; tabs and line breaks at the ends stay.
void TrimBlanks(TBuiltinCall& call) {
  const std::string_view text = call.TextParam(0);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return ReturnText(call, AnsiString());
  ReturnText(call, AnsiString(text.substr(first, text.find_last_not_of(' ') - first + 1)));
}

void CompareTexts(TBuiltinCall& call) {
  const char* a = call.TextParam(0);
  const char* b = call.TextParam(1);
  call.Processor.SetIntResult(call.IntParam(2) != 0 ? CompareAnsiChars(a, b) : ExactCompareAnsiChars(a, b));
}

// ---- numbers

// One generator for the process, each draw under its lock.
double RandomNumber(Int64 base, bool whole) {
  // The engine changes its state on every draw, so concurrent sessions must take turns. A whole
  // draw lies between 0 and base - 1, hence base 1 always gives 0; a base below 1 is answered with
  // 0 because the distribution would have an empty range.
  static std::mutex lock;
  static std::mt19937_64 engine{std::random_device{}()};
  const std::lock_guard<std::mutex> guard(lock);
  if (!whole) return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
  if (base < 1) return 0;
  return static_cast<double>(std::uniform_int_distribution<Int64>(0, base - 1)(engine));
}

// The success flag is the result and the number goes into the second argument. The third argument
// may supply a list of variables; without one the calculator runs with no variable manager. Only
// conversion errors become a false answer, other exceptions pass on to the caller.
void Evaluate(TBuiltinCall& call) {
  auto* variables = static_cast<TAnsiStrings*>(CheckedParam(call, 2, &IsListObject));
  plat::TOwned<TVarManager> manager(variables ? plat::Construct<TVarManager>() : nullptr);
  if (manager) manager->SetVarList(variables);
  bool error = false;
  double value = 0;
  try {
    value = ExpressionToFloat(call.TextParam(0), error, manager.get());
  } catch (const plat::EConvertError&) {
    // A number or name the calculator cannot read is a text that is no
    // expression, as far as the script is concerned.
    error = true;
    value = 0;
  }
  call.Processor.SetFltParam(1, value);
  call.Processor.SetBoolRes(!error);
}

}  // namespace

Int64 TextLimit(const TBuiltinCall& call) { return std::min<Int64>(TextBound, call.Processor.MaxTextSize()); }

// A text of exactly the limit is still allowed; callers pass the full size of the text they are
// about to build.
void CheckTextSize(const TBuiltinCall& call, Int64 bytes) {
  if (bytes > TextLimit(call)) RaiseTextTooLong(bytes, TextLimit(call));
}

TBuiltinClock SetBuiltinClock(TBuiltinClock clock) { return Clock.exchange(clock); }

bool StringsGet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case gpDateFormat: ReturnText(call, AnsiString(plat::ActiveShortDateFormat())); break;
    case gpTimeFormat: ReturnText(call, AnsiString(plat::ActiveShortTimeFormat())); break;
    case gpDecimalSeparator: ReturnText(call, AnsiString(1, CurrentDecimalSeparator())); break;
    case gpLeftAlign: AlignText(call, TText::alLeft); break;
    case gpRightAlign: AlignText(call, TText::alRight); break;
    case gpSpecialNumber: SpecialNumber(call); break;
    case gpAnsiToOem: ConvertCodePage(call, &Win1251ToCP866); break;
    case gpOemToAnsi: ConvertCodePage(call, &CP866ToWin1251); break;
    case gpRound: p.SetFltResult(RoundFloat(p.GetFltParam(0))); break;
    case gpWholePart: p.SetFltResult(TruncFloat(p.GetFltParam(0))); break;
    case gpFraction: p.SetFltResult(p.GetFltParam(0) - TruncFloat(p.GetFltParam(0))); break;
    case gpMonthToStr: ReturnText(call, MonthText(call.IntParam(0), call.IntParam(1))); break;
    case gpStrToMonth: p.SetIntResult(MonthOfText(call.TextParam(0))); break;
    case gpCharCode: CharCode(call); break;
    case gpCodeChar: CodeChar(call); break;
    case gpReplace: ReplaceAll(call); break;
    // The argument count, not the value, chooses the kind of draw: without arguments the answer is
    // a fraction from 0 up to 1, with one it is a whole number.
    case gpRandom: p.SetFltResult(RandomNumber(call.IntParam(0), call.ParamCount > 0)); break;
    case gpInsert: InsertText(call); break;
    case gpDelete: DeleteText(call); break;
    case gpTrim: TrimBlanks(call); break;
    case gpExpression: Evaluate(call); break;
    case gpCompare: CompareTexts(call); break;
    default: return false;
  }
  return true;
}

// Only the three formats can be assigned; any other index, even one StringsGet serves, answers
// false.
bool StringsSet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpDateFormat: SetDateFormat(call); break;
    case gpTimeFormat: SetTimeFormat(call); break;
    case gpDecimalSeparator: SetDecimalSeparator(call); break;
    default: return false;
  }
  return true;
}

}  // namespace qrv::abl
