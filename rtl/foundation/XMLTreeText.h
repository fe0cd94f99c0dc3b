// Small text routines shared by the XML and JSON forms of the node tree:
// escaping, the UTF-8 edge (character references come from StrUtils) and
// the block-buffered output both writers put their pieces into.
#pragma once
#include "CodePage.h"
#include "StrUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrv {

// Character sets the XML writer escapes.
enum TEscapeSet : unsigned { esAmpersand = 1, esQuote = 2, esControls = 4, esAngles = 8 };
constexpr unsigned esMarkup = esAmpersand | esAngles;
constexpr unsigned esValue = esMarkup | esQuote | esControls;
constexpr unsigned esContent = esMarkup | esControls;
// Names are written as they are, so a name read back is the name written;
// only the bytes that would end the tag early (and let a name from outside
// input write markup of its own) are escaped.
constexpr unsigned esName = esAngles | esQuote;

// Text put together piece by piece and appended to a string a block at a
// time. A writer puts out thousands of pieces of a few bytes; each is a few
// stores into the block here instead of a call into the string, and the
// string grows by whole blocks.
//
// What stays true: the string holds everything put before the last Flush,
// the block what came after it, in order. Flush before reading the string;
// the destructor flushes too, so an exception on the way still leaves what
// was written so far in the string.
class TTextOut {
 public:
  static constexpr size_t BlockSize = 16 * 1024;

  explicit TTextOut(plat::AnsiString& text) : FText(text) {}
  TTextOut(const TTextOut&) = delete;
  TTextOut& operator=(const TTextOut&) = delete;
  ~TTextOut();

  // Nothing in the string and nothing waiting in the block.
  bool Empty() const { return FText.empty() && FAt == FBlock.get(); }

  void Put(char c) {
    if (FAt == End()) Flush();
    *FAt++ = c;
  }
  void Put(std::string_view s) {
    if (s.size() > Free()) return PutLong(s);
    if (s.empty()) return;  // an empty view may have no bytes at all
    std::memcpy(FAt, s.data(), s.size());
    FAt += s.size();
  }
  // n copies of c (an indent of any depth).
  void PutRun(char c, size_t n);

  // Room for n bytes (at most BlockSize): the place to write them; Commit
  // then takes the end of what was really written there.
  char* Room(size_t n) {
    if (n > Free()) Flush();
    return FAt;
  }
  void Commit(char* end) { FAt = end; }

  // An integer in decimal.
  template <class T>
  void PutNumber(T value) {
    constexpr size_t MaxDigits = 24;  // a sign and the 20 digits of 2^64
    char* at = Room(MaxDigits);
    Commit(std::to_chars(at, at + MaxDigits, value).ptr);
  }

  void Flush();

 private:
  char* End() const { return FBlock.get() + BlockSize; }
  size_t Free() const { return static_cast<size_t>(End() - FAt); }
  void PutLong(std::string_view s);

  plat::AnsiString& FText;
  // Left uncleared: only the bytes before FAt are ever read.
  std::unique_ptr<char[]> FBlock{new char[BlockSize]};
  char* FAt = FBlock.get();
};

// What one input byte becomes: up to 7 bytes, then their count. Forms are
// stored 8 bytes at a time whatever their length, so the output always has
// room past the last form.
struct TByteForm {
  char Bytes[7] = {};
  plat::Byte Length = 0;
};
static_assert(sizeof(TByteForm) == 8);
using TByteForms = std::array<TByteForm, 256>;

// The longest form is "&quot;".
constexpr size_t MaxFormLength = 6;
#if defined(__SSE2__)
// Texts are taken 16 bytes at a time and a whole chunk is stored at once.
constexpr size_t EscapeChunk = 16;
#else
constexpr size_t EscapeChunk = 8;
#endif
// Room to put a text of n bytes in its forms: the longest form of each and
// the bytes a last store may write past them.
constexpr size_t EscapedRoom(size_t n) { return n * MaxFormLength + EscapeChunk; }

// The forms of every byte under one escape set, with or without UTF-8, and
// what tells many bytes at once whether one of them may need a form other
// than itself. Made once for the whole program; a writer looks up the few
// it uses when it starts (and when its encoding changes), not per text.
struct TEscapeForms {
  TByteForms Forms{};
  // No byte changes: texts go out as they are.
  bool Plain = false;
  // The high bits of bytes that change (all of them when converting).
  plat::words::TWord HighBits = 0;
#if defined(__SSE2__)
  // The signs the set escapes, repeated to fill four places (NUL when it
  // escapes none: a NUL then only takes the long way, to its own form).
  __m128i Signs[4] = {};
  // Bytes up to this one are controls (with the line breaks and the tab,
  // which take the long way to their own form); NUL alone when the set
  // leaves controls be.
  __m128i ControlLimit = {};
#endif

