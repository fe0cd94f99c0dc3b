/*
 * Carries out the requests that concern the session itself: logging in and out, polling for
 * messages and passing configuration notices to a module. RunSessionCommand finds the handler by
 * the request's token in a table; the handler writes into the request or throws EWorkFlowError
 * with the reason. Login is the longest path: throttle, password check, finding or opening the
 * project, and only then binding the session to it.
 */
#include "SessionCommands.h"

#include "AppServer.h"
#include "CodePage.h"
#include "Collation.h"
#include "Files.h"
#include "LoginThrottle.h"
#include "PasswordHash.h"
#include "PrjUtils.h"
#include "SrvTexts.h"

namespace corvsrv {

const char* const SessionModule = "project";

namespace {

// What a login names, from the posted tree or else the URL parameters.
class TLoginFields {
 public:
  // The load's result can be ignored: without posted data the tree stays empty and each lookup
  // falls through to the URL parameters.
  explicit TLoginFields(qrv::TXMLRequest* request) : FRequest(request) { LoadPostedNodes(request, FPosted); }
  // An empty posted value counts as absent, so a URL parameter of the same name then takes its
  // place.
  AnsiString operator[](const char* name) {
    AnsiString value = FPosted.GetValue(name);
    return value.empty() ? FRequest->Get_Param(name) : value;
  }

