// Declining Russian words and short phrases (job titles, names, units of an
// organisation) into the six grammatical cases by their endings. No
// dictionary: the rules look at the last letters only, and words they do not
// know come back as they were.
#pragma once
#include "SysTypes.h"

namespace abllib {

using plat::AnsiString;
using plat::Integer;

// Case numbers: nominative, genitive, dative, accusative, instrumental,
// prepositional. Any other number leaves words unchanged.
enum : Integer { dcNominative = 0, dcGenitive, dcDative, dcAccusative, dcInstrumental, dcPrepositional, dcCount };

// The word in case caseNo. adjective becomes true when the word was declined
// as an adjective, false when declined otherwise; digits, prepositions and
// the fixed words leave it as it was.
AnsiString DeclineWord(const AnsiString& word, Integer caseNo, bool& adjective);
// A phrase: the first word always; later words only while the words before
// them were adjectives, or all of them when declineAll is non-zero.
AnsiString DeclinePhrase(const AnsiString& text, Integer caseNo, Integer declineAll);

}  // namespace abllib
