// The session object the web server makes per web client (class
// CLSID_CorvaneSession): it turns a request stream into a request tree,
// runs it in the client session of its identifier and writes the reply.
#pragma once
#include "ClientSession.h"
#include "SrvSettings.h"

namespace corvsrv {

class TCorvaneSession : public plat::TInterfaced<plat::TComObject, qrv::ICorvaneSession> {
 public:
  using TInterfaced::TInterfaced;
  ~TCorvaneSession() override;

  // ---- ICorvaneSession
  WordBool ProcessRequest(plat::IStream* request, plat::IStream* reply, AnsiString& contentType) override;
  AnsiString GetSessionID() override;
  WordBool SetSessionID(const AnsiString& sessionID) override;
  WordBool GetSessionParams(qrv::IXMLNodes* nodes) override;

 protected:
  // Answers IClientSession with the client session behind the object.
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override;

 private:
  // The client session for a request: the desktop key's session when the
  // request names one, else the bound one while it lives, else a new one.
  TComPtr<TClientSession> SessionFor(const AnsiString& licGUID);
  void Bind(const TComPtr<TClientSession>& session);

  std::mutex FLock;
  TComPtr<TClientSession> FSession;
};

// Builds the request tree of a request stream's tree (see ICorvaneSession),
// without its posted content; the caller frees it.
qrv::TXMLRequest* BuildRequest(qrv::TXMLNodes& input);
// Adds the posted content of the stream's tree to the request: a browser's
// JSON or XML parsed into the raw form, anything else as it came.
void AttachPostedContent(qrv::TXMLNodes& input, qrv::TXMLRequest* request);
// The reply that carries a suspended request thread's tree to the client:
// the tree named "ClientRequest", with its "RequestID" to answer with.
AnsiString BuildClientRequestReply(qrv::IXMLRequest* asked, bool smart, AnsiString& contentType);
// Runs a request on the caller's thread, or in a request thread when it asks
// for one ("RequestThread=1") or answers one ("project~resume"), and answers
// the reply.
AnsiString RunAndReply(TClientSession* session, std::unique_ptr<qrv::TXMLRequest, TNodesFree>& request, bool smart,
                       AnsiString& contentType);
// The reply of a request that ran: the raw tree of its "Result" (or
// "Error") for the desktop client, else JSON, or XML when asked, in UTF-8.
AnsiString BuildReply(qrv::TXMLRequest* request, bool smart, AnsiString& contentType);

}  // namespace corvsrv