 private:
  qrv::TXMLRequest* FRequest = nullptr;
  qrv::TXMLNodes FPosted;
};

// Runs once the password is checked and before the description is handed on, so the project that
// keeps the tree, and the opening request copied from it, carry no hashes.
void ForgetPasswordHashes(qrv::TXMLNodes* config) {
  qrv::TXMLNodes* users = config->NodeByName("Users", false);
  for (Integer i = 0; users && i < users->GetNodeCount(); ++i) {
    qrv::TXMLNodes* user = users->GetNode(i);
    const Integer index = user->IndexOfName("PasswordHash");
    if (index >= 0) user->Delete(index);
  }
}

// Rights and flags come from the description alone; the login supplies only what describes the
// client. WorkPlace may come from either, the login's value winning.
TSessionUser UserOfDescription(qrv::TXMLNodes* node, TLoginFields& login) {
  TSessionUser user;
  user.UserName = node->GetValue("Name");
  user.SysUserName = login["SysUserName"];
  user.ComputerName = login["ComputerName"];
  user.ClientVersion = login["ClientVersion"];
  user.WorkPlace = login["WorkPlace"];
  if (user.WorkPlace.empty()) user.WorkPlace = node->GetValue("WorkPlace");
  user.UserGroup = node->GetValue("UserGroup");
  user.IsAdmin = node->GetValue("IsAdmin") == "1";
  user.SuperUser = node->GetValue("SuperUser") == "1";
  user.ConfigEnabled = node->GetValue("ConfigEnabled") == "1";
  user.OrgTypeCls = qrv::AnsiStrToIntDef(node->GetValue("OrgTypeCls"), 0);
  user.DefaultRights = qrv::AnsiStrToIntDef(node->GetValue("Rights"), 0);
  // The user's place in the list, counted from one: the node at index 0 gets 1. Reordering the
  // users in the description therefore changes their numbers.
  user.UserID = node->GetIndexInParent() + 1;
  return user;
}

// The request the configuration opens with: the description under
// "Config" and the login's names, never its password.
qrv::TXMLRequest* OpeningRequest(qrv::TXMLNodes* config, const AnsiString& userName) {
  // The caller owns the returned request. It holds a copy of the description made through a raw
  // stream, so it stays valid when the original is moved away.
  qrv::TXMLRequest* request = qrv::TXMLRequest::CreateWithParams(SessionModule, "enter", AnsiString());
  plat::TMemoryStream raw;
  config->SaveRawStream(&raw);
  raw.SetPosition(0);
  request->NodeByName("Config", true)->LoadRawStream(&raw);
  request->Set_Param("ConfigName", config->GetNodeValue("SysParams", "Configuration"));
  request->Set_Param("UserName", userName);
  return request;
}

TComPtr<TProjectManager> OpenedProject(const AnsiString& configName, TNodesPtr description,
                                       const AnsiString& userName, TClientSession* session) {
  // When the configuration is already open, the description just loaded is dropped and the running
  // project keeps its own.
  if (TComPtr<TProjectManager> open = TAppServer::Instance().FindProject(configName)) return open;
  // Must be built before the description is moved into OpenProject. It also outlives that call,
  // because a refusal leaves its reason in this request.
  std::unique_ptr<qrv::TXMLRequest, TNodesFree> opening(OpeningRequest(description.get(), userName));
  TComPtr<TProjectManager> project =
      TAppServer::Instance().OpenProject(configName, std::move(description), opening.get(), session);
  if (!project) {
    const AnsiString reason = opening->Get_ErrorMsg();
    throw qrv::EWorkFlowError(reason.empty() ? AnsiString(MsgConfigNotOpened) : reason);
  }
  return project;
}

void CommandEnter(TClientSession* session, qrv::TXMLRequest* request) {
  TLoginFields login(request);
  const AnsiString configName = login["ConfigName"], userName = login["UserName"];
  const AnsiString userKey = LoginUserKey(configName, userName);
  const AnsiString peerKey = LoginPeerKey(session->GetClientAddress());
  // Always throws, so nothing after a call to it runs. The log gets the precise cause, while the
  // client sees the same text for a throttled login, an unknown user and a wrong password.
  const auto refuse = [&](const char* why) {
    session->WriteLog(AnsiString("Login refused") + why + ": user \"" + userName + "\", configuration \"" +
                          configName + "\"", 3, 0, 0, nullptr);
    throw qrv::EWorkFlowError(MsgBadLogin);
  };
  // Too many failures: refused like a wrong password, without the cost of
  // checking one.
  const TLoginLimits limits = ConfiguredLoginLimits();
  // Set again at every login, before MayTry, so the check works with the limits configured now.
  LoginThrottle().SetLimits(limits, PeerLimitsOf(limits));
  if (!LoginThrottle().MayTry(userKey, peerKey, plat::Int64(plat::GetTickCount64()))) refuse(" (too many failures)");
  TNodesPtr description = LoadConfigDescription(configName);
  if (!description) throw qrv::EWorkFlowError(MsgUnknownConfig);
  qrv::TXMLNodes* user = FindConfigUser(description.get(), userName);
  const AnsiString password = login["Password"];
  // An unknown user still has the password put through a check, and ends in the same failure count
  // and refusal as a wrong password.
  const bool granted = user ? CheckPasswordHash(password, user->GetValue("PasswordHash")) : CheckAgainstNoHash(password);
  if (!granted) {
    LoginThrottle().Failed(userKey, peerKey, plat::Int64(plat::GetTickCount64()));
    refuse("");
  }
  // Takes only the user key: a successful login does not report the peer address as cleared.
  LoginThrottle().Succeeded(userKey);
  ForgetPasswordHashes(description.get());
  // Has to come before the description is moved: user points into that tree, and the project may
  // already be open, in which case the tree is freed.
  const TSessionUser sessionUser = UserOfDescription(user, login);
  TComPtr<TProjectManager> project = OpenedProject(configName, std::move(description), userName, session);
  session->Login(project.Get(), sessionUser);
  session->WriteLog("Login: user \"" + sessionUser.UserName + "\", configuration \"" + project->Name() + "\"", 2,
                    0, 0, nullptr);
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_Value("SessionID", session->SessionID());
  result->Set_Value("ConfigName", project->Name());
  result->Set_Value("UserName", sessionUser.UserName);
}

void CommandLeave(TClientSession* session, qrv::TXMLRequest* request) {
  // Read before Logout, so the log line can name the user whatever Logout does to the session.
  const AnsiString user = session->GetUserName();
  if (session->Logout()) session->WriteLog("Logout: user \"" + user + "\"", 2, 0, 0, nullptr);
  request->CreateResult()->Set_Value("SessionID", session->SessionID());
}

void CommandPing(TClientSession* session, qrv::TXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  // A waiting message takes precedence: the reply then carries it alone, and audit notifications
  // are left for a later ping.
  const AnsiString message = session->TakePingMessage();
  if (!message.empty()) {
    result->Set_Value("Message", message);
    return;
  }
  if (CorvaneSetting("Notifications", false) != "1") return;
  if (TComPtr<qrv::IProjectAudit> audit = session->Audit())
    audit->CheckNotification(session, result.Get(), session->NotificationID(), session->NotifyStatus());
}

void CommandConfigRequest(TClientSession* session, qrv::TXMLRequest* request) {
  TComPtr<TProjectManager> project = TAppServer::Instance().FindProject(request->Get_Param("ConfigName"));
  // An unopened configuration or a different GUID ends the command quietly, without an error or a
  // result. The GUID is compared without regard to case.
  if (!project || !plat::AnsiSameText(project->ConfigGUID(), request->Get_Param("ConfigGUID"))) return;
  if (!project->IsListedPeer(session->GetClientAddress())) {
    session->WriteLog("ConfigRequest refused: peer \"" + session->GetClientAddress() + "\"", 3, 0, 0, nullptr);
    throw qrv::EWorkFlowError(MsgPeerNotListed);
  }
  TComPtr<qrv::IProjectModule> module;
  if (!project->GetWebModule(request->Get_Param("Module"), module)) return;
  // The module is to see the inner command as the token, not "ConfigRequest", which only served to
  // get here.
  request->Set_Token(request->Get_Param("Command"));
  module->HandleRequest(session, request);
}

struct TSessionCommand {
  const char* Name;
  void (*Run)(TClientSession* session, qrv::TXMLRequest* request);
};

const TSessionCommand SessionCommands[] = {
    {"enter", &CommandEnter},
    {"leave", &CommandLeave},
    {"ping", &CommandPing},
    {"ConfigRequest", &CommandConfigRequest},
};

}  // namespace

// Returns false and leaves nodes untouched when there is no data, the data is empty or it is not
// flagged as raw. The stream is rewound first, so an earlier read of it does not matter.
bool LoadPostedNodes(qrv::TXMLNodes* request, qrv::TXMLNodes& nodes) {
  plat::TMemoryStream* data = request->DataOrNull();
  if (!data || data->Size() == 0 || !request->HasFlag(qrv::xfRawData)) return false;
  data->SetPosition(0);
  nodes.LoadRawStream(data);
  return true;
}

void RunSessionCommand(TClientSession* session, qrv::TXMLRequest* request) {
  const AnsiString token = request->Get_Token();
  // Names are compared without regard to case, so "PING" also runs CommandPing.
  for (const TSessionCommand& command : SessionCommands)
    if (plat::AnsiSameText(token, command.Name)) return command.Run(session, request);
  throw qrv::EWorkFlowError(MsgUnknownCommand);
}

}  // namespace corvsrv
