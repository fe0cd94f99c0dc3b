#include "ABLOpcodes.h"

#include <array>
#include <cstdint>

namespace qrv::abl {

namespace {

const char* const AblLocWords[] = {"Stack", "Reg", "Data", "Code", "", "Imm"};
const char* const AblTypeWords[] = {"Int", "Flt", "Ptr", "Str", "Any", "Obj", ""};
const char* const AblArithWords[] = {"Add", "Sub", "Mul", "Div", "Mod", "IDiv", "And", "Or", "Xor", "Set", "Cmp"};
const char* const AblSingleWords[] = {
    "Halt", "Nop", "InitLocalStack", "DoneLocalStack", "InitLocalVars", "DoneLocalVars",
    "Push", "Pop", "PushRegisters", "PopRegisters",
    "JumpLess", "JumpGreat", "JumpEqual", "JumpDiffer", "Jump", "Call", "Return", "Reserved",
    "GetResult", "SetResult", "SafeExceptPoint", "ExceptionAction", "ObjAddRef", "ObjRelease",
    "SetOffsetFlag", "ValTypeToRes", "CallRes", "ObjToStack", "FarCall", "FarReturn", "LocalCall"};
static_assert(std::size(AblSingleWords) == static_cast<size_t>(TSingleOp::LocalCall) + 1);

AnsiString AblComposeName(const TOpDesc& d) {
  const AnsiString t = AblTypeWords[d.Type];
  const AnsiString l1 = AblLocWords[d.Loc1];
  const AnsiString l2 = AblLocWords[d.Loc2];
  const AnsiString op = AblArithWords[d.Op < std::size(AblArithWords) ? d.Op : 0];
  switch (d.Family) {
    case TOpFamily::Single: return AblSingleWords[d.Op];
    case TOpFamily::ObjFrom: return "ObjFrom" + l1;
    case TOpFamily::Cast: return "Cast" + l1;
    case TOpFamily::Imm: return op + t + l1 + "Imm";
    case TOpFamily::GetChar: return "GetChar" + l1 + "To" + l2;
    case TOpFamily::PutChar: return "PutChar" + l1 + "To" + l2;
    case TOpFamily::Move:
    case TOpFamily::CodeTo: return t + l1 + "To" + l2;
    case TOpFamily::Swap: return "Swap" + t + "Reg";
    case TOpFamily::PushCode: return "Push" + t + "Code";
    case TOpFamily::PushPop: return (d.Op ? "Pop" : "Push") + t + l1;
    case TOpFamily::Compare:
    case TOpFamily::Binary: return op + t + l1 + l2;
    case TOpFamily::Cond: return "Cond" + t + l1;
    case TOpFamily::Unary: return (d.Op ? "LogNot" : "Not") + t + l1;
    case TOpFamily::AddStr: return "AddStr" + l1 + l2;
    case TOpFamily::AnyMove:
      if (d.Op == 0) return "Any" + l1 + "To" + l2;
      return (d.Op == 1 ? "PushAny" : "PopAny") + l1;
    case TOpFamily::CmpPtrImm: return "CmpPtr" + l1 + "Imm";
    case TOpFamily::Test: return "Test" + t + l1;
    case TOpFamily::ForStep: return (d.Op ? "ForDown" : "ForUp") + t + l1 + l2;
    case TOpFamily::CodeOp: return op + t + l1 + "Code";
    case TOpFamily::JumpUnless: return "JumpUnless";
    case TOpFamily::Widen: return "Widen" + t + l1 + "To" + l2;
    case TOpFamily::LoadOp: return op + (d.Type == otInt ? AnsiString("WidenInt") : t) + l1 + "CodeTo" + l2;
    case TOpFamily::OpStore: return op + t + l1 + l2 + "ToData";
    case TOpFamily::FrameReturn: return d.Type == otNone ? AnsiString("FrameReturn") : "Return" + t + l1;
    case TOpFamily::CmpJump: return "JumpUnlessCmp" + t + l1 + (d.Op == static_cast<std::uint8_t>(TArithOp::Or) ? "AnyImm" : "Imm");
    case TOpFamily::PushOp: return "Push" + op + t + l1 + "Imm";
    case TOpFamily::CallDrop: return d.Op ? "LocalCallDrop" : "CallDrop";
    case TOpFamily::Arith3: return op + t + l1 + l2 + AblLocWords[d.Loc3];
    case TOpFamily::CmpJump2: return "JumpUnlessCmp" + t + l1 + l2;
    case TOpFamily::Arith3Int: return op + t + l1 + l2 + "Int" + AblLocWords[d.Loc3];
    case TOpFamily::Arith3IntFirst: return op + t + l1 + "Int" + l2 + AblLocWords[d.Loc3];
    case TOpFamily::Arith3IntBoth: return op + t + l1 + "Int" + l2 + "Int" + AblLocWords[d.Loc3];
    case TOpFamily::CmpJumpMixed: return "JumpUnlessCmp" + t + (d.Op ? l1 + "Int" + l2 : "Int" + l1 + l2);
    case TOpFamily::Invalid: return AnsiString();
  }
  return AnsiString();
}

}  // namespace

namespace {

// The opcodes by description, open addressing with linear probing, made
// at build time: the compiler asks for an opcode for nearly
// every row it writes and the flow pass for every row it rewrites, and a
// node-based map costs a division and a pointer chase a look-up. A
// description's fields fit 28 bits of a key (no table entry has a value
// type or a place of 8 or more).
// An empty slot is all zeros: GCC 12 writes the slots a constant table
// never assigned as zeros, whatever their members' defaults say.
struct TOpcodeSlot {
  std::uint32_t Key = 0;
  std::uint16_t Code = 0;  // the opcode plus one; 0: empty
};
constexpr int AblOpcodeSlotLog = 12;
static_assert(AllOpcodeCount * 2 < (1 << AblOpcodeSlotLog), "the opcode index stays at most half full");

constexpr std::uint32_t AblSlotKey(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2,
                                   TOpLoc loc3) {
  return static_cast<std::uint32_t>(family) | static_cast<std::uint32_t>(op) << 8 |
         static_cast<std::uint32_t>(type) << 16 | static_cast<std::uint32_t>(loc1) << 19 |
         static_cast<std::uint32_t>(loc2) << 22 | static_cast<std::uint32_t>(loc3) << 25;
}

constexpr size_t AblSlotOf(std::uint32_t key) {
  return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - AblOpcodeSlotLog));
}

