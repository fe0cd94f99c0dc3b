#include "ABLOpcodes.h"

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
    case TOpFamily::FrameReturn: return "FrameReturn";
    case TOpFamily::CmpJump: return "JumpUnlessCmp" + t + l1 + "Imm";
    case TOpFamily::PushOp: return "Push" + op + t + l1 + "Imm";
    case TOpFamily::CallDrop: return d.Op ? "LocalCallDrop" : "CallDrop";
    case TOpFamily::Arith3: return op + t + l1 + l2 + AblLocWords[d.Loc3];
    case TOpFamily::CmpJump2: return "JumpUnlessCmp" + t + l1 + l2;
    case TOpFamily::Arith3Int: return op + t + l1 + l2 + "Int" + AblLocWords[d.Loc3];
    case TOpFamily::Invalid: return AnsiString();
  }
  return AnsiString();
}

}  // namespace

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