  TEscapeForms() = default;
  TEscapeForms(unsigned set, bool utf8);
  // The forms of a JSON string body: the quote, the backslash and every
  // control escaped, the rest as it is or in UTF-8.
  static TEscapeForms Web(bool utf8);
};

const TEscapeForms& EscapeFormsFor(unsigned set, bool utf8);
const TEscapeForms& WebEscapeFormsFor(bool utf8);

namespace escaping {

namespace words = plat::words;

inline char* PutForm(char* to, const TByteForm& form) {
  std::memcpy(to, &form, sizeof form);
  return to + form.Length;
}

#if defined(__SSE2__)

// The n (below 16) bytes at p in the low places of a vector, read without
// going past them. The places past n are left zero: a chunk's changing
// bytes are masked to its length anyway.
inline __m128i LoadShort(const char* p, size_t n) {
  if (n < 8) return _mm_cvtsi64_si128(static_cast<plat::Int64>(words::LoadTail(p, n, 0)));
  // The bytes past the first eight: the text's last word, shifted down past
  // the bytes it shares with the first.
  words::TWord high = n == 8 ? 0 : words::Load(p + n - 8) >> ((EscapeChunk - n) * 8);
  return _mm_set_epi64x(static_cast<plat::Int64>(high), static_cast<plat::Int64>(words::Load(p)));
}

// One bit per byte of v that may need a form other than itself.
inline unsigned MayChange(__m128i v, const TEscapeForms& e) {
  __m128i hit = _mm_cmpeq_epi8(v, e.Signs[0]);
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, e.Signs[1]));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, e.Signs[2]));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, e.Signs[3]));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_subs_epu8(v, e.ControlLimit), _mm_setzero_si128()));
  unsigned highs = e.HighBits != 0 ? static_cast<unsigned>(_mm_movemask_epi8(v)) : 0;
  return static_cast<unsigned>(_mm_movemask_epi8(hit)) | highs;
}

// The bytes of a chunk go out as they are with one store; the output then
// moves on past those that keep their form, and the stretch from the first
// byte that may change to the last one goes through the table.
inline char* PutForms(const char* in, size_t n, char* to, const TEscapeForms& e) {
  const char* end = in + n;
  while (in < end) {
    size_t left = static_cast<size_t>(end - in);
    size_t take = std::min(left, EscapeChunk);
    __m128i v = left >= EscapeChunk ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)) : LoadShort(in, left);
    unsigned changing = MayChange(v, e) & ((1u << take) - 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    if (changing == 0) {
      in += take;
      to += take;
      continue;
    }
    unsigned first = static_cast<unsigned>(std::countr_zero(changing));
    unsigned last = 32u - static_cast<unsigned>(std::countl_zero(changing));
    to += first;
    for (unsigned k = first; k < last; ++k) to = PutForm(to, e.Forms[static_cast<plat::Byte>(in[k])]);
    in += last;
  }
  return to;
}

#else

// A short tail is padded with a byte no set changes.
constexpr plat::Byte Unchanged = 'a';

// Whether any of the 8 bytes may need a form other than itself: a control,
// a sign any set escapes (in XML or JSON), or a high byte when converting. A
// false yes only sends the word the long way.
constexpr bool MayChange(words::TWord w, words::TWord highs) {
  return ((w & highs) | words::AnyBelow(w, 0x20) | words::AnyEqual(w, '&') | words::AnyEqual(w, '<') |
          words::AnyEqual(w, '>') | words::AnyEqual(w, '"') | words::AnyEqual(w, '\\')) != 0;
}

// Words without a byte to change go as they are.
inline char* PutForms(const char* in, size_t n, char* to, const TEscapeForms& e) {
  const TByteForms& forms = e.Forms;
  const words::TWord highs = e.HighBits;
  const char* end = in + n;
  for (; end - in >= words::Size; in += words::Size) {
    words::TWord w = words::Load(in);
    if (!MayChange(w, highs)) {
      words::Store(to, w);
      to += words::Size;
      continue;
    }
    for (int k = 0; k < words::Size; ++k) to = PutForm(to, forms[static_cast<plat::Byte>(in[k])]);
  }
  size_t rest = static_cast<size_t>(end - in);
  if (rest == 0) return to;
  words::TWord w = words::LoadTail(in, rest, Unchanged);
  if (!MayChange(w, highs)) {
    words::Store(to, w);
    return to + rest;
  }
  for (; in < end; ++in) to = PutForm(to, forms[static_cast<plat::Byte>(*in)]);
  return to;
}

