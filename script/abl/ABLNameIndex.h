// TNameIndex: a hashed index of the rows of a data list by name, for the
// look-ups a compile makes for nearly every identifier it reads. The lists
// keep names in the collation's order, and an ordered search costs a scratch
// record and a collation compare per step; the index answers with one
// probe of a table keyed by the folded name.
//
// Invariants:
// 1. A look-up answers what the list's ordered search by (scope, name) or
//    by name alone answers: the first row in the list's order whose scope
//    column holds the scope and whose name equals the name without regard
//    to letter case, as the collation's first level compares them
//    (Windows-1251, Russian letters included).
// 2. The index follows the list's change count: a change it was not told of
//    through Added makes it build itself anew before the next look-up, so
//    rows a host appends through the list's own interface are found too.
//    The count moves with rows placed, taken away or reordered, not with a
//    value written straight into a row already listed: a name is written
//    before the row is posted, never after (the list's own ordered search
//    would be misled by such a write as well).
// 3. A name as long as the text column holds, or longer, may have been cut
//    when it was stored: such names are not indexed, and looking one up
//    goes to the ordered search.
#pragma once
#include "SysTypes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {
class TDataList;
class TSector;
}  // namespace qrv

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;

// Each byte's weight at the collation's first level (every weight fits a
// byte).
const std::array<char, 256>& NameFoldTable();

// Whether two names are equal without regard to case, as the collation
// compares them: the same answer as plat::AnsiSameText, in one pass with no
// call, for the word tables the lexer and the compiler match every lexeme
// against.
// The same with the fold table at hand, for loops that compare many names.
inline bool SameName(std::string_view a, std::string_view b, const std::array<char, 256>& fold) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold[static_cast<unsigned char>(a[i])] != fold[static_cast<unsigned char>(b[i])]) return false;
  return true;
}
inline bool SameName(std::string_view a, std::string_view b) { return SameName(a, b, NameFoldTable()); }

// Whether a and b, both length bytes long (at most 16), hold the same bytes:
// two overlapping loads of a fixed width from each, with no loop and no
// call. Every byte read lies within [0, length).
inline bool SameShortBytes(const char* a, const char* b, size_t length) {
  const auto same = [&](auto word) {
    constexpr size_t width = sizeof word;
    decltype(word) a0, a1, b0, b1;
    std::memcpy(&a0, a, width);
    std::memcpy(&b0, b, width);
    std::memcpy(&a1, a + length - width, width);
    std::memcpy(&b1, b + length - width, width);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  };
  // Shortest first: most operators are one character.
  if (length < 2) return length == 0 || *a == *b;
  if (length < 4) return same(std::uint16_t{});
  if (length < 8) return same(std::uint32_t{});
  return same(std::uint64_t{});
}

// The first bytes of a short word, those past its end zero, read as two
// fixed-width words (TWordList::FindInText).
inline constexpr size_t WordInTextBytes = 16;
struct TWordBytes {
  std::uint64_t Low = 0;
  std::uint64_t High = 0;
};
// The bytes read as those two words.
constexpr TWordBytes WordBytesOf(const std::array<unsigned char, WordInTextBytes>& bytes) {
  const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(bytes);
  return {words[0], words[1]};
}
// For each length, the bytes of a word that long.
inline constexpr std::array<TWordBytes, WordInTextBytes + 1> WordLengthMasks = [] {
  std::array<TWordBytes, WordInTextBytes + 1> masks{};
  for (size_t length = 0; length <= WordInTextBytes; ++length) {
    std::array<unsigned char, WordInTextBytes> bytes{};
    for (size_t i = 0; i < length; ++i) bytes[i] = 0xff;
    masks[length] = WordBytesOf(bytes);
  }
  return masks;
}();

