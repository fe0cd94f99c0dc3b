// The value primitives of the processor: stack operands, frames, the stack
// top, inline constants and the moves that follow a value's own type.
#include "Processor.h"

#include <cstring>

namespace qrv::abl {

namespace {

// Copies src into dst by src's own type; a vtVoid source is copied whole
// only where the move asks for it (register sources).
void AblAnyStoreSlot(TStackVal& dst, const TStackVal& src, bool voidWhole) {
  switch (src.ValType()) {
    case vtFloat: StoreFlt(dst, src.FltVal); break;
    case vtChars: StoreStr(dst, src.StrVal.AsAnsiChar()); break;
    case vtInt: StoreInt(dst, src.IntVal); break;
    case vtVoid:
      if (voidWhole) {
        CopyWholeSlot(dst, src);
        break;
      }
      [[fallthrough]];
    default: StorePtr(dst, src.PtrVal); break;
  }
}

}  // namespace

// ---- stack operands ----

TStackVal& TProcessor::SlotAt(Int64 index) {
  if (index < 0 || index >= static_cast<Int64>(FStack.size())) RaiseBadStackRef(index);
  return FStack[static_cast<size_t>(index)];
}

Integer TProcessor::ResolveStackOperandFully(Integer ofs, bool indexed, Integer indexReg) {
  Int64 offset = ofs & StackOfsMagnitude;
  if (ofs & StackOfsNegative) offset = -offset;
  if (indexed && __builtin_add_overflow(offset, FRegs[indexReg].IntVal, &offset)) RaiseBadStackRef(offset);
  Int64 base = FStackBase;
  if (!OperandFrameBase(base, ofs)) RaiseBadStackRef(base);
  const Int64 index = base + offset;
  if (index < 0 || index >= static_cast<Int64>(FStack.size())) RaiseBadStackRef(index);
  return static_cast<Integer>(index);
}

bool TProcessor::OperandFrameBase(Int64& base, Integer ofs) const {
  if (!(ofs & StackOfsOuterFrame)) return true;
  const Integer depth = (ofs >> StackOfsDepthShift) & StackOfsDepthMask;
  if (depth == 0) base = 0;
  for (Integer level = 0; level < depth; ++level) {
    if (base < 0 || base >= static_cast<Int64>(FStack.size())) return false;
    base = FStack[static_cast<size_t>(base)].IntInfo;
  }
  return true;
}

const TStackVal* TProcessor::FrameSlot(Integer frameBase, Integer ofs) const {
  Int64 base = frameBase;
  if (!OperandFrameBase(base, ofs)) return nullptr;
  const Int64 magnitude = ofs & StackOfsMagnitude;
  const Int64 index = base + (ofs & StackOfsNegative ? -magnitude : magnitude);
  if (index < 0 || index >= static_cast<Int64>(FStack.size())) return nullptr;
  return &FStack[static_cast<size_t>(index)];
}

void TProcessor::EnsureStack(Int64 slots) {
  if (slots <= static_cast<Int64>(FStack.size())) return;
  if (slots > FMaxStackSlots) RaiseStackOverflow(slots);
  FStack.resize(static_cast<size_t>(slots));
  FSlotCount = slots;
}

void TProcessor::EnsureFrameRoom(Int64 linkAt) {
  EnsureStack(linkAt + 1);
  EnsureStack(linkAt + 2);
}

// ---- stack top ----

TText* TProcessor::PushStrParam() {
  TText* text = &Push().StrVal;
  text->SetEmpty();
  return text;
}

Int64 TProcessor::PopInt() {
  Int64 v = TopSlot().IntVal;
  Pop();
  return v;
}

double TProcessor::PopFlt() {
  double v = TopSlot().FltVal;
  Pop();
  return v;
}

Pointer TProcessor::PopPtr() {
  Pointer v = TopSlot().PtrVal;
  Pop();
  return v;
}

const char* TProcessor::PopStr() {
  const char* v = TopSlot().StrVal.AsAnsiChar();
  Pop();
  return v;
}

TText* TProcessor::PopStrParam() {
  TText* v = &TopSlot().StrVal;
  Pop();
  return v;
}

// ---- inline constants ----

AnsiString TProcessor::GetStrCode() {
  const Int64 length = GetIntCode();
  if (length <= 0) return AnsiString();
  if (!FCode->Contains(FCodePos, length)) RaiseImageCutShort(FCodePos);
  const auto* p = reinterpret_cast<const char*>(TakeCode(static_cast<Integer>(length)));
  // A text constant ends at its first zero byte.
  return AnsiString(p, strnlen(p, static_cast<size_t>(length)));
}

// ---- text appends ----

void TProcessor::AppendText(TText& text, std::string_view value) {
  if (value.empty()) return;
  CheckTextGrowth(text.Length(), value.size());
  // A text grown in a loop has room behind it most of the time: the
  // characters go there at once (the source may be the text's own, which
  // stays where it is when nothing grows), and only a text that must grow
  // takes the general append.
  TText::TLocal& t = text.Local;
  if (t.Ptr && static_cast<Int64>(value.size()) < Int64{t.Size} - t.Length) {
    std::memmove(t.Ptr + t.Length, value.data(), value.size());
    t.Length += static_cast<Integer>(value.size());
    t.Ptr[t.Length] = 0;
    return;
  }
  text.Append(value.data(), value.size());
}

namespace {

std::string_view AblZeroTerminated(const char* value) { return value ? std::string_view(value) : std::string_view(); }

}  // namespace

void TProcessor::AddStrStack(Integer ofs, const char* value) { AddStrStack(ofs, AblZeroTerminated(value)); }

void TProcessor::AddStrStack(Integer ofs, std::string_view value) {
  TStackVal& slot = WriteSlot(ofs);
  AppendText(slot.StrVal, value);
  slot.SetValType(vtChars);
}

void TProcessor::AddStrReg(Integer reg, const char* value) { AddStrReg(reg, AblZeroTerminated(value)); }

void TProcessor::AddStrReg(Integer reg, std::string_view value) {
  TStackVal& r = Reg(reg);
  const TValueType type = r.ValType();
  AppendText(r.StrVal, value);
  r.SetValType(type);
}

void TProcessor::AddStrData(Integer pos, const char* value) { AddStrData(pos, AblZeroTerminated(value)); }

void TProcessor::AddStrData(Integer pos, std::string_view value) {
  if (TText* text = EditStrData(pos)) {
    AppendText(*text, value);
    return;
  }
  // A cell that names no text yet gets a new one.
  TText text;
  AppendText(text, value);
  PutStrData(pos, text.IsEmpty() ? "" : text.Local.Ptr);
}

// ---- moves by the source's own type ----

void TProcessor::AnyStackToStack(Integer ofs1, Integer ofs2) {
  const Integer from = GetStackOffset(ofs1);
  AblAnyStoreSlot(WriteSlot(ofs2), FStack[static_cast<size_t>(from)], false);
}

void TProcessor::AnyStackToReg(Integer ofs, Integer reg) { AblAnyStoreSlot(Reg(reg), ReadSlot(ofs), false); }

void TProcessor::AnyRegToStack(Integer reg, Integer ofs) { AblAnyStoreSlot(WriteSlot(ofs), Reg(reg), true); }

void TProcessor::AnyRegToReg(Integer reg1, Integer reg2) { AblAnyStoreSlot(Reg(reg2), Reg(reg1), true); }

void TProcessor::AnyStackToData(Integer ofs, Integer pos) {
  const TStackVal& src = ReadSlot(ofs);
  switch (src.ValType()) {
    case vtFloat: PutFltData(pos, src.FltVal); break;
    case vtChars: PutStrData(pos, src.StrVal.AsAnsiChar()); break;
    case vtInt: PutIntData(pos, src.IntVal); break;
    default: PutPtrData(pos, src.PtrVal); break;
  }
}

void TProcessor::AnyRegToData(Integer reg, Integer pos) {
  const TStackVal& src = Reg(reg);
  switch (src.ValType()) {
    case vtFloat: PutFltData(pos, src.FltVal); break;
    case vtChars: PutStrData(pos, src.StrVal.AsAnsiChar()); break;
    case vtInt: PutIntData(pos, src.IntVal); break;
    default: PutPtrData(pos, src.PtrVal); break;
  }
}

void TProcessor::PushAnyStack(Integer ofs) {
  const Integer from = GetStackOffset(ofs);
  TStackVal& dst = Push();  // may move the slots: the source is found again by index
  AblAnyStoreSlot(dst, FStack[static_cast<size_t>(from)], false);
}

void TProcessor::PushAnyReg(Integer reg) {
  const TStackVal& src = Reg(reg);
  AblAnyStoreSlot(Push(), src, false);
}

void TProcessor::PopAnyStack(Integer ofs) {
  TStackVal& top = TopSlot();
  AblAnyStoreSlot(WriteSlot(ofs), top, false);
  Pop();
}

void TProcessor::PopAnyReg(Integer reg) {
  TStackVal& dst = Reg(reg);
  AblAnyStoreSlot(dst, TopSlot(), false);
  Pop();
}

void TProcessor::PushRegisters() {
  for (Integer r = rgRes; r <= rgDX; ++r) CopyWholeSlot(Push(), FRegs[r]);
}

void TProcessor::PopRegisters() {
  for (Integer r = rgDX; r >= rgRes; --r) {
    CopyWholeSlot(FRegs[r], TopSlot());
    Pop();
  }
}

}  // namespace qrv::abl
