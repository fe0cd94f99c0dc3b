// JSON form of the node tree: the writer GetJSONString and the lenient
// reader LoadJSONNodes.
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "XMLTreeInput.h"
#include "XMLTreeText.h"
#include "Base64.h"
#include "CodePage.h"
#include "Collation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <deque>
#include <span>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrv {

// ------------------------------------------------------------ string helpers

namespace {

// The longest form of one byte in a string body: "\u00XX".
constexpr size_t MaxWebBytes = MaxFormLength;

// A quoted string at o, which has EscapedRoom(s.size()) + 2 bytes of room.
char* PutWebQuoted(char* o, std::string_view s, const TEscapeForms& forms) {
  *o++ = '"';
  o = PutEscapedAt(o, s, forms);
  *o++ = '"';
  return o;
}

// A string body. Long texts go in pieces, each with room for its longest
// form within one block of the output.
void PutWebBody(TTextOut& out, std::string_view s, const TEscapeForms& forms) {
  constexpr size_t Piece = 1024;
  while (!s.empty()) {
    std::string_view piece = s.substr(0, Piece);
    out.Commit(PutEscapedAt(out.Room(EscapedRoom(piece.size())), piece, forms));
    s.remove_prefix(piece.size());
  }
}

}  // namespace

void AppendWebChars(AnsiString& out, std::string_view s) {
  TTextOut text(out);
  PutWebBody(text, s, WebEscapeFormsFor(false));
  text.Flush();
}

AnsiString CheckWebChars(std::string_view s) {
  AnsiString out;
  AppendWebChars(out, s);
  return out;
}

void CheckCamelCase(AnsiString& s) {
  bool prevCapital = false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool capital = s[i] >= 'A' && s[i] <= 'Z';
    if (capital && (i == 0 || prevCapital)) s[i] = static_cast<char>(s[i] - 'A' + 'a');
    prevCapital = capital;
  }
}

