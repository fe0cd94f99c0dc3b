#include "mSQLGate.h"

#include "CfgQueryManager.h"
#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "DBGateTexts.h"
#include "DBTypes.h"
#include "XMLRequest.h"

#include <cctype>

namespace dbgate {

const char* const PackedContentType = "application/octet-stream";

namespace {

AnsiString FirstWord(const AnsiString& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  size_t end = at;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  return plat::AnsiLowerCase(text.substr(at, end - at));
}

// The posted "query" node: the request's data in the raw form.
void ReadQuery(qrv::IXMLRequest* request, qrv::TXMLNodes& query) {
  plat::TMemoryStream* data = request->Get_Handle()->DataOrNull();
  if (!data || data->Size() == 0) throw qrv::EWorkFlowError(SNoQueryNode);
  data->SetPosition(0);
  query.LoadRawStream(data);
  if (!plat::AnsiSameText(query.Name(), "query")) throw qrv::EWorkFlowError(SNoQueryNode);
}

// How long one statement may run unless [Server] SelectTimeoutMs says
// otherwise: a recursive query can hold a worker for as long as it likes.
constexpr Integer DefaultSelectTimeoutMs = 5000;

Integer SelectTimeoutMs(qrv::IClientSession* session) {
  const Integer value =
      plat::StrToIntDef(session->GetServerSetting("Server", "SelectTimeoutMs", AnsiString()), DefaultSelectTimeoutMs);
  return value > 0 ? value : DefaultSelectTimeoutMs;
}

}  // namespace

bool IsSingleSelect(const AnsiString& text) {
  const AnsiString word = FirstWord(text);
  if (word != "select" && word != "with") return false;
  const size_t semicolon = text.find(';');
  if (semicolon == AnsiString::npos) return true;
  for (size_t i = semicolon + 1; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

TpmSQLGate::TpmSQLGate(plat::TComponent* owner) : TElementImpl(owner) {
  SetOptions({});
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

bool TpmSQLGate::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!plat::AnsiSameText(request->Get_Token(), "select")) return false;
  Select(session, request);
  return true;
}

void TpmSQLGate::Select(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!session || !session->GetConfigEnabled()) throw qrv::EWorkFlowError(SConfigRightOnly);
  qrv::TXMLNodes query;
  ReadQuery(request, query);
  AnsiString sql = query.Content();
  while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';')) sql.pop_back();
  if (!IsSingleSelect(sql)) throw qrv::EWorkFlowError(SSelectOnly);
  const Integer serverID = plat::StrToIntDef(query.GetValue("ServerID"), 0);
  TComPtr<qrv::IDataServer> server;
  TComPtr<qrv::IQueryManager> itf;
  if (CheckInterface(server)) server->GetQueryManager(itf, serverID);
  auto* manager = dynamic_cast<TCfgQueryManager*>(itf.Get());
  if (!manager || !manager->Connected()) throw qrv::EWorkFlowError(SNoConnection + std::to_string(serverID));
  TQueryPtr dataSet = manager->NewQuery();
  if (!dataSet) plat::DatabaseError(SNoConnection + std::to_string(serverID));
  manager->SetQuerySQL(dataSet.get(), sql);
  // The text only looks like a select: the engine itself must hold it to
  // reading (a "with" may end in a delete), whether or not the connection
  // works in transactions, and within the time bound.
  if (!dataSet->SetStatementGuard({true, SelectTimeoutMs(session)})) throw qrv::EWorkFlowError(SSelectUnguarded);
  qrv::TXMLNodes* result = request->Get_Handle()->NodeByName("Result", true);
  dataSet->Open();
  qrv::PackData(dataSet.get(), result->GetData());
  dataSet->Close();
  result->SetValue("DataContentType", PackedContentType);
}

}  // namespace dbgate
