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
#include <typeinfo>
#include <vector>

// A function kept as one body for all its callers: not inlined into them
// and not cloned for them. Where the compiler has no such attribute (clang)
// keeping it out of line is the nearest.
#if __has_cpp_attribute(gnu::noipa)
#define QRV_ONE_BODY [[gnu::noipa]]
#else
#define QRV_ONE_BODY [[gnu::noinline]]
#endif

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

// A short text (of the length a string or an item keeps inside itself) is
// copied by one fixed-size move of its whole inner room: such a text always
// has that many bytes to read, and the writer always keeps that much room.
constexpr size_t InnerRoom = TItemText::ShortMax + 1;
// A text up to twice that long is copied by two such moves, one from its
// start and one ending at its end, rather than by a call to copy a few
// bytes (many values run a little past the inner room).
constexpr size_t TwoMoves = 2 * InnerRoom;
// Clang cannot evaluate the standard library's string at compile time; the
// string tests check it there at run time.
#if !defined(__clang__)
static_assert(AnsiString().capacity() + 1 == InnerRoom, "a string keeps as many bytes inside as an item");
#endif

}  // namespace

// Walks a tree once in the order of the form and writes it through a sink:
// one writes straight into a memory stream, one through a buffer into any
// stream. The position is a pointer handed from piece to piece; a sink only
// steps in when the room it promised runs out. A sink that can go back
// (the memory stream) writes the count of children after them: each child
// is looked at once, not once to count it and again to write it.
// Hidden: the walk calls itself for every node, and a member of a shared
// library with default visibility is called through its import table.
class [[gnu::visibility("hidden")]] TRawWriter {
 public:
  template <class Sink>
  static char* Emit(const TXMLNodes& node, Sink& out, char* p) {
    PrefetchFollowing(node);
    // One check of the room covers the node's fixed part; a long text (or
    // the data) asks for room again after it.
    p = out.Room(p, HeadRoom);
    Put32(p, static_cast<Cardinal>(node.FFlags));
    p = Text(out, p, node.FName);
    // Most nodes have no extras: one test covers content, tag, value, data.
    const TXMLNodeExtras* extras = node.FExtras.get();
    p = Text(out, p, extras ? std::string_view(extras->Content) : std::string_view(NoText, 0));
    TMemoryStream* data = extras ? extras->Data.get() : nullptr;
    const plat::Int64 size = data ? data->Size() : 0;
    Put32(p, extras ? static_cast<Cardinal>(extras->Tag) : 0);
    Put64(p, extras ? std::bit_cast<plat::UInt64>(extras->Value) : 0);
    Put32(p, static_cast<Cardinal>(size));
    if (size > 0) p = out.Room(out.Long(p, static_cast<const char*>(data->Memory()), static_cast<size_t>(size)), HeadRoom);
    auto items = node.Items();
    Put32(p, static_cast<Cardinal>(items.size()));
    for (const TAnsiStrItem& item : items) {
      p = out.Room(p, TextRoom + 8);
      p = Text(out, p, item.FString);
      Put64(p, static_cast<plat::UInt64>(item.FObject));
    }
    return Children(node, out, p);
  }

 private:
  static void Put32(char*& p, Cardinal v) {
    PutLE(p, v);
    p += 4;
  }
  static void Put64(char*& p, plat::UInt64 v) {
    PutLE(p, v);
    p += 8;
  }

  // What an empty content is written from: Text reads a short text's whole
  // inner room.
  static constexpr char NoText[InnerRoom] = {};

  // The bytes a text copied by moves may touch: its length and two inner
  // rooms.
  static constexpr size_t TextRoom = 4 + TwoMoves;
  // The bytes a node's fixed part may touch: flags, name and content, tag,
  // value, data length, item count.
  static constexpr size_t HeadRoom = 4 + 2 * TextRoom + 4 + 8 + 4 + 4;