constexpr std::array<TOpcodeSlot, size_t{1} << AblOpcodeSlotLog> AblOpcodeSlots = [] {
  std::array<TOpcodeSlot, size_t{1} << AblOpcodeSlotLog> slots{};
  constexpr size_t mask = slots.size() - 1;
  // The numbers FindOpcode walks, in its order: the first of equal
  // descriptions is the one kept.
  for (Integer i = 0; i < AllOpcodeCount; ++i) {
    if (i == OpcodeCount) i = FusedOpcodeBase;
    const TOpDesc& d = InstructionTable[static_cast<size_t>(i)];
    if (d.Type >= 8 || d.Loc1 >= 8 || d.Loc2 >= 8 || d.Loc3 >= 8) throw "a description past the key's fields";
    const std::uint32_t key = AblSlotKey(d.Family, d.Op, d.Type, d.Loc1, d.Loc2, d.Loc3);
    size_t s = AblSlotOf(key);
    while (slots[s].Code != 0 && slots[s].Key != key) s = (s + 1) & mask;
    if (slots[s].Code == 0) slots[s] = {key, static_cast<std::uint16_t>(i + 1)};
  }
  return slots;
}();

}  // namespace

Integer IndexedOpcode(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2, TOpLoc loc3) {
  // A value no field of the key holds belongs to no opcode.
  if ((static_cast<unsigned>(type) | loc1 | loc2 | loc3) >= 8) return -1;
  const std::uint32_t key = AblSlotKey(family, op, type, loc1, loc2, loc3);
  constexpr size_t mask = AblOpcodeSlots.size() - 1;
  for (size_t s = AblSlotOf(key);; s = (s + 1) & mask) {
    const TOpcodeSlot& slot = AblOpcodeSlots[s];
    if (slot.Code == 0) return -1;
    if (slot.Key == key) return slot.Code - 1;
  }
}

const AnsiString& OpcodeName(Integer cmd) {
  static const std::array<AnsiString, AllOpcodeCount> names = [] {
    std::array<AnsiString, AllOpcodeCount> result;
    for (size_t i = 0; i < result.size(); ++i) result[i] = AblComposeName(InstructionTable[i]);
    return result;
  }();
  static const AnsiString none;
  return cmd >= 0 && cmd < AllOpcodeCount ? names[static_cast<size_t>(cmd)] : none;
}

}  // namespace qrv::abl
