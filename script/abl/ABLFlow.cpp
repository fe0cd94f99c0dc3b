// The flow pass over a whole body (see ABLFlow.h). Each round: what the
// temporaries hold is followed forward through each straight run and their
// readers are rewritten to read the sources; a backward pass finds the
// temporaries (and Flag) each row leaves to be read later; rows whose only
// effect nobody reads are dropped; pairs of neighbouring rows are joined.
// Rounds repeat while they change something.
#include "ABLFlow.h"
#include "ABLByLabel.h"
#include "ABLSpare.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

namespace qrv::abl {

namespace {

// ---- opcodes

// The opcode of a family member by its description, or -1 (one probe).
Integer FlowOpcode(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2 = olNone,
                   TOpLoc loc3 = olNone) {
  return family == TOpFamily::Invalid ? -1 : IndexedOpcode(family, op, type, loc1, loc2, loc3);
}

const TOpDesc& FlowDesc(const TCodeRow& row) {
  static const TOpDesc none{TOpFamily::Invalid};
  return row.Cmnd >= 0 && row.Cmnd < AllOpcodeCount ? InstructionTable[static_cast<size_t>(row.Cmnd)] : none;
}

TOpLoc FlowLoc(Integer kind) {
  switch (kind) {
    case okStack: return olStack;
    case okRegister: return olReg;
    case okGlobal: return olData;
    default: return olNone;
  }
}

bool FlowIsPlaceKind(Integer kind) { return kind == okStack || kind == okRegister || kind == okGlobal; }

// ---- places

struct TPlace {
  Integer Kind = okNone;  // okStack, okRegister or okGlobal
  Integer Value = 0;
  bool operator==(const TPlace& o) const { return Kind == o.Kind && Value == o.Value; }
  bool Valid() const { return FlowIsPlaceKind(Kind); }
};

// A read or write of a place. The value type the instruction gives it is
// no part of it: no step asks, and an effect made for every row of every
// walk is the smaller without it.
struct TAccess {
  TPlace Place;
};

enum class TFlow : std::uint8_t { Next, Jump, Branch, End };

// What a row does besides the places it reads and writes: kept alike by
// the full effect and by the walks' reading of a row.
struct TRowTraits {
  bool ReadsFlag = false;
  bool WritesFlag = false;
  // Reads every temporary and ends everything known (an instruction the
  // pass does not model).
  bool Barrier = false;
  // Calls out: Res, Count, Flag and every variable may change; the
  // temporaries of this frame stay (a callee cannot name them).
  bool Call = false;
  // A host call may also store an object back where it was read from
  // (a temporary among others): nothing known about any place survives.
  bool ForgetsAll = false;
  bool CanFail = true;
  TFlow Flow = TFlow::Next;
  Integer Target = 0;  // the label a jump goes to
};

// What one row does, as far as the pass needs to know.
struct TEffect : TRowTraits {
  // A new effect clears its traits and counts only: its slots past the
  // counts are never read, and left as they were (the slots stand in
  // unions, which nothing initialises unless told to).
  TEffect() {}
  Integer ReadCount = 0;
  Integer WriteCount = 0;
  union {
    TAccess Reads[3];
  };
  union {
    TAccess Writes[2];
  };
  bool OnlyTemps() const { return !Barrier && !Call && !ForgetsAll; }
  // No decoder case names more places than the arrays hold (as the walks'
  // reading of a row, which checks the same cases): the places are not
  // counted against the room.
  void Read(Integer kind, Integer value, TOpType) {
    if (!FlowIsPlaceKind(kind)) return;
    assert(ReadCount < 3);
    Reads[ReadCount++] = {{kind, value}};
  }
  void Write(Integer kind, Integer value, TOpType) {
    if (!FlowIsPlaceKind(kind)) return;
    assert(WriteCount < 2);
    Writes[WriteCount++] = {{kind, value}};
  }
};

bool FlowArithMayFail(TOpType type, TArithOp op) {
  switch (op) {
    case TArithOp::Add:
    case TArithOp::Sub:
    case TArithOp::Mul:
    case TArithOp::Set:
    case TArithOp::Cmp: return false;
    case TArithOp::And:
    case TArithOp::Or:
    case TArithOp::Xor: return type != otInt;  // a float is rounded to an integer first
    default: return true;
  }
}

// The decoders write what a row does into a record of either kind: the
// full effect (TEffect) that the rewriting reads, or the bits the walks
// read (TFlowPass::TRowUse), made straight from the row with no effect
// between. One decoder serves both: the two readings differ only in what
// they keep of a row.
// A record has the fields of TEffect that the decoders set, and Read and
// Write (called with the reads first, in their order, then the writes).
template <class TUse>
void FlowSingle(const TCodeRow& row, TSingleOp op, TUse& e) {
  using S = TSingleOp;
  switch (op) {
    case S::Nop:
    case S::Reserved:
    case S::Push:
    case S::Pop: e.CanFail = false; break;
    case S::InitLocalVars:
    case S::DoneLocalVars:
      // The top moves; a growth that clears its slots writes them.
      e.Barrier = (row.Val2 & 1) != 0;
      break;
    case S::JumpLess:
    case S::JumpGreat:
    case S::JumpEqual:
    case S::JumpDiffer:
      e.ReadsFlag = true;
      e.Flow = TFlow::Branch;
      e.Target = row.Val1;
      break;
    case S::Jump:
      e.Flow = TFlow::Jump;
      e.Target = row.Val1;
      break;
    case S::Halt:
    case S::Return:
    case S::FarReturn: e.Flow = TFlow::End; break;
    case S::Call:
    case S::LocalCall:
    case S::FarCall:
    case S::CallRes: e.Call = true; break;
    case S::GetResult:
    case S::SetResult:
      e.Call = true;
      e.ForgetsAll = true;
      break;
    case S::SafeExceptPoint:
      // Its handler is a successor of every row of the block it opens.
      break;
    case S::ExceptionAction:
      // Names no place. Where it leaves the straight way (a raise, or a
      // pending error taken on to an outer block) it goes to a handler
      // still registered: the analysis gives every row the handlers of the
      // blocks around it as successors, a finally block's own one up to the
      // row that ends its finally part (a try part that ran to its end
      // leaves the block registered there). Handlers in other bodies read
      // no temporary of this one. So it ends nothing known and keeps no
      // temporary alive.
      break;
    default: e.Barrier = true; break;
  }
}

// What an instruction of any family but Single does.
template <class TUse>
void FlowFamily(const TCodeRow& row, const TOpDesc& d, TUse& e) {
  using F = TOpFamily;
  const auto op = static_cast<TArithOp>(d.Op);
  switch (d.Family) {
    case F::Move:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.Write(row.Loc2, row.Val2, d.Type);
      e.CanFail = false;
      break;
    case F::CodeTo:
      e.Write(row.Loc1, row.Val1, d.Type);
      e.CanFail = false;
      break;
    case F::Imm:
    case F::CodeOp:
      if (op == TArithOp::Cmp) {
        e.Read(row.Loc1, row.Val1, d.Type);
        e.WritesFlag = true;
      } else {
        if (op != TArithOp::Set) e.Read(row.Loc1, row.Val1, d.Type);
        e.Write(row.Loc1, row.Val1, d.Type);
      }
      e.CanFail = FlowArithMayFail(d.Type, op);
      break;
    case F::Binary:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.Read(row.Loc2, row.Val2, d.Type);
      e.Write(row.Loc1, row.Val1, d.Type);
      e.CanFail = FlowArithMayFail(d.Type, op);
      break;
    case F::Arith3:
      e.Read(row.Loc2, row.Val2, d.Type);
      if (d.Loc3 != olCode) e.Read(row.Loc3, row.Val3, d.Type);
      e.Write(row.Loc1, row.Val1, d.Type);
      e.CanFail = FlowArithMayFail(d.Type, op);
      break;
    case F::Arith3Int:
      e.Read(row.Loc2, row.Val2, otFlt);
      e.Read(row.Loc3, row.Val3, otInt);
      e.Write(row.Loc1, row.Val1, otFlt);
      e.CanFail = FlowArithMayFail(otFlt, op);
      break;
    case F::Arith3IntFirst:
      e.Read(row.Loc2, row.Val2, otInt);
      if (d.Loc3 != olCode) e.Read(row.Loc3, row.Val3, otFlt);
      e.Write(row.Loc1, row.Val1, otFlt);
      e.CanFail = FlowArithMayFail(otFlt, op);
      break;
    case F::Arith3IntBoth:
      e.Read(row.Loc2, row.Val2, otInt);
      e.Read(row.Loc3, row.Val3, otInt);
      e.Write(row.Loc1, row.Val1, otFlt);
      e.CanFail = FlowArithMayFail(otFlt, op);
      break;
    case F::Unary:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.Write(row.Loc1, row.Val1, d.Type);
      e.CanFail = d.Type != otInt;
      break;
    case F::Compare:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.Read(row.Loc2, row.Val2, d.Type);
      e.WritesFlag = true;
      e.CanFail = false;
      break;
    case F::CmpPtrImm:
    case F::Test:
      e.Read(row.Loc1, row.Val1, d.Family == F::Test && d.Type == otStr ? otStr : otPtr);
      e.WritesFlag = true;
      e.CanFail = d.Family == F::Test && d.Type == otObj;  // asks the object for its view
      break;
    case F::Cond:
      e.ReadsFlag = true;
      e.Write(row.Loc1, row.Val1, d.Type);
      e.CanFail = false;
      break;
    case F::PushPop:
      if (d.Op == 0) e.Read(row.Loc1, row.Val1, d.Type);
      else e.Write(row.Loc1, row.Val1, d.Type);
      break;
    case F::PushCode: break;
    case F::PushOp: e.Read(row.Loc1, row.Val1, otInt); break;
    case F::Cast:
      // The place changes its type: what it held is gone.
      e.Read(row.Loc1, row.Val1, otAny);
      e.Write(row.Loc1, row.Val1, otAny);
      break;
    case F::Widen:
      e.Read(row.Loc1, row.Val1, otInt);
      e.Write(row.Loc2, row.Val2, otFlt);
      e.CanFail = false;
      break;
    case F::GetChar:
      e.Read(row.Loc1, row.Val1, otStr);
      e.Write(row.Loc2, row.Val2, otStr);
      break;
    case F::PutChar:
      e.Read(row.Loc1, row.Val1, otStr);
      e.Read(row.Loc2, row.Val2, otStr);
      e.Write(row.Loc2, row.Val2, otStr);
      break;
    case F::AddStr:
      e.Read(row.Loc1, row.Val1, otStr);
      e.Read(row.Loc2, row.Val2, otStr);
      e.Write(row.Loc1, row.Val1, otStr);
      break;
    case F::ObjFrom: e.Read(row.Loc1, row.Val1, otPtr); break;
    case F::ForStep:
      e.Read(row.Loc1, row.Val1, otInt);
      e.Read(row.Loc2, row.Val2, otInt);
      e.Write(row.Loc1, row.Val1, otInt);
      e.WritesFlag = true;
      e.Flow = TFlow::Branch;
      e.Target = row.Val3;
      break;
    case F::JumpUnless:
      e.ReadsFlag = true;
      e.Flow = TFlow::Branch;
      e.Target = row.Val1;
      break;
    case F::CmpJumpMixed:
      e.Read(row.Loc1, row.Val1, d.Op == 0 ? otInt : otFlt);
      e.Read(row.Loc2, row.Val2, d.Op == 0 ? otFlt : otInt);
      e.WritesFlag = true;
      e.Flow = TFlow::Branch;
      e.Target = row.Val3;
      break;
    case F::CmpJump2:
      e.Read(row.Loc2, row.Val2, d.Type);
      [[fallthrough]];
    case F::CmpJump:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.WritesFlag = true;
      e.Flow = TFlow::Branch;
      e.Target = row.Val3;
      break;
    case F::LoadOp:
      e.Read(row.Loc1, row.Val1, d.Type);
      e.Write(row.Loc2, row.Val2, otFlt);
      e.CanFail = FlowArithMayFail(otFlt, op);
      break;
    case F::OpStore:
      e.Read(row.Loc1, row.Val1, otFlt);
      e.Read(row.Loc2, row.Val2, otFlt);
      e.Write(row.Loc1, row.Val1, otFlt);
      e.Write(row.Loc3, row.Val3, otFlt);
      e.CanFail = FlowArithMayFail(otFlt, op);
      break;
    case F::CallDrop: e.Call = true; break;
    case F::FrameReturn:
      // A function's value goes to Res on the way out.
      if (d.Type != otNone) e.Read(row.Loc1, row.Val1, d.Type);
      e.Flow = TFlow::End;
      break;
    default: e.Barrier = true; break;  // a move of any type, a swap
  }
}

template <class TUse>
void FlowDecode(const TCodeRow& row, TUse& e) {
  if (row.Code != crInstruction) {
    e.Barrier = true;
    return;
  }
  const TOpDesc& d = FlowDesc(row);
  if (d.Family == TOpFamily::Single) FlowSingle(row, static_cast<TSingleOp>(d.Op), e);
  else FlowFamily(row, d, e);
}

// Out of line: its callers are the pass's long walks, which keep a smaller
// frame without a decoder of every family in them.
[[gnu::noinline]] TEffect FlowEffect(const TCodeRow& row) {
  TEffect e;
  FlowDecode(row, e);
  return e;
}

// The effect as the forward walk reads it. Whether the row may fail is
// asked only by the tests for dead rows: here the decoder's word on it is
// dropped, and so never worked out (the effect's own says it may).
struct TWalkEffect : TEffect {
  struct TDropped {
    void operator=(bool) {}
  } CanFail;
};

[[gnu::noinline]] TWalkEffect FlowWalkEffect(const TCodeRow& row) {
  TWalkEffect e;
  FlowDecode(row, e);
  return e;
}

// ---- constants

// The text of a float constant that reads back as exactly that number, or
// false when the link's reading would give another.
bool FlowFloatText(double value, AnsiString& text) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  text = buf;
  return std::bit_cast<Int64>(InlineFloatOf(text)) == std::bit_cast<Int64>(value);
}

bool FlowFitsImmediate(Int64 v) {
  return v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max();
}

// What a temporary is known to hold.
struct TFact {
  enum TKind : std::uint8_t { None, Copy, Const, Offset } Kind = None;
  TPlace Source;       // Copy: the place it holds a copy of; Offset: the place it is Bits away from
  TOpType Type = otNone;
  Int64 Bits = 0;      // Const: the integer, or the float's bits; Offset: the integer added
  Integer Info = -1;   // Const: the text of the constant, when there is one
  double Flt() const { return std::bit_cast<double>(Bits); }
};

// What the temporaries hold, by the temporary's cell (TFlowPass::TempSlot).
// A straight run knows of a few temporaries at a time, and each row asks
// about or changes one or two: the entries sit in a short list, found
// through a table by cell. A write of a place forgets the facts copied
// from it: each cell counts the facts whose source it is, so the write of
// a temporary no fact comes from (most writes) looks at no entry. The
// order of the entries means nothing.
class TFactTable {
 public:
  // The cells fit 32 bits (a temporary's cell is below its slot's offset
  // plus 4): an entry is then a word shorter, and the lists the labels
  // keep are copied the faster.
  static constexpr std::uint32_t NoCell = std::numeric_limits<std::uint32_t>::max();
  struct TEntry {
    std::uint32_t Cell = 0;
    std::uint32_t SourceCell = NoCell;  // the cell of the fact's source where that is a temporary
    TFact Fact;
  };
  using iterator = std::vector<TEntry>::iterator;

  iterator begin() { return FItems.begin(); }
  const std::vector<TEntry>& Entries() const { return FItems; }
  iterator end() { return FItems.end(); }
  // The forward walk clears the table at labels, barriers and jumps, where
  // it is often empty already: only a table that holds facts is cleared,
  // out of line (seldom next to the walk's reads, the loop inlined would
  // grow its walk).
  void clear() {
    if (!FItems.empty()) ClearEntries();
  }
  const TFact* find(size_t cell) const {
    return cell < FAt.size() && FAt[cell] != 0 ? &FItems[FAt[cell] - 1].Fact : nullptr;
  }
  // The last entry takes the place of the one erased: a walk that erases
  // goes on from the same position.
  iterator erase(iterator it) {
    const auto at = it - FItems.begin();
    Unlink(*it);
    if (it + 1 != FItems.end()) {
      *it = std::move(FItems.back());
      FAt[it->Cell] = static_cast<std::uint32_t>(at + 1);
    }
    FItems.pop_back();
    return FItems.begin() + at;
  }
  void erase(size_t cell) {
    if (cell < FAt.size() && FAt[cell] != 0) erase(FItems.begin() + (FAt[cell] - 1));
  }
  // A fact of a cell that has none (the walk erased what it held, or
  // starts from an empty table; checked).
  void add(size_t cell, size_t sourceCell, const TFact& fact) {
    assert(!find(cell));
    // The tables by cell keep their room from body to body: they seldom
    // grow, and growing them apart leaves the add a few stores.
    if (cell >= FAt.size() || (sourceCell != NoCell && sourceCell >= FSources.size())) [[unlikely]]
      Grow(cell, sourceCell);
    FItems.push_back({static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(sourceCell), fact});
    FAt[cell] = static_cast<std::uint32_t>(FItems.size());
    if (sourceCell != NoCell) ++FSources[sourceCell];
  }
  // Whether some fact is a copy of (or an offset from) the temporary of cell.
  bool IsSource(size_t cell) const { return cell < FSources.size() && FSources[cell] != 0; }

 private:
  // Room by cell for cell and sourceCell (NoCell: none).
  [[gnu::noinline]] void Grow(size_t cell, size_t sourceCell) {
    if (cell >= FAt.size()) FAt.resize(cell + 1, 0);
    if (sourceCell != NoCell && sourceCell >= FSources.size()) FSources.resize(sourceCell + 1, 0);
  }
  [[gnu::noinline]] void ClearEntries() {
    for (const TEntry& e : FItems) Unlink(e);
    FItems.clear();
  }
  void Unlink(const TEntry& e) {
    FAt[e.Cell] = 0;
    if (e.SourceCell != NoCell) --FSources[e.SourceCell];
  }

  std::vector<TEntry> FItems;
  std::vector<std::uint32_t> FAt;       // by cell: the entry's position + 1, 0 for none
  std::vector<std::uint32_t> FSources;  // by cell: the facts whose source it is
};

// ---- the pass

// The entry label of a procedure of the program the row calls in a
// frame of its own, or -1. Such a callee names no slot of this frame by
// name: it gets its arguments as copies pushed above it, and what it
// hands back is popped by rows of this body. Reaching past its own
// parameters by index it may still write this frame's top slots. A
// nested procedure reaches its parent's slots, a call through an
// address or out of the program may reach anything.
Integer OwnProcedureCalled(const TCodeRow& row) {
  if (row.Loc1 != okLabel) return -1;
  const TOpDesc& d = FlowDesc(row);
  const bool own = (d.Family == TOpFamily::Single && static_cast<TSingleOp>(d.Op) == TSingleOp::Call) ||
                   (d.Family == TOpFamily::CallDrop && d.Op == 0);
  return own ? row.Val1 : -1;
}

// A call of a machine procedure that changes no variable (a text or
// number helper): the frame's temporaries and the variables stay.
bool IsPureMachineCall(const TCodeRow& row) {
  const TOpDesc& d = FlowDesc(row);
  return d.Family == TOpFamily::Single && static_cast<TSingleOp>(d.Op) == TSingleOp::GetResult &&
         (row.Val2 & 0xFFFF) == 0 && MachineProcKeepsVariables(row.Val1);
}

// Setting the last error text (the machine keeps it apart): no variable
// is read or written.
bool IsErrorTextSet(const TCodeRow& row) {
  const TOpDesc& d = FlowDesc(row);
  return d.Family == TOpFamily::Single && static_cast<TSingleOp>(d.Op) == TSingleOp::SetResult &&
         (row.Val2 & 0xFFFF) == 0 && row.Val1 == 24;
}

// Calls f with each label an instruction row names (a jump's, a handler's,
// a call's), in operand order. Most rows name none: three compares, with
// no list of the operands made first.
template <class F>
void ForLabelsNamed(const TCodeRow& row, F f) {
  if (row.Loc1 == okLabel) f(row.Val1);
  if (row.Loc2 == okLabel) f(row.Val2);
  if (row.Loc3 == okLabel) f(row.Val3);
}

// ---- the pass's tables

using TBits = std::vector<std::uint64_t>;

// What the backward walk needs of a row: where it goes on to and the
// live-set bits it reads and writes (its temporaries only). A body has a
// row of these for each of its rows, millions in a long one: packed into
// 16 bytes, as the bits of few temporaries need. Labels are named by
// their cell in the label table plus one, 0 for a label outside the
// body: a jump or handler by the label it goes to, a label row by its
// own where it is that label's last placing (0 on any other row). The
// walks read only these accounts, never the code rows themselves: in a
// long body the rows are several times the size and would be streamed
// from memory on every walk.
struct TRowFlow {
  std::uint32_t Cell = 0;
  std::uint16_t Reads[3]{};
  std::uint16_t Writes[2]{};
  TFlow Flow = TFlow::Next;
  // The counts at the ends of the byte: the walk reads one with a mask and
  // the other with a shift, and neither with both.
  std::uint8_t ReadCount : 2 = 0;
  std::uint8_t Barrier : 1 = 0;
  std::uint8_t ReadsFlag : 1 = 0;
  std::uint8_t WritesFlag : 1 = 0;
  std::uint8_t Instruction : 1 = 0;  // 0: a label or another row that only goes on
  std::uint8_t WriteCount : 2 = 0;
};
static_assert(sizeof(TRowFlow) == 16);

struct TLabelAt {
  Integer Label = 0;
  size_t Row = 0;
};

// A label named by rows of a body: the first and the last of them.
struct TLabelRefs {
  Integer Label = 0;
  size_t First = 0;
  size_t Last = 0;
};

// A label of the body, or a row naming one, counted: the rows naming
// it and its placings.
struct TLabelCount {
  Integer Label = 0;
  Integer Uses = 0;  // rows naming the label (a jump, a handler, a call)
  Integer Placings = 0;
};

// A label's counts summed by label, and its label facts' entry plus one
// (0: none).
struct TLabelTally {
  Integer Uses = 0;
  Integer Placings = 0;
  std::uint32_t Entry = 0;
};

// Each label placed once in the body, with the rows that name it; while
// the forward walk has met all of them but its placing, the facts every
// jump to it leaves (met so far), only the entries: a whole table's
// look-up by cell is as long as the highest temporary, far more than the
// few facts a label keeps. A label placed twice or not at all starts with
// nothing known, so it has no entry.
struct TLabelFacts {
  Integer Label = 0;
  Integer Uses = 0;  // rows naming the label (a jump, a handler, a call)
  Integer Kept = 0;  // jumps to it whose facts are in Facts
  std::vector<TFactTable::TEntry> Facts;
};

// A label of a body as the walk of its own slots keeps it (the slots are
// those from 1 to 63, bit i: slot i): the slots written on every way a
// jump takes to it (all of them until one is seen), and what the walk
// took there (all slots for one it passed as unreached, 0 for one not yet
// passed).
struct TSlotLabel {
  Integer Label = 0;
  bool JumpedTo = false;
  std::uint64_t AtLabel = ~std::uint64_t{0};
  std::uint64_t Passed = 0;
};

// The tables the pass works in, by body. Their content is refilled for
// each body, but their room is kept between bodies and compiles (as the
// process's spare, below): a long body's tables are tens of megabytes,
// which allocated afresh for each compile would be new pages to fault in
// and clear every time.
// A row of a forward walk that read a temporary something was known of,
// or whose write made the walk forget a copy of what it wrote (Forgot).
struct TWalkMark {
  size_t Row = 0;
  bool Forgot = false;
};

struct TFlowTables {
  // The live-set bit of each temporary Describe met (cell by TempSlot; 0:
  // not met), and the cells met, by bit - 1: a description clears only
  // those, not a table as long as the highest temporary of any body.
  std::vector<std::uint32_t> TempBitOf;
  std::vector<std::uint32_t> TempCells;
  // Row i's live-out set at (i - first) * words.
  TBits LiveOut;
  // Each label's live-in set (by its cell), what the walk needs of each
  // row and the handler set it stands in (row i at i - first); one row's
  // sets.
  TBits LiveIn, Out, In, NextIn;
  std::vector<TRowFlow> RowFlows;
  std::vector<std::uint32_t> HandlerSetOf;
  std::vector<std::vector<Integer>> HandlerSets;
  std::vector<std::vector<std::uint32_t>> HandlerCells;  // the sets by label cell
  std::vector<TLabelAt> LabelCells;  // by cell, sorted by label
  std::vector<TLabelAt> LabelCellsBefore;  // a compaction's: the cells of the rows it carries over
  TByLabel<std::uint32_t> CellAt;          // each label's cell, 0 for none
  std::vector<size_t> BackFrom;      // by cell: where a walk starts when its live-in set changed
  std::vector<size_t> JumpRows;      // the rows that jump or branch (row i at i - first)
  // The handlers open at the row Describe is at, and those of them that
  // are finally handlers.
  std::vector<Integer> Open, Finallies;
  // Thread's: each label's first row (sorted by label), the labels it puts
  // before rows (sorted by row), and the rows replacing jumps.
  std::vector<TLabelAt> LabelRows;
  std::vector<size_t> JumpsToLabels;  // the rows it looks at
  std::vector<std::pair<size_t, Integer>> Added;
  struct TCopy {
    size_t Row = 0;    // the jump replaced
    size_t First = 0;  // its rows in CopyRows
    size_t Count = 0;
  };
  std::vector<TCopy> Copies;
  std::vector<TCodeRow> CopyRows;
  std::vector<TCodeRow> TestRows;  // a loop test being copied
  // The labels whose ways in the last threading changed: those the jumps
  // replaced went to and those the copies go to (TFlowPass::NoteCopies).
  std::vector<Integer> ThreadedLabels;
  // HoistConstants': the labels the rows name (sorted by label), each
  // naming as a key of the label and the row, and the body's loops.
  std::vector<TLabelRefs> LabelRefs;
  std::vector<std::uint64_t> LabelRefKeys;
  std::vector<std::pair<size_t, size_t>> Loops;
  // Join's: the row each join that took place started at, in order.
  std::vector<size_t> Joined;
  // The rows the last DropDead dropped or made a Nop, in order.
  std::vector<size_t> DeadRows;
  // The rows of the last forward walk whose going or joining may leave the
  // next walk something to rewrite (TFlowPass::NoteWalkedRow), in order.
  std::vector<TWalkMark> WalkMarks;
  // The forward walk's: what the temporaries hold, and each label's
  // account. A program of many short procedures would otherwise make and
  // free them once a body.
  TFactTable Facts;
  std::vector<TLabelCount> LabelCounts;
  TByLabel<TLabelTally> LabelTally;
  std::vector<TLabelFacts> LabelFacts;
  // The labels of the walk of a body's own slots (TSlotLabels): by
  // number, or sorted.
  TByLabel<TSlotLabel> SlotLabelAt;
  std::vector<TSlotLabel> SlotLabels;
  // The numbers of the inline constants the body's rows read, by text
  // index from the lowest one the body names (TFlowPass::ConstBits).
  struct TConstRead {
    Int64 Bits = 0;
    std::uint8_t As = 0;  // read as an integer (1), as a float (2), not yet (0)
  };
  std::vector<TConstRead> ConstReads;
  // The texts of constants a pass made, by a hash of their number (one of
  // each kept), with the pass that made them: an entry of an earlier pass
  // (of another body, perhaps of another compile's texts) counts as empty,
  // so a pass of a short body does not clear the whole table first.
  struct TMadeText {
    Int64 Bits = 0;
    Integer Info = -1;
    TOpType Type = otNone;
    std::uint64_t Pass = 0;
  };
  std::array<TMadeText, 256> MadeTexts{};
  std::uint64_t Passes = 0;  // the passes that worked in these tables
};

// The tables the last pass to end in this process left, for the next
// pass to work in (a pass that finds them taken works in tables of its
// own); no thread's end takes them from a pass still to come on it.
TProcessSpare<std::unique_ptr<TFlowTables>>& SpareFlowTables() {
  return ProcessSpare<std::unique_ptr<TFlowTables>>();
}

// A body of fewer rows still takes tables made for this many.
constexpr size_t FlowSpareRows = size_t{1} << 12;

size_t FlowTableRows(const TFlowTables& t) { return t.RowFlows.capacity(); }

// The spare tables, when there are any, not taken, and not far beyond a
// body of rows.
std::unique_ptr<TFlowTables> TakeSpareFlowTables(size_t rows) {
  auto& spare = SpareFlowTables();
  std::lock_guard<std::mutex> hold(spare.Lock);
  if (!spare.Item || !SpareFits(FlowTableRows(*spare.Item), std::max(rows, FlowSpareRows))) return nullptr;
  return std::move(spare.Item);
}

// Leaves tables as the spare when there is none or they are larger than
// it; what is not kept is freed outside the lock.
void KeepFlowTables(std::unique_ptr<TFlowTables>& tables) {
  auto& spare = SpareFlowTables();
  std::lock_guard<std::mutex> hold(spare.Lock);
  if (!spare.Item || FlowTableRows(*tables) > FlowTableRows(*spare.Item)) spare.Item.swap(tables);
}

class TFlowPass {
 public:
  TFlowPass(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info,
            const std::function<Integer()>& newLabel, TFlowTables& tables)
      : FCode(code),
        FNewLabel(newLabel),
        FFirst(body.First),
        FFirstTemp(body.FirstTemp),
        FInfo(info),
        FCallKeepsGlobal(body.CallKeepsGlobal),
        FCalleeKnown(body.CalleeKnown),
        FTables(tables),
        FPass(++tables.Passes) {
    // Until the body's labels have their cells, none is looked up by table.
    tables.CellAt.InUse = false;
  }