  // The length and the bytes; the sink has room for TextRoom. After a long
  // text there is room for HeadRoom again, as much as before any text of a
  // node or an item.
  template <class Sink>
  static char* Text(Sink& out, char* p, std::string_view s) {
    const size_t n = s.size();
    Put32(p, static_cast<Cardinal>(n));
    if (n < InnerRoom) {
      std::memcpy(p, s.data(), InnerRoom);
      return p + n;
    }
    return LongerText(out, p, s);
  }

  // The bytes of a text past the inner room, out of the way of the short
  // ones every node has.
  template <class Sink>
  [[gnu::noinline]] static char* LongerText(Sink& out, char* p, std::string_view s) {
    const size_t n = s.size();
    if (n <= TwoMoves) {
      TXMLNodes::CopyLong(p, s.data(), n);
      return p + n;
    }
    return out.Room(out.Long(p, s.data(), n), HeadRoom);
  }

  static bool Kept(const TXMLNodes* child) { return !child->HasFlag(xfTransient); }

  template <class Sink>
  static char* Children(const TXMLNodes& node, Sink& out, char* p) {
    p = out.Room(p, 4);
    if (!node.FNodes) {
      Put32(p, 0);
      return p;
    }
    const TXMLNodeList& children = *node.FNodes;
    Cardinal kept = 0;
    if constexpr (Sink::GoesBack) {
      size_t at = out.Offset(p);
      p += 4;
      for (Integer i = 0; i < children.Count(); ++i) {
        if (!Kept(children.At(i))) continue;
        ++kept;
        p = Emit(*children.At(i), out, p);
      }
      out.Patch32(at, kept);
    } else {
      for (Integer i = 0; i < children.Count(); ++i) kept += Kept(children.At(i)) ? 1 : 0;
      Put32(p, kept);
      for (Integer i = 0; i < children.Count(); ++i)
        if (Kept(children.At(i))) p = Emit(*children.At(i), out, p);
    }
    return p;
  }
};

namespace {

// Straight into a memory stream from its position, growing it a step at a
// time without clearing the new bytes (the writing fills every one of them;
// clearing them first took about a tenth of the writing), and nothing is
// walked twice. A write that raises leaves the stream as long as it was.
// Only for a position at or past the end: the writing also fills bytes
// just past the tree, which the stream then cuts.
class TRawGrowingOut {
 public:
  static constexpr bool GoesBack = true;

  explicit TRawGrowingOut(TMemoryStream& stream) : FStream(stream), FOldSize(stream.Size()) {
    // A position past the end leaves a gap of zero bytes, as a write would.
    plat::Int64 at = stream.Position();
    if (at > FOldSize) stream.SetSize(at);
    FStart = static_cast<size_t>(at);
    Rebase();
  }
  ~TRawGrowingOut() {
    if (FFinished) return;
    // The cut would pull a position past the old end back to it.
    FStream.SetSize(FOldSize);
    FStream.SetPosition(static_cast<plat::Int64>(FStart));
  }
  TRawGrowingOut(const TRawGrowingOut&) = delete;
  TRawGrowingOut& operator=(const TRawGrowingOut&) = delete;

  char* Start() const { return FBase + FStart; }
  // Room for n bytes at p: p itself, or where the bytes went when the
  // stream had to grow.
  char* Room(char* p, size_t n) {
    return static_cast<size_t>(FEnd - p) < n ? Grow(p, n) : p;
  }
  char* Long(char* p, const char* bytes, size_t n) {
    p = Room(p, n);
    std::memcpy(p, bytes, n);
    return p + n;
  }
  // Offset of p in the stream, for Patch32.
  size_t Offset(const char* p) const { return static_cast<size_t>(p - FBase); }
  void Patch32(size_t at, Cardinal v) { PutLE(FBase + at, v); }

