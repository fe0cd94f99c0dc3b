// JSON form of the node tree: the writer GetJSONString and the lenient
// reader LoadJSONNodes.
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "XMLTreeInput.h"
#include "XMLTreeText.h"
#include "Base64.h"
#include "CodePage.h"
#include "Collation.h"

#include <array>
#include <charconv>
#include <deque>

namespace qrv {

// ------------------------------------------------------------ string helpers

namespace {

// Bytes a JSON string body cannot hold as they are.
constexpr std::array<bool, 256> MakeWebEscapes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> WebEscapes = MakeWebEscapes();

void AppendWebEscape(AnsiString& out, char c) {
  static const char Hex[] = "0123456789ABCDEF";
  unsigned char u = static_cast<unsigned char>(c);
  if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (u < 0x20) {
    char b[6] = {'\\', 'u', '0', '0', Hex[u >> 4], Hex[u & 0xF]};
    out.append(b, 6);
  } else {
    out += '\\';
    out += c;
  }
}

}  // namespace

namespace {

// Runs of bytes that need no escape are appended in one step, converted to
// UTF-8 when asked: every escaped byte is ASCII, so escaping before or after
// the conversion gives the same text.
void AppendWebText(AnsiString& out, std::string_view s, bool utf8) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* q = p;
    while (q < end && !WebEscapes[static_cast<unsigned char>(*q)]) ++q;
    if (utf8)
      AppendUtf8(out, std::string_view(p, static_cast<size_t>(q - p)));
    else
      out.append(p, static_cast<size_t>(q - p));
    if (q == end) break;
    AppendWebEscape(out, *q);
    p = q + 1;
  }
}

}  // namespace

void AppendWebChars(AnsiString& out, std::string_view s) { AppendWebText(out, s, false); }

