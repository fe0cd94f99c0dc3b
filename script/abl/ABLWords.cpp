#include "ABLWords.h"

#include "ABLCompiler.h"
#include "ABLErrors.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace qrv::abl {

namespace {

TABLWords AblMakeDefaults() {
  return TABLWords{
      {":=", "if", "else", "while", "for", "do", "then", "var", "function", "begin", "end", ":", "to", "downto",
       "const", "include", "try", "finally", "except", "raise", "case", "of", "with", "break", "uses", "forward",
       "type", "Halt", "Exit"},
      {"void", "integer", "float", "string", "object", "oleobject"},
      {"StrPos", "StrLen", "UpperCase", "MsgBox", "IntToStr", "StrToInt", "StrCopy", "FloatToStr", "StrToFloat",
       "EncodeDate", "DecodeDate", "EncodeTime", "DecodeTime", "Now", "DateToStr", "StrToDate", "TimeToStr",
       "StrToTime", "Round", "Halt", "CreateOleObject", "ReleaseOleObject", "FormatFloat", "FormatDateTime",
       "LastError", "LowerCase", "StackParamCount", "StackParameter", "StackParamType", "PushStackParam",
       "PopStackParam", "CallProc", "GetProcResult", "CreateObject"},
      {"AND", "OR", "XOR", "&", "|", "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "MOD", "DIV", "NOT", "!",
       "in"},
      {"result", "self", "common", "nil", "True", "False"},
      {"Compiler", "Options", "Operators", "CastObjOnEval", "Optimization", "OppositeIn"},
  };
}

const TABLWords AblDefaults = AblMakeDefaults();
// The installed replacement is kept for the rest of the process: readers hold
// references into it without any lock.
std::unique_ptr<const TABLWords> AblReplaced;
std::atomic<const TABLWords*> AblCurrent{&AblDefaults};

// A list takes at most MaxWords words; one more would never be matched.
static_assert(KeywordCount <= static_cast<Integer>(TWordList::MaxWords) &&
              BuiltinCount <= static_cast<Integer>(TWordList::MaxWords) &&
              TypeNameCount <= static_cast<Integer>(TWordList::MaxWords));

// Bit n of a length mask: a word of n letters (the last bit: of so many or
// more).
constexpr std::uint64_t AblLengthBit(size_t length) { return std::uint64_t{1} << std::min<size_t>(length, 63); }

struct TAblWordLists {
  TWordList Keywords;
  TWordList Builtins;
  TWordList Types;
  // The lengths of the built-ins' names that are compiled in place.
  std::uint64_t InlineBuiltinLengths = 0;
  explicit TAblWordLists(const TABLWords& words) : Keywords(words.Keywords), Builtins(words.BuiltinNames), Types(words.TypeNames) {
    for (size_t i = 0; i < words.BuiltinNames.size(); ++i)
      if (BuiltinProc(static_cast<Integer>(i)).Inline)
        InlineBuiltinLengths |= AblLengthBit(words.BuiltinNames[i].size());
  }
};
// Made with the default words they list, at the same time: a look-up of
// a list runs for nearly every word a compile reads, and a list made on
// first use would cost it a guard check and a register save each time.
const TAblWordLists AblDefaultLists(AblDefaults);
// Made before the replacement is installed, so a reader that sees the
// replaced table sees its lists too.
std::unique_ptr<const TAblWordLists> AblReplacedLists;

const TAblWordLists& AblLists() { return &ABLWords() == &AblDefaults ? AblDefaultLists : *AblReplacedLists; }

}  // namespace

const TABLWords& DefaultABLWords() { return AblDefaults; }

const TABLWords& ABLWords() { return *AblCurrent.load(std::memory_order_acquire); }

void ReplaceABLWords(const TABLWords& words) {
  if (AblReplaced) throw EABLError("Слова языка уже заменены");
  // Both are made before either is kept: should making one fail, the
  // process still has the defaults and may try again.
  auto replaced = std::make_unique<const TABLWords>(words);
  auto lists = std::make_unique<const TAblWordLists>(*replaced);
  AblReplaced = std::move(replaced);
  AblReplacedLists = std::move(lists);
  AblCurrent.store(AblReplaced.get(), std::memory_order_release);
}

const TWordList& KeywordList() { return AblLists().Keywords; }

const TWordList& BuiltinNameList() { return AblLists().Builtins; }

const TWordList& TypeNameList() { return AblLists().Types; }

bool MayNameInlineBuiltin(std::string_view name) {
  return (AblLists().InlineBuiltinLengths & AblLengthBit(name.size())) != 0;
}

}  // namespace qrv::abl