  // Cuts what was taken ahead and leaves the position after the tree.
  void Finish(const char* p) {
    plat::Int64 end = static_cast<plat::Int64>(Offset(p));
    FStream.SetSize(end);
    FStream.SetPosition(end);
    FFinished = true;
  }

 private:
  static constexpr size_t Step = 64 * 1024;

  [[gnu::noinline]] char* Grow(char* p, size_t n) {
    size_t at = Offset(p);
    FStream.SetSizeUncleared(static_cast<plat::Int64>(at + std::max(n, Step)));
    Rebase();
    return FBase + at;
  }
  void Rebase() {
    FBase = static_cast<char*>(FStream.Memory());
    FEnd = FBase + FStream.Size();
  }

  TMemoryStream& FStream;
  plat::Int64 FOldSize = 0;
  size_t FStart = 0;
  char* FBase = nullptr;
  char* FEnd = nullptr;
  bool FFinished = false;
};

// Through a buffer handed to the stream whenever it fills up; a piece larger
// than the buffer goes to the stream on its own.
class TRawStreamOut {
 public:
  static constexpr bool GoesBack = false;
  static constexpr size_t Capacity = 64 * 1024;

  explicit TRawStreamOut(TStream* stream) : FStream(stream), FBuffer(new char[Capacity]) {}

  char* Start() const { return FBuffer.get(); }
  char* Room(char* p, size_t n) {
    if (static_cast<size_t>(FBuffer.get() + Capacity - p) >= n) return p;
    Flush(p);
    return FBuffer.get();
  }
  char* Long(char* p, const char* bytes, size_t n) {
    if (n > Capacity) {
      Flush(p);
      FStream->WriteBuffer(bytes, static_cast<Integer>(n));
      return FBuffer.get();
    }
    p = Room(p, n);
    std::memcpy(p, bytes, n);
    return p + n;
  }
  void Flush(const char* p) {
    size_t n = static_cast<size_t>(p - FBuffer.get());
    if (n > 0) FStream->WriteBuffer(FBuffer.get(), static_cast<Integer>(n));
  }

 private:
  TStream* FStream = nullptr;
  std::unique_ptr<char[]> FBuffer;
};

}  // namespace

// ------------------------------------------------------------ raw reading

// The bytes of the input still to read. Readers keep one in a local, so
// the end stays in a register however many nodes they write in between.
// The form is outside input: a length past the end is cut to what is left,
// a count below 1 reads nothing, a field the bytes end in reads as zero.
struct TRawIn {
  const char* At = nullptr;
  const char* End = nullptr;

  size_t Left() const { return static_cast<size_t>(End - At); }
  Cardinal Fixed32() {
    if (Left() < 4) return At = End, 0;
    auto v = GetLE<Cardinal>(At);
    At += 4;
    return v;
  }
  plat::UInt64 Fixed64() {
    if (Left() < 8) return At = End, 0;
    auto v = GetLE<plat::UInt64>(At);
    At += 8;
    return v;
  }
  // A length, cut to the bytes left; a negative one is 0.
  size_t Length() {
    auto n = static_cast<Integer>(Fixed32());
    return n <= 0 ? 0 : std::min(static_cast<size_t>(n), Left());
  }
  // The bytes of a string; empty when not even the length is there.
  std::string_view Text() {
    if (Left() < 4) {
      At = End;
      return {};
    }
    size_t n = Length();
    std::string_view text(At, n);
    At += n;
    return text;
  }
};

// Reads the bytes of the stream in place. While a node's own part is read
// the position is a local, so every check against the end is a compare of
// two registers; it goes back to the reader before a child is read and
// before anything may raise. Hidden, as the writer.
class [[gnu::visibility("hidden")]] TRawReader {
 public:
  // A tree of plain nodes (the top one is no subclass) has its children
  // made by TXMLNodes::NewInstance; they are made here directly instead.
  TRawReader(TStreamCursor& in, bool plain, TXMLNodes::TMadeCount& made)
      : FAt(in.Here()), FEnd(in.Here() + in.Left()), FHandBack(in, FAt), FPlain(plain), FMade(made) {}

