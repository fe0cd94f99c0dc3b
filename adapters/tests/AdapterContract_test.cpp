// The adapter contract on the embedded SQLite adapter.
#include "AdapterContract.h"

namespace dbgate::testing {
namespace {

// Commits wait for no disk flush here: thousands of them run in these tests.
TParamList SQLiteParams(const std::string& folder) {
  return {{"DataBase", folder + "main.db"}, {"Synchronous", "NORMAL"}};
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract,
                         ::testing::Values(TAdapterSetup{"SQLite", "DBGate_SQLite", &SQLiteParams}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace dbgate::testing
