#include "CorvaneSession.h"

#include "AppServer.h"
#include "CodePage.h"
#include "Collation.h"
#include "ComStream.h"
#include "SessionCommands.h"
#include "SrvTexts.h"
#include "XMLTreeJson.h"
#include "XMLTreeText.h"

namespace corvsrv {

namespace {

// The posted content read from outside: larger bodies are refused before
// anything is parsed.
constexpr plat::Int64 MaxPostedContent = 256 * 1024 * 1024;

bool ReadWholeStream(plat::IStream* stream, plat::TMemoryStream& memory) {
  char buffer[16384];
  for (;;) {
    plat::Cardinal got = 0;
    if (plat::FAILED(stream->Read(buffer, sizeof buffer, &got))) return false;
    if (got == 0) return true;
    if (memory.Size() + got > MaxPostedContent) return false;
    memory.WriteBuffer(buffer, static_cast<Integer>(got));
  }
}

bool ContainsText(const AnsiString& text, const char* part) {
  return plat::AnsiLowerCase(text).find(part) != AnsiString::npos;
}

// Whether a loaded document's own items are those of its XML declaration
// at most (a document that came without one has none).
bool OnlyDeclaration(const qrv::TXMLNodes& document) {
  for (Integer i = 0; i < document.Count(); ++i) {
    const AnsiString name = document.Names(i);
    if (!plat::AnsiSameText(name, "version") && !plat::AnsiSameText(name, "encoding") &&
        !plat::AnsiSameText(name, "standalone"))
      return false;
  }
  return true;
}

// A browser's JSON or XML body, or the desktop client's raw tree, becomes
// the request's data in the raw form; any other body is kept as it came.
void StorePostedContent(qrv::TXMLNodes& input, qrv::TXMLRequest* request, bool smart) {
  plat::TMemoryStream* body = input.DataOrNull();
  if (!body || body->Size() == 0) return;
  const AnsiString type = input.GetValue("ContentType");
  plat::TMemoryStream* data = request->GetData();
  body->SetPosition(0);
  const bool raw = ContainsText(type, "rawxml");
  if (!raw && (ContainsText(type, "json") || ContainsText(type, "xml"))) {
    qrv::TXMLNodes posted;
    if (ContainsText(type, "json")) {
      const AnsiString text = plat::Utf8ToAnsi(
          std::string_view(static_cast<const char*>(body->Memory()), static_cast<size_t>(body->Size())));
      plat::TStringStream stream(text);
      posted.LoadJSONNodes(&stream, qrv::joIntoNode);
    } else {
      posted.LoadXMLNodes(body);
      if (OnlyDeclaration(posted) && posted.GetNodeCount() == 1) {
        // The document's element, not the document, is the posted node.
        plat::TMemoryStream raw;
        posted.GetNode(0)->SaveRawStream(&raw);
        raw.SetPosition(0);
        posted.LoadRawStream(&raw);
      }
    }
    posted.SaveRawStream(data);
    request->IncludeFlag(qrv::xfRawData);
  } else {
    data->CopyFrom(body, body->Size());
    if (raw || smart) request->IncludeFlag(qrv::xfRawData);
  }
}

const char* const ReplyRawXML = "rawxml";
const char* const ReplyText = "text";

}  // namespace

qrv::TXMLRequest* BuildRequest(qrv::TXMLNodes& input) {
  const bool smart = input.GetValue("Smart") == "1";
  std::unique_ptr<qrv::TXMLRequest, TNodesFree> request(plat::Construct<qrv::TXMLRequest>());
  request->Set_Module(input.GetValue("Module"));
  request->Set_Token(input.GetValue("Token"));
  if (qrv::TXMLNodes* params = input.NodeByName("Params", false))
    for (Integer i = 0; i < params->Count(); ++i) {
      // A browser's script escapes UTF-8 (encodeURIComponent); a form or an
      // address typed by hand may give Windows-1251. The desktop client
      // always sends Windows-1251.
      const AnsiString name = params->Names(i), value = params->ValueFromIndex(i);
      if (smart) request->Set_Param(name, value);
      else request->Set_Param(qrv::FromUtf8IfValid(name), qrv::FromUtf8IfValid(value));
    }
  if (!smart && request->Get_Param("XML") != "1") request->Set_Param("JSON", "1");
  return request.release();
}

void AttachPostedContent(qrv::TXMLNodes& input, qrv::TXMLRequest* request) {
  StorePostedContent(input, request, input.GetValue("Smart") == "1");
}

AnsiString BuildReply(qrv::TXMLRequest* request, bool smart, AnsiString& contentType) {
  qrv::TXMLNodes* error = request->NodeByName("Error", false);
  if (error && error->Content().empty()) error = nullptr;
  qrv::TXMLNodes* answer = error ? error : request->NodeByName("Result", true);
  // A module that answers bare data (a packed dataset, a file) names its
  // type; the data is then the whole reply.
  const AnsiString dataType = error ? AnsiString() : answer->GetValue("DataContentType");
  if (!dataType.empty() && answer->DataOrNull()) {
    contentType = dataType;
    plat::TMemoryStream* data = answer->DataOrNull();
    return AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
  }
  if (smart) {
    contentType = ReplyRawXML;
    plat::TMemoryStream raw;
    answer->SaveRawStream(&raw);
    return AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  }
  contentType = ReplyText;
  if (request->Get_Param("XML") == "1") {
    AnsiString text;
    bool inUTF8 = false;
    answer->SaveXMLNodes(text, inUTF8, 0, false);
    return inUTF8 ? text : plat::AnsiToUtf8(text);
  }
  if (!error) return plat::AnsiToUtf8(answer->GetJSONString(0));
  qrv::TXMLNodes reply;
  reply.SetValue("error", error->Content());
  reply.SetValue("exception", error->GetValue("Exception"));
  return plat::AnsiToUtf8(reply.GetJSONString(0));
}

AnsiString BuildClientRequestReply(const AnsiString& asked, bool smart, AnsiString& contentType) {
  plat::TStringStream raw(asked);
  qrv::TXMLNodes reply;
  reply.LoadRawStream(&raw);
  reply.SetName("ClientRequest");
  if (smart) {
    contentType = ReplyRawXML;
    plat::TMemoryStream out;
    reply.SaveRawStream(&out);
    return AnsiString(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  }
  contentType = ReplyText;
  return plat::AnsiToUtf8(reply.GetJSONString(0));
}

AnsiString RunAndReply(TClientSession* session, std::unique_ptr<qrv::TXMLRequest, TNodesFree>& request, bool smart,
                       AnsiString& contentType) {
  const bool own = plat::AnsiSameText(request->Get_Module(), SessionModule);
  const bool resume = own && plat::AnsiSameText(request->Get_Token(), "resume");
  if (!resume && (own || request->Get_Param("RequestThread") != "1")) {
    session->RunRequest(request.get());
    return BuildReply(request.get(), smart, contentType);
  }
  TRequestTurn turn =
      resume ? session->ResumeRequestThread(request.get()) : session->StartRequestThread(request.release());
  if (turn.Asking) return BuildClientRequestReply(turn.Asked, smart, contentType);
  return BuildReply(turn.Finished, smart, contentType);
}

// ---------------------------------------------------------------------------

TCorvaneSession::~TCorvaneSession() { Bind(nullptr); }

void TCorvaneSession::Bind(const TComPtr<TClientSession>& session) {
  TComPtr<TClientSession> old;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FSession.Get() == session.Get()) return;
    old = FSession;
    FSession = session;
  }
  if (session) session->AddClient();
  // A session no client holds any more ends: its contexts go back to the
  // modules, and it leaves the list (a running request keeps it alive).
  if (old && old->ReleaseClient() == 0) {
    old->Logout();
    TAppServer::Instance().RemoveSession(old.Get());
  }
}

