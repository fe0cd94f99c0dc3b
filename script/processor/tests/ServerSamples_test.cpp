// The library's samples that need what only the script module gives: a
// progress dialog the client draws, stored and common programs, the program
// manager. Each NAME.abl with a NAME.json beside it runs as a stored program
// of a session whose client records every request; the other programs of
// the folder are stored first, under their file names as titles, for the
// samples to call. The JSON holds the result and the client's requests.
#include "RunnerFixture.h"
#include "ScriptedClient.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace runnertest;
namespace fs = std::filesystem;

const fs::path ServerSamples = fs::path(__FILE__).parent_path() / "../../builtins/corpus/server";

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// A JSON string of a text in the system's code page.
std::string JsonString(const AnsiString& text) {
  std::string out = "\"";
  for (const char c : plat::AnsiToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string RequestJson(const qrvtest::TScriptedClient::TRequest& request) {
  std::string out = "{\"request\": " + JsonString(request.Module + "/" + request.Token) + ", \"params\": {";
  for (size_t i = 0; i < request.Params.size(); ++i) {
    const auto& [name, value] = request.Params[i];
    // A stop identity is new on every run.
    out += (i ? ", " : "") + JsonString(name) + ": " + JsonString(name == "Path" ? AnsiString("<path>") : value);
  }
  return out + "}}";
}

class ServerSampleTest : public TSessionFixture, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // In name order, so that each gets the same key every time.
    std::vector<fs::path> companions;
    for (const auto& entry : fs::directory_iterator(ServerSamples)) {
      const fs::path& path = entry.path();
      if (path.extension() == ".abl" && !fs::exists(fs::path(path).replace_extension(".json")))
        companions.push_back(path);
    }
    std::sort(companions.begin(), companions.end());
    for (const fs::path& path : companions) {
      const Integer id = AddProgram(path.stem().string(), "");
      Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", FileText(path));
      // Compiled now, so that a common one is known by its name.
      ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id)) << path;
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
    json = "{\"result\": " + JsonString(context->ExecABLProgram(id, params).AsString());
  } catch (const plat::Exception& e) {
    json = "{\"error\": " + JsonString(e.Message());
  }
  json += ", \"client\": [";
  for (size_t i = 0; i < client.Requests().size(); ++i) json += (i ? ", " : "") + RequestJson(client.Requests()[i]);
  json += "]}";
  EXPECT_EQ(Trimmed(FileText(ServerSamples / (GetParam() + ".json"))), json);
}

std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ServerSamples))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ServerSampleTest, testing::ValuesIn(SampleNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