AnsiString CheckWebChars(std::string_view s) {
  AnsiString out;
  out.reserve(s.size());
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

  // An object of members; a group is an array of its elements.
  void Write(const TXMLNodes& node, Integer level) {
    bool group = node.IsGroup();
    FOut += group ? '[' : '{';
    TMembers members{*this, level};
    if (node.HasFlag(xfPickList))
      WritePickList(node, members);
    else
      WriteOwn(node, members);
    WriteChildren(node, members, level);
    if (group) {
      FOut += ']';
      return;
    }
    WriteItems(node, members, level);
    if (FLayout && members.Any) NewLine(level);
    FOut += '}';
  }

 private:
  // Separates the members of one object: a comma before all but the first,
  // in the layout mode a new indented line before each.
  struct TMembers {
    TJSONWriter& Writer;
    Integer Level = 0;
    bool Any = false;
    void Next() {
      if (Any) Writer.FOut += ',';
      Any = true;
      if (Writer.FLayout) Writer.NewLine(Level + 1);
    }
  };

  void NewLine(Integer level) {
    FOut += "\r\n";
    FOut.append(static_cast<size_t>(level) * 2, ' ');
  }

  // A quoted string in the document's one encoding.
  void WriteQuoted(std::string_view s) {
    FOut += '"';
    AppendWebText(FOut, s, FUtf8);
    FOut += '"';
  }

  void WriteName(std::string_view name) {
    if (!FCamelCase) return WriteQuoted(name);
    FFolded.assign(name);
    CheckCamelCase(FFolded);
    WriteQuoted(FFolded);
  }

  void WriteIdText(NativeInt id, std::string_view text) {
    FOut += "{\"id\":\"";
    FOut += std::to_string(id);
    FOut += '"';
    if (!text.empty()) {
      FOut += ",\"text\":";
      WriteQuoted(text);
    }
    FOut += '}';
  }

  void WriteEntry(NativeInt id, std::string_view text) {
    if (id != 0)
      WriteIdText(id, text);
    else
      WriteQuoted(text);
  }

  void WritePickList(const TXMLNodes& node, TMembers& members) {
    for (Integer i = 0; i < node.Count(); ++i) {
      members.Next();
      WriteEntry(node.GetObjectValue(i), node.ItemView(i));
    }
  }

  void WriteValue(std::string_view value) {
    if (value == "true" || value == "false" || (FLayout && IsPlainInteger(value)))
      FOut += value;
    else
      WriteQuoted(value);
  }

  void WriteOwn(const TXMLNodes& node, TMembers& members) {
    for (Integer i = 0; i < node.Count(); ++i) WriteOwnItem(node, i, members);
    if (!node.Content().empty()) {
      members.Next();
      FOut += "\"content\":";
      WriteQuoted(node.Content());
    }
    if (node.HasData()) {
      members.Next();
      WriteData(node);
    }
  }

  // "name=value" is a member; a bare entry is "itemN" (an element in a group);
  // an empty entry only counts in a group.
  void WriteOwnItem(const TXMLNodes& node, Integer i, TMembers& members) {
    bool group = node.IsGroup();
    std::string_view item = node.ItemView(i);
    if (item.empty()) {
      if (!group) return;
      members.Next();
      FOut += "\"\"";
      return;
    }
    members.Next();
    size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      if (group) FOut += '{';
      WriteName(item.substr(0, eq));
      FOut += ':';
      WriteValue(item.substr(eq + 1));
      if (group) FOut += '}';
      return;
    }
    if (!group) {
      FOut += "\"item";
      FOut += std::to_string(i);
      FOut += "\":";
    }
    WriteEntry(node.GetObjectValue(i), item);
  }

  void WriteData(const TXMLNodes& node) {
    TMemoryStream* data = node.DataOrNull();
    if (node.HasFlag(xfRawData)) {
      TXMLNodes temp;
      data->SetPosition(0);
      temp.LoadRawStream(data);
      FOut += "\"jsonData\":";
      Write(temp, temp.GetLevel());
      return;
    }
    AnsiString base64 = plat::EncodeBase64(data->Memory(), static_cast<size_t>(data->Size()));
    FOut += "\"RCDATA\":\"";
    for (char c : base64)
      if (c != '\r' && c != '\n') FOut += c;
    FOut += '"';
  }

  static bool IsItem(const TXMLNodes& child) { return child.Name() == "item"; }

  // The elements of a group, or the named children of an object in order.
  void WriteChildren(const TXMLNodes& node, TMembers& members, Integer level) {
    bool group = node.IsGroup();
    for (Integer i = 0; i < node.GetNodeCount(); ++i) {
      const TXMLNodes& child = *node.GetNode(i);
      if (!group && IsItem(child)) continue;
      members.Next();
      if (!group) {
        WriteName(child.Name());
        FOut += ':';
      }
      Write(child, level + 1);
    }
  }

  // The children named "item" of an object follow its members as one array.
  void WriteItems(const TXMLNodes& node, TMembers& members, Integer level) {
    bool open = false;
    for (Integer i = 0; i < node.GetNodeCount(); ++i) {
      const TXMLNodes& child = *node.GetNode(i);
      if (!IsItem(child)) continue;
      if (open) {
        FOut += ',';
      } else {
        members.Next();
        FOut += "\"items\":[";
        open = true;
      }
      Write(child, level + 1);
    }
    if (open) FOut += ']';
  }

  AnsiString& FOut;
  bool FLayout = false;
  bool FCamelCase = false;
  bool FUtf8 = false;
  AnsiString FFolded;    // reused for every folded member name
};

AnsiString TXMLNodes::GetJSONString(Integer Options) const {
  AnsiString out;
  AppendJSONString(out, Options);
  return out;
}

void TXMLNodes::AppendJSONString(AnsiString& Text, Integer Options) const {
  TJSONWriter(Options, HasFlag(xfUTF8), Text).Write(*this, GetLevel());
}

namespace {

// A table of the bytes that end a run of plain bytes in a reader.
using TJsonStops = std::array<bool, 256>;
constexpr TJsonStops MakeJsonStops(std::string_view bytes) {
  TJsonStops t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

}  // namespace

// ------------------------------------------------------------------ reader

class TJSONReader {
 public:
  TJSONReader(TStreamCursor& in, Integer options) : FIn(in), FOptions(options) {}

  // The node's items are collected while it is read and handed over when
  // it ends, whichever way it ends.
  void Read(TXMLNodes& node, bool topLevel, Integer depth) {
    node.Clear();
    node.ClearNodes();
    node.FFindProc = &TXMLNodes::LocateNode;
    TEntry& e = EntryAt(depth);
    try {
      ReadMembers(node, e, topLevel, depth);
    } catch (...) {
      e.Items.MoveInto(node);
      throw;
    }
    e.Items.MoveInto(node);
  }

 private:
  struct TEntry;

