// XML form of the node tree: a lenient scanner that reads what the writers
// produce, common XML and HTML-like text with unclosed elements, and the
// full writer with its layouts and the marking mode for mixed content.
#include "XMLTree.h"
#include "XMLTreeInput.h"
#include "XMLTreeText.h"
#include "Base64.h"
#include "Collation.h"
#include "CodePage.h"

#include <array>
#include <cstring>

namespace qrv {

namespace {

bool DeclaresUtf8(const TXMLNodes& node) { return plat::AnsiSameText(node.GetValue("encoding"), "utf-8"); }

bool StartsWith(const AnsiString& s, char c) { return !s.empty() && s[0] == c; }

// A table of the bytes that end a run of plain bytes in a reader.
using TXmlStops = std::array<bool, 256>;
constexpr TXmlStops MakeXmlStops(std::string_view bytes) {
  TXmlStops t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

}  // namespace

// ------------------------------------------------------------------ reader

class TXMLReader {
 public:
  TXMLReader(TStreamCursor& in, bool marking, TXMLNodes* top) : FIn(in), FMarking(marking), FTop(top) {}

  void Read(TXMLNodes& node, bool topLevel, Integer depth) {
    bool topCall = topLevel;
    node.ClearNodes();
    node.FFindProc = &TXMLNodes::LocateNode;
    if (topLevel) node.FFlags = 0;
    while (!node.HasFlag(xfClosed)) {
      int c = FIn.Next();
      if (c < 0) break;
      FDepth = depth;
      if (c == '<')
        ReadMarkup(node, topLevel, depth);
      else if (!node.FName.empty())
        AddContent(node, c);
      else
        SkipTo('<');  // text before the first element belongs to no node
    }
    FinishContent(node);
    if (topCall && node.HasFlag(xfUTF8)) ConvertNames(node);
  }

 private:
  struct TTag {
    AnsiString Name;
    bool NameDone = false;
    AnsiString AttrName;
    AnsiString AttrValue;
    bool ValueMode = false;
    bool SelfClosed = false;
    TXMLNodes* Element = nullptr;  // the node this start tag made or named
    bool MadeChild = false;
    TPendingItems Attributes;  // handed to Element when the tag ends
  };

  // Bytes that end a run copied as it is: every byte the scanner treats on
  // its own in that place.
  static constexpr TXmlStops QuotedStops = MakeXmlStops("\"&");
  static constexpr TXmlStops NameStops = MakeXmlStops(" \t\n\r,>/");
  static constexpr TXmlStops BareStops = MakeXmlStops(" \t\n\r,>/?=\"");
  static constexpr TXmlStops TextStops = MakeXmlStops("<&");

  // One tag is read at a time (a child's content is read only after its
  // start tag is done), so every tag reuses the buffers of FTag.
  TTag& FreshTag() {
    FTag.Name.clear();
    FTag.NameDone = false;
    FTag.AttrName.clear();
    FTag.AttrValue.clear();
    FTag.ValueMode = false;
    FTag.SelfClosed = false;
    FTag.Element = nullptr;
    FTag.MadeChild = false;
    return FTag;
  }

  void ReadMarkup(TXMLNodes& node, bool& topLevel, Integer depth) {
    int c = FIn.Next();
    if (c < 0) return;
    if (c == '!') return ReadSection(node);
    if (c == '/') return ReadEndTag(node);
    TTag& tag = FreshTag();
    tag.Name += static_cast<char>(c);
    ReadTag(node, tag, topLevel, true);
    if (!tag.MadeChild || tag.Element->FName.empty()) return;
    TXMLNodes* child = tag.Element;
    if (StartsWith(child->FName, '?')) {
      if (DeclaresUtf8(*child)) node.IncludeFlag(xfUTF8);
      return;
    }
    if (!tag.SelfClosed) Read(*child, false, depth + 1);
  }

  void ReadEndTag(TXMLNodes& node) {
    TTag& tag = FreshTag();
    bool topLevel = false;
    ReadTag(node, tag, topLevel, false);
    CloseUpTo(node, tag.Name);
  }

  // Appends the bytes from the cursor up to the first of the stops (not
  // included) and answers the last byte appended, or `last` when none was.
  int AppendRun(AnsiString& out, const TXmlStops& stops, int last) {
    const char* p = FIn.Here();
    const char* end = p + FIn.Left();
    const char* q = p;
    while (q < end && !stops[static_cast<unsigned char>(*q)]) ++q;
    if (q == p) return last;
    out.append(p, static_cast<size_t>(q - p));
    FIn.Skip(q - p);
    return static_cast<unsigned char>(q[-1]);
  }

