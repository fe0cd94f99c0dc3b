// Text forms of numbers and the two formatters of the system: the
// Pascal-style Format ("%[index:][-][width][.prec]type") and the C-style
// printf formatter behind the text buffer. Both take a typed argument list,
// never a raw va_list, so a format that asks for more than it was given
// cannot read past the arguments.
#pragma once
#include "Objects.h"
#include "SysTypes.h"

#include <concepts>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

namespace plat {

// The fixed Russian format settings of the system.
struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '\xA0';  // no-break space
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string_view ShortDateFormat = "dd.mm.yyyy";
  std::string_view LongDateFormat = "d mmmm yyyy 'г.'";
  std::string_view ShortTimeFormat = "hh:nn";
  std::string_view LongTimeFormat = "hh:nn:ss";
  std::string_view TimeAMString = "";
  std::string_view TimePMString = "";
  std::string_view CurrencyString = "р.";
  Byte CurrencyDecimals = 2;
  std::string_view ShortMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                          "июл", "авг", "сен", "окт", "ноя", "дек"};
  std::string_view LongMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                         "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  std::string_view ShortDayNames[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  std::string_view LongDayNames[7] = {"воскресенье", "понедельник", "вторник", "среда",
                                      "четверг",     "пятница",     "суббота"};
};

inline constexpr TFormatSettings FormatSettings{};

// The formats of one session, which its scripts may change without touching
// any other session: the host keeps one per session and installs it on the
// thread while that session's code runs. With none installed on a thread,
// the fixed settings above hold there.
struct TFormatContext {
  AnsiString ShortDateFormat{FormatSettings.ShortDateFormat};
  AnsiString ShortTimeFormat{FormatSettings.ShortTimeFormat};
  char DecimalSeparator = FormatSettings.DecimalSeparator;
};

// The context installed on the calling thread, nil for none.
TFormatContext* ThreadFormatContext();

namespace format_detail {
// The context installed on the calling thread. Every script run installs
// its formats and puts the old ones back: in the initial-exec model each
// access is one load from the thread pointer, where the general model
// costs a call into the loader. This library is linked by the programs
// themselves, and one pointer fits the spare static thread storage even of
// a library loaded later.
extern thread_local constinit TFormatContext* GThreadFormats __attribute__((tls_model("initial-exec")));
}  // namespace format_detail

// Installs a context on the calling thread for as long as it lives and puts
// back the one before on every way out. Nil installs nothing, so a nested
// run without formats of its own keeps those of the run around it. A scope
// lives on the stack of the thread that made it.
class TFormatContextScope {
 public:
  explicit TFormatContextScope(TFormatContext* context) {
    if (!context) return;
    FInstalled = true;
    FPrevious = format_detail::GThreadFormats;
    format_detail::GThreadFormats = context;
  }
  ~TFormatContextScope() {
    if (FInstalled) format_detail::GThreadFormats = FPrevious;
  }
  TFormatContextScope(const TFormatContextScope&) = delete;
  TFormatContextScope& operator=(const TFormatContextScope&) = delete;

 private:
  TFormatContext* FPrevious = nullptr;
  bool FInstalled = false;
};

// What holds on the calling thread: the installed context's formats, else
// the fixed ones; the separator falls back to the caller's own default.
std::string_view ActiveShortDateFormat();
std::string_view ActiveShortTimeFormat();
char ActiveDecimalSeparator(char otherwise);

// Messages of the conversion errors (EConvertError); "%s" is the text.
inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr std::string_view SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr std::string_view SFormatTooLong = "Format string too long";

// One argument of a formatter, with its kind.
struct TVarRec {
  enum TKind : Byte {
    vtInteger, vtBoolean, vtChar, vtWideChar, vtExtended, vtCurrency,
    vtInt64, vtString, vtWideString, vtPointer, vtObject,
  };
  TKind VType = vtPointer;
  Int64 VInt = 0;       // integers, booleans, characters, currency (raw)
  double VFloat = 0;    // vtExtended
  const void* VPointer = nullptr;
  std::string_view VString;
  std::u16string_view VWideString;

