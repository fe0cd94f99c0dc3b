// The raw binary form of a node (how trees cross module boundaries and reach
// smart clients), the CBT text form and the TXT dump. The raw and CBT
// readers take outside input: every count and length is checked against the
// bytes that are really there, and nesting is capped.
#include "XMLTree.h"
#include "XMLTreeInput.h"
#include "FormatText.h"
#include "Files.h"
#include "XMLTreeText.h"

#include <cstring>
#include <memory>

namespace qrv {

// ------------------------------------------------------------ raw writing

// Walks a tree once in the order of the form and hands every piece to a
// sink: one sink counts the bytes, one writes them into memory, one through
// a buffer into any stream. The same walk for all three keeps the count
// and the bytes in step.
class TRawWriter {
 public:
  template <class Sink>
  static void Emit(const TXMLNodes& node, Sink& out) {
    out.Fixed32(static_cast<Cardinal>(node.FFlags));
    out.String(node.FName);
    out.String(node.FContent);
    out.Fixed32(static_cast<Cardinal>(node.FTag));
    out.Fixed64(std::bit_cast<plat::UInt64>(node.FValue));
    TMemoryStream* data = node.DataOrNull();
    plat::Int64 size = data ? data->Size() : 0;
    out.Fixed32(static_cast<Cardinal>(size));
    if (size > 0) out.Bytes(static_cast<const char*>(data->Memory()), static_cast<size_t>(size));
    out.Fixed32(static_cast<Cardinal>(node.Count()));
    for (Integer i = 0; i < node.Count(); ++i) {
      out.String(node.ItemView(i));
      out.Fixed64(static_cast<plat::UInt64>(node.GetObjectValue(i)));
    }
    Integer kept = 0;
    for (Integer i = 0; i < node.GetNodeCount(); ++i)
      if (!node.GetNode(i)->HasFlag(xfTransient)) ++kept;
    out.Fixed32(static_cast<Cardinal>(kept));
    for (Integer i = 0; i < node.GetNodeCount(); ++i)
      if (!node.GetNode(i)->HasFlag(xfTransient)) Emit(*node.GetNode(i), out);
  }
};

namespace {

struct TRawSizer {
  plat::UInt64 Size = 0;
  void Fixed32(Cardinal) { Size += 4; }
  void Fixed64(plat::UInt64) { Size += 8; }
  void Bytes(const char*, size_t n) { Size += n; }
  void String(std::string_view s) { Size += 4 + s.size(); }
};

// Into memory sized beforehand by TRawSizer.
struct TRawMemoryOut {
  char* At = nullptr;
  void Fixed32(Cardinal v) {
    plat::StoreLE32(reinterpret_cast<plat::Byte*>(At), v);
    At += 4;
  }
  void Fixed64(plat::UInt64 v) {
    plat::StoreLE64(reinterpret_cast<plat::Byte*>(At), v);
    At += 8;
  }
  void Bytes(const char* p, size_t n) {
    std::memcpy(At, p, n);
    At += n;
  }
  void String(std::string_view s) {
    Fixed32(static_cast<Cardinal>(s.size()));
    Bytes(s.data(), s.size());
  }
};

// Through a buffer handed to the stream whenever it fills up; a block larger
// than the buffer goes to the stream on its own.
class TRawStreamOut {
 public:
  explicit TRawStreamOut(TStream* stream) : FStream(stream), FBuffer(new char[Capacity]) { FOut.At = FBuffer.get(); }

  void Fixed32(Cardinal v) {
    Room(4);
    FOut.Fixed32(v);
  }
  void Fixed64(plat::UInt64 v) {
    Room(8);
    FOut.Fixed64(v);
  }
  void Bytes(const char* p, size_t n) {
    if (n > Capacity) {
      Flush();
      FStream->WriteBuffer(p, static_cast<Integer>(n));
      return;
    }
    Room(n);
    FOut.Bytes(p, n);
  }
  void String(std::string_view s) {
    Fixed32(static_cast<Cardinal>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Flush() {
    size_t n = static_cast<size_t>(FOut.At - FBuffer.get());
    if (n > 0) FStream->WriteBuffer(FBuffer.get(), static_cast<Integer>(n));
    FOut.At = FBuffer.get();
  }

 private:
  static constexpr size_t Capacity = 64 * 1024;

  void Room(size_t n) {
    if (static_cast<size_t>(FBuffer.get() + Capacity - FOut.At) < n) Flush();
  }

  TStream* FStream = nullptr;
  std::unique_ptr<char[]> FBuffer;
  TRawMemoryOut FOut;
};

}  // namespace

// ------------------------------------------------------------ raw reading

class TRawReader {
 public:
  explicit TRawReader(TStreamCursor& in) : FIn(in) {}

