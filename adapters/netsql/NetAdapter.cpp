/*
 * Turns the opening of a dataset into one HTTP exchange with another server. DoBeforeOpen asks
 * FetchInto for the rows. FetchInto has BuildRequest write the POST from the statement and the
 * stored parameters, sends it, and lets CheckPacked decide whether the reply can be read as rows.
 * Parameters are shared by these calls and kept under FParamLock. A failure surfaces as a database
 * error before the query is given its new stream.
 */
#include "NetAdapter.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "TCPTools.h"
#include "XMLTree.h"
#include "XMLTreeJson.h"

namespace dbgate {

TDataBaseAdapter* NewAdapter() { return plat::Construct<TNetAdapter>(); }

namespace {

const char* const SessionParam = "SessionID";
const char* const SessionCookie = "QrvSessID";

// Parameters that never leave this process in the request body.
bool IsWithheld(const AnsiString& name) {
  // The password test is a substring match in any case, so "DBPassword2" is withheld too. The
  // session key must match as a whole name.
  return plat::AnsiLowerCase(name).find("password") != AnsiString::npos || plat::AnsiSameText(name, SessionParam);
}

// A cookie value is sent only when it cannot end the header line.
bool IsCookieValue(const AnsiString& value) {
  // Line breaks, spaces and semicolons all fail this test. The cast matters because isalnum is
  // undefined for negative char values.
  for (char c : value)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return !value.empty();
}

// The message of an error reply of the other server (a JSON object with
// "error"), else empty.
AnsiString RemoteError(const AnsiString& body) {
  // Only the first character is looked at before parsing, so a body that starts with a space or
  // with plain text gives no message.
  if (body.empty() || body[0] != '{') return AnsiString();
  try {
    qrv::TXMLNodes reply;
    plat::TStringStream stream(plat::Utf8ToAnsi(body));
    reply.LoadJSONNodes(&stream, qrv::joIntoNode);
    return reply.GetValue("error");
  } catch (const std::exception&) {
    // Broken JSON is not an error of its own here: CheckPacked still raises its general message,
    // only without the server's text.
    return AnsiString();
  }
}

// Reads from the start whatever the current position is, and leaves the position at the end.
AnsiString StreamText(plat::TStream* stream) {
  AnsiString text(static_cast<size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  return text;
}

// A reply body is a packed dataset or nothing at all.
void CheckPacked(plat::TStream* body, const AnsiString& address) {
  // An empty body passes, and the query then opens with no fields and no rows.
  if (body->Size() == 0) return;
  // The size is compared first so that a short reply, such as a brief error text, is never read as
  // a full header.
  bool packed = body->Size() >= qrv::PackedHeaderSize;
  if (packed) {
    plat::Byte head[qrv::PackedHeaderSize];
    body->SetPosition(0);
    body->ReadBuffer(head, qrv::PackedHeaderSize);
    // The signature is the four bytes at offsets 16 to 19, low byte first.
    packed = plat::LoadLE32(head + 16) == qrv::PackedSignature;
  }
  if (packed) return;
  const AnsiString remote = RemoteError(StreamText(body));
  plat::DatabaseError("Сервер " + address + " не вернул данные запроса" + (remote.empty() ? "" : ": " + remote));
}

}  // namespace

// ---------------------------------------------------------------- queries

void TNetQuery::DoBeforeOpen() {
  TTransporter::DoBeforeOpen();
  if (!FAdapter) plat::DatabaseError("Запрос сетевого адаптера без адаптера");
  // The unique_ptr owns the body until release(), so an error raised by FetchInto frees it and
  // leaves the query's present stream alone.
  auto body = std::make_unique<plat::TMemoryStream>();
  FAdapter->FetchInto(FSQL, body.get());
  body->SetPosition(0);
  SetStream(nullptr);
  SetFreeStreamAfterClose(true);
  // release() gives up ownership, so the free-after-close flag has to be set by this point.
  SetStream(body.release());
}

// ---------------------------------------------------------------- adapter

TNetAdapter::TNetAdapter() : FParams(std::make_unique<qrv::TAnsiStrings>()) {}

TNetAdapter::~TNetAdapter() = default;

AnsiString TNetAdapter::GetParam(const AnsiString& Name) {
  plat::TCriticalSectionGuard guard(FParamLock);
  // An empty stored value counts as unset: the name is then looked up by the inherited method.
  const AnsiString value = FParams->Values(Name);
  return value.empty() ? TDataBaseAdapter::GetParam(Name) : value;
}

void TNetAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  {
    // The inner block ends the lock before the inherited SetParam runs.
    plat::TCriticalSectionGuard guard(FParamLock);
    FParams->SetValue(Name, Value);
  }
  TDataBaseAdapter::SetParam(Name, Value);
}

TCustomConnection* TNetAdapter::NewConnection() {
  auto* connection = plat::Construct<TNetConnection>();
  connection->SetAdapter(this);
  return connection;
}

void TNetAdapter::SetupConnection(TCustomConnection* Connection) {
  auto* net = dynamic_cast<TNetConnection*>(Connection);
  if (!net) plat::DatabaseError("Not a connection of the network adapter");
  net->SetAdapter(this);
}

TNetQuery* TNetAdapter::CheckQuery(TDataSet* Query) const {
  auto* query = dynamic_cast<TNetQuery*>(Query);
  // A null query fails here as well, because the cast yields null. A query made by another
  // instance of this adapter is refused too.
  if (!query || query->Adapter() != this) plat::DatabaseError("Not a query of this database adapter");
  return query;
}

TDataSet* TNetAdapter::CreateQuery() {
  auto* query = plat::Construct<TNetQuery>();
  query->SetAdapter(this);
  return query;
}

AnsiString TNetAdapter::GetQuerySQL(TDataSet* Query) { return CheckQuery(Query)->SQL(); }

void TNetAdapter::SetQuerySQL(TDataSet* Query, const AnsiString& SQL) { CheckQuery(Query)->SetSQL(SQL); }

AnsiString TNetAdapter::BuildRequest(const AnsiString& sql) {
  qrv::TXMLNodes query("query");
  AnsiString address;
  AnsiString session;
  {
    // Address, session and attributes are read under one lock, so a SetParam from another thread
    // cannot fall between them.
    plat::TCriticalSectionGuard guard(FParamLock);
    address = FParams->Values("Address");
    session = FParams->Values(SessionParam);
    for (Integer i = 0; i < FParams->Count(); ++i) {
      const AnsiString name = FParams->Names(i);
      if (!IsWithheld(name)) query.SetValue(name, FParams->ValueFromIndex(i));
    }
  }
  if (address.empty()) plat::DatabaseError("Не задан адрес сервера сетевого адаптера (Address)");
  query.SetContent(sql);
  AnsiString body;
  bool inUTF8 = false;
  query.SaveXMLNodes(body, inUTF8, 0, false);
  AnsiString head = "POST /sql~select HTTP/1.0\r\nHost: " + address + "\r\nContent-type: text/xml\r\n";
  if (IsCookieValue(session)) head += AnsiString("Cookie: ") + SessionCookie + "=" + session + "\r\n";
  // The length is taken from the serialized text, after escaping, not from the statement itself.
  return head + "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void TNetAdapter::FetchInto(const AnsiString& sql, plat::TStream* into) {
  const AnsiString request = BuildRequest(sql);
  const AnsiString address = GetParam("Address");
  const size_t colon = address.find(':');
  const AnsiString host = address.substr(0, colon);
  const AnsiString portText = colon == AnsiString::npos ? AnsiString() : address.substr(colon + 1);
  // "host" and "host:" both give port 80, "host:8080" gives 8080, and "host:abc" gives -1, which
  // the range check below refuses.
  const Integer port = portText.empty() ? 80 : plat::StrToIntDef(portText, -1);
  if (host.empty() || port <= 0 || port > 65535) plat::DatabaseError("Неверный адрес сервера: " + address);
  // The head and the body go out as one block; the reply replaces them.
  const size_t headEnd = request.find("\r\n\r\n") + 4;
  // The caller's stream serves twice: it holds the request body for sending and then receives the
  // reply.
  into->SetSize(0);
  into->WriteBuffer(request.data() + headEnd, static_cast<Integer>(request.size() - headEnd));
  qrv::TTCPResult result(into);
  plat::SOCKET socket = plat::INVALID_SOCKET;
  if (qrv::OpenClientSocket(socket, host, static_cast<plat::Word>(port), &result))
    qrv::ExecuteTCPRequest(socket, request.substr(0, headEnd), &result, NetQueryTimeOut);
  qrv::CloseClientSocket(socket);
  // A peer that closes without answering leaves neither a status nor a message, so a general text
  // is put in to make the check below raise.
  if (result.Status() == 0 && result.ErrorMessage().empty()) result.SetErrorMessage(qrv::SServerUnavailable);
  if (!result.ErrorMessage().empty()) {
    // Emptied so that the caller is not left with the request body or part of a reply.
    into->SetSize(0);
    plat::DatabaseError("Сервер " + address + ": " + result.ErrorMessage());
  }
  CheckPacked(into, address);
}

}  // namespace dbgate
