// Small text routines shared by the XML and JSON forms of the node tree:
// escaping, the UTF-8 edge (character references come from StrUtils) and
// the block-buffered output the XML writer puts its pieces into.
#pragma once
#include "StrUtils.h"

#include <cstring>
#include <memory>
#include <string_view>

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

// Puts s with the characters of the set written as "&name;", and what is
// not escaped converted from cp1251 to UTF-8 when utf8.
void PutEscaped(TTextOut& out, std::string_view s, unsigned set, bool utf8);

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
// All three for the siblings ahead of entry i of a child list.
template <class Node, class List>
[[gnu::always_inline]] inline void PrefetchAhead(const List& children, plat::Integer i) {
  // A node takes less time to write than memory takes to answer: the asks
  // go a few siblings ahead.
  constexpr plat::Integer NodeAhead = 6;
  constexpr plat::Integer PartsAhead = 3;
  plat::Integer count = children.Count();
  if (i + NodeAhead < count) PrefetchNode<Node>(children.At(i + NodeAhead));
  if (i + PartsAhead < count) PrefetchParts<Node>(children.At(i + PartsAhead));
  if (i + 1 < count) PrefetchItemTexts<Node>(children.At(i + 1));
}

inline bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qrv
