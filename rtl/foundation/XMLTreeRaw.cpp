// The raw binary form of a node (how trees cross module boundaries and reach
// smart clients), the CBT text form and the TXT dump. The raw and CBT
// readers take outside input: every count and length is checked against the
// bytes that are really there, and nesting is capped.
#include "XMLTree.h"
#include "XMLTreeInput.h"
#include "FormatText.h"
#include "Files.h"
#include "XMLTreeText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace qrv {

// ------------------------------------------------------------ raw writing

namespace {

// Fixed-size values of the form are little-endian; on such a machine they
// are one load or store each.
template <class T>
void PutLE(char* p, T v) {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(p, &v, sizeof v);
  else if constexpr (sizeof v == 4)
    plat::StoreLE32(reinterpret_cast<plat::Byte*>(p), v);
  else
    plat::StoreLE64(reinterpret_cast<plat::Byte*>(p), v);
}

template <class T>
T GetLE(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else if constexpr (sizeof(T) == 4) {
    return plat::LoadLE32(reinterpret_cast<const plat::Byte*>(p));
  } else {
    return plat::LoadLE64(reinterpret_cast<const plat::Byte*>(p));
  }
}

// Most strings of a tree are short: copied by a few overlapping moves of
// fixed size instead of a call to the general copy.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n > 32) return static_cast<void>(std::memcpy(to, from, n));
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Stores pieces at a moving pointer the caller keeps room for.
struct TRawMemoryOut {
  static constexpr bool GoesBack = false;
  char* At = nullptr;
  void Fixed32(Cardinal v) {
    PutLE(At, v);
    At += 4;
  }
  void Fixed64(plat::UInt64 v) {
    PutLE(At, v);
    At += 8;
  }
  void Bytes(const char* p, size_t n) {
    CopyBytes(At, p, n);
    At += n;
  }
  void String(std::string_view s) {
    Fixed32(static_cast<Cardinal>(s.size()));
    Bytes(s.data(), s.size());
  }
};

}  // namespace

// Walks a tree once in the order of the form and hands every piece to a
// sink: one writes straight into a memory stream, one through a buffer into
// any stream, one into a block the other two handed out. A sink that can go back (the memory
// stream) writes the count of children after them: each child is looked at
// once, not once to count it and again to write it.
class TRawWriter {
 public:
  // A node's own part (everything before its children) goes in one block
  // when the sink can take it: one check for room, and the pieces stored
  // from a pointer the compiler keeps in a register.
  template <class Sink>
  static void Emit(const TXMLNodes& node, Sink& out) {
    size_t size = OwnPartSize(node);
    if (size <= Sink::MaxBlock) {
      TRawMemoryOut block{out.Take(size)};
      EmitOwnPart(node, block);
      out.Done(block.At);
    } else {
      EmitOwnPart(node, out);
    }
    EmitChildren(node, out);
  }

 private:
  static plat::Int64 DataSize(const TXMLNodes& node) {
    TMemoryStream* data = node.DataOrNull();
    return data ? data->Size() : 0;
  }

  static size_t OwnPartSize(const TXMLNodes& node) {
    size_t size = 4 + 4 + node.FName.size() + 4 + node.FContent.size() + 4 + 8 + 4 +
                  static_cast<size_t>(DataSize(node)) + 4;
    for (const TAnsiStrItem& item : node.Items()) size += 4 + item.FString.size() + 8;
    return size;
  }

  template <class Sink>
  static void EmitOwnPart(const TXMLNodes& node, Sink& out) {
    out.Fixed32(static_cast<Cardinal>(node.FFlags));
    out.String(node.FName);
    out.String(node.FContent);
    out.Fixed32(static_cast<Cardinal>(node.FTag));
    out.Fixed64(std::bit_cast<plat::UInt64>(node.FValue));
    TMemoryStream* data = node.DataOrNull();
    plat::Int64 size = data ? data->Size() : 0;
    out.Fixed32(static_cast<Cardinal>(size));
    if (size > 0) out.Bytes(static_cast<const char*>(data->Memory()), static_cast<size_t>(size));
    auto items = node.Items();
    out.Fixed32(static_cast<Cardinal>(items.size()));
    for (const TAnsiStrItem& item : items) {
      out.String(item.FString);
      out.Fixed64(static_cast<plat::UInt64>(item.FObject));
    }
  }

  static bool Kept(const TXMLNodes* child) { return !child->HasFlag(xfTransient); }

