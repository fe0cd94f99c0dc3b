// The readers of the node tree scan their input byte by byte. This cursor
// gives them the bytes from the stream's position as one span: a memory
// stream is read in place, any other stream is read once into a buffer. When
// the cursor goes away the stream is left just after the bytes consumed.
#pragma once
#include "AnsiStrings.h"
#include "CodePage.h"
#include "Streams.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// texts gather in one buffer kept from node to node. A node with no items
// yet takes them in one place that holds the items and all their long
// texts; one that has items grows its list as single adds do and copies
// each long text on its own (AddItems). A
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
  // text; valid until the next Room or Add. The first keep bytes already
  // written there stay (an item written in steps of unknown size).
  char* Room(size_t bytes, size_t keep = 0) {
    if (bytes > FCapacity - FUsed) Grow(bytes, keep);
    return FTexts.get() + FUsed;
  }
  // The first size bytes written into the last Room, before Close: an
  // item that goes elsewhere after all (the next Room writes over them).
  std::string_view Opened(size_t size) const {
    assert(size <= FCapacity - FUsed);
    return std::string_view(FTexts.get() + FUsed, size);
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
  void Grow(size_t bytes, size_t keep);

  // Only the bytes in use are ever read: new room is left as it comes.
  std::unique_ptr<char[]> FTexts;
  size_t FUsed = 0;
  size_t FCapacity = 0;
  std::vector<TItemSpan> FItems;
};

// Marks, in its high bit, each byte of word that is A or B. A mark that is
// no match can only sit just above a match (a borrow), so the lowest mark
// of a word is always a stop. Two stops that differ in one bit (the quote
// and the ampersand) are one byte once that bit is set in every byte of the
// word: one test for both.
template <char A, char B>
constexpr plat::words::TWord TwoStopMarks(plat::words::TWord word) {
  namespace words = plat::words;
  constexpr auto apart = static_cast<unsigned char>(A ^ B);
  if constexpr (std::has_single_bit(apart))
    return words::AnyEqual(word | words::EachByte * apart, static_cast<unsigned char>(A | B));
  else
    return words::AnyEqual(word, A) | words::AnyEqual(word, B);
}

// A quoted text copied out of the input in the same pass that looks for
// its end. Whole steps of bytes are stored as they are while the step is
// searched for either stop byte and, when converting from UTF-8, for a byte
// above ASCII; only from such a byte on are sequences converted one by one.
// Looking for the end first and copying after went over every byte twice.
// The stops are ASCII, which no UTF-8 sequence holds: a sequence never runs
// across a stop, so the text converts exactly as it would on its own.
template <char A, char B>
class TStopCopy {
  static_assert(A > 0 && B > 0, "stops must be ASCII");

 public:
  static bool IsStop(char c) { return c == A || c == B; }

#if defined(__SSE2__)
  static constexpr size_t Step = 16;
#else
  static constexpr size_t Step = plat::words::Size;
#endif
  // Room out needs beyond the bytes up to limit: a step stores whole.
  static constexpr size_t Slack = Step;

  // Copies from p to out up to the first stop, or until p has reached
  // limit (passing it by less than a step or one sequence); reads nothing at
  // or past end. Answers where it stopped; out is moved past what it wrote,
  // never more bytes than it read.
  // Inline in TakeToStop: it runs once for nearly every attribute value,
  // and a call there cost more than the copy of a short value.
  [[gnu::always_inline]] static const char* Copy(const char* p, const char* limit, const char* end, char*& out,
                                                 bool convert) {
    return convert ? Run<true>(p, limit, end, out) : Run<false>(p, limit, end, out);
  }

 private:
  // Inline in the caller's loop: values are short, and a call per piece
  // costs more than many of them take.
  template <bool Convert>
  [[gnu::always_inline]] static const char* Run(const char* p, const char* limit, const char* end, char*& out) {
    char* o = out;
    while (p < limit) {
      if (static_cast<size_t>(end - p) >= Step) {
        const auto flags = StoreStep<Convert>(p, o);
        if (flags == 0) {
          p += Step;
          o += Step;
          continue;
        }
        const size_t first = FirstFlag(flags);
        p += first;
        o += first;
      } else if (!IsStop(*p) && (!Convert || static_cast<plat::Byte>(*p) < 0x80)) {
        *o++ = *p++;  // the last bytes of the input, fewer than a step
        continue;
      }
      if (IsStop(*p)) break;
      if constexpr (Convert) ConvertSequences(p, limit, end, o);
    }
    out = o;
    return p;
  }

  // Stores the step at p to o whole; answers a flag for each of its bytes
  // that ends the plain run (the first flag is exact).
#if defined(__SSE2__)
  template <bool Convert>
  static unsigned StoreStep(const char* p, char* o) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(A)), _mm_cmpeq_epi8(v, _mm_set1_epi8(B)));
    unsigned flags = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if constexpr (Convert) flags |= static_cast<unsigned>(_mm_movemask_epi8(v));
    return flags;
  }
  static size_t FirstFlag(unsigned flags) { return static_cast<size_t>(std::countr_zero(flags)); }
#else
  template <bool Convert>
  static plat::words::TWord StoreStep(const char* p, char* o) {
    namespace words = plat::words;
    const words::TWord w = words::Load(p);
    words::Store(o, w);
    words::TWord flags = TwoStopMarks<A, B>(w);
    if constexpr (Convert) flags |= words::AnyHigh(w);
    return flags;
  }
  static size_t FirstFlag(plat::words::TWord flags) { return plat::words::FirstFlagged(flags); }
#endif

  // The sequences from the byte above ASCII at p, up to the next ASCII
  // byte or limit, in the code page's bytes, as the code page's own
  // conversion takes them; a sequence may end past limit, never past end.
  // A lone ASCII byte between them (the space between two words) is taken
  // on the way, as that conversion does, rather than by a whole step.
  // A step that began before limit can leave p past it: then only the one
  // sequence at p is taken (a negative span would let the letter runs go
  // on past the room, and past end).
  static void ConvertSequences(const char*& p, const char* limit, const char* end, char*& o) {
    do {
      size_t read = 0;
      size_t wrote = 0;
      const size_t span = p < limit ? static_cast<size_t>(limit - p) : 0;
      plat::detail::ConvertHighBytes(p, span, static_cast<size_t>(end - p), o, true, read, wrote);
      p += read;
      o += wrote;
      if (limit - p >= 2 && static_cast<plat::Byte>(*p) < 0x80 && !IsStop(*p) && static_cast<plat::Byte>(p[1]) >= 0x80)
        *o++ = *p++;
    } while (p < limit && static_cast<plat::Byte>(*p) >= 0x80);
  }
};

// Writes the text at p up to the first stop (or end) into the item open in
// items, after the written bytes it holds already, converted from UTF-8
// when convert is set. Answers the stop's place (end when there is none);
// written then counts the item's bytes. The room grows a piece at a time,
// so a long text never asks for the rest of the input at once.
template <char A, char B>
[[gnu::always_inline]] inline const char* TakeToStop(TPendingItems& items, size_t& written, const char* p,
                                                     const char* end, bool convert) {
  using TCopy = TStopCopy<A, B>;
  constexpr size_t Piece = 256;
  for (;;) {
    const size_t take = std::min(Piece, static_cast<size_t>(end - p));
    char* item = items.Room(written + take + TCopy::Slack, written);
    char* out = item + written;
    p = TCopy::Copy(p, p + take, end, out, convert);
    written = static_cast<size_t>(out - item);
    if (p >= end || TCopy::IsStop(*p)) return p;
  }
}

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
