// Declension of Russian personal names by their endings: surnames, first
// names and patronymics in the genitive, dative, accusative and ablative
// cases. The routines are pure functions of one word in Windows-1251; the
// letters they write are lower-case whatever the word's case («ИВАНОВ»
// gives «ИВАНОВа»), and a word they have no rule for comes back unchanged.
// Full names are split into their parts here; the module looks each part up
// in its book, where a stored form wins over a computed one.
#pragma once
#include "SysTypes.h"

#include <array>

namespace books {

using plat::AnsiString;
using plat::Integer;

enum TNameCase : Integer { ncGenitive, ncDative, ncAccusative, ncAblative };
constexpr Integer NameCaseCount = 4;
enum TNameKind : Integer { nkSurname, nkFirstName, nkPatronymic };
constexpr Integer NameKindCount = 3;

AnsiString DeclineSurname(const AnsiString& word, TNameCase nameCase);
AnsiString DeclineFirstName(const AnsiString& word, TNameCase nameCase);
AnsiString DeclinePatronymic(const AnsiString& word, TNameCase nameCase);
AnsiString DeclineName(TNameKind kind, const AnsiString& word, TNameCase nameCase);

inline AnsiString SurnameGenitive(const AnsiString& w) { return DeclineSurname(w, ncGenitive); }
inline AnsiString SurnameDative(const AnsiString& w) { return DeclineSurname(w, ncDative); }
inline AnsiString SurnameAccusative(const AnsiString& w) { return DeclineSurname(w, ncAccusative); }
inline AnsiString SurnameAblative(const AnsiString& w) { return DeclineSurname(w, ncAblative); }
inline AnsiString FirstNameGenitive(const AnsiString& w) { return DeclineFirstName(w, ncGenitive); }
inline AnsiString FirstNameDative(const AnsiString& w) { return DeclineFirstName(w, ncDative); }
inline AnsiString FirstNameAccusative(const AnsiString& w) { return DeclineFirstName(w, ncAccusative); }
inline AnsiString FirstNameAblative(const AnsiString& w) { return DeclineFirstName(w, ncAblative); }
inline AnsiString PatronymicGenitive(const AnsiString& w) { return DeclinePatronymic(w, ncGenitive); }
inline AnsiString PatronymicDative(const AnsiString& w) { return DeclinePatronymic(w, ncDative); }
inline AnsiString PatronymicAccusative(const AnsiString& w) { return DeclinePatronymic(w, ncAccusative); }
inline AnsiString PatronymicAblative(const AnsiString& w) { return DeclinePatronymic(w, ncAblative); }

// The surname, first name and patronymic of a full name: its first three
// lines when it has several, else its first three words (a word: letters,
// quotes, "-", "_" and no-break spaces). Missing parts are empty.
std::array<AnsiString, NameKindCount> SplitFullName(const AnsiString& fullName);
// A woman's surname ending in a consonant (or a soft sign) keeps its form;
// only the gender text "Ж" itself says so.
bool SurnameDeclined(const AnsiString& surname, const AnsiString& gender);
// The first letter in capitals, and every letter after a space, quote,
// hyphen or no-break space; the others in small letters.
AnsiString CapitalizeName(const AnsiString& word);

}  // namespace books