  template <class Sink>
  static void EmitChildren(const TXMLNodes& node, Sink& out) {
    if (!node.FNodes) return out.Fixed32(0);
    const TXMLNodeList& children = *node.FNodes;
    if constexpr (Sink::GoesBack) {
      size_t at = out.Mark();
      out.Fixed32(0);
      Cardinal kept = 0;
      for (Integer i = 0; i < children.Count(); ++i) {
        PrefetchAhead<TXMLNodes>(children, i);
        if (!Kept(children.At(i))) continue;
        ++kept;
        Emit(*children.At(i), out);
      }
      out.Patch32(at, kept);
    } else {
      Cardinal kept = 0;
      for (Integer i = 0; i < children.Count(); ++i) kept += Kept(children.At(i)) ? 1 : 0;
      out.Fixed32(kept);
      for (Integer i = 0; i < children.Count(); ++i)
        if (Kept(children.At(i))) Emit(*children.At(i), out);
    }
  }
};

namespace {

// Straight into a memory stream from its position, growing it a step at a
// time: the stream's new bytes are cleared a step ahead of the writing, so
// they are still in the cache when written, and nothing is walked twice.
class TRawGrowingOut {
 public:
  static constexpr bool GoesBack = true;
  static constexpr size_t MaxBlock = SIZE_MAX;

  explicit TRawGrowingOut(TMemoryStream& stream)
      : FStream(stream), FOldSize(stream.Size()) {
    // A position past the end leaves a gap of zero bytes, as a write would.
    plat::Int64 at = stream.Position();
    if (at > FOldSize) stream.SetSize(at);
    Rebase(static_cast<size_t>(at));
  }

  void Fixed32(Cardinal v) {
    Room(4);
    FOut.Fixed32(v);
  }
  void Fixed64(plat::UInt64 v) {
    Room(8);
    FOut.Fixed64(v);
  }
  void Bytes(const char* p, size_t n) {
    Room(n);
    FOut.Bytes(p, n);
  }
  void String(std::string_view s) {
    Room(4 + s.size());
    FOut.String(s);
  }
  // Room for n bytes in one block: where they go; Done takes their end.
  char* Take(size_t n) {
    Room(n);
    return FOut.At;
  }
  void Done(char* end) { FOut.At = end; }
  // Offset of the next byte in the stream, for Patch32.
  size_t Mark() const { return static_cast<size_t>(FOut.At - FBase); }
  void Patch32(size_t at, Cardinal v) { PutLE(FBase + at, v); }

  // Cuts what was cleared ahead and leaves the position after the tree;
  // bytes the stream had past the tree stay.
  void Finish() {
    plat::Int64 end = static_cast<plat::Int64>(Mark());
    FStream.SetSize(std::max(end, FOldSize));
    FStream.SetPosition(end);
  }

 private:
  static constexpr size_t Step = 64 * 1024;

  void Room(size_t n) {
    if (static_cast<size_t>(FEnd - FOut.At) < n) Grow(n);
  }
  void Grow(size_t n) {
    size_t at = Mark();
    FStream.SetSize(static_cast<plat::Int64>(at + std::max(n, Step)));
    Rebase(at);
  }
  void Rebase(size_t at) {
    FBase = static_cast<char*>(FStream.Memory());
    FOut.At = FBase + at;
    FEnd = FBase + FStream.Size();
  }

  TMemoryStream& FStream;
  plat::Int64 FOldSize = 0;
  char* FBase = nullptr;
  char* FEnd = nullptr;
  TRawMemoryOut FOut;
};

// Through a buffer handed to the stream whenever it fills up; a block larger
// than the buffer goes to the stream on its own.
class TRawStreamOut {
 public:
  static constexpr bool GoesBack = false;
  static constexpr size_t Capacity = 64 * 1024;
  static constexpr size_t MaxBlock = Capacity;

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
  char* Take(size_t n) {
    Room(n);
    return FOut.At;
  }
  void Done(char* end) { FOut.At = end; }
  void Flush() {
    size_t n = static_cast<size_t>(FOut.At - FBuffer.get());
    if (n > 0) FStream->WriteBuffer(FBuffer.get(), static_cast<Integer>(n));
    FOut.At = FBuffer.get();
  }

 private:

  void Room(size_t n) {
    if (static_cast<size_t>(FBuffer.get() + Capacity - FOut.At) < n) Flush();
  }

  TStream* FStream = nullptr;
  std::unique_ptr<char[]> FBuffer;
  TRawMemoryOut FOut;
};

}  // namespace

// ------------------------------------------------------------ raw reading

// Reads the bytes of the stream in place. While a node's own part is read
// the position is a local pointer, so every check against the end is a
// compare of two registers; it goes back to the reader before a child is
// read and before anything may raise. The form is outside input: a length
// past the end is cut to what is left, a count below 1 reads nothing, a
// field the bytes end in reads as zero.
class TRawReader {
 public:
  explicit TRawReader(TStreamCursor& in) : FAt(in.Here()), FEnd(in.Here() + in.Left()), FHandBack(in, FAt) {}

