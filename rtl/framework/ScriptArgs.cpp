#include "ScriptArgs.h"

#include "UText.h"

namespace qrv {

AnsiString StrParamText(IScriptParams* params, Integer index) {
  TText* text = params->GetStrParam(index);
  return text ? text->AsAnsiString() : AnsiString();
}

}  // namespace qrv