  void ReadMembers(TXMLNodes& node, TEntry& e, bool topLevel, Integer depth) {
    bool quoting = false;
    for (int c = FIn.Next(); c >= 0; c = FIn.Next()) {
      if (quoting) {
        if (c == '"') {
          quoting = false;
          e.Quoted = true;
        } else {
          AddByte(node, e, c);
          AddRun(e, QuotedStops);
        }
        continue;
      }
      switch (c) {
        case '"': quoting = true; break;
        case ':':
        case '=': e.ValueMode = true; e.Quoted = false; break;
        case ',': Commit(node, e); break;
        case '[': OpenArray(node, e, depth); break;
        case ']': Commit(node, e); return;
        case '{': OpenObject(node, e, topLevel, depth); break;
        case '}': Commit(node, e); return;
        case '\t': case '\n': case '\r': case ' ': break;
        default:
          AddByte(node, e, c);
          AddRun(e, BareStops);
      }
    }
    Commit(node, e);
  }

  struct TEntry {
    AnsiString Name;
    AnsiString Value;
    bool ValueMode = false;
    bool Quoted = false;
    Int64 Id = 0;
    TPendingItems Items;  // of the node read at this level
    // Keeps the buffers of both tokens for the next entry.
    void Reset() {
      Name.clear();
      Value.clear();
      ValueMode = false;
      Quoted = false;
      Id = 0;
    }
    AnsiString& Token() { return ValueMode ? Value : Name; }
  };

  // Bytes that end a run of plain token bytes: in a quoted string, the
  // closing quote and an escape; outside one, every byte with a meaning.
  static constexpr TJsonStops QuotedStops = MakeJsonStops("\"\\");
  static constexpr TJsonStops BareStops = MakeJsonStops("\"\\:=,[]{}\t\n\r ");

  // One entry per nesting level, reused by every object read at that level,
  // so token buffers are allocated once per level rather than per member.
  TEntry& EntryAt(Integer depth) {
    while (FEntries.size() <= static_cast<size_t>(depth)) FEntries.emplace_back();
    TEntry& e = FEntries[static_cast<size_t>(depth)];
    e.Reset();
    return e;
  }

  // Appends the plain bytes that follow in one step.
  void AddRun(TEntry& e, const TJsonStops& stops) {
    const char* p = FIn.Here();
    const char* end = p + FIn.Left();
    const char* q = p;
    while (q < end && !stops[static_cast<unsigned char>(*q)]) ++q;
    if (q == p) return;
    e.Token().append(p, static_cast<size_t>(q - p));
    FIn.Skip(q - p);
  }

  void AddByte(TXMLNodes& node, TEntry& e, int c) {
    AnsiString& token = e.Token();
    if (c != '\\') {
      token += static_cast<char>(c);
      return;
    }
    int next = FIn.Next();
    switch (next) {
      case -1: return;
      case 'n': token += '\n'; return;
      case 'r': token += '\r'; return;
      case 't': token += '\t'; return;
      case 'b': token += '\b'; return;
      case 'f': token += '\f'; return;
      case 'u': AddUnicode(node, token); return;
      default: token += static_cast<char>(next);
    }
  }

  // "\uXXXX": four hexadecimal digits or the escape is kept as written.
  void AddUnicode(TXMLNodes& node, AnsiString& token) {
    unsigned code = 0;
    const char* p = FIn.Here();
    if (FIn.Left() < 4 || std::from_chars(p, p + 4, code, 16).ptr != p + 4) {
      token += "\\u";
      return;
    }
    FIn.Skip(4);
    if (code == 0) return;
    if (node.HasFlag(xfUTF8)) {
      // Names and values of a UTF-8 tree are converted as a whole later.
      char buf[4];
      token.append(buf, static_cast<size_t>(plat::EncodeUtf8(code, buf)));
    } else {
      token += static_cast<char>(plat::UnicodeToCp1251(code));
    }
  }

  void OpenArray(TXMLNodes& node, TEntry& e, Integer depth) {
    CheckNodeDepth(depth + 1);
    TXMLNodes* child = node.CreateNode(e.Name.empty() ? AnsiString("items") : Converted(node, e.Name));
    child->IncludeFlag(xfGroup);
    Read(*child, false, depth + 1);
    e.Name.clear();
  }

  void OpenObject(TXMLNodes& node, TEntry& e, bool& topLevel, Integer depth) {
    if (e.Name == "\xEF\xBB\xBF") {
      node.IncludeFlag(xfUTF8);
      e.Name.clear();
      topLevel = false;
      return;
    }
    if (topLevel && e.Name.empty()) {
      topLevel = false;
      return;
    }
    topLevel = false;
    CheckNodeDepth(depth + 1);
    bool named = !e.Name.empty();
    AnsiString name = named ? Converted(node, e.Name) : AnsiString("item");
    TXMLNodes* child = node.CreateNode(name);
    Read(*child, false, depth + 1);
    if (named && name == "jsonData") return StoreRawData(node, child, e);
    if (!((FOptions & joPickList) && node.IsGroup() && TakeIdText(child, e))) e.Name.clear();
  }

