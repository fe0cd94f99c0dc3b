// Test support: the throwaway PostgreSQL cluster that the test fixture
// starts (pg-cluster.sh), and fresh databases in it. Linking this unit adds
// a global environment that skips every test of the program when no cluster
// runs, or fails them when the environment says CI=true.
#pragma once
#include "SysTypes.h"

#include <string>
#include <utility>
#include <vector>

namespace pgtest {

using TParamList = std::vector<std::pair<plat::AnsiString, plat::AnsiString>>;

struct TClusterInfo {
  std::string Host;
  std::string Port;
  std::string User;
};

// The running cluster, or nullptr.
const TClusterInfo* Cluster();

// A database of its own for key (created on first use, dropped when the
// program ends); the same key gives the same database.
std::string Database(const std::string& key);

// The adapter parameters reaching the database of key.
TParamList Params(const std::string& key);

// A libpq connection string to the database of key, for tests that read
// around the adapter (only the test builds one; the adapter never does).
std::string ConnInfo(const std::string& key);

// A role that logs in with password only (the cluster trusts everybody
// else) and owns the database of key, so it may make tables there; made on
// the first call for key, its password set again on later ones, dropped
// when the program ends. Answers its name.
std::string PasswordRole(const std::string& key, const std::string& password);

}  // namespace pgtest
