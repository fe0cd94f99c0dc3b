// The Russian sample programs of the library's corpus, each run the way
// "ablrun --lib" runs it (with the client's requests and the output texts
// in its JSON), from its source and from its saved image. This process's
// words are the library's from the first run on.
#include "AblSampleRun.h"
#include "StubHttpServer.h"

namespace {

using namespace qrv::abl::test;

const fs::path SampleFolder = QRV_BUILTINS_CORPUS;

class BuiltinSampleTest : public testing::TestWithParam<std::string> {};

TEST_P(BuiltinSampleTest, PrintsItsJson) { CheckSample(SampleFolder, GetParam(), {"--lib"}); }

INSTANTIATE_TEST_SUITE_P(Corpus, BuiltinSampleTest, testing::ValuesIn(SampleNames(SampleFolder)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BuiltinSampleCorpusTest, IsFoundAndEverySampleHasItsExpectedJson) { CheckCorpus(SampleFolder, 12); }

// The samples of loopback/ talk to a web server: each gets one of its own
// on the loopback address, whose address is its first argument.
TEST(BuiltinLoopbackSampleTest, ParallelRequestsPrintItsJson) {
  testnet::StubHttpServer server;
  server.On("/answer", testnet::TStubReply{.Body = "answer", .DelayMs = 50});
  CheckSample(SampleFolder / "loopback", "parallel_requests", {"--lib", "--param", "0:string=" + server.HostPort()});
}

}  // namespace