// A short fixed list of words (keywords, operator words, built-in names)
// to match the names a text reads against. Find answers what a walk down
// the list with SameName answers, the first equal word, but compares only
// the words of the name's length and first letter.
class TWordList {
 public:
  static constexpr size_t MaxWords = 64;
  // The bytes FindInText reads from a name's first on.
  static constexpr size_t InTextBytes = WordInTextBytes;
  TWordList() = default;
  template <class TWords>
  explicit TWordList(const TWords& words) {
    for (const auto& w : words) Add(w);
  }
  // Words past MaxWords are not taken.
  void Add(std::string_view word);
  // The index of the first word equal to name without regard to case, or -1.
  // Inline: the lexer asks it for every word it reads, and most words are
  // no keyword and answered by the two masks alone.
  Integer Find(std::string_view name) const {
    const std::array<char, 256>& fold = *FFold;
    for (std::uint64_t candidates = Candidates(name); candidates != 0; candidates &= candidates - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(candidates));
      const std::string_view word = FWords[i];
      // A text mostly spells a keyword as the table does: the same bytes
      // tell equal in a few moves, and only another spelling is folded
      // letter by letter.
      if (word.size() == name.size() && name.size() <= ShortWord && SameShortBytes(word.data(), name.data(), name.size()))
        return static_cast<Integer>(i);
      if (SameName(word, name, fold)) return static_cast<Integer>(i);
    }
    return -1;
  }
  // The words of name's length and first letter, a bit each (bit i: word
  // i), told from two masks with no compare: a name none has is none of
  // the words.
  std::uint64_t Candidates(std::string_view name) const {
    std::uint64_t candidates = FByLength[std::min(name.size(), LongName)];
    if (!name.empty()) candidates &= FByFirst[static_cast<unsigned char>((*FFold)[static_cast<unsigned char>(name[0])])];
    return candidates;
  }
  // FindInText's answer when a candidate is spelt with the very bytes of
  // name (at most InTextBytes, standing where FindInText may read), and
  // candidates are Candidates(name); -1 when none is, or when two words
  // are equal without regard to case: only FindInText tells then. Without
  // such twins no earlier word can equal a name another word is spelt as,
  // and the words need no fold: the lexer asks for every keyword it reads.
  Integer FindSameSpelling(std::string_view name, std::uint64_t candidates) const {
    return FHasTwins ? -1 : FirstOfBytes<false>(name, candidates);
  }
  // The same for a name that stands in a text with at least InTextBytes
  // bytes readable from its first on: the name is read in two fixed-width
  // words once, and each word of its length and first letter is told equal
  // by two compares with no turn by the length. The lexer asks for nearly
  // every word it reads, and a keyword's compare was most of the look-up.
  Integer FindInText(std::string_view name) const {
    if (name.size() > ShortWord) return Find(name);
    const std::uint64_t candidates = Candidates(name);
    if (candidates == 0) return -1;
    return FirstOfBytes<true>(name, candidates);
  }

 private:
  // Names this long or longer share the last length bucket.
  static constexpr size_t LongName = 32;
  // The first of candidates spelt with name's bytes (name at most
  // InTextBytes long, standing where they may be read) or, Folded, equal
  // to it without regard to case; -1 when none is. Below LongName a length
  // bucket holds words of that length only, so equal bytes are an equal
  // word.
  template <bool Folded>
  Integer FirstOfBytes(std::string_view name, std::uint64_t candidates) const {
    const TWordBytes bytes = NameBytes(name);
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(candidates));
      if (((FBytes[i].Low ^ bytes.Low) | (FBytes[i].High ^ bytes.High)) == 0) return static_cast<Integer>(i);
      if (Folded && SameName(FWords[i], name, *FFold)) return static_cast<Integer>(i);
    }
    return -1;
  }
  // The first InTextBytes bytes from name's first, those past its end
  // cleared as they are in the words kept.
  static TWordBytes NameBytes(std::string_view name) {
    const TWordBytes& keep = WordLengthMasks[name.size()];
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, name.data(), sizeof low);
    std::memcpy(&high, name.data() + sizeof low, sizeof high);
    return {low & keep.Low, high & keep.High};
  }
  // The longest word compared byte for byte before it is folded: as long
  // as FindInText reads.
  static constexpr size_t ShortWord = InTextBytes;
  std::vector<AnsiString> FWords;
  // For the words of at most ShortWord bytes (the rest are never compared
  // this way).
  std::array<TWordBytes, MaxWords> FBytes{};
  // Kept at hand: a look-up is asked for nearly every word a compile reads.
  const std::array<char, 256>* FFold = &NameFoldTable();
  // Bit i: word i has that length (bucket) / that folded first letter.
  std::array<std::uint64_t, LongName + 1> FByLength{};
  std::array<std::uint64_t, 256> FByFirst{};
  // Two of the words are equal without regard to case.
  bool FHasTwins = false;
};