  void Read(TXMLNodes& node, Integer depth) {
    node.ClearNodes();
    node.Clear();
    node.FFindProc = &TXMLNodes::LocateNode;
    node.FFlags = static_cast<Integer>(Fixed32());
    StringInto(node.FName);
    StringInto(node.FContent);
    node.FTag = static_cast<Integer>(Fixed32());
    node.FValue = std::bit_cast<double>(Fixed64());
    ReadData(node);
    ReadItems(node);
    ReadChildren(node, depth);
  }

 private:
  Cardinal Fixed32() {
    if (FIn.Left() < 4) return FIn.SkipToEnd(), 0;
    Cardinal v = plat::LoadLE32(reinterpret_cast<const plat::Byte*>(FIn.Here()));
    FIn.Skip(4);
    return v;
  }

  plat::UInt64 Fixed64() {
    if (FIn.Left() < 8) return FIn.SkipToEnd(), 0;
    plat::UInt64 v = plat::LoadLE64(reinterpret_cast<const plat::Byte*>(FIn.Here()));
    FIn.Skip(8);
    return v;
  }

  // A length past the end is cut to what is left.
  plat::Int64 Length() {
    Integer n = static_cast<Integer>(Fixed32());
    return n <= 0 ? 0 : std::min<plat::Int64>(n, FIn.Left());
  }

  AnsiString String() {
    AnsiString s;
    StringInto(s);
    return s;
  }

  // Reads a string into s, reusing its buffer.
  void StringInto(AnsiString& s) {
    if (FIn.Left() < 4) {
      FIn.SkipToEnd();
      FEndReached = true;
      s.clear();
      return;
    }
    plat::Int64 n = Length();
    s.assign(FIn.Here(), static_cast<size_t>(n));
    FIn.Skip(n);
  }

  void ReadData(TXMLNodes& node) {
    plat::Int64 size = Length();
    if (size < 1) return node.FreeData();
    TMemoryStream* data = node.GetData();
    data->Clear();
    data->WriteBuffer(FIn.Here(), static_cast<Integer>(size));
    data->SetPosition(0);
    FIn.Skip(size);
  }

  // Counts are signed on the wire: a count below 1 means nothing follows.
  Integer SignedCount() { return static_cast<Integer>(Fixed32()); }

  void ReadItems(TXMLNodes& node) {
    Integer count = SignedCount();
    FEndReached = false;
    // Room for every item at once, but never for more than the bytes left
    // can hold (an item takes at least 12): the count is outside input.
    if (count > 0) node.SetCapacity(node.Count() + static_cast<Integer>(std::min<plat::Int64>(count, FIn.Left() / 12)));
    for (Integer i = 0; i < count && !FEndReached; ++i) {
      AnsiString text = String();
      NativeInt slot = static_cast<NativeInt>(Fixed64());
      if (!FEndReached) node.AddObjectValue(std::move(text), slot);
    }
  }

  void ReadChildren(TXMLNodes& node, Integer depth) {
    Integer count = SignedCount();
    for (Integer i = 0; i < count && FIn.Left() > 4; ++i) {
      CheckNodeDepth(depth + 1);
      TXMLNodes* child = node.CreateNode(AnsiString());
      Read(*child, depth + 1);
    }
  }