  void Read(TXMLNodes& node) { ReadNode(node, 0); }

 private:
  // A child of a plain node: its own fields are read first, so the node is
  // made with them in one step, and its items straight into their place.
  // The position comes in a register: loading it with the end as one pair
  // right after it was stored alone stalls the load on every node. It goes
  // back in a register too (and into FAt, for a read that raises): the
  // next sibling's fields wait on it, and a store and load in between
  // would lengthen that wait on every node. Everything a node passes
  // through is inlined here (forced where the compiler would rather call),
  // and this one body serves every level: not inlined into its callers nor
  // cloned for them, which left copies that call out for the node's
  // constructor.
  QRV_ONE_BODY const char* ReadChild(TXMLNodes& parent, TNodeArena* arena, Integer depth, const char* at) {
    TRawIn in{at, FEnd};
    TXMLNodes::TOwnFields own;
    if (!OwnFieldsWhole(in, own)) {
      own.Flags = static_cast<Integer>(in.Fixed32());
      own.Name = in.Text();
      own.Content = in.Text();
      own.Tag = static_cast<Integer>(in.Fixed32());
      own.Value = std::bit_cast<double>(in.Fixed64());
    }
    TXMLNodes& node = *parent.AppendChild(arena, own);
    ++FMade.Nodes;
    if (in.Left() >= 4 && GetLE<Cardinal>(in.At) == 0)
      in.At += 4;  // the usual node: no data stream
    else
      ReadData(in, node);
    TNodeArena* slotArena = node.SlotArena();
    ReadItemsFresh(in, node, slotArena);
    // Most nodes are leaves: their count of children is taken here, not
    // in a call.
    if (in.Left() >= 4 && GetLE<Cardinal>(in.At) == 0) {
      FAt = in.At + 4;
      return FAt;
    }
    return ReadFreshChildren(node, in, depth, slotArena);
  }

  // The children of a plain node just made: it has no child list yet and
  // is not sorted, so the list is made as the node would make it, and its
  // children come from the arena of its own slot, which is the one its
  // parent's children came from (the node's ChildArena, looked up only
  // for a node the arena did not give). Inline, so a level of a deep tree
  // is one frame, not two; as ReadChildren otherwise.
  [[gnu::always_inline]] const char* ReadFreshChildren(TXMLNodes& node, TRawIn& in, Integer depth,
                                                       TNodeArena* slotArena) {
    auto count = static_cast<Integer>(in.Fixed32());
    FAt = in.At;
    if (count <= 0 || in.Left() <= 4) return FAt;
    CheckNodeDepth(depth + 1);
    auto room = static_cast<Integer>(std::min<size_t>(static_cast<size_t>(count), in.Left() / WholeNodeBytes));
    node.FNodes.reset(TXMLNodeList::Make(slotArena, false, room));
    node.FNodes->ReserveTotal(room);
    TNodeArena* arena = slotArena ? slotArena : node.ChildArena();
    const char* at = in.At;
    for (Integer i = 0; i < count && static_cast<size_t>(FEnd - at) > 4; ++i) at = ReadChild(node, arena, depth + 1, at);
    return at;
  }