// Whether a name holds a zero byte (which ends a stored text).
bool HoldsZeroByte(std::string_view name);

class TNameIndex {
 public:
  // The zero bytes FKey has after a key: room for the hash to read the key's
  // last word whole.
  static constexpr size_t KeyPadding = 8;
  // scopeColumn nullptr: the list is ordered by the name column alone.
  TNameIndex(TDataList* list, const char* scopeColumn, const char* nameColumn);
  TNameIndex(const TNameIndex&) = delete;
  TNameIndex& operator=(const TNameIndex&) = delete;

  // The row, or nullptr when there is none (scope is ignored without a
  // scope column).
  void* Find(Integer scope, std::string_view name);
  void* Find(std::string_view name) { return Find(0, name); }
  // The same for a word as the lexer reads it, letters and digits: it holds
  // no zero byte, and the look-up need not search it for one (the lexer
  // asks for every word it reads, most of them a few letters long).
  void* FindWord(std::string_view word);
  // Find for a name the owner adds a row of when there is none: the key the
  // miss was looked up by is kept for the Added of that row (the same scope
  // and the same name text), which then places it without making it anew.
  void* FindBeforeAdd(Integer scope, std::string_view name);
  // A row the owner has just added; changeCountBefore is the list's change
  // count before the add. A current index takes the row in place of a
  // rebuild.
  void Added(void* row, plat::UInt64 changeCountBefore);
  // The same for an owner that has the scope and the name it has just
  // written into the row at hand: the index need not read them back (a
  // copy of the name for every row a compile declares).
  void Added(void* row, plat::UInt64 changeCountBefore, Integer scope, std::string_view name);
  // True when FindWord surely finds no row for word, told from the shapes
  // of the names placed without a call: the lexer asks for every word it
  // reads, and most of them name no row. changeCount is the list's change
  // count now; false (FindWord must tell) when the index is not current for
  // it or does not keep such a long word.
  bool SurelyNoWord(std::string_view word, plat::UInt64 changeCount) const {
    return FCurrent && FChangeCount == changeCount && Indexable(word) && (FUsed == 0 || !MayHold(word));
  }
  // The same for Find and any name: false as well for a name the column
  // would not keep whole.
  bool SurelyNoName(std::string_view name, plat::UInt64 changeCount) const {
    return KeptWhole(name) && SurelyNoWord(name, changeCount);
  }
  // Whether FKey is the key the last miss of FindBeforeAdd kept for the
  // add, of this name text in this scope: a miss keeps one only for a name
  // the column keeps byte for byte, so that a row written with it is found
  // by it.
  bool KeyReadyFor(Integer scope, std::string_view name) const {
    return FReadyName && FReadyName == name.data() && FReadyLength == name.size() && FReadyScope == scope;
  }