  void SkipTo(char stop) {
    const char* p = FIn.Here();
    const void* hit = std::memchr(p, stop, static_cast<size_t>(FIn.Left()));
    if (hit)
      FIn.Skip(static_cast<const char*>(hit) - p);
    else
      FIn.SkipToEnd();
  }

  // Reads the rest of a tag after "<" (and "/"); a start tag makes its element.
  void ReadTag(TXMLNodes& node, TTag& tag, bool& topLevel, bool start) {
    bool quoted = false;
    int prev = 0;
    for (int c = FIn.Next(); c >= 0; prev = c, c = FIn.Next()) {
      if (quoted) {
        if (c == '"') {
          quoted = false;
          CommitAttribute(node, tag, topLevel, start);
        } else if (c == '&') {
          tag.AttrValue += ReadReference(false);
        } else {
          tag.AttrValue += static_cast<char>(c);
          c = AppendRun(tag.AttrValue, QuotedStops, c);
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
          if (start) MakeElement(node, tag, topLevel);
        } else if (c != '/') {
          tag.Name += static_cast<char>(c);
          c = AppendRun(tag.Name, NameStops, c);
        }
        continue;
      }
      if ((c == '/' || c == '?') && FIn.Peek() == '>') continue;  // "/>" and "?>" close the tag
      if (c == '=') {
        tag.ValueMode = true;
      } else if (c == '"') {
        if (tag.ValueMode) quoted = true;
      } else if (IsXmlBlank(c) || c == ',') {
        if (tag.ValueMode) CommitAttribute(node, tag, topLevel, start);
      } else if (tag.ValueMode) {
        tag.AttrValue += static_cast<char>(c);
        c = AppendRun(tag.AttrValue, BareStops, c);
      } else {
        tag.AttrName += static_cast<char>(c);
        c = AppendRun(tag.AttrName, BareStops, c);
      }
    }
    if (start && !tag.Element) MakeElement(node, tag, topLevel);
    if (tag.ValueMode || !tag.AttrName.empty()) CommitAttribute(node, tag, topLevel, start);
    if (tag.Element) tag.Attributes.MoveInto(*tag.Element);
  }

  void MakeElement(TXMLNodes& node, TTag& tag, bool& topLevel) {
    if (topLevel && node.FName.empty()) {
      node.FName = tag.Name;
      tag.Element = &node;
      topLevel = false;
      if (StartsWith(tag.Name, '?')) FNamedByDeclaration = &node;
      return;
    }
    CheckNodeDepth(FDepth + 1);
    if (FMarking && !topLevel) node.FContent += NodePlaceholder;
    tag.Element = node.NewInstance(tag.Name, &node);
    tag.MadeChild = true;
  }

  void CommitAttribute(TXMLNodes& node, TTag& tag, bool& topLevel, bool start) {
    if (start && !tag.AttrName.empty()) {
      if (!tag.Element) MakeElement(node, tag, topLevel);
      // The item is built once, in a string of its size.
      bool utf8 = node.HasFlag(xfUTF8);
      AnsiString item;
      item.reserve(tag.AttrName.size() + tag.AttrValue.size() + 1);
      if (utf8 && IsUtf8String(tag.AttrName))
        plat::AppendUtf8ToAnsi(item, tag.AttrName);
      else
        item += tag.AttrName;
      item += '=';
      if (utf8)
        plat::AppendUtf8ToAnsi(item, tag.AttrValue);
      else
        item += tag.AttrValue;
      // The declaration's encoding counts from the attribute that names it.
      if (tag.Element == FNamedByDeclaration) {
        tag.Element->Add(std::move(item));
        if (DeclaresUtf8(*tag.Element)) tag.Element->IncludeFlag(xfUTF8);
      } else {
        tag.Attributes.Add(std::move(item));
      }
    }
    tag.AttrName.clear();
    tag.AttrValue.clear();
    tag.ValueMode = false;
  }

  // "&name;" -> the character; anything that is not a known reference stays
  // as written. In marking mode content keeps its references escaped.
  AnsiString ReadReference(bool reescape) {
    AnsiString name;
    while (name.size() < 12) {
      int c = FIn.Peek();
      if (c < 0 || !(std::isalnum(c) || c == '#' || c == '$')) break;
      name += static_cast<char>(FIn.Next());
    }
    if (FIn.Peek() != ';') return "&" + name;
    FIn.Next();
    char ch = AmpersandToChar(name);
    if (ch == 0) return "&" + name + ";";
    if (reescape) return "&" + CharToAmpersand(ch) + ";";
    return AnsiString(1, ch);
  }