  TStreamCursor& FIn;
  bool FEndReached = false;
};

// A memory stream is sized once and written in place: no buffer, no copy.
void TXMLNodes::SaveRawStream(TStream* Stream) const {
  if (!Stream) return;
  if (auto* memory = dynamic_cast<TMemoryStream*>(Stream)) {
    TRawSizer sizer;
    TRawWriter::Emit(*this, sizer);
    plat::Int64 at = memory->Position();
    plat::Int64 end = at + static_cast<plat::Int64>(sizer.Size);
    if (end > memory->Size()) memory->SetSize(end);
    TRawMemoryOut out{static_cast<char*>(memory->Memory()) + at};
    TRawWriter::Emit(*this, out);
    memory->SetPosition(end);
    return;
  }
  TRawStreamOut out(Stream);
  TRawWriter::Emit(*this, out);
  out.Flush();
}

void TXMLNodes::LoadRawStream(TStream* Stream) {
  if (!Stream) return;
  {
    TStreamCursor in(Stream);
    ReadWholeOrNothing(*this, [&] { TRawReader(in).Read(*this, 0); });
  }
  if (FParent && FParent->FNodes) {
    Integer index = FParent->FNodes->IndexOfNode(this);
    if (index >= 0) FParent->FNodes->Renamed(index);
  }
}

void TXMLNodes::SaveRawFile(const AnsiString& FileName) const {
  TMemoryStream stream;
  SaveRawStream(&stream);
  stream.SaveToFile(FileName);
}

void TXMLNodes::LoadRawFile(const AnsiString& FileName) {
  if (!plat::FileExists(FileName)) return Reset();
  TMemoryStream stream;
  stream.LoadFromFile(FileName);
  stream.SetPosition(0);
  LoadRawStream(&stream);
}

// ------------------------------------------------------------------- CBT

namespace {

const char* const CBTNameKey = "TNL@NAME";
const char* const CBTNoName = "(без имени)";

AnsiString QuoteCBT(std::string_view s) {
  AnsiString out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool IsPlaceholder(const AnsiString& item) { return item.size() == 1 && item[0] == NodePlaceholder; }

bool IsIntegerText(const AnsiString& s) { return plat::StrToIntDef(s, -17) != -17; }

void Join(AnsiString& pending, const AnsiString& item) {
  if (item.empty()) return;
  if (!pending.empty()) pending += ',';
  pending += item;
}

}  // namespace

class TCBTWriter {
 public:
  static void Write(const TXMLNodes& node, AnsiString& out) {
    if (node.HasFlag(xfBreakOpen)) out += "\r\n";
    out += '{';
    AnsiString pending;
    if (!node.NameFromList()) pending = QuoteCBT(AnsiString(CBTNameKey) + "=" + node.Name());
    Integer next = 0;
    bool childJustWritten = false;
    bool anyChild = false;
    for (Integer i = 0; i < node.Count(); ++i) {
      const AnsiString& item = node.Get(i);
      if (!IsPlaceholder(item)) {
        if (childJustWritten && pending.empty()) {
          pending = "," + QuoteCBT(item);
          childJustWritten = false;
        } else {
          Join(pending, QuoteCBT(item));
        }
        continue;
      }
      out += pending;
      if (next < node.GetNodeCount()) {
        if (!pending.empty() || childJustWritten) out += ',';
        Write(*node.GetNode(next++), out);
        childJustWritten = anyChild = true;
      }
      pending.clear();
    }
    out += pending;
    for (; next < node.GetNodeCount(); ++next) {
      if (!pending.empty() || anyChild) out += ',';
      Write(*node.GetNode(next), out);
      anyChild = true;
    }
    if (node.HasFlag(xfBreakClose)) out += "\r\n";
    out += '}';
  }
};

class TCBTReader {
 public:
  explicit TCBTReader(TStreamCursor& in) : FIn(in) {}

  void Read(TXMLNodes& node, bool outermost, Integer depth) {
    node.ClearNodes();
    AnsiString text;
    bool lineBreak = false;
    TXMLNodes* lastChild = nullptr;
    for (int c = FIn.Next(); c >= 0; c = FIn.Next()) {
      if (c == '\t') continue;
      if (c == '\n' || c == '\r') {
        lineBreak = true;
      } else if (c == '{') {
        // The comma before a child separates; it does not open an empty item.
        if (!text.empty() && text.back() == ',') text.pop_back();
        lastChild = ReadChild(node, lineBreak, depth);
        lineBreak = false;
      } else if (c == '}') {
        if (lineBreak) node.IncludeFlag(xfBreakClose);
        break;
      } else {
        if (c != ' ' && lastChild && !node.SortedNodes()) {
          if (!text.empty() && text.back() != ',') text += ',';
          text += NodePlaceholder;
          lastChild = nullptr;
        }
        text += static_cast<char>(c);
        if (c == '"') TakeQuotedRun(text);
      }
    }
    node.SetCommaText(text);
    BindPlaceholders(node);
    NameNode(node, outermost);
  }

 private:
  // Inside a quoted run every byte is data, braces and line breaks too. A
  // run counts only when it is closed the way the writer closes an item: by a
  // quote that is not doubled and is followed by what may follow an item. A
  // quote without such an end (text of a writer that does not double quotes)
  // is an ordinary byte, so it can neither take the closing brace as data nor
  // swallow the rest of the document.
  void TakeQuotedRun(AnsiString& text) {
    const char* begin = FIn.Here();
    if (begin < FPlainUntil) return;
    const char* end = begin + FIn.Left();
    for (const char* p = begin; p < end; ++p) {
      if (*p != '"') continue;
      if (p + 1 < end && p[1] == '"') {
        ++p;
        continue;
      }
      if (!EndsItem(p + 1, end)) {
        // The quotes up to here are ordinary too: looking ahead from each of
        // them again would make the reader quadratic.
        FPlainUntil = p;
        return;
      }
      text.append(begin, static_cast<size_t>(p + 1 - begin));
      FIn.Skip(p + 1 - begin);
      return;
    }
    FPlainUntil = end;
  }

