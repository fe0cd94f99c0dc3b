// The compiled program image and the memory stream that holds it.
//
// An image is one byte block: a 32-byte header, the text table, what the
// host needs to pass arguments in and read the answer out, the member types
// of classes declared in scripts, and last the code, where 12-byte
// instructions, inline constants and 8-byte global cells are interleaved.
// Images are stored in databases and disk caches and outlive the build that
// wrote them, so every offset and width below is a format, not a choice.
//
// Invariants:
// 1. The machine reads and writes global variables in place, at byte
//    positions of the segment, through the virtual data accessors; a derived
//    segment may keep the cells per execution context.
// 2. A text cell holds the index of its text in StringRes; writing a text
//    to a cell whose index is outside the list appends a new string. The
//    first write to an entry moves its text into a growable buffer the
//    segment keeps beside the list (EditText); from then on reads and
//    writes of that entry go there, so appending to or editing a global
//    text costs what changes, not the text's whole length.
// 3. StringRes always reads as the parse of the image's bytes plus what the
//    run added. An emptied list is set aside rather than freed; a later
//    load takes it back when its entries match the bytes to be parsed (the
//    texts a run appended dropped), so a processor running one program
//    again and again does not build the same list each time. Nothing
//    changes an entry of the image's own in place: a run appends, and its
//    edits go to the growable buffers; so a reload of the same kept bytes
//    keeps those entries as they are, without parsing or comparing them.
// 4. Raw access outside the image never fails loudly: reads give 0, nil or
//    the empty text, writes do nothing. Images come from outside, so the
//    machine adds its own checks where an instruction names a bad place.
#pragma once
#include "AnsiStrings.h"
#include "PrjObjects.h"
#include "Streams.h"
#include "UText.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qrv::abl {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::Pointer;
using plat::TObject;
using plat::Word;

// The machine's value type, kept in the state word of a value's text.
enum TValueType : std::int16_t { vtVoid = 0, vtFloat = 1, vtChars = 2, vtInt = 3, vtObj = 4 };

// Type codes of images, of the host interface and of casts:
// 0 none, 1 integer, 2 float, 3 text, 4 (or above) object.
Integer ValueTypeToCastType(Integer valueType);
TValueType CastTypeToValueType(Integer castType);

// Fixed sizes of the image format.
constexpr Integer CodeHeaderSize = 32;
constexpr Integer InstructionSize = 12;
constexpr Integer DataCellSize = 8;
constexpr Integer ParamRecSize = 8;

struct TCodeHeader {
  Integer StartPos = 0;
  Integer StackSize = 0;
  Integer StringResPos = 0;
  Integer MainParamsPos = 0;
  Integer MainParamCount = 0;
  Integer MainResultPos = 0;
  Integer ClassPropsPos = 0;
  Integer Spare = 0;
};

struct TParamRec {
  Integer Position = 0;
  Integer ValType = 0;  // type code, or the object type number of an object
};

struct TInstruction {
  Word CMDID = 0;
  Integer Val1 = 0;
  Integer Val2 = 0;
  // The image keeps the low 16 bits of the line, which is what a decoded
  // instruction carries; the link hands the whole line to its hook, whose
  // line marks would otherwise wrap onto the first lines of a long program.
  Integer LineNum = 0;
};

// Little-endian field readers and writers over raw bytes; the caller checks
// the room. A little-endian host copies the bytes as they are.
[[gnu::always_inline]] inline std::uint64_t LoadLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, static_cast<size_t>(bytes));
  } else {
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  }
  return v;
}
[[gnu::always_inline]] inline Integer ReadLEInt32(const std::uint8_t* p) {
  return static_cast<Integer>(static_cast<std::uint32_t>(LoadLE(p, 4)));
}
[[gnu::always_inline]] inline Int64 ReadLEInt64(const std::uint8_t* p) { return static_cast<Int64>(LoadLE(p, 8)); }
[[gnu::always_inline]] inline Word ReadLEWord(const std::uint8_t* p) { return static_cast<Word>(LoadLE(p, 2)); }
[[gnu::always_inline]] inline void WriteLEInt64(std::uint8_t* p, Int64 value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof value);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

class TSegmentStream : public plat::TMemoryStream {
 public:
  TSegmentStream();
  ~TSegmentStream() override;
  static Integer InstanceCount();