  void AddContent(TXMLNodes& node, int c) {
    if (node.FContent.empty()) {
      if (IsXmlBlank(c)) return;
      // Text up to the next tag is most often the whole content: room for
      // it at once, so references inside it do not make it grow in steps.
      const void* tag = std::memchr(FIn.Here(), '<', static_cast<size_t>(FIn.Left()));
      node.FContent.reserve(tag ? static_cast<size_t>(static_cast<const char*>(tag) - FIn.Here()) + 1 : 0);
    }
    if (c == '&')
      return static_cast<void>(node.FContent += ReadReference(FMarking));
    node.FContent += static_cast<char>(c);
    AppendRun(node.FContent, TextStops, c);
  }

  void FinishContent(TXMLNodes& node) {
    AnsiString& s = node.FContent;
    size_t last = s.find_last_not_of(" \t\r\n");
    if (last != AnsiString::npos) s.erase(last + 1);
    if (node.HasFlag(xfUTF8) && !s.empty() && IsUtf8String(s)) plat::Utf8ToAnsiInPlace(s);
  }

  // "<![": CDATA is raw text up to the first "]]>"; XDATA nests "<![" ... "]]>";
  // "<![DSIZE:n]>" only marks a data stream.
  void ReadSection(TXMLNodes& node) {
    if (FIn.Peek() != '[') return ReadComment(node);
    FIn.Next();
    AnsiString keyword;
    int c = FIn.Next();
    while (c >= 0 && c != '[' && c != ']' && c != '>') {
      keyword += static_cast<char>(c);
      c = FIn.Next();
    }
    TMemoryStream* data = node.GetData();
    data->Seek(0, plat::soFromEnd);
    if (c == '[') CopySection(*data, plat::AnsiSameText(keyword, "XDATA"));
    if (c == ']') SkipPast('>');
    data->SetPosition(0);
  }

  void CopySection(TMemoryStream& data, bool nested) {
    const char* start = FIn.Here();
    Integer depth = 1;
    while (!FIn.AtEnd()) {
      std::string_view rest(FIn.Here(), static_cast<size_t>(FIn.Left()));
      if (rest.starts_with("]]>")) {
        if (--depth == 0) break;
        FIn.Skip(3);
      } else if (nested && rest.starts_with("<![")) {
        ++depth;
        FIn.Skip(3);
      } else {
        FIn.Skip(1);
      }
    }
    data.WriteBuffer(start, static_cast<Integer>(FIn.Here() - start));
    FIn.Skip(3);
  }

  void SkipPast(char end) {
    int c;
    do c = FIn.Next();
    while (c >= 0 && c != end);
  }

  // "<!-- ... -->" ends at "-->"; "<!DOCTYPE ...>" at the first ">".
  void ReadComment(TXMLNodes& node) {
    AnsiString text;
    bool comment = FIn.Left() >= 2 && FIn.Here()[0] == '-' && FIn.Here()[1] == '-';
    for (int c = FIn.Next(); c >= 0; c = FIn.Next()) {
      if (c == '>' && (!comment || (text.size() >= 4 && text.ends_with("--")))) break;
      text += static_cast<char>(c);
    }
    if (text.empty()) return;
    CheckNodeDepth(FDepth + 1);
    TXMLNodes* section = new TXMLNodes("!", &node);
    section->FContent = std::move(text);
  }

  // An end tag closes the nearest open element of its name, and every
  // element left open inside it: those become its children, and so do
  // their children (HTML's unclosed tags). A child list moves in one step:
  // moving child by child shifts the rest of the old list each time, which
  // made a long list quadratic. In marking mode the lifted children take
  // their position markers along, so none is left behind as a stray byte.
  void CloseUpTo(TXMLNodes& node, const AnsiString& name) {
    TXMLNodes* closed = &node;
    while (closed && !plat::AnsiSameText(closed->FName, name)) closed = closed == FTop ? nullptr : closed->FParent;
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
    AnsiString& text = from.FContent;
    size_t before = text.size();
    std::erase(text, NodePlaceholder);
    to.FContent.append(before - text.size(), NodePlaceholder);
  }

  static bool HasHighByte(std::string_view s) { return plat::AsciiRunLength(s.data(), s.size()) < s.size(); }

  // An ASCII name reads the same in both code pages: only others convert.
  static void ConvertNames(TXMLNodes& node) {
    if (HasHighByte(node.FName)) {
      AnsiString name = FromUtf8IfValid(node.FName);
      if (name != node.FName) node.SetName(name);
    }
    for (Integer i = 0; i < node.GetNodeCount(); ++i)
      if (node.GetNode(i)->HasFlag(xfUTF8)) ConvertNames(*node.GetNode(i));
  }