  // "jsonData" holds a tree that the node keeps in its data stream.
  static void StoreRawData(TXMLNodes& node, TXMLNodes* child, TEntry& e) {
    TMemoryStream* data = node.GetData();
    data->Clear();
    child->SetParent(nullptr);
    child->SetName(AnsiString());
    child->SaveRawStream(data);
    data->SetPosition(0);
    plat::Free(child);
    node.IncludeFlag(xfRawData);
    e.Name.clear();
  }

  // An element {"id": n, "text": s} of a pick list becomes a bare item again.
  static bool TakeIdText(TXMLNodes* child, TEntry& e) {
    if (child->GetNodeCount() > 0) return false;
    Integer id = child->IndexOfName("id");
    Integer text = child->IndexOfName("text");
    if (id < 0 && text < 0) return false;
    e.Name.clear();
    if (id >= 0) {
      AnsiString v = child->GetValueFromIndex(id);
      std::from_chars(v.data(), v.data() + v.size(), e.Id);
    }
    if (text >= 0) e.Name = child->GetValueFromIndex(text);
    if (id >= 0 && text > id) --text;
    if (id >= 0) child->Delete(id);
    if (text >= 0) child->Delete(text);
    if (child->Count() == 0) plat::Free(child);
    return true;
  }

  static AnsiString Converted(const TXMLNodes& node, const AnsiString& s) {
    return node.HasFlag(xfUTF8) ? plat::Utf8ToAnsi(s) : s;
  }

  // Appends a token to an item being built, converted when the tree is UTF-8.
  static void AppendConverted(const TXMLNodes& node, AnsiString& out, std::string_view s) {
    if (node.HasFlag(xfUTF8))
      plat::AppendUtf8ToAnsi(out, s);
    else
      out.append(s);
  }

  // "name=value" (value may be empty) built once, in a string of its size.
  static AnsiString MemberItem(const TXMLNodes& node, std::string_view name, std::string_view value) {
    AnsiString item;
    item.reserve(name.size() + value.size() + 1);
    AppendConverted(node, item, name);
    item += '=';
    AppendConverted(node, item, value);
    return item;
  }

  void Commit(TXMLNodes& node, TEntry& e) {
    if (!e.Name.empty() && !e.Value.empty()) {
      CommitMember(node, e);
    } else if (!e.Name.empty()) {
      CommitName(node, e);
    } else if (e.Quoted && !e.ValueMode) {
      e.Items.Add(AnsiString());  // an explicit "" element
    }
    e.Reset();
  }

  void CommitMember(TXMLNodes& node, TEntry& e) {
    if (!e.Quoted && e.Value == "null") e.Value.clear();
    if (!e.Value.empty() && plat::AnsiSameText(e.Name, "RCDATA")) {
      AnsiString bytes = plat::DecodeBase64(e.Value);
      TMemoryStream* data = node.GetData();
      data->Seek(0, plat::soFromEnd);
      data->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
      data->SetPosition(0);
      return;
    }
    e.Items.Add(MemberItem(node, e.Name, e.Value));
  }

  void CommitName(TXMLNodes& node, TEntry& e) {
    bool nameQuoted = e.Quoted && !e.ValueMode;
    bool none = !nameQuoted && e.Name == "null";
    if (e.Id != 0 || (FOptions & joPickList)) {
      e.Items.Add(none ? AnsiString() : Converted(node, e.Name), static_cast<NativeInt>(e.Id));
    } else if (e.ValueMode) {
      e.Items.Add(MemberItem(node, none ? std::string_view() : std::string_view(e.Name), std::string_view()));
    } else {
      e.Items.Add(none ? AnsiString() : Converted(node, e.Name));
    }
  }

  TStreamCursor& FIn;
  Integer FOptions = 0;
  std::deque<TEntry> FEntries;
};

void TXMLNodes::LoadJSONNodes(TStream* Stream, Integer Options) {
  if (!Stream) {
    Clear();
    ClearNodes();
    return;
  }
  TStreamCursor in(Stream);
  bool topLevel = (Options & joIntoNode) && in.Position() == 0;
  ReadWholeOrNothing(*this, [&] { TJSONReader(in, Options).Read(*this, topLevel, 0); });
}

}  // namespace qrv
