#include "PGTestCluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace pgtest {

namespace {

std::string InfoFile() {
  if (const char* file = std::getenv("QRV_PG_CLUSTER")) return file;
  return QRV_PG_CLUSTER_FILE;
}

TClusterInfo* LoadCluster() {
  std::ifstream in(InfoFile());
  if (!in) return nullptr;
  auto* info = new TClusterInfo;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "PGHOST_ADDR") info->Host = value;
    if (key == "PGPORT_NUMBER") info->Port = value;
    if (key == "PGUSER_NAME") info->User = value;
  }
  if (info->Host.empty() || info->Port.empty()) {
    delete info;
    return nullptr;
  }
  return info;
}

std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string ConnInfoOf(const std::string& dbname) {
  const TClusterInfo* cluster = Cluster();
  if (!cluster) throw std::runtime_error("no PostgreSQL cluster runs for the tests");
  return "host=" + Quoted(cluster->Host) + " port=" + Quoted(cluster->Port) + " user=" + Quoted(cluster->User) +
         " dbname=" + Quoted(dbname);
}

// A connection to the maintenance database for creating and dropping the
// tests' databases.
class TMaintenance {
 public:
  TMaintenance() : FConn(PQconnectdb(ConnInfoOf("postgres").c_str()), &PQfinish) {
    PQsetNoticeProcessor(FConn.get(), [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    if (PQstatus(FConn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(FConn.get()));
  }
  void Exec(const std::string& sql) {
    PGresult* result = PQexec(FConn.get(), sql.c_str());
    const std::string error = PQresultStatus(result) == PGRES_COMMAND_OK ? "" : PQresultErrorMessage(result);
    PQclear(result);
    if (!error.empty()) throw std::runtime_error(sql + ": " + error);
  }
  // Copying the template's files takes a fraction of the time of writing
  // every page of it to the log, the default of newer servers; the
  // checkpoints a file copy needs are short on a cluster without fsync.
  std::string CreateStatement(const std::string& name) const {
    std::string sql = "create database " + name + " template template0 encoding 'UTF8'";
    if (PQserverVersion(FConn.get()) >= 150000) sql += " strategy file_copy";
    return sql;
  }

 private:
  std::unique_ptr<PGconn, decltype(&PQfinish)> FConn;
};

void DropRole(const std::string& role) {
  try {
    TMaintenance().Exec("drop role if exists " + role);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

// A text as an SQL literal (standard strings: only quotes are doubled).
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Drops the databases, several at a time: each drop waits for a
// checkpoint, and drops that wait together share one.
void DropAll(const std::vector<std::string>& names) {
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  auto report = [&](const std::exception& e) {
    std::lock_guard guard(errorLock);
    std::fprintf(stderr, "%s\n", e.what());
  };
  auto worker = [&] {
    try {
      TMaintenance maintenance;
      for (size_t i = next++; i < names.size(); i = next++) {
        try {
          maintenance.Exec("drop database if exists " + names[i] + " with (force)");
        } catch (const std::exception& e) {
          report(e);
        }
      }
    } catch (const std::exception& e) {
      report(e);
    }
  };
  std::vector<std::thread> workers;
  for (size_t i = 0; i < std::min<size_t>(names.size(), 8); ++i) workers.emplace_back(worker);
  for (std::thread& thread : workers) thread.join();
}

struct TDatabases {
  std::mutex Lock;
  std::map<std::string, std::string> ByKey;
  std::map<std::string, std::string> RolesByKey;
};

TDatabases& Databases() {
  static TDatabases databases;
  return databases;
}

// The cluster's name for what this process calls key: databases and roles
// belong to the whole cluster, and with one CTest test per case several
// processes of one test program run at once with the same keys, so the
// process is part of the name (the cluster goes with the build's test run,
// so a name an interrupted run left behind is never met again).
std::string ClusterName(const char* prefix, const std::string& key) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%016zx_%d", prefix, std::hash<std::string>()(key), static_cast<int>(getpid()));
  return name;
}

class TClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Cluster()) return;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") {
      // Ended here, so that no test prints a skip that would count for a
      // pass: under CI these tests must run.
      std::fprintf(stderr, "no PostgreSQL cluster runs for the tests (%s is missing)\n", InfoFile().c_str());
      std::exit(1);
    }
    // The line CTest takes for a skipped test; a skip here prints none.
    std::printf("[  SKIPPED ] no PostgreSQL cluster runs for the tests\n");
    GTEST_SKIP() << "no PostgreSQL cluster runs for the tests";
  }
  // Each test program drops the databases it made.
  void TearDown() override {
    std::lock_guard guard(Databases().Lock);
    std::vector<std::string> names;
    for (const auto& [key, name] : Databases().ByKey) names.push_back(name);
    DropAll(names);
    Databases().ByKey.clear();
    // A role goes once nothing it owns is left.
    for (const auto& [key, role] : Databases().RolesByKey) DropRole(role);
    Databases().RolesByKey.clear();
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TClusterEnvironment);

}  // namespace

const TClusterInfo* Cluster() {
  static TClusterInfo* info = LoadCluster();
  return info;
}

std::string Database(const std::string& key) {
  std::lock_guard guard(Databases().Lock);
  auto found = Databases().ByKey.find(key);
  if (found != Databases().ByKey.end()) return found->second;
  const std::string name = ClusterName("qrv_", key);
  TMaintenance maintenance;
  maintenance.Exec("drop database if exists " + name + " with (force)");
  maintenance.Exec(maintenance.CreateStatement(name));
  Databases().ByKey[key] = name;
  return name;
}

TParamList Params(const std::string& key) {
  const TClusterInfo* cluster = Cluster();
  if (!cluster) throw std::runtime_error("no PostgreSQL cluster runs for the tests");
  return {{"Server", cluster->Host}, {"Port", cluster->Port}, {"UserName", cluster->User},
          {"DataBase", Database(key)}};
}

std::string ConnInfo(const std::string& key) { return ConnInfoOf(Database(key)); }

std::string PasswordRole(const std::string& key, const std::string& password) {
  const std::string database = Database(key);
  const std::string role = ClusterName("qrv_u_", key);
  TMaintenance maintenance;
  std::lock_guard guard(Databases().Lock);
  if (Databases().RolesByKey.count(key)) {
    maintenance.Exec("alter role " + role + " password " + Literal(password));
    return role;
  }
  // A role left by an interrupted run owned only its database, which a
  // first Database call made anew.
  maintenance.Exec("drop role if exists " + role);
  maintenance.Exec("create role " + role + " login password " + Literal(password) +
                   " in role qrv_password_login");
  maintenance.Exec("alter database " + database + " owner to " + role);
  Databases().RolesByKey[key] = role;
  return role;
}

}  // namespace pgtest