  // A node's fields up to its data stream when they are all there, with
  // lengths that need no cutting (the usual node): checked as a whole, not
  // field by field. Otherwise nothing is taken.
  static bool OwnFieldsWhole(TRawIn& in, TXMLNodes::TOwnFields& own) {
    constexpr size_t After = 4 + 8;  // tag and value
    size_t left = in.Left();
    if (left < 4 + 4 + 4 + After) return false;
    auto name = static_cast<Integer>(GetLE<Cardinal>(in.At + 4));
    if (name < 0 || static_cast<size_t>(name) > left - (4 + 4 + 4 + After)) return false;
    const char* content = in.At + 8 + name;
    auto size = static_cast<Integer>(GetLE<Cardinal>(content));
    if (size < 0 || static_cast<size_t>(size) > left - (4 + 4 + 4 + After) - static_cast<size_t>(name)) return false;
    own.Flags = static_cast<Integer>(GetLE<Cardinal>(in.At));
    own.Name = std::string_view(in.At + 8, static_cast<size_t>(name));
    own.NameRoomy = true;  // the content's length, tag and value follow it
    own.Content = std::string_view(content + 4, static_cast<size_t>(size));
    const char* tag = content + 4 + size;
    own.Tag = static_cast<Integer>(GetLE<Cardinal>(tag));
    own.Value = std::bit_cast<double>(GetLE<plat::UInt64>(tag + 4));
    in.At = tag + After;
    return true;
  }

  // The fewest bytes a node written whole takes: flags, name and content
  // lengths, tag, value, data length, item and child counts.
  static constexpr size_t WholeNodeBytes = 4 + 4 + 4 + 4 + 8 + 4 + 4 + 4;

  static void ReadData(TRawIn& in, TXMLNodes& node) {
    size_t size = in.Length();
    if (size == 0) return node.FreeData();
    TMemoryStream* data = node.GetData();
    data->Clear();
    data->WriteBuffer(in.At, static_cast<Integer>(size));
    data->SetPosition(0);
    in.At += size;
  }

  // Counts are signed on the wire. Every item takes at least its length,
  // so a huge count ends with the bytes (the count of children after them
  // then reads as zero); the items go into the node in one call, named
  // where they lie in the input, which is copied once, by the node.
  void ReadItems(TRawIn& in, TXMLNodes& node) {
    auto count = static_cast<Integer>(in.Fixed32());
    const char* base = in.At;
    for (Integer i = 0; i < count && in.Left() >= 4; ++i) {
      size_t n = in.Length();
      size_t offset = static_cast<size_t>(in.At - base);
      in.At += n;
      FItems.push_back(TItemSpan{offset, n, static_cast<NativeInt>(in.Fixed64())});
    }
    if (FItems.empty()) return;
    node.AddItems(std::string_view(base, static_cast<size_t>(in.At - base)), FItems);
    FItems.clear();
  }

  // The same into a plain node just made: a first pass over the items finds
  // how many there are and how many bytes their long texts take, so the
  // node's place is taken once and filled straight from the input, as
  // AddItems would fill it; a short text is taken in one fixed-size copy
  // wherever the input has that many bytes left. (A plain node signals no
  // change.) Inline: every node passes here.
  [[gnu::always_inline]] static void ReadItemsFresh(TRawIn& in, TXMLNodes& node, TNodeArena* arena) {
    auto count = static_cast<Integer>(in.Fixed32());
    TRawIn scan = in;
    Integer found = 0;
    size_t longBytes = 0;
    for (; found < count && scan.Left() >= 4; ++found) {
      size_t n = scan.Length();
      scan.At += n;
      if (n > TItemText::ShortMax) longBytes += n + 1;
      scan.Fixed64();
    }
    if (found == 0) {
      in = scan;
      return;
    }
    TAnsiStrItem* items = node.RoomForItems(found, longBytes, arena);
    char* texts = reinterpret_cast<char*>(items + found);
    for (Integer i = 0; i < found; ++i) {
      size_t n = in.Length();
      const char* text = in.At;
      in.At += n;
      auto value = static_cast<NativeInt>(in.Fixed64());
      new (items + i) TAnsiStrItem{TXMLNodes::PlacedText(text, n, static_cast<size_t>(in.End - text), texts), value};
    }
    node.ItemsMade(found);
  }

