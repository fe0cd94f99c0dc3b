// The calling frame of the utility procedures: a call from a script comes
// here with the procedure's number and the count of the arguments passed;
// an assignment comes with the assigned value in the frame's result.
#include "PrjUtils.h"
#include "sLibCall.h"
#include "StrUtils.h"
#include "SrvUtils.h"
#include "UText.h"
#include "mABLLib.h"
#include "sLibDecls.h"
#include "sObjTypes.h"
#include "uDeclension.h"

#include <algorithm>

namespace abllib {

namespace {

using plat::Cardinal;

// A member's number as the script machine hands it may carry the module's
// number in its high half.
constexpr Integer ProcNumberMask = 0xFFFF;

enum TProcNumber : Integer {
  pnMinimum = 101,
  pnMaximum = 102,
  pnIncrease = 103,
  pnDecrease = 104,
  pnFormat = 105,
  pnBitValue = 117,
  pnZero = 122,
  pnSourceBound = 136,
  pnSetPeriodLayout = 177,
  pnDecline = 200,
};

void AddToParam(const TCall& c, double sign) {
  const double delta = c.Count < 2 ? 1.0 : c.Flt(1);
  if (c.Count > 0) c.P->SetFltParam(0, c.Flt(0) + sign * delta);
}

void SetPeriodLayout(const TCall& c) {
  if (!c.Lib.SetCalcRange(static_cast<Integer>(c.Int(0)), static_cast<Integer>(c.Int(1)),
                          static_cast<Integer>(c.Int(2)), static_cast<Integer>(c.Int(3)),
                          static_cast<Integer>(c.Int(4))))
    throw qrv::EWorkFlowError(plat::Format(
        "Недопустимая разрядность периода: база года %d, месяц %d, день %d, расчет %d, смещение %d",
        {static_cast<Integer>(c.Int(0)), static_cast<Integer>(c.Int(1)), static_cast<Integer>(c.Int(2)),
         static_cast<Integer>(c.Int(3)), static_cast<Integer>(c.Int(4))}));
}

// The procedures built so far; false for a number whose work is not here.
bool RunProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnMinimum: p->SetFltResult(std::min(c.Flt(0), c.Flt(1))); return true;
    case pnMaximum: p->SetFltResult(std::max(c.Flt(0), c.Flt(1))); return true;
    case pnIncrease: AddToParam(c, 1.0); return true;
    case pnDecrease: AddToParam(c, -1.0); return true;
    case pnBitValue: p->SetIntResult((static_cast<Cardinal>(c.Int(0)) >> BitNumber(c.Int(1))) & 1u); return true;
    case pnZero:
      for (Integer i = 0; i < c.Count; ++i) p->SetFltParam(i, 0.0);
      return true;
    case pnSourceBound: p->SetIntResult(c.Lib.CalcRange().SourceDisp); return true;
    case pnSetPeriodLayout: SetPeriodLayout(c); return true;
    case pnDecline:
      p->GetStrResult()->Assign(DeclinePhrase(c.Str(0), static_cast<Integer>(c.Int(1)), static_cast<Integer>(c.Int(2))));
      return true;
  }
  return RunDateProc(c, number) || RunNumberProc(c, number) || RunTextProc(c, number) || RunServiceProc(c, number) ||
         RunDialogProc(c, number) || RunParamObjectProc(c, number);
}

// Assigning to "Формат" hands the items of the assigned comma list back to
// the variables passed after the pattern, each read as its own type.
void AssignFormat(const TCall& c) {
  qrv::TAnsiStrings items;
  items.SetCommaText(c.P->GetStrResult()->AsAnsiString());
  for (Integer k = 0; k < items.Count() && k + 1 < c.Count; ++k) {
    const Integer i = k + 1;
    const AnsiString item = items[k];
    switch (c.P->GetParamType(i)) {
      case qrv::stInteger: c.P->SetIntParam(i, qrv::AnyStrToInt(item)); break;
      case qrv::stFloat: c.P->SetFltParam(i, qrv::AnyStrToFloat(item)); break;
      case qrv::stString: c.P->GetStrParam(i)->Assign(item); break;
      default: c.P->SetPtrParam(i, qrv::AsPointer(qrv::AnsiStrToIntDef(item, 0))); break;
    }
  }
}

void AssignBitValue(const TCall& c) {
  const Cardinal bit = 1u << BitNumber(c.Int(1));
  const Cardinal value = static_cast<Cardinal>(c.Int(0));
  const Cardinal next = c.P->GetIntResult() != 0 ? value | bit : value & ~bit;
  c.P->SetIntParam(0, static_cast<Integer>(next));
}

}  // namespace

void TpmABLLib::AssignScriptEvents() {
  OnMapConstant = [this](plat::TObject*, const qrv::TAddConstProc& add) { MapScriptConstants(add); };
  OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                        const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapGlobalProcs(mapType, mapIdent, params, prm);
    MapObjectTypes(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, Word objType, Word paramCount) {
    if (!p) return;
    if (objType != 0) {
      if (!GetObjectMember(TObjCall(*this, p, paramCount), objType, index & ProcNumberMask)) p->ClearResult();
      return;
    }
    const TProcDecl* decl = objType == 0 ? FindProc(index & ProcNumberMask) : nullptr;
    if (!decl) return p->ClearResult();
    if ((decl->Flags & (pfWatchOff | pfWatchSkip)) && p->GetWatching()) {
      if (decl->Flags & pfWatchOff) p->DisableWatch();
      return;
    }
    if (!RunProc(TCall{*this, p, paramCount}, decl->Number)) p->ClearResult();
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, Word objType, Word paramCount) {
    if (!p || !GetContext(p->GetSession().Get())) return;
    if (objType != 0) return SetObjectMember(TObjCall(*this, p, paramCount), objType, index & ProcNumberMask);
    const TCall call{*this, p, paramCount};
    const Integer number = index & ProcNumberMask;
    switch (number) {
      case pnFormat: AssignFormat(call); break;
      case pnBitValue: AssignBitValue(call); break;
      default:
        if (!AssignDialogProc(call, number)) AssignParamObjectProc(call, number);
        break;
    }
  };
}

}  // namespace abllib
