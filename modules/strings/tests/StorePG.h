// A store fixture whose two databases are PostgreSQL databases of the
// throwaway cluster (one pair per test, named after the test) in place of
// the SQLite files; for the modules' cases in the cluster's test program.
#pragma once
#include "PGTestCluster.h"
#include "StoreFixture.h"

namespace storetest {

template <class Base>
class TOnPostgres : public Base {
 protected:
  // prefix names the databases: prefix_sys_<test> and prefix_cfg_<test>.
  explicit TOnPostgres(std::string prefix) : FPrefix(std::move(prefix)) {}

  void SetUp() override {
    Base::SetUp();
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The data server lets go of the SQLite connections before they go.
    dbgate::TCfgQueryManagerPtr system(ConnectPG(FPrefix + "_sys_" + test));
    dbgate::TCfgQueryManagerPtr config(ConnectPG(FPrefix + "_cfg_" + test));
    this->Server->Servers[0] = system.get();
    this->Server->Servers[1] = config.get();
    this->System = std::move(system);
    this->Config = std::move(config);
  }

 private:
  static dbgate::TCfgQueryManager* ConnectPG(const std::string& key) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }

  std::string FPrefix;
};

}  // namespace storetest