  // A child needs more than a count's bytes; with no more than that left
  // the rest of a huge count is not looked at. The child list is sized once
  // for as many whole children as the bytes left can hold, so a damaged
  // count cannot make it take more than a fraction of the input's size.
  void ReadChildren(TXMLNodes& node, TRawIn& in, Integer depth) {
    auto count = static_cast<Integer>(in.Fixed32());
    FAt = in.At;
    if (count <= 0 || in.Left() <= 4) return;
    CheckNodeDepth(depth + 1);
    node.ReserveNodes(static_cast<Integer>(std::min<size_t>(static_cast<size_t>(count), in.Left() / WholeNodeBytes)));
    if (FPlain && !node.FNodes->Sorted()) {
      TNodeArena* arena = node.ChildArena();
      const char* at = FAt;
      for (Integer i = 0; i < count && static_cast<size_t>(FEnd - at) > 4; ++i) at = ReadChild(node, arena, depth + 1, at);
      return;
    }
    for (Integer i = 0; i < count && static_cast<size_t>(FEnd - FAt) > 4; ++i) ReadNode(*node.CreateNode(AnsiString()), depth + 1);
  }

  // Any node, read over whatever it held.
  void ReadNode(TXMLNodes& node, Integer depth) {
    if (node.GetNodeCount() > 0 || !node.Items().empty()) {
      node.ClearNodes();
      node.Clear();
    }
    node.FFindProc = &TXMLNodes::LocateNode;
    TRawIn in{FAt, FEnd};
    node.FFlags = static_cast<Integer>(in.Fixed32());
    StringInto(in.Text(), node.FName);
    if (std::string_view content = in.Text(); !content.empty() || node.FExtras)
      StringInto(content, node.Extras().Content);
    node.NoteHeld();
    node.SetTag(static_cast<Integer>(in.Fixed32()));
    node.SetValue(std::bit_cast<double>(in.Fixed64()));
    ReadData(in, node);
    ReadItems(in, node);
    ReadChildren(node, in, depth);
  }

  // Appended to the emptied string, reusing its buffer: that costs less
  // than the general replace an assign runs.
  static void StringInto(std::string_view text, AnsiString& s) {
    s.clear();
    s.append(text);
  }

  const char* FAt = nullptr;
  const char* FEnd = nullptr;
  // Items of the node being read, kept for their room between nodes.
  std::vector<TItemSpan> FItems;
  TCursorHandBack FHandBack;
  bool FPlain = false;
  TXMLNodes::TMadeCount& FMade;
};

// A memory stream is written in place: no buffer, no copy. Where bytes
// follow the place written, the fixed-size moves of short texts would run
// a few bytes past the tree onto them: the tree is then written apart and
// laid over them, and the stream is grown first (a stream that refuses to
// grow is left as it was).
void TXMLNodes::SaveRawStream(TStream* Stream) const {
  if (!Stream) return;
  if (auto* memory = dynamic_cast<TMemoryStream*>(Stream)) {
    const plat::Int64 at = memory->Position();
    if (at >= memory->Size()) {
      TRawGrowingOut out(*memory);
      out.Finish(TRawWriter::Emit(*this, out, out.Start()));
      return;
    }
    TMemoryStream tree;
    {
      TRawGrowingOut out(tree);
      out.Finish(TRawWriter::Emit(*this, out, out.Start()));
    }
    const plat::Int64 end = at + tree.Size();
    if (end > memory->Size()) memory->SetSize(end);
    std::memcpy(static_cast<char*>(memory->Memory()) + at, tree.Memory(), static_cast<size_t>(tree.Size()));
    memory->SetPosition(end);
    return;
  }
  TRawStreamOut out(Stream);
  out.Flush(TRawWriter::Emit(*this, out, out.Start()));
}

void TXMLNodes::LoadRawStream(TStream* Stream) {
  if (!Stream) return;
  {
    TStreamCursor in(Stream);
    ReadWholeOrNothing(*this, [&] {
      TMadeCount made;
      TRawReader(in, typeid(*this) == typeid(TXMLNodes), made).Read(*this);
    });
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
    node.NoteHeld();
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
