// The configuration module's commands for work places, tools, the start
// page, support requests, grid state and help pages: one table from the
// command's name (letter case ignored) to its handler.
#include "mConfig.h"
#include "sSetupDialog.h"

#include "XMLRequest.h"

namespace config {

namespace {

using THandler = void (*)(TpmConfig& module, qrv::IClientSession* session, qrv::IXMLRequest* request);

// One row of the command table. Handler is a plain function pointer, so only lambdas without
// captures fit, which is why module, session and request are all passed in.
struct TCommand {
  const char* Name;
  THandler Handler;
};

}  // namespace

// Finds the request's token in the table and runs that row. The three support commands share
// SupportCommand and differ only in the code they pass.
bool TpmConfig::HandleMoreCommands(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Built on the first call and shared by later ones, which works because the rows hold no module
  // or request. Names must differ by more than letter case, since the search stops at the first
  // match.
  static const TCommand commands[] = {
      {"StartPage", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.StartPage(s, r); }},
      {"SetupProjectParams", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { SetupProjectParams(m, s, r); }},
      {"GetTools", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.GetTools(s, r); }},
      {"GetWorkPlaceTools", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.GetWorkPlaceTools(s, r); }},
      {"LoadGridState", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.LoadGridState(s, r); }},
      {"SaveGridState", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SaveGridState(s, r); }},
      {"GetHTMLHelpPage", [](TpmConfig& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.GetHTMLHelpPage(r); }},
      {"HandleRecords", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.HandleRecords(s, r); }},
      {"GetSectionBitmap", [](TpmConfig& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.SectionBitmapCommand(r); }},
      {"SetSectionBitmap", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SetSectionBitmap(s, r); }},
      {"GetWPFieldValues", [](TpmConfig& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.GetWPFieldValues(r); }},
      {"SendToSupport", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SupportCommand(SupportSend, s, r); }},
      {"GetSupportInfo", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SupportCommand(SupportInfo, s, r); }},
      {"CloseSupportReq", [](TpmConfig& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SupportCommand(SupportClose, s, r); }},
  };
  const AnsiString token = request->Get_Token();
  for (const TCommand& command : commands)
    if (plat::AnsiSameText(token, command.Name)) {
      // The handler reports nothing back, so a matched command counts as handled even if it did
      // nothing; an exception passes on to the caller.
      command.Handler(*this, session, request);
      return true;
    }
  // Tells the caller that no row matched and nothing was run.
  return false;
}

}  // namespace config