  // Whether the two readings of the body's rows give the walks the same
  // tables: each row's full effect (as the rewriting reads it) turned into
  // bits, and the bits read straight from the row.
  bool ReadingsAgree() {
    BeginDescribe();
    for (size_t i = FFirst; i < FCode.size(); ++i)
      if (FCode[i].Code == crInstruction) DescribeRow(i, FCode[i], FlowEffect(FCode[i]));
      else DescribeMark(i);
    NameLabelCells();
    return DescribesAsBefore();
  }

  // Whether the description carried through dropping the body's dead rows
  // is the one made afresh of the rows kept (up to the temporaries'
  // numbering).
  bool CompactionAgrees() {
    Analyse();
    if (DropDead()) CompactDescribing();
    return DescribesAsBefore();
  }

  // Drops the body's dead rows after an analysis, as a round does, and
  // tells whether the compaction carried the live sets and whether those
  // are what a fresh analysis of the rows kept finds.
  TFlowCarried CompactionCarriesLiveSets() {
    Analyse();
    if (!DropDead() || !CompactDescribing()) return {};
    return {true, AnalysisStands()};
  }

  // Whether the description carried through joining the body's rows (as
  // CompactJoined carries it) is the one made afresh of the rows joined
  // (up to the temporaries' numbering); false also where nothing joined.
  bool JoinCompactionAgrees() {
    Analyse();
    if (!Join()) return false;
    CompactJoined();
    return DescribesAsBefore();
  }

  // Whether a walk of the rows as described (one that looks for rewrites
  // only) rewrites and marks them alike passing by, by their accounts, the
  // rows that can teach it nothing while it knows nothing, and reading every
  // row; false also where the walk found nothing to rewrite or mark.
  bool PassingByAgrees() {
    const std::vector<TCodeRow> rows = FCode;
    struct TWalked {
      bool Changed = false, Enables = false;
      std::vector<TCodeRow> Rows;
      std::vector<TWalkMark> Marks;
    };
    // Each walk from the rows as given, described afresh, as Propagate
    // walks rows that stand described.
    const auto walk = [this, &rows](bool byAccounts) {
      FCode = rows;
      DescribeAfresh();
      // A walk reads the accounts only of rows that stand described.
      if (!byAccounts) FDescribedAt = FVersion + 1;
      FRoundEnables = false;
      TWalked w;
      w.Changed = PropagateDescribed();
      w.Enables = FRoundEnables;
      w.Rows = FCode;
      w.Marks = FTables.WalkMarks;
      return w;
    };
    const TWalked read = walk(false), passed = walk(true);
    const auto sameRow = [](const TCodeRow& a, const TCodeRow& b) {
      return a.Code == b.Code && a.Cmnd == b.Cmnd && a.Val1 == b.Val1 && a.Val2 == b.Val2 && a.Val3 == b.Val3 &&
             a.Loc1 == b.Loc1 && a.Loc2 == b.Loc2 && a.Loc3 == b.Loc3 && a.Info == b.Info && a.Cond3 == b.Cond3;
    };
    const auto sameMark = [](const TWalkMark& a, const TWalkMark& b) { return a.Row == b.Row && a.Forgot == b.Forgot; };
    return (read.Changed || !read.Marks.empty()) && read.Changed == passed.Changed &&
           read.Enables == passed.Enables &&
           std::equal(read.Rows.begin(), read.Rows.end(), passed.Rows.begin(), passed.Rows.end(), sameRow) &&
           std::equal(read.Marks.begin(), read.Marks.end(), passed.Marks.begin(), passed.Marks.end(), sameMark);
  }

  // Out of line: inlined into its caller, the steps inlined into it were
  // weighed against that caller's size, and an edit of the caller alone
  // moved which of them stayed inline (and what every row costs).
  [[gnu::noinline]] void Run() {
    // The lowest text index, kept in a local: stored into the pass at each
    // row, it would have the rows' place and count read again. A row that
    // names no text (-1) reads as past every index.
    size_t infoBase = static_cast<size_t>(FInfo.Count());
    const TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i) {
      const TCodeRow& row = code[i];
      if (row.Code != crInstruction) continue;
      if (row.Cmnd == OpSetOffsetFlag) return;
      infoBase = std::min(infoBase, static_cast<size_t>(row.Info));
    }
    FInfoBase = infoBase;
    // The texts of the body's constants and those the pass adds (fewer
    // than one a row a round) are far fewer than this; a body that names
    // a text of long before reads its own ones past the limit each time
    // rather than keep room for all between.
    FConstLimit = 16 * (FCode.size() - FFirst) + 64;
    FTables.ConstReads.clear();
    for (int round = 0; round < 6; ++round) {
      bool changed = false;
      FRoundEnables = false;
      if (FVersion == FWalkStandsAt) {
        ConfirmWalk();
      } else {
        changed = Changed(Propagate());
        FDescribedAt = FVersion;
      }
      // Whether the live sets the joins see are those the last sweep found
      // the dead rows by, and the rows it kept would be found alive again:
      // those sets, the rows' neighbours' lines and the rows a jump goes
      // past stand for them.
      bool settles = true;
      if (FVersion == FSweptAt) {
        // Propagate described the rows afresh as the analysis that found
        // none of them dead saw them: its live sets stand, and still find
        // none.
        FDescribed = false;
        assert(SweepStands());
      } else if (AnalyseAndDropDead()) {
        // Nothing dropped leaves the rows as the analysis saw them, and
        // its answers with them.
        changed = true;
        NoteDeadRows();
        // Asked only while the round may still settle.
        settles = !FRoundEnables && !FDeadLeft && FDeadPassOn && !DropsMovedJump();
        const bool setsStand = CompactDescribing();
        AnalyseCompacted(setsStand);
        settles = settles && setsStand;
      }
      settles = settles && !FDeadLeft;
      // Only a join leaves dropped rows here: one that drops a row must
      // answer that it changed something, or the row would stay in the
      // body (checked where checks run).
      const bool joined = Changed(Join());
      bool described = !joined;
      if (joined) {
        changed = true;
        NoteJoins();
        described = CarriesJoins();
        if (described) CompactJoined();
        else Compact();
      }
      assert(std::none_of(FCode.begin() + static_cast<std::ptrdiff_t>(FFirst), FCode.end(), IsDroppedRow));
      // The rows stand as last described without a join, and where the
      // compaction after joins carried the description.
      if (ThreadOnce(described)) {
        changed = true;
        DropDeadAfterThreading();
        // A threading that left the next walk nothing new, on rows that
        // stand described, is followed by a round that only confirms the
        // walk, as a round that threads nothing.
        if (!FRoundEnables && FDescribedAt == FVersion) FWalkStandsAt = FVersion;
      } else if (changed && !FRoundEnables) {
        FWalkStandsAt = FVersion;
        // The next round would skip the walk and the threading, and its
        // sweep and joins find nothing: the rows are as the pass leaves
        // them (checked where checks run).
        if (settles && (!joined || JoinsSettle())) {
          assert(SettledRoundConfirms());
          break;
        }
      }
      if (!changed) break;
    }
    HoistConstants();
  }

 private:
  // ---- rounds

  // Raises the rows' version when a step changed them; answers whether it
  // did.
  bool Changed(bool changed) {
    if (changed) ++FVersion;
    return changed;
  }

  // Analyses the rows and marks the dead ones (dropped or made a Nop);
  // answers whether there were any. The live sets of a fresh description
  // are remembered by the rows' version: a later fresh description of the
  // same rows gives the same bits, and so the same sets, and finds the same
  // rows dead. A description of rows as Propagate leaves them is a fresh
  // one. Out of line, as is DropDeadAfterThreading: inlined into the round
  // loop, they change how the compiler builds the forward walk inlined
  // there, and every row then costs more.
  [[gnu::noinline]] bool AnalyseAndDropDead() {
    if (FVersion == FAnalysedAt) {
      FDescribed = false;
      assert(AnalysisStands());
    } else {
      Analyse();
      if (!FNumberingKept) FAnalysedAt = FVersion;
    }
    if (Changed(DropDead())) return true;
    if (FVersion == FAnalysedAt) FSweptAt = FVersion;
    return false;
  }

  // The analysis after a compaction, unless the live sets moved with the
  // rows stand (setsStand); checked where checks run.
  void AnalyseCompacted(bool setsStand) {
    if (!setsStand) return Analyse();
    FDescribed = false;
    assert(AnalysisStands());
  }

  // The round a settled one leaves out, run: whether it changed nothing.
  bool SettledRoundConfirms() {
    ConfirmWalk();
    const bool dropped = FVersion != FSweptAt && AnalyseAndDropDead();
    return !dropped && !Join() && !ThreadOnce(false);
  }

  // Thread, unless it found nothing to do in the rows as they stand.
  bool ThreadOnce(bool described) {
    if (FVersion == FThreadedAt) return false;
    if (Changed(Thread(described))) return true;
    FThreadedAt = FVersion;
    return false;
  }

  // A round that changed the rows, with no change found that may give a
  // forward walk something new to rewrite, leaves the next round's walk
  // nothing to do: the walk of this round already met each row with what
  // the next one would know there. That walk is skipped, and the analysis
  // describes the rows itself (or takes the description a compaction
  // carried); checked where checks run.
  [[gnu::noinline]] void ConfirmWalk() {
    assert(WalkFindsNothing());
    if (FDescribedAt == FVersion) FDescribed = true;
    // No walk marked the rows this round: what it changes is not looked at.
    FRoundEnables = true;
  }

  // Whether a forward walk of the rows as they stand changes nothing: it
  // rewrites no row and adds no text (a rewriting may make a constant's
  // text and then find no form for it). For checks.
  bool WalkFindsNothing() {
    const Integer texts = FInfo.Count();
    return !PropagateRows<false>() && FInfo.Count() == texts;
  }

  // Where the copies a threading puts in place of jumps may give the next
  // walk something new: at the labels whose ways in changed, the one each
  // jump replaced went to (a way in less) and those the copies go to (one
  // more, some of them new). A copy does what the rows it copies did, so a
  // temporary it reads before writing it is read at the label the jump
  // went to as well. The labels are kept for the analysis of the threaded
  // rows to weigh (NoteThreadedLiveSets).
  void NoteCopies() {
    std::vector<Integer>& labels = FTables.ThreadedLabels;
    labels.clear();
    if (FRoundEnables) return;
    for (const TFlowTables::TCopy& c : FTables.Copies) labels.push_back(FCode[c.Row].Val1);
    for (const TCodeRow& row : FTables.CopyRows)
      ForLabelsNamed(row, [&labels](Integer label) { labels.push_back(label); });
  }

  // Whether the threading and the drops after it may leave the next walk
  // something to rewrite, by the live sets of the threaded rows (before
  // the drops: a drop makes no temporary live). What the walk knows at a
  // label matters only for the temporaries read on some way on from it:
  // where none is live at a label whose ways in changed, whatever it now
  // knows there reaches no row that reads one. A row gone dead made the
  // walk forget, past it, only what its write ended (a copy of what it
  // wrote, and for a jump, the ways into the labels behind it): where no
  // temporary is live past it, no row reads what is no longer forgotten.
  void NoteThreadedLiveSets() {
    if (FRoundEnables) return;
    if (FTempCount >= MaxFollowedTemps) {
      FRoundEnables = true;
      return;
    }
    for (const Integer label : FTables.ThreadedLabels) {
      const std::uint32_t cell = CellOf(label);
      if (cell == 0 || HoldsTemp(&FLiveIn[(cell - 1) * FWords])) {
        FRoundEnables = true;
        return;
      }
    }
    for (const size_t r : FTables.DeadRows)
      if (HoldsTemp(&FLiveOut[(r - FFirst) * FWords])) {
        FRoundEnables = true;
        return;
      }
  }

  // Whether a live set holds a temporary (Flag, bit 0, is none).
  bool HoldsTemp(const std::uint64_t* set) const {
    return (set[0] & ~std::uint64_t{1}) != 0 || std::any_of(set + 1, set + FWords, [](std::uint64_t w) { return w != 0; });
  }

  // A row gone dead changes what the next walk knows past it only where
  // its write made the walk forget a copy of what it wrote (that copy now
  // holds on), and where it named a label (whose ways in are then fewer).
  // What it read, and what it held of the temporary it wrote, no row
  // reads: that temporary is written again before any row reads it. The
  // marks of the rows kept are moved to where the compaction puts them.
  [[gnu::noinline]] void NoteDeadRows() {
    if (FRoundEnables) return;
    std::vector<TWalkMark>& marks = FTables.WalkMarks;
    const std::vector<size_t>& dead = FTables.DeadRows;
    size_t d = 0, dropped = 0, kept = 0;
    for (const TWalkMark& m : marks) {
      for (; d < dead.size() && dead[d] <= m.Row; ++d) dropped += IsDropped(dead[d]);
      const bool gone = d != 0 && dead[d - 1] == m.Row;
      if (gone && m.Forgot) {
        FRoundEnables = true;
        return;
      }
      if (!gone) marks[kept++] = {m.Row - dropped, m.Forgot};
    }
    marks.resize(kept);
    for (const size_t r : dead)
      if (IsDropped(r) && NamesLabel(FCode[r])) {
        FRoundEnables = true;
        return;
      }
  }

  // A join leaves the next walk nothing new where the rows of its step
  // (as TJoinedRows takes them) held no mark of the walk, and, where kept,
  // write no temporary and go where the rows before the joins went: to
  // the same labels in the same order, and on. A row that goes elsewhere
  // may stand where a row that went there before it stood, or before it
  // past rows the joins dropped only (a compare joined with its jump):
  // the facts it leaves its label are then those the walk left it before.
  // What the step's rows read then has nothing known of it, and what
  // follows knows what it knew. A temporary the joined rows passed a value
  // in is read nowhere after them.
  [[gnu::noinline]] void NoteJoins() {
    if (FRoundEnables) return;
    // The accounts read are those of the rows before the joins.
    assert(FRowFlows.size() >= FCode.size() - FFirst);
    const std::vector<TWalkMark>& marks = FTables.WalkMarks;
    auto mark = marks.begin();
    const size_t end = FCode.size();
    for (const size_t j : FTables.Joined) {
      const Integer line = FCode[j].Line;
      TJoinedWay way;
      size_t k = j;
      for (; k < end; ++k) {
        const TCodeRow& row = FCode[k];
        if (k > j && row.Code == crInstruction && row.Line != line) break;
        if (JoinedRowEnables(k, way)) {
          FRoundEnables = true;
          return;
        }
      }
      while (mark != marks.end() && mark->Row < j) ++mark;
      if (way.Ahead || (mark != marks.end() && mark->Row < k)) {
        FRoundEnables = true;
        return;
      }
    }
  }

  // Where a kept row of a join's step goes that no row went to at its
  // place before the joins: the row before the joins that went there is
  // still to come (Ahead), past rows dropped only.
  struct TJoinedWay {
    bool Ahead = false;
    TFlow Flow = TFlow::Next;
    std::uint32_t Cell = 0;
  };

  // Whether row k of a join's step may change what the next walk knows
  // past it, or what it knows of the labels: a kept row that writes a
  // temporary or goes elsewhere than the rows before the joins did, or a
  // row that is no instruction (JoinedMarkEnables).
  bool JoinedRowEnables(size_t k, TJoinedWay& way) {
    const TCodeRow& row = FCode[k];
    if (row.Code != crInstruction) return JoinedMarkEnables(k, way);
    const TWalkEffect e = FlowWalkEffect(row);
    if (e.Barrier || e.Call || e.ForgetsAll || way.Ahead) return true;
    for (Integer w = 0; w < e.WriteCount; ++w)
      if (IsTemp(e.Writes[w].Place)) return true;
    const TRowFlow& was = FRowFlows[k - FFirst];
    if (e.Flow == TFlow::Next) return NamesLabel(row) || !was.Instruction || was.Flow != TFlow::Next;
    const std::uint32_t cell = e.Flow == TFlow::End ? 0 : CellOf(e.Target);
    if (!was.Instruction || !NamesOnlyTarget(row, e) || (e.Flow != TFlow::End && cell == 0)) return true;
    if (was.Flow == TFlow::Next) {
      way = {true, e.Flow, cell};
      return false;
    }
    return !SameWay(e.Flow, cell, was);
  }

  // Whether a row of a join's step that is no instruction now changes
  // what the next walk knows of the labels: a label a join put or
  // dropped, or a row dropped that named one but for a row that went
  // where a kept row before it now goes. A label that stood before is met
  // as it was.
  bool JoinedMarkEnables(size_t k, TJoinedWay& way) const {
    const TCodeRow& row = FCode[k];
    const TRowFlow& was = FRowFlows[k - FFirst];
    if (row.Code == crLabel) return was.Instruction;
    if (!IsDroppedRow(row) || !was.Instruction) return true;
    if (was.Flow == TFlow::Next) return NamesLabel(row);
    if (!way.Ahead || !SameWay(way.Flow, way.Cell, was)) return true;
    way.Ahead = false;
    return false;
  }

  // Whether a row going by flow to the label of cell (none for an end)
  // goes where the row of account was went.
  static bool SameWay(TFlow flow, std::uint32_t cell, const TRowFlow& was) {
    return flow == was.Flow && (flow == TFlow::End || cell == was.Cell);
  }

  // Whether a row that goes elsewhere than on names no label but the one
  // it goes to (none for an end), as the forward walk takes it to that
  // label.
  static bool NamesOnlyTarget(const TCodeRow& row, const TWalkEffect& e) {
    bool others = false;
    ForLabelsNamed(row, [&others, &e](Integer label) { others = others || label != e.Target; });
    if (e.Flow == TFlow::End) return !NamesLabel(row);
    return !others && ((row.Loc1 == okLabel && row.Val1 == e.Target) || (row.Loc3 == okLabel && row.Val3 == e.Target));
  }

  static bool NamesLabel(const TCodeRow& row) {
    return row.Loc1 == okLabel || row.Loc2 == okLabel || row.Loc3 == okLabel;
  }

  // ---- temporaries

  bool IsTemp(const TPlace& p) const {
    if (p.Kind == okRegister) return p.Value >= rnAX && p.Value <= rnDX;
    return p.Kind == okStack && (p.Value & ~0xFFFF) == 0 && p.Value >= FFirstTemp;
  }

  // A temporary's cell in FTempBitOf: the registers AX..DX first, then the
  // stack slots by offset.
  static size_t TempSlot(const TPlace& p) {
    return p.Kind == okRegister ? static_cast<size_t>(p.Value - rnAX) : 4 + static_cast<size_t>(p.Value);
  }

  // The bit of a temporary (or of Flag) in the live sets, numbered in the
  // order Describe meets them; 0 for one met past the most the walk's rows
  // can name, which the walk then does not follow: such a temporary counts
  // as read everywhere, as one never met does.
  [[gnu::always_inline]] size_t TempBit(const TPlace& p) {
    const size_t slot = TempSlot(p);
    if (slot < FTempBitOf.size() && FTempBitOf[slot] != 0) [[likely]]
      return FTempBitOf[slot];
    return MeetTemp(slot);
  }

  // The first meeting of a temporary in a description: its bit.
  [[gnu::noinline]] size_t MeetTemp(size_t slot) {
    if (slot >= FTempBitOf.size()) FTempBitOf.resize(std::max(slot + 1, 2 * FTempBitOf.size()), 0);
    if (FTempCount >= MaxFollowedTemps) return 0;
    FTables.TempCells.push_back(static_cast<std::uint32_t>(slot));
    return FTempBitOf[slot] = static_cast<std::uint32_t>(++FTempCount);  // bit 0 is Flag
  }

  // The bit of a place Describe met as a temporary, or 0 when it met none.
  size_t MetTempBit(const TPlace& p) const {
    if (!IsTemp(p)) return 0;
    const size_t slot = TempSlot(p);
    return slot < FTempBitOf.size() ? FTempBitOf[slot] : 0;
  }

  // ---- rows

  static bool IsDroppedRow(const TCodeRow& r) { return r.Code == 0; }
  bool IsDropped(size_t i) const { return IsDroppedRow(FCode[i]); }
  void Drop(size_t i) { FCode[i].Code = 0; }

  void Compact() {
    auto from = FCode.begin() + static_cast<std::ptrdiff_t>(FFirst);
    FCode.erase(std::remove_if(from, FCode.end(), IsDroppedRow), FCode.end());
  }

  // Whether row i may go without the debugger seeing another line: an
  // instruction of the same line next to it, with no label between.
  bool LineStays(size_t i) const {
    const Integer line = FCode[i].Line;
    for (size_t k = i; k > FFirst;) {
      const TCodeRow& r = FCode[--k];
      if (IsDroppedRow(r)) continue;
      if (r.Code == crInstruction && r.Line == line) return true;
      break;
    }
    for (size_t k = i + 1; k < FCode.size(); ++k) {
      const TCodeRow& r = FCode[k];
      if (IsDroppedRow(r)) continue;
      return r.Code == crInstruction && r.Line == line;
    }
    return false;
  }

  // The next row that is still there after i, or FCode.size().
  size_t NextRow(size_t i) const {
    while (++i < FCode.size() && IsDropped(i)) {}
    return i;
  }

  // ---- forward: what temporaries hold

  void Forget() { FFacts.clear(); }

  void ForgetSource(const TPlace& p) {
    if (IsTemp(p) && !FFacts.IsSource(TempSlot(p))) return;
    ForgetCopiesOf(p);
  }
  void ForgetCopiesOf(const TPlace& p) {
    for (auto it = FFacts.begin(); it != FFacts.end();) {
      if (it->Fact.Kind != TFact::Const && it->Fact.Source == p) {
        it = FFacts.erase(it);
        ++FForgotten;
      } else {
        ++it;
      }
    }
  }

  // A call keeps what the frame's temporaries hold, unless they hold a
  // copy of something the callee may change.
  void ForgetVariables(const TCodeRow& call) {
    const Integer callee = OwnProcedureCalled(call);
    for (auto it = FFacts.begin(); it != FFacts.end();) {
      const TFact& f = it->Fact;
      if (f.Kind != TFact::Const && !IsTemp(f.Source) && !(callee >= 0 && CallKeeps(callee, f.Source))) {
        it = FFacts.erase(it);
        ++FForgotten;
      } else {
        ++it;
      }
    }
  }


  // Whether a call of the procedure at callee leaves place p as it was: a
  // slot of this frame (a local, a parameter or a temporary) when the
  // callee is known to reach nothing past its parameters, or a global the
  // procedure and everything it calls never write.
  bool CallKeeps(Integer callee, const TPlace& p) const {
    if (p.Kind == okStack)
      return (p.Value & ~(StackOfsMagnitude | StackOfsNegative)) == 0 && FCalleeKnown && FCalleeKnown(callee);
    return p.Kind == okGlobal && FCallKeepsGlobal && FCallKeepsGlobal(callee, p.Value);
  }

  static std::uint64_t Key(const TPlace& p) {
    return static_cast<std::uint64_t>(p.Kind) << 32 | static_cast<std::uint32_t>(p.Value);
  }

  // Inline, as CopyOf and ConstOf that call it: a look-up on every read.
  [[gnu::always_inline]] const TFact* FactOf(const TPlace& p, TOpType type) const {
    // Only temporaries have facts: p is one.
    const TFact* f = FFacts.find(TempSlot(p));
    return f && f->Type == type ? f : nullptr;
  }

  // Forgets what a row's call and writes change; whether the row writes
  // one place, a temporary. Whether a place is a temporary is asked once:
  // the stores between would have it read again from the effect.
  [[gnu::always_inline]] bool ForgetWritten(const TCodeRow& row, const TEffect& e) {
    if (e.Call) {
      ForgetVariables(row);
      ForgetSource({okRegister, rnRes});
      ForgetSource({okRegister, rnCount});
    }
    bool oneTemp = false;
    for (Integer w = 0; w < e.WriteCount; ++w) {
      const TPlace& p = e.Writes[w].Place;
      const bool temp = IsTemp(p);
      if (!temp || FFacts.IsSource(TempSlot(p))) ForgetCopiesOf(p);
      if (temp) FFacts.erase(TempSlot(p));
      oneTemp = temp && e.WriteCount == 1;
    }
    return oneTemp;
  }

  // Inline in both forward walks (describing or not): a call costs more
  // than the body in most rows, which learn nothing.
  // Row i's forgetting of a copy is marked for the round
  // (FTables.WalkMarks).
  [[gnu::always_inline]] void Learn(size_t i, const TCodeRow& row, const TEffect& e) {
    if (e.ForgetsAll) {
      if (!FFacts.Entries().empty()) FTables.WalkMarks.push_back({i, true});
      return Forget();
    }
    // Where nothing is known (after a label or a jump, often) the row's
    // call and writes have nothing to forget: only what it writes is asked.
    bool oneTemp = false;  // the row writes one place, a temporary
    if (FFacts.Entries().empty()) {
      oneTemp = e.WriteCount == 1 && IsTemp(e.Writes[0].Place);
    } else {
      const std::uint32_t forgotten = FForgotten;
      oneTemp = ForgetWritten(row, e);
      if (forgotten != FForgotten) FTables.WalkMarks.push_back({i, true});
    }
    if (!oneTemp) return;
    const TPlace target = e.Writes[0].Place;
    const TOpDesc& d = FlowDesc(row);
    TFact fact;
    fact.Type = d.Type;
    if (d.Family == TOpFamily::Move && (d.Type == otInt || d.Type == otFlt || d.Type == otStr)) {
      const TPlace source{row.Loc1, row.Val1};
      if (source == target) return;
      fact.Kind = TFact::Copy;
      fact.Source = source;
    } else if (d.Family == TOpFamily::CodeTo && (d.Type == otInt || d.Type == otFlt) && row.Info >= 0) {
      fact.Kind = TFact::Const;
      fact.Info = row.Info;
      fact.Bits = ConstBits(d.Type, row.Info);
    } else if (d.Family == TOpFamily::Imm && static_cast<TArithOp>(d.Op) == TArithOp::Set && row.Loc2 == okImmediate) {
      fact.Kind = TFact::Const;
      fact.Bits = d.Type == otInt ? Int64{row.Val2} : std::bit_cast<Int64>(static_cast<double>(row.Val2));
    } else if (d.Family == TOpFamily::Arith3 && d.Type == otInt && d.Loc3 == olCode && row.Info >= 0 &&
               (static_cast<TArithOp>(d.Op) == TArithOp::Add || static_cast<TArithOp>(d.Op) == TArithOp::Sub)) {
      // t = a ± k: an argument pushed as that needs no t.
      const TPlace source{row.Loc2, row.Val2};
      const Int64 k = ConstBits(otInt, row.Info);
      if (source == target || !FlowFitsImmediate(k) || k == std::numeric_limits<Integer>::min()) return;
      fact.Kind = TFact::Offset;
      fact.Source = source;
      fact.Bits = static_cast<TArithOp>(d.Op) == TArithOp::Add ? k : -k;
    } else {
      return;
    }
    // A walk that passes a row by as teaching nothing learns nothing there.
    assert(Teaches(d));
    const bool fromTemp = fact.Kind != TFact::Const && IsTemp(fact.Source);
    // The loop above erased what the target held.
    FFacts.add(TempSlot(target), fromTemp ? TempSlot(fact.Source) : TFactTable::NoCell, fact);
  }

  // The number the inline constant of text index info stands for, read
  // as type (otInt: the integer; any other: the float's bits) as the link
  // reads it. Rows ask for the same constants in every round: each text
  // is read once per body and kept by its index, counted from the lowest
  // index a row of the body named when the pass began (every text the
  // pass adds comes after it). An index far past what the body's rows
  // can account for is read each time instead. Most reads find a text
  // read before as the same type: that look-up is all this call does,
  // kept apart from the first reading (which would have the call save
  // registers for its own calls). Out of line: inlined into the walks,
  // it grew them and every row cost more.
  [[gnu::noinline]] Int64 ConstBits(TOpType type, Integer info) {
    // A negative index or one below the base wraps to far past the kept
    // reads, which lie below the limit.
    const auto at = static_cast<size_t>(info) - FInfoBase;
    const std::vector<TFlowTables::TConstRead>& reads = FTables.ConstReads;
    if (at < FConstLimit && at < reads.size() && reads[at].As == (type == otInt ? 1 : 2)) return reads[at].Bits;
    return ReadAndKeepConstBits(type, info);
  }

  // A constant not yet kept (or read as the other type): read, and kept
  // where it may be.
  [[gnu::noinline]] Int64 ReadAndKeepConstBits(TOpType type, Integer info) {
    const auto at = static_cast<size_t>(info) - FInfoBase;
    if (info < 0 || static_cast<size_t>(info) < FInfoBase || at >= FConstLimit) return ReadConstBits(type, info);
    std::vector<TFlowTables::TConstRead>& reads = FTables.ConstReads;
    if (at >= reads.size()) reads.resize(at + 1);
    TFlowTables::TConstRead& read = reads[at];
    const std::uint8_t as = type == otInt ? 1 : 2;
    if (read.As == 0) {
      read.Bits = ReadConstBits(type, info);
      read.As = as;
    } else if (read.As != as) {
      return ReadConstBits(type, info);
    }
    return read.Bits;
  }

  Int64 ReadConstBits(TOpType type, Integer info) const {
    // The stored text read in place, as the link reads it: a copy of it
    // would cost more than reading the number.
    const std::string_view text = FInfo.ItemView(info);
    return type == otInt ? InlineIntOf(text) : std::bit_cast<Int64>(InlineFloatOf(text));
  }