  static bool EndsItem(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p == end || *p == ',' || *p == '{' || *p == '}' || *p == '\r' || *p == '\n';
  }

  TXMLNodes* ReadChild(TXMLNodes& node, bool lineBreak, Integer depth) {
    CheckNodeDepth(depth + 1);
    TXMLNodes* child = node.NewInstance(AnsiString(), nullptr);
    try {
      child->SetSortedNodes(node.SortedNodes());
      if (lineBreak) child->IncludeFlag(xfBreakOpen);
      Read(*child, false, depth + 1);
      node.InsertNode(child);
    } catch (...) {
      plat::Free(child);
      throw;
    }
    return child;
  }

  static void BindPlaceholders(TXMLNodes& node) {
    if (node.GetNodeCount() == 0 || node.SortedNodes()) return;
    Integer next = 0;
    for (Integer i = 0; i < node.Count() && next < node.GetNodeCount(); ++i)
      if (IsPlaceholder(node.Get(i))) node.PutObjectValue(i, reinterpret_cast<NativeInt>(node.GetNode(next++)));
  }

  static void NameNode(TXMLNodes& node, bool outermost) {
    AnsiString name;
    bool fromList = true;
    if (node.Count() > 0) {
      const AnsiString& first = node.Get(0);
      size_t eq = first.find('=');
      if (eq != AnsiString::npos && first.compare(0, eq, CBTNameKey) == 0) {
        name = first.substr(eq + 1);
        node.Delete(0);
        fromList = false;
      } else {
        name = PickName(node);
      }
    }
    if (name.empty()) {
      name = outermost ? "Root" : CBTNoName;
      fromList = true;
    }
    node.FName = name;
    node.SetNameFromList(fromList);
  }

  // The first non-empty item names the node; a number gives way to the
  // first later word.
  static AnsiString PickName(const TXMLNodes& node) {
    AnsiString name;
    for (Integer i = 0; i < node.Count(); ++i) {
      const AnsiString& item = node.Get(i);
      if (name.empty()) {
        name = item;
        continue;
      }
      if (!IsIntegerText(name)) break;
      if (!item.empty() && !IsIntegerText(item)) return item;
    }
    return name;
  }

  TStreamCursor& FIn;
  // Quotes before this point are ordinary bytes (see TakeQuotedRun).
  const char* FPlainUntil = nullptr;
};

void TXMLNodes::SaveCBTNodes(TStream* Stream) const {
  if (!Stream) return;
  AnsiString out;
  TCBTWriter::Write(*this, out);
  Stream->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

void TXMLNodes::LoadCBTNodes(TStream* Stream) {
  if (!Stream) return ClearNodes();
  TStreamCursor in(Stream);
  bool outermost = in.Position() == 0;
  if (outermost) {
    int c;
    do c = in.Next();
    while (c >= 0 && c != '{');
  }
  ReadWholeOrNothing(*this, [&] { TCBTReader(in).Read(*this, outermost, 0); });
  if (FParent && FParent->FNodes) {
    Integer index = FParent->FNodes->IndexOfNode(this);
    if (index >= 0) FParent->FNodes->Renamed(index);
  }
}

void TXMLNodes::LoadCBTText(const AnsiString& Text) {
  plat::TStringStream stream(Text);
  LoadCBTNodes(&stream);
}

// ------------------------------------------------------------------- TXT

void TXMLNodes::SaveTXTNodes(AnsiString& Text, Integer Margin) const {
  AnsiString indent(static_cast<size_t>(std::max(Margin, 0)), ' ');
  auto line = [&Text](const AnsiString& s) {
    if (!Text.empty()) Text += "\r\n";
    Text += s;
  };
  line(indent + "{" + FName);
  for (Integer i = 0; i < Count(); ++i) {
    AnsiString item = TrimAnsiStr(Get(i));
    if (!item.empty()) line(indent + "  " + item);
  }
  for (Integer i = 0; i < GetNodeCount(); ++i) GetNode(i)->SaveTXTNodes(Text, Margin + 2);
  line(indent + "}");
}

}  // namespace qrv
