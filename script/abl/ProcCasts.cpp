// Conversions in place, character access and the object view of the
// computing instructions.
#include "Processor.h"

#include "PrjUtils.h"

#include <cstring>

namespace qrv::abl {

plat::TComPtr<IABLCastType> TProcessor::CastTypeOf(Pointer obj) {
  plat::TComPtr<IABLCastType> cast;
  if (!obj) return cast;
  // Only objects of this run may be asked anything: any other pointer may
  // point anywhere.
  CheckLiveObject(obj);
  static_cast<TObject*>(obj)->GetInterface(IABLCastType::IID, cast.PPV());
  return cast;
}

void TProcessor::CastSlot(const TStackVal& from, TStackVal& to, Integer cast) {
  switch (cast) {
    case ccIntToStr: StoreStr(to, std::to_string(from.IntVal).c_str()); break;
    case ccIntToFlt: StoreFlt(to, static_cast<double>(from.IntVal)); break;
    case ccIntToPtr: StorePtr(to, reinterpret_cast<Pointer>(static_cast<NativeInt>(from.IntVal))); break;
    case ccStrToInt: StoreInt(to, AnyCharsToNativeInt(from.StrVal.AsAnsiChar())); break;
    case ccStrToFlt: StoreFlt(to, AnyStrToFloat(from.StrVal.AsAnsiChar())); break;
    case ccStrToPtr:
      StorePtr(to, reinterpret_cast<Pointer>(AnsiStrToNativeInt(from.StrVal.AsAnsiString())));
      break;
    case ccFltToInt: StoreInt(to, AblRoundToInt64(from.FltVal)); break;
    case ccFltToStr: StoreStr(to, AblFloatText(from.FltVal).c_str()); break;
    case ccFltToPtr: StorePtr(to, reinterpret_cast<Pointer>(static_cast<NativeInt>(AblTruncToInt64(from.FltVal)))); break;
    case ccPtrToInt: StoreInt(to, reinterpret_cast<NativeInt>(from.PtrVal)); break;
    case ccPtrToStr: StoreStr(to, AblPointerText(from.PtrVal).c_str()); break;
    case ccPtrToFlt: StoreFlt(to, static_cast<double>(reinterpret_cast<NativeInt>(from.PtrVal))); break;
    case ccObjToInt: {
      auto view = CastTypeOf(from.PtrVal);
      StoreInt(to, view ? view->_IntVal() : reinterpret_cast<NativeInt>(from.PtrVal));
      break;
    }
    case ccObjToStr: {
      auto view = CastTypeOf(from.PtrVal);
      TText text;
      if (view) view->_StrVal(&text);
      StoreStr(to, text.AsAnsiChar());
      break;
    }
    case ccObjToFlt: {
      auto view = CastTypeOf(from.PtrVal);
      StoreFlt(to, view ? view->_FltVal() : static_cast<double>(reinterpret_cast<NativeInt>(from.PtrVal)));
      break;
    }
    default: break;
  }
}

void TProcessor::CastReg(Integer reg, Integer cast) {
  TStackVal& r = Reg(reg);
  CastSlot(r, r, cast);
}

void TProcessor::CastStack(Integer ofs, Integer cast) {
  const Integer from = GetStackOffset(ofs);
  CastSlot(FStack[static_cast<size_t>(from)], WriteSlot(ofs), cast);
}

void TProcessor::CastData(Integer pos, Integer cast) {
  CheckDataCell(pos);
  // A cell has no type: the source is read as the cast names it, into a
  // scratch value, and the result replaces the cell's 8 bytes.
  TStackVal v;
  switch (cast) {
    case ccIntToStr: case ccIntToFlt: case ccIntToPtr: v.IntVal = GetIntData(pos); break;
    case ccFltToInt: case ccFltToStr: case ccFltToPtr: v.FltVal = GetFltData(pos); break;
    case ccStrToFlt: v.StrVal.Assign(GetStrData(pos)); break;
    case ccStrToInt:
    case ccStrToPtr: {
      // Cells read texts with the lenient 32-bit reader.
      const Int64 value = AnyStrToInt(GetStrData(pos));
      if (cast == ccStrToInt) PutIntData(pos, value);
      else PutPtrData(pos, reinterpret_cast<Pointer>(static_cast<NativeInt>(value)));
      return;
    }
    default: v.PtrVal = GetPtrData(pos); break;
  }
  CastSlot(v, v, cast);
  switch (v.ValType()) {
    case vtInt: PutIntData(pos, v.IntVal); break;
    case vtFloat: PutFltData(pos, v.FltVal); break;
    case vtObj: PutPtrData(pos, v.PtrVal); break;
    case vtChars: PutIntData(pos, FCode->StringRes()->Add(v.StrVal.AsAnsiString())); break;
    default: break;  // an unknown code changes nothing
  }
}

}  // namespace qrv::abl
