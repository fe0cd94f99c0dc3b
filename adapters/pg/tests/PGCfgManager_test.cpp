// The configuration query manager suite on PostgreSQL, through DBGate_PG
// loaded by its driver name.
#include "CfgManagerSuite.h"
#include "PGTestCluster.h"

namespace {

cfgtest::TParamList PGParams(const std::string& folder) { return pgtest::Params(folder); }

INSTANTIATE_TEST_SUITE_P(Drivers, CfgManager, ::testing::Values(cfgtest::TManagerSetup{"PG", &PGParams}),
                         [](const auto& info) { return std::string(info.param.Driver); });

}  // namespace
