// The readers of the node tree scan their input byte by byte. This cursor
// gives them the bytes from the stream's position as one span: a memory
// stream is read in place, any other stream is read once into a buffer. When
// the cursor goes away the stream is left just after the bytes consumed.
#pragma once
#include "AnsiStrings.h"
#include "Streams.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv {

class TStreamCursor {
 public:
  explicit TStreamCursor(plat::TStream* stream);
  ~TStreamCursor();
  TStreamCursor(const TStreamCursor&) = delete;
  TStreamCursor& operator=(const TStreamCursor&) = delete;

  bool AtEnd() const { return FPos >= FEnd; }
  plat::Int64 Left() const { return FEnd - FPos; }
  // Offset from the beginning of the stream (not of the span).
  plat::Int64 Position() const { return FOrigin + (FPos - FBegin); }
  // The next byte, or -1 at the end.
  int Next() { return FPos < FEnd ? static_cast<unsigned char>(*FPos++) : -1; }
  int Peek() const { return FPos < FEnd ? static_cast<unsigned char>(*FPos) : -1; }
  const char* Here() const { return FPos; }
  void Skip(plat::Int64 count) { FPos += count < Left() ? count : Left(); }
  void SkipToEnd() { FPos = FEnd; }
  // Takes back a position inside the span from a reader that walked it
  // with a pointer of its own.
  void MoveTo(const char* here) { FPos = here; }

 private:
  plat::TStream* FStream = nullptr;
  plat::AnsiString FOwned;
  plat::Int64 FOrigin = 0;
  const char* FBegin = nullptr;
  const char* FPos = nullptr;
  const char* FEnd = nullptr;
};

// Readers walk the cursor's span with a pointer of their own. Kept as a
// member declared after that pointer, this hands the pointer back to the
// cursor when the reader goes, whether reading ended or raised, so the
// stream is left just after the bytes consumed either way.
class TCursorHandBack {
 public:
  TCursorHandBack(TStreamCursor& in, const char* const& at) : FIn(in), FAt(at) {}
  ~TCursorHandBack() { FIn.MoveTo(FAt); }
  TCursorHandBack(const TCursorHandBack&) = delete;
  TCursorHandBack& operator=(const TCursorHandBack&) = delete;

 private:
  TStreamCursor& FIn;
  const char* const& FAt;
};

// Items a reader collects for one node and hands over in one step: their
// texts gather in one buffer kept from node to node, and the node takes
// them in with one list resize and one block for all the long texts. A
// reader that builds an item (converting or joining bytes) writes it
// straight into the buffer: Room, then Close with the bytes it wrote.
class TPendingItems {
 public:
  void Add(std::string_view s, plat::NativeInt value = 0) {
    char* room = Room(s.size());
    if (!s.empty()) std::memcpy(room, s.data(), s.size());
    Close(s.size(), value);
  }
  // Space for at most bytes of the next item at the end of the gathered
  // text; valid until the next Room or Add.
  char* Room(size_t bytes) {
    if (bytes > FCapacity - FUsed) Grow(bytes);
    return FTexts.get() + FUsed;
  }
  // Ends the item begun by the last Room: the first size bytes written
  // there (no more than were asked for).
  void Close(size_t size, plat::NativeInt value = 0) {
    assert(size <= FCapacity - FUsed);
    FItems.push_back(TItemSpan{FUsed, size, value});
    FUsed += size;
  }
  // Without signalling each item's change where the node's Changed is
  // known to do nothing (signal off).
  template <class TNode>
  void MoveInto(TNode& node, bool signal = true) {
    if (FItems.empty()) return;
    node.AddItems(std::string_view(FTexts.get(), FUsed), FItems, signal);
    FItems.clear();
    FUsed = 0;
  }

 private:
  void Grow(size_t bytes);

  // Only the bytes in use are ever read: new room is left as it comes.
  std::unique_ptr<char[]> FTexts;
  size_t FUsed = 0;
  size_t FCapacity = 0;
  std::vector<TItemSpan> FItems;
};

// Runs one reader over node. When the reader raises (the depth limit, a
// stream error), the children read so far are dropped before the error goes
// on, so a failed read never leaves half a tree behind.
template <class TNode, class TRead>
void ReadWholeOrNothing(TNode& node, TRead read) {
  try {
    read();
  } catch (...) {
    node.ClearNodes();
    throw;
  }
}

}  // namespace qrv
