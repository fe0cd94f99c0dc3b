// XML form of the node tree: a lenient scanner that reads what the writers
// produce, common XML and HTML-like text with unclosed elements, and the
// full writer with its layouts and the marking mode for mixed content.
#include "XMLTree.h"
#include "XMLTreeInput.h"
#include "XMLTreeText.h"
#include "Base64.h"
#include "Collation.h"
#include "CodePage.h"
#include "StrUtils.h"

#include <algorithm>
#include <typeinfo>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace qrv {

namespace {

bool DeclaresUtf8(const TXMLNodes& node) { return plat::AnsiSameText(node.GetValue("encoding"), "utf-8"); }

bool StartsWith(const AnsiString& s, char c) { return !s.empty() && s[0] == c; }

// A table of the bytes that end a run of plain bytes in a reader. Every
// stop is an ASCII byte below "@", which lets runs be searched a word at a
// time (FindStop); a table with any other byte does not compile.
using TXmlStops = std::array<bool, 256>;
constexpr unsigned char FirstNonStop = 0x40;
constexpr TXmlStops MakeXmlStops(std::string_view bytes) {
  TXmlStops t{};
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= FirstNonStop) throw "a stop byte must be below 0x40";
    t[static_cast<unsigned char>(c)] = true;
  }
  return t;
}

namespace words = plat::words;

// Marks, in its high bit, every byte of word below "@". The mask may also
// mark a byte just above a marked one (a borrow), never miss one.
constexpr words::TWord MarkLowBytes(words::TWord word) { return words::AnyBelow(word, FirstNonStop); }

// The first stop at or after p, or end. Names and texts are mostly letters
// and bytes above ASCII, none of which can stop a run: a word whose marks
// (Mark) are all clear is passed over whole, and in any other word only
// the marked bytes are looked up, so a mark that is not a stop costs a
// look-up and nothing else.
// With Seeing, high tells besides whether a byte of the run (the bytes
// before the stop) is above ASCII: the bytes are in hand anyway, and an
// ASCII run needs no second look before it is copied. With FirstMarkStops
// the lowest mark of a word is known to be a stop (marks made of exact
// byte matches), so it is taken without the look-up.
// Always inline: it runs once for nearly every name, value and text, and
// with the reader's code near the compiler's limits one form of it was
// left as a call.
template <words::TWord (*Mark)(words::TWord), bool Seeing, bool FirstMarkStops = false>
[[gnu::always_inline]] inline const char* ScanRun(const char* p, const char* end, const TXmlStops& stops, bool& high) {
  words::TWord seen = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= words::Size; p += words::Size) {
      const words::TWord word = words::Load(p);
      for (words::TWord marks = Mark(word); marks != 0; marks &= marks - 1) {
        const size_t k = words::FirstFlagged(marks);
        if (!FirstMarkStops && !stops[static_cast<unsigned char>(p[k])]) continue;
        // The lowest mark left is the stop's: the bits below it are the
        // bytes before the stop.
        if constexpr (Seeing) high = words::AnyHigh(seen | (word & words::BeforeFirst(marks))) != 0;
        return p + k;
      }
      if constexpr (Seeing) seen |= word;
    }
  }
  for (; p < end && !stops[static_cast<unsigned char>(*p)]; ++p)
    if constexpr (Seeing) seen |= static_cast<unsigned char>(*p);
  if constexpr (Seeing) high = words::AnyHigh(seen) != 0;
  return p;
}

template <words::TWord (*Mark)(words::TWord) = MarkLowBytes, bool FirstMarkStops = false>
const char* FindStop(const char* p, const char* end, const TXmlStops& stops) {
  bool unused = false;
  return ScanRun<Mark, false, FirstMarkStops>(p, end, stops, unused);
}

// A run that only two bytes stop (a quoted value, text between tags): the
// marks are made for just those two, so blanks, digits and signs in the run
// are never looked up.
template <char A, char B>
struct TTwoStops {
  static constexpr char Bytes[2] = {A, B};
  static constexpr TXmlStops Table = MakeXmlStops(std::string_view(Bytes, 2));
  // The lowest mark of a word is always a stop (TwoStopMarks).
  static constexpr words::TWord Mark(words::TWord word) { return TwoStopMarks<A, B>(word); }
  static const char* Find(const char* p, const char* end) { return FindStop<Mark, true>(p, end, Table); }
  static const char* FindSeeing(const char* p, const char* end, bool& high) {
    return ScanRun<Mark, true, true>(p, end, Table, high);
  }
};
using TQuotedStops = TTwoStops<'"', '&'>;
using TContentStops = TTwoStops<'<', '&'>;

}  // namespace

// ------------------------------------------------------------------ reader

namespace {

// A piece of a tag (name, attribute name, value) gathered from the input:
// a view of the input while it is one unbroken run, which it nearly always
// is, and a copy of its own only once bytes that are not next to each other
// (a reference, a skipped byte) are joined.
class TTagText {
 public:
  void Clear() {
    FData = nullptr;
    FSize = 0;
    FCopied = false;
    FCopy.clear();
  }
  bool Empty() const { return View().empty(); }
  std::string_view View() const { return FCopied ? std::string_view(FCopy) : std::string_view(FData, FSize); }
  void Append(const char* bytes, size_t count) {
    if (!FCopied) {
      if (FSize == 0) {
        FData = bytes;
        FSize = count;
        return;
      }
      if (FData + FSize == bytes) {
        FSize += count;
        return;
      }
    }
    Copy().append(bytes, count);
  }
  // The text as a string of its own, to append to.
  AnsiString& Copy() {
    if (!FCopied) {
      FCopy.assign(FData, FSize);
      FCopied = true;
    }
    return FCopy;
  }

 private:
  const char* FData = nullptr;
  size_t FSize = 0;
  bool FCopied = false;
  AnsiString FCopy;  // kept between tags for its room
};

// Bytes a character reference name is made of (ASCII letters, digits, "#"
// and "$").
constexpr std::array<bool, 256> MakeReferenceBytes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#' || c == '$';
  return t;
}
constexpr auto ReferenceBytes = MakeReferenceBytes();
constexpr size_t MaxReferenceName = 12;

// The character of a reference name. The names written nearly always are
// answered by exact bytes, without the case-blind search through every
// name; their answers are taken from that search once, so both agree.
char ReferenceChar(std::string_view name) {
  struct TKnown {
    std::string_view Name;
    char Char = 0;
  };
  static const std::array<TKnown, 5> known = [] {
    std::array<TKnown, 5> t{{{"lt"}, {"gt"}, {"amp"}, {"quot"}, {"apos"}}};
    for (TKnown& k : t) k.Char = AmpersandToChar(k.Name);
    return t;
  }();
  for (const TKnown& k : known)
    if (k.Name == name) return k.Char;
  return AmpersandToChar(name);
}

// The references written nearly always, matched by their bytes (";"
// included) a word at a time; their characters are taken from ReferenceChar,
// so both ways agree.
struct TKnownReference {
  words::TWord Bytes = 0;
  words::TWord Mask = 0;
  size_t Size = 0;
  char Char = 0;
};
using TKnownReferences = std::array<TKnownReference, 5>;

const TKnownReferences& KnownReferences() {
  static const TKnownReferences known = [] {
    constexpr std::array<std::string_view, 5> spelled = {"lt;", "gt;", "amp;", "quot;", "apos;"};
    TKnownReferences t{};
    for (size_t i = 0; i < spelled.size(); ++i) {
      std::string_view s = spelled[i];
      t[i].Bytes = words::LoadTail(s.data(), s.size(), 0);
      t[i].Mask = words::LoadTail("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", s.size(), 0);
      t[i].Size = s.size();
      t[i].Char = ReferenceChar(s.substr(0, s.size() - 1));
    }
    return t;
  }();
  return known;
}

