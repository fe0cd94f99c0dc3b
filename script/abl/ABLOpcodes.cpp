#include "ABLOpcodes.h"

#include <unordered_map>

namespace qrv::abl {

namespace {

std::uint64_t AblOpcodeKey(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2, TOpLoc loc3) {
  return static_cast<std::uint64_t>(family) | static_cast<std::uint64_t>(op) << 8 |
         static_cast<std::uint64_t>(type) << 16 | static_cast<std::uint64_t>(loc1) << 24 |
         static_cast<std::uint64_t>(loc2) << 32 | static_cast<std::uint64_t>(loc3) << 40;
}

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

Integer IndexedOpcode(TOpFamily family, std::uint8_t op, TOpType type, TOpLoc loc1, TOpLoc loc2, TOpLoc loc3) {
  // The numbers FindOpcode walks, in its order: the first of equal
  // descriptions is the one kept.
  static const std::unordered_map<std::uint64_t, Integer> index = [] {
    std::unordered_map<std::uint64_t, Integer> m;
    for (Integer i = 0; i < AllOpcodeCount; ++i) {
      if (i == OpcodeCount) i = FusedOpcodeBase;
      const TOpDesc& d = InstructionTable[static_cast<size_t>(i)];
      m.try_emplace(AblOpcodeKey(d.Family, d.Op, d.Type, d.Loc1, d.Loc2, d.Loc3), i);
    }
    return m;
  }();
  const auto it = index.find(AblOpcodeKey(family, op, type, loc1, loc2, loc3));
  return it == index.end() ? -1 : it->second;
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
