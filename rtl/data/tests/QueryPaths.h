// The two ways the data layer's tests reach SQLite: the test stand-in of the
// query manager, and the production path (the configuration query manager
// over the DBGate_SQLite adapter library). Suites run on both; the stand-in
// stays the only path where a test injects failures it cannot stage on the
// real one. Checks read the database through a connection of their own, so
// both paths are judged by the same SQL.
#pragma once
#include "CfgQueryManager.h"
#include "SQLiteQueryManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace qrvtest {

enum class TQueryPath { StandIn, Adapter };

inline std::string QueryPathName(const testing::TestParamInfo<TQueryPath>& info) {
  return info.param == TQueryPath::StandIn ? "StandIn" : "Adapter";
}

#define QRV_ON_BOTH_QUERY_PATHS(Suite)                                                                       \
  INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                                      \
                           testing::Values(qrvtest::TQueryPath::StandIn, qrvtest::TQueryPath::Adapter), \
                           qrvtest::QueryPathName)

// One database file reached on one path.
class TTestDatabase {
 public:
  // options: the stand-in's option bits; the adapter has its own.
  TTestDatabase(TQueryPath path, const std::string& fileName, Integer options = 0) : FPath(path) {
    if (path == TQueryPath::StandIn) {
      FStandIn = CreateSQLiteQueryManager(fileName, options);
    } else {
      FAdapter.reset(dbgate::LoadQueryManager("SQLite"));
      FAdapter->SetDBParams("DataBase", fileName);
      FAdapter->SetConnected(plat::WordTrue);
      FAdapter->SetOnSynchBook([this](const char* module, const char* book, Integer key, Integer status, Integer,
                                      plat::WordBool order) {
        std::lock_guard<std::mutex> lock(FNoticeLock);
        FNotices.push_back({module, book, key, status, order != 0});
      });
    }
    FCheck = FStandIn ? FStandIn : CreateSQLiteQueryManager(fileName, 0);
  }

  TQueryPath Path() const { return FPath; }
  qrv::IQueryManager* Manager() const {
    return FStandIn ? static_cast<qrv::IQueryManager*>(FStandIn.Get()) : FAdapter.get();
  }
  dbgate::TCfgQueryManager* Adapter() const { return FAdapter.get(); }
  TSQLiteQueryManager* StandIn() const { return FStandIn.Get(); }
  // Reads and statements of the checks, on a connection of their own.
  AnsiString Scalar(const AnsiString& sql) { return FCheck->Scalar(sql); }
  void Exec(const std::string& sql) { FCheck->Connection()->Exec(sql); }
  // The change notices the connection received.
  std::vector<TSynchNotice> Notices() {
    if (FStandIn) return FStandIn->Notices();
    std::lock_guard<std::mutex> lock(FNoticeLock);
    return FNotices;
  }

 private:
  TQueryPath FPath = TQueryPath::StandIn;
  plat::TComPtr<TSQLiteQueryManager> FStandIn;
  dbgate::TCfgQueryManagerPtr FAdapter;
  plat::TComPtr<TSQLiteQueryManager> FCheck;
  std::mutex FNoticeLock;
  std::vector<TSynchNotice> FNotices;
};

}  // namespace qrvtest
