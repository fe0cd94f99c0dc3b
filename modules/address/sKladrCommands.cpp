// The classifier module's web commands (the selection grid's layout, its
// data requests and its filter) and its names in the script language.
#include "mKladr.h"

#include "DataManRequests.h"
#include "ImageStaticSet.h"
#include "PrjDataMan.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "UText.h"
#include "XMLTree.h"

namespace address {

using qrv::StrParamText;

namespace {

// Script functions, by member number.
enum TKladrFunction : Integer {
  // The numbers run on from 101 to 109 in this order. ScriptResult checks its range against the
  // first and the last name, so a new function belongs before kfCheckSystem or needs that check
  // changed.
  kfSelectBase = 101, kfSelectObject, kfOKATO, kfTaxOffice, kfPostIndex, kfCodeByName, kfNameByCode, kfLevelOfCode,
  kfCheckSystem
};
// Keeps the low 16 bits of an index, which hold the member's number: 0x10067 & 0xFFFF gives 0x67,
// or 103, kfOKATO.
constexpr Integer MemberNumberMask = 0xFFFF;

enum TKladrCommand { kcLayout, kcTable, kcFilter };
struct TCommandName {
  const char* Token;
  TKladrCommand Command;
};
constexpr TCommandName Commands[] = {{"GetTableLayout", kcLayout}, {"HandleTable", kcTable}, {"SetFilter", kcFilter}};

// Narrows the processor's integer to the module's Integer; a value outside that range does not
// survive the cast.
Integer IntParam(qrv::IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }

}  // namespace

// Ties the module's events to its methods. The lambdas keep a plain "this", so they may be called
// only while the module lives.
void TpmKLADR::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnMapConstant = [](plat::TObject*, const qrv::TAddConstProc& addConst) {
    addConst("КЛАДР_УдалитьСтарыеДанные", "1", qrv::stInteger);
    addConst("КЛАДР_ТаблицаОбъектов", KladrObjectsTable, 0);
    addConst("КЛАДР_ТаблицаУлиц", KladrStreetsTable, 0);
    addConst("КЛАДР_ТаблицаДомов", KladrHousesTable, 0);
  };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  // The classifier has no script object, so only calls of type 0, the global functions, are
  // answered.
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word paramCount) {
    if (p && objType == 0) ScriptResult(p, index & MemberNumberMask, paramCount);
  };
}

// ---- web commands

bool TpmKLADR::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // False means that the request is not one of this module's. A known token gives true even if its
  // method found no session context and created no reply.
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const TCommandName& command : Commands) {
    if (token != command.Token) continue;
    switch (command.Command) {
      case kcLayout: GetTableLayout(request); break;
      case kcTable: HandleTable(session, request); break;
      case kcFilter: SetImageFilter(session, request); break;
    }
    return true;
  }
  return false;
}

// The columns are described by the module's shared FcgKLADR and not by a session's image, so no
// session is needed for the layout.
void TpmKLADR::GetTableLayout(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  FcgKLADR->PackColumns(result->CreateItem("Columns").Get());
}

// Each session's context holds its own images, and ObjType picks the one to read, for example 5006
// for regions. The parent and the filter set earlier in the same session therefore decide which
// rows come back.
void TpmKLADR::HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TKladrContext* context = GetKladrContext(session);
  if (!context) return;
  qrv::TImageStaticSet* image = context->GetImage(request->Get_IntPrm("ObjType"));
  // The helper takes the command's tree out of the request, and the image answers it, for example
  // with a record count.
  qrv::HandleRawTreeRequest(request, [image](qrv::TXMLNodes* tree) { return image->HandleRequest(tree); });
}

void TpmKLADR::SetImageFilter(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TKladrContext* context = GetKladrContext(session);
  if (!context) return;
  // The text is stored in the context first, because the next line reads it back to decide whether
  // the image is filtered. An empty text switches the filter off again.
  context->SetFilter(request->Get_Param("Filter"));
  // Only the image of the given ObjType is switched, while the filter's text is held once for the
  // whole context.
  context->GetImage(request->Get_IntPrm("ObjType"))->SetFiltered(!context->Filter().empty());
}

// ---- script names