  // The text index of a constant fact (made when it has none). Rows of a
  // body rewritten to read the same constant share the text made for the
  // first of them: the link reads the number from whichever text a row
  // names.
  Integer ConstInfo(const TFact& f) {
    if (f.Info >= 0) return f.Info;
    TFlowTables::TMadeText& made =
        FTables.MadeTexts[(static_cast<std::uint64_t>(f.Bits) * 0x9E3779B97F4A7C15ull + f.Type) >> 56];
    if (made.Bits == f.Bits && made.Type == f.Type && made.Pass == FPass) return made.Info;
    return MakeConstText(f, made);
  }

  // The text of a constant fact, added to the texts and kept in made (-1
  // for a float no text reads back exactly). Apart from ConstInfo, whose
  // look-up then needs no room for a text.
  [[gnu::noinline]] Integer MakeConstText(const TFact& f, TFlowTables::TMadeText& made) {
    AnsiString text;
    if (f.Type == otInt) text = plat::IntToStr(f.Bits);
    else if (!FlowFloatText(f.Flt(), text)) return -1;
    if (FTrying) return 0;  // any index stands for a text made
    made = {f.Bits, FInfo.Add(std::move(text)), f.Type, FPass};
    return made.Info;
  }

  // A constant as the 32-bit immediate an instruction of type t reads the
  // same way (for a float: a whole number that converts back exactly).
  static bool AsImmediate(const TFact& f, Integer& imm) {
    if (f.Type == otInt) {
      if (!FlowFitsImmediate(f.Bits)) return false;
      imm = static_cast<Integer>(f.Bits);
      return true;
    }
    const double v = f.Flt();
    if (!(v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max())) return false;
    imm = static_cast<Integer>(v);
    return static_cast<double>(imm) == v && std::bit_cast<Int64>(v) != std::bit_cast<Int64>(-0.0);
  }