  TStreamCursor& FIn;
  bool FMarking = false;
  TXMLNodes* FTop = nullptr;
  TTag FTag;
  TXMLNodes* FNamedByDeclaration = nullptr;
  // Levels below the reading node of the node being read now.
  Integer FDepth = 0;
};

void TXMLNodes::LoadXMLNodes(TStream* Stream, bool Marking, NativeInt Handle) {
  if (!Stream) return;
  TStreamCursor in(Stream);
  bool topLevel = in.Position() == 0;
  ReadWholeOrNothing(*this, [&] { TXMLReader(in, Marking, this).Read(*this, topLevel, 0); });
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
  TXMLWriter(AnsiString& text, bool& inUTF8, bool marking) : FOut(text), FUTF8(inUTF8), FMarking(marking) {}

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
  static Integer ChildCount(const TXMLNodes& node) { return node.FNodes ? node.FNodes->Count() : 0; }
  static TXMLNodes* Child(const TXMLNodes& node, Integer i) { return node.FNodes->At(i); }

  void Write(TXMLNodes& node, Integer margin) {
    const TLayout layout = MakeLayout(margin);
    if (node.FName == "!") {
      BeginLine(layout);
      FOut.Put("<!");
      FOut.Put(node.FContent);
      FOut.Put('>');
      return;
    }
    bool hasChildren = ChildCount(node) > 0;
    if (hasChildren || !node.FContent.empty() || node.HasData()) return WriteElement(node, margin, layout);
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
    if (!FOut.Empty()) FOut.Put(FBreak);
    FOut.PutRun(layout.Unit, static_cast<size_t>(layout.Level) * layout.UnitWidth);
  }

  void Escaped(std::string_view s, unsigned set) { PutEscaped(FOut, s, set, FUTF8); }

  void WriteDeclaration(const TXMLNodes& node, const TLayout& layout) {
    BeginLine(layout);
    WriteOpen(node);
    FOut.Put("?>");
    if (DeclaresUtf8(node)) FUTF8 = true;
  }

  // "<name" and the attributes.
  void WriteOpen(const TXMLNodes& node) {
    FOut.Put('<');
    Escaped(node.FName, esName);
    WriteAttributes(node);
  }

  // "</name>".
  void WriteClose(const TXMLNodes& node) {
    FOut.Put("</");
    Escaped(node.FName, esName);
    FOut.Put('>');
  }

  void WriteAttributes(const TXMLNodes& node) {
    for (const TAnsiStrItem& entry : node.Items()) {
      std::string_view item = TrimmedView(entry.FString);
      FOut.Put(' ');
      size_t eq = NameEnd(item);
      if (eq != item.size()) {
        Escaped(item.substr(0, eq), esName);
        FOut.Put("=\"");
        Escaped(item.substr(eq + 1), esValue);
        FOut.Put('"');
        continue;
      }
      FOut.Put('"');
      Escaped(item, esValue);
      if (entry.FObject != 0) Escaped(NodePlaceholder + std::to_string(entry.FObject), esValue);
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
    if (node.FContent.empty()) return;
    if (ChildCount(node) == 0) return Escaped(node.FContent, FMarking ? 0 : esContent);
    BeginLine(layout);
    FOut.Put("  ");
    if (!placing) return Escaped(node.FContent, esContent);
    // Markers are found in the stored text, before any conversion.
    std::string_view content = node.FContent;
    Integer next = 0;
    size_t start = 0;
    for (size_t p = content.find(NodePlaceholder); p != std::string_view::npos;
         p = content.find(NodePlaceholder, p + 1)) {
      Escaped(content.substr(start, p - start), 0);
      start = p + 1;
      TXMLNodes* child = NextUnplaced(node, next);
      if (!child) continue;
      Write(*child, margin);
      FBreak = layout.Break;
      child->IncludeFlag(xfBreakOpen);
    }
    Escaped(content.substr(start), 0);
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
    Text += indent + "<!" + FContent + ">";
    return;
  }
  bool hasChildren = GetNodeCount() > 0;
  if (!hasChildren && FContent.empty() && !HasData()) {
    if (!FName.empty()) Text += indent + "<" + FName + DumpAttributes(*this) + (StartsWith(FName, '?') ? "?>" : "/>");
    return;
  }
  if (!FName.empty()) Text += indent + "<" + FName + DumpAttributes(*this) + ">";
  for (Integer i = 0; i < GetNodeCount(); ++i) GetNode(i)->SaveXMLDump(Text, Margin + 1);
  if (HasData()) {
    if (HasFlag(xfRawData)) {
      TXMLNodes temp;
      FData->SetPosition(0);
      temp.LoadRawStream(FData.get());
      if (temp.Name().empty()) temp.SetName("Data");
      AnsiString inner;
      temp.SaveXMLDump(inner, Margin + 1);
      Text += "<![XDATA[" + inner + "]]>";
    } else {
      bool utf8 = false;
      Text += TXMLWriter::DataText(*this, utf8);
    }
  } else {
    Text += indent + FContent;
  }
  if (!FName.empty()) Text += (hasChildren ? "\r\n" : "") + indent + "</" + FName + ">";
}

}  // namespace qrv
