/*
 * Packs one web request into a temporary node tree and returns the tree's raw-form bytes as a
 * string.
 */
#include "SessionRequest.h"

#include "Streams.h"
#include "XMLTree.h"

namespace qrv {

AnsiString SessionRequestStream(const TSessionRequest& request) {
  TXMLNodes input;
  input.SetValue("Module", request.Module);
  input.SetValue("Token", request.Token);
  input.SetValue("ContentType", request.ContentType);
  input.SetValue("Smart", request.Smart ? "1" : "0");
  input.SetValue("ClientAddress", request.ClientAddress);
  // Without parameters no "Params" child is created, and without content the tree's data stream is
  // not touched, so a reader must cope with either being absent.
  if (!request.Params.empty()) {
    TXMLNodes* params = input.NodeByName("Params", true);
    for (const auto& [name, value] : request.Params) params->SetValue(name, value);
  }
  if (!request.Content.empty())
    input.GetData()->WriteBuffer(request.Content.data(), static_cast<plat::Integer>(request.Content.size()));
  plat::TStringStream written;
  input.SaveRawStream(&written);
  return written.DataString();
}

}  // namespace qrv
