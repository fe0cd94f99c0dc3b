// JSON form of the node tree: the writer GetJSONString and the lenient
// reader LoadJSONNodes.
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "XMLTreeInput.h"
#include "XMLTreeText.h"
#include "Base64.h"
#include "CodePage.h"
#include "Collation.h"

#include <charconv>

namespace qrv {

// ------------------------------------------------------------ string helpers

void AppendWebChars(AnsiString& out, std::string_view s) {
  static const char Hex[] = "0123456789ABCDEF";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      out += "\\u00";
      out += Hex[u >> 4];
      out += Hex[u & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
}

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

class TJSONWriter {
 public:
  TJSONWriter(Integer options, bool utf8) : FOptions(options), FUtf8(utf8) {}

  AnsiString Write(const TXMLNodes& node) const {
    TMembers members(FOptions & joLayout, node.GetLevel());
    if (node.HasFlag(xfPickList))
      WritePickList(node, members);
    else
      WriteOwn(node, members);
    AnsiString items;
    for (Integer i = 0; i < node.GetNodeCount(); ++i) WriteChild(node, *node.GetNode(i), members, items);
    if (node.IsGroup()) return "[" + members.Text + "]";
    if (!items.empty()) members.Add("\"items\":[" + items + "]");
    if ((FOptions & joLayout) && !members.Text.empty())
      return "{" + members.Text + "\r\n" + AnsiString(static_cast<size_t>(node.GetLevel()) * 2, ' ') + "}";
    return "{" + members.Text + "}";
  }

 private:
  struct TMembers {
    TMembers(bool layout, Integer level) : Layout(layout), Level(level) {}
    void Add(const AnsiString& part) {
      if (part.empty()) return;
      if (!Text.empty()) Text += ',';
      if (Layout) Text += "\r\n" + AnsiString(static_cast<size_t>(Level + 1) * 2, ' ');
      Text += part;
    }
    bool Layout = false;
    Integer Level = 0;
    AnsiString Text;
  };

  // A quoted string in the document's one encoding.
  AnsiString Quoted(std::string_view s) const {
    AnsiString out = "\"";
    if (FUtf8) {
      AnsiString utf8;
      AppendUtf8(utf8, s);
      AppendWebChars(out, utf8);
    } else {
      AppendWebChars(out, s);
    }
    out += '"';
    return out;
  }

  AnsiString MemberName(const AnsiString& name) const {
    if (!(FOptions & joCamelCase)) return Quoted(name);
    AnsiString folded = name;
    CheckCamelCase(folded);
    return Quoted(folded);
  }

  AnsiString IdText(NativeInt id, const AnsiString& text) const {
    AnsiString out = "{\"id\":\"" + std::to_string(id) + "\"";
    if (!text.empty()) out += ",\"text\":" + Quoted(text);
    return out + "}";
  }

  void WritePickList(const TXMLNodes& node, TMembers& members) const {
    for (Integer i = 0; i < node.Count(); ++i) {
      NativeInt id = node.GetObjectValue(i);
      members.Add(id != 0 ? IdText(id, node.Get(i)) : Quoted(node.Get(i)));
    }
  }

  AnsiString Value(const AnsiString& value) const {
    if (value == "true" || value == "false") return value;
    if ((FOptions & joLayout) && IsPlainInteger(value)) return value;
    return Quoted(value);
  }

  void WriteOwn(const TXMLNodes& node, TMembers& members) const {
    bool group = node.IsGroup();
    for (Integer i = 0; i < node.Count(); ++i) {
      const AnsiString& item = node.Get(i);
      size_t eq = item.find('=');
      AnsiString part;
      if (item.empty()) {
        if (group) part = "\"\"";
      } else if (eq != AnsiString::npos) {
        part = MemberName(item.substr(0, eq)) + ":" + Value(item.substr(eq + 1));
        if (group) part = "{" + part + "}";
      } else {
        NativeInt id = node.GetObjectValue(i);
        part = id != 0 ? IdText(id, item) : Quoted(item);
        if (!group) part = "\"item" + std::to_string(i) + "\":" + part;
      }
      members.Add(part);
    }
    if (!node.Content().empty()) members.Add("\"content\":" + Quoted(node.Content()));
    if (node.HasData()) members.Add(DataMember(node));
  }

  AnsiString DataMember(const TXMLNodes& node) const {
    TMemoryStream* data = node.DataOrNull();
    if (node.HasFlag(xfRawData)) {
      TXMLNodes temp;
      data->SetPosition(0);
      temp.LoadRawStream(data);
      return "\"jsonData\":" + TJSONWriter(FOptions, FUtf8).Write(temp);
    }
    AnsiString base64 = plat::EncodeBase64(data->Memory(), static_cast<size_t>(data->Size()));
    std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
    return "\"RCDATA\":\"" + base64 + "\"";
  }

  void WriteChild(const TXMLNodes& node, const TXMLNodes& child, TMembers& members, AnsiString& items) const {
    AnsiString json = Write(child);
    if (node.IsGroup()) return members.Add(json);
    if (child.Name() == "item") {
      if (!items.empty()) items += ',';
      items += json;
      return;
    }
    members.Add(MemberName(child.Name()) + ":" + json);
  }

  Integer FOptions = 0;
  bool FUtf8 = false;
};

AnsiString TXMLNodes::GetJSONString(Integer Options) const {
  return TJSONWriter(Options, HasFlag(xfUTF8)).Write(*this);
}

// ------------------------------------------------------------------ reader

class TJSONReader {
 public:
  TJSONReader(TStreamCursor& in, Integer options) : FIn(in), FOptions(options) {}

  void Read(TXMLNodes& node, bool topLevel, Integer depth) {
    node.Clear();
    node.ClearNodes();
    node.FFindProc = &TXMLNodes::LocateNode;
    TEntry e;
    bool quoting = false;
    for (int c = FIn.Next(); c >= 0; c = FIn.Next()) {
      if (quoting) {
        if (c == '"') {
          quoting = false;
          e.Quoted = true;
        } else {
          AddByte(node, e, c);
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
        default: AddByte(node, e, c);
      }
    }
    Commit(node, e);
  }

 private:
  struct TEntry {
    AnsiString Name;
    AnsiString Value;
    bool ValueMode = false;
    bool Quoted = false;
    Int64 Id = 0;
    void Reset() { *this = TEntry(); }
    AnsiString& Token() { return ValueMode ? Value : Name; }
  };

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

  bool AtDepthLimit(Integer depth) const { return depth + 1 >= MaxNodeDepth; }

  void OpenArray(TXMLNodes& node, TEntry& e, Integer depth) {
    if (AtDepthLimit(depth)) return;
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
    if (AtDepthLimit(depth)) return;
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

  void Commit(TXMLNodes& node, TEntry& e) {
    if (!e.Name.empty() && !e.Value.empty()) {
      CommitMember(node, e);
    } else if (!e.Name.empty()) {
      CommitName(node, e);
    } else if (e.Quoted && !e.ValueMode) {
      node.Add(AnsiString());  // an explicit "" element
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
    node.Add(Converted(node, e.Name) + "=" + Converted(node, e.Value));
  }

  void CommitName(TXMLNodes& node, TEntry& e) {
    bool nameQuoted = e.Quoted && !e.ValueMode;
    AnsiString name = (!nameQuoted && e.Name == "null") ? AnsiString() : Converted(node, e.Name);
    if (e.Id != 0 || (FOptions & joPickList)) {
      node.AddObjectValue(name, static_cast<NativeInt>(e.Id));
    } else if (e.ValueMode) {
      node.Add(name + "=");
    } else {
      node.Add(name);
    }
  }

  TStreamCursor& FIn;
  Integer FOptions = 0;
};

void TXMLNodes::LoadJSONNodes(TStream* Stream, Integer Options) {
  if (!Stream) {
    Clear();
    ClearNodes();
    return;
  }
  TStreamCursor in(Stream);
  bool topLevel = (Options & joIntoNode) && in.Position() == 0;
  TJSONReader(in, Options).Read(*this, topLevel, 0);
}

}  // namespace qrv