  void Read(TXMLNodes& node, Integer depth) {
    // Every child is read into a node made just now, with nothing to clear.
    if (node.GetNodeCount() > 0 || !node.Items().empty()) {
      node.ClearNodes();
      node.Clear();
    }
    node.FFindProc = &TXMLNodes::LocateNode;
    const char* p = FAt;
    node.FFlags = static_cast<Integer>(Fixed32(p));
    StringInto(p, node.FName);
    StringInto(p, node.FContent);
    node.FTag = static_cast<Integer>(Fixed32(p));
    node.FValue = std::bit_cast<double>(Fixed64(p));
    ReadData(p, node);
    ReadItems(p, node);
    Integer children = static_cast<Integer>(Fixed32(p));
    FAt = p;
    ReadChildren(node, children, depth);
  }

 private:
  // The fewest bytes a node written whole takes: flags, name and content
  // lengths, tag, value, data length, item and child counts.
  static constexpr size_t WholeNodeBytes = 4 + 4 + 4 + 4 + 8 + 4 + 4 + 4;

  size_t Left(const char* p) const { return static_cast<size_t>(FEnd - p); }

  Cardinal Fixed32(const char*& p) const {
    if (Left(p) < 4) return p = FEnd, 0;
    auto v = GetLE<Cardinal>(p);
    p += 4;
    return v;
  }

  plat::UInt64 Fixed64(const char*& p) const {
    if (Left(p) < 8) return p = FEnd, 0;
    auto v = GetLE<plat::UInt64>(p);
    p += 8;
    return v;
  }

  // A length past the end is cut to what is left; a negative one is 0.
  size_t Length(const char*& p) const {
    auto n = static_cast<Integer>(Fixed32(p));
    return n <= 0 ? 0 : std::min(static_cast<size_t>(n), Left(p));
  }

  // Into s, reusing its buffer; empty when not even the length is there.
  // Appended to the emptied string: that costs less than the general
  // replace an assign runs.
  void StringInto(const char*& p, AnsiString& s) const {
    s.clear();
    if (Left(p) < 4) {
      p = FEnd;
      return;
    }
    size_t n = Length(p);
    s.append(p, n);
    p += n;
  }

  void ReadData(const char*& p, TXMLNodes& node) const {
    size_t size = Length(p);
    if (size == 0) return node.FreeData();
    TMemoryStream* data = node.GetData();
    data->Clear();
    data->WriteBuffer(p, static_cast<Integer>(size));
    data->SetPosition(0);
    p += size;
  }

  // Counts are signed on the wire. Every item takes at least its length,
  // so a huge count ends with the bytes (the count of children after them
  // then reads as zero); the items go into the node in one call, named
  // where they lie in the input, which is copied once, by the node.
  void ReadItems(const char*& p, TXMLNodes& node) {
    auto count = static_cast<Integer>(Fixed32(p));
    const char* base = p;
    for (Integer i = 0; i < count && Left(p) >= 4; ++i) {
      size_t n = Length(p);
      size_t offset = static_cast<size_t>(p - base);
      p += n;
      FItems.push_back(TItemSpan{offset, n, static_cast<NativeInt>(Fixed64(p))});
    }
    if (FItems.empty()) return;
    node.AddItems(std::string_view(base, static_cast<size_t>(p - base)), FItems);
    FItems.clear();
  }

  // A child needs more than a count's bytes; with no more than that left
  // the rest of a huge count is not looked at. The child list is sized once
  // for as many whole children as the bytes left can hold, so a damaged
  // count cannot make it take more than a fraction of the input's size.
  void ReadChildren(TXMLNodes& node, Integer count, Integer depth) {
    if (count <= 0 || Left(FAt) <= 4) return;
    CheckNodeDepth(depth + 1);
    node.ReserveNodes(static_cast<Integer>(std::min<size_t>(static_cast<size_t>(count), Left(FAt) / WholeNodeBytes)));
    for (Integer i = 0; i < count && Left(FAt) > 4; ++i) Read(*node.CreateNode(AnsiString()), depth + 1);
  }

  const char* FAt = nullptr;
  const char* FEnd = nullptr;
  // Items of the node being read, kept for their room between nodes.
  std::vector<TItemSpan> FItems;
  TCursorHandBack FHandBack;
};

// A memory stream is written in place: no buffer, no copy.
void TXMLNodes::SaveRawStream(TStream* Stream) const {
  if (!Stream) return;
  if (auto* memory = dynamic_cast<TMemoryStream*>(Stream)) {
    TRawGrowingOut out(*memory);
    TRawWriter::Emit(*this, out);
    out.Finish();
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
    TRawReader reader(in);
    ReadWholeOrNothing(*this, [&] { reader.Read(*this, 0); });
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