void TpmKLADR::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                              const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using qrv::stInteger;
  using qrv::stString;
  // Opens the global scope, type 0, for the names that follow; it has to come before them. The
  // same 0 arrives as objType in OnGetResult.
  mapType("", 0, -1);
  mapIdent("ВыбратьБазуКЛАДР", kfSelectBase, stInteger, true,
           params({prm("Путь", stString), prm("КодРегиона", stString), prm("ОпцииИмпорта", stInteger)}), nullptr);
  // The last parameter is a list object that the selection fills; ScriptResult accepts a null one.
  // The integer result tells whether the user chose anything.
  mapIdent("ВыбратьОбъектКЛАДР", kfSelectObject, stInteger, true,
           params({prm("Уровень", stInteger), prm("РодительскийКод", stString), prm("Значения", qrv::otStringList)}),
           nullptr);
  mapIdent("ОКАТОпоКодуКЛАДР", kfOKATO, stString, true, params({prm("Код", stString)}), nullptr);
  mapIdent("КодНОпоКодуКЛАДР", kfTaxOffice, stString, true, params({prm("Код", stString)}), nullptr);
  mapIdent("ПочтовыйИндексПоКодуКЛАДР", kfPostIndex, stString, true, params({prm("Код", stString)}), nullptr);
  // The order of the parameters is the order of the indices read in ScriptResult, so the two must
  // change together. The brackets mark a parameter the script may leave out.
  mapIdent("КодКЛАДРпоИмени", kfCodeByName, stString, true,
           params({prm("Уровень", stInteger), prm("РодительскийКод", stString), prm("Имя", stString),
                   prm("[Сокращение]", stString)}),
           nullptr);
  mapIdent("ИмяПоКодуКЛАДР", kfNameByCode, stString, true,
           params({prm("Код", stString), prm("[Уровень = 0]", stInteger), prm("[Сокращенное = нет]", stInteger)}),
           nullptr);
  mapIdent("УровеньПоКодуКЛАДР", kfLevelOfCode, stInteger, true, params({prm("Код", stString)}), nullptr);
  mapIdent("ПроверитьСистемуКЛАДР", kfCheckSystem, stInteger, true,
           params({prm("[ПроверитьБазуДанных = нет]", stInteger)}), nullptr);
}

void TpmKLADR::ScriptResult(qrv::IProcessor* p, Integer index, plat::Word paramCount) {
  // Numbers outside 101 to 109 leave before the watch check, so a foreign number neither gets a
  // result nor disables a watch.
  if (index < kfSelectBase || index > kfCheckSystem) return;
  // Under the debugger's watch nothing is asked of the client or the
  // database: the watch is marked as not to be evaluated.
  if (p->GetWatching()) return p->DisableWatch();
  switch (index) {
    case kfSelectBase: break;
    case kfSelectObject: {
      // Without a list the selection fills a list of its own, which goes.
      qrv::TAnsiStrings scratch;
      // The cast is unchecked and relies on the parameter having been declared as a string list in
      // MapScriptNames.
      auto* values = static_cast<qrv::TAnsiStrings*>(p->GetPtrParam(2));
      const bool chosen =
          ShowKladrDialog(IntParam(p, 0), StrParamText(p, 1), p->GetSession().Get(), values ? values : &scratch);
      p->SetIntResult(chosen ? 1 : 0);
      break;
    }
    case kfOKATO: qrv::SetTextResult(p, GetKladrOKATO(StrParamText(p, 0))); break;
    case kfTaxOffice: qrv::SetTextResult(p, GetKladrTaxOffice(StrParamText(p, 0))); break;
    case kfPostIndex: qrv::SetTextResult(p, GetKladrPostIndex(StrParamText(p, 0))); break;
    case kfCodeByName:
      // The abbreviation is read only when a fourth argument was passed; otherwise the search gets
      // an empty one and goes by level, parent and name.
      qrv::SetTextResult(p, FindKladrCode(IntParam(p, 0), StrParamText(p, 1), StrParamText(p, 2),
                               paramCount > 3 ? StrParamText(p, 3) : AnsiString()));
      break;
    case kfNameByCode: {
      const Integer level = IntParam(p, 1);
      const AnsiString given = StrParamText(p, 0);
      // A text that is no code is answered with an empty name here, before KladrNameCode works on
      // it and before the database is asked.
      if (!IsKladrDigits(given)) {
        qrv::SetTextResult(p, AnsiString());
        break;
      }
      // KladrNameCode turns the given code into the one whose name is wanted at this level, so a
      // script can ask a long code for the name of a place above it.
      const AnsiString code = KladrNameCode(given, level);
      const WordBool isShort = plat::ToWordBool(IntParam(p, 2) != 0);
      // Streets are kept in a table apart from the other places, so the level decides which lookup
      // can find the code.
      qrv::SetTextResult(p, level == lvStreet ? GetKladrStreetName(code, isShort) : GetKladrName(code, isShort));
      break;
    }
    case kfLevelOfCode: p->SetIntResult(LevelOfKladrCode(StrParamText(p, 0))); break;
    case kfCheckSystem: {
      const bool check = paramCount > 0 && IntParam(p, 0) != 0;
      // The argument chooses between two questions: a nonzero one asks whether the base exists,
      // while none or 0 only asks whether it is known. Both answers become 1 or 0 for the script.
      p->SetIntResult(check ? (KladrBaseExists() ? 1 : 0) : (KladrBaseKnown() ? 1 : 0));
      break;
    }
    default: break;
  }
}

}  // namespace address