  TVarRec() = default;  // a nil pointer
  template <std::integral T>
  TVarRec(T v) {  // NOLINT: implicit by design, like an array of const
    if constexpr (std::is_same_v<T, bool>) VType = vtBoolean;
    else if constexpr (std::is_same_v<T, char>) VType = vtChar;
    else if constexpr (std::is_same_v<T, char16_t>) VType = vtWideChar;
    else if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) VType = vtInteger;
    else VType = vtInt64;
    VInt = static_cast<Int64>(v);
    if constexpr (std::is_same_v<T, char>) VInt = static_cast<Byte>(v);
  }
  template <std::floating_point T>
  TVarRec(T v) : VType(vtExtended), VFloat(static_cast<double>(v)) {}
  TVarRec(Currency v) : VType(vtCurrency), VInt(v.Value) {}
  TVarRec(const char* s) : VType(vtString), VString(s ? std::string_view(s) : std::string_view()) {}
  TVarRec(std::string_view s) : VType(vtString), VString(s) {}
  TVarRec(const std::string& s) : VType(vtString), VString(s) {}
  TVarRec(const char16_t* s)
      : VType(vtWideString), VWideString(s ? std::u16string_view(s) : std::u16string_view()) {}
  TVarRec(std::u16string_view s) : VType(vtWideString), VWideString(s) {}
  TVarRec(const std::u16string& s) : VType(vtWideString), VWideString(s) {}
  TVarRec(std::nullptr_t) : VType(vtPointer) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
  TVarRec(T* p) : VType(std::is_base_of_v<TObject, std::remove_cv_t<T>> ? vtObject : vtPointer), VPointer(p) {}
};

using TVarRecs = std::span<const TVarRec>;

// Where a formatter writes.
class TFormatSink {
 public:
  virtual void Append(const char* p, size_t n) = 0;
  void Fill(char c, size_t n);

 protected:
  ~TFormatSink() = default;
};

// Pascal-style Format: types d u e f g n m p s x (either case), "%%", an
// argument index "n:", "-" for left alignment, width and precision (either
// may be "*"). A missing or unsuitable argument raises EConvertError.
AnsiString Format(std::string_view fmt, TVarRecs args, const TFormatSettings& fs = FormatSettings);
inline AnsiString Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                         const TFormatSettings& fs = FormatSettings) {
  return Format(fmt, TVarRecs(args.begin(), args.size()), fs);
}

// C-style formatting under the Windows C run-time rules: "l" is 32-bit,
// "ll" and "I64" 64-bit; flags "-+ 0#", width, precision, "*". A missing
// argument formats as 0 or as an empty string; "%n" writes nothing. The
// decimal point is ".".
void CFormatTo(TFormatSink& out, std::string_view fmt, TVarRecs args);
AnsiString CFormat(std::string_view fmt, TVarRecs args);
inline AnsiString CFormat(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return CFormat(fmt, TVarRecs(args.begin(), args.size()));
}

// Float pictures: up to three sections "positive;negative;zero"; "0" and "#"
// digit places, "." the decimal separator, "," anywhere before it turns
// thousands grouping on, "E+"/"E-"/"e+"/"e-" exponent forms, quoted literals
// in ' or ". An empty picture gives FloatToStr.
AnsiString FormatFloat(std::string_view picture, double value, const TFormatSettings& fs = FormatSettings);
// General form, 15 significant digits: fixed notation for ordinary values,
// "1,5E-7" / "1E20" beyond them; "NAN", "INF", "-INF".
AnsiString FloatToStr(double value, const TFormatSettings& fs = FormatSettings);
AnsiString FloatToStrG(double value, int precision, const TFormatSettings& fs = FormatSettings);

AnsiString IntToStr(Int64 value);
AnsiString IntToHex(Int64 value, int digits);

// Blanks around the text are allowed; the decimal separator of the settings,
// an exponent "E"; raise EConvertError on anything else.
double StrToFloat(std::string_view s, const TFormatSettings& fs = FormatSettings);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs = FormatSettings);
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = FormatSettings);

// Leading blanks, a sign, decimal digits or hexadecimal after "$", "0x" or
// "x"; nothing after the number; out of range is an error.
Integer StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, Integer& value);
Integer StrToIntDef(std::string_view s, Integer def);
Int64 StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, Int64& value);
Int64 StrToInt64Def(std::string_view s, Int64 def);

}  // namespace plat