  // Row rewritten as an operation of two places (or a place and a
  // constant) into a third; false when no such instruction exists. Inline
  // in each rewriting and join that tries it: out of line, its many
  // arguments cost more than most tries, which the form turns down.
  [[gnu::always_inline]] bool MakeArith3(TCodeRow& row, TArithOp op, TOpType type, const TPlace& dst, const TPlace& a,
                  const TPlace* b, const TFact* constant) {
    const TOpLoc third = b ? FlowLoc(b->Kind) : olCode;
    const Integer opcode = FlowOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(op), type, FlowLoc(dst.Kind),
                                      FlowLoc(a.Kind), third);
    // The form first: a constant's text is made only for a row that takes it.
    if (opcode < 0) return false;
    Integer info = -1;
    if (!b && (info = ConstInfo(*constant)) < 0) return false;
    row.Cmnd = opcode;
    row.Val1 = dst.Value;
    row.Loc1 = dst.Kind;
    row.Val2 = a.Value;
    row.Loc2 = a.Kind;
    row.Val3 = b ? b->Value : 0;
    row.Loc3 = b ? b->Kind : okNone;
    row.Cond3 = -1;
    row.Info = info;
    return true;
  }

  // A place operand read through a copy: the source it holds.
  // CopyOf and ConstOf stay inline, whatever else the pass grows to: they
  // are a few instructions on the rewriting's every read.
  [[gnu::always_inline]] const TFact* CopyOf(Integer kind, Integer value, TOpType type) const {
    const TPlace p{kind, value};
    if (!IsTemp(p)) return nullptr;
    const TFact* f = FactOf(p, type);
    return f && f->Kind == TFact::Copy ? f : nullptr;
  }

  const TFact* OffsetOf(Integer kind, Integer value, TOpType type) const {
    const TPlace p{kind, value};
    if (!IsTemp(p) || type != otInt) return nullptr;
    const TFact* f = FactOf(p, type);
    return f && f->Kind == TFact::Offset ? f : nullptr;
  }

  [[gnu::always_inline]] const TFact* ConstOf(Integer kind, Integer value, TOpType type) const {
    const TPlace p{kind, value};
    if (!IsTemp(p)) return nullptr;
    const TFact* f = FactOf(p, type);
    return f && f->Kind == TFact::Const ? f : nullptr;
  }

  // Replaces the place operand (kind, value) of row by the source of its
  // copy when the family has a member for the source's kind.
  bool ReadSource(TCodeRow& row, ShortInt& kind, Integer& value, TOpType type, TOpLoc TOpDesc::*loc) {
    const TFact* f = CopyOf(kind, value, type);
    if (!f) return false;
    TOpDesc d = FlowDesc(row);
    d.*loc = FlowLoc(f->Source.Kind);
    const Integer opcode = FlowOpcode(d.Family, d.Op, d.Type, d.Loc1, d.Loc2, d.Loc3);
    if (opcode < 0) return false;
    row.Cmnd = static_cast<SmallInt>(opcode);
    kind = static_cast<ShortInt>(f->Source.Kind);
    value = f->Source.Value;
    return true;
  }

  // "place op= constant" in the smallest form the machine has for it.
  bool OpWithConstant(TCodeRow& row, TArithOp op, TOpType type, const TPlace& place, const TFact& k) {
    Integer imm = 0;
    const TOpLoc loc = FlowLoc(place.Kind);
    Integer opcode = AsImmediate(k, imm) ? FlowOpcode(TOpFamily::Imm, static_cast<std::uint8_t>(op), type, loc) : -1;
    if (opcode >= 0) {
      row = {crInstruction, opcode, place.Value, imm, place.Kind, okImmediate, -1, row.Line};
      return true;
    }
    opcode = FlowOpcode(TOpFamily::CodeOp, static_cast<std::uint8_t>(op), type, loc, olCode);
    if (opcode >= 0) {
      const Integer info = ConstInfo(k);
      if (info < 0) return false;
      row = {crInstruction, opcode, place.Value, 0, place.Kind, okNone, info, row.Line};
      return true;
    }
    return MakeArith3(row, op, type, place, place, nullptr, &k);
  }

  // Whether the row, of effect e, reads a temporary something is known of
  // that a rewriting of the row may use: every rewriting starts from such
  // a read, and a row that has none is not looked at further. Only a push
  // takes an offset ("push a ± k" for t = a ± k); an operation reading t
  // (as often as not, with t just made that way) finds nothing in it.
  bool ReadsKnownTemp(const TCodeRow& row, const TEffect& e) const {
    // Where nothing is known (behind a label or a jump, often) no read is
    // looked at.
    if (FFacts.Entries().empty()) return false;
    for (Integer r = 0; r < e.ReadCount; ++r) {
      const TPlace& p = e.Reads[r].Place;
      const TFact* f = IsTemp(p) ? FFacts.find(TempSlot(p)) : nullptr;
      if (f && (f->Kind != TFact::Offset || IsPush(row))) return true;
    }
    return false;
  }

  static bool IsPush(const TCodeRow& row) {
    const TOpDesc& d = FlowDesc(row);
    return d.Family == TOpFamily::PushPop && d.Op == 0;
  }

  // The next walk, knowing the same at row i, may rewrite it again where
  // it still reads what is known: where a rewriting of it now would change
  // nothing, the row is marked as one the walk left as it was. Out of
  // line: few rows get here, and the trial's rewriting stays out of the
  // walk that calls it.
  [[gnu::noinline]] void NoteStillKnown(size_t i, const TCodeRow& row) {
    if (RewritesCopy(row)) FRoundEnables = true;
    else FTables.WalkMarks.push_back({i, false});
  }

  // Whether Rewrite would change a copy of the row, by what is known
  // here. The trial makes no text: one that a rewriting needs is made by
  // the walk that rewrites the row, in its turn among the others.
  bool RewritesCopy(const TCodeRow& row) {
    TCodeRow copy = row;
    FTrying = true;
    const bool changed = Rewrite(copy);
    FTrying = false;
    return changed;
  }

  // The rewrites of one row's reads; true when the row changed.
  bool Rewrite(TCodeRow& row) {
    // Every rewriting starts from what some temporary is known to hold:
    // where nothing is known (after a jump, say, or at a label that some
    // way reaches knowing nothing), none applies.
    if (FFacts.Entries().empty()) return false;
    using F = TOpFamily;
    const TOpDesc d = FlowDesc(row);
    const auto op = static_cast<TArithOp>(d.Op);
    switch (d.Family) {
      case F::Move: {
        if (const TFact* k = ConstOf(row.Loc1, row.Val1, d.Type); k && (d.Type == otInt || d.Type == otFlt)) {
          const Integer info = ConstInfo(*k);
          const Integer opcode = FlowOpcode(F::CodeTo, 0, d.Type, olCode, FlowLoc(row.Loc2));
          if (info < 0 || opcode < 0) return false;
          row = {crInstruction, opcode, row.Val2, 0, row.Loc2, okNone, info, row.Line};
          return true;
        }
        return ReadSource(row, row.Loc1, row.Val1, d.Type, &TOpDesc::Loc1);
      }
      case F::PushPop:
        if (d.Op != 0) return false;
        if (const TFact* f = OffsetOf(row.Loc1, row.Val1, d.Type)) {
          const bool add = f->Bits >= 0;
          const Integer opcode = FlowOpcode(F::PushOp, static_cast<std::uint8_t>(add ? TArithOp::Add : TArithOp::Sub),
                                            otInt, FlowLoc(f->Source.Kind));
          if (opcode >= 0) {
            row = {crInstruction, opcode, f->Source.Value, static_cast<Integer>(add ? f->Bits : -f->Bits),
                   f->Source.Kind, okImmediate, -1, row.Line};
            return true;
          }
        }
        if (const TFact* k = ConstOf(row.Loc1, row.Val1, d.Type); k && (d.Type == otInt || d.Type == otFlt)) {
          const Integer info = ConstInfo(*k);
          const Integer opcode = FlowOpcode(F::PushCode, 0, d.Type, olCode);
          if (info < 0 || opcode < 0) return false;
          row = {crInstruction, opcode, 0, 0, okNone, okNone, info, row.Line};
          return true;
        }
        return ReadSource(row, row.Loc1, row.Val1, d.Type, &TOpDesc::Loc1);
      case F::PushOp:
      case F::Test:
      case F::CmpPtrImm:
      case F::CmpJump:
        return ReadSource(row, row.Loc1, row.Val1, d.Family == F::Test ? (d.Type == otStr ? otStr : otPtr)
                                                   : d.Family == F::CmpPtrImm ? otPtr
                                                                              : d.Type,
                          &TOpDesc::Loc1);
      case F::GetChar:
      case F::PutChar: return ReadSource(row, row.Loc1, row.Val1, otStr, &TOpDesc::Loc1);
      case F::AddStr: return ReadSource(row, row.Loc2, row.Val2, otStr, &TOpDesc::Loc2);
      case F::Widen: return ReadSource(row, row.Loc1, row.Val1, otInt, &TOpDesc::Loc1);
      case F::OpStore: return ReadSource(row, row.Loc2, row.Val2, otFlt, &TOpDesc::Loc2);
      case F::Compare: return RewriteCompare(row, d);
      case F::CmpJump2: {
        bool changed = ReadSource(row, row.Loc1, row.Val1, d.Type, &TOpDesc::Loc1);
        return ReadSource(row, row.Loc2, row.Val2, d.Type, &TOpDesc::Loc2) || changed;
      }
      case F::Binary: return RewriteBinary(row, d);
      case F::Imm:
      case F::CodeOp: return RewriteWithConstant(row, d, op);
      case F::Arith3: return RewriteArith3(row, d);
      case F::Cast: return RewriteWidening(row);
      default: return false;
    }
  }

  bool RewriteCompare(TCodeRow& row, const TOpDesc& d) {
    if (d.Type != otInt && d.Type != otFlt && d.Type != otStr) return false;
    bool changed = ReadSource(row, row.Loc1, row.Val1, d.Type, &TOpDesc::Loc1);
    if (const TFact* k = ConstOf(row.Loc2, row.Val2, d.Type); k && d.Type != otStr) {
      TCodeRow with = row;
      if (OpWithConstant(with, TArithOp::Cmp, d.Type, {row.Loc1, row.Val1}, *k) &&
          FlowDesc(with).Family != TOpFamily::Arith3) {
        row = with;
        return true;
      }
    }
    return ReadSource(row, row.Loc2, row.Val2, d.Type, &TOpDesc::Loc2) || changed;
  }

  static bool InArith3(TOpType type, TArithOp op) {
    if (type == otInt)
      return op == TArithOp::Add || op == TArithOp::Sub || op == TArithOp::Mul || op == TArithOp::Mod ||
             op == TArithOp::IDiv || op == TArithOp::And || op == TArithOp::Or || op == TArithOp::Xor;
    return type == otFlt && (op == TArithOp::Add || op == TArithOp::Sub || op == TArithOp::Mul || op == TArithOp::Div);
  }

  // Operations whose operands may change places: the result is the same
  // bits either way (wrapping integers, IEEE sums and products).
  static bool Commutes(TArithOp op) {
    return op == TArithOp::Add || op == TArithOp::Mul || op == TArithOp::And || op == TArithOp::Or ||
           op == TArithOp::Xor;
  }

  // "t := k op b" for a constant k and a commuting op: "t := b op k", the
  // constant read from the instruction instead of a temporary loaded first.
  bool ConstantSecond(TCodeRow& row, TArithOp op, TOpType type, const TPlace& dst, TPlace b, const TFact& k) {
    if (!Commutes(op) || ConstOf(b.Kind, b.Value, type)) return false;
    if (const TFact* bCopy = CopyOf(b.Kind, b.Value, type)) b = bCopy->Source;
    TCodeRow with = row;
    if (!MakeArith3(with, op, type, dst, b, nullptr, &k)) return false;
    row = with;
    return true;
  }

  // "t op= y": y read from its source or as a constant; with t holding a
  // copy of a, "t := a op y" at once. Inline in Rewrite: it is tried on
  // most rows that read a known temporary, and out of line the call costs
  // more than the tries it turns down.
  [[gnu::always_inline]] bool RewriteBinary(TCodeRow& row, const TOpDesc& d) {
    const auto op = static_cast<TArithOp>(d.Op);
    if ((d.Type != otInt && d.Type != otFlt) || !InArith3(d.Type, op)) return false;
    const TPlace dst{row.Loc1, row.Val1};
    TPlace b{row.Loc2, row.Val2};
    const TFact* bConst = ConstOf(b.Kind, b.Value, d.Type);
    if (const TFact* bCopy = CopyOf(b.Kind, b.Value, d.Type)) b = bCopy->Source;
    const TFact* aCopy = dst == TPlace{row.Loc2, row.Val2} ? nullptr : CopyOf(dst.Kind, dst.Value, d.Type);
    if (aCopy) {
      TCodeRow with = row;
      if (MakeArith3(with, op, d.Type, dst, aCopy->Source, bConst ? nullptr : &b, bConst)) {
        row = with;
        return true;
      }
    }
    if (bConst) return OpWithConstant(row, op, d.Type, dst, *bConst);
    if (const TFact* k = dst == TPlace{row.Loc2, row.Val2} ? nullptr : ConstOf(dst.Kind, dst.Value, d.Type))
      if (ConstantSecond(row, op, d.Type, dst, {row.Loc2, row.Val2}, *k)) return true;
    if (b == TPlace{row.Loc2, row.Val2}) return false;
    const Integer opcode = FlowOpcode(TOpFamily::Binary, d.Op, d.Type, FlowLoc(dst.Kind), FlowLoc(b.Kind));
    if (opcode < 0) return false;
    row.Cmnd = opcode;
    row.Loc2 = b.Kind;
    row.Val2 = b.Value;
    return true;
  }

  // "t op= k" or "compare t with k", t holding a copy of a place.
  bool RewriteWithConstant(TCodeRow& row, const TOpDesc& d, TArithOp op) {
    if (d.Type != otInt && d.Type != otFlt) return false;
    if (op == TArithOp::Cmp) return ReadSource(row, row.Loc1, row.Val1, d.Type, &TOpDesc::Loc1);
    // An immediate the link fills in (an address) is no number known here.
    if (op == TArithOp::Set || !InArith3(d.Type, op) || (d.Family == TOpFamily::Imm && row.Loc2 != okImmediate))
      return false;
    const TFact* aCopy = CopyOf(row.Loc1, row.Val1, d.Type);
    if (!aCopy) return false;
    TFact k;
    k.Kind = TFact::Const;
    k.Type = d.Type;
    if (d.Family == TOpFamily::Imm) {
      k.Bits = d.Type == otInt ? Int64{row.Val2} : std::bit_cast<Int64>(static_cast<double>(row.Val2));
    } else {
      k.Info = row.Info;
      k.Bits = ConstBits(d.Type, row.Info);
    }
    return MakeArith3(row, op, d.Type, {row.Loc1, row.Val1}, aCopy->Source, nullptr, &k);
  }

  bool RewriteArith3(TCodeRow& row, const TOpDesc& d) {
    bool changed = false;
    if (const TFact* f = CopyOf(row.Loc2, row.Val2, d.Type)) {
      TCodeRow with = row;
      const TPlace b{row.Loc3, row.Val3};
      const TFact* bk = nullptr;
      TFact k;
      if (d.Loc3 == olCode) {
        k.Kind = TFact::Const;
        k.Type = d.Type;
        k.Info = row.Info;
        bk = &k;
      }
      if (MakeArith3(with, static_cast<TArithOp>(d.Op), d.Type, {row.Loc1, row.Val1}, f->Source,
                     d.Loc3 == olCode ? nullptr : &b, bk)) {
        row = with;
        changed = true;
      }
    }
    const TOpDesc& now = FlowDesc(row);
    if (now.Loc3 == olCode) return FoldConstants(row, now) || changed;
    if (const TFact* f = ConstOf(row.Loc3, row.Val3, d.Type)) {
      TCodeRow with = row;
      if (MakeArith3(with, static_cast<TArithOp>(d.Op), d.Type, {row.Loc1, row.Val1}, {row.Loc2, row.Val2}, nullptr,
                     f)) {
        row = with;
        return true;
      }
    }
    if (const TFact* k = ConstOf(row.Loc2, row.Val2, d.Type))
      if (ConstantSecond(row, static_cast<TArithOp>(d.Op), d.Type, {row.Loc1, row.Val1}, {row.Loc3, row.Val3}, *k))
        return true;
    if (const TFact* f = CopyOf(row.Loc3, row.Val3, d.Type)) {
      TCodeRow with = row;
      if (MakeArith3(with, static_cast<TArithOp>(d.Op), d.Type, {row.Loc1, row.Val1}, {row.Loc2, row.Val2},
                     &f->Source, nullptr)) {
        row = with;
        return true;
      }
    }
    return changed;
  }

  // "x := k1 op k2" (a negative number is "1 * -k"): the constant it makes,
  // for the operations that cannot fail.
  bool FoldConstants(TCodeRow& row, const TOpDesc& d) {
    const auto op = static_cast<TArithOp>(d.Op);
    const TFact* a = ConstOf(row.Loc2, row.Val2, d.Type);
    if (!a || row.Info < 0 || (op != TArithOp::Add && op != TArithOp::Sub && op != TArithOp::Mul)) return false;
    const Int64 second = ConstBits(d.Type, row.Info);
    Int64 bits = 0;
    if (d.Type == otInt) {
      // Wrapping as the machine's integers do.
      const auto x = static_cast<std::uint64_t>(a->Bits), y = static_cast<std::uint64_t>(second);
      bits = static_cast<Int64>(op == TArithOp::Add ? x + y : op == TArithOp::Sub ? x - y : x * y);
    } else {
      const double x = a->Flt(), y = std::bit_cast<double>(second);
      bits = std::bit_cast<Int64>(op == TArithOp::Add ? x + y : op == TArithOp::Sub ? x - y : x * y);
    }
    return LoadConstantInto(row, d.Type, bits);
  }

  // Row becomes "its first place := the constant bits of type", the line
  // kept; false (row untouched) when the constant or the form is missing.
  // Out of line: the joins that try it on every row of a kind mostly turn
  // the row down first, and should not pay for a constant's text on that way.
  [[gnu::noinline]] bool LoadConstantInto(TCodeRow& row, TOpType type, Int64 bits) {
    TFact k;
    k.Kind = TFact::Const;
    k.Type = type;
    k.Bits = bits;
    const Integer info = ConstInfo(k);
    const Integer opcode = FlowOpcode(TOpFamily::CodeTo, 0, type, olCode, FlowLoc(row.Loc1));
    if (info < 0 || opcode < 0) return false;
    row = {crInstruction, opcode, row.Val1, 0, row.Loc1, okNone, info, row.Line};
    return true;
  }

  // An integer temporary converted to a float in place: widened on the way
  // from its source, or a float constant from the start.
  bool RewriteWidening(TCodeRow& row) {
    if (row.Loc2 != okCast || row.Val2 != ccIntToFlt) return false;
    const TPlace t{row.Loc1, row.Val1};
    if (const TFact* k = ConstOf(t.Kind, t.Value, otInt))
      return LoadConstantInto(row, otFlt, std::bit_cast<Int64>(static_cast<double>(k->Bits)));
    const TFact* f = CopyOf(t.Kind, t.Value, otInt);
    if (!f) return false;
    const Integer opcode = FlowOpcode(TOpFamily::Widen, 0, otInt, FlowLoc(f->Source.Kind), FlowLoc(t.Kind));
    if (opcode < 0) return false;
    row = {crInstruction, opcode, f->Source.Value, t.Value, f->Source.Kind, t.Kind, -1, row.Line};
    return true;
  }

  // The rows' reads rewritten by what the temporaries hold. Each row is
  // described for the analysis as it is left (the analysis comes right
  // after): the effect worked out here serves both. Rows that stand as
  // last described afresh (a round that only confirms the one before)
  // keep that description: the walk then only looks for rewrites, and
  // describes the body anew should it find one.
  bool Propagate() { return FDescribedAt != FVersion ? PropagateRows<true>() : PropagateDescribed(); }

  // Propagate over rows that stand described. Out of line: inlined, the
  // second walk would crowd the steps of the describing one, inlined in
  // the round loop, out of it.
  [[gnu::noinline]] bool PropagateDescribed() {
    const bool changed = PropagateRows<false>();
    if (changed) Describe();
    else assert(DescribesAsBefore());
    FDescribed = true;
    return changed;
  }

  // Out of line, as the steps of the round loop it would be inlined into:
  // the compiler then weighs those steps, and its own loop, each alone.
  template <bool describing>
  [[gnu::noinline]] bool PropagateRows() {
    bool changed = false;
    Forget();
    CountLabelUses();
    FTables.WalkMarks.clear();
    if (describing) BeginDescribe();
    bool fallsIn = true;  // whether the row before may go on to this one
    // Rows are rewritten in place, never added or taken out: their place
    // and count are read once, not again after each row's stores.
    TCodeRow* const rows = FCode.data();
    const size_t end = FCode.size();
    // Rows that stand described are told by their accounts where nothing
    // is known (most rows, once a round has taken the copies out).
    const TRowFlow* const accounts = !describing && StandsDescribed() ? FRowFlows.data() : nullptr;
    for (size_t i = FFirst; i < end; ++i) {
      TCodeRow& row = rows[i];
      if (row.Code != crInstruction) {
        if (describing) DescribeMark(i);
        // Falling into a label knowing nothing, the walk knows nothing
        // behind it, whatever the jumps to it knew.
        if (row.Code == crLabel && !(fallsIn && FFacts.Entries().empty())) EnterLabel(row, fallsIn);
        else Forget();
        fallsIn = true;
        continue;
      }
      if (!describing && accounts && FFacts.Entries().empty() && PassesUnknowing(row, accounts[i - FFirst], fallsIn))
        continue;
      TWalkEffect e = FlowWalkEffect(row);
      if (e.Barrier) {
        if (describing) DescribeRow(i, row, e);
        Forget();
        continue;
      }
      if (!ReadsKnownTemp(row, e)) {
        assert(!RewritesCopy(row));
      } else if (!Rewrite(row)) {
        FTables.WalkMarks.push_back({i, false});
      } else {
        changed = true;
        e = FlowWalkEffect(row);
        if (ReadsKnownTemp(row, e)) NoteStillKnown(i, row);
      }
      if (describing) DescribeRow(i, row, e);
      Learn(i, row, e);
      // Most rows go on to the next: only the others are looked at further.
      fallsIn = e.Flow == TFlow::Next;
      if (fallsIn) continue;
      // A jump that knows nothing leaves its label knowing nothing, kept as
      // a way in or not (then not all ways are kept): it is not kept.
      if (e.Flow != TFlow::End && !FFacts.Entries().empty()) KeepForLabel(row, e.Target);
      fallsIn = e.Flow == TFlow::Branch;
      if (!fallsIn) Forget();
    }
    if (describing) {
      NameLabelCells();
      FDescribed = true;
    }
    // Looking at the round's drops and joins against the marks costs a
    // step for each: where a good part of a long body's rows hold one
    // (copies read behind labels, in a long body of texts) some drop or
    // join met one anyway, and the next round walks.
    if (end - FFirst >= JoinCarryRows && FTables.WalkMarks.size() * 16 > end - FFirst) FRoundEnables = true;
    return changed;
  }

  // Whether the tables describe the rows as they stand, each temporary
  // with a bit of its own: a row's account then tells which temporaries
  // it writes.
  bool StandsDescribed() const { return FDescribedAt == FVersion && FTempCount < MaxFollowedTemps; }

  // Whether a walk that knows nothing at an instruction row, whose account
  // is a, may go past it without its effect: it reads nothing known
  // (nothing is), ends nothing known, and writes no temporary or writes it
  // with no value the walk follows (Teaches); a jump that knows nothing
  // is not kept as a way into its label, as the walk keeps none. A row
  // that ends what is known leaves fallsIn as it was, as the walk does.
  static bool PassesUnknowing(const TCodeRow& row, const TRowFlow& a, bool& fallsIn) {
    if (a.Barrier) return true;
    if (a.WriteCount != 0 && Teaches(FlowDesc(row))) return false;
    fallsIn = a.Flow == TFlow::Next || a.Flow == TFlow::Branch;
    return true;
  }

  // Whether a row of the opcode d describes may tell the walk what the
  // temporary it writes holds (Learn): a copy, a constant, a place plus a
  // constant.
  static bool Teaches(const TOpDesc& d) {
    const auto op = static_cast<TArithOp>(d.Op);
    switch (d.Family) {
      case TOpFamily::Move: return d.Type == otInt || d.Type == otFlt || d.Type == otStr;
      case TOpFamily::CodeTo: return d.Type == otInt || d.Type == otFlt;
      case TOpFamily::Imm: return op == TArithOp::Set;
      case TOpFamily::Arith3: return d.Type == otInt && d.Loc3 == olCode && (op == TArithOp::Add || op == TArithOp::Sub);
      default: return false;
    }
  }

  // ---- what temporaries hold where ways meet

  // The label facts' entries, one for each label placed once, sorted by
  // label. The counting goes through a plain list: sorting the entries
  // would move their fact lists. Inline in both forward walks, as Learn:
  // with two callers the compiler left it out of line, and every shape
  // compiled dearer.
  [[gnu::always_inline]] void CountLabelUses() {
    std::vector<TLabelCount>& counts = FTables.LabelCounts;
    counts.clear();
    // Only a label the body places gets an entry: the span of those bounds
    // the labels worth a slot.
    Integer low = std::numeric_limits<Integer>::max(), high = std::numeric_limits<Integer>::min();
    size_t placed = 0;
    // Pushing a count might (for all the compiler knows) change the body:
    // its rows and their count are read once.
    const TCodeRow* const rows = FCode.data();
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i) {
      // Most rows are instructions: they are told first.
      const TCodeRow& row = rows[i];
      if (row.Code == crInstruction) {
        ForLabelsNamed(row, [&counts](Integer label) { counts.push_back({label, 1, 0}); });
      } else if (row.Code == crLabel) {
        counts.push_back({row.Val1, 0, 1});
        low = std::min(low, row.Val1);
        high = std::max(high, row.Val1);
        ++placed;
      }
    }
    // One entry a label placed once, its counts summed: by a table by
    // label over the span of the labels placed when it fits, else by
    // sorting the counts. As many entries of the last round as this one
    // needs are filled again, their fact lists keeping their room; the
    // rest go.
    size_t kept = 0;
    if (SpanIfClose(FTables.LabelTally, low, high, placed)) TallyLabelCounts(kept);
    else SortLabelCounts(kept);
    FLabelFacts.resize(kept);
  }

  // Spans a table by label from low to high when the labels placed lie
  // close enough for a slot to cost less than a search; whether it does
  // (otherwise the table stays unused). The forward walk looks a label up
  // at every jump to it and at its placing: unlike a table filled and
  // read once, this one pays for however few labels.
  template <class T>
  static bool SpanIfClose(TByLabel<T>& table, Integer low, Integer high, size_t labels) {
    table.InUse = labels != 0 && low <= high &&
                  static_cast<std::uint64_t>(static_cast<Int64>(high) - low) < 4 * static_cast<std::uint64_t>(labels);
    if (table.InUse) table.Span(low, high);
    return table.InUse;
  }

  // The counts summed in the table by label, which then gives the labels
  // in order with no sort, and each label's entry with no search.
  void TallyLabelCounts(size_t& kept) {
    TByLabel<TLabelTally>& tally = FTables.LabelTally;
    for (const TLabelCount& c : FTables.LabelCounts) {
      TLabelTally* t = tally.Find(c.Label);
      if (!t) continue;  // a label named but not placed
      t->Uses += c.Uses;
      t->Placings += c.Placings;
    }
    for (size_t k = 0; k < tally.Slots.size(); ++k) {
      TLabelTally& t = tally.Slots[k];
      if (t.Placings != 1) continue;
      KeepLabelEntry(kept, tally.LabelAt(k), t.Uses);
      t.Entry = static_cast<std::uint32_t>(kept);
    }
  }

  // The counts sorted by label and summed a label at a time.
  void SortLabelCounts(size_t& kept) {
    std::vector<TLabelCount>& counts = FTables.LabelCounts;
    std::sort(counts.begin(), counts.end(), [](const TLabelCount& a, const TLabelCount& b) { return a.Label < b.Label; });
    for (size_t i = 0; i < counts.size();) {
      TLabelCount sum = counts[i];
      for (++i; i < counts.size() && counts[i].Label == sum.Label; ++i) {
        sum.Uses += counts[i].Uses;
        sum.Placings += counts[i].Placings;
      }
      if (sum.Placings == 1) KeepLabelEntry(kept, sum.Label, sum.Uses);
    }
  }

  // Fills the next entry of the label facts (kept of them so far), for a
  // label placed once.
  void KeepLabelEntry(size_t& kept, Integer label, Integer uses) {
    if (kept == FLabelFacts.size()) FLabelFacts.emplace_back();
    TLabelFacts& l = FLabelFacts[kept++];
    l.Label = label;
    l.Uses = uses;
    l.Kept = 0;
    l.Facts.clear();
  }

  // The entry of label in a list sorted by label, or the list's end.
  template <class TList>
  static auto FindLabel(TList& list, Integer label) {
    const auto it = std::lower_bound(list.begin(), list.end(), label,
                                     [](const auto& a, Integer l) { return a.Label < l; });
    return it != list.end() && it->Label == label ? it : list.end();
  }

  TLabelFacts* LabelFactsOf(Integer label) {
    const TByLabel<TLabelTally>& tally = FTables.LabelTally;
    if (tally.InUse) {
      const TLabelTally* t = tally.Find(label);
      return t && t->Entry != 0 ? &FLabelFacts[t->Entry - 1] : nullptr;
    }
    const auto it = FindLabel(FLabelFacts, label);
    return it != FLabelFacts.end() ? &*it : nullptr;
  }

  // Only what holds on every way counts: the entries the table has alike.
  static void KeepCommon(std::vector<TFactTable::TEntry>& facts, const TFactTable& other) {
    std::erase_if(facts, [&other](const TFactTable::TEntry& e) {
      const TFact* o = other.find(e.Cell);
      return !o || !SameFact(*o, e.Fact);
    });
  }

  static bool SameFact(const TFact& a, const TFact& b) {
    return a.Kind == b.Kind && a.Source == b.Source && a.Type == b.Type && a.Bits == b.Bits;
  }

  // A jump (taken or not) to target: what it leaves is one more way into
  // the label. A row naming the label otherwise is never kept: its label
  // then starts with nothing known.
  void KeepForLabel(const TCodeRow& row, Integer target) {
    const bool named = (row.Loc1 == okLabel && row.Val1 == target) || (row.Loc3 == okLabel && row.Val3 == target);
    TLabelFacts* l = named ? LabelFactsOf(target) : nullptr;
    if (!l) return;
    // The first jump's facts are the label's (its list starts empty, and
    // stays so for a jump that knows nothing).
    if (l->Kept++ == 0) {
      assert(l->Facts.empty());
      if (!FFacts.Entries().empty()) l->Facts = FFacts.Entries();
    } else {
      KeepCommon(l->Facts, FFacts);
    }
  }

  // At a label, what the temporaries hold is what every way into it leaves
  // (the row before, when it goes on, and each jump to it), when every row
  // naming it comes before it and is a jump. A label reached from further
  // on (a loop's head), named by a handler or an entry, starts with nothing
  // known.
  void EnterLabel(const TCodeRow& row, bool fallsIn) {
    TLabelFacts* l = row.Cmnd == 0 ? LabelFactsOf(row.Val1) : nullptr;
    if (!l || l->Kept != l->Uses) return Forget();
    if (l->Kept == 0) {
      if (!fallsIn) Forget();
      return;
    }
    if (fallsIn) KeepCommon(l->Facts, FFacts);
    Forget();
    // A text is read from a register copy for less than from the variable
    // itself; behind a label the copy usually stays for the debugger's
    // line all the same, so the rows there go on reading the copy.
    for (const TFactTable::TEntry& e : l->Facts)
      if (e.Fact.Type != otStr) FFacts.add(e.Cell, e.SourceCell, e.Fact);
  }

  // ---- backward: what is read later

  // The word of a set of Words words (0: as many as the body needs) that
  // holds bit. A one-word set holds every bit the body numbers in its only
  // word: said so, the walk keeps that word in a register rather than
  // store and load it for each bit it sets or clears.
  template <size_t Words>
  static std::uint64_t& WordOf(std::uint64_t* b, size_t bit) {
    if constexpr (Words == 1) {
      assert(bit < 64);
      return b[0];
    }
    return b[bit / 64];
  }
  template <size_t Words>
  static bool Has(const std::uint64_t* b, size_t bit) {
    assert(Words != 1 || bit < 64);
    return (b[Words == 1 ? 0 : bit / 64] >> (bit % 64)) & 1;
  }
  template <size_t Words>
  static void Set(std::uint64_t* b, size_t bit) { WordOf<Words>(b, bit) |= std::uint64_t{1} << (bit % 64); }
  // Clear rotates its mask into place: one step less than shifting a bit
  // and inverting it.
  template <size_t Words>
  static void Clear(std::uint64_t* b, size_t bit) {
    WordOf<Words>(b, bit) &= std::rotl(~std::uint64_t{1}, static_cast<int>(bit % 64));
  }
  // The most temporaries the walk follows: their bits fit a row's cells.
  static constexpr size_t MaxFollowedTemps = 0xFFFF;

  // Live sets of every row: what its successors may read (LiveOut).
  void Analyse() {
    const size_t m = FDescribed ? FCode.size() - FFirst : DescribeAfresh();
    if (FDescribed) CheckDescribed();
    FDescribed = false;
    // The live sets sit in flat tables, FWords words a row, and the sets
    // of one row are worked in buffers made once: a body of many rows costs
    // no allocation per row and pass.
    const size_t words = FWords = (FTempCount + 1 + 63) / 64;
    // The first walk writes the live-out set of every row and the live-in
    // set of every label, so what the tables held from an earlier call is
    // never read, and a body of many rows is not cleared on each call: only
    // a walk that may read a set before writing it (a way back) starts from
    // empty sets. A row's live-in set is read only by the row before it,
    // in the same walk, and by the rows that go to it by its label: the
    // walk keeps one row's in a buffer and the labels' in a table, not a
    // set for every row of a long body.
    FLiveOut.resize(m * words);
    FLiveIn.resize(FLabelCells.size() * words);
    // A walk of one-word sets works them in words of its own.
    if (words != 1) {
      FOut.resize(words);
      FIn.resize(words);
      FNextIn.resize(words);
    }
    // Without a way back every row's sets depend only on rows after it,
    // so one walk from the end finds them all; another walk would only
    // confirm them.
    if (!FindWaysBack(m)) {
      Walk(m, {m, 0});
      return;
    }
    std::fill(FLiveIn.begin(), FLiveIn.end(), 0);
    for (TWalkFrom from{m, 0}; from.Row != 0;) from = Walk(m, from);
    assert(WalkConfirms(m));
  }

  // Where a walk starts (0: none is due), and the row below which it may
  // end at the first row whose live-out set comes out as the walk before
  // left it (0: it goes on to the first row).
  struct TWalkFrom {
    size_t Row = 0;
    size_t StopBelow = 0;
  };

  // A walk of the rows before from.Row of the body's m rows (from the end:
  // m); answers where the next walk must start. Most bodies follow fewer
  // than 64 temporaries: their sets are one word, worked without a loop
  // over words.
  TWalkFrom Walk(size_t m, TWalkFrom from) {
    return FWords == 1 ? BackwardRound<1>(m, from) : BackwardRound<0>(m, from);
  }

  // Whether a walk of all rows over the sets the walks found changes none
  // of them: walks that start past the end of a body's loops skip no row
  // whose sets could change. Checked where checks run.
  bool WalkConfirms(size_t m) {
    const TBits out(FLiveOut.begin(), FLiveOut.begin() + static_cast<std::ptrdiff_t>(m * FWords));
    const TBits in = FLiveIn;
    Walk(m, {m, 0});  // asks for another walk only where a label's set changed, which the compare sees
    return in == FLiveIn && std::equal(out.begin(), out.end(), FLiveOut.begin());
  }

  // The description Propagate made as it went stands for the one Describe
  // would make of the rows as they are now: any row it changed after
  // describing it would leave the walk with sets of another body. Checked
  // where checks run (the test builds), at the cost of a second description.
  void CheckDescribed() { assert(DescribesAsBefore()); }

  // Whether Describe, reading the rows straight into the walks' bits, gives
  // the tables as they stand: the same bits, or where a compaction kept
  // the temporaries' numbering, bits that name the same temporaries. The
  // rows' accounts and that numbering are put back as they stood, for the
  // pass to go on with; the rest is the fresh description, which equals
  // what stood only where the answer is true (callers stop on false).
  bool DescribesAsBefore() {
    const size_t m = FCode.size() - FFirst;
    const std::vector<TRowFlow> rows(FRowFlows.begin(), FRowFlows.begin() + static_cast<std::ptrdiff_t>(m));
    const std::vector<std::uint32_t> sets(FHandlerSetOf.begin(), FHandlerSetOf.begin() + static_cast<std::ptrdiff_t>(m));
    const auto handlers = FHandlerCells;
    const auto labels = FLabelCells;
    const auto jumps = FJumpRows;
    const std::vector<std::uint32_t> cells = FTables.TempCells;
    const size_t temps = FTempCount;
    const bool kept = FNumberingKept;
    Describe();
    const auto sameCell = [](const TLabelAt& a, const TLabelAt& b) { return a.Label == b.Label && a.Row == b.Row; };
    const bool same = (kept ? temps >= FTempCount : temps == FTempCount) && SameBits(rows, cells, kept) &&
                      std::equal(sets.begin(), sets.end(), FHandlerSetOf.begin()) &&
                      std::equal(handlers.begin(), handlers.end(), FHandlerCells.begin(), FHandlerCells.end()) &&
                      std::equal(labels.begin(), labels.end(), FLabelCells.begin(), FLabelCells.end(), sameCell) &&
                      jumps == FJumpRows;
    std::copy(rows.begin(), rows.end(), FRowFlows.begin());
    for (std::uint32_t cell : FTables.TempCells) FTempBitOf[cell] = 0;
    FTables.TempCells = cells;
    for (size_t b = 0; b < cells.size(); ++b) FTempBitOf[cells[b]] = static_cast<std::uint32_t>(b + 1);
    FTempCount = temps;
    FNumberingKept = kept;
    return same;
  }

  // Whether the rows' accounts before are those of the description now:
  // bit for bit, or (renumbered) each temporary's bit before, numbered by
  // the cells it had then, as the bit the description now gives the same
  // cell. A renaming the rows agree on but the temporaries' table does not
  // would still answer the pass's questions about a temporary wrongly.
  bool SameBits(const std::vector<TRowFlow>& before, const std::vector<std::uint32_t>& cellsBefore,
                bool renumbered) const {
    std::vector<std::uint32_t> now(cellsBefore.size() + 1, 0);
    for (size_t b = 0; b < cellsBefore.size(); ++b) now[b + 1] = FTempBitOf[cellsBefore[b]];
    const auto rename = [&](std::uint16_t& bit) {
      if (renumbered && bit < now.size()) bit = static_cast<std::uint16_t>(now[bit]);
    };
    for (size_t k = 0; k < before.size(); ++k) {
      TRowFlow b = before[k];
      for (std::uint8_t r = 0; r < b.ReadCount; ++r) rename(b.Reads[r]);
      for (std::uint8_t w = 0; w < b.WriteCount; ++w) rename(b.Writes[w]);
      if (std::memcmp(&FRowFlows[k], &b, sizeof b) != 0) return false;
    }
    return true;
  }

  // Whether some row of the body's m rows may go on to itself or to a row
  // before it: a jump, a branch or a handler whose label stands there.
  // Notes for each label (by cell) the row after the last one that goes
  // back to it (FTables.BackFrom; 0: none): a change of the label's
  // live-in set changes nothing past that row, so the next walk starts
  // there. A body whose handlers go back starts every walk at its end.
  bool FindWaysBack(size_t m) {
    std::vector<size_t>& from = FTables.BackFrom;
    from.assign(FLabelCells.size(), 0);
    const auto before = [&](std::uint32_t cell, size_t k) {
      return cell != 0 && FLabelCells[cell - 1].Row - FFirst <= k;
    };
    bool back = false;
    // The description listed the rows that jump or branch: a long body of
    // few of them is not walked for them.
    for (size_t k : FJumpRows) {
      const std::uint32_t cell = FRowFlows[k].Cell;
      if (!before(cell, k)) continue;
      from[cell - 1] = std::max(from[cell - 1], k + 1);
      back = true;
    }
    if (!AnyHandlers()) return back;
    for (size_t k = 0; k < m; ++k) {
      if (!FRowFlows[k].Instruction) continue;
      for (std::uint32_t h : FHandlerCells[FHandlerSetOf[k]])
        if (before(h, k)) {
          from.assign(FLabelCells.size(), m);
          return true;
        }
    }
    return back;
  }

  // Whether some row of the body stands in a protected block: otherwise
  // every row has the empty handler set (set 0, the only one).
  bool AnyHandlers() const { return FHandlerSets.size() > 1; }

  // Fills the per-row tables of the body for Analyse: what each
  // instruction does to the flow and the live sets, where each label
  // stands, and the handlers each row may go to. Answers the body's row
  // count. Out of line: its callers (the analysis, a forward walk that
  // rewrote rows standing described) then keep their own loops as small.
  [[gnu::noinline]] size_t Describe() {
    const size_t m = BeginDescribe();
    // The rows are only read: their place and count are read once, not
    // again after each row's stores into the tables.
    const TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i)
      DescribeRow(i, code[i]);
    NameLabelCells();
    return m;
  }

  // Describe, for the pass to go on with: the description then stands
  // for the rows at their version.
  size_t DescribeAfresh() {
    FDescribedAt = FVersion;
    return Describe();
  }

  // Compact and Describe in one pass over the rows, for the analysis right
  // after: a long body's rows are streamed from memory once, not twice.
  // Called after dropping the dead rows of a body described as it stands:
  // the rows kept are as described but for those that became a Nop, so
  // most of them keep their account, and the temporaries their bits (one
  // met only in dropped rows keeps a bit nobody reads). A body with a
  // temporary the walk does not follow is described afresh: one of fewer
  // temporaries may follow it. After joins (afterJoin), the rows of each
  // join's step are described afresh too.
  //
  // Answers whether the live sets were moved with the rows and stand for
  // the rows kept (see CompactCarryingCells): the analysis then need not
  // walk the body again.
  template <bool afterJoin = false>
  bool CompactDescribing() {
    const bool carry = FTempCount < MaxFollowedTemps;
    if (carry && !AnyHandlers() && (!afterJoin || JoinsKeptLabels())) return CompactCarryingCells<afterJoin>();
    if (carry) {
      FTables.LabelCellsBefore.swap(FLabelCells);
      BeginRows();
      FNumberingKept = true;
    } else {
      BeginDescribe();
    }
    // Rows are only moved down over dropped ones: their count and place
    // are read once, not again after each row's stores, as are the
    // accounts' (made as long as the rows before, they stay in place).
    TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    const TRowFlow* const before = FRowFlows.data();
    const TLabelAt* const cellsBefore = FTables.LabelCellsBefore.data();
    size_t out = FFirst;
    TJoinedRows joined(FTables.Joined);
    for (size_t i = FFirst; i < end; ++i) {
      const bool rewritten = afterJoin && joined.Rewrote(i, code[i]);
      if (IsDroppedRow(code[i])) continue;
      if (out != i) code[out] = code[i];
      if (!carry || rewritten || !CarryRow(out, code[out], before[i - FFirst], cellsBefore)) DescribeRow(out);
      ++out;
    }
    FCode.resize(out);
    NameLabelCells();
    FDescribed = true;
    return false;
  }

  // CompactDescribing of a body with no protected block: no label is
  // dropped and no row moves past another, so each label keeps its cell
  // (only its row moves) and every row its handler set, the empty one. The
  // accounts are moved with their cells as they stand, not turned back
  // into labels to be named again; a row made a Nop is read afresh (a Nop
  // jumps nowhere, and with no handler open opens none). Rows of protected
  // blocks matter to the handler sets only where a row follows a handler
  // opened: in such a body there is none, and their accounts stand. The
  // rows before the first one dropped or made a Nop stay as they are, with
  // their entries in the list of the rows that jump, which is rewritten as
  // it is read (the rows go by in its order).
  //
  // Each row's live-out set moves with it where every row the last
  // DropDead dropped or made a Nop passed its live-out set on as its
  // live-in set; answers whether all did: the sets then stand for the rows
  // kept.
  //
  // After joins (afterJoin) whose rows placed and dropped no label, the
  // rows of each join's step are read afresh, their jumps given their
  // cells at once, and the live sets are left: they are found again.
  template <bool afterJoin>
  bool CompactCarryingCells() {
    FNumberingKept = true;
    FTables.Open.clear();
    FTables.Finallies.clear();
    FOpenChanged = false;
    // The list of the rows that jump is rewritten in place: a row a join
    // rewrote may jump where it did not, and the list has room for each.
    const size_t jumpCount = FJumpRows.size();
    if (afterJoin) FJumpRows.resize(jumpCount + FJoinRunRows);
    TCellCarry c{FCode.data(), FRowFlows.data(), FLabelCells.data(), FJumpRows.data(), FLiveOut.data()};
    c.End = FCode.size();
    c.Words = FWords;
    size_t from = FFirst;
    while (from < c.End && !IsDroppedOrNop(c.Code[from])) ++from;
    if (afterJoin && !FTables.Joined.empty()) from = std::min(from, FTables.Joined.front());
    c.Row = c.Out = from;
    c.Jumps = static_cast<size_t>(std::lower_bound(c.JumpRows, c.JumpRows + jumpCount, from - FFirst) - c.JumpRows);
    // Where a row dropped did not pass its set on, the sets are found
    // again: the rows go by in a loop that leaves them.
    const bool stand = !afterJoin && FDeadPassOn;
    if (stand) CarryCellRows<true, false>(c);
    else CarryCellRows<false, afterJoin>(c);
    FJumpRows.resize(c.Jumps);
    FCode.resize(c.Out);
    FDescribed = true;
    return stand;
  }

  // Whether every row the joins of the round may have rewritten (the runs
  // TJoinedRows takes as rewritten) is an instruction and was one, and
  // none opens or closes a handler: the joins then placed and dropped no
  // label, and the labels keep their cells. Each row is looked at once,
  // however many joins a line's run holds; their count is kept
  // (FJoinRunRows).
  bool JoinsKeptLabels() {
    const TCodeRow* const code = FCode.data();
    const TRowFlow* const flows = FRowFlows.data();
    const size_t end = FCode.size();
    size_t seen = FFirst;
    FJoinRunRows = 0;
    for (const size_t j : FTables.Joined) {
      const Integer line = code[j].Line;
      for (size_t i = std::max(j, seen); i < end; seen = ++i) {
        const TCodeRow& row = code[i];
        if (i > j && row.Code == crInstruction && row.Line != line) break;
        if ((row.Code != 0 && row.Code != crInstruction) || !flows[i - FFirst].Instruction ||
            row.Cmnd == OpSafeExceptPoint || row.Cmnd == OpExceptionAction)
          return false;
        ++FJoinRunRows;
      }
    }
    return true;
  }

  // A row's account read afresh, its temporaries' bits as met so far.
  TRowFlow ReadAccount(const TCodeRow& row) {
    TRowUse use(this);
    FlowDecode(row, use);
    TakeTraits(use.Bits, use);
    return use.Bits;
  }

  // Where CompactCarryingCells starts in the rows (Row, the first one read;
  // Out, the first one written; Jumps, the entries of the jump list kept),
  // with the tables it works in taken once: a row or an account moved is
  // a store the compiler must otherwise take for one to the tables' own
  // bounds, read again for the next row.
  struct TCellCarry {
    TCodeRow* Code = nullptr;
    TRowFlow* Flows = nullptr;
    TLabelAt* Cells = nullptr;
    size_t* JumpRows = nullptr;
    std::uint64_t* LiveOut = nullptr;
    size_t End = 0, Words = 1;
    size_t Row = 0, Out = 0, Jumps = 0;
  };

  // The rows of CompactCarryingCells from c.Row on, each live-out set moved
  // with its row (Sets) or left; after joins (afterJoin), the rows of their
  // steps read afresh.
  template <bool Sets, bool afterJoin>
  void CarryCellRows(TCellCarry& c) {
    const size_t first = FFirst, words = c.Words, end = c.End;
    TCodeRow* const code = c.Code;
    TRowFlow* const flows = c.Flows;
    size_t out = c.Out, jumps = c.Jumps;
    TJoinedRows joined(FTables.Joined);
    for (size_t i = c.Row; i < end; ++i) {
      const bool rewritten = afterJoin && joined.Rewrote(i, code[i]);
      if (IsDroppedRow(code[i])) continue;
      if (out != i) {
        // Most bodies' sets are one word: moved as such, not by a call
        // to copy a run of words.
        if constexpr (Sets) {
          if (words == 1) c.LiveOut[out - first] = c.LiveOut[i - first];
          else std::copy_n(c.LiveOut + (i - first) * words, words, c.LiveOut + (out - first) * words);
        }
        code[out] = code[i];
      }
      if (rewritten || (code[out].Code == crInstruction && code[out].Cmnd == OpNop)) {
        // An instruction (a Nop, or of a join's step, which holds no
        // label): a jump's target becomes its cell here, not by naming the
        // cells again.
        TRowFlow bits = ReadAccount(code[out]);
        if (bits.Flow == TFlow::Jump || bits.Flow == TFlow::Branch) {
          bits.Cell = CellOf(static_cast<Integer>(bits.Cell));
          c.JumpRows[jumps++] = out - first;
        }
        flows[out - first] = bits;
      } else {
        const TRowFlow& was = flows[i - first];
        if (!was.Instruction && was.Cell != 0) c.Cells[was.Cell - 1].Row = out;
        if (was.Flow == TFlow::Jump || was.Flow == TFlow::Branch) c.JumpRows[jumps++] = out - first;
        flows[out - first] = was;
      }
      ++out;
    }
    c.Out = out;
    c.Jumps = jumps;
  }

  // Whether a row the analysis found dead, described by its account before
  // it went, has a live-in set equal to its live-out set: it reads no
  // temporary and no Flag and goes on to the row after it (what it writes
  // nobody reads, or it would not be dead). Taking it out then changes no
  // other row's sets; one that read a temporary may leave the row writing
  // that temporary dead in turn.
  static bool PassesLiveSetOn(const TRowFlow& was) {
    return !was.Barrier && !was.ReadsFlag && was.ReadCount == 0 && was.Flow == TFlow::Next;
  }

  // The fewest rows of a body whose joined rows are compacted describing
  // them (CompactJoined). The carrying costs more a row than a plain
  // compaction, and pays only when the next round's walk need not describe
  // the rows again: when the threading, which comes between, leaves them.
  // Short bodies (many procedures of a program) are threaded most often,
  // and their fixed costs weigh most: measured, carrying them cost more
  // than it saved.
  static constexpr size_t JoinCarryRows = 1024;

  // Compact after joins, describing as CompactDescribing does: the rows
  // stood described before the joins, and only those a join rewrote need a
  // fresh account. The next round's forward walk then only looks for
  // rewrites, and the threading finds the jumps by the description. Out of
  // line, as the round loop's other steps.
  [[gnu::noinline]] void CompactJoined() {
    CompactDescribing<true>();
    FDescribedAt = FVersion;
    // As after a compaction without the description: the next analysis
    // describes the rows afresh unless a walk confirmed them first.
    FDescribed = false;
    assert(DescribesAsBefore());
  }

  // The rows the joins of a round may have rewritten, met in order: a join
  // that starts at row i rewrites, drops or puts a label in place of rows
  // of i's step only (the rows of its line after it, with no other
  // instruction between), so each such run from a join's row is taken as
  // rewritten, up to the first instruction of another line. Labels and
  // dropped rows do not end a run: a join leaves them in its step. Row i
  // keeps its line: a join rewrites a row with the line it had, and
  // dropping one leaves the line in it.
  class TJoinedRows {
   public:
    explicit TJoinedRows(const std::vector<size_t>& joins) : FJoins(joins) {}
    bool Rewrote(size_t i, const TCodeRow& row) {
      if (FNext < FJoins.size() && FJoins[FNext] == i) {
        ++FNext;
        FLine = row.Line;
        FIn = true;
      } else if (FIn && row.Code == crInstruction && row.Line != FLine) {
        FIn = false;
      }
      return FIn;
    }

   private:
    const std::vector<size_t>& FJoins;
    size_t FNext = 0;
    Integer FLine = 0;
    bool FIn = false;
  };

  // Gives row out the account it had before the compaction (was), when
  // that still holds: an instruction that is no Nop (a row made one is
  // decoded anew, as are labels), no safe except point or except action
  // (those change the open handlers) and no jump out of the body. A jump's
  // cell becomes its label again (by the label cells before), to be named
  // by NameLabelCells; no label is dropped, so it names the same cell.
  // Answers whether it did.
  bool CarryRow(size_t out, const TCodeRow& row, const TRowFlow& was, const TLabelAt* cellsBefore) {
    if (row.Code != crInstruction || row.Cmnd == OpNop || row.Cmnd == OpExceptionAction ||
        row.Cmnd == OpSafeExceptPoint)
      return false;
    TRowFlow bits = was;
    if (bits.Flow == TFlow::Jump || bits.Flow == TFlow::Branch) {
      if (bits.Cell == 0) return false;
      bits.Cell = static_cast<std::uint32_t>(cellsBefore[bits.Cell - 1].Label);
    }
    PlaceInstruction(out, bits);
    return true;
  }

  // Starts a description of the body's rows as they stand, to be given
  // row by row in their order (DescribeRow) and ended by NameLabelCells.
  // Answers the body's row count.
  size_t BeginDescribe() {
    for (std::uint32_t cell : FTables.TempCells) FTempBitOf[cell] = 0;
    FTables.TempCells.clear();
    FTempCount = 0;
    FNumberingKept = false;
    return BeginRows();
  }

  // Starts the rows' part of a description, the temporaries' bits kept.
  size_t BeginRows() {
    FLabelCells.clear();
    FJumpRows.clear();
    // The tables hold the body's rows only (row i at i - FFirst): the
    // bodies before it are finished and cost nothing here.
    const size_t m = FCode.size() - FFirst;
    FRowFlows.resize(m);
    FHandlerSetOf.resize(m);
    // Rows share a handler set until it changes: set 0 is the empty one.
    FHandlerSets.resize(1);
    FTables.Open.clear();
    FTables.Finallies.clear();
    FSet = 0;
    FSetFrom = 0;
    FOpenChanged = false;
    return m;
  }

  // What the walks need of an instruction row, as its places are met:
  // the bits of the temporaries it reads and writes. The parts of the
  // effect the walks do not need are written by the decoder and dropped.
  struct TRowUse : TRowTraits {
    explicit TRowUse(TFlowPass* pass) : Pass(pass) {}
    // Whether the row may fail is no part of its account: the decoder's
    // word on it is dropped here, and so never worked out.
    struct TDropped {
      void operator=(bool) {}
    } CanFail;
    TFlowPass* Pass = nullptr;
    TRowFlow Bits;  // the temporaries' bits and their counts
    // No row names more places than the effect keeps (two reads, two
    // writes): the places are not counted, and only a temporary (a place
    // of a kind the effect keeps) gets a bit.
    [[gnu::always_inline]] void Read(Integer kind, Integer value, TOpType) {
      if (const size_t bit = Pass->BitOf({kind, value})) {
        assert(Bits.ReadCount < 3);
        Bits.Reads[Bits.ReadCount++] = static_cast<std::uint16_t>(bit);
      }
    }
    [[gnu::always_inline]] void Write(Integer kind, Integer value, TOpType) {
      if (const size_t bit = Pass->BitOf({kind, value})) {
        assert(Bits.WriteCount < 2);
        Bits.Writes[Bits.WriteCount++] = static_cast<std::uint16_t>(bit);
      }
    }
  };

  // The live-set bit of a place when it is a temporary, else 0.
  [[gnu::always_inline]] size_t BitOf(const TPlace& p) { return IsTemp(p) ? TempBit(p) : 0; }

  // Describes instruction row i (row), whose effect is e, as the rewriting
  // has it already. The effect's places become bits here, not through
  // TRowUse's Read and Write: the checks that compare this reading with
  // the one straight from the row then cover those too. The counts are
  // kept apart from the account's narrow fields until the end.
  void DescribeRow(size_t i, const TCodeRow& row, const TEffect& e) {
    assert(row.Code == crInstruction);
    TRowFlow bits;
    std::uint8_t reads = 0, writes = 0;
    for (Integer r = 0; r < e.ReadCount; ++r)
      if (const size_t bit = BitOf(e.Reads[r].Place)) bits.Reads[reads++] = static_cast<std::uint16_t>(bit);
    for (Integer w = 0; w < e.WriteCount; ++w)
      if (const size_t bit = BitOf(e.Writes[w].Place)) bits.Writes[writes++] = static_cast<std::uint16_t>(bit);
    bits.ReadCount = reads & 3;
    bits.WriteCount = writes & 3;
    TakeTraits(bits, e);
    DescribeInstruction(i, row, bits);
  }

  // Describes row i straight from the row.
  void DescribeRow(size_t i) { DescribeRow(i, FCode[i]); }
  void DescribeRow(size_t i, const TCodeRow& row) {
    if (row.Code != crInstruction) return DescribeMarkApart(i);
    TRowUse use(this);
    FlowDecode(row, use);
    TakeTraits(use.Bits, use);
    DescribeInstruction(i, row, use.Bits);
  }

  // Handlers of the protected blocks each row stands in. An except part
  // runs with its block taken off, a finally part after a try part that
  // ended normally with the block still on: a raise there starts the
  // finally part again. So a finally handler stays open past its label, up
  // to the row that ends its part (without that row, to the end). The open
  // handlers change only at a label or a row of a protected block (a safe
  // except point, an except action): only those rows look at them.
  bool IsOpenFinally(Integer handler) const {
    const std::vector<Integer>& finallies = FTables.Finallies;
    return std::find(finallies.begin(), finallies.end(), handler) != finallies.end();
  }

  // Gives row i the handler set open there, a new one when the open
  // handlers changed since the last. The set changes only at a few rows:
  // each run of rows of one set is written at once when the set changes
  // and when the description ends (EndHandlerSets), not row by row.
  void TakeHandlerSet(size_t i) {
    if (FOpenChanged) [[unlikely]]
      FindHandlerSet(i);
  }

  // The set of the handlers open from row i on: the last one when they
  // are the same again, else a new one.
  [[gnu::noinline]] void FindHandlerSet(size_t i) {
    const std::vector<Integer>& open = FTables.Open;
    FOpenChanged = false;
    if (!std::equal(open.begin(), open.end(), FHandlerSets[FSet].begin(), FHandlerSets[FSet].end())) {
      EndHandlerSets(i);
      FSet = static_cast<std::uint32_t>(FHandlerSets.size());
      FHandlerSets.emplace_back(open.begin(), open.end());
    }
  }

  // Gives the rows before row end that are not given their set yet the
  // set open now.
  void EndHandlerSets(size_t end) {
    const auto sets = FHandlerSetOf.begin();
    std::fill(sets + static_cast<std::ptrdiff_t>(FSetFrom), sets + static_cast<std::ptrdiff_t>(end - FFirst), FSet);
    FSetFrom = end - FFirst;
  }

  // Describes row i, a label or another row that is no instruction: the
  // label closes its own handler but a finally one.
  void DescribeMark(size_t i) {
    const TCodeRow& row = FCode[i];
    if (row.Code == crLabel) {
      FLabelCells.push_back({row.Val1, i});
      if (!FTables.Open.empty()) [[unlikely]]
        CloseAtLabel(row.Val1);
    }
    TakeHandlerSet(i);
    FRowFlows[i - FFirst] = TRowFlow();
  }

  // The same, out of line: the walks that describe rows one after
  // another meet labels seldom, and keep their loop small.
  [[gnu::noinline]] void DescribeMarkApart(size_t i) { DescribeMark(i); }

  // A label closes its own handler, unless that is a finally one.
  [[gnu::noinline]] void CloseAtLabel(Integer label) {
    if (IsOpenFinally(label)) return;
    std::vector<Integer>& open = FTables.Open;
    const auto gone = std::remove(open.begin(), open.end(), label);
    FOpenChanged |= gone != open.end();
    open.erase(gone, open.end());
  }

  // Puts what an instruction row does besides its places into its
  // account, which holds the bits of its temporaries.
  static void TakeTraits(TRowFlow& bits, const TRowTraits& use) {
    bits.Instruction = 1;
    bits.Cell = static_cast<std::uint32_t>(use.Target);
    bits.Flow = use.Flow;
    bits.Barrier = use.Barrier;
    bits.ReadsFlag = use.ReadsFlag;
    bits.WritesFlag = use.WritesFlag;
  }

  // Describes instruction row i (row) by its account.
  void DescribeInstruction(size_t i, const TCodeRow& row, const TRowFlow& bits) {
    PlaceInstruction(i, bits);
    if (row.Cmnd == OpExceptionAction || row.Cmnd == OpSafeExceptPoint) [[unlikely]]
      FollowExceptRow(row);
  }

  // Gives instruction row i its account and the handlers open at it; a
  // row that jumps or branches goes on the list of jump rows.
  void PlaceInstruction(size_t i, const TRowFlow& bits) {
    TakeHandlerSet(i);
    if (bits.Flow == TFlow::Jump || bits.Flow == TFlow::Branch) FJumpRows.push_back(i - FFirst);
    FRowFlows[i - FFirst] = bits;
  }

  // The open handlers after a row of a protected block: a safe except
  // point opens its handler, the end of a finally part closes it.
  [[gnu::noinline]] void FollowExceptRow(const TCodeRow& row) {
    std::vector<Integer>& open = FTables.Open;
    if (row.Cmnd == OpExceptionAction) {
      if (row.Val2 == ExceptEndsFinally && !open.empty() && IsOpenFinally(open.back())) {
        open.pop_back();
        FOpenChanged = true;
      }
    } else if (row.Loc1 == okLabel) {
      open.push_back(row.Val1);
      FOpenChanged = true;
      if (row.Val2 != 1) FTables.Finallies.push_back(row.Val1);
    }
  }

  // Ends a description: gives the last rows their handler set, and each
  // label of the body its cell: the label table sorted by label with a
  // label placed again at its last row, the label rows and the rows that
  // go to a label marked with their cells, so that the walks look up no
  // label.
  void NameLabelCells() {
    EndHandlerSets(FCode.size());
    FTables.CellAt.InUse = false;
    if (FLabelCells.size() < TByLabel<std::uint32_t>::FewLabels || !CellLabelsByTable()) CellLabelsBySort();
    // The tables' places are read once: each store into an account would
    // have them read again.
    TRowFlow* const flows = FRowFlows.data();
    const TLabelAt* const labels = FLabelCells.data();
    const size_t kept = FLabelCells.size(), first = FFirst;
    for (size_t c = 0; c < kept; ++c) flows[labels[c].Row - first].Cell = static_cast<std::uint32_t>(c + 1);
    for (size_t k : FJumpRows) flows[k].Cell = CellOf(static_cast<Integer>(flows[k].Cell));
    // Set 0, the empty one, has no cells: most bodies have no other.
    FHandlerCells.resize(FHandlerSets.size());
    FHandlerCells[0].clear();
    for (size_t s = 1; s < FHandlerSets.size(); ++s) {
      FHandlerCells[s].clear();
      for (Integer h : FHandlerSets[s]) FHandlerCells[s].push_back(CellOf(h));
    }
  }

  // Sorts labels in row order by label, each label's placings kept in row
  // order. Labels are mostly made in the order they are placed: a list
  // already in order is only read. A label's placings are told apart by
  // their rows, which no two share: a plain sort by both keeps them in row
  // order as a stable one would, with no buffer to allocate on every call.
  static void SortByLabel(std::vector<TLabelAt>& labels) {
    const auto byLabel = [](const TLabelAt& a, const TLabelAt& b) { return a.Label < b.Label; };
    if (std::is_sorted(labels.begin(), labels.end(), byLabel)) return;
    std::sort(labels.begin(), labels.end(),
              [](const TLabelAt& a, const TLabelAt& b) { return a.Label < b.Label || (a.Label == b.Label && a.Row < b.Row); });
  }

  // The label table put in order through a table by label over the span
  // of the body's labels (FTables.CellAt), which then gives each label's
  // cell with no search; false, the label table untouched, when the span
  // is too wide for the labels placed.
  [[gnu::noinline]] bool CellLabelsByTable() {
    std::vector<TLabelAt>& cells = FLabelCells;
    Integer low = cells[0].Label, high = low;
    for (const TLabelAt& l : cells) {
      low = std::min(low, l.Label);
      high = std::max(high, l.Label);
    }
    TByLabel<std::uint32_t>& at = FTables.CellAt;
    if (!at.SpanIfDense(low, high, cells.size())) return false;
    // By label: its last placing's row in the body plus one (the rows came
    // in order), then its cell.
    for (const TLabelAt& l : cells) at[l.Label] = static_cast<std::uint32_t>(l.Row - FFirst + 1);
    std::vector<std::uint32_t>& slots = at.Slots;
    size_t kept = 0;
    for (size_t k = 0; k < slots.size(); ++k) {
      if (slots[k] == 0) continue;
      cells[kept++] = {at.LabelAt(k), FFirst + slots[k] - 1};
      slots[k] = static_cast<std::uint32_t>(kept);
    }
    cells.resize(kept);
    return true;
  }

  // The label table sorted by label, a label placed again kept at its last
  // row. The rows came in order: a stable sort keeps a label's placings in
  // row order.
  void CellLabelsBySort() {
    SortByLabel(FLabelCells);
    TLabelAt* const cells = FLabelCells.data();
    const size_t count = FLabelCells.size();
    size_t kept = 0;
    for (size_t c = 0; c < count; ++c) {
      if (kept > 0 && cells[kept - 1].Label == cells[c].Label) --kept;
      cells[kept++] = cells[c];
    }
    FLabelCells.resize(kept);
  }

  // The cell of a label of the body plus one, or 0 for one outside it.
  std::uint32_t CellOf(Integer label) const {
    if (FTables.CellAt.InUse) {
      const std::uint32_t* cell = FTables.CellAt.Find(label);
      return cell ? *cell : 0;
    }
    const auto it = FindLabel(FLabelCells, label);
    return it != FLabelCells.end() ? static_cast<std::uint32_t>(it - FLabelCells.begin() + 1) : 0;
  }

  // One backward walk over the rows before from.Row of the body's m rows,
  // with sets of Words words (0: FWords); the rows from there on keep their
  // sets of the walk before. Answers the row where the next walk starts:
  // after the last row going back to a label whose live-in set changed (0:
  // no walk is due), and where it may stop: below the lowest such label.
  // In a body with handlers every row goes to them: its walks never stop
  // early.
  template <size_t Words>
  TWalkFrom BackwardRound(size_t m, TWalkFrom from) {
    if (AnyHandlers()) return BackwardWalk<Words, true, false>(m, from);
    return from.StopBelow != 0 ? BackwardWalk<Words, false, true>(m, from) : BackwardWalk<Words, false, false>(m, from);
  }

  // A row's live-in set from its live-out set. A row that is no
  // instruction has no effect of its own: its bits are all clear.
  template <size_t Words>
  [[gnu::always_inline]] static void LiveInOf(const TRowFlow& e, const std::uint64_t* out, std::uint64_t* in, size_t words) {
    if (e.Barrier) {
      std::fill(in, in + words, ~std::uint64_t{0});
      return;
    }
    std::copy(out, out + words, in);
    if (e.WritesFlag) Clear<Words>(in, 0);
    for (std::uint8_t w = 0; w < e.WriteCount; ++w) Clear<Words>(in, e.Writes[w]);
    if (e.ReadsFlag) Set<Words>(in, 0);
    for (std::uint8_t r = 0; r < e.ReadCount; ++r) Set<Words>(in, e.Reads[r]);
  }

  // The walk, for a body with rows in protected blocks (Handlers) or with
  // none, whose rows then need no look at their handler sets. A walk that
  // may stop (Stops) ends at a row below from.StopBelow whose live-out set
  // is as before, while it changed no label's set: every row before it
  // then reads what it read in the walk before (the walk before changed no
  // label that a row goes back to there), and its sets stand.
  template <size_t Words, bool Handlers, bool Stops>
  TWalkFrom BackwardWalk(size_t m, TWalkFrom from) {
    const size_t words = Words != 0 ? Words : FWords;
    TWalkFrom again;
    size_t stopBelow = from.StopBelow;
    // A set of a size known here is worked in local words the compiler
    // keeps in registers: through the tables' buffers every step would
    // store and load them again, as a store to the live tables might
    // change them.
    std::array<std::uint64_t, Words != 0 ? Words : 1> outWords{}, inWords{}, nextWords{};
    std::uint64_t* out = Words != 0 ? outWords.data() : FOut.data();
    std::uint64_t* in = Words != 0 ? inWords.data() : FIn.data();
    // The live-in set of row k + 1, written by the step before.
    std::uint64_t* next = Words != 0 ? nextWords.data() : FNextIn.data();
    // The tables' rows, read once: a store to the live sets might (for all
    // the compiler knows) move them, and each row would load them again.
    const TRowFlow* rows = FRowFlows.data();
    std::uint64_t* liveOut = FLiveOut.data();
    std::uint64_t* liveIn = FLiveIn.data();
    const auto join = [&](const std::uint64_t* from) {
      for (size_t w = 0; w < words; ++w) out[w] |= from[w];
    };
    const auto joinCell = [&](std::uint32_t cell) {
      if (cell != 0) join(&liveIn[(cell - 1) * words]);
      else std::fill(out, out + words, ~std::uint64_t{0});  // a target outside the body
    };
    // The row at from kept its sets: its live-in set is worked out again
    // from its live-out set. Past the last row nothing is read: the empty
    // set there lets every row join the row after it with no test for the
    // end.
    const size_t* const backFrom = FTables.BackFrom.data();
    if (from.Row < m) LiveInOf<Words>(rows[from.Row], &liveOut[from.Row * words], next, words);
    else std::fill(next, next + words, 0);
    for (size_t k = from.Row; k-- > 0;) {
      const TRowFlow& e = rows[k];
      std::fill(out, out + words, 0);
      if (e.Instruction) {
        if (e.Flow == TFlow::Next || e.Flow == TFlow::Branch) join(next);
        if (e.Flow == TFlow::Jump || e.Flow == TFlow::Branch) joinCell(e.Cell);
        if constexpr (Handlers)
          for (std::uint32_t h : FHandlerCells[FHandlerSetOf[k]]) joinCell(h);
        LiveInOf<Words>(e, out, in, words);
      } else {
        join(next);
        std::copy(out, out + words, in);
      }
      // Only a label's set is read by a row before it or by a later walk:
      // the walk is done when none of those that rows after them go back
      // to changed.
      if (!e.Instruction && e.Cell != 0 && StoreLabelIn(&liveIn[(e.Cell - 1) * words], in, words)) {
        if (const size_t back = backFrom[e.Cell - 1]; back != 0) {
          again.Row = std::max(again.Row, back);
          again.StopBelow = k;
        }
        if constexpr (Stops) stopBelow = 0;
      }
      if constexpr (Stops)
        if (k < stopBelow && std::equal(out, out + words, &liveOut[k * words])) break;
      std::copy(in, in + words, next);
      std::copy(out, out + words, &liveOut[k * words]);
    }
    return again;
  }

  // Keeps a label's live-in set in its place in the table (stored);
  // answers whether it changed.
  static bool StoreLabelIn(std::uint64_t* stored, const std::uint64_t* in, size_t words) {
    if (std::equal(in, in + words, stored)) return false;
    std::copy(in, in + words, stored);
    return true;
  }

  // Whether the temporary of bit is read on some way on from the label
  // placed at row i.
  bool LabelLiveInHas(size_t i, size_t bit) const {
    const std::uint32_t cell = FRowFlows[i - FFirst].Cell;
    return cell == 0 || ((FLiveIn[(cell - 1) * FWords + bit / 64] >> (bit % 64)) & 1);
  }

  bool LiveOutHas(size_t i, size_t bit) const { return SetHas(&FLiveOut[(i - FFirst) * FWords], bit); }
  static bool SetHas(const std::uint64_t* set, size_t bit) { return (set[bit / 64] >> (bit % 64)) & 1; }

  // A place the analysis never met counts as read.
  bool LiveAfter(size_t i, const TPlace& p) const { return SetHolds(&FLiveOut[(i - FFirst) * FWords], p); }
  bool SetHolds(const std::uint64_t* set, const TPlace& p) const {
    const size_t bit = MetTempBit(p);
    return bit == 0 || SetHas(set, bit);
  }
  bool FlagLiveAfter(size_t i) const { return LiveOutHas(i, 0); }

  // A division or remainder whose divisor is a constant that cannot make
  // it fail: not zero, and for integers not -1 (the smallest integer over
  // -1 overflows). An integer "/" by 1 may fail too: its rounded quotient
  // of a large integer may not fit back; DIV and MOD by 1 are left out with
  // it, as too rare to count. Conditions on "x MOD 4" then count as safe
  // to skip or drop.
  bool SafeByConstant(const TCodeRow& row) {
    const TOpDesc& d = FlowDesc(row);
    const auto op = static_cast<TArithOp>(d.Op);
    if (op != TArithOp::Div && op != TArithOp::IDiv && op != TArithOp::Mod) return false;
    if (d.Type != otInt && !(d.Type == otFlt && op == TArithOp::Div)) return false;
    Int64 k = 0;
    const bool codeThird = (d.Family == TOpFamily::Arith3 || d.Family == TOpFamily::Arith3IntFirst) && d.Loc3 == olCode;
    if ((codeThird || d.Family == TOpFamily::CodeOp) && row.Info >= 0) {
      k = ConstBits(d.Type, row.Info);
      if (d.Type == otFlt) return std::bit_cast<double>(k) != 0;
    } else if (d.Family == TOpFamily::Imm && d.Type == otInt && row.Loc2 == okImmediate) {
      k = row.Val2;
    } else {
      return false;
    }
    return k < -1 || k > 1;
  }

  bool MayFail(const TCodeRow& row, const TEffect& e) { return e.CanFail && !SafeByConstant(row); }

  // A row whose only effect is on temporaries (or Flag) nobody reads, or a
  // move of a place into itself. The row i, its account and its live-out
  // set (of Words words, 0: any) come from the caller, which steps through
  // the tables row by row. The account is asked first: a quarter of the
  // row's size, it answers for most rows (labels, rows that go elsewhere,
  // read Flag or write a temporary read later) with the row left unread.
  template <size_t Words>
  bool IsDead(size_t i, const TCodeRow& row, const TRowFlow& b, const std::uint64_t* liveOut) {
    if (!b.Instruction) return false;
    if (b.Flow != TFlow::Next) return IsJumpToLabel(row) && JumpsToNext(i, row);
    if (b.Barrier || b.ReadsFlag) return FoundLive(row);
    // A row that names no temporary and writes no Flag: a Nop or a move of
    // a variable into itself, if anything.
    if (b.WriteCount == 0 && !b.WritesFlag) return b.ReadCount == 0 ? IsNopOrSelfMove(row) : FoundLive(row);
    if (b.ReadCount == 1 && b.WriteCount == 1 && b.Reads[0] == b.Writes[0] && IsNopOrSelfMove(row)) return true;
    if (b.WritesFlag && Has<Words>(liveOut, 0)) return FoundLive(row);
    for (std::uint8_t w = 0; w < b.WriteCount; ++w)
      if (Has<Words>(liveOut, b.Writes[w])) return FoundLive(row);
    assert(!IsNopOrSelfMove(row));
    const TEffect e = FlowEffect(row);
    if (!e.OnlyTemps() || MayFail(row, e) || e.Flow != TFlow::Next || e.ReadsFlag) return false;
    const TOpFamily f = FlowDesc(row).Family;
    // Only rows that compute or move: a push, a conversion or a string
    // append changes more than its place.
    if (f != TOpFamily::Move && f != TOpFamily::CodeTo && f != TOpFamily::Imm && f != TOpFamily::CodeOp &&
        f != TOpFamily::Binary && f != TOpFamily::Arith3 && f != TOpFamily::Arith3Int &&
        f != TOpFamily::Arith3IntFirst && f != TOpFamily::Arith3IntBoth && f != TOpFamily::Compare &&
        f != TOpFamily::Widen &&
        f != TOpFamily::Cond && f != TOpFamily::Test && f != TOpFamily::CmpPtrImm)
      return false;
    if (e.WritesFlag && SetHas(liveOut, 0)) return false;
    for (Integer w = 0; w < e.WriteCount; ++w) {
      const TPlace& p = e.Writes[w].Place;
      if (!IsTemp(p) || SetHolds(liveOut, p)) return false;
    }
    return e.WriteCount > 0 || e.WritesFlag;
  }

  // A Nop, or a move of a place into itself. The operands are compared
  // first: they differ in most rows, whose opcode's description is then
  // not looked up.
  static bool IsNopOrSelfMove(const TCodeRow& row) {
    return row.Cmnd == OpNop || (row.Loc1 == row.Loc2 && row.Val1 == row.Val2 &&
                                 FlowDesc(row).Family == TOpFamily::Move && FlowIsPlaceKind(row.Loc1));
  }

  // False, for an instruction row its account found live: a Nop, a move
  // into itself or a jump to a label has an account IsDead looks at
  // further. Checked where checks run.
  static bool FoundLive([[maybe_unused]] const TCodeRow& row) {
    assert(row.Code == crInstruction && !IsNopOrSelfMove(row) && !IsJumpToLabel(row));
    return false;
  }

  // Whether the jump at row i goes to where the next row would go anyway.
  bool JumpsToNext(size_t i, const TCodeRow& jump) const {
    for (size_t k = NextRow(i); k < FCode.size() && FCode[k].Code == crLabel; k = NextRow(k))
      if (FCode[k].Val1 == jump.Val1) return true;
    return false;
  }

  bool DropDead() { return FWords == 1 ? DropDeadIn<1>() : DropDeadIn<0>(); }

  // DropDead, with live sets of Words words (0: FWords).
  template <size_t Words>
  bool DropDeadIn() {
    bool changed = false;
    // Rows are marked, never added or taken out here: the count is read
    // once, not again after each row's stores.
    const size_t end = FCode.size();
    // The tables are read through their places taken once: the rows'
    // stores and the calls for the few rows that get far in IsDead would
    // otherwise have every row load them again.
    TCodeRow* const code = FCode.data();
    const TRowFlow* flow = FRowFlows.data();
    const std::uint64_t* liveOut = FLiveOut.data();
    const size_t words = Words != 0 ? Words : FWords;
    bool passOn = true, left = false;
    FTables.DeadRows.clear();
    for (size_t i = FFirst; i < end; ++i, ++flow, liveOut += words) {
      if (!IsDead<Words>(i, code[i], *flow, liveOut)) continue;
      if (LineStays(i)) {
        Drop(i);
      } else if (code[i].Cmnd != OpNop && code[i].Cmnd != OpJump) {
        // A jump to the next row stays: threading may still make it a
        // copy of the step it leads to.
        KeepOnlyLine(code[i]);
        left = true;
      } else {
        left = true;
        continue;
      }
      changed = true;
      passOn = passOn && PassesLiveSetOn(*flow);
      FTables.DeadRows.push_back(i);
    }
    FDeadPassOn = passOn;
    FDeadLeft = left;
    return changed;
  }

  // Whether a jump to a label, with only labels between it and a row the
  // last DropDead dropped, now goes to the row after it (the rows dropped
  // not compacted yet).
  [[gnu::noinline]] bool DropsMovedJump() const {
    // A body with no row that jumps (as the analysis saw the rows) has
    // none to move: its dead rows are not looked at.
    if (FJumpRows.empty()) return false;
    for (size_t i : FTables.DeadRows) {
      while (i > FFirst && FCode[i - 1].Code == crLabel) --i;
      if (i > FFirst && IsJumpToLabel(FCode[i - 1]) && JumpsToNext(i - 1, FCode[i - 1])) return true;
    }
    return false;
  }

  // Threading often leaves a jump to the label right after it (a copied
  // jump that now leads to the next row). Dropped here, in the round that
  // made it, it costs one analysis; left for the next round, it would make
  // that round change something and so cost a further round that only
  // confirms nothing changed. The rows kept are not described again here:
  // a round follows, whose forward walk describes them afresh, and after
  // the last round the analysis of loops' constants describes them itself.
  //
  // Most often the rows dropped only went on to the row after them (such a
  // jump, or a Nop): every other row's live sets are then as they were, and
  // are kept with their rows for that round's analysis. A row those sets
  // find dead then was found dead already, and left as it was (a Nop or a
  // jump the debugger needs for its line): only a jump to a label that
  // stood behind a dropped row (past labels) may now lead to the next row,
  // and be dropped in that round.
  //
  // The description goes with the live sets: the rows dropped then named
  // no temporary, so the kept rows' accounts and the temporaries' numbering
  // are what a fresh description of them gives, and the next round's
  // forward walk need not describe them again.
  [[gnu::noinline]] void DropDeadAfterThreading() {
    const std::uint64_t before = FVersion;
    const bool dropped = AnalyseAndDropDead();
    NoteThreadedLiveSets();
    if (!dropped) return;
    const bool described = FDescribedAt == before && FTempCount < MaxFollowedTemps;
    bool jumpMoved = false;
    if (!CompactKeepingLiveSets(jumpMoved)) return;
    FAnalysedAt = FVersion;
    if (!jumpMoved) FSweptAt = FVersion;
    if (described) {
      FDescribedAt = FVersion;
      assert(DescribesAsBefore());
    }
  }

  // Compact, each row's live-out set and account moved with it while
  // every row dropped or made a Nop so far only went on to the row after
  // it, as described; answers whether all did: the live sets and the
  // accounts then stand for the rows kept. A row made a Nop was described
  // as writing what nobody read. jumpMoved: whether a row dropped stood
  // after a jump to a label, with only labels between.
  bool CompactKeepingLiveSets(bool& jumpMoved) {
    bool passing = true;
    // The rows and the tables are read through their places taken once: a
    // row or an account moved is a store the compiler must otherwise take
    // for one to the tables' own bounds, read again for the next row.
    TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    const TAccountTables tables = AccountTables();
    // The rows before the first one dropped or made a Nop stay in place,
    // with their accounts and their entries in the list of the rows that
    // jump: they are only passed by.
    size_t first = FFirst;
    while (first < end && !IsDroppedOrNop(code[first])) ++first;
    bool afterJump = FollowsJumpToLabel(first);
    size_t out = first;
    // The list of the rows that jump, rewritten as it is read: the rows go
    // by in its order.
    size_t* const jumpRows = FJumpRows.data();
    const size_t jumpCount = FJumpRows.size();
    size_t jumpAt = static_cast<size_t>(std::lower_bound(jumpRows, jumpRows + jumpCount, first - FFirst) - jumpRows);
    size_t jumpsKept = jumpAt;
    for (size_t i = first; i < end; ++i) {
      const TCodeRow& row = code[i];
      if (passing && IsDroppedOrNop(row)) passing = PassesThrough(i);
      const bool jumps = jumpAt < jumpCount && jumpRows[jumpAt] == i - FFirst;
      jumpAt += jumps;
      if (IsDroppedRow(row)) {
        jumpMoved = jumpMoved || afterJump;
        continue;
      }
      if (row.Code != crLabel) afterJump = IsJumpToLabel(row);
      if (passing && jumps) jumpRows[jumpsKept++] = out - FFirst;
      if (out != i) {
        code[out] = row;
        if (passing) MoveAccount(tables, i - FFirst, out - FFirst);
      }
      ++out;
    }
    FCode.resize(out);
    if (!passing) return false;
    FJumpRows.resize(jumpsKept);
    FRowFlows.resize(out - FFirst);
    FHandlerSetOf.resize(out - FFirst);
    return true;
  }

  static bool IsDroppedOrNop(const TCodeRow& row) {
    return IsDroppedRow(row) || (row.Code == crInstruction && row.Cmnd == OpNop);
  }

  // Whether the last row before row i that is no label jumps to a label.
  bool FollowsJumpToLabel(size_t i) const {
    while (i > FFirst && FCode[i - 1].Code == crLabel) --i;
    return i > FFirst && IsJumpToLabel(FCode[i - 1]);
  }

  // The tables of the rows' accounts by their places, and the words of a
  // live set.
  struct TAccountTables {
    std::uint64_t* LiveOut = nullptr;
    TRowFlow* Rows = nullptr;
    std::uint32_t* HandlerSets = nullptr;
    size_t Words = 1;
  };
  TAccountTables AccountTables() { return {FLiveOut.data(), FRowFlows.data(), FHandlerSetOf.data(), FWords}; }

  // The live-out set and account of the body's row k given to its row
  // out before it; a label row's cell goes with its row.
  void MoveAccount(const TAccountTables& t, size_t k, size_t out) {
    const size_t words = t.Words;
    // Most bodies' sets are one word: moved as such, not by a call to copy
    // a run of words.
    if (words == 1) t.LiveOut[out] = t.LiveOut[k];
    else std::copy_n(t.LiveOut + k * words, words, t.LiveOut + out * words);
    const TRowFlow& bits = t.Rows[out] = t.Rows[k];
    t.HandlerSets[out] = t.HandlerSets[k];
    if (!bits.Instruction && bits.Cell != 0) FLabelCells[bits.Cell - 1].Row = FFirst + out;
  }

  // Whether row i, as described, only goes on to the row after it: it
  // reads and writes nothing, may go to no handler, and goes next or jumps
  // to a label placed right behind it. Without it, every other row's sets
  // are the same.
  bool PassesThrough(size_t i) const {
    const TRowFlow& b = FRowFlows[i - FFirst];
    if (b.Barrier || b.ReadsFlag || b.WritesFlag || b.ReadCount != 0 || b.WriteCount != 0 ||
        FHandlerSetOf[i - FFirst] != 0)
      return false;
    if (b.Flow == TFlow::Next) return true;
    if (b.Flow != TFlow::Jump || b.Cell == 0) return false;
    for (size_t k = i + 1; k < FCode.size() && FCode[k].Code == crLabel; ++k)
      if (FRowFlows[k - FFirst].Cell == b.Cell) return true;
    return false;
  }

  // Whether the live sets stand, as AnalysisStands, and find no row dead.
  // For checks.
  bool SweepStands() { return AnalysisStands() && !DropDead(); }

  // Whether the live sets are those an analysis of the rows as now
  // described makes. For checks.
  bool AnalysisStands() {
    const size_t words = FWords;
    const TBits out(FLiveOut.begin(), FLiveOut.begin() + static_cast<std::ptrdiff_t>((FCode.size() - FFirst) * words));
    const TBits in = FLiveIn;
    FDescribed = true;
    Analyse();
    return words == FWords && in == FLiveIn && std::equal(out.begin(), out.end(), FLiveOut.begin());
  }

  // A row nobody needs but for its line (the debugger must see the line
  // go by): the machine's cheapest instruction of that line in its place.
  static void KeepOnlyLine(TCodeRow& row) {
    row = {crInstruction, OpNop, 0, 0, okImmediate, okImmediate, -1, row.Line};
  }

  // ---- joining neighbours

  // The condition a jump on Flag leaves the straight way under ("jump
  // unless it holds"), or -1.
  static Integer UnlessCondition(const TCodeRow& jump) {
    if (jump.Code != crInstruction) return -1;
    if (jump.Cmnd == OpJumpUnless) return jump.Val2;
    if (jump.Cmnd == OpJumpEqual) return cmDiffer;
    if (jump.Cmnd == OpJumpDiffer) return cmEqual;
    if (jump.Cmnd == OpJumpLess) return cmAbove;  // jumps for Flag < 0: stays while Flag >= 0
    if (jump.Cmnd == OpJumpGreat) return cmBelow;
    return -1;
  }

  static Integer Negated(Integer cond) {
    switch (cond) {
      case cmEqual: return cmDiffer;
      case cmDiffer: return cmEqual;
      case cmGreat: return cmBelow;
      case cmBelow: return cmGreat;
      case cmLess: return cmAbove;
      case cmAbove: return cmLess;
      default: return -1;
    }
  }

  static bool SameStep(const TCodeRow& a, const TCodeRow& b) {
    return a.Code == crInstruction && b.Code == crInstruction && a.Line == b.Line;
  }

  // "compare; jump on Flag" as one compare-and-jump.
  bool JoinCompareJump(size_t i, size_t j) {
    TCodeRow& cmp = FCode[i];
    const TCodeRow& jump = FCode[j];
    const Integer cond = UnlessCondition(jump);
    if (cond < 0 || jump.Loc1 != okLabel) return false;
    const TOpDesc& d = FlowDesc(cmp);
    const auto op = static_cast<TArithOp>(d.Op);
    Integer opcode = -1;
    if (d.Family == TOpFamily::Compare && (d.Type == otInt || d.Type == otFlt || d.Type == otStr)) {
      opcode = FlowOpcode(TOpFamily::CmpJump2, d.Op, d.Type, d.Loc1, d.Loc2, olCode);
    } else if (d.Family == TOpFamily::Imm && op == TArithOp::Cmp) {
      opcode = FlowOpcode(TOpFamily::CmpJump, d.Op, d.Type, d.Loc1, olCode);
    } else if (d.Family == TOpFamily::CodeOp && op == TArithOp::Cmp && cmp.Info >= 0) {
      TFact k;
      k.Type = d.Type;
      k.Bits = ConstBits(d.Type, cmp.Info);
      Integer imm = 0;
      if (!AsImmediate(k, imm)) return false;
      opcode = FlowOpcode(TOpFamily::CmpJump, d.Op, d.Type, d.Loc1, olCode);
      if (opcode < 0) return false;
      cmp.Val2 = imm;
      cmp.Loc2 = okImmediate;
      cmp.Info = -1;
    }
    if (opcode < 0) return false;
    cmp.Cmnd = opcode;
    cmp.Val3 = jump.Val1;
    cmp.Loc3 = okLabel;
    cmp.Cond3 = cond;
    Drop(j);
    return true;
  }

  // "t := (condition); compare t with 0; jump on Flag" where nobody reads t
  // or that Flag later: the jump on the condition itself.
  bool JoinConditionTest(size_t i, size_t k, size_t j) {
    TCodeRow& cond = FCode[i];
    const TCodeRow& test = FCode[k];
    TCodeRow& jump = FCode[j];
    const TOpDesc& dc = FlowDesc(cond);
    const TOpDesc& dt = FlowDesc(test);
    if (dc.Family != TOpFamily::Cond || dt.Family != TOpFamily::Imm || static_cast<TArithOp>(dt.Op) != TArithOp::Cmp ||
        dt.Type != dc.Type || test.Val2 != 0 || test.Loc1 != cond.Loc1 || test.Val1 != cond.Val1)
      return false;
    if (jump.Cmnd != OpJumpEqual && jump.Cmnd != OpJumpDiffer) return false;
    const TPlace t{cond.Loc1, cond.Val1};
    if (!IsTemp(t) || LiveAfter(j, t) || FlagLiveAfter(j)) return false;
    // JumpEqual leaves when the condition failed.
    const Integer holds = cond.Val2;
    const Integer unless = jump.Cmnd == OpJumpEqual ? holds : Negated(holds);
    if (unless < 0) return false;
    jump = {crInstruction, OpJumpUnless, jump.Val1, unless, okLabel, okCondition, -1, jump.Line};
    Drop(i);
    Drop(k);
    return true;
  }

  // "x := a op b; v := x" where nobody reads x later: "v := a op b". Most
  // rows after a computing one are no such move: they are told here,
  // before the call that sets up for the join's many places.
  bool JoinIntoTarget(size_t i, size_t j) {
    const TOpDesc& dm = FlowDesc(FCode[j]);
    if (dm.Family != TOpFamily::Move || (dm.Type != otInt && dm.Type != otFlt && dm.Type != otStr)) return false;
    return JoinIntoMoveTarget(i, j, dm);
  }

  // The same, row j a move of one of the types an operation may store.
  [[gnu::noinline]] bool JoinIntoMoveTarget(size_t i, size_t j, const TOpDesc& dm) {
    TCodeRow& first = FCode[i];
    const TCodeRow& move = FCode[j];
    const TPlace t{move.Loc1, move.Val1};
    const TPlace v{move.Loc2, move.Val2};
    if (!IsTemp(t) || t == v || LiveAfter(j, t)) return false;
    const TEffect e = FlowEffect(first);
    if (!e.OnlyTemps() || e.WriteCount != 1 || !(e.Writes[0].Place == t)) return false;
    const TOpDesc& d = FlowDesc(first);
    const auto op = static_cast<TArithOp>(d.Op);
    if (d.Type != dm.Type) return false;
    TCodeRow joined = first;
    bool ok = false;
    if (d.Family == TOpFamily::Arith3 || d.Family == TOpFamily::Arith3Int || d.Family == TOpFamily::Arith3IntFirst ||
        d.Family == TOpFamily::Arith3IntBoth || d.Family == TOpFamily::Cond || d.Family == TOpFamily::GetChar) {
      // The same instruction with v as its target.
      TOpDesc nd = d;
      (d.Family == TOpFamily::GetChar ? nd.Loc2 : nd.Loc1) = FlowLoc(v.Kind);
      const Integer opcode = FlowOpcode(nd.Family, nd.Op, nd.Type, nd.Loc1, nd.Loc2, nd.Loc3);
      if (opcode >= 0) {
        joined.Cmnd = opcode;
        (d.Family == TOpFamily::GetChar ? joined.Loc2 : joined.Loc1) = v.Kind;
        (d.Family == TOpFamily::GetChar ? joined.Val2 : joined.Val1) = v.Value;
        ok = true;
      }
    } else if (d.Family == TOpFamily::Binary && InArith3(d.Type, op) && !BecomesOpStore(first, d, v)) {
      // "t op= b" read t's value: t stays the first operand.
      const TPlace b{first.Loc2, first.Val2};
      ok = MakeArith3(joined, op, d.Type, v, t, &b, nullptr);
    } else if ((d.Family == TOpFamily::CodeOp || (d.Family == TOpFamily::Imm && first.Loc2 == okImmediate)) &&
               InArith3(d.Type, op)) {
      TFact k;
      k.Kind = TFact::Const;
      k.Type = d.Type;
      if (d.Family == TOpFamily::Imm)
        k.Bits = d.Type == otInt ? Int64{first.Val2} : std::bit_cast<Int64>(static_cast<double>(first.Val2));
      else
        k.Info = first.Info;
      ok = MakeArith3(joined, op, d.Type, v, t, nullptr, &k);
    }
    if (!ok) return false;
    first = joined;
    Drop(j);
    ++FMoveJoins;
    return true;
  }

  // A float register worked on and stored into a global: left as the pair,
  // which becomes one instruction of its own after this pass (the register
  // keeps the result as well). Only where the register held a copy of a
  // variable does the operation go into the global at once, which saves
  // the copy.
  static bool BecomesOpStore(const TCodeRow& first, const TOpDesc& d, const TPlace& v) {
    return d.Type == otFlt && first.Loc1 == okRegister && v.Kind == okGlobal &&
           FlowOpcode(TOpFamily::OpStore, d.Op, otFlt, olReg, FlowLoc(first.Loc2)) >= 0;
  }

  // "t := x; ...; t := t + y; x := t" where the rows between leave x and
  // t alone and nobody reads t later: "x := x + y", so a text grows where it
  // lives instead of being copied out and back for every piece.
  // Most appends are not followed by a move of a text: those are told
  // here, before the call that sets up for the join.
  bool JoinAppendInPlace(size_t i, size_t j) {
    const TOpDesc& ds = FlowDesc(FCode[j]);
    if (ds.Family != TOpFamily::Move || ds.Type != otStr) return false;
    return JoinAppendIntoStore(i, j);
  }

  // The same, row j a move of a text.
  [[gnu::noinline]] bool JoinAppendIntoStore(size_t i, size_t j) {
    TCodeRow& add = FCode[i];
    const TCodeRow& store = FCode[j];
    const TOpDesc& da = FlowDesc(add);
    if (da.Family != TOpFamily::AddStr) return false;
    const TPlace t{add.Loc1, add.Val1};
    const TPlace x{store.Loc2, store.Val2};
    if (!IsTemp(t) || !(TPlace{store.Loc1, store.Val1} == t) || x == t || LiveAfter(j, t)) return false;
    // A register keeps its own type through an append: only stack slots
    // and globals are texts for sure.
    if (x.Kind != okStack && x.Kind != okGlobal) return false;
    if (!HoldsCopyOf(i, t, x)) return false;
    TPlace y{add.Loc2, add.Val2};
    if (y == t) y = x;
    const Integer opcode = FlowOpcode(TOpFamily::AddStr, da.Op, otStr, FlowLoc(x.Kind), FlowLoc(y.Kind));
    if (opcode < 0) return false;
    add.Cmnd = opcode;
    add.Loc1 = x.Kind;
    add.Val1 = x.Value;
    add.Loc2 = y.Kind;
    add.Val2 = y.Value;
    Drop(j);
    return true;
  }


  // Whether t holds a text copy of x when row i starts: an earlier row of
  // the same step copied x into t and the rows after it (no label between)
  // changed neither.
  bool HoldsCopyOf(size_t i, const TPlace& t, const TPlace& x) const {
    const Integer line = FCode[i].Line;
    for (size_t k = i; k > FFirst;) {
      const TCodeRow& r = FCode[--k];
      if (IsDroppedRow(r)) continue;
      if (r.Code != crInstruction || r.Line != line) return false;
      const TEffect e = FlowEffect(r);
      if (!(e.OnlyTemps() || IsPureMachineCall(r)) || e.Flow != TFlow::Next) return false;
      bool writesT = false;
      for (Integer w = 0; w < e.WriteCount; ++w) {
        if (e.Writes[w].Place == x) return false;
        writesT |= e.Writes[w].Place == t;
      }
      if (!writesT) continue;
      const TOpDesc& d = FlowDesc(r);
      return d.Family == TOpFamily::Move && d.Type == otStr && TPlace{r.Loc1, r.Val1} == x;
    }
    return false;
  }

  // A condition made of comparisons (of integers, floats or texts) joined
  // by AND and OR, as the rows compute it: each comparison keeps its
  // outcome in a truth value, each joining row combines the two latest.
  // Leaves are the comparisons in row order; a node joins two earlier
  // entries.
  struct TLogicLeaf {
    size_t Compare = 0;
    size_t Cond = 0;
    Integer IfTrue = 0;  // where the condition goes on when the comparison holds (-1: the next part)
    Integer IfFalse = 0;
  };
  struct TLogicNode {
    bool IsAnd = false;
    Integer Left = -1, Right = -1;  // entries: a leaf k as k, a node k as -2 - k
  };

  // The first leaf of an entry (where its part starts).
  static size_t FirstLeaf(const std::vector<TLogicNode>& nodes, Integer entry) {
    while (entry < 0) entry = nodes[static_cast<size_t>(-2 - entry)].Left;
    return static_cast<size_t>(entry);
  }

  // Where each leaf goes on: t and f are the labels of the entry's true
  // and false outcomes; a label of -(k + 2) names the start of leaf k.
  static void AssignExits(std::vector<TLogicLeaf>& leaves, const std::vector<TLogicNode>& nodes, Integer entry,
                          Integer t, Integer f) {
    if (entry >= 0) {
      leaves[static_cast<size_t>(entry)].IfTrue = t;
      leaves[static_cast<size_t>(entry)].IfFalse = f;
      return;
    }
    const TLogicNode& n = nodes[static_cast<size_t>(-2 - entry)];
    const Integer rightStart = -2 - static_cast<Integer>(FirstLeaf(nodes, n.Right));
    if (n.IsAnd) AssignExits(leaves, nodes, n.Left, rightStart, f);
    else AssignExits(leaves, nodes, n.Left, t, rightStart);
    AssignExits(leaves, nodes, n.Right, t, f);
  }

  // A condition of two or more comparisons joined by AND and OR in any
  // grouping, tested by a jump, where nobody reads its truth values or Flag
  // later: a jump on each comparison to where the condition goes on, so the
  // comparisons that cannot change the outcome any more are skipped. Only
  // rows that cannot fail and write temporaries nobody reads later may be
  // skipped, and a part reads no temporary an earlier part wrote.
  bool JoinLogicalTree(size_t r1) {
    if (!IsLogicCompare(FCode[r1])) return false;
    std::vector<TLogicLeaf> leaves;
    std::vector<TLogicNode> nodes;
    std::vector<std::pair<TPlace, Integer>> stack;  // truth value and its entry
    std::vector<TPlace> written;
    std::vector<size_t> joins;
    size_t r = r1;
    auto isTruth = [&](const TPlace& p) {
      return std::any_of(stack.begin(), stack.end(), [&](const auto& e) { return e.first == p; });
    };
    auto has = [](const std::vector<TPlace>& v, const TPlace& p) { return std::find(v.begin(), v.end(), p) != v.end(); };
    for (;;) {
      if (r >= FCode.size() || !SameStep(FCode[r1], FCode[r])) return false;
      if (stack.size() == 1 && IsChainJump(FCode[r], stack[0].first)) break;
      const TCodeRow& row = FCode[r];
      const TOpDesc& d = FlowDesc(row);
      const auto op = static_cast<TArithOp>(d.Op);
      if (stack.size() >= 2 && d.Family == TOpFamily::Binary && (d.Type == otInt || d.Type == otFlt) &&
          (op == TArithOp::And || op == TArithOp::Or)) {
        const TPlace x = stack[stack.size() - 2].first, y = stack.back().first;
        if (!(TPlace{row.Loc1, row.Val1} == x) || !(TPlace{row.Loc2, row.Val2} == y) || x == y) return false;
        nodes.push_back({op == TArithOp::And, stack[stack.size() - 2].second, stack.back().second});
        joins.push_back(r);
        stack.pop_back();
        stack.back().second = -2 - static_cast<Integer>(nodes.size() - 1);
        r = NextRow(r);
        continue;
      }
      // A part: rows it needs, its comparison and the row keeping the outcome.
      if (leaves.size() == 16) return false;
      std::vector<TPlace> local;
      for (int n = 0;; ++n) {
        if (r >= FCode.size() || !SameStep(FCode[r1], FCode[r]) || n == 8) return false;
        const TEffect e = FlowEffect(FCode[r]);
        const bool compare = IsLogicCompare(FCode[r]);
        if (!e.OnlyTemps() || MayFail(FCode[r], e) || e.Flow != TFlow::Next || e.ReadsFlag) return false;
        for (Integer k = 0; k < e.ReadCount; ++k) {
          const TPlace& p = e.Reads[k].Place;
          if (IsTemp(p) && (isTruth(p) || (has(written, p) && !has(local, p)))) return false;
        }
        for (Integer w = 0; w < e.WriteCount; ++w) {
          const TPlace& p = e.Writes[w].Place;
          if (!IsTemp(p) || isTruth(p)) return false;
          local.push_back(p);
        }
        if (compare) break;
        r = NextRow(r);
      }
      const size_t cond = NextRow(r);
      if (!IsTruthCond(r1, cond)) return false;
      const TPlace u{FCode[cond].Loc1, FCode[cond].Val1};
      if (isTruth(u)) return false;
      written.insert(written.end(), local.begin(), local.end());
      written.push_back(u);
      leaves.push_back({r, cond, 0, 0});
      stack.push_back({u, static_cast<Integer>(leaves.size() - 1)});
      r = NextRow(cond);
    }
    if (leaves.size() < 2 || FlagLiveAfter(r)) return false;
    for (const TPlace& p : written)
      if (LiveAfter(r, p)) return false;
    const Integer target = FCode[r].Val3, line = FCode[r].Line;
    // -1 stands for the row behind the jump: the condition held.
    AssignExits(leaves, nodes, stack[0].second, -1, target);
    std::vector<Integer> labels(leaves.size(), -1);  // a label at the start of leaf k, where one is needed
    std::vector<bool> fused(leaves.size(), false);
    std::vector<TCodeRow> saved;
    for (const TLogicLeaf& l : leaves) {
      saved.push_back(FCode[l.Compare]);
      saved.push_back(FCode[l.Cond]);
    }
    auto restore = [&] {
      for (size_t m = 0; m < leaves.size(); ++m) {
        FCode[leaves[m].Compare] = saved[2 * m];
        FCode[leaves[m].Cond] = saved[2 * m + 1];
      }
      return false;
    };
    Integer past = -1;
    auto label = [&](Integer exit) {
      if (exit >= 0) return exit;
      if (exit == -1) return past < 0 ? (past = FNewLabel()) : past;
      Integer& l = labels[static_cast<size_t>(-2 - exit)];
      return l < 0 ? (l = FNewLabel()) : l;
    };
    for (size_t k = 0; k < leaves.size(); ++k) {
      const Integer next = k + 1 < leaves.size() ? -2 - static_cast<Integer>(k + 1) : -1;
      const TLogicLeaf& l = leaves[k];
      const Integer holds = FCode[l.Cond].Val2;
      // Falling through to the next part on one outcome, jumping on the other.
      Integer unless = -1, to = 0;
      if (l.IfTrue == next) {
        unless = holds;
        to = label(l.IfFalse);
      } else if (l.IfFalse == next) {
        unless = Negated(holds);
        to = label(l.IfTrue);
      }
      if (unless < 0) return restore();
      FCode[l.Cond] = {crInstruction, OpJumpUnless, to, unless, okLabel, okCondition, -1, line};
      // A comparison that cannot carry the jump (a float constant with a
      // fraction, say) keeps it in the row behind: still one test less.
      fused[k] = JoinCompareJump(l.Compare, l.Cond);
    }
    // The joining rows go; each label a part starts at takes the place of
    // the outcome row of the part before it, free where that part's jump
    // went into its comparison.
    for (size_t k = 1; k < leaves.size(); ++k)
      if (labels[k] >= 0 && !fused[k - 1]) return restore();
    for (size_t k = 1; k < leaves.size(); ++k)
      if (labels[k] >= 0) FCode[leaves[k - 1].Cond] = {crLabel, 0, labels[k], 0, okLabel, okNone, -1, 0};
    for (size_t j : joins) Drop(j);
    if (past >= 0) FCode[r] = {crLabel, 0, past, 0, okLabel, okNone, -1, 0};
    else Drop(r);
    return true;
  }

  // A comparison that sets Flag: of two places (integers, floats or
  // texts), or of a number and a constant.
  static bool IsLogicCompare(const TCodeRow& row) {
    if (row.Code != crInstruction) return false;
    const TOpDesc& d = FlowDesc(row);
    const auto op = static_cast<TArithOp>(d.Op);
    if (d.Family == TOpFamily::Compare) return d.Type == otInt || d.Type == otFlt || d.Type == otStr;
    return (d.Type == otInt || d.Type == otFlt) && (d.Family == TOpFamily::Imm || d.Family == TOpFamily::CodeOp) &&
           op == TArithOp::Cmp;
  }

  // The row at j (of the same step as i) keeping Flag's outcome as a
  // truth value, an integer or a float 0 or 1, in a temporary.
  bool IsTruthCond(size_t i, size_t j) const {
    if (j >= FCode.size() || !SameStep(FCode[i], FCode[j])) return false;
    const TOpDesc& d = FlowDesc(FCode[j]);
    return d.Family == TOpFamily::Cond && (d.Type == otInt || d.Type == otFlt) &&
           IsTemp({FCode[j].Loc1, FCode[j].Val1});
  }

  // "leave unless t differs from 0".
  static bool IsChainJump(const TCodeRow& jump, const TPlace& t) {
    if (jump.Code != crInstruction) return false;
    const TOpDesc& dj = FlowDesc(jump);
    return dj.Family == TOpFamily::CmpJump && (dj.Type == otInt || dj.Type == otFlt) && TPlace{jump.Loc1, jump.Val1} == t &&
           jump.Loc2 == okImmediate && jump.Val2 == 0 && jump.Loc3 == okLabel && jump.Cond3 == cmDiffer;
  }

  // Whether a body is long enough to be compacted describing after its
  // joins (CompactJoined).
  bool CarriesJoins() const { return FCode.size() - FFirst >= JoinCarryRows; }

  // Joins the rows it can; answers whether it did. Each join is kept with
  // the row it started at (FTables.Joined).
  bool Join() {
    std::vector<size_t>& joined = FTables.Joined;
    joined.clear();
    FMoveJoins = 0;
    // Joins rewrite and drop rows, never add or take one out: the count is
    // read once.
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i) {
      if (IsDropped(i) || FCode[i].Code != crInstruction) continue;
      const TOpFamily f = FlowDesc(FCode[i]).Family;
      if ((f == TOpFamily::Compare || f == TOpFamily::Imm || f == TOpFamily::CodeOp) && JoinLogicalTree(i)) {
        joined.push_back(i);
        continue;
      }
      const size_t j = NextRow(i);
      if (j < FCode.size() && SameStep(FCode[i], FCode[j]) && JoinPair(f, i, j)) joined.push_back(i);
    }
    return !joined.empty();
  }

  // Whether the next Join, on the rows the joins of the last one left and
  // on the same live sets, finds nothing (checked where checks run). A
  // move joined into the operation before it keeps every other row's live
  // sets: the temporary between them is read nowhere after. The steps no
  // join changed are then as this Join found nothing in them. A joined row
  // that ends its step starts no join, and ends none with the row before
  // it but for the few families that join more than a move or a jump on
  // Flag. A logical tree ends at a jump of its step: behind one it stood
  // before the joined row, whose own step it never reached. Asked of the
  // rows compacted after the joins (as the threading left them): each
  // join before a joined row took one row out before it.
  [[gnu::noinline]] bool JoinsSettle() const {
    const std::vector<size_t>& joined = FTables.Joined;
    if (FMoveJoins != joined.size()) return false;
    for (size_t n = 0; n < joined.size(); ++n) {
      const size_t i = joined[n] - n;
      const TCodeRow& row = FCode[i];
      if (i + 1 < FCode.size() && SameStep(row, FCode[i + 1])) return false;
      if (i > FFirst && SameStep(FCode[i - 1], row) && JoinsMoreThanMoves(FlowDesc(FCode[i - 1]).Family)) return false;
    }
    return true;
  }

  // Whether a row of family f may join with a row after it that is no move
  // and no jump (JoinPair).
  static bool JoinsMoreThanMoves(TOpFamily f) {
    using F = TOpFamily;
    return f == F::Imm || f == F::CodeTo || f == F::Widen || f == F::Cast || f == F::CmpJump;
  }

  // The joins of row i, of family f, with the row j after it, tried in a
  // fixed order. Each join wants its first row of one family or a few:
  // only those that may take a row of f are tried. Inline: with Join out
  // of line (it has the checks for a caller too) the compiler left this
  // out of Join's loop, and every row cost a call more.
  [[gnu::always_inline]] bool JoinPair(TOpFamily f, size_t i, size_t j) {
    using F = TOpFamily;
    switch (f) {
      case F::Compare: return JoinCompareJump(i, j);
      case F::Imm: return JoinIntoTarget(i, j) || JoinCompareJump(i, j) || JoinConstantWidening(i, j);
      case F::CodeOp: return JoinIntoTarget(i, j) || JoinCompareJump(i, j);
      case F::Cond: {
        const size_t k = NextRow(j);
        return (k < FCode.size() && SameStep(FCode[j], FCode[k]) && JoinConditionTest(i, j, k)) ||
               JoinIntoTarget(i, j);
      }
      case F::Arith3:
      case F::Arith3Int:
      case F::Arith3IntFirst:
      case F::Arith3IntBoth:
      case F::Binary:
      case F::GetChar: return JoinIntoTarget(i, j);
      case F::CodeTo: return JoinConstantCompare(i, j) || JoinConstantWidening(i, j);
      case F::AddStr: return JoinAppendInPlace(i, j);
      case F::Widen:
      case F::Cast: {
        // The joins of a widened temporary.
        TPlace t, source;
        return WideningPair(FCode[i], t, source) &&
               (JoinWidenOnRead(i, j) || JoinWidenWithConstant(i, j) || JoinWidenFirstOnRead(i, j) ||
                JoinWidenIntoTarget(i, j) || JoinWidenBothOnRead(i, j) || JoinWidenOnCompare(i, j));
      }
      case F::CmpJump: return JoinCharAlternatives(i, j);
      default: return false;
    }
  }

  // The condition that holds for the compare of b with a when c holds for
  // the compare of a with b.
  static Integer Mirrored(Integer cond) {
    switch (cond) {
      case cmGreat: return cmLess;
      case cmLess: return cmGreat;
      case cmAbove: return cmBelow;
      case cmBelow: return cmAbove;
      default: return cond;
    }
  }

  // "t := float(x); y := a op t" (or t converted in place after an integer
  // operation wrote it) where nothing reads t but the operation: the
  // operation reads the integer itself and converts it on the way, which
  // saves a step and the temporary. A commuting operation that has t first
  // takes it second.
  bool JoinWidenOnRead(size_t i, size_t j) {
    TCodeRow& row = FCode[j];
    TPlace t, source;
    if (!WideningPair(FCode[i], t, source)) return false;
    const TOpDesc& d = FlowDesc(row);
    const auto op = static_cast<TArithOp>(d.Op);
    if (d.Type != otFlt || !InArith3(otFlt, op)) return false;
    TPlace dst{row.Loc1, row.Val1}, a = dst, b{row.Loc2, row.Val2};
    if (d.Family == TOpFamily::Arith3 && d.Loc3 != olCode) {
      a = {row.Loc2, row.Val2};
      b = {row.Loc3, row.Val3};
    } else if (d.Family != TOpFamily::Binary) {
      return false;
    }
    if (a == t && Commutes(op)) std::swap(a, b);
    // Written by the operation, t may be read later: it then holds the result.
    if (!(b == t) || a == t || (!(dst == t) && LiveAfter(j, t))) return false;
    const Integer opcode = FlowOpcode(TOpFamily::Arith3Int, static_cast<std::uint8_t>(op), otFlt, FlowLoc(dst.Kind),
                                      FlowLoc(a.Kind), FlowLoc(source.Kind));
    if (opcode < 0) return false;
    row = {crInstruction, opcode, dst.Value, a.Value, dst.Kind, a.Kind, -1, row.Line};
    row.Val3 = source.Value;
    row.Loc3 = source.Kind;
    Drop(i);
    return true;
  }

  // The widened integer t of a pair as above standing first in an
  // operation that cannot take it second: "y := t - x", "y := t / x",
  // "y := t op k" with a constant, "t op= x" in place. The operation reads
  // the integer where it is; the other operand stays a float place or
  // becomes the constant in the cell behind.
  bool JoinWidenFirstOnRead(size_t i, size_t j) {
    TPlace t, source;
    if (!WideningPair(FCode[i], t, source)) return false;
    TCodeRow& row = FCode[j];
    const TOpDesc& d = FlowDesc(row);
    const auto op = static_cast<TArithOp>(d.Op);
    if (d.Type != otFlt || !InArith3(otFlt, op)) return false;
    const TPlace dst{row.Loc1, row.Val1};
    TPlace a = dst, b{row.Loc2, row.Val2};
    TFact k;
    k.Kind = TFact::Const;
    k.Type = otFlt;
    bool constant = false;
    if (d.Family == TOpFamily::Arith3) {
      a = {row.Loc2, row.Val2};
      b = {row.Loc3, row.Val3};
      constant = d.Loc3 == olCode;
      k.Info = row.Info;
    } else if (d.Family == TOpFamily::CodeOp) {
      constant = true;
      k.Info = row.Info;
    } else if (d.Family == TOpFamily::Imm && row.Loc2 == okImmediate) {
      constant = true;
      k.Bits = std::bit_cast<Int64>(static_cast<double>(row.Val2));
    } else if (d.Family != TOpFamily::Binary) {
      return false;
    }
    if (constant && d.Family != TOpFamily::Imm && row.Info < 0) return false;
    if (!(a == t) || (!constant && b == t) || (!(dst == t) && LiveAfter(j, t))) return false;
    const Integer info = constant ? ConstInfo(k) : -1;
    const Integer opcode = FlowOpcode(TOpFamily::Arith3IntFirst, static_cast<std::uint8_t>(op), otFlt,
                                      FlowLoc(dst.Kind), FlowLoc(source.Kind), constant ? olCode : FlowLoc(b.Kind));
    if (opcode < 0 || (constant && info < 0)) return false;
    row = {crInstruction, opcode, dst.Value, source.Value, dst.Kind, source.Kind, info, row.Line};
    row.Val3 = constant ? 0 : b.Value;
    row.Loc3 = constant ? okNone : b.Kind;
    Drop(i);
    return true;
  }

  // "t := float(x); y := t / float(n)" (the division of two integers) where
  // nothing reads t but the division: it reads both integers where they
  // are.
  bool JoinWidenBothOnRead(size_t i, size_t j) {
    TPlace t, source;
    if (!WideningPair(FCode[i], t, source)) return false;
    TCodeRow& row = FCode[j];
    const TOpDesc& d = FlowDesc(row);
    if (d.Family != TOpFamily::Arith3Int || static_cast<TArithOp>(d.Op) != TArithOp::Div) return false;
    const TPlace dst{row.Loc1, row.Val1};
    if (!(TPlace{row.Loc2, row.Val2} == t) || TPlace{row.Loc3, row.Val3} == t || (!(dst == t) && LiveAfter(j, t)))
      return false;
    const Integer opcode = FlowOpcode(TOpFamily::Arith3IntBoth, d.Op, otFlt, d.Loc1, FlowLoc(source.Kind), d.Loc3);
    if (opcode < 0) return false;
    row.Cmnd = opcode;
    row.Loc2 = source.Kind;
    row.Val2 = source.Value;
    Drop(i);
    return true;
  }

  // "t := float(x); compare t with a float place and jump" where nothing
  // reads t later: the compare reads the integer where it is, on the side
  // t stood (a NaN makes a float compare answer differently turned round).
  bool JoinWidenOnCompare(size_t i, size_t j) {
    TPlace t, source;
    if (!WideningPair(FCode[i], t, source)) return false;
    TCodeRow& row = FCode[j];
    const TOpDesc& d = FlowDesc(row);
    if (d.Family != TOpFamily::CmpJump2 || d.Type != otFlt || LiveAfter(j, t)) return false;
    const bool first = TPlace{row.Loc1, row.Val1} == t;
    if (first == (TPlace{row.Loc2, row.Val2} == t)) return false;
    const TOpLoc at = FlowLoc(source.Kind);
    const Integer opcode = FlowOpcode(TOpFamily::CmpJumpMixed, first ? 0 : 1, otFlt, first ? at : d.Loc1,
                                      first ? d.Loc2 : at, olCode);
    if (opcode < 0) return false;
    row.Cmnd = opcode;
    (first ? row.Loc1 : row.Loc2) = source.Kind;
    (first ? row.Val1 : row.Val2) = source.Value;
    Drop(i);
    return true;
  }

  // "t := float(x) (or t converted in place); v := t" where nobody reads t
  // later (an integer given to a float variable): x widened straight into
  // v. A global has no widening of its own; it takes the widening sum
  // with zero, which is exact (a converted integer is never -0).
  bool JoinWidenIntoTarget(size_t i, size_t j) {
    TPlace t, source;
    const TCodeRow& move = FCode[j];
    const TOpDesc& dm = FlowDesc(move);
    if (!WideningPair(FCode[i], t, source) || dm.Family != TOpFamily::Move || dm.Type != otFlt) return false;
    const TPlace v{move.Loc2, move.Val2};
    if (!(TPlace{move.Loc1, move.Val1} == t) || t == v || LiveAfter(j, t)) return false;
    TCodeRow& row = FCode[i];
    Integer opcode = FlowOpcode(TOpFamily::Widen, 0, otInt, FlowLoc(source.Kind), FlowLoc(v.Kind));
    if (opcode >= 0) {
      row = {crInstruction, opcode, source.Value, v.Value, source.Kind, v.Kind, -1, row.Line};
    } else {
      TFact zero;
      zero.Kind = TFact::Const;
      zero.Type = otFlt;
      const Integer info = ConstInfo(zero);
      opcode = FlowOpcode(TOpFamily::Arith3IntFirst, static_cast<std::uint8_t>(TArithOp::Add), otFlt, FlowLoc(v.Kind),
                          FlowLoc(source.Kind), olCode);
      if (opcode < 0 || info < 0) return false;
      row = {crInstruction, opcode, v.Value, source.Value, v.Kind, source.Kind, info, row.Line};
    }
    Drop(j);
    return true;
  }

  // "t := float(x)" into a temporary t, or a temporary t converted in
  // place: the integer's place and t. Only a temporary can be joined away.
  bool WideningPair(const TCodeRow& widen, TPlace& t, TPlace& source) const {
    const TOpDesc& dw = FlowDesc(widen);
    if (dw.Family == TOpFamily::Widen) {
      source = {widen.Loc1, widen.Val1};
      t = {widen.Loc2, widen.Val2};
      return IsTemp(t);
    }
    if (dw.Family == TOpFamily::Cast && widen.Loc2 == okCast && widen.Val2 == ccIntToFlt) {
      source = t = {widen.Loc1, widen.Val1};
      return IsTemp(t);
    }
    return false;
  }

  // "t := float(global); r := t op k" into a register r, where nothing
  // reads t later: the register is loaded from the global, widened, and
  // combined with the constant in one step. The integer stands first, so
  // this serves every operation, subtraction and division included.
  bool JoinWidenWithConstant(size_t i, size_t j) {
    const TCodeRow& widen = FCode[i];
    TCodeRow& row = FCode[j];
    const TOpDesc& dw = FlowDesc(widen);
    const TOpDesc& d = FlowDesc(row);
    if (dw.Family != TOpFamily::Widen || widen.Loc1 != okGlobal || d.Family != TOpFamily::Arith3 ||
        d.Type != otFlt || d.Loc1 != olReg || d.Loc3 != olCode || row.Info < 0)
      return false;
    const TPlace t{widen.Loc2, widen.Val2};
    if (!IsTemp(t) || !(TPlace{row.Loc2, row.Val2} == t) || LiveAfter(j, t)) return false;
    const Integer opcode = FlowOpcode(TOpFamily::LoadOp, d.Op, otInt, olData, olReg);
    if (opcode < 0) return false;
    row = {crInstruction, opcode, widen.Val1, row.Val1, okGlobal, okRegister, row.Info, row.Line};
    Drop(i);
    return true;
  }

  // "v := k; convert v to a float in place" (a float variable given a whole
  // number): the float constant at once, for variables as for temporaries.
  // Most loads are followed by no widening: those are told here, before
  // the call that sets up for the join.
  bool JoinConstantWidening(size_t i, size_t j) {
    const TCodeRow& cast = FCode[j];
    if (FlowDesc(cast).Family != TOpFamily::Cast || cast.Loc2 != okCast || cast.Val2 != ccIntToFlt) return false;
    return JoinConstantIntoWidening(i, j);
  }

  // The same, row j a widening of an integer.
  [[gnu::noinline]] bool JoinConstantIntoWidening(size_t i, size_t j) {
    TCodeRow& load = FCode[i];
    const TCodeRow& cast = FCode[j];
    const TOpDesc& dl = FlowDesc(load);
    if (cast.Loc1 != load.Loc1 || cast.Val1 != load.Val1 || dl.Type != otInt) return false;
    Int64 whole = 0;
    if (dl.Family == TOpFamily::CodeTo && load.Info >= 0)
      whole = ConstBits(otInt, load.Info);
    else if (dl.Family == TOpFamily::Imm && static_cast<TArithOp>(dl.Op) == TArithOp::Set && load.Loc2 == okImmediate)
      whole = load.Val2;
    else
      return false;
    if (!LoadConstantInto(load, otFlt, std::bit_cast<Int64>(static_cast<double>(whole)))) return false;
    Drop(j);
    return true;
  }

  // "t := k; compare t with x and jump" where nobody reads t or that Flag
  // later: x compared with the immediate k (as a case label compares). A
  // text of at most one character rides as its byte on either side: text
  // compares answer the opposite when their sides trade places, under every
  // rule, so the condition is mirrored as for numbers.
  bool JoinConstantCompare(size_t i, size_t j) {
    const TCodeRow& load = FCode[i];
    TCodeRow& cmp = FCode[j];
    const TOpDesc& dl = FlowDesc(load);
    const TOpDesc& dc = FlowDesc(cmp);
    if (dl.Family != TOpFamily::CodeTo || dc.Family != TOpFamily::CmpJump2 || dl.Type != dc.Type ||
        (dc.Type != otInt && dc.Type != otFlt && dc.Type != otStr) || load.Info < 0)
      return false;
    const TPlace t{load.Loc1, load.Val1};
    const bool first = cmp.Loc1 == t.Kind && cmp.Val1 == t.Value;
    const bool second = cmp.Loc2 == t.Kind && cmp.Val2 == t.Value;
    // Numbers with the constant second take the compare's own rewriting.
    if (first == second || (second && dc.Type != otStr)) return false;
    if (!IsTemp(t) || LiveAfter(j, t) || FlagLiveAfter(j)) return false;
    Integer imm = 0;
    if (!ConstantImmediate(dl.Type, load.Info, imm)) return false;
    const TPlace x = first ? TPlace{cmp.Loc2, cmp.Val2} : TPlace{cmp.Loc1, cmp.Val1};
    const Integer opcode =
        FlowOpcode(TOpFamily::CmpJump, static_cast<std::uint8_t>(TArithOp::Cmp), dc.Type, FlowLoc(x.Kind), olCode);
    if (opcode < 0) return false;
    cmp.Cmnd = opcode;
    cmp.Loc1 = x.Kind;
    cmp.Val1 = x.Value;
    cmp.Val2 = imm;
    cmp.Loc2 = okImmediate;
    if (first) cmp.Cond3 = Mirrored(cmp.Cond3);
    Drop(i);
    return true;
  }

  // The operand a compare-and-jump carries for the constant text of the
  // code: a number that fits, or a text's one character (0 for the empty
  // text; a zero byte of its own is no such text).
  bool ConstantImmediate(TOpType type, Integer info, Integer& imm) {
    if (type == otStr) {
      const AnsiString text = FInfo.Strings(info);
      if (text.size() > 1 || (text.size() == 1 && text[0] == 0)) return false;
      imm = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
      return true;
    }
    TFact k;
    k.Type = type;
    k.Bits = ConstBits(type, info);
    return AsImmediate(k, imm);
  }

  // A compare of a text with characters (one to a byte, up to four): the
  // count of them, 0 for any other row.
  static int CharCount(const TCodeRow& row) {
    if (row.Code != crInstruction || row.Loc2 != okImmediate || row.Loc3 != okLabel) return 0;
    const TOpDesc& d = FlowDesc(row);
    if (d.Family != TOpFamily::CmpJump || d.Type != otStr) return 0;
    int n = 0;
    for (auto chars = static_cast<std::uint32_t>(row.Val2); (chars & 0xFF) != 0 && n < 4; chars >>= 8) ++n;
    return n;
  }

  // Whether the label comes before the next instruction after row j.
  bool LabelFollows(size_t j, Integer label) const {
    for (size_t k = j + 1; k < FCode.size() && FCode[k].Code != crInstruction; ++k)
      if (FCode[k].Code == crLabel && FCode[k].Val1 == label) return true;
    return false;
  }

  // "jump to B when x equals 'a'; jump to B when x equals 'b'" (or "... go
  // on to B unless x equals 'b'" with B right behind), as a case label list
  // of characters or an OR of such tests gives: one compare that tries both
  // characters. It leaves the jump and Flag the two leave, so up to four
  // characters share a row.
  bool JoinCharAlternatives(size_t i, size_t j) {
    const TCodeRow& first = FCode[i];
    TCodeRow& second = FCode[j];
    const int n = CharCount(first);
    const int m = CharCount(second);
    const TOpLoc place = FlowDesc(first).Loc1;
    if (n == 0 || m == 0 || n + m > 4 || first.Cond3 != cmDiffer || FlowDesc(second).Loc1 != place ||
        second.Loc1 != first.Loc1 || second.Val1 != first.Val1)
      return false;
    if (second.Cond3 != cmDiffer && !(second.Cond3 == cmEqual && LabelFollows(j, first.Val3))) return false;
    if (second.Cond3 == cmDiffer && second.Val3 != first.Val3) return false;
    const auto chars = static_cast<std::uint32_t>(first.Val2) | (static_cast<std::uint32_t>(second.Val2) << (8 * n));
    second.Cmnd = FlowOpcode(TOpFamily::CmpJump, static_cast<std::uint8_t>(TArithOp::Or), otStr, place, olCode);
    second.Val2 = static_cast<Integer>(chars);
    Drop(i);
    return true;
  }

  // ---- jumps

  // The first row of each label of the body, sorted by label, in
  // FTables.LabelRows.
  void LabelRows() {
    std::vector<TLabelAt>& rows = FTables.LabelRows;
    rows.clear();
    // The body's bounds read once, not again after each label kept.
    const TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i)
      if (code[i].Code == crLabel) rows.push_back({code[i].Val1, i});
    // The rows came in order: a stable sort keeps a label's first placing
    // first.
    SortByLabel(rows);
    rows.erase(std::unique(rows.begin(), rows.end(), [](const TLabelAt& a, const TLabelAt& b) { return a.Label == b.Label; }),
               rows.end());
  }

  // The first row of label, or FCode.size() for one the body does not place.
  size_t LabelRow(Integer label) const {
    const std::vector<TLabelAt>& rows = FTables.LabelRows;
    const auto it = FindLabel(rows, label);
    return it != rows.end() ? it->Row : FCode.size();
  }

  // The first instruction at or after row i, or FCode.size().
  size_t FirstInstruction(size_t i) const {
    while (i < FCode.size() && FCode[i].Code != crInstruction) ++i;
    return i;
  }

  static bool IsJumpToLabel(const TCodeRow& row) {
    return row.Code == crInstruction && row.Cmnd == OpJump && row.Loc1 == okLabel;
  }

  // The rows of the body that jump to a label, in order. While the rows
  // stand as last described (described), the description's list of the
  // rows that jump or branch holds them all: a long body of few jumps is
  // not read row by row only to find them. Where checks run, the list is
  // compared with a look at every row. Inline: with the copies noted in
  // the threading, the compiler left it out of line, and every body paid
  // a call for it.
  [[gnu::always_inline]] const std::vector<size_t>& JumpsToLabels(bool described) {
    std::vector<size_t>& jumps = FTables.JumpsToLabels;
    jumps.clear();
    if (described) {
      for (const size_t k : FJumpRows)
        if (IsJumpToLabel(FCode[FFirst + k])) jumps.push_back(FFirst + k);
      assert(static_cast<size_t>(std::count_if(FCode.begin() + static_cast<std::ptrdiff_t>(FFirst), FCode.end(),
                                               IsJumpToLabel)) == jumps.size());
    } else {
      const auto find = [this](auto from) { return std::find_if(from, FCode.end(), IsJumpToLabel); };
      for (auto it = find(FCode.begin() + static_cast<std::ptrdiff_t>(FFirst)); it != FCode.end(); it = find(it + 1))
        jumps.push_back(static_cast<size_t>(it - FCode.begin()));
    }
    return jumps;
  }

  // A label placed right before row i (one is put in when there is none).
  // At most one is added before a row: the added ones (FTables.Added) are
  // kept sorted by row.
  Integer LabelBefore(size_t i) {
    if (i > FFirst && FCode[i - 1].Code == crLabel) return FCode[i - 1].Val1;
    auto& added = FTables.Added;
    const auto it = std::lower_bound(added.begin(), added.end(), i,
                                     [](const std::pair<size_t, Integer>& a, size_t row) { return a.first < row; });
    if (it != added.end() && it->first == i) return it->second;
    return added.insert(it, {i, FNewLabel()})->second;
  }

  // Row r, a jump, is to be replaced by the rows given.
  template <class TIt>
  void CopyFor(size_t r, TIt first, TIt last) {
    FTables.Copies.push_back({r, FTables.CopyRows.size(), static_cast<size_t>(last - first)});
    FTables.CopyRows.insert(FTables.CopyRows.end(), first, last);
  }
  void CopyFor(size_t r, std::initializer_list<TCodeRow> rows) { CopyFor(r, rows.begin(), rows.end()); }

  static bool IsCompareJump(const TCodeRow& row) {
    if (row.Code != crInstruction) return false;
    const TOpFamily f = FlowDesc(row).Family;
    return f == TOpFamily::CmpJump || f == TOpFamily::CmpJump2 || f == TOpFamily::CmpJumpMixed;
  }

  // The copied test of a loop, rows ending in a compare-and-jump that
  // leaves it, turned round: the loop goes on by the jump (to the row that
  // followed the original test, at after), ends by falling through to a
  // jump where the test used to jump.
  bool TurnRound(std::vector<TCodeRow>& rows, size_t after) {
    TCodeRow& test = rows.back();
    const Integer negated = Negated(test.Cond3);
    if (negated < 0 || test.Loc3 != okLabel) return false;
    const Integer exit = test.Val3;
    test.Val3 = LabelBefore(after);
    test.Cond3 = negated;
    rows.push_back({crInstruction, OpJump, exit, 0, okLabel, okNone, -1, test.Line});
    return true;
  }

  // The most rows a loop's test may take before its compare-and-jump and
  // still be copied: a computed condition ("d * d <= n", a function's
  // value) costs a few rows; a longer one would grow the code more than
  // the jump it saves.
  static constexpr size_t MaxTestRows = 4;

  // A jump back to a loop's test that computes its condition before the
  // compare-and-jump (the head's first row at u): the rows up to the first
  // compare-and-jump, all of the head's line, none a label, a barrier or a
  // step of a protected block (their places in the body mean something to
  // the analysis), are copied into rows with the compare turned round, so
  // that a pass of the loop runs no jump of its own. The copy does what
  // the test did, in the same order.
  bool CopyLoopTest(size_t u, std::vector<TCodeRow>& rows) {
    rows.clear();
    const Integer line = FCode[u].Line;
    for (size_t v = u; v < FCode.size() && v - u <= MaxTestRows; ++v) {
      const TCodeRow& row = FCode[v];
      if (row.Code != crInstruction || row.Line != line || row.Cmnd == OpSafeExceptPoint ||
          row.Cmnd == OpExceptionAction || FlowEffect(row).Barrier)
        return false;
      rows.push_back(row);
      if (IsCompareJump(row)) return v + 1 < FCode.size() && TurnRound(rows, v + 1);
      if (FlowEffect(row).Flow != TFlow::Next) return false;
    }
    return false;
  }

  // A jump to a row that only decides where to go next is replaced by a
  // copy of that row: a return, a jump, the step of a counting loop, or the
  // test at the head of a loop (turned round, so that going on with the
  // loop jumps back at once). Where the copy may fall through, a jump to
  // what followed the original keeps the way it went. The copy brings the
  // line of the row it copies, as that row would have; the jump's own line
  // must be that line or be reported by its neighbour.
  // Described: the rows stand as the last description saw them.
  bool Thread(bool described) {
    // Most bodies have no such jump: then no label is looked up either.
    const std::vector<size_t>& jumps = JumpsToLabels(described);
    if (jumps.empty()) return false;
    LabelRows();
    FTables.Added.clear();
    FTables.Copies.clear();
    FTables.CopyRows.clear();
    for (const size_t r : jumps) {
      const TCodeRow& jump = FCode[r];
      const size_t at = LabelRow(jump.Val1);
      if (at == FCode.size()) continue;
      const size_t u = FirstInstruction(at);
      if (u >= FCode.size() || u == r) continue;
      const TCodeRow& target = FCode[u];
      if (target.Line != jump.Line && !LineStays(r)) continue;
      const TOpDesc& d = FlowDesc(target);
      const bool ends = target.Cmnd == OpJump || d.Family == TOpFamily::FrameReturn ||
                        target.Cmnd == OpReturn || target.Cmnd == OpFarReturn;
      if (ends) {
        CopyFor(r, {target});
        continue;
      }
      const size_t after = u + 1;
      if (after >= FCode.size()) continue;
      if (d.Family == TOpFamily::ForStep) {
        // Going on jumps back already; the end goes where it went.
        CopyFor(r, {target, {crInstruction, OpJump, LabelBefore(after), 0, okLabel, okNone, -1, target.Line}});
        continue;
      }
      std::vector<TCodeRow>& rows = FTables.TestRows;
      rows.assign(1, target);
      if (IsCompareJump(target) ? TurnRound(rows, after) : u < r && CopyLoopTest(u, rows))
        CopyFor(r, rows.begin(), rows.end());
    }
    if (FTables.Copies.empty()) return false;
    NoteCopies();
    PutInCopies();
    return true;
  }

  // The copies (each in place of its jump) and the added labels (each
  // before its row) put in the body where it stands. The body only grows:
  // its rows are moved up from the last one down, each once, and those
  // before the first row given a label or a copy stay where they are.
  // Copies and labels come by row (a label before a copy at the same row).
  void PutInCopies() {
    const std::vector<std::pair<size_t, Integer>>& added = FTables.Added;
    const std::vector<TFlowTables::TCopy>& copies = FTables.Copies;
    size_t grown = FCode.size() + added.size();
    for (const TFlowTables::TCopy& c : copies) grown += c.Count - 1;
    size_t from = FCode.size();
    FCode.resize(grown);
    // The rows by their place, taken once: a row moved is a store the
    // compiler must otherwise take for one to the vector's own bounds.
    TCodeRow* const code = FCode.data();
    size_t to = grown;
    auto copy = copies.rbegin();
    auto label = added.rbegin();
    while (copy != copies.rend() || label != added.rend()) {
      --from;
      if (copy != copies.rend() && copy->Row == from) {
        to -= copy->Count;
        std::copy_n(FTables.CopyRows.data() + copy->First, copy->Count, code + to);
        ++copy;
      } else {
        code[--to] = code[from];
      }
      if (label != added.rend() && label->first == from) {
        code[--to] = {crLabel, 0, label->second, 0, okLabel, okNone, -1, 0};
        ++label;
      }
    }
  }

  // ---- constants of loops

  // A temporary a loop sets to a constant; the only kinds moved.
  bool IsConstantLoad(const TCodeRow& row, TPlace& temp) const {
    if (row.Code != crInstruction) return false;
    const TOpDesc& d = FlowDesc(row);
    const bool load = d.Family == TOpFamily::CodeTo ? d.Type == otInt || d.Type == otFlt || d.Type == otStr
                                                    : d.Family == TOpFamily::Imm && static_cast<TArithOp>(d.Op) == TArithOp::Set;
    temp = {row.Loc1, row.Val1};
    return load && IsTemp(temp);
  }

  // The labels the rows of the body name, each with the first and the
  // last row naming it, sorted by label (FTables.LabelRefs). Gathered in a
  // list kept across bodies and sorted, where a map by label would make an
  // entry of its own for every label of every body. Each naming is sorted
  // as one word, the label above the row (its sign bit turned, so that
  // the words' order is the labels'): a label's rows then come in order,
  // its first and last at its ends, and the sort moves and compares
  // plain words, not entries by a call. A row is kept by its place in
  // the body, which fits 32 bits as the accounts' cells do. Out of line:
  // inlined into its caller, it moved what the compiler inlined elsewhere
  // in the pass, and the joins cost more.
  [[gnu::noinline]] const std::vector<TLabelRefs>& LabelReferences() {
    std::vector<std::uint64_t>& keys = FTables.LabelRefKeys;
    keys.clear();
    // The rows are only read: their place and count are read once, not
    // again after each label kept.
    const TCodeRow* const code = FCode.data();
    const size_t end = FCode.size();
    for (size_t i = FFirst; i < end; ++i) {
      const TCodeRow& row = code[i];
      if (row.Code != crInstruction) continue;
      ForLabelsNamed(row, [&keys, i, this](Integer label) {
        keys.push_back(std::uint64_t{static_cast<std::uint32_t>(label) ^ 0x80000000u} << 32 |
                       static_cast<std::uint32_t>(i - FFirst));
      });
    }
    std::sort(keys.begin(), keys.end());
    // Each label's rows as one entry.
    std::vector<TLabelRefs>& refs = FTables.LabelRefs;
    refs.clear();
    for (const std::uint64_t k : keys) {
      const auto label = static_cast<Integer>(static_cast<std::uint32_t>(k >> 32) ^ 0x80000000u);
      const size_t row = FFirst + static_cast<std::uint32_t>(k);
      if (refs.empty() || refs.back().Label != label) refs.push_back({label, row, row});
      else refs.back().Last = row;
    }
    return refs;
  }

  // The loops of the body as [head label row, last row jumping back]: only
  // loops no row outside them enters, by a jump to their head or to any
  // label within, and that the row before the head falls into
  // (FTables.Loops, by head).
  const std::vector<std::pair<size_t, size_t>>& EnclosedLoops(const std::vector<TLabelRefs>& refs) {
    std::vector<std::pair<size_t, size_t>>& loops = FTables.Loops;
    loops.clear();
    for (size_t h = FFirst + 1; h < FCode.size(); ++h) {
      if (FCode[h].Code != crLabel) continue;
      const auto it = FindLabel(refs, FCode[h].Val1);
      if (it == refs.end() || it->Last < h || it->First < h) continue;
      const size_t end = it->Last;
      bool closed = true;
      for (size_t k = h + 1; k <= end && closed; ++k) {
        if (FCode[k].Code != crLabel) continue;
        const auto inner = FindLabel(refs, FCode[k].Val1);
        closed = inner == refs.end() || (inner->First >= h && inner->Last <= end);
      }
      const TCodeRow& before = FCode[h - 1];
      const TFlow flow = before.Code == crInstruction ? FlowEffect(before).Flow : TFlow::End;
      if (closed && (flow == TFlow::Next || flow == TFlow::Branch)) loops.emplace_back(h, end);
    }
    return loops;
  }

  // What the body does to its temporaries, for the loop test below: the
  // rows writing each, the temporaries objects are taken from (a host call
  // may store an object back there), and the barriers up to each row.
  struct TTempWrites {
    std::unordered_map<std::uint64_t, std::vector<size_t>> Writes;
    std::vector<std::uint64_t> ObjectSources;
    std::vector<size_t> BarriersBefore;  // row i at i - FFirst; one more at the end
  };

  TTempWrites TempWrites() const {
    TTempWrites w;
    w.BarriersBefore.assign(FCode.size() - FFirst + 1, 0);
    for (size_t i = FFirst; i < FCode.size(); ++i) {
      const TCodeRow& row = FCode[i];
      size_t barriers = w.BarriersBefore[i - FFirst];
      if (row.Code == crInstruction) {
        const TEffect e = FlowEffect(row);
        if (e.Barrier) ++barriers;
        for (Integer k = 0; k < e.WriteCount; ++k)
          if (IsTemp(e.Writes[k].Place)) w.Writes[Key(e.Writes[k].Place)].push_back(i);
        if (FlowDesc(row).Family == TOpFamily::ObjFrom) w.ObjectSources.push_back(Key({row.Loc1, row.Val1}));
      }
      w.BarriersBefore[i - FFirst + 1] = barriers;
    }
    return w;
  }

  // Whether the constant load at row c may leave the loop [h, end] for the
  // row before the loop's head: no barrier in the loop, no other write of
  // its temporary there, and nothing reads the temporary before the load
  // on any way from the head, handlers included (the live set of the head).
  bool MayHoist(size_t c, const TPlace& temp, size_t h, size_t end, const TTempWrites& w) const {
    if (w.BarriersBefore[end + 1 - FFirst] != w.BarriersBefore[h - FFirst]) return false;
    const std::vector<size_t>& writes = w.Writes.at(Key(temp));
    const auto from = std::lower_bound(writes.begin(), writes.end(), h);
    if (from == writes.end() || *from != c || (from + 1 != writes.end() && *(from + 1) <= end)) return false;
    const size_t bit = MetTempBit(temp);
    return bit != 0 && !LabelLiveInHas(h, bit);
  }

  // Whether some row names a label placed before a constant load that
  // comes no later than the row (the row itself may be the load). A loop
  // HoistConstants takes a load out of is such a pair: its head, a load
  // in it, and the last row naming the head. Most bodies load no constant
  // into a temporary at all, and are passed by in a look for the first
  // load; past it one walk finds whether there is a pair, keeping no more
  // than the labels placed so far (a body that places more than it keeps
  // counts as having one).
  bool MayHoistAny() const {
    const TCodeRow* const rows = FCode.data();
    const size_t end = FCode.size();
    TPlace temp;
    const auto isLoad = [&](const TCodeRow& row) { return IsConstantLoad(row, temp); };
    const size_t load = static_cast<size_t>(std::find_if(rows + FFirst, rows + end, isLoad) - rows);
    if (load == end) return false;
    std::array<Integer, 64> placed;
    size_t count = 0;
    // A bit by the label's number modulo 64 for each label placed: most
    // labels rows name are not placed yet, and one numbered apart from
    // those placed (as the labels of a body mostly are) is passed by
    // without a look at the list.
    std::uint64_t marks = 0;
    const auto place = [&](const TCodeRow& row) {
      if (count == placed.size()) return false;
      placed[count++] = row.Val1;
      marks |= std::uint64_t{1} << (row.Val1 & 63);
      return true;
    };
    for (size_t i = FFirst; i < load; ++i)
      if (rows[i].Code == crLabel && !place(rows[i])) return true;
    // The labels placed before the last load: only a row behind a label
    // placed since may be a load that adds to them.
    size_t beforeLoad = count;
    std::uint64_t marksBeforeLoad = marks;
    const auto placedBeforeLoad = [&](Integer loc, Integer label) {
      return loc == okLabel && ((marksBeforeLoad >> (label & 63)) & 1) &&
             std::find(placed.begin(), placed.begin() + beforeLoad, label) != placed.begin() + beforeLoad;
    };
    for (size_t i = load; i < end; ++i) {
      const TCodeRow& row = rows[i];
      if (row.Code == crLabel) {
        if (!place(row)) return true;
        continue;
      }
      if (row.Code != crInstruction) continue;
      if (beforeLoad < count && IsConstantLoad(row, temp)) {
        beforeLoad = count;
        marksBeforeLoad = marks;
      }
      if (beforeLoad == 0) continue;
      if (placedBeforeLoad(row.Loc1, row.Val1) || placedBeforeLoad(row.Loc2, row.Val2) ||
          placedBeforeLoad(row.Loc3, row.Val3))
        return true;
    }
    return false;
  }

  // A constant a loop loads into a temporary on every pass is loaded once,
  // at the end of the row that falls into the loop (under that row's line,
  // so the debugger sees no other line), from the outermost loop that
  // allows it. The temporary then holds the constant wherever the loop
  // read it before; where it is not read, its value does not matter.
  // Out of line, once a body: inlined into the pass's round loop, it took
  // the room of the joins inlined there, and every row cost more.
  [[gnu::noinline]] void HoistConstants() {
    // Most bodies have no loop around a constant load: then their loops
    // need not be found.
    if (!MayHoistAny()) return;
    const std::vector<std::pair<size_t, size_t>>& loops = EnclosedLoops(LabelReferences());
    // The live sets cost a walk of the body: only where some loop loads a
    // constant. The loops come by head, so the rows of all are one sweep.
    bool candidate = false;
    size_t next = FFirst;
    for (const auto& [h, end] : loops) {
      for (size_t i = std::max(next, h); i <= end && !candidate; ++i) {
        TPlace temp;
        candidate = IsConstantLoad(FCode[i], temp);
      }
      next = std::max(next, end + 1);
    }
    if (!candidate) return;
    Analyse();
    const TTempWrites w = TempWrites();
    // The loads to put before each head, in their order. A moved load is
    // marked dropped at once: the line test of the next load and the rows
    // that fall into loops see the body as it will be.
    std::unordered_map<size_t, std::vector<TCodeRow>> byHead;
    for (size_t c = FFirst; c < FCode.size(); ++c) {
      TPlace temp;
      if (!IsConstantLoad(FCode[c], temp) || !LineStays(c)) continue;
      if (std::find(w.ObjectSources.begin(), w.ObjectSources.end(), Key(temp)) != w.ObjectSources.end()) continue;
      // Loops come by head: the first that holds the load and allows the
      // move is the outermost.
      for (const auto& [h, end] : loops) {
        if (h >= c) break;
        if (c <= end && !IsDropped(h - 1) && MayHoist(c, temp, h, end, w)) {
          TCodeRow load = FCode[c];
          load.Line = FCode[h - 1].Line;
          byHead[h].push_back(load);
          Drop(c);
          break;
        }
      }
    }
    if (byHead.empty()) return;
    std::vector<TCodeRow> out;
    out.reserve(FCode.size() - FFirst);
    for (size_t i = FFirst; i < FCode.size(); ++i) {
      if (IsDropped(i)) continue;
      if (const auto it = byHead.find(i); it != byHead.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      out.push_back(FCode[i]);
    }
    FCode.resize(FFirst);
    FCode.insert(FCode.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  }

  std::vector<TCodeRow>& FCode;
  const std::function<Integer()>& FNewLabel;
  const size_t FFirst;
  const Integer FFirstTemp;
  TAnsiStrings& FInfo;
  const std::function<bool(Integer, Integer)>& FCallKeepsGlobal;
  const std::function<bool(Integer)>& FCalleeKnown;
  TFlowTables& FTables;
  // This pass's number in the tables: the texts it made are those of it.
  const std::uint64_t FPass = 0;
  TFactTable& FFacts = FTables.Facts;
  std::vector<TLabelFacts>& FLabelFacts = FTables.LabelFacts;  // by label
  // The lowest text index a row of the body names, and how far past it
  // ConstBits keeps what it read.
  size_t FInfoBase = 0;
  size_t FConstLimit = 0;
  // How many temporaries Describe met.
  size_t FTempCount = 0;
  // The temporaries' bits are those of an earlier description, carried
  // through a compaction: numbered as then, with some perhaps unused.
  bool FNumberingKept = false;
  // Every row the last DropDead dropped or made a Nop passed its live-out
  // set on (PassesLiveSetOn).
  bool FDeadPassOn = false;
  // Some row the last DropDead found dead stays in place (made a Nop, or
  // a Nop or jump the debugger needs): it may lose its neighbour of
  // another line to a drop or a join and go in a later sweep.
  bool FDeadLeft = true;
  // The joins of the last Join made by JoinIntoMoveTarget.
  size_t FMoveJoins = 0;
  // The rows JoinsKeptLabels looked at.
  size_t FJoinRunRows = 0;
  size_t FWords = 1;
  // Propagate (or CompactDescribing) has just described the rows as they
  // stand: the analysis right after it needs no Describe of its own.
  bool FDescribed = false;
  // The rows' version, raised on every change; the version whose live
  // sets stand from a fresh description, the one in which such sets found
  // no dead row, and the one in which Thread found nothing to do (none
  // yet: never equal to a version).
  std::uint64_t FVersion = 0;
  std::uint64_t FAnalysedAt = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t FSweptAt = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t FThreadedAt = std::numeric_limits<std::uint64_t>::max();
  // The version whose rows a forward walk would leave as they are (none
  // yet), and whether the round's changes so far may give the next walk
  // something to rewrite.
  std::uint64_t FWalkStandsAt = std::numeric_limits<std::uint64_t>::max();
  bool FRoundEnables = false;
  // A rewriting is being tried on a copy of a row (RewritesCopy).
  bool FTrying = false;
  // The copies of a place the walk forgot as it was written, so far.
  std::uint32_t FForgotten = 0;
  // The version whose rows the tables describe as a fresh description
  // would (the temporaries numbered as met), none yet.
  std::uint64_t FDescribedAt = std::numeric_limits<std::uint64_t>::max();
  // Describe's handler set of the row it is at, whether the open handlers
  // changed since that set was found, and the first row (of the body's)
  // not given its set yet.
  std::uint32_t FSet = 0;
  size_t FSetFrom = 0;
  bool FOpenChanged = false;
  std::vector<std::uint32_t>& FTempBitOf = FTables.TempBitOf;
  TBits& FLiveOut = FTables.LiveOut;
  TBits& FLiveIn = FTables.LiveIn;
  std::vector<TRowFlow>& FRowFlows = FTables.RowFlows;
  std::vector<std::uint32_t>& FHandlerSetOf = FTables.HandlerSetOf;
  std::vector<std::vector<Integer>>& FHandlerSets = FTables.HandlerSets;
  std::vector<std::vector<std::uint32_t>>& FHandlerCells = FTables.HandlerCells;
  std::vector<TLabelAt>& FLabelCells = FTables.LabelCells;
  std::vector<size_t>& FJumpRows = FTables.JumpRows;
  TBits &FOut = FTables.Out, &FIn = FTables.In, &FNextIn = FTables.NextIn;
};

}  // namespace