namespace {

// Only what every JSON reader takes as a number stays unquoted.
bool IsPlainInteger(std::string_view s) {
  std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  Int64 v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

// ------------------------------------------------------------------ writer

// Appends the whole document into one output string: a subtree is never
// built apart and copied into its parent, so the work stays linear in the
// size of the output however deep the tree is.
class TJSONWriter {
 public:
  TJSONWriter(Integer options, bool utf8, AnsiString& out)
      : FOut(out), FLayout(options & joLayout), FCamelCase(options & joCamelCase), FUtf8(utf8) {}

  // The whole document; a failure to hand the last block over is raised, not
  // left to the destructor.
  void WriteAll(const TXMLNodes& node, Integer level) {
    Write(node, level);
    FOut.Flush();
  }

 private:
  // An object of members; a group is an array of its elements.
  void Write(const TXMLNodes& node, Integer level) {
    bool group = node.IsGroup();
    FOut.Put(group ? '[' : '{');
    TMembers members{*this, level};
    if (node.HasFlag(xfPickList))
      WritePickList(node, members);
    else
      WriteOwn(node, members);
    bool items = WriteChildren(node, members, level);
    if (group) {
      FOut.Put(']');
      return;
    }
    if (items) WriteItems(node, members, level);
    if (FLayout && members.Any) NewLine(level);
    FOut.Put('}');
  }

  // Separates the members of one object: a comma before all but the first,
  // in the layout mode a new indented line before each.
  struct TMembers {
    TJSONWriter& Writer;
    Integer Level = 0;
    bool Any = false;
    void Next() {
      if (Any) Writer.FOut.Put(',');
      Any = true;
      if (Writer.FLayout) Writer.NewLine(Level + 1);
    }
  };

  void NewLine(Integer level) {
    FOut.Put("\r\n");
    FOut.PutRun(' ', static_cast<size_t>(level) * 2);
  }

  // A quoted string in the document's one encoding.
  void WriteQuoted(std::string_view s) {
    FOut.Put('"');
    PutWebBody(FOut, s, FForms);
    FOut.Put('"');
  }

  void WriteName(std::string_view name) {
    if (!FCamelCase) return WriteQuoted(name);
    FFolded.assign(name);
    CheckCamelCase(FFolded);
    WriteQuoted(FFolded);
  }

  void WriteIdText(NativeInt id, std::string_view text) {
    FOut.Put("{\"id\":\"");
    FOut.PutNumber(id);
    FOut.Put('"');
    if (!text.empty()) {
      FOut.Put(",\"text\":");
      WriteQuoted(text);
    }
    FOut.Put('}');
  }

  void WriteEntry(NativeInt id, std::string_view text) {
    if (id != 0)
      WriteIdText(id, text);
    else
      WriteQuoted(text);
  }

  void WritePickList(const TXMLNodes& node, TMembers& members) {
    for (const TAnsiStrItem& item : node.Items()) {
      members.Next();
      WriteEntry(item.FObject, item.FString);
    }
  }

  bool IsBareValue(std::string_view value) const {
    if (value.size() == 4 && std::memcmp(value.data(), "true", 4) == 0) return true;
    if (value.size() == 5 && std::memcmp(value.data(), "false", 5) == 0) return true;
    return FLayout && IsPlainInteger(value);
  }

  // "name":value. A member of ordinary size is written with one room check.
  void WriteMember(std::string_view name, std::string_view value) {
    constexpr size_t ShortMember = 256;
    if (FCamelCase || name.size() + value.size() > ShortMember) {
      WriteName(name);
      FOut.Put(':');
      if (IsBareValue(value))
        FOut.Put(value);
      else
        WriteQuoted(value);
      return;
    }
    char* o = FOut.Room((name.size() + value.size()) * MaxWebBytes + 5 + EscapeChunk);
    o = PutWebQuoted(o, name, FForms);
    *o++ = ':';
    if (IsBareValue(value))
      o = std::copy(value.begin(), value.end(), o);
    else
      o = PutWebQuoted(o, value, FForms);
    FOut.Commit(o);
  }

  void WriteOwn(const TXMLNodes& node, TMembers& members) {
    std::span<const TAnsiStrItem> items = node.Items();
    for (size_t i = 0; i < items.size(); ++i) WriteOwnItem(node, items[i], static_cast<Integer>(i), members);
    if (!node.Content().empty()) {
      members.Next();
      FOut.Put("\"content\":");
      WriteQuoted(node.Content());
    }
    if (node.HasData()) {
      members.Next();
      WriteData(node);
    }
  }

  // "name=value" is a member; a bare entry is "itemN" (an element in a group);
  // an empty entry only counts in a group.
  void WriteOwnItem(const TXMLNodes& node, const TAnsiStrItem& entry, Integer i, TMembers& members) {
    bool group = node.IsGroup();
    std::string_view item = entry.FString;
    if (item.empty()) {
      if (!group) return;
      members.Next();
      FOut.Put("\"\"");
      return;
    }
    members.Next();
    // Names are short: a plain loop beats a library search here.
    size_t eq = 0;
    while (eq < item.size() && item[eq] != '=') ++eq;
    if (eq < item.size()) {
      if (group) FOut.Put('{');
      WriteMember(item.substr(0, eq), item.substr(eq + 1));
      if (group) FOut.Put('}');
      return;
    }
    if (!group) {
      FOut.Put("\"item");
      FOut.PutNumber(i);
      FOut.Put("\":");
    }
    WriteEntry(entry.FObject, item);
  }

  void WriteData(const TXMLNodes& node) {
    TMemoryStream* data = node.DataOrNull();
    if (node.HasFlag(xfRawData)) {
      TXMLNodes temp;
      data->SetPosition(0);
      temp.LoadRawStream(data);
      FOut.Put("\"jsonData\":");
      Write(temp, temp.GetLevel());
      return;
    }
    AnsiString base64 = plat::EncodeBase64(data->Memory(), static_cast<size_t>(data->Size()));
    FOut.Put("\"RCDATA\":\"");
    // Without the encoder's line breaks, a block at a time.
    for (std::string_view rest = base64; !rest.empty();) {
      std::string_view piece = rest.substr(0, TTextOut::BlockSize);
      char* o = FOut.Room(piece.size());
      for (char c : piece)
        if (c != '\r' && c != '\n') *o++ = c;
      FOut.Commit(o);
      rest.remove_prefix(piece.size());
    }
    FOut.Put('"');
  }

  // The size settles nearly every name before its bytes are looked at.
  static bool IsItem(const TXMLNodes& child) {
    const AnsiString& name = child.Name();
    return name.size() == 4 && std::memcmp(name.data(), "item", 4) == 0;
  }

  // The elements of a group, or the named children of an object in order;
  // answers whether an object has children named "item" (WriteItems).
  bool WriteChildren(const TXMLNodes& node, TMembers& members, Integer level) {
    bool group = node.IsGroup();
    bool items = false;
    for (Integer i = 0; i < node.GetNodeCount(); ++i) {
      const TXMLNodes& child = *node.FNodes->At(i);
      PrefetchFollowing(child);
      if (!group && IsItem(child)) {
        items = true;
        continue;
      }
      members.Next();
      if (!group) {
        WriteName(child.Name());
        FOut.Put(':');
      }
      Write(child, level + 1);
    }
    return items;
  }

  // The children named "item" of an object follow its members as one array.
  void WriteItems(const TXMLNodes& node, TMembers& members, Integer level) {
    bool open = false;
    for (Integer i = 0; i < node.GetNodeCount(); ++i) {
      const TXMLNodes& child = *node.FNodes->At(i);
      if (!IsItem(child)) continue;
      if (open) {
        FOut.Put(',');
      } else {
        members.Next();
        FOut.Put("\"items\":[");
        open = true;
      }
      Write(child, level + 1);
    }
    if (open) FOut.Put(']');
  }

  TTextOut FOut;
  bool FLayout = false;
  bool FCamelCase = false;
  bool FUtf8 = false;
  const TEscapeForms& FForms = WebEscapeFormsFor(FUtf8);
  AnsiString FFolded;    // reused for every folded member name
};

AnsiString TXMLNodes::GetJSONString(Integer Options) const {
  AnsiString out;
  AppendJSONString(out, Options);
  return out;
}

void TXMLNodes::AppendJSONString(AnsiString& Text, Integer Options) const {
  TJSONWriter(Options, HasFlag(xfUTF8), Text).WriteAll(*this, GetLevel());
}

namespace {

// A table of the bytes that end a run of plain bytes in a reader.
using TJsonStops = std::array<bool, 256>;
constexpr TJsonStops MakeJsonStops(std::string_view bytes) {
  TJsonStops t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: a mask with a bit for each byte of v equal to
// one of the given bytes, in memory order.
template <char... Bytes>
inline unsigned EqualMask(__m128i v) {
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// The first closing quote or backslash at or after p, or end. The first
// flagged byte of a word is exact, so a word with a hit gives the place
// without a byte loop. high gathers the high bits of the bytes passed: a
// span without any needs no conversion in a UTF-8 tree.
[[gnu::always_inline]] inline const char* FindQuotedStop(const char* p, const char* end, plat::words::TWord& high) {
  namespace words = plat::words;
#if defined(__SSE2__)
  // Most names and values fit in one step of sixteen bytes; the words
  // below take the last few bytes of the input.
  while (end - p >= 16) {
    __m128i v = Load16(p);
    unsigned hits = EqualMask<'"', '\\'>(v);
    unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (hits != 0) {
      high |= highs & (hits ^ (hits - 1)) >> 1;
      return p + std::countr_zero(hits);
    }
    high |= highs;
    p += 16;
  }
#endif
  while (end - p >= words::Size) {
    words::TWord w = words::Load(p);
    if (words::TWord hits = words::AnyEqual(w, '"') | words::AnyEqual(w, '\\')) {
      high |= words::AnyHigh(w) & words::BeforeFirst(hits);
      return p + words::FirstFlagged(hits);
    }
    high |= words::AnyHigh(w);
    p += words::Size;
  }
  if (p == end) return end;
  words::TWord w = words::LoadTail(p, static_cast<size_t>(end - p), '"');
  words::TWord hits = words::AnyEqual(w, '"') | words::AnyEqual(w, '\\');
  high |= words::AnyHigh(w) & words::BeforeFirst(hits);
  return p + words::FirstFlagged(hits);
}

// A name or value being read. While it is one piece of the input it stays
// a view of those bytes; only a token put together from several pieces
// (escapes, quotes inside a token) is copied into a buffer of its own, which
// is kept for the next token.
class TJsonToken {
 public:
  std::string_view View() const { return {FData, FSize}; }
  size_t Size() const { return FSize; }
  bool Empty() const { return FSize == 0; }
  // False only when every byte is known to be ASCII; a piece whose bytes
  // were not looked at counts as high.
  bool High() const { return FHigh; }
  void Clear() {
    FSize = 0;
    FOwned = false;
    FHigh = false;
  }
  // Bytes of the input, which outlives the token.
  void Append(const char* p, size_t n, bool high = true) {
    if (n == 0) return;
    FHigh = FHigh || high;
    if (FSize == 0) {
      FData = p;
      FSize = n;
      FOwned = false;
      return;
    }
    Own().append(p, n);
    Sync();
  }
  // Bytes made by the reader (escapes), copied.
  void Push(char c) {
    FHigh = true;
    Own() += c;
    Sync();
  }
  void Push(std::string_view s) {
    FHigh = true;
    Own().append(s);
    Sync();
  }
  void Assign(std::string_view s) {
    FHigh = true;
    FBuffer.assign(s);
    FOwned = true;
    Sync();
  }

 private:
  AnsiString& Own() {
    if (!FOwned) {
      FBuffer.assign(View());
      FOwned = true;
    }
    return FBuffer;
  }
  void Sync() {
    FData = FBuffer.data();
    FSize = FBuffer.size();
  }

  const char* FData = nullptr;
  size_t FSize = 0;
  bool FOwned = false;
  bool FHigh = false;
  AnsiString FBuffer;
};

}  // namespace

// ------------------------------------------------------------------ reader

// Reads the span of a stream cursor through a pointer of its own; the cursor
// is moved past what was read when the reader goes, also after an error.
// Hidden from other modules, so its steps call each other directly.
class [[gnu::visibility("hidden")]] TJSONReader {
 public:
  // A tree of plain nodes (the reading one is no subclass) has its
  // children made by TXMLNodes::NewInstance; they are made here directly.
  TJSONReader(TStreamCursor& in, Integer options, bool plain, TXMLNodes::TMadeCount& made)
      : FPos(in.Here()), FHandBack(in, FPos), FEnd(in.Here() + in.Left()), FOptions(options), FPlain(plain),
        FMade(made) {}
  TJSONReader(const TJSONReader&) = delete;
  TJSONReader& operator=(const TJSONReader&) = delete;

  // The node's items are collected while it is read and handed over when
  // it ends, whichever way it ends.
  void Read(TXMLNodes& node, bool topLevel, Integer depth) {
    // A node just made has nothing to clear; the calls are skipped for it.
    if (!node.Items().empty()) node.Clear();
    if (node.FNodes) node.ClearNodes();
    node.FFindProc = &TXMLNodes::LocateNode;
    TEntry& e = EntryAt(depth);
    try {
      ReadMembers(node, e, topLevel, depth);
    } catch (...) {
      e.Items.MoveInto(node, !FPlain);
      throw;
    }
    e.Items.MoveInto(node, !FPlain);
  }

 private:
  struct TEntry;

  void ReadMembers(TXMLNodes& node, TEntry& e, bool topLevel, Integer depth) {
    while (FPos < FEnd) {
      char c = *FPos++;
      switch (c) {
        case '"':
          if (ReadMembersInRow(node, e)) return;
          break;
        case ':':
        case '=': e.ValueMode = true; e.Quoted = false; break;
        case ',': Commit(node, e); break;
        case '[': OpenArray(node, e, depth); break;
        case ']': Commit(node, e); return;
        case '{': OpenObject(node, e, topLevel, depth); break;
        case '}': Commit(node, e); return;
        case '\t': case '\n': case '\r': case ' ': SkipBlanks(); break;
        default: ReadBare(node, e, c);
      }
    }
    Commit(node, e);
  }

  static constexpr TJsonStops Blanks = MakeJsonStops(" \t\n\r");
  static bool IsBlank(char c) { return Blanks[static_cast<unsigned char>(c)]; }

  void SkipBlanks() { FPos = SkipBlanksAt(FPos, FEnd); }

  // The first byte at or after p that is no blank. The reader's place is
  // kept in locals on the usual paths: the compiler may not assume that a
  // store through some other pointer leaves a member unchanged.
  [[gnu::always_inline]] static const char* SkipBlanksAt(const char* p, const char* end) {
    if (p == end || !IsBlank(*p)) return p;
    // One blank alone, as after most colons, needs no run.
    if (end - p > 1 && !IsBlank(p[1])) return p + 1;
    return SkipBlankRun(p, end);
  }

  // Indents are runs of spaces after a line break: spaces go a word at a
  // time, other blanks one by one. Where the machine has sixteen-byte steps,
  // any run of blanks is measured in one step with no branch per byte.
  static const char* SkipBlankRun(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      unsigned other = ~EqualMask<' ', '\n', '\r', '\t'>(Load16(p)) & 0xFFFFu;
      if (other != 0) return p + std::countr_zero(other);
      p += 16;
    }
#endif
    for (;;) {
      if (end - p >= plat::words::Size) {
        plat::UInt64 other = plat::words::Load(p) ^ (plat::words::EachByte * ' ');
        if (other == 0) {
          p += plat::words::Size;
          continue;
        }
        p += plat::words::FirstFlagged(other);
      }
      if (p == end || !IsBlank(*p)) return p;
      ++p;
    }
  }

  // From a quoted piece (its opening quote taken) on, the usual run of
  // members ("name": value, "name": value) is read here without going back
  // to the main loop for every byte between them. Each byte means exactly
  // what it means there; at the first byte of any other kind the main loop
  // takes over. Answers whether the node ended (its closing bracket taken).
  bool ReadMembersInRow(TXMLNodes& node, TEntry& e) {
    const char* p = FPos;
    const char* const end = FEnd;
    const bool utf8 = node.HasFlag(xfUTF8);
    for (;;) {
      const char* sep = MemberAt(node, e, utf8, p, end);
      if (!sep) return false;
      if (*sep != ',') {
        FPos = sep + 1;
        return true;
      }
      p = SkipBlanksAt(sep + 1, end);
      if (p == end || *p != '"') break;
      ++p;
    }
    FPos = p;
    return false;
  }

  // A comma, or a bracket that ends the node: the main loop commits the
  // entry at each of them.
  static bool EndsMember(char c) { return c == ',' || c == '}' || c == ']'; }

  // One member from just after its opening quote up to the separator after
  // it, where the member is committed; answers the separator's place. At a
  // byte of any other kind it stops there for the main loop (FPos) and
  // answers nullptr.
  const char* MemberAt(TXMLNodes& node, TEntry& e, bool utf8, const char* p, const char* end) {
    plat::words::TWord high = 0;
    const char* stop = FindQuotedStop(p, end, high);
    if (stop != end && *stop == '"') {
      std::string_view name(p, static_cast<size_t>(stop - p));
      if (e.Fresh())
        if (const char* sep = PlainMember(e.Items, utf8, name, high != 0, stop + 1, end)) return sep;
      e.Token().Append(name.data(), name.size(), high != 0);
      e.Quoted = true;
      p = stop + 1;
    } else {
      FPos = p;
      ReadQuoted(node, e);
      p = FPos;
    }
    p = SkipBlanksAt(p, end);
    if (p != end && *p == ':') p = ValueAt(node, e, p + 1, end);
    if (p == end || !EndsMember(*p)) {
      FPos = p;
      return nullptr;
    }
    Commit(node, e);
    return p;
  }

  // The value after a colon (taken) and the blanks after it, read into
  // the entry's value token; answers the place after them. At a byte that
  // cannot begin a value it answers that byte's place.
  const char* ValueAt(TXMLNodes& node, TEntry& e, const char* p, const char* end) {
    e.ValueMode = true;
    e.Quoted = false;
    p = SkipBlanksAt(p, end);
    if (p == end) return p;
    char first = *p;
    if (first == '"')
      p = QuotedAt(node, e, p + 1, end);
    else if (!BareStops[static_cast<unsigned char>(first)])
      p = BareAt(node, e, p + 1, end);
    else
      return p;
    return SkipBlanksAt(p, end);
  }

  // The usual member on a fresh entry: a name with no escape, a colon, one
  // plain piece of value (quoted with no escape, or bare), then a separator.
  // It is put into items at once, with no tokens, exactly as the token path
  // would put it; answers the separator's place. Anything else (an empty
  // name or value, a data member, "null", an escape, a second piece)
  // answers nullptr and is read again by the token path from its name on.
  static const char* PlainMember(TPendingItems& items, bool utf8, std::string_view name, bool nameHigh,
                                 const char* p, const char* end) {
    if (name.empty() || IsDataName(name)) return nullptr;
    p = SkipBlanksAt(p, end);
    if (p == end || *p != ':') return nullptr;
    p = SkipBlanksAt(p + 1, end);
    if (p == end) return nullptr;
    std::string_view value;
    bool valueHigh = false;
    if (*p == '"') {
      plat::words::TWord high = 0;
      const char* from = p + 1;
      p = FindQuotedStop(from, end, high);
      if (p == end || *p != '"' || p == from) return nullptr;
      value = std::string_view(from, static_cast<size_t>(p - from));
      valueHigh = high != 0;
      ++p;
    } else {
      const char* from = p;
      unsigned high = 0;
      for (; p < end && !BareStops[static_cast<unsigned char>(*p)]; ++p) high |= static_cast<unsigned char>(*p);
      value = std::string_view(from, static_cast<size_t>(p - from));
      if (value.empty() || value == "null") return nullptr;
      valueHigh = (high & 0x80) != 0;
    }
    p = SkipBlanksAt(p, end);
    if (p == end || !EndsMember(*p)) return nullptr;
    PutMember(items, name, utf8 && nameHigh, value, utf8 && valueHigh);
    return p;
  }

  // A quoted piece after its opening quote at p; answers the place after
  // it. The usual piece, with no escape, is taken here in one step.
  const char* QuotedAt(TXMLNodes& node, TEntry& e, const char* p, const char* end) {
    plat::words::TWord high = 0;
    const char* stop = FindQuotedStop(p, end, high);
    if (stop == end || *stop != '"') {
      FPos = p;
      ReadQuoted(node, e);
      return FPos;
    }
    e.Token().Append(p, static_cast<size_t>(stop - p), high != 0);
    e.Quoted = true;
    return stop + 1;
  }

  // A bare piece whose first byte (no backslash) is just before p.
  const char* BareAt(TXMLNodes& node, TEntry& e, const char* p, const char* end) {
    const char* from = p - 1;
    unsigned high = static_cast<unsigned char>(*from);
    for (; p < end && !BareStops[static_cast<unsigned char>(*p)]; ++p) high |= static_cast<unsigned char>(*p);
    e.Token().Append(from, static_cast<size_t>(p - from), (high & 0x80) != 0);
    return p;
  }

  struct TEntry {
    TJsonToken Name;
    TJsonToken Value;
    bool ValueMode = false;
    bool Quoted = false;
    Int64 Id = 0;
    TPendingItems Items;  // of the node read at this level
    // Keeps the buffers of both tokens for the next entry.
    void Reset() {
      Name.Clear();
      Value.Clear();
      ValueMode = false;
      Quoted = false;
      Id = 0;
    }
    TJsonToken& Token() { return ValueMode ? Value : Name; }
    // Nothing read since the last reset that a commit would look at.
    bool Fresh() const { return Name.Empty() && !ValueMode && !Quoted && Id == 0; }
  };

  // Bytes that end a bare token: every byte with a meaning outside quotes.
  static constexpr TJsonStops BareStops = MakeJsonStops("\"\\:=,[]{}\t\n\r ");

  // One entry per nesting level, reused by every object read at that level,
  // so token buffers are allocated once per level rather than per member.
  TEntry& EntryAt(Integer depth) {
    while (FEntries.size() <= static_cast<size_t>(depth)) FEntries.emplace_back();
    TEntry& e = FEntries[static_cast<size_t>(depth)];
    e.Reset();
    return e;
  }

  // A quoted piece after its opening quote: runs up to the next quote or
  // backslash go into the token in one step. Without a closing quote the
  // piece runs to the end of the input. Kept out of line: the usual piece
  // is taken by QuotedAt.
  [[gnu::noinline]] void ReadQuoted(TXMLNodes& node, TEntry& e) {
    TJsonToken& token = e.Token();
    for (;;) {
      plat::words::TWord high = 0;
      const char* stop = FindQuotedStop(FPos, FEnd, high);
      token.Append(FPos, static_cast<size_t>(stop - FPos));
      FPos = stop;
      if (stop == FEnd) return;
      ++FPos;
      if (*stop == '"') {
        e.Quoted = true;
        return;
      }
      AddEscape(node, token);
    }
  }

  // A bare piece from its first byte c (already taken) to the next byte with
  // a meaning; a backslash escapes here as it does between quotes.
  void ReadBare(TXMLNodes& node, TEntry& e, char c) {
    TJsonToken& token = e.Token();
    const char* from = FPos - 1;
    if (c == '\\') {
      AddEscape(node, token);
      from = FPos;
    }
    const char* stop = FPos;
    while (stop < FEnd && !BareStops[static_cast<unsigned char>(*stop)]) ++stop;
    token.Append(from, static_cast<size_t>(stop - from));
    FPos = stop;
  }

  // The escape after a backslash (already taken); a backslash at the very
  // end of the input stands for nothing.
  void AddEscape(TXMLNodes& node, TJsonToken& token) {
    if (FPos == FEnd) return;
    char next = *FPos++;
    switch (next) {
      case 'n': token.Push('\n'); return;
      case 'r': token.Push('\r'); return;
      case 't': token.Push('\t'); return;
      case 'b': token.Push('\b'); return;
      case 'f': token.Push('\f'); return;
      case 'u': AddUnicode(node, token); return;
      default: token.Push(next);
    }
  }

  // "\uXXXX": four hexadecimal digits or the escape is kept as written.
  void AddUnicode(TXMLNodes& node, TJsonToken& token) {
    unsigned code = 0;
    if (FEnd - FPos < 4 || std::from_chars(FPos, FPos + 4, code, 16).ptr != FPos + 4) {
      token.Push("\\u");
      return;
    }
    FPos += 4;
    if (code == 0) return;
    if (node.HasFlag(xfUTF8)) {
      // Names and values of a UTF-8 tree are converted as a whole later.
      char buf[4];
      token.Push(std::string_view(buf, static_cast<size_t>(plat::EncodeUtf8(code, buf))));
    } else {
      token.Push(static_cast<char>(plat::UnicodeToCp1251(code)));
    }
  }

  void OpenArray(TXMLNodes& node, TEntry& e, Integer depth) {
    CheckNodeDepth(depth + 1);
    TXMLNodes* child = MakeChild(node, e.Name.Empty() ? ArrayName() : Converted(node, e.Name.View()));
    child->IncludeFlag(xfGroup);
    Read(*child, false, depth + 1);
    e.Name.Clear();
  }

  void OpenObject(TXMLNodes& node, TEntry& e, bool& topLevel, Integer depth) {
    if (e.Name.View() == "\xEF\xBB\xBF") {
      node.IncludeFlag(xfUTF8);
      e.Name.Clear();
      topLevel = false;
      return;
    }
    if (topLevel && e.Name.Empty()) {
      topLevel = false;
      return;
    }
    topLevel = false;
    CheckNodeDepth(depth + 1);
    bool named = !e.Name.Empty();
    // An unnamed element takes the shared name without a copy of its own.
    const AnsiString converted = named ? Converted(node, e.Name.View()) : AnsiString();
    const AnsiString& name = named ? converted : ElementName();
    TXMLNodes* child = MakeChild(node, name);
    Read(*child, false, depth + 1);
    if (named && name == "jsonData") return StoreRawData(node, child, e);
    if (!((FOptions & joPickList) && node.IsGroup() && TakeIdText(child, e))) e.Name.Clear();
  }

  // What CreateNode makes, made here directly in a tree of plain nodes.
  TXMLNodes* MakeChild(TXMLNodes& node, const AnsiString& name) {
    TXMLNodes* child = FPlain ? node.ReadChildNamed(node.ChildArena(), name, FMade) : nullptr;
    return child ? child : node.CreateNode(name);
  }

  // "jsonData" holds a tree that the node keeps in its data stream (the
  // child is written there without its name, then freed).
  static void StoreRawData(TXMLNodes& node, TXMLNodes* child, TEntry& e) {
    TMemoryStream* data = node.GetData();
    data->Clear();
    child->SetName(AnsiString());
    child->SaveRawStream(data);
    data->SetPosition(0);
    plat::Free(child);
    node.IncludeFlag(xfRawData);
    e.Name.Clear();
  }

  // An element {"id": n, "text": s} of a pick list becomes a bare item again.
  static bool TakeIdText(TXMLNodes* child, TEntry& e) {
    if (child->GetNodeCount() > 0) return false;
    Integer id = child->IndexOfName("id");
    Integer text = child->IndexOfName("text");
    if (id < 0 && text < 0) return false;
    e.Name.Clear();
    if (id >= 0) {
      AnsiString v = child->GetValueFromIndex(id);
      std::from_chars(v.data(), v.data() + v.size(), e.Id);
    }
    if (text >= 0) e.Name.Assign(child->GetValueFromIndex(text));
    if (id >= 0 && text > id) --text;
    if (id >= 0) child->Delete(id);
    if (text >= 0) child->Delete(text);
    if (child->Count() == 0) plat::Free(child);
    return true;
  }

  // The names of unnamed arrays and objects, made once.
  static const AnsiString& ArrayName() {
    static const AnsiString name = "items";
    return name;
  }
  static const AnsiString& ElementName() {
    static const AnsiString name = "item";
    return name;
  }

  static AnsiString Converted(const TXMLNodes& node, std::string_view s) {
    return node.HasFlag(xfUTF8) ? plat::Utf8ToAnsi(s) : AnsiString(s);
  }

  // Puts text at o, converted from UTF-8 when convert is set; answers the
  // bytes written. Converted text is never longer than its UTF-8 form.
  [[gnu::always_inline]] static size_t PutText(char* o, std::string_view text, bool convert) {
    if (convert) return plat::Utf8ToAnsiBuffer(text.data(), text.size(), o);
    plat::words::Copy(o, text.data(), text.size());
    return text.size();
  }

  // "name=value" (value may be empty) as the node's next item, written
  // straight into its pending items. Names and values go in as views and
  // flags: a struct of them handed over by value would go through the stack,
  // and reading it back right after it was stored stalls on every member.
  [[gnu::always_inline]] static void PutMember(TPendingItems& items, std::string_view name, bool convertName, std::string_view value,
                        bool convertValue) {
    char* o = items.Room(name.size() + 1 + value.size());
    size_t at = PutText(o, name, convertName);
    o[at++] = '=';
    items.Close(at + PutText(o + at, value, convertValue));
  }

  // The entry's name alone as the node's next item; in a UTF-8 tree a
  // token that may hold bytes of the upper half is converted.
  static void AddName(TEntry& e, bool utf8, NativeInt value) {
    char* o = e.Items.Room(e.Name.Size());
    e.Items.Close(PutText(o, e.Name.View(), utf8 && e.Name.High()), value);
  }

  // The entry's name and value as the node's next item.
  static void AddMember(TEntry& e, bool utf8) {
    PutMember(e.Items, e.Name.View(), utf8 && e.Name.High(), e.Value.View(), utf8 && e.Value.High());
  }

  void Commit(TXMLNodes& node, TEntry& e) {
    if (!e.Name.Empty() && !e.Value.Empty()) {
      CommitMember(node, e);
    } else if (!e.Name.Empty()) {
      CommitName(node, e);
    } else if (e.Quoted && !e.ValueMode) {
      e.Items.Add(std::string_view());  // an explicit "" element
    }
    e.Reset();
  }

  // Only a letter r sorts with "r", so the first byte rules out most names
  // before the compare is asked.
  static bool IsDataName(std::string_view name) {
    return (name.starts_with('R') || name.starts_with('r')) && plat::AnsiSameText(name, "RCDATA");
  }

  void CommitMember(TXMLNodes& node, TEntry& e) {
    if (!e.Quoted && e.Value.View() == "null") e.Value.Clear();
    if (!e.Value.Empty() && IsDataName(e.Name.View())) {
      AnsiString bytes = plat::DecodeBase64(e.Value.View());
      TMemoryStream* data = node.GetData();
      data->Seek(0, plat::soFromEnd);
      data->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
      data->SetPosition(0);
      return;
    }
    AddMember(e, node.HasFlag(xfUTF8));
  }

  void CommitName(TXMLNodes& node, TEntry& e) {
    bool nameQuoted = e.Quoted && !e.ValueMode;
    if (!nameQuoted && e.Name.View() == "null") e.Name.Clear();
    bool utf8 = node.HasFlag(xfUTF8);
    if (e.Id != 0 || (FOptions & joPickList))
      AddName(e, utf8, static_cast<NativeInt>(e.Id));
    else if (e.ValueMode)
      AddMember(e, utf8);  // the value is empty here
    else
      AddName(e, utf8, 0);
  }

  const char* FPos = nullptr;
  // Made after FPos and so gone before it: it reads the final position.
  TCursorHandBack FHandBack;
  const char* FEnd = nullptr;
  Integer FOptions = 0;
  std::deque<TEntry> FEntries;
  bool FPlain = false;
  TXMLNodes::TMadeCount& FMade;
};

void TXMLNodes::LoadJSONNodes(TStream* Stream, Integer Options) {
  if (!Stream) {
    Clear();
    ClearNodes();
    return;
  }
  TStreamCursor in(Stream);
  bool topLevel = (Options & joIntoNode) && in.Position() == 0;
  ReadWholeOrNothing(*this, [&] {
    TMadeCount made;
    TJSONReader(in, Options, typeid(*this) == typeid(TXMLNodes), made).Read(*this, topLevel, 0);
  });
}

}  // namespace qrv
