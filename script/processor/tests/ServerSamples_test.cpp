// The library's samples that need what only the script module gives: a
// progress dialog the client draws, stored and common programs, the program
// manager. Each NAME.abl with a NAME.json beside it runs as a stored program
// of a session whose client records every request; the other programs of
// the folder are stored first, under their file names as titles, for the
// samples to call. The JSON holds the result and the client's requests.
#include "AblJson.h"
#include "AblSampleRun.h"
#include "RunnerFixture.h"
#include "ScriptedClient.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace runnertest;
using qrv::abl::JsonText;
namespace fs = std::filesystem;

const fs::path ServerSamples = QRV_SERVER_SAMPLES;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasJson(const std::string& name) { return fs::exists(ServerSamples / (name + ".json")); }

std::string RequestJson(const qrvtest::TScriptedClient::TRequest& request) {
  std::string out = "{\"request\": " + JsonText(request.Module + "/" + request.Token) + ", \"params\": {";
  for (size_t i = 0; i < request.Params.size(); ++i) {
    const auto& [name, value] = request.Params[i];
    // A stop identity is new on every run.
    out += (i ? ", " : "") + JsonText(name) + ": " + JsonText(name == "Path" ? AnsiString("<path>") : value);
  }
  return out + "}}";
}

class ServerSampleTest : public TSessionFixture, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // In name order, so that each gets the same key every time.
    for (const std::string& name : qrv::abl::test::SampleNames(ServerSamples)) {
      if (HasJson(name)) continue;
      const Integer id = AddProgram(name, "");
      Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", FileText(ServerSamples / (name + ".abl")));
      // Compiled now, so that a common one is known by its name.
      ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id)) << name;
    }
  }
};

TEST_P(ServerSampleTest, PrintsItsJson) {
  qrvtest::TScriptedClient client;
  TComPtr<TRunnerSession> session = RunnerSession("samples", true);
  client.AttachTo(*session);
  TContextUse context = Context(session.Get());
  const Integer id = AddProgram(GetParam(), "");
  Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", FileText(ServerSamples / (GetParam() + ".abl")));
  TVariant params = TVariant::Null();
  std::string json;
  try {
    json = "{\"result\": " + JsonText(context->ExecABLProgram(id, params).AsString());
  } catch (const plat::Exception& e) {
    json = "{\"error\": " + JsonText(e.Message());
  }
  json += ", \"client\": [";
  for (size_t i = 0; i < client.Requests().size(); ++i) json += (i ? ", " : "") + RequestJson(client.Requests()[i]);
  json += "]}";
  EXPECT_EQ(qrv::abl::test::TrimmedText(ServerSamples / (GetParam() + ".json")), json);
}

// The samples with the JSON they print; the other programs are theirs to call.
std::vector<std::string> PrintingSamples() {
  std::vector<std::string> names = qrv::abl::test::SampleNames(ServerSamples);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return !HasJson(name); }),
              names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ServerSampleTest, testing::ValuesIn(PrintingSamples()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
