// Test support: a configuration query manager on a fresh database (a SQLite
// file in a temporary folder, or the database another driver's setup
// gives), structure records built byte by byte, and reads of single values
// and declared column types.
#pragma once
#include "CfgQueryManager.h"
#include "ComStream.h"
#include "SQLiteQueryManager.h"
#include "Streams.h"
#include "TempFolder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cfgtest {

using dbgate::AnsiString;
using dbgate::Integer;

// A structure record as a data manager writes it.
class TRecord {
 public:
  TRecord& Str(const AnsiString& s) {
    Int(static_cast<Integer>(s.size()));
    FData += s;
    return *this;
  }
  TRecord& Int(Integer v) {
    for (int i = 0; i < 4; ++i) FData += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  TRecord& Byte(plat::Byte b) {
    FData += static_cast<char>(b);
    return *this;
  }
  // "TABLE", name, fields (name, type, size).
  struct TField {
    AnsiString Name;
    plat::Byte Type = 0;
    Integer Size = 0;
  };
  TRecord& Table(const AnsiString& name, std::initializer_list<TField> fields) {
    Str("TABLE").Str(name).Int(static_cast<Integer>(fields.size()));
    for (const TField& f : fields) Str(f.Name).Byte(f.Type).Int(f.Size).Int(0);
    return *this;
  }
  struct TIndex {
    AnsiString Name;
    AnsiString Fields;
  };
  TRecord& Index(const AnsiString& table, std::initializer_list<TIndex> indices) {
    Str("INDEX").Str(table).Int(static_cast<Integer>(indices.size()));
    for (const TIndex& i : indices) Str(i.Name).Str(i.Fields).Int(0);
    return *this;
  }
  TRecord& Compound(Integer count) { return Str("COMPOUND").Int(count); }
  const AnsiString& Data() const { return FData; }

  plat::TComPtr<plat::IStream> Stream() const {
    auto* memory = plat::Construct<plat::TMemoryStream>();
    memory->WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
    return plat::TComPtr<plat::IStream>(plat::Construct<plat::TStreamAdapter>(memory, plat::soOwned));
  }

 private:
  AnsiString FData;
};

// The first column of the first row as text, empty when none.
inline AnsiString ScalarOf(dbgate::TCfgQueryManager* manager, const AnsiString& sql) {
  dbgate::TQueryPtr query = manager->OpenSelect(sql);
  return query->Eof() ? AnsiString() : query->Fields()->Fields(0)->AsString();
}

class TSQLiteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("SQLite"));
    Manager->SetDBParams("DataBase", Folder.File("cfg.sqlite"));
    Manager->SetConnected(plat::WordTrue);
  }

  AnsiString Scalar(const AnsiString& sql) { return ScalarOf(Manager.get(), sql); }
  // The column's declared type in the database, lower case.
  AnsiString DeclType(const AnsiString& table, const AnsiString& column) {
    return Scalar("select lower(type) from pragma_table_info('" + table + "') where name = '" + column + "'");
  }
  // Grows with every change of the database's schema.
  AnsiString SchemaVersion() { return Scalar("pragma schema_version"); }
  void Exec(const AnsiString& sql) { Manager->ExecQuickQuery(sql); }
  void Check(const TRecord& record) { Manager->CheckStructure(record.Stream().Get()); }

  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Manager;
};

using TParamList = std::vector<std::pair<AnsiString, AnsiString>>;

// A driver and the connection parameters of a new database kept in folder.
struct TManagerSetup {
  const char* Driver = "";
  std::function<TParamList(const std::string& folder)> Params;
};

inline void PrintTo(const TManagerSetup& setup, std::ostream* os) { *os << setup.Driver; }

class TManagerFixture : public ::testing::TestWithParam<TManagerSetup> {
 protected:
  void SetUp() override { Manager.reset(Connect()); }

  // Another connected manager on the test's database.
  dbgate::TCfgQueryManager* Connect() {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(GetParam().Driver));
    for (const auto& [name, value] : GetParam().Params(Folder.Path())) manager->SetDBParams(name, value);
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }
  AnsiString Scalar(const AnsiString& sql) { return ScalarOf(Manager.get(), sql); }
  void Exec(const AnsiString& sql) { Manager->ExecQuickQuery(sql); }

  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Manager;
};

}  // namespace cfgtest
