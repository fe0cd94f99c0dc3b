#include "PGTestCluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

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

// Runs one statement on the maintenance database.
void Maintain(const std::string& sql) {
  PGconn* conn = PQconnectdb(ConnInfoOf("postgres").c_str());
  std::string error;
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error(sql + ": " + error);
}

struct TDatabases {
  std::mutex Lock;
  std::map<std::string, std::string> ByKey;
};

TDatabases& Databases() {
  static TDatabases databases;
  return databases;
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
    for (const auto& [key, name] : Databases().ByKey) {
      try {
        Maintain("drop database if exists " + name + " with (force)");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
      }
    }
    Databases().ByKey.clear();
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
  char name[40];
  std::snprintf(name, sizeof name, "qrv_%016zx", std::hash<std::string>()(key));
  Maintain(std::string("drop database if exists ") + name + " with (force)");
  Maintain(std::string("create database ") + name + " template template0 encoding 'UTF8'");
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

}  // namespace pgtest
