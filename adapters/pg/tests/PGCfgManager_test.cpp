// The configuration query manager suite on PostgreSQL, through DBGate_PG
// loaded by its driver name.
#include "CfgManagerSuite.h"
#include "PGTestCluster.h"

namespace {


INSTANTIATE_TEST_SUITE_P(Drivers, CfgManager, ::testing::Values(cfgtest::TManagerSetup{"PG", &pgtest::Params}),
                         [](const auto& info) { return std::string(info.param.Driver); });

}  // namespace