  Integer ID() const { return FID; }
  void SetID(Integer value) { FID = value; }
  TAnsiStrings* StringRes() const { return FShownRes; }
  TItems* DebugInfo() const { return &FDebugInfo; }
  // An instruction keeps only the low 16 bits of its source line. For code
  // on a line past 65,535 (lines count from 0) the debugger takes the rest
  // from here: the code positions, ascending, from which on the line's
  // high part is the one given (0 before the first). Empty where no code
  // is on such a line.
  struct TLineStep {
    Integer Pos = 0;
    Integer High = 0;
    bool operator==(const TLineStep&) const = default;
  };
  std::vector<TLineStep>& LineSteps() { return FLineSteps; }
  // The whole line of the instruction holding position pos, whose image
  // gave line (its low 16 bits); a negative line stays as it is.
  Integer FullLine(Integer pos, Integer line) const;
  bool IsReady() { return Size() > 0; }

  // The header at position 0 (zeros where the image is shorter) and the
  // string resources it points at.
  TCodeHeader ReadHeader();
  void Initialize();
  // Loads the string resources stored at pos (count, then length-prefixed
  // strings); fewer than 4 bytes load nothing. A count or length that runs
  // past the image raises EABLImageError and leaves the list empty.
  void LoadStringRes(Int64 pos);

  // ---- raw access (whole or nothing)
  Integer GetData(void* data, Int64 pos, Integer count);
  Integer PutData(const void* data, Int64 pos, Integer count);
  // The bytes the image holds, read without a virtual call: the machine
  // asks for it before every instruction.
  [[gnu::always_inline]] Int64 ByteSize() { return TMemoryStream::Size(); }
  // Whether count bytes at pos lie inside the image.
  [[gnu::always_inline]] bool Contains(Int64 pos, Int64 count) {
    const Int64 size = ByteSize();
    return pos >= 0 && count >= 0 && pos <= size && count <= size - pos;
  }
  // A whole cell read or written in place, as the base accessors do; the
  // caller has checked Contains (the machine's path for its own image).
  [[gnu::always_inline]] Int64 CellInt(Integer pos) const { return ReadLEInt64(static_cast<const std::uint8_t*>(Memory()) + pos); }
  [[gnu::always_inline]] void SetCellInt(Integer pos, Int64 value) { WriteLEInt64(static_cast<std::uint8_t*>(Memory()) + pos, value); }

  // ---- sequential readers advancing pos by what they read
  Int64 ReadIntData(Integer& pos);
  double ReadFltData(Integer& pos);
  Pointer ReadPtrData(Integer& pos);
  AnsiString ReadStrData(Integer& pos);
  void ReadText(Integer& pos, TText& text);

  // ---- sequential writers at Position (the linker's)
  void WriteIntData(Int64 value);
  void WriteFltData(double value);
  void WritePtrData(Pointer value);
  void WriteStrData(const AnsiString& value);
  // The room of the block the bytes are kept in, used or not.
  size_t Room() const { return FData.capacity(); }
  // Trades the block with room, both emptied: the stream is left with no
  // bytes, at position 0, in room's block, and room with the stream's. A
  // writer that keeps a block between images spares the system's clearing
  // of fresh pages for each one.
  void TradeRoom(AnsiString& room) noexcept;

