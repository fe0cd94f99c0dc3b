/*
 * Carries module requests to session objects created from the library and turns the outcome into a
 * reply. NewSession supplies the object that Call and LoggedIn then work on, and both take a null
 * session as a plain failure. The only shared state is the loaded flag, guarded by FLock; it is
 * set after the first successful creation and decides whether FinalizeProjects does anything.
 */
#include "WebBridge.h"

#include "CodePage.h"
#include "ComStream.h"
#include "Library.h"
#include "SysUtils.h"
#include "ModuleLoader.h"
#include "XMLRequest.h"
#include "XMLTree.h"

namespace corvweb {

namespace {

// Said when the library or its session object fails the request.
const char* const SBridgeFailed = "Сервер приложений не может выполнить запрос";


}  // namespace

TModuleReply WebErrorReply(const AnsiString& message, bool smart) {
  TModuleReply reply;
  qrv::TXMLNodes tree(smart ? "Error" : "");
  if (smart) {
    tree.SetContent(message);
    plat::TStringStream raw;
    tree.SaveRawStream(&raw);
    reply.ContentType = "rawxml";
    reply.Body = raw.DataString();
  } else {
    tree.SetValue("error", message);
    reply.ContentType = "text";
    reply.Body = plat::AnsiToUtf8(tree.GetJSONString(0));
  }
  return reply;
}

TCorvaneBridge::TCorvaneBridge(AnsiString libraryFile) : FLibraryFile(std::move(libraryFile)) {}

TComPtr<qrv::ICorvaneSession> TCorvaneBridge::NewSession() {
  TComPtr<qrv::ICorvaneSession> session;
  const plat::HRESULT hr =
      qrv::CoCreateObjectFromFile(qrv::CLSID_CorvaneSession, qrv::ICorvaneSession::IID, FLibraryFile, session.PPV());
  if (plat::FAILED(hr) || !session) throw plat::Exception(AnsiString(SBridgeFailed) + ": " + FLibraryFile);
  // The lock covers just the flag, so creating a session object does not hold up callers of
  // Loaded.
  std::lock_guard<std::mutex> guard(FLock);
  FLoaded = true;
  return session;
}

TModuleReply TCorvaneBridge::Call(qrv::ICorvaneSession* session, const TModuleCall& call) {
  plat::TStringStream request(qrv::SessionRequestStream(call));
  plat::TStringStream answer;
  // soReference leaves the streams owned by this function; they are declared before the adapters
  // and so outlive them.
  TComPtr<plat::IStream> in(plat::Construct<plat::TStreamAdapter>(&request, plat::soReference));
  TComPtr<plat::IStream> out(plat::Construct<plat::TStreamAdapter>(&answer, plat::soReference));
  TModuleReply reply;
  try {
    // On false or an exception, whatever was already written to answer and ContentType is dropped
    // and a fresh error reply is built.
    if (session && session->ProcessRequest(in.Get(), out.Get(), reply.ContentType)) {
      reply.Body = answer.DataString();
      return reply;
    }
  } catch (const std::exception& e) {
    return WebErrorReply(AnsiString(SBridgeFailed) + ": " + e.what(), call.Smart);
  }
  return WebErrorReply(SBridgeFailed, call.Smart);
}

bool TCorvaneBridge::LoggedIn(qrv::ICorvaneSession* session) {
  qrv::TXMLNodes params;
  try {
    return session && session->GetSessionParams(qrv::NodeInterface(&params).Get()) && params.GetValue("Active") == "1";
  } catch (const std::exception&) {
    return false;
  }
}

bool TCorvaneBridge::Loaded() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLoaded;
}

void TCorvaneBridge::FinalizeProjects() {
  // Without this test the LoadLibrary below would load a library no request had used, merely to
  // finalize it.
  if (!Loaded()) return;
  using TFinalize = void (*)();
  auto finalize = reinterpret_cast<TFinalize>(plat::GetProcAddress(plat::LoadLibrary(FLibraryFile), "FinalizeProjects"));
  if (finalize) finalize();
}

}  // namespace corvweb
