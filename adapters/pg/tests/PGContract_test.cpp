// The adapter contract on PostgreSQL: each test gets a database of its own
// in the throwaway cluster, keyed by the test's temporary folder.
#include "AdapterContract.h"
#include "PGTestCluster.h"

namespace dbgate::testing {
namespace {


INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract,
                         ::testing::Values(TAdapterSetup{"PG", "DBGate_PG", &pgtest::Params}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace dbgate::testing
