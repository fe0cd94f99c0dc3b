#include "ClientContext.h"

#include "CodePage.h"
#include "Files.h"
#include "XMLRequest.h"

#include <memory>

namespace qrv {

Integer TClientContext::GetUserAccount() {
  TComPtr<IUserConfig> config;
  return CheckInterface(config) ? config->GetUserAccount(Session()) : 0;
}

Integer TClientContext::GetUserNameID() {
  TComPtr<IUserConfig> config;
  return CheckInterface(config) ? config->GetAccountValue(GetUserAccount(), 4) : 0;
}

Integer TClientContext::GetObjectRights(Integer objType) {
  TComPtr<IUserConfig> config;
  return CheckInterface(config) ? config->GetObjectRights(Session(), GetUserNameID(), objType, 0) : 0;
}

namespace {

struct TRequestDeleter {
  void operator()(TXMLRequest* request) const { plat::Free(request); }
};

std::unique_ptr<TXMLRequest, TRequestDeleter> NewClientRequest(const char* token, const UnicodeString& fileName) {
  std::unique_ptr<TXMLRequest, TRequestDeleter> request(plat::Construct<TXMLRequest>());
  request->Set_Module("Client");
  request->Set_Token(token);
  request->Set_Param("FileName", plat::UnicodeToAnsi(fileName));
  return request;
}

}  // namespace

TClientStream::TClientStream(const UnicodeString& fileName, Integer mode, TSessionContext* context)
    : FContext(context) {
  if (fileName.empty()) return;
  if (mode != csmCreate) LoadFromClientFile(fileName, context, 0);
  if (mode == csmRead) return;
  FFileName = fileName;
  FModified = mode == csmCreate;
}

void TClientStream::BeforeDestruction() {
  if (!FFileName.empty() && FModified) {
    FModified = false;
    SaveToClientFile(FFileName, FContext);
  }
  TProjectStream::BeforeDestruction();
}

TClientStream::~TClientStream() {
  if (FFileName.empty() || !FModified) return;
  FModified = false;
  try {
    SaveToClientFile(FFileName, FContext);
  } catch (...) {
    // A destructor cannot report it; Free would have.
  }
}

void TClientStream::LoadFromClientFile(const UnicodeString& fileName, TSessionContext* context, Integer maxSizeMb) {
  if (context) {
    Clear();
    auto request = NewClientRequest("GetFileStream", fileName);
    request->Set_IntPrm("Size", maxSizeMb);
    TXMLNodes* result = request->HandleClientRequest(context->Session());
    if (result && result->HasData()) {
      plat::TMemoryStream* data = result->Data();
      data->SetPosition(0);
      CopyFrom(data, data->Size());
    }
  } else {
    const AnsiString localName = plat::UnicodeToAnsi(fileName);
    if (plat::FileExists(localName)) LoadFromFile(localName);
  }
  SetPosition(0);
}

void TClientStream::SaveToClientFile(const UnicodeString& fileName, TSessionContext* context) {
  if (context) {
    auto request = NewClientRequest("PutFileStream", fileName);
    plat::TMemoryStream* data = request->Data();
    SetPosition(0);
    data->CopyFrom(this, Size());
    request->HandleClientRequest(context->Session());
  } else {
    SaveToFile(plat::UnicodeToAnsi(fileName));
  }
  SetPosition(0);
}

}  // namespace qrv