struct TFlowTablesHold {
  std::unique_ptr<TFlowTables> Tables;
};

// What the spare does not keep is freed here, outside its lock.
void TFlowTablesGiveBack::operator()(TFlowTablesHold* hold) const {
  if (hold->Tables) KeepFlowTables(hold->Tables);
  delete hold;
}

namespace {

// Tables for the caller to hold: the process's spare, or new, fit for a
// body of rows. Out of line: it runs once a compile, its callers once a
// body.
[[gnu::noinline]] TFlowTables& TakeFlowTables(TFlowTablesHeld& tables, size_t rows) {
  if (!tables) tables.reset(new TFlowTablesHold);
  std::unique_ptr<TFlowTables>& held = tables->Tables;
  if (!held) held = TakeSpareFlowTables(rows);
  if (!held) held = std::make_unique<TFlowTables>();
  return *held;
}

// The tables the caller holds, taken when it holds none yet.
TFlowTables& HeldFlowTables(TFlowTablesHeld& tables, size_t rows) {
  return tables && tables->Tables ? *tables->Tables : TakeFlowTables(tables, rows);
}

}  // namespace

void OptimizeFlow(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info,
                  const std::function<Integer()>& newLabel, TFlowTablesHeld& tables) {
  TFlowPass(code, body, info, newLabel, HeldFlowTables(tables, code.size() - body.First)).Run();
}