TComPtr<TClientSession> TCorvaneSession::SessionFor(const AnsiString& licGUID) {
  TAppServer& server = TAppServer::Instance();
  // The key becomes the session's identifier, which names its temporary
  // folder and its log lines: only a GUID text is taken.
  plat::TGUID parsed;
  if (!licGUID.empty() && plat::TryStringToGUID(licGUID, parsed)) {
    TComPtr<TClientSession> keyed = server.FindSession(licGUID);
    return keyed ? keyed : server.NewSession(licGUID);
  }
  TComPtr<TClientSession> bound;
  {
    std::lock_guard<std::mutex> guard(FLock);
    bound = FSession;
  }
  if (bound && server.FindSession(bound->SessionID()).Get() == bound.Get()) return bound;
  return server.NewSession();
}

WordBool TCorvaneSession::ProcessRequest(plat::IStream* request, plat::IStream* reply, AnsiString& contentType) {
  if (!request || !reply) return 0;
  qrv::TXMLNodes input;
  {
    plat::TMemoryStream memory;
    if (!ReadWholeStream(request, memory)) return 0;
    memory.SetPosition(0);
    try {
      input.LoadRawStream(&memory);
    } catch (const std::exception&) {
      return 0;
    }
  }
  std::unique_ptr<qrv::TXMLRequest, TNodesFree> tree;
  AnsiString answer;
  const bool smart = input.GetValue("Smart") == "1";
  try {
    if (TAppServer::Instance().Stopping()) throw qrv::EWorkFlowError(MsgStopping);
    tree.reset(BuildRequest(input));
    TComPtr<TClientSession> session = SessionFor(tree->Get_Param("LicGUID"));
    Bind(session);
    session->SetClientInfo(input.GetValue("ClientAddress"), smart);
    // The body is read only for a request the session may run: a stranger
    // must not make the server parse what it is then refused anyway.
    if (session->MayRun(tree->Get_Module())) AttachPostedContent(input, tree.get());
    answer = RunAndReply(session.Get(), tree, smart, contentType);
  } catch (const std::exception& e) {
    // Only a body that cannot be parsed gets here: the request never ran.
    std::unique_ptr<qrv::TXMLRequest, TNodesFree> failed(plat::Construct<qrv::TXMLRequest>());
    if (!smart) failed->Set_Param("JSON", "1");
    auto* own = dynamic_cast<const plat::Exception*>(&e);
    failed->WriteError(e.what(), own ? own->ClassName() : AnsiString("Exception"));
    answer = BuildReply(failed.get(), smart, contentType);
  }
  plat::Cardinal written = 0;
  return plat::SUCCEEDED(reply->Write(answer.data(), static_cast<plat::Cardinal>(answer.size()), &written)) ? -1 : 0;
}

AnsiString TCorvaneSession::GetSessionID() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSession ? FSession->SessionID() : AnsiString();
}

WordBool TCorvaneSession::SetSessionID(const AnsiString& sessionID) {
  TComPtr<TClientSession> session = TAppServer::Instance().FindSession(sessionID);
  if (!session) return 0;
  Bind(session);
  return -1;
}

WordBool TCorvaneSession::GetSessionParams(qrv::IXMLNodes* nodes) {
  TComPtr<TClientSession> session;
  {
    std::lock_guard<std::mutex> guard(FLock);
    session = FSession;
  }
  if (!session || !nodes) return 0;
  return session->GetSessionParams(nodes);
}

plat::HRESULT TCorvaneSession::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (plat::SUCCEEDED(TInterfaced::ObjQueryInterface(iid, obj))) return plat::S_OK;
  if (!(iid == qrv::IClientSession::IID)) return plat::E_NOINTERFACE;
  std::lock_guard<std::mutex> guard(FLock);
  if (!FSession) return plat::E_NOINTERFACE;
  return FSession->QueryInterface(iid, obj);
}

}  // namespace corvsrv