  // ---- data cells; the context is the running processor's ContextObject
  virtual Int64 GetIntData(Integer pos, Pointer context);
  virtual double GetFltData(Integer pos, Pointer context);
  virtual Pointer GetPtrData(Integer pos, Pointer context);
  // The characters of the cell's string, or nullptr for an index outside
  // StringRes; valid until that string changes.
  virtual const char* GetStrData(Integer pos, Pointer context);
  virtual void PutIntData(Integer pos, Int64 value, Pointer context);
  virtual void PutFltData(Integer pos, double value, Pointer context);
  virtual void PutPtrData(Integer pos, Pointer value, Pointer context);
  virtual void PutStrData(Integer pos, const char* value, Pointer context);
  // The cell's text, to be changed in place (valid until the next write to
  // another entry's cell may add one): nullptr for a cell outside the image
  // or an index outside StringRes.
  virtual TText* EditText(Integer pos, Pointer context);
  // The text of a cell of this image that has been written before, found
  // without a virtual call; nullptr otherwise (EditText then decides).
  [[gnu::always_inline]] TText* EditedCell(Integer pos) {
    if (!Contains(pos, DataCellSize)) return nullptr;
    const auto index = static_cast<std::uint64_t>(CellInt(pos));
    return index < FEdited.size() ? FEdited[index].get() : nullptr;
  }
  // Empties StringRes and the texts taken out of it (the list is set
  // aside for the next load).
  void ClearStringRes();
  // Makes the segment hold a copy of size bytes, read from the start, its
  // ID 0 and its string list emptied (set aside): what emptying it and
  // writing the bytes gives, in one step and into the block it has when
  // that is large enough. The bytes must not lie inside the segment.
  void LoadImage(const void* bytes, size_t size);
  // LoadImage of bytes that stay unchanged for as long as the caller may
  // hand them to ReloadImage (an image the program cache keeps).
  void LoadKeptImage(const void* bytes, size_t size);
  // Loads again the bytes of the last LoadKeptImage, which the caller
  // knows to be these: the bytes are copied over what the run wrote (its
  // global cells), the texts the run edited or added are dropped, and the
  // entries parsed from the image stay, so that the next LoadStringRes at
  // the same place has nothing to do. A segment loaded in any other way
  // since, or whose list was not parsed, is loaded afresh (LoadKeptImage).
  void ReloadImage(const void* bytes, size_t size);
  // Counts the loads that brought bytes in (ReloadImage's copy of the same
  // bytes again is not one): what a reader took from the bytes holds for
  // them for as long as the count is unchanged and they are as loaded.
  std::uint64_t ImageLoads() const { return FImageLoads; }
  // True once after LoadKeptImage or ReloadImage: the bytes are those of
  // the last kept load and no run has begun on them since. The first run
  // set up on the segment takes the answer; later ones get false.
  bool TakeAsKept() {
    const bool asKept = FAsKept;
    FAsKept = false;
    return asKept;
  }

 private:
  // Copies the bytes in, over the block the segment has when it is of
  // their size.
  void CopyBytes(const void* bytes, size_t size);
  // Drops the entries a run appended after the image's own and the texts
  // it edited; false, nothing changed, when the list no longer starts with
  // the image's entries.
  [[gnu::noinline]] bool DropRunTexts();
  const std::uint8_t* Bytes() { return static_cast<const std::uint8_t*>(Memory()); }
  // Shows the list set aside again when its first count entries are the
  // strings stored from pos on (after the count), dropping any entries
  // after them; false, nothing changed, when they differ or the bytes do
  // not hold count whole strings.
  bool TakeBackAside(Int64 pos, Integer count);
  // Fills the emptied list with the count strings stored from pos on;
  // raises EABLImageError, the list left empty, when they run past the
  // image.
  void ParseStringRes(Int64 pos, Integer count);
  // The index a cell holds when it names an entry of StringRes, else -1.
  Integer EntryIndex(Integer pos, Pointer context);
  // The entry's edited text, nullptr while it has never been written.
  TText* EditedEntry(Integer index) const {
    return static_cast<size_t>(index) < FEdited.size() ? FEdited[static_cast<size_t>(index)].get() : nullptr;
  }

  Integer FID = 0;
  // Kept inside the segment: a run makes one segment, and two more blocks
  // per run cost more than the lists' few bytes.
  mutable TItems FDebugInfo;
  std::vector<TLineStep> FLineSteps;
  // The list StringRes shows and the one set aside by the last clear; the
  // two trade places, neither is copied.
  TAnsiStrings FResFirst;
  TAnsiStrings FResSecond;
  TAnsiStrings* FShownRes = &FResFirst;
  TAnsiStrings* FAsideRes = &FResSecond;
  // The written entries of StringRes by index; each text stays where it is
  // while others are added.
  std::vector<std::unique_ptr<TText>> FEdited;
  // Where the shown list was parsed from and how many entries the parse
  // gave; -1 while it holds no parse of the bytes (emptied, or a load
  // since).
  Int64 FResPos = -1;
  Integer FResCount = 0;
  // The bytes are those of the last LoadKeptImage (ReloadImage may copy
  // them again), and ReloadImage kept the parsed list for the next
  // LoadStringRes.
  bool FReloadable = false;
  bool FResKept = false;
  std::uint64_t FImageLoads = 0;
  bool FAsKept = false;
};

}  // namespace qrv::abl