#endif

}  // namespace escaping

// Puts the forms of s at `to`, which has EscapedRoom(s.size()) bytes of
// room; answers the end of what was put. Writers put a few short texts and
// the bytes between them with one room check this way.
inline char* PutEscapedAt(char* to, std::string_view s, const TEscapeForms& forms) {
  if (!forms.Plain) return escaping::PutForms(s.data(), s.size(), to, forms);
  if (!s.empty()) std::memcpy(to, s.data(), s.size());
  return to + s.size();
}

// Puts s with the characters of the set written as "&name;", and what is
// not escaped converted from cp1251 to UTF-8 when utf8; a text of any
// length.
void PutEscaped(TTextOut& out, std::string_view s, const TEscapeForms& forms);
inline void PutEscaped(TTextOut& out, std::string_view s, unsigned set, bool utf8) {
  PutEscaped(out, s, EscapeFormsFor(set, utf8));
}

// UTF-8 -> cp1251 when the text is valid UTF-8 (otherwise it stays as it
// is).
plat::AnsiString FromUtf8IfValid(std::string_view s);

// The nodes of a tree, their item lists and their longer strings lie apart
// in memory, so a writer walking siblings would wait for each in turn. It
// asks ahead instead: for a sibling further on its own bytes, for a nearer
// one (whose bytes are there by then) its content and item list, for the
// next one the texts of its items.
// Always inline: a call to a function that only prefetches counts as having
// no effect and is dropped.
template <class Node>
[[gnu::always_inline]] inline void PrefetchNode(const Node* node) {
  const char* p = reinterpret_cast<const char*>(node);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
  __builtin_prefetch(p + 128);
  if constexpr (sizeof(Node) > 192) __builtin_prefetch(p + 192);
}
template <class Node>
[[gnu::always_inline]] inline void PrefetchParts(const Node* node) {
  __builtin_prefetch(node->Content().data());
  // An item takes 40 bytes: the first lines hold those of most nodes.
  const char* items = reinterpret_cast<const char*>(node->Items().data());
  __builtin_prefetch(items);
  __builtin_prefetch(items + 64);
}
// The texts of the first items (their list is there by then).
template <class Node>
[[gnu::always_inline]] inline void PrefetchItemTexts(const Node* node) {
  auto items = node->Items();
  for (size_t k = 0; k < items.size() && k < 4; ++k) __builtin_prefetch(items[k].FString.data());
}
// Readers and builders make a tree's nodes in the order writers visit
// them, and its arena lays them out in that order: the memory some way past
// a node is where the nodes after it are. Asked for when a writer gets to a
// node, it is there when the writer gets to those (children, which sibling
// asks cannot reach, above all).
constexpr size_t FollowingFrom = 4096;
constexpr size_t FollowingLines = 6;
template <class Node>
[[gnu::always_inline]] inline void PrefetchFollowing(const Node& node) {
  const char* ahead = reinterpret_cast<const char*>(&node) + FollowingFrom;
  for (size_t line = 0; line < FollowingLines; ++line) __builtin_prefetch(ahead + line * 64);
}

// A node takes less time to write than memory takes to answer: the asks
// go a few siblings ahead.
constexpr plat::Integer PrefetchNodesAhead = 6;
constexpr plat::Integer PrefetchPartsAhead = 3;

// All three for the siblings ahead of entry i of a child list.
template <class Node, class List>
[[gnu::always_inline]] inline void PrefetchAhead(const List& children, plat::Integer i) {
  constexpr plat::Integer NodeAhead = PrefetchNodesAhead;
  constexpr plat::Integer PartsAhead = PrefetchPartsAhead;
  plat::Integer count = children.Count();
  if (i + NodeAhead < count) PrefetchNode<Node>(children.At(i + NodeAhead));
  if (i + PartsAhead < count) PrefetchParts<Node>(children.At(i + PartsAhead));
  if (i + 1 < count) PrefetchItemTexts<Node>(children.At(i + 1));
}

// The first siblings of a list, asked for together before the first is
// written: PrefetchAhead only reaches those further on, so without this
// each of them would be waited for in turn.
template <class Node, class List>
[[gnu::always_inline]] inline void PrefetchFirst(const List& children) {
  plat::Integer count = std::min(children.Count(), PrefetchNodesAhead);
  for (plat::Integer i = 0; i < count; ++i) PrefetchNode<Node>(children.At(i));
}

inline bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qrv
