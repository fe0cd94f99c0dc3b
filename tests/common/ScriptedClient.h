// Plays the user's client from a script of replies, for tests and for the
// test host of the script language: every request a session sends to its
// client is recorded (module, token, parameters) and answered by the first
// unused reply of the script for that module and token; a request with no
// reply left is not answered. Needs no test framework.
//
// Script lines: "Module/Token: Name=Value, Name=Value" ("Token: ..."
// matches any module); the values (comma text, quotes for values with
// commas or blanks) become the request's "Result" node. Blank lines and
// lines starting with "#" are skipped.
#pragma once
#include "AnsiStrings.h"
#include "FakeClientSession.h"

#include <string>
#include <utility>
#include <vector>

namespace qrvtest {

class TScriptedClient {
 public:
  using TValues = std::vector<std::pair<AnsiString, AnsiString>>;
  struct TRequest {
    AnsiString Module;
    AnsiString Token;
    TValues Params;
  };

  // False, with the line in error, for a line without ":" or token.
  bool Load(const AnsiString& script, AnsiString& error) {
    size_t start = 0;
    while (start <= script.size()) {
      size_t end = script.find_first_of("\r\n", start);
      if (end == AnsiString::npos) end = script.size();
      const AnsiString line = Trimmed(script.substr(start, end - start));
      start = end + 1;
      if (line.empty() || line[0] == '#') continue;
      const size_t colon = line.find(':');
      AnsiString head = Trimmed(line.substr(0, colon == AnsiString::npos ? 0 : colon));
      if (colon == AnsiString::npos || head.empty()) {
        error = line;
        return false;
      }
      const size_t slash = head.find('/');
      TReply reply;
      if (slash != AnsiString::npos) reply.Module = Trimmed(head.substr(0, slash));
      reply.Token = Trimmed(head.substr(slash == AnsiString::npos ? 0 : slash + 1));
      reply.Values = Pairs(Trimmed(line.substr(colon + 1)));
      FReplies.push_back(std::move(reply));
    }
    return true;
  }
  void AddReply(const AnsiString& module, const AnsiString& token, TValues values) {
    FReplies.push_back({module, token, std::move(values), false});
  }

  void AttachTo(TFakeClientSession& session) {
    session.OnClientRequest = [this](qrv::IXMLRequest* request) { return Answer(request); };
  }

  bool Answer(qrv::IXMLRequest* request) {
    TRequest seen{request->Get_Module(), request->Get_Token(), Pairs(request->Get_ParamString())};
    FRequests.push_back(seen);
    for (TReply& reply : FReplies) {
      if (reply.Used || reply.Token != seen.Token || (!reply.Module.empty() && reply.Module != seen.Module)) continue;
      reply.Used = true;
      const plat::TComPtr<qrv::IXMLNodes> result = request->ItemByName("Result", -1);
      for (const auto& [name, value] : reply.Values) result->Set_Value(name, value);
      return true;
    }
    return false;
  }

  const std::vector<TRequest>& Requests() const { return FRequests; }

 private:
  struct TReply {
    AnsiString Module;
    AnsiString Token;
    TValues Values;
    bool Used = false;
  };

  static AnsiString Trimmed(const AnsiString& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == AnsiString::npos) return AnsiString();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  }
  static TValues Pairs(const AnsiString& commaText) {
    qrv::TAnsiStrings list;
    list.SetCommaText(commaText);
    TValues values;
    for (Integer i = 0; i < list.Count(); ++i) {
      const AnsiString item = list.Get(i);
      const size_t eq = item.find('=');
      values.emplace_back(item.substr(0, eq), eq == AnsiString::npos ? AnsiString() : item.substr(eq + 1));
    }
    return values;
  }

  std::vector<TReply> FReplies;
  std::vector<TRequest> FRequests;
};

}  // namespace qrvtest