 private:
  bool Indexable(std::string_view name) const { return name.size() < FLimit; }
  // Whether the column keeps name byte for byte: a zero byte ends a stored
  // text, and a name Indexable refuses may have been cut.
  bool KeptWhole(std::string_view name) const { return Indexable(name) && !HoldsZeroByte(name); }
  // Find for a name the column keeps whole.
  void* FindKept(Integer scope, std::string_view name);
  // FKey and FHash for a name; only for names Indexable says the index
  // keeps (FKey has room for no more).
  void MakeKey(Integer scope, std::string_view name);
  void Rebuild();
  // Indexes row under (scope, name), the text its name column keeps.
  void Take(void* row, Integer scope, std::string_view name);
  // Indexes row under FKey, whose slot is at hand (the table grown for it).
  void TakeKey(void* row, size_t slot);
  void* OrderedSearch(Integer scope, std::string_view name) const;
  std::string_view Key() const { return {FKey.data(), FKeyLength}; }
  // The slot holding FKey, or the empty slot where it belongs.
  size_t SlotOfKey() const;
  // The longest key SlotOfKey compares without a call.
  static constexpr size_t ShortKey = 16;
  // The bit of a name's shape among FShapes: its length and its first and
  // last letters as fold gives them, mixed by a multiplication.
  template <class TFold>
  static size_t ShapeBit(std::string_view name, TFold fold) {
    if (name.empty()) return 0;
    const auto letter = [&](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(fold(c))); };
    const std::uint32_t shape =
        static_cast<std::uint32_t>(name.size()) << 16 | letter(name.front()) << 8 | letter(name.back());
    return (shape * 0x9e3779b1u) >> (32 - ShapeLog);
  }
  // False when no name placed has the shape of name (see FShapes).
  bool MayHold(std::string_view name) const {
    const std::array<char, 256>& fold = *FFold;
    const size_t bit = ShapeBit(name, [&](char c) { return fold[static_cast<unsigned char>(c)]; });
    return (FShapes[bit / 64] >> (bit % 64)) & 1;
  }
  // Puts FKey in for row unless it is there already (false then).
  bool Place(void* row);
  // The same with the slot SlotOfKey gives in a table with room for one
  // more key.
  bool PlaceAt(void* row, size_t slot);
  void Grow();

  TDataList* FList = nullptr;
  TSector* FScope = nullptr;
  TSector* FName = nullptr;
  // Names at least this long may have been cut by the column.
  size_t FLimit = 0;
  bool FCurrent = false;
  plat::UInt64 FChangeCount = 0;
  // The rows by key, open addressing with linear probing: a look-up is one
  // or two reads of a flat array (the key's hash, its place among the
  // spellings) where a node-based map chases a pointer or two through memory
  // a large compile has long left behind. A slot owns nothing: the keys sit
  // end to end in FSpellings, so placing a key allocates only when the
  // spellings run out of room, and growing the table moves plain slots, not
  // strings. The slot count is a power of two, at most half of them used.
  // Row nullptr: empty.
  struct TSlot {
    void* Row = nullptr;
    size_t Offset = 0;
    std::uint32_t Hash = 0;
    std::uint32_t Length = 0;
  };
  std::vector<TSlot> FSlots;
  size_t FUsed = 0;
  // A bit for each shape (length, first and last letter, folded) of the
  // names placed: a name whose bit is clear has no row, and is answered
  // without making its key. Most words a compile looks up in the table of
  // named constants are no constant, and their key would cost most of the
  // look-up.
  // 2^15 bits (4 KiB): with 2^13 the constants a host maps set so many of
  // them that about one word in five the lexer read went on to a key.
  static constexpr int ShapeLog = 15;
  std::array<std::uint64_t, (size_t{1} << ShapeLog) / 64> FShapes{};
  // Every placed key's bytes, in the order they were placed; emptied with
  // the table on a rebuild.
  std::string FSpellings;
  // Room for the longest key indexed and the padding behind it, made once:
  // a look-up allocates nothing and writes the key straight in.
  std::vector<char> FKey;
  size_t FKeyLength = 0;
  std::uint32_t FHash = 0;
  // What FKey was made for by the last miss of FindBeforeAdd: the name's
  // text by its address, and the scope. Making any other key clears it.
  const char* FReadyName = nullptr;
  size_t FReadyLength = 0;
  // The slot of that key: the table grows before the miss is sought, and
  // only placing a key moves slots, each time after a key made anew.
  size_t FReadySlot = 0;
  Integer FReadyScope = 0;
  // Kept at hand: a key is made for nearly every name a compile reads.
  const std::array<char, 256>* FFold = &NameFoldTable();
};

}  // namespace qrv::abl