void OptimizeFlow(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info,
                  const std::function<Integer()>& newLabel) {
  TFlowTablesHeld tables;
  OptimizeFlow(code, body, info, newLabel, tables);
}

// Answers ask(pass) of a pass over the body with texts and tables of its
// own (or the texts info), for the checks.
template <class TAsk>
bool AskFlowPass(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info, TAsk ask) {
  // Labels a join may place, past those a test's rows name.
  Integer labels = 1000000;
  const std::function<Integer()> newLabel = [&labels] { return ++labels; };
  TFlowTables tables;
  TFlowPass pass(code, body, info, newLabel, tables);
  return ask(pass);
}

template <class TAsk>
bool AskFlowPass(std::vector<TCodeRow>& code, const TFlowBody& body, TAsk ask) {
  TAnsiStrings info;
  return AskFlowPass(code, body, info, ask);
}

bool FlowReadingsAgree(const std::vector<TCodeRow>& code, const TFlowBody& body) {
  std::vector<TCodeRow> rows = code;
  return AskFlowPass(rows, body, [](TFlowPass& pass) { return pass.ReadingsAgree(); });
}

bool FlowPassingByAgrees(const std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info) {
  std::vector<TCodeRow> rows = code;
  return AskFlowPass(rows, body, info, [](TFlowPass& pass) { return pass.PassingByAgrees(); });
}