// The end of a known reference spelled exactly at p (after its "&"), its
// character in ch; nullptr for any other text. A short tail is padded with
// zero bytes, which no reference holds.
const char* KnownReferenceEnd(const char* p, const char* end, char& ch) {
  const auto left = static_cast<size_t>(end - p);
  const words::TWord word = left >= words::Size ? words::Load(p) : words::LoadTail(p, left, 0);
  for (const TKnownReference& k : KnownReferences()) {
    if ((word & k.Mask) == k.Bytes) {
      ch = k.Char;
      return p + k.Size;
    }
  }
  return nullptr;
}

// Whether a and b hold the same bytes; names are short, so most are
// compared as one or two words without a call.
// (Head and tail pieces overlap for sizes between the piece sizes; the
// three single bytes cover every size up to three.)
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n > 2 * words::Size) return std::memcmp(x, y, n) == 0;
  if (n >= words::Size)
    return words::Load(x) == words::Load(y) && words::Load(x + n - words::Size) == words::Load(y + n - words::Size);
  if (n >= 4) {
    auto half = [](const char* p) {
      Cardinal w = 0;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
  }
  return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// A document uses a few dozen element and attribute names over and over.
// A name with a byte above ASCII is judged (whether it reads as UTF-8) and
// converted once; later names of the same bytes take the form kept here.
// The answer rests on the bytes alone, so a kept one is the one the long
// way would give. Names longer than a slot go the long way every time.
class TNameForms {
 public:
  // The code-page form of a name in a UTF-8 document and whether it reads
  // as UTF-8 (it is the name as it is when not); valid until the next call.
  std::string_view Form(std::string_view raw, bool& utf8) {
    if (raw.size() > MaxName) return Convert(raw, FLong, utf8);
    if (!FSlots) FSlots = std::make_unique<TSlot[]>(SlotCount);
    TSlot& slot = FSlots[Hash(raw)];
    if (!SameBytes(std::string_view(slot.Raw, slot.RawSize), raw)) Fill(slot, raw);
    utf8 = slot.Utf8;
    return std::string_view(slot.Form, slot.FormSize);
  }

 private:
  static constexpr size_t MaxName = 16;
  static constexpr size_t SlotCount = 128;
  struct TSlot {
    char Raw[MaxName] = {};
    char Form[MaxName] = {};
    plat::Byte RawSize = 0;
    plat::Byte FormSize = 0;
    bool Utf8 = false;
  };

  static size_t Hash(std::string_view raw) {
    const size_t n = raw.size();
    words::TWord w = n >= words::Size ? words::Load(raw.data()) ^ (words::Load(raw.data() + n - words::Size) >> 3)
                                      : words::LoadTail(raw.data(), n, 0);
    w = (w ^ n) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(w >> (64 - std::countr_zero(SlotCount)));
  }

  static std::string_view Convert(std::string_view raw, char* out, bool& utf8) {
    utf8 = IsUtf8String(raw);
    if (!utf8) return raw;
    return std::string_view(out, plat::Utf8ToAnsiBuffer(raw.data(), raw.size(), out));
  }
  std::string_view Convert(std::string_view raw, AnsiString& out, bool& utf8) {
    out.resize(raw.size());
    return Convert(raw, out.data(), utf8);
  }

  // The form of a name made only of ASCII bytes and two-byte letters
  // whose lead IsUtf8String takes, in one pass over the name; false for
  // any other name, which goes the long way. Such a name needs neither
  // call: each letter passes the judgement (its second byte is never a
  // lead), so the name reads as UTF-8, and the converter gives each letter
  // the byte of the pair table.
  static bool PairForm(std::string_view raw, char* out, size_t& size) {
    size_t o = 0;
    for (size_t i = 0; i < raw.size();) {
      const auto b = static_cast<plat::Byte>(raw[i]);
      if (b < 0x80) {
        out[o++] = raw[i++];
        continue;
      }
      if (i + 1 == raw.size() || !IsUtf8Lead(b)) return false;
      const plat::Byte letter = plat::Cp1251FromUtf8Pair(raw.data() + i);
      if (letter == 0) return false;  // no two-byte sequence
      out[o++] = static_cast<char>(letter);
      i += 2;
    }
    size = o;
    return true;
  }

  static void Fill(TSlot& slot, std::string_view raw) {
    std::memcpy(slot.Raw, raw.data(), raw.size());
    slot.RawSize = static_cast<plat::Byte>(raw.size());
    if (size_t size = 0; PairForm(raw, slot.Form, size)) {
      slot.FormSize = static_cast<plat::Byte>(size);
      slot.Utf8 = raw.size() >= 2;  // as IsUtf8String, for an ASCII name too
      return;
    }
    bool utf8 = false;
    const std::string_view form = Convert(raw, slot.Form, utf8);
    if (!utf8) std::memcpy(slot.Form, raw.data(), raw.size());
    slot.FormSize = static_cast<plat::Byte>(form.size());
    slot.Utf8 = utf8;
  }

  std::unique_ptr<TSlot[]> FSlots;  // made for the first such name
  AnsiString FLong;
};

// Content read so far as one run of the input, [From, To): text and the
// usual references only. Converted: the content holds it converted from
// UTF-8; else the run is all ASCII and the content holds it as read.
struct TContentRun {
  const char* From = nullptr;
  const char* To = nullptr;
  bool Converted = false;
};

std::string_view TrimmedEnd(std::string_view s) {
  while (!s.empty() && IsXmlBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Copies s into out, converted from UTF-8 when asked; answers the end. The
// leading ASCII bytes read the same in both code pages, so only what
// follows them goes through the converter (most values are all ASCII).
// A caller that saw the bytes already asks only for text with a high byte.
char* PutText(char* out, std::string_view s, bool fromUtf8) {
  const size_t ascii = fromUtf8 ? plat::AsciiRunLength(s.data(), s.size()) : s.size();
  words::Copy(out, s.data(), ascii);
  out += ascii;
  if (ascii == s.size()) return out;
  return out + plat::Utf8ToAnsiBuffer(s.data() + ascii, s.size() - ascii, out);
}

}  // namespace

// The scanner walks the input span with a pointer of its own and hands the
// position back to the cursor when it is done (or raises). Nothing outside
// this file uses it: hidden, its calls to itself go straight to their code
// instead of through the library's table of exported functions.
class [[gnu::visibility("hidden")]] TXMLReader {
 public:
  // A tree of plain nodes (the top one is no subclass) has its children
  // made by TXMLNodes::NewInstance; they are made here directly instead.
  TXMLReader(TStreamCursor& in, bool marking, TXMLNodes* top, TXMLNodes::TMadeCount& made)
      : FPos(in.Here()), FHandBack(in, FPos), FEnd(in.Here() + in.Left()), FMarking(marking), FTop(top),
        FHighByteNames(HasHighByte(top->FName)), FPlain(typeid(*top) == typeid(TXMLNodes)), FMade(made) {}

  // utf8Above: every node above this one, up to the top, is marked UTF-8
  // (known so far: marks are only ever added while reading).
  void Read(TXMLNodes& node, bool topLevel, Integer depth, bool utf8Above = true) {
    bool topCall = topLevel;
    if (topCall) FNamesInWalk = FPlain;
    TContentRun run;
    if (node.FNodes) node.ClearNodes();  // an element just made has nothing to clear
    node.FFindProc = &TXMLNodes::LocateNode;
    if (topLevel) node.FFlags = 0;
    while (!node.HasFlag(xfClosed) && FPos < FEnd) {
      FDepth = depth;
      if (*FPos == '<') {
        ++FPos;
        ReadMarkup(node, topLevel, depth, utf8Above);
      } else if (!node.FName.empty()) {
        AddContent(node, run);
      } else {
        SkipTo('<');  // text before the first element belongs to no node
      }
    }
    FinishContent(node, run);
    // Only a name with a byte above ASCII can change, and the reader knows
    // whether it made one.
    if (!topCall) return;  // names still waiting are settled only at the top
    if (node.HasFlag(xfUTF8) && FHighByteNames) {
      if (!FNamesInWalk) return ConvertNames(node);
      ConvertOwnName(node);
      for (TXMLNodes* child : FNamesLeft)
        if (MarkedUpTo(*child, node)) ConvertPlainName(*child, true);
    }
    FNamesLeft.clear();
  }

  // An ASCII name reads the same in both code pages: only others convert.
  // (Only once an element is read whole: end tags name their elements in
  // the bytes they were read in.)
  void ConvertNames(TXMLNodes& node) {
    ConvertOwnName(node);
    ConvertChildNames(node);
  }

 private:
  struct TTag {
    TTagText Name;
    bool NameDone = false;
    TTagText AttrName;
    TTagText AttrValue;
    bool ValueMode = false;
    bool SelfClosed = false;
    TXMLNodes* Element = nullptr;  // the node this start tag made or named
    bool MadeChild = false;
    TPendingItems Attributes;  // handed to Element when the tag ends
  };

  // Bytes that end a run taken as it is: every byte the scanner treats on
  // its own in that place.
  static constexpr TXmlStops NameStops = MakeXmlStops(" \t\n\r,>/");
  static constexpr TXmlStops BareStops = MakeXmlStops(" \t\n\r,>/?=\"");
  static constexpr TXmlStops Blanks = MakeXmlStops(" \t\n\r");

  // The first byte at or after p that is not a blank, or the end. Most
  // calls meet no blank at all (between attributes); the others a line
  // break and an indent, a few bytes that one look-up a byte passes
  // sooner than a 16-byte step would (measured slower on every document).
  const char* SkipBlanks(const char* p) const {
    if (p < FEnd && !Blanks[static_cast<unsigned char>(*p)]) return p;
    while (p < FEnd && Blanks[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // One tag is read at a time (a child's content is read only after its
  // start tag is done), so every tag reuses the buffers of FTag.
  TTag& FreshTag() {
    FTag.Name.Clear();
    FTag.NameDone = false;
    FTag.AttrName.Clear();
    FTag.AttrValue.Clear();
    FTag.ValueMode = false;
    FTag.SelfClosed = false;
    FTag.Element = nullptr;
    FTag.MadeChild = false;
    return FTag;
  }

  void ReadMarkup(TXMLNodes& node, bool& topLevel, Integer depth, bool utf8Above) {
    if (FPos >= FEnd) return;
    char c = *FPos++;
    if (c == '!') return ReadSection(node);
    if (c == '/') return ReadEndTag(node);
    TTag& tag = FreshTag();
    // The name's first byte is taken whatever it is, then the run up to the
    // first stop. "<name>", the most common tag of all, is then complete;
    // any other tag goes on in ReadTag from that stop.
    const char* end = FindStop(FPos, FEnd, NameStops);
    tag.Name.Append(FPos - 1, static_cast<size_t>(end - FPos) + 1);
    FPos = end;
    if (end < FEnd && *end == '>') {
      ++FPos;
      MakeElement(node, tag, topLevel);
    } else if (end == FEnd || !ReadPlainTag(node, tag, topLevel)) {
      ReadTag(node, tag, topLevel, true);
    }
    if (!tag.MadeChild || tag.Element->FName.empty()) return;
    TXMLNodes* child = tag.Element;
    if (StartsWith(child->FName, '?')) {
      if (DeclaresUtf8(*child)) node.IncludeFlag(xfUTF8);
    } else if (!tag.SelfClosed) {
      Read(*child, false, depth + 1, utf8Above && node.HasFlag(xfUTF8));
    }
    ElementRead(*child, utf8Above && node.HasFlag(xfUTF8));
  }

  // An element of a plain tree is done: no end tag looks at its name again,
  // so it is converted now, while the node is at hand, instead of in a
  // second walk over the whole tree. Whether it converts depends on the
  // UTF-8 marks of every node above it once the document is read; where
  // they are all there already (marks are only ever added) that is settled,
  // otherwise the element waits for the end of the read.
  void ElementRead(TXMLNodes& child, bool utf8Above) {
    if (!FNamesInWalk || !HasHighByte(child.FName)) return;
    if (utf8Above && child.HasFlag(xfUTF8))
      ConvertPlainName(child, true);
    else
      FNamesLeft.push_back(&child);
  }

  // Whether node and every node above it, below top, is marked UTF-8.
  static bool MarkedUpTo(const TXMLNodes& node, const TXMLNodes& top) {
    for (const TXMLNodes* p = &node; p && p != &top; p = p->FParent)
      if (!p->HasFlag(xfUTF8)) return false;
    return true;
  }

  void ConvertOwnName(TXMLNodes& node) {
    bool converts = false;
    const std::string_view form = NameForm(node.FName, HasHighByte(node.FName), converts);
    if (converts && form != node.FName) node.SetName(AnsiString(form));
  }

  // The code-page form of a name in a UTF-8 document (high: it has a byte
  // above ASCII): a name converts when it reads as UTF-8 (converts then
  // says so), any other is taken as read. Every name, of an element or an
  // attribute, goes by this one rule; valid until the next call.
  std::string_view NameForm(std::string_view raw, bool high, bool& converts) {
    converts = false;
    return high ? FNameForms.Form(raw, converts) : raw;
  }

  void ReadEndTag(TXMLNodes& node) {
    // Likewise "</name>".
    const char* end = FindStop(FPos, FEnd, NameStops);
    if (end < FEnd && *end == '>') {
      std::string_view name(FPos, static_cast<size_t>(end - FPos));
      FPos = end + 1;
      if (SameBytes(node.FName, name)) return node.IncludeFlag(xfClosed);  // the usual end tag
      return CloseUpTo(node, name);
    }
    TTag& tag = FreshTag();
    bool topLevel = false;
    ReadTag(node, tag, topLevel, false);
    CloseUpTo(node, tag.Name.View());
  }

  // Adds to text the run from `from` (a byte already taken) up to the first
  // of the stops; answers the last byte of the run.
  template <words::TWord (*Mark)(words::TWord) = MarkLowBytes>
  int TakeRun(TTagText& text, const char* from, const TXmlStops& stops) {
    const char* q = FindStop<Mark>(FPos, FEnd, stops);
    text.Append(from, static_cast<size_t>(q - from));
    FPos = q;
    return static_cast<unsigned char>(q[-1]);
  }

  void SkipTo(char stop) {
    const void* hit = std::memchr(FPos, stop, static_cast<size_t>(FEnd - FPos));
    FPos = hit ? static_cast<const char*>(hit) : FEnd;
  }

  // Reads the rest of a tag after "<" (and "/"); a start tag makes its element.
  void ReadTag(TXMLNodes& node, TTag& tag, bool& topLevel, bool start) {
    bool quoted = false;
    int c = 0;
    for (int prev = 0; FPos < FEnd; prev = c) {
      const char* at = FPos++;
      c = static_cast<unsigned char>(*at);
      if (quoted) {
        if (c == '"') {
          quoted = false;
          CommitAttribute(node, tag, topLevel, start);
        } else if (c == '&') {
          ReadReference(tag.AttrValue.Copy(), false);
        } else {
          c = TakeRun<TQuotedStops::Mark>(tag.AttrValue, at, TQuotedStops::Table);
        }
        continue;
      }
      if (c == '>') {
        tag.SelfClosed = prev == '/';
        break;
      }
      if (!tag.NameDone) {
        if (IsXmlBlank(c) || c == ',') {
          tag.NameDone = true;
          if (start) {
            MakeElement(node, tag, topLevel);
            ReadPlainAttributes(node, tag, topLevel);
          }
        } else if (c != '/') {
          c = TakeRun(tag.Name, at, NameStops);
        }
        continue;
      }
      if ((c == '/' || c == '?') && FPos < FEnd && *FPos == '>') continue;  // "/>" and "?>" close the tag
      if (c == '=') {
        tag.ValueMode = true;
      } else if (c == '"') {
        if (tag.ValueMode) quoted = true;
      } else if (IsXmlBlank(c) || c == ',') {
        if (tag.ValueMode) CommitAttribute(node, tag, topLevel, start);
        if (start && tag.AttrName.Empty()) ReadPlainAttributes(node, tag, topLevel);
      } else {
        c = TakeRun(tag.ValueMode ? tag.AttrValue : tag.AttrName, at, BareStops);
      }
    }
    if (start && !tag.Element) MakeElement(node, tag, topLevel);
    if (tag.ValueMode || !tag.AttrName.Empty()) CommitAttribute(node, tag, topLevel, start);
    if (tag.Element) tag.Attributes.MoveInto(*tag.Element, !FPlain);
  }

  // A start tag whose name ends at a blank and whose attributes all have
  // the usual shape is done here in one go, up to its ">" or "/>". Answers
  // false where ReadTag must go on: from the name's stop when that is not
  // a blank, else from the first byte after the usual attributes, with the
  // element made and those attributes pending.
  bool ReadPlainTag(TXMLNodes& node, TTag& tag, bool& topLevel) {
    const int stop = static_cast<unsigned char>(*FPos);
    if (!IsXmlBlank(stop) && stop != ',') return false;
    ++FPos;
    tag.NameDone = true;
    MakeElement(node, tag, topLevel);
    ReadPlainAttributes(node, tag, topLevel);
    const ptrdiff_t left = FEnd - FPos;
    if (left >= 1 && FPos[0] == '>') {
      FPos += 1;
    } else if (left >= 2 && FPos[0] == '/' && FPos[1] == '>') {
      FPos += 2;
      tag.SelfClosed = true;
    } else {
      return false;
    }
    tag.Attributes.MoveInto(*tag.Element, !FPlain);
    return true;
  }

  // Attributes of the usual shape, name="value" with nothing to resolve in
  // the value, are taken straight from the input, with none of the byte by
  // byte steps of ReadTag. Blanks between attributes change nothing when no
  // attribute is pending, so they are passed over; at an attribute of any
  // other shape ReadTag goes on from its first byte. Always inline: left
  // a call, it cost a document of attributes only a few per cent in time.
  [[gnu::always_inline]] void ReadPlainAttributes(TXMLNodes& node, TTag& tag, bool& topLevel) {
    for (;;) {
      const char* name = SkipBlanks(FPos);
      FPos = name;
      bool nameHigh = true;
      const char* equals = ScanRun<MarkLowBytes, true>(name, FEnd, BareStops, nameHigh);
      if (equals == name || FEnd - equals < 2 || equals[0] != '=' || equals[1] != '"') return;
      const char* close = TakePlainAttribute(node, tag, topLevel,
                                             std::string_view(name, static_cast<size_t>(equals - name)), nameHigh);
      if (!close) return;
      FPos = close + 1;
    }
  }

  // Writes name and the value after its '="' up to the closing quote as
  // the element's next item, the value copied or converted as its end is
  // looked for. Answers the quote, or nullptr (and no item) when the value
  // holds a reference or the input ends in it.
  const char* TakePlainAttribute(TXMLNodes& node, TTag& tag, bool& topLevel, std::string_view name,
                                 bool nameHigh) {
    const char* value = name.data() + name.size() + 2;  // past '="'
    const bool utf8 = node.HasFlag(xfUTF8);
    TPendingItems& items = tag.Attributes;
    bool converts = false;
    const std::string_view form = NameForm(name, utf8 && nameHigh, converts);
    char* item = items.Room(name.size() + 1);
    words::Copy(item, form.data(), form.size());
    size_t written = form.size();
    item[written++] = '=';
    const char* close = TakeToStop<'"', '&'>(items, written, value, FEnd, utf8);
    if (close == FEnd || *close != '"') return nullptr;
    if (!tag.Element) MakeElement(node, tag, topLevel);
    if (tag.Element == FNamedByDeclaration)
      AddToDeclaration(*tag.Element, AnsiString(items.Opened(written)));
    else
      items.Close(written);
    return close;
  }

  void MakeElement(TXMLNodes& node, TTag& tag, bool& topLevel) {
    std::string_view name = tag.Name.View();
    if (!FHighByteNames && HasHighByte(name)) FHighByteNames = true;
    if (topLevel && node.FName.empty()) {
      node.FName = name;
      node.NoteHeld();
      tag.Element = &node;
      topLevel = false;
      if (StartsWith(node.FName, '?')) FNamedByDeclaration = &node;
      return;
    }
    CheckNodeDepth(FDepth + 1);
    if (FMarking && !topLevel) {
      node.Extras().Content += NodePlaceholder;
      node.NoteHeld();
    }
    if (FPlain) tag.Element = node.ReadChildNamed(node.ChildArena(), name, FMade);
    if (!tag.Element) tag.Element = node.NewInstance(AnsiString(name), &node);
    tag.MadeChild = true;
  }

  void CommitAttribute(TXMLNodes& node, TTag& tag, bool& topLevel, bool start) {
    if (start && !tag.AttrName.Empty()) AddAttribute(node, tag, topLevel, tag.AttrName.View(), tag.AttrValue.View());
    tag.AttrName.Clear();
    tag.AttrValue.Clear();
    tag.ValueMode = false;
  }

  // Gives the element of a start tag the attribute name=value (the name is
  // not empty). The item is written once, straight where the element takes
  // it from.
  void AddAttribute(TXMLNodes& node, TTag& tag, bool& topLevel, std::string_view name, std::string_view value) {
    if (!tag.Element) MakeElement(node, tag, topLevel);
    const bool utf8 = node.HasFlag(xfUTF8);
    const size_t most = name.size() + value.size() + 1;
    if (tag.Element == FNamedByDeclaration) {
      AnsiString item(most, '\0');
      item.resize(WriteItem(item.data(), name, value, utf8));
      AddToDeclaration(*tag.Element, std::move(item));
    } else {
      tag.Attributes.Close(WriteItem(tag.Attributes.Room(most), name, value, utf8));
    }
  }

  // The declaration's encoding counts from the attribute that names it, so
  // its items go in one by one.
  static void AddToDeclaration(TXMLNodes& declaration, AnsiString item) {
    declaration.Add(std::move(item));
    if (DeclaresUtf8(declaration)) declaration.IncludeFlag(xfUTF8);
  }

  // Writes "name=value" at start, converted from UTF-8 straight out of the
  // input when the text is UTF-8 (the name as NameForm gives it); answers
  // its size, never more than the two parts and "=".
  size_t WriteItem(char* start, std::string_view name, std::string_view value, bool utf8) {
    bool converts = false;
    const std::string_view form = NameForm(name, utf8 && HasHighByte(name), converts);
    words::Copy(start, form.data(), form.size());
    char* out = start + form.size();
    *out++ = '=';
    out = PutText(out, value, utf8);
    return static_cast<size_t>(out - start);
  }

  // "&name;" -> the character; anything that is not a known reference stays
  // as written. In marking mode content keeps its references escaped. The
  // "&" is already taken; the result goes to the end of out.
  void ReadReference(AnsiString& out, bool reescape) {
    char known = 0;
    if (const char* after = reescape ? nullptr : KnownReferenceEnd(FPos, FEnd, known)) {
      out += known;
      FPos = after;
      return;
    }
    const char* name = FPos;
    const char* limit = FPos + std::min<size_t>(MaxReferenceName, static_cast<size_t>(FEnd - FPos));
    while (FPos < limit && ReferenceBytes[static_cast<unsigned char>(*FPos)]) ++FPos;
    std::string_view text(name, static_cast<size_t>(FPos - name));
    out += '&';
    if (FPos >= FEnd || *FPos != ';') return static_cast<void>(out += text);
    ++FPos;
    char ch = ReferenceChar(text);
    if (ch == 0) {
      out += text;
    } else if (reescape) {
      out += CharToAmpersand(ch);
    } else {
      out.back() = ch;
      return;
    }
    out += ';';
  }

  // The "<" that ends the text run at FPos (or the end of the input). It is
  // kept while the scanner is still before it, so text with many references
  // looks for it once.
  const char* NextTag() {
    if (FNextTag < FPos) {
      const void* hit = std::memchr(FPos, '<', static_cast<size_t>(FEnd - FPos));
      FNextTag = hit ? static_cast<const char*>(hit) : FEnd;
    }
    return FNextTag;
  }

  // Blanks between elements, the most common text of all, change nothing:
  // they are passed over here, in the reading loop, and the node gets its
  // extras only for text it keeps.
  void AddContent(TXMLNodes& node, TContentRun& run) {
    if (NoContentYet(node) && !(run.From && FPos != run.To)) {
      FPos = SkipBlanks(FPos);
      if (FPos == FEnd || *FPos == '<') return;
    }
    AddText(node, run);
  }

  static bool NoContentYet(const TXMLNodes& node) { return !node.FExtras || node.FExtras->Content.empty(); }

  // The pieces of a text (the runs between its references), all up to the
  // next tag, without a turn of the reading loop each; out of the loop's
  // code, which stays small for the blanks.
  [[gnu::noinline]] void AddText(TXMLNodes& node, TContentRun& run) {
    do {
      AddContentPiece(node, run);
      node.NoteHeld();
    } while (FPos < FEnd && *FPos != '<');
  }

  void AddContentPiece(TXMLNodes& node, TContentRun& run) {
    AnsiString& text = node.Extras().Content;
    if (run.From && FPos != run.To) LeaveRun(text, run);  // markup came between
    if (text.empty()) {
      FPos = SkipBlanks(FPos);
      if (FPos == FEnd || *FPos == '<') return;
    }
    if (*FPos == '&') {
      char known = 0;
      if (const char* after = run.From ? KnownReferenceEnd(FPos + 1, FEnd, known) : nullptr) {
        text += known;
        FPos = run.To = after;
        return;
      }
      LeaveRun(text, run);
      RoomForText(text);
      ++FPos;
      ReadReference(text, FMarking);
      return;
    }
    // One search finds the end of the run, a reference or the next tag,
    // and sees whether the run has a byte above ASCII.
    bool high = false;
    const char* stop = TContentStops::FindSeeing(FPos, FEnd, high);
    const bool lastPiece = stop == FEnd || *stop == '<';
    if (lastPiece) FNextTag = stop;
    const std::string_view piece(FPos, static_cast<size_t>(stop - FPos));
    if (text.empty()) {
      StartRun(node, run, piece, high);
      if (run.From && !lastPiece) return WriteRun(text, run, stop, high);
      if (!lastPiece) RoomForText(text);
    } else if (high && !run.Converted) {
      run = TContentRun();  // the text stays as read and is checked whole at the end
    }
    const size_t at = text.size();
    text.append(piece);
    // Converted where it landed: a string grown for a separate output is
    // filled with zeros first, which costs more than the copy.
    if (run.Converted && high)
      text.resize(at + plat::Utf8ToAnsiBuffer(text.data() + at, piece.size(), text.data() + at));
    FPos = stop;
    if (run.From) run.To = stop;
  }

  // Text that starts in one piece is taken as a run: all ASCII, or UTF-8
  // whose first sequences already settle that the whole content is UTF-8,
  // which is then converted piece by piece as it is read instead of copied
  // and converted again at the end. Marking mode puts markers between the
  // pieces, so it keeps to the plain way.
  void StartRun(TXMLNodes& node, TContentRun& run, std::string_view piece, bool high) {
    if (FMarking) return;
    const bool converted = high && node.HasFlag(xfUTF8) && IsUtf8Settled(TrimmedEnd(piece));
    if (!high || converted) run = TContentRun{piece.data(), piece.data() + piece.size(), converted};
  }

  // The run just started at FPos (its first piece ends at stop, at a
  // reference; high: with a byte above ASCII) is written straight into the
  // content with the usual references and pieces after it, up to the next
  // tag: the content is made as long as the input up to there (nothing gets
  // longer) and cut to what was written. It stops before a piece the run
  // cannot take (another reference; bytes above ASCII after ASCII ones),
  // with the text and run the piece by piece way would have had there, and
  // that way goes on. (Gathered in a room apart and copied in after, the
  // text was read back at once in wider steps than it was written, which
  // stalled more than the copy saved.) Out of line: inlined, it grew its
  // callers past the compiler's limits, and hotter calls there were left
  // as calls.
  [[gnu::noinline]] void WriteRun(AnsiString& text, TContentRun& run, const char* stop, bool high) {
    text.resize(static_cast<size_t>(NextTag() - FPos));
    char* const room = text.data();
    char* out = room;  // never ahead of the input read
    const char* p = FPos;
    for (;;) {
      out = PutText(out, std::string_view(p, static_cast<size_t>(stop - p)), run.Converted && high);
      p = stop;
      char known = 0;
      const char* after = p < FNextTag ? KnownReferenceEnd(p + 1, FEnd, known) : nullptr;
      if (!after) break;
      *out++ = known;
      p = after;
      stop = TContentStops::FindSeeing(p, FEnd, high);
      if (high && !run.Converted) break;
    }
    text.resize(static_cast<size_t>(out - room));
    FPos = run.To = p;
  }

  // Puts back the text of a converted run as it was read, so whatever comes
  // next is joined to the same bytes as before and the whole is checked at
  // the end. The run holds text and the usual references only. Seldom
  // needed: kept out of its callers.
  [[gnu::noinline]] void LeaveRun(AnsiString& text, TContentRun& run) {
    if (run.Converted) {
      AnsiString raw;
      raw.reserve(static_cast<size_t>(run.To - run.From));
      for (const char* p = run.From; p < run.To;) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(run.To - p)));
        if (!amp) amp = run.To;
        raw.append(p, static_cast<size_t>(amp - p));
        if (amp == run.To) break;
        char known = 0;
        p = KnownReferenceEnd(amp + 1, run.To, known);
        raw += known;
      }
      text.swap(raw);
    }
    run = TContentRun();
  }

  // Text up to the next tag is most often the whole content: when it holds
  // references, room for all of it is made at once, so the pieces between
  // them do not make the content grow in steps.
  void RoomForText(AnsiString& text) {
    if (text.empty()) text.reserve(static_cast<size_t>(NextTag() - FPos));
  }

  void FinishContent(TXMLNodes& node, const TContentRun& run) {
    if (!node.FExtras) return;  // no content
    AnsiString& s = node.FExtras->Content;
    // Trailing blanks go, unless the content is nothing else. A converted
    // run trims the same: no sequence turns into a blank.
    size_t kept = s.size();
    while (kept > 0 && IsXmlBlank(static_cast<unsigned char>(s[kept - 1]))) --kept;
    if (kept > 0 && kept < s.size()) s.resize(kept);
    if (run.From) return;  // all ASCII, or converted already
    // All-ASCII text reads the same either way.
    if (node.HasFlag(xfUTF8) && plat::AsciiRunLength(s.data(), s.size()) < s.size() && IsUtf8String(s))
      plat::Utf8ToAnsiInPlace(s);
  }

  bool Ahead(std::string_view text) const {
    return static_cast<size_t>(FEnd - FPos) >= text.size() && std::memcmp(FPos, text.data(), text.size()) == 0;
  }

  // "<![": CDATA is raw text up to the first "]]>"; XDATA nests "<![" ... "]]>";
  // "<![DSIZE:n]>" only marks a data stream.
  void ReadSection(TXMLNodes& node) {
    if (FPos >= FEnd || *FPos != '[') return ReadComment(node);
    ++FPos;
    const char* keyword = FPos;
    while (FPos < FEnd && *FPos != '[' && *FPos != ']' && *FPos != '>') ++FPos;
    std::string_view name(keyword, static_cast<size_t>(FPos - keyword));
    int c = FPos < FEnd ? static_cast<unsigned char>(*FPos++) : -1;
    TMemoryStream* data = node.GetData();
    data->Seek(0, plat::soFromEnd);
    if (c == '[') CopySection(*data, plat::AnsiSameText(name, "XDATA"));
    if (c == ']') SkipPast('>');
    data->SetPosition(0);
  }

  void CopySection(TMemoryStream& data, bool nested) {
    const char* start = FPos;
    Integer depth = 1;
    while (FPos < FEnd) {
      if (Ahead("]]>")) {
        if (--depth == 0) break;
        FPos += 3;
      } else if (nested && Ahead("<![")) {
        ++depth;
        FPos += 3;
      } else {
        ++FPos;
      }
    }
    data.WriteBuffer(start, static_cast<Integer>(FPos - start));
    FPos += std::min<ptrdiff_t>(3, FEnd - FPos);
  }

  void SkipPast(char end) {
    SkipTo(end);
    if (FPos < FEnd) ++FPos;
  }

  // "<!-- ... -->" ends at "-->"; "<!DOCTYPE ...>" at the first ">".
  void ReadComment(TXMLNodes& node) {
    const char* start = FPos;
    bool comment = Ahead("--");
    const char* end = FEnd;
    for (SkipTo('>'); FPos < FEnd; ++FPos, SkipTo('>')) {
      if (!comment || (FPos - start >= 4 && FPos[-1] == '-' && FPos[-2] == '-')) {
        end = FPos++;
        break;
      }
    }
    if (end == start) return;
    CheckNodeDepth(FDepth + 1);
    TXMLNodes* section = FPlain ? node.ReadChildNamed(node.ChildArena(), "!", FMade) : nullptr;
    if (!section) {
      section = TXMLNodes::MakeNode(node.ChildArena(), "!");
      node.InsertNode(section);
    }
    section->Extras().Content.assign(start, static_cast<size_t>(end - start));
    section->NoteHeld();
  }

  // The same bytes are answered here, without a call: an end tag nearly
  // always names the element it closes, in the same case.
  static bool SameName(std::string_view a, std::string_view b) { return SameBytes(a, b) || plat::AnsiSameText(a, b); }

  // An end tag closes the nearest open element of its name, and every
  // element left open inside it: those become its children, and so do
  // their children (HTML's unclosed tags). A child list moves in one step:
  // moving child by child shifts the rest of the old list each time, which
  // made a long list quadratic. In marking mode the lifted children take
  // their position markers along, so none is left behind as a stray byte.
  void CloseUpTo(TXMLNodes& node, std::string_view name) {
    if (SameBytes(node.FName, name)) return node.IncludeFlag(xfClosed);  // the usual end tag
    TXMLNodes* closed = &node;
    while (closed && !SameName(closed->FName, name)) closed = closed == FTop ? nullptr : closed->FParent;
    if (!closed) return;
    closed->IncludeFlag(xfClosed);
    std::vector<TXMLNodes*> passed;
    for (TXMLNodes* p = &node; p != closed; p = p->FParent) passed.push_back(p);
    // From the outermost down, so the lifted elements keep document order.
    for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
      TXMLNodes* open = *it;
      open->IncludeFlag(xfClosed);
      open->SetParent(closed);
      if (FMarking) MoveMarkers(*open, *closed);
      closed->AdoptChildrenOf(*open);
    }
  }

  // The markers of an element's children stand in its content in child
  // order; the lifted children follow everything the closed element holds,
  // and so do their markers.
  static void MoveMarkers(TXMLNodes& from, TXMLNodes& to) {
    if (!from.FExtras) return;  // no markers
    AnsiString& text = from.FExtras->Content;
    size_t before = text.size();
    std::erase(text, NodePlaceholder);
    if (before > text.size()) to.Extras().Content.append(before - text.size(), NodePlaceholder);
    to.NoteHeld();
  }

  // Names are short: most are tested as one or two words, without a call.
  static bool HasHighByte(std::string_view s) {
    if (s.size() <= plat::detail::ShortText) return !plat::detail::IsShortAscii(s.data(), s.size());
    return plat::AsciiRunLength(s.data(), s.size()) < s.size();
  }

  // The children a reader made sit in its unsorted lists: a plain one's
  // name is converted where it is, and compared with its first item as
  // SetName would (a plain node's Get is the list's own). Valid UTF-8 with
  // a byte above ASCII always comes out shorter, so it always changes.
  void ConvertChildNames(TXMLNodes& node) {
    for (Integer i = 0; i < node.GetNodeCount(); ++i) {
      TXMLNodes& child = *node.FNodes->At(i);
      if (!child.HasFlag(xfUTF8)) continue;
      if (!FPlain || node.FNodes->Sorted()) {
        ConvertNames(child);
        continue;
      }
      ConvertPlainName(child, HasHighByte(child.FName));
      ConvertChildNames(child);
    }
  }

  // A plain child in an unsorted list is renamed where it is (high: its
  // name has a byte above ASCII). The form is never longer than the name
  // it comes from (see ConvertChildNames) and lies apart from it, so it is
  // written over the name's own bytes and the name cut to it, without the
  // general replace an assign runs.
  void ConvertPlainName(TXMLNodes& child, bool high) {
    bool converts = false;
    const std::string_view form = NameForm(child.FName, high, converts);
    if (!converts) return;
    AnsiString& name = child.FName;
    if (form.size() <= name.size()) {
      std::memcpy(name.data(), form.data(), form.size());
      name.resize(form.size());
    } else {
      name.assign(form);
    }
    child.FNameFromList = child.Count() > 0 && plat::AnsiSameText(child.ItemView(0), child.FName);
  }

  const char* FPos = nullptr;
  // Made after FPos and so gone before it: it reads the final position.
  TCursorHandBack FHandBack;
  const char* FEnd = nullptr;
  const char* FNextTag = nullptr;
  bool FMarking = false;
  TXMLNodes* FTop = nullptr;
  TTag FTag;
  TNameForms FNameForms;
  TXMLNodes* FNamedByDeclaration = nullptr;
  bool FHighByteNames = false;
  // Levels below the reading node of the node being read now.
  Integer FDepth = 0;
  bool FPlain = false;
  // Names of a plain tree read from the top convert as their elements end
  // (ElementRead); those not settled then wait in FNamesLeft.
  bool FNamesInWalk = false;
  std::vector<TXMLNodes*> FNamesLeft;
  TXMLNodes::TMadeCount& FMade;
};

void TXMLNodes::LoadXMLNodes(TStream* Stream, bool Marking, NativeInt Handle) {
  if (!Stream) return;
  TStreamCursor in(Stream);
  bool topLevel = in.Position() == 0;
  ReadWholeOrNothing(*this, [&] {
    TMadeCount made;
    TXMLReader(in, Marking, this, made).Read(*this, topLevel, 0);
  });
}

// ------------------------------------------------------------------ writer

namespace {

// How the lines of one level begin: the line break, then Level units of
// indent. Every break is one of a few literals, so a layout is a few words
// and is made wherever it is needed.
struct TLayout {
  Integer Level = 0;
  std::string_view Break;
  char Unit = ' ';
  size_t UnitWidth = 0;
};

TLayout MakeLayout(Integer margin) {
  TLayout layout;
  layout.Level = margin & 0xFFFF;
  Cardinal options = static_cast<Cardinal>(margin) >> 16;
  if (options == 0) {
    layout.Break = "\r\n";
    layout.UnitWidth = 2;
    return layout;
  }
  if (options & 0x1) return layout;
  if ((options & 0x6) == 0x6)
    layout.Break = "\r\n";
  else if (options & 0x2)
    layout.Break = "\r";
  else if (options & 0x4)
    layout.Break = "\n";
  if (layout.Break.empty()) return layout;
  layout.Unit = (options & 0x8) ? '\t' : ' ';
  layout.UnitWidth = (options & 0x8) ? 1 : 2;
  return layout;
}

// Where the name of a "name=value" item ends (the size when there is no
// "="). Names are a few bytes: a plain loop ends sooner than a call.
size_t NameEnd(std::string_view item) {
  size_t eq = 0;
  while (eq < item.size() && item[eq] != '=') ++eq;
  return eq;
}

// Trims as TrimAnsiStr does, without a copy.
std::string_view TrimmedView(std::string_view s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

}  // namespace

// Every piece goes straight into one block-buffered output: no element,
// attribute or escaped text is built apart first, and items and children
// are read in place.
class TXMLWriter {
 public:
  TXMLWriter(AnsiString& text, bool& inUTF8, bool marking) : FOut(text), FUTF8(inUTF8), FMarking(marking) {
    UseEncoding();
  }

  void WriteAll(TXMLNodes& node, Integer margin) {
    Write(node, margin);
    FOut.Flush();
  }

  static AnsiString DataText(TXMLNodes& node, bool inUTF8) {
    TMemoryStream* data = node.DataOrNull();
    if (node.HasFlag(xfRawData)) {
      TXMLNodes temp;
      data->SetPosition(0);
      temp.LoadRawStream(data);
      if (temp.Name().empty()) temp.SetName("Data");
      AnsiString inner;
      bool utf8 = inUTF8;
      TXMLWriter(inner, utf8, false).WriteAll(temp, 0);
      return "<![XDATA[" + inner + "]]>";
    }
    if (node.HasFlag(xfBase64))
      return "<![CDATA[" + plat::EncodeBase64(data->Memory(), static_cast<size_t>(data->Size())) + "]]>";
    return "<![DSIZE:" + std::to_string(data->Size()) + "]>";
  }

 private:
  // Texts up to this size are put with the bytes around them in one room
  // check; longer ones piece by piece.
  static constexpr size_t ShortText = 1024;

  static Integer ChildCount(const TXMLNodes& node) { return node.FNodes ? node.FNodes->Count() : 0; }
  static TXMLNodes* Child(const TXMLNodes& node, Integer i) { return node.FNodes->At(i); }

  void Write(TXMLNodes& node, Integer margin) {
    const TLayout layout = MakeLayout(margin);
    if (node.FName == "!") {
      BeginLine(layout);
      FOut.Put("<!");
      FOut.Put(node.Content());
      FOut.Put('>');
      return;
    }
    bool hasChildren = ChildCount(node) > 0;
    if (hasChildren || !node.Content().empty() || node.HasData()) return WriteElement(node, margin, layout);
    if (node.FName.empty()) return;
    if (StartsWith(node.FName, '?')) return WriteDeclaration(node, layout);
    if (!FMarking || node.HasFlag(xfBreakOpen)) {
      BeginLine(layout);
      WriteOpen(node);
      FOut.Put("/>");
      return;
    }
    WriteOpen(node);
    if (!node.HasFlag(xfClosed)) return FOut.Put("/>");
    FOut.Put('>');
    WriteClose(node);
  }

  // A line break before everything but the first line, then the indent.
  void BeginLine(const TLayout& layout) {
    std::string_view lineBreak = FOut.Empty() ? std::string_view() : FBreak;
    size_t indent = static_cast<size_t>(layout.Level) * layout.UnitWidth;
    if (indent > ShortText) {
      FOut.Put(lineBreak);
      return FOut.PutRun(layout.Unit, indent);
    }
    // Indents are a few bytes: whole words are stored rather than calling
    // the library for each, and the room covers the last word.
    char* to = FOut.Room(lineBreak.size() + indent + sizeof(plat::words::TWord));
    for (size_t k = 0; k < lineBreak.size(); ++k) to[k] = lineBreak[k];
    to += lineBreak.size();
    const plat::words::TWord units = plat::words::EachByte * static_cast<plat::Byte>(layout.Unit);
    for (size_t k = 0; k < indent; k += sizeof units) plat::words::Store(to + k, units);
    FOut.Commit(to + indent);
  }

  // The forms of the escape sets the writer uses, for its encoding now.
  void UseEncoding() {
    FNameForms = &EscapeFormsFor(esName, FUTF8);
    FValueForms = &EscapeFormsFor(esValue, FUTF8);
    FContentForms = &EscapeFormsFor(esContent, FUTF8);
    FPlainForms = &EscapeFormsFor(0, FUTF8);
  }

  void Escaped(std::string_view s, const TEscapeForms* forms) {
    if (s.size() > ShortText) return PutEscaped(FOut, s, *forms);
    FOut.Commit(PutEscapedAt(FOut.Room(EscapedRoom(s.size())), s, *forms));
  }

  void WriteDeclaration(const TXMLNodes& node, const TLayout& layout) {
    BeginLine(layout);
    WriteOpen(node);
    FOut.Put("?>");
    if (!DeclaresUtf8(node)) return;
    FUTF8 = true;
    UseEncoding();
  }

  // "<name" and the attributes.
  void WriteOpen(const TXMLNodes& node) {
    std::string_view name = node.FName;
    if (name.size() > ShortText) {
      FOut.Put('<');
      Escaped(name, FNameForms);
    } else {
      char* to = FOut.Room(1 + EscapedRoom(name.size()));
      *to++ = '<';
      FOut.Commit(PutEscapedAt(to, name, *FNameForms));
    }
    WriteAttributes(node);
  }

  // "</name>".
  void WriteClose(const TXMLNodes& node) {
    std::string_view name = node.FName;
    if (name.size() > ShortText) {
      FOut.Put("</");
      Escaped(name, FNameForms);
      return FOut.Put('>');
    }
    char* to = FOut.Room(3 + EscapedRoom(name.size()));
    to[0] = '<';
    to[1] = '/';
    to = PutEscapedAt(to + 2, name, *FNameForms);
    *to++ = '>';
    FOut.Commit(to);
  }

  // ' name="value"' with one room check.
  void WriteShortAttribute(std::string_view item, size_t eq) {
    char* to = FOut.Room(EscapedRoom(item.size()) + EscapeChunk + 4);
    *to++ = ' ';
    to = PutEscapedAt(to, item.substr(0, eq), *FNameForms);
    to[0] = '=';
    to[1] = '"';
    to = PutEscapedAt(to + 2, item.substr(eq + 1), *FValueForms);
    *to++ = '"';
    FOut.Commit(to);
  }

  void WriteAttributes(const TXMLNodes& node) {
    for (const TAnsiStrItem& entry : node.Items()) {
      std::string_view item = TrimmedView(entry.FString);
      size_t eq = NameEnd(item);
      if (eq != item.size() && item.size() <= ShortText) {
        WriteShortAttribute(item, eq);
        continue;
      }
      FOut.Put(' ');
      if (eq != item.size()) {
        Escaped(item.substr(0, eq), FNameForms);
        FOut.Put("=\"");
        Escaped(item.substr(eq + 1), FValueForms);
        FOut.Put('"');
        continue;
      }
      FOut.Put('"');
      Escaped(item, FValueForms);
      if (entry.FObject != 0) Escaped(NodePlaceholder + std::to_string(entry.FObject), FValueForms);
      FOut.Put('"');
    }
  }

  void WriteElement(TXMLNodes& node, Integer margin, const TLayout& layout) {
    FBreak = layout.Break;
    // A declaration has no end tag: what it holds follows it as siblings. In
    // marking mode its children are still placed at their markers, like those
    // of any named element.
    bool declaration = StartsWith(node.FName, '?');
    bool named = !node.FName.empty() && !declaration;
    bool placing = FMarking && !node.FName.empty();
    bool hasChildren = ChildCount(node) > 0;
    if (declaration) {
      WriteDeclaration(node, layout);
    } else if (named) {
      if (!FMarking || node.HasFlag(xfBreakOpen)) BeginLine(layout);
      WriteOpen(node);
      FOut.Put('>');
    }
    Integer inner = (margin & ~0xFFFF) | ((layout.Level + (named ? 1 : 0)) & 0xFFFF);
    if (!placing) {
      if (hasChildren) PrefetchFirst<TXMLNodes>(*node.FNodes);
      for (Integer i = 0; i < ChildCount(node); ++i) {
        PrefetchAhead<TXMLNodes>(*node.FNodes, i);
        Write(*Child(node, i), inner);
        FBreak = layout.Break;
      }
    } else {
      for (Integer i = 0; i < ChildCount(node); ++i) Child(node, i)->ExcludeFlag(xfBreakOpen);
    }
    WriteContent(node, margin, layout, placing);
    WriteData(node, layout, hasChildren);
    if (placing && hasChildren) PlaceRemainingChildren(node, margin);
    if (!named) return;
    if (!hasChildren) return WriteClose(node);
    FBreak = layout.Break;
    BeginLine(layout);
    WriteClose(node);
  }

  void WriteContent(TXMLNodes& node, Integer margin, const TLayout& layout, bool placing) {
    const AnsiString& text = node.Content();
    if (text.empty()) return;
    if (ChildCount(node) == 0) return Escaped(text, FMarking ? FPlainForms : FContentForms);
    BeginLine(layout);
    FOut.Put("  ");
    if (!placing) return Escaped(text, FContentForms);
    // Markers are found in the stored text, before any conversion.
    std::string_view content = text;
    Integer next = 0;
    size_t start = 0;
    for (size_t p = content.find(NodePlaceholder); p != std::string_view::npos;
         p = content.find(NodePlaceholder, p + 1)) {
      Escaped(content.substr(start, p - start), FPlainForms);
      start = p + 1;
      TXMLNodes* child = NextUnplaced(node, next);
      if (!child) continue;
      Write(*child, margin);
      FBreak = layout.Break;
      child->IncludeFlag(xfBreakOpen);
    }
    Escaped(content.substr(start), FPlainForms);
  }

  static TXMLNodes* NextUnplaced(TXMLNodes& node, Integer& next) {
    for (; next < ChildCount(node); ++next)
      if (!Child(node, next)->HasFlag(xfBreakOpen)) return Child(node, next++);
    return nullptr;
  }

  void PlaceRemainingChildren(TXMLNodes& node, Integer margin) {
    for (Integer i = 0; i < ChildCount(node); ++i) {
      TXMLNodes* child = Child(node, i);
      if (child->HasFlag(xfBreakOpen)) continue;
      child->IncludeFlag(xfBreakOpen);
      Write(*child, margin);
    }
  }

  void WriteData(TXMLNodes& node, const TLayout& layout, bool hasChildren) {
    if (!node.HasData()) return;
    AnsiString text = DataText(node, FUTF8);
    if (hasChildren) {
      BeginLine(layout);
      FOut.Put("  ");
    }
    FOut.Put(text);
  }

  TTextOut FOut;
  bool& FUTF8;
  bool FMarking = false;
  const TEscapeForms* FNameForms = nullptr;
  const TEscapeForms* FValueForms = nullptr;
  const TEscapeForms* FContentForms = nullptr;
  const TEscapeForms* FPlainForms = nullptr;
  // The break of the element being written (the first line of a document
  // written on its own after earlier text takes "\r\n").
  std::string_view FBreak = "\r\n";
};

void TXMLNodes::SaveXMLNodes(AnsiString& Text, bool& InUTF8, Integer Margin, bool Marking) {
  TXMLWriter(Text, InUTF8, Marking).WriteAll(*this, Margin);
}

// -------------------------------------------------------------- dump writer

namespace {

AnsiString DumpAttributes(const TXMLNodes& node) {
  AnsiString out;
  for (Integer i = 0; i < node.Count(); ++i) {
    AnsiString item = TrimAnsiStr(node.Get(i));
    out += ' ';
    size_t eq = item.find('=');
    if (eq != AnsiString::npos) {
      out += item.substr(0, eq) + "=\"" + item.substr(eq + 1) + "\"";
    } else {
      out += "\"" + item;
      if (NativeInt slot = node.GetObjectValue(i); slot != 0) out += NodePlaceholder + std::to_string(slot);
      out += "\"";
    }
  }
  return out;
}

}  // namespace

void TXMLNodes::SaveXMLDump(AnsiString& Text, Integer Margin) {
  AnsiString indent(static_cast<size_t>(std::max(Margin, 0)) * 2, ' ');
  if (!Text.empty()) Text += "\r\n";
  if (FName == "!") {
    Text += indent + "<!" + Content() + ">";
    return;
  }
  bool hasChildren = GetNodeCount() > 0;
  if (!hasChildren && Content().empty() && !HasData()) {
    if (!FName.empty()) Text += indent + "<" + FName + DumpAttributes(*this) + (StartsWith(FName, '?') ? "?>" : "/>");
    return;
  }
  if (!FName.empty()) Text += indent + "<" + FName + DumpAttributes(*this) + ">";
  for (Integer i = 0; i < GetNodeCount(); ++i) GetNode(i)->SaveXMLDump(Text, Margin + 1);
  if (HasData()) {
    if (HasFlag(xfRawData)) {
      TXMLNodes temp;
      DataOrNull()->SetPosition(0);
      temp.LoadRawStream(DataOrNull());
      if (temp.Name().empty()) temp.SetName("Data");
      AnsiString inner;
      temp.SaveXMLDump(inner, Margin + 1);
      Text += "<![XDATA[" + inner + "]]>";
    } else {
      bool utf8 = false;
      Text += TXMLWriter::DataText(*this, utf8);
    }
  } else {
    Text += indent + Content();
  }
  if (!FName.empty()) Text += (hasChildren ? "\r\n" : "") + indent + "</" + FName + ">";
}

}  // namespace qrv
