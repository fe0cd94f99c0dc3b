// The store fixture's two databases in the throwaway PostgreSQL cluster: a
// fixture F derived as TOnPostgres<F> runs its tests on databases of their
// own there, through the configuration query manager and DBGate_PG.
#pragma once
#include "PGTestCluster.h"
#include "StoreFixture.h"

namespace storetest {

inline dbgate::TCfgQueryManager* ConnectPG(const std::string& key) {
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
  for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
  manager->SetConnected(plat::WordTrue);
  return manager.release();
}

template <class Fixture>
class TOnPostgres : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    // The data server lets go of the SQLite connections before they go.
    dbgate::TCfgQueryManagerPtr system(ConnectPG(test + ".system")), config(ConnectPG(test + ".config"));
    this->Server->Servers[0] = system.get();
    this->Server->Servers[1] = config.get();
    this->System = std::move(system);
    this->Config = std::move(config);
  }
};

}  // namespace storetest