bool FlowCompactionAgrees(std::vector<TCodeRow>& code, const TFlowBody& body) {
  return AskFlowPass(code, body, [](TFlowPass& pass) { return pass.CompactionAgrees(); });
}

bool FlowJoinCompactionAgrees(std::vector<TCodeRow>& code, const TFlowBody& body) {
  return AskFlowPass(code, body, [](TFlowPass& pass) { return pass.JoinCompactionAgrees(); });
}

TFlowCarried FlowCompactionCarriesLiveSets(std::vector<TCodeRow>& code, const TFlowBody& body) {
  TFlowCarried carried;
  AskFlowPass(code, body, [&carried](TFlowPass& pass) {
    carried = pass.CompactionCarriesLiveSets();
    return carried.LiveSets;
  });
  return carried;
}

bool MachineProcKeepsVariables(Integer index) {
  // Text, number, date and time helpers and the last error text. Not the
  // message box (its hook is the host's), the object creation and release,
  // nor the procedures that write their parameters (the date and time
  // parts), nor a number the machine does not know.
  switch (index) {
    case 0: case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 11: case 13: case 14: case 15:
    case 16: case 17: case 18: case 22: case 23: case 24: case 25: return true;
    default: return false;
  }
}

namespace {

// A record that keeps nothing of the places: the probe of an opcode below
// looks at the traits alone.
struct TTraitsUse : TRowTraits {
  void Read(Integer, Integer, TOpType) {}
  void Write(Integer, Integer, TOpType) {}
};

// By opcode: whether every row of it is a plain step, one that ends nothing
// known, calls nothing, goes on to the row behind it and has nothing to do
// with handlers (a walk that does not follow those stops at them). Only a
// change of the frame has traits that hang on an operand (one that clears
// its slots ends what is known), and the probe is of that kind. What a
// plain step does is all in the places it names: a walk that follows a few
// kinds of place passes by, without decoding it, a plain step that names
// none of them, as most rows of a body are.
using TFlowPlainSteps = std::array<bool, AllOpcodeCount>;
TFlowPlainSteps FlowPlainSteps() {
  TFlowPlainSteps plain{};
  for (size_t i = 0; i < plain.size(); ++i) {
    const TCodeRow probe{crInstruction, static_cast<Integer>(i), 0, 1};
    TTraitsUse e;
    FlowDecode(probe, e);
    const bool handler = probe.Cmnd == OpSafeExceptPoint || probe.Cmnd == OpExceptionAction;
    plain[i] = !e.Barrier && !e.Call && !e.ForgetsAll && e.Flow == TFlow::Next && !handler;
  }
  return plain;
}
const TFlowPlainSteps FlowPlainStep = FlowPlainSteps();

bool FlowIsPlainStep(const TCodeRow& row) {
  return row.Cmnd >= 0 && row.Cmnd < AllOpcodeCount && FlowPlainStep[static_cast<size_t>(row.Cmnd)];
}

// Whether some operand of a row is a place test says matters.
template <class TTest>
[[gnu::always_inline]] inline bool FlowNamesPlace(const TCodeRow& row, TTest test) {
  return test(row.Loc1, row.Val1) || test(row.Loc2, row.Val2) || test(row.Loc3, row.Val3);
}

// A place whose reads or writes ProcEffects keeps: a global, a parameter,
// a slot of an outer frame.
[[gnu::always_inline]] inline bool FlowIsCallersPlace(Integer kind, Integer value) {
  return kind == okGlobal || (kind == okStack && (value & (StackOfsNegative | StackOfsOuterFrame)));
}

// A place whose reads ProcEffects keeps: a slot of an outer frame.
[[gnu::always_inline]] inline bool FlowIsOuterSlot(Integer kind, Integer value) {
  return kind == okStack && (value & StackOfsOuterFrame);
}

// By opcode: which of its operands a row of it writes (bit k: operand
// k + 1), whatever they name, where it neither calls nor ends what is
// known; of such a row ProcEffects keeps only a write of a caller's place
// and what it reads of the outer frames. Which operands a row writes
// hangs on its opcode alone, so a probe naming a place in each tells. A
// host call's object taken from a place is not among them (the call may
// store it back), nor is a row of the single family (the calls and the
// frame's changes are told apart there).
constexpr std::uint8_t FlowWritesNotFollowed = 0xFF;
struct TFlowWrittenOperands : TRowTraits {
  std::uint8_t Operands = 0;
  void Read(Integer, Integer, TOpType) {}
  // The probe's operand k holds k.
  void Write(Integer, Integer value, TOpType) { Operands |= static_cast<std::uint8_t>(1u << (value - 1)); }
};
using TFlowWrittenBy = std::array<std::uint8_t, AllOpcodeCount>;
TFlowWrittenBy FlowWrittenByOpcode() {
  TFlowWrittenBy written{};
  for (size_t i = 0; i < written.size(); ++i) {
    written[i] = FlowWritesNotFollowed;
    TCodeRow probe{crInstruction, static_cast<Integer>(i), 1, 2, okStack, okStack};
    probe.Val3 = 3;
    probe.Loc3 = okStack;
    const TOpFamily family = FlowDesc(probe).Family;
    if (family == TOpFamily::Single || family == TOpFamily::ObjFrom || family == TOpFamily::CallDrop) continue;
    TFlowWrittenOperands e;
    FlowDecode(probe, e);
    if (!e.Barrier && !e.Call && !e.ForgetsAll) written[i] = e.Operands;
  }
  return written;
}
const TFlowWrittenBy FlowWrittenBy = FlowWrittenByOpcode();

// Whether ProcEffects may pass a row by: it writes no caller's place and
// reads no slot of an outer frame.
[[gnu::always_inline]] inline bool FlowLeavesCallersAlone(const TCodeRow& row) {
  if (row.Cmnd < 0 || row.Cmnd >= AllOpcodeCount) return false;
  const std::uint8_t written = FlowWrittenBy[static_cast<size_t>(row.Cmnd)];
  if (written == FlowWritesNotFollowed || FlowNamesPlace(row, FlowIsOuterSlot)) return false;
  return !((written & 1) && FlowIsCallersPlace(row.Loc1, row.Val1)) &&
         !((written & 2) && FlowIsCallersPlace(row.Loc2, row.Val2)) &&
         !((written & 4) && FlowIsCallersPlace(row.Loc3, row.Val3));
}

// What ProcEffects needs of a row, decoded straight from it: the reads of
// the frames around this one (which it keeps as bits at once) and the
// places written (which it looks at only for a row that does not call out
// or end what is known). The places count as the full effect counts them
// (it keeps no more), so that both readings see the same ones. Read and
// Write are pinned inline: they run for every place of every row of a
// body, where a call would cost more than they do.
struct TProcUse : TRowTraits {
  std::uint64_t OuterReads = 0;  // bit i: offset i one frame out, 1..63
  bool AnyOuterRead = false;     // a read further out, or past offset 63
  TPlace Writes[2];
  std::uint8_t ReadPlaces = 0, WriteCount = 0;
  [[gnu::always_inline]] void Read(Integer kind, Integer value, TOpType) {
    if (!FlowIsPlaceKind(kind) || ReadPlaces == 3) return;
    ++ReadPlaces;
    if (kind != okStack || !(value & StackOfsOuterFrame)) return;
    const Integer slot = value & StackOfsMagnitude;
    if (((value >> StackOfsDepthShift) & StackOfsDepthMask) != 1 || slot >= 64) AnyOuterRead = true;
    else if (!(value & StackOfsNegative)) OuterReads |= std::uint64_t{1} << slot;
  }
  [[gnu::always_inline]] void Write(Integer kind, Integer value, TOpType) {
    if (FlowIsPlaceKind(kind) && WriteCount < 2) Writes[WriteCount++] = {kind, value};
  }
};

}  // namespace

TProcEffects ProcEffects(const std::vector<TCodeRow>& code, size_t first) {
  TProcEffects fx;
  ProcEffects(code, first, fx);
  return fx;
}

void ProcEffects(const std::vector<TCodeRow>& code, size_t first, TProcEffects& fx) {
  auto unknown = [&] {
    fx.WrittenParams = ~std::uint64_t{0};
    fx.AnyGlobal = true;
    fx.AnyOuter = true;
    fx.AnyOuterRead = true;
  };
  // A nested procedure called with this frame as its outer one writes here
  // what it writes one frame out (resolved at the link); called by another
  // link, it may reach this frame's parameters and its outer frames by ways
  // not followed here.
  auto nestedCall = [&](const TCodeRow& call) {
    fx.AnyOuterRead = true;
    if (CallsWithThisFrameOuter(call)) {
      fx.InnerCallees.push_back(call.Val1);
      return;
    }
    fx.WrittenParams = ~std::uint64_t{0};
    fx.AnyOuter = true;
  };
  // The bounds are read once: the stores into the effects' lists could
  // otherwise be taken as changing them.
  const TCodeRow* const rows = code.data();
  const size_t end = code.size();
  for (size_t i = first; i < end; ++i) {
    const TCodeRow& row = rows[i];
    if (row.Code != crInstruction) continue;
    if (row.WriteBackLabel >= 0) {
      fx.WriteBacks.push_back({row.WriteBackLabel, row.WriteBackParam, row.Loc1, row.Val1, row.WriteBackLink});
      // A copy back into a variable of an outer frame, kept or not.
      if (row.Loc1 == okStack && (row.Val1 & StackOfsOuterFrame)) fx.AnyOuter = true;
      continue;
    }
    // No call is a plain step, and a host call's object taken from a
    // caller's place names that place.
    if (FlowIsPlainStep(row) && !FlowNamesPlace(row, FlowIsCallersPlace)) continue;
    // A compare of a parameter, a sum of it into an own slot.
    if (FlowLeavesCallersAlone(row)) continue;
    const TOpDesc& d = FlowDesc(row);
    if (d.Family == TOpFamily::Single) {
      const auto op = static_cast<TSingleOp>(d.Op);
      if ((op == TSingleOp::Call || op == TSingleOp::LocalCall) && row.Loc1 == okLabel) {
        if (op == TSingleOp::LocalCall) nestedCall(row);
        fx.Callees.push_back(row.Val1);
        continue;
      }
      if (IsPureMachineCall(row) || IsErrorTextSet(row)) continue;
    } else if (d.Family == TOpFamily::CallDrop && row.Loc1 == okLabel) {
      if (d.Op == 1) nestedCall(row);
      fx.Callees.push_back(row.Val1);
      continue;
    } else if (d.Family == TOpFamily::ObjFrom && row.Loc1 == okStack &&
               (row.Val1 & (StackOfsNegative | StackOfsOuterFrame))) {
      // A host call may store an object back into the parameter or outer
      // variable it came from.
      fx.WrittenParams = ~std::uint64_t{0};
      if (row.Val1 & StackOfsOuterFrame) fx.AnyOuter = true;
    }
    TProcUse e;
    FlowDecode(row, e);
    if (e.Barrier || e.Call || e.ForgetsAll) {
      if (!(d.Family == TOpFamily::Single && (static_cast<TSingleOp>(d.Op) == TSingleOp::InitLocalVars ||
                                              static_cast<TSingleOp>(d.Op) == TSingleOp::DoneLocalVars ||
                                              static_cast<TSingleOp>(d.Op) == TSingleOp::SafeExceptPoint ||
                                              static_cast<TSingleOp>(d.Op) == TSingleOp::ExceptionAction)))
        unknown();
      continue;
    }
    fx.AnyOuterRead = fx.AnyOuterRead || e.AnyOuterRead;
    fx.OuterReads |= e.OuterReads;
    for (Integer w = 0; w < e.WriteCount; ++w) {
      const TPlace& p = e.Writes[w];
      if (p.Kind == okGlobal) {
        fx.Globals.push_back(p.Value);
      } else if (p.Kind == okStack && (p.Value & StackOfsOuterFrame)) {
        // One frame out, the slot is kept as the operand that names it
        // there; any other outer frame leaves nothing to chance.
        if (((p.Value >> StackOfsDepthShift) & StackOfsDepthMask) == 1)
          fx.OuterWrites.push_back(p.Value & (StackOfsNegative | StackOfsMagnitude));
        else fx.AnyOuter = true;
      } else if (p.Kind == okStack && (p.Value & StackOfsNegative)) {
        fx.WrittenParams |= TProcEffects::ParamBit(p.Value);
      }
    }
  }
  std::sort(fx.Globals.begin(), fx.Globals.end());
  fx.Globals.erase(std::unique(fx.Globals.begin(), fx.Globals.end()), fx.Globals.end());
  std::sort(fx.OuterWrites.begin(), fx.OuterWrites.end());
  fx.OuterWrites.erase(std::unique(fx.OuterWrites.begin(), fx.OuterWrites.end()), fx.OuterWrites.end());
}

namespace {

// What the walk over a body's own slots needs of a row, decoded straight
// from it: the bits of the slots it reads and of those it leaves a plain
// value in. The places count as the full effect counts them (it keeps no
// more), so that both readings see the same ones. Its parts are pinned
// inline: they run for every place of every row the walk reads, where a
// call would cost more than they do.
struct TSlotUse : TRowTraits {
  explicit TSlotUse(std::uint64_t own) : Own(own) {}
  std::uint64_t Own = 0;     // the slots the walk follows
  std::uint64_t Reads = 0;
  std::uint64_t Writes = 0;
  std::uint8_t ReadPlaces = 0, WritePlaces = 0;
  [[gnu::always_inline]] std::uint64_t BitOf(Integer kind, Integer value) const {
    // As unsigned, an offset with any flag set (outer frame, negative) is
    // beyond 64 too: one test covers both.
    if (kind != okStack || static_cast<std::uint32_t>(value) >= 64) return 0;
    return (std::uint64_t{1} << value) & Own;
  }
  [[gnu::always_inline]] void Read(Integer kind, Integer value, TOpType) {
    if (FlowIsPlaceKind(kind) && ReadPlaces < 3) {
      ++ReadPlaces;
      Reads |= BitOf(kind, value);
    }
  }
  // A write leaves a value every read of the slot sees only when it stores
  // one of the plain kinds; an object's store may first look at what the
  // slot held.
  [[gnu::always_inline]] void Write(Integer kind, Integer value, TOpType type) {
    if (FlowIsPlaceKind(kind) && WritePlaces < 2) {
      ++WritePlaces;
      if (type == otInt || type == otFlt || type == otStr) Writes |= BitOf(kind, value);
    }
  }
};

// The labels a body places, for the walk of its own slots to find by
// number. One compile numbers its labels one after another, so a body's
// lie close together mostly: they then stand in a table by number (one
// of the span that no row places has an entry the walk never passes);
// labels far apart are sorted and searched instead.
class TSlotLabels {
 public:
  TSlotLabels(const TCodeRow* rows, size_t first, size_t end, const TFlowLabelSpan* placed, TFlowTables& tables) {
    TFlowLabelSpan counted;
    if (!placed) {
      for (size_t i = first; i < end; ++i)
        if (rows[i].Code == crLabel) counted.Add(rows[i].Val1);
      placed = &counted;
    }
    const Integer low = placed->Low, high = placed->High;
    const size_t count = placed->Count;
    // A table a few entries longer than the labels costs no more to clear
    // than they cost to sort.
    const std::uint64_t span = count ? static_cast<std::uint64_t>(static_cast<Int64>(high) - low) + 1 : 0;
    if (count && span <= 4 * std::uint64_t{count} + 16) {
      FByNumber = &tables.SlotLabelAt;
      FByNumber->Span(low, high);
      All = FByNumber->Slots;
      return;
    }
    std::vector<TSlotLabel>& sorted = tables.SlotLabels;
    sorted.clear();
    for (size_t i = first; i < end; ++i)
      if (rows[i].Code == crLabel) sorted.push_back({rows[i].Val1});
    std::sort(sorted.begin(), sorted.end(), [](const TSlotLabel& a, const TSlotLabel& b) { return a.Label < b.Label; });
    All = sorted;
  }

  // Every label as nothing yet seen.
  void Clear() const {
    for (TSlotLabel& l : All) l = {l.Label};
  }

  // The entry of a label, or nullptr for one the body does not place
  // (within the table's span: an entry never passed).
  TSlotLabel* Of(Integer label) const {
    if (FByNumber) return FByNumber->Find(label);
    const auto it = std::lower_bound(All.begin(), All.end(), label,
                                     [](const TSlotLabel& a, Integer l) { return a.Label < l; });
    return it != All.end() && it->Label == label ? &*it : nullptr;
  }

  std::span<TSlotLabel> All;

 private:
  TByLabel<TSlotLabel>* FByNumber = nullptr;  // the table by number, when in use
};

}  // namespace

Integer FlowHighestSlotReadUnwritten(const std::vector<TCodeRow>& code, size_t first, Integer limit,
                                     const TFlowBody& body, Integer entry, TFlowTablesHeld& held,
                                     const TFlowLabelSpan* placed) {
  using TSlots = std::uint64_t;
  if (limit <= 0) return 0;
  if (limit >= 64) return limit;
  // Slots 1..limit; a shift by 64 would be undefined, so the mask comes
  // down from all ones.
  const TSlots own = (~TSlots{0} >> (63 - limit)) & ~TSlots{1};
  // What a call may read of this frame: nothing when the callee is a
  // procedure of the program known to reach no further than its own
  // parameters (this body among them: it has no indexed reach, the caller
  // checked), or a machine procedure that keeps the script's variables;
  // what a procedure nested in this one is known to read of it; every slot
  // else.
  auto callReads = [&](const TCodeRow& row) -> TSlots {
    if (const Integer callee = OwnProcedureCalled(row); callee >= 0)
      return callee == entry || (body.CalleeKnown && body.CalleeKnown(callee)) ? 0 : own;
    if (TSlots inner = 0; body.InnerCallReads && body.InnerCallReads(row, inner)) return inner & own;
    return IsPureMachineCall(row) || IsErrorTextSet(row) ? 0 : own;
  };
  // As unsigned, an offset with a flag set lies past every own slot.
  const auto namesOwn = [limit](Integer kind, Integer value) {
    return kind == okStack && static_cast<std::uint32_t>(value) <= static_cast<std::uint32_t>(limit);
  };
  const TCodeRow* const rows = code.data();
  const size_t end = code.size();
  const TSlotLabels labels(rows, first, end, placed, HeldFlowTables(held, end - first));
  // Forward over the rows, again only while a way back to a label already
  // passed brings fewer slots than the walk took there (a loop's head
  // whose body may skip a write, a label walked as unreached). Each walk
  // again writes no more slots before a row than the one before it did,
  // so what is read first only grows: once the highest slot is, that is
  // the answer, and the rest of the body need not be read (unless whole).
  auto walk = [&](bool whole) -> Integer {
    // The labels as just found stand as nothing yet seen; only the checking
    // walk behind the first finds them as that one left them.
    if (whole) labels.Clear();
    for (int round = 0; round < 16; ++round) {
      bool changed = false;
      TSlots readFirst = 0;
      TSlots written = 0;
      bool reached = true;
      // The first round finds every label as the clearing left it.
      if (round > 0)
        for (TSlotLabel& l : labels.All) l.Passed = 0;
      for (size_t i = first; i < end; ++i) {
        const TCodeRow& row = rows[i];
        if (row.Code == 0) continue;
        if (row.Code == crLabel) {
          TSlotLabel& l = *labels.Of(row.Val1);
          written = reached ? written & l.AtLabel : l.AtLabel;
          reached = reached || l.JumpedTo;
          l.Passed = reached ? written | 1 : ~TSlots{0};
          continue;
        }
        // Most rows: no handler row is a plain step.
        if (row.Code == crInstruction && FlowIsPlainStep(row) && !FlowNamesPlace(row, namesOwn)) continue;
        if (row.Code != crInstruction || row.Cmnd == OpSafeExceptPoint || row.Cmnd == OpExceptionAction) return limit;
        TSlotUse e(own);
        FlowDecode(row, e);
        if (e.Barrier) return limit;
        if (!reached) continue;
        readFirst |= e.Reads & ~written;
        if (e.Call) readFirst |= callReads(row) & ~written;
        if (!whole && readFirst >> limit) return limit;
        written |= e.Writes;
        if (e.Flow == TFlow::Jump || e.Flow == TFlow::Branch) {
          TSlotLabel* l = labels.Of(e.Target);
          if (!l) return limit;  // a jump out of the body
          l->AtLabel &= written;
          l->JumpedTo = true;
          if (l->Passed && (l->Passed & (written | 1)) != l->Passed) changed = true;
        }
        if (e.Flow == TFlow::Jump || e.Flow == TFlow::End) reached = false;
      }
      if (changed) continue;
      // A label jumped to but never passed is not the body's own: the jump
      // leaves the body.
      for (const TSlotLabel& l : labels.All)
        if (l.JumpedTo && !l.Passed) return limit;
      return readFirst ? static_cast<Integer>(std::bit_width(readFirst)) - 1 : 0;
    }
    return limit;
  };
  const Integer highest = walk(false);
  // Checked where checks run: stopping early answers as the whole walk.
  assert(highest == walk(true));
  return highest;
}

}  // namespace qrv::abl
