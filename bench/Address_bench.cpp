// The address module's one-line text over 100k addresses whose streets come
// from a book of 64k streets, and the classifier module's lookups on tables
// of the published classifier's size (250k objects, 1.5M streets, 3M house
// groups): a street's code by its name, a name by code, and the street list
// of a city of 5k streets as the selection loads it. Each classifier case
// stands beside a bare sqlite3 prepared statement of the same text over the
// same rows.
//
// Both modules and the reference books are started from their units over
// SQLite files through the configuration query manager, as a configuration
// starts them; the rows are written straight into the files first. Every
// case walks a fixed pseudo-random order over its rows: no case is served
// by one hot record.
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "ImageStaticSet.h"
#include "TempFolder.h"
#include "mAddress.h"
#include "mBooks.h"
#include "mKladr.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

constexpr Integer kAddresses = 100000;
constexpr Integer kStreets = 65536;
constexpr Integer kCities = 512;
constexpr Integer kRegions = 90;
// The classifier.
constexpr Integer kDistrictsPerRegion = 22;
constexpr Integer kCitiesPerRegion = 55;
constexpr Integer kObjects = 250000;
constexpr Integer kClassifierStreets = 1500000;
constexpr Integer kBigCityStreets = 5000;
constexpr Integer kGroupsPerStreet = 2;

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite error");
    std::abort();
  }
}

// Rows through one prepared statement; the caller holds the transaction.
class TInserter {
 public:
  TInserter(sqlite3* db, const char* sql) : FDb(db) { sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr); }
  ~TInserter() { sqlite3_finalize(FStmt); }
  TInserter& Int(int value) {
    sqlite3_bind_int(FStmt, ++FColumn, value);
    return *this;
  }
  TInserter& Text(const AnsiString& value) {
    const std::string utf8 = plat::AnsiToUtf8(value);
    sqlite3_bind_text(FStmt, ++FColumn, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
  }
  void Row() {
    if (sqlite3_step(FStmt) != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(FDb));
      std::abort();
    }
    sqlite3_reset(FStmt);
    FColumn = 0;
  }

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStmt = nullptr;
  int FColumn = 0;
};

// Names of varied length and alphabet, all different.
AnsiString NameOf(const char* kind, Integer i) {
  static const char* const stems[] = {"Ленина", "Садовая", "Молодёжная", "Ш", "Петра Великого", "Октябрьская",
                                      "Д'Артаньяна", "9 Мая", "Лесная", "Набережная Реки Фонтанки"};
  return AnsiString(stems[i % 10]) + " " + kind + std::to_string(i * 7919 % 1000003);
}

std::vector<Integer> Shuffled(Integer count) {
  std::vector<Integer> order(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

AnsiString Digits(Integer value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// ---- the configuration

struct TConfiguration {
  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Main;
  dbgate::TCfgQueryManagerPtr Classifier;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeRegistry> Registry;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  TComPtr<qrvtest::TFakeClientSession> Session;
  books::TpmBooks* Books = nullptr;
  address::TpmKLADR* Kladr = nullptr;
  address::TpmAddress* Address = nullptr;

  // The modules make their tables; the rows are written into them after,
  // and the tables read again.
  TConfiguration() {
    Main = Connect(Folder.File("main.sqlite"));
    Classifier = Connect(Folder.File("kladr.sqlite"));
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = Main.get();
    Server->Servers[2] = Classifier.get();
    Server->Params[2]["Name"] = address::KladrServerName;
    Registry = TComPtr<qrvtest::TFakeRegistry>(plat::Construct<qrvtest::TFakeRegistry>(qrv::IConfigRegistry::IID));
    Registry->Value("", books::BookBindingsPath, address::AbbreviationsBookName) = {qrv::rdtInteger, "2211"};
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<plat::IInterface>(Server.Get());
    Project->Interfaces[qrv::IConfigRegistry::IID] = TComPtr<plat::IInterface>(Registry.Get());
    Session = TComPtr<qrvtest::TFakeClientSession>(plat::Construct<qrvtest::TFakeClientSession>());
    Session->Project = Project.Get();
    Books = Start<books::TpmBooks>();
    Kladr = Start<address::TpmKLADR>();
    Address = Start<address::TpmAddress>();
    // The form books make their tables when they first open; the generic
    // book of abbreviations opens only after its rows are written.
    for (const char* book : {"Улицы", "Города", "Регионы", "Страны", "Районы"}) {
      TComPtr<qrv::IHandBook> handBook;
      Books->GetHandBook(book, handBook);
      handBook->GetCodeName(1);
    }
    FillMain(Folder.File("main.sqlite"));
    static_cast<qrv::IProjectModule*>(Books)->ReopenData();
    static_cast<qrv::IProjectModule*>(Address)->ReopenData();
  }
  ~TConfiguration() {
    Session->FreeContexts();
    for (auto& bound : Project->Modules) {
      TComPtr<qrv::IProjectModule> module;
      bound.Module->QueryInterface(qrv::IProjectModule::IID, module.PPV());
      module->DoneItf();
    }
    Project->Modules.clear();
    plat::Free(Address);
    plat::Free(Kladr);
    plat::Free(Books);
  }
  static dbgate::TCfgQueryManagerPtr Connect(const std::string& file) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("SQLite"));
    manager->SetDBParams("DataBase", file);
    manager->SetConnected(plat::WordTrue);
    return manager;
  }
  template <class T>
  T* Start() {
    T* module = plat::Construct<T>();
    TComPtr<qrv::IProjectModule> bound(static_cast<qrv::IProjectModule*>(module));
    Project->Modules.push_back({qrv::ElementClassID(T::StrGUID()), TComPtr<plat::IInterface>(bound.Get())});
    bound->InitItf(Project.Get());
    return module;
  }

  // The address books and 100k addresses: every address has a street, a
  // city and a region, most a house, some a building, a flat or a district.
  static void FillMain(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "begin");
    const char* const abbreviations[] = {"ул", "пер", "пр-кт", "б-р", "г", "обл", "респ", "край"};
    {
      TInserter books(db, "insert into Books values (?, 2211, null, ?)");
      for (Integer i = 0; i < 8; ++i) books.Int(i + 1).Text(abbreviations[i]).Row();
    }
    auto fill = [&](const char* sql, Integer count, const char* kind, Integer firstInfo, Integer infos) {
      TInserter rows(db, sql);
      for (Integer i = 1; i <= count; ++i) {
        rows.Int(i).Text(NameOf(kind, i));
        if (infos > 0) rows.Int(firstInfo + i % infos);
        rows.Row();
      }
    };
    fill("insert into Streets (ID, Name, InfoType) values (?, ?, ?)", kStreets, "ул", 1, 4);
    fill("insert into Cities (ID, Name, InfoType) values (?, ?, ?)", kCities, "г", 5, 1);
    fill("insert into Regions (ID, Name, InfoType) values (?, ?, ?)", kRegions, "р", 6, 3);
    fill("insert into Countries (ID, Name) values (?, ?)", 3, "ст", 0, 0);
    fill("insert into Districts (ID, Name) values (?, ?)", 400, "р", 0, 0);
    TInserter rows(db,
                   "insert into Address (ID, Country, Region, District, City, Street, House, BulkNo, FlatNo, "
                   "BulkType) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(777);
    for (Integer i = 1; i <= kAddresses; ++i) {
      const auto pick = [&](Integer count) { return static_cast<Integer>(random() % static_cast<unsigned>(count)) + 1; };
      rows.Int(i).Int(1).Int(pick(kRegions)).Int(i % 3 == 0 ? pick(400) : 0).Int(pick(kCities)).Int(pick(kStreets));
      rows.Text(i % 10 == 0 ? AnsiString() : std::to_string(pick(200)) + (i % 7 == 0 ? "а" : ""));
      rows.Text(i % 5 == 0 ? std::to_string(pick(9)) : AnsiString());
      rows.Text(i % 2 == 0 ? std::to_string(pick(400)) : AnsiString());
      rows.Int(i % 5 == 0 ? static_cast<int>(i % 4) : 0).Row();
    }
    Exec(db, "commit");
    sqlite3_close(db);
  }

  // The classifier: regions, their districts, cities and settlements, the
  // cities' streets (the first city of region 01 has 5k of them) and two
  // house groups per street.
  std::vector<AnsiString> ObjectCodes;     // all objects
  std::vector<AnsiString> CityCodes;       // cities that have streets
  std::vector<AnsiString> StreetNames;     // per street, in the order written
  std::vector<AnsiString> StreetCodes;
  AnsiString BigCity;

  // Filled when a classifier case first runs: the address text needs none.
  void EnsureClassifier() {
    if (BigCity.empty()) FillClassifier(Folder.File("kladr.sqlite"));
  }
  void FillClassifier(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "pragma journal_mode = wal");
    Exec(db, "begin");
    {
      TInserter objects(db,
                        "insert into kldObjects (NAME, SOCR, CODE, POSTINDEX, GNINMB, OCATD, LevelObj, ID) "
                        "values (?, ?, ?, ?, ?, ?, ?, ?)");
      Integer id = 0;
      auto add = [&](const AnsiString& code, const char* kind, const char* socr, Integer level) {
        ObjectCodes.push_back(code);
        objects.Text(NameOf(kind, id)).Text(socr).Text(code).Text(Digits(100000 + id % 900000, 6));
        objects.Text(Digits(id % 10000, 4)).Text(Digits(id, 11)).Int(level).Int(id + 1).Row();
        ++id;
      };
      const Integer settlementsPerDistrict =
          (kObjects - kRegions * (1 + kDistrictsPerRegion + kCitiesPerRegion)) / (kRegions * kDistrictsPerRegion);
      for (Integer r = 1; r <= kRegions; ++r) {
        const AnsiString region = Digits(r, 2);
        add(region + "00000000000", "обл", "обл", 1);
        for (Integer c = 1; c <= kCitiesPerRegion; ++c) {
          const AnsiString code = region + "000" + Digits(c, 3) + "00000";
          add(code, "г", "г", 3);
          CityCodes.push_back(code);
        }
        for (Integer d = 1; d <= kDistrictsPerRegion; ++d) {
          const AnsiString district = region + Digits(d, 3);
          add(district + "00000000", "р-н", "р-н", 2);
          for (Integer s = 1; s <= settlementsPerDistrict; ++s)
            add(district + "000" + Digits(s, 3) + "00", "д", "д", 4);
        }
      }
    }
    BigCity = CityCodes[0];
    const Integer perCity = (kClassifierStreets - kBigCityStreets) / static_cast<Integer>(CityCodes.size() - 1);
    TInserter streets(db,
                      "insert into kldStreets (NAME, SOCR, CODE, POSTINDEX, GNINMB, ID) values (?, ?, ?, ?, ?, ?)");
    TInserter houses(db,
                     "insert into kldHouses (NAME, SOCR, CODE, POSTINDEX, GNINMB, ID) values (?, ?, ?, ?, ?, ?)");
    Integer id = 0, group = 0;
    for (size_t c = 0; c < CityCodes.size(); ++c) {
      const Integer count = c == 0 ? kBigCityStreets : perCity;
      for (Integer s = 1; s <= count; ++s) {
        const AnsiString code = CityCodes[c].substr(0, 11) + Digits(s, 4) + "00";
        const AnsiString name = NameOf("ул", ++id);
        StreetNames.push_back(name);
        StreetCodes.push_back(code);
        streets.Text(name).Text(s % 9 == 0 ? "пер" : "ул").Text(code).Text(Digits(100000 + id % 900000, 6));
        streets.Text(Digits(id % 10000, 4)).Int(id).Row();
        for (Integer g = 1; g <= kGroupsPerStreet; ++g) {
          houses.Text(std::to_string(g * 10 - 9) + "-" + std::to_string(g * 10 - 1)).Text("ДОМ");
          houses.Text(code.substr(0, 15) + Digits(g, 4)).Text("").Text("").Int(++group).Row();
        }
      }
    }
    Exec(db, "commit");
    sqlite3_close(db);
  }
};

TConfiguration& Config() {
  static TConfiguration config;
  return config;
}

TConfiguration& ClassifierConfig() {
  TConfiguration& config = Config();
  config.EnsureClassifier();
  return config;
}

// ---- the address text

void BM_AddressText(benchmark::State& state) {
  TConfiguration& c = Config();
  static const std::vector<Integer> order = Shuffled(kAddresses);
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const AnsiString text = c.Address->AddressText(order[i] + 1);
    bytes += text.size();
    if (++i == order.size()) i = 0;
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}

// ---- the classifier beside bare sqlite3

// One prepared statement on the classifier's file, bound, stepped to its
// end with every column read, and reset per call.
struct TPeer {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Stmt = nullptr;
  explicit TPeer(const char* sql) {
    sqlite3_open_v2(ClassifierConfig().Folder.File("kladr.sqlite").c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(Db, sql, -1, &Stmt, nullptr);
  }
  ~TPeer() {
    sqlite3_finalize(Stmt);
    sqlite3_close(Db);
  }
  void Text(int column, const AnsiString& value) {
    sqlite3_bind_text(Stmt, column, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // Rows read, every column copied out as text.
  size_t Run(bool all) {
    size_t rows = 0;
    while (sqlite3_step(Stmt) == SQLITE_ROW) {
      for (int k = 0; k < sqlite3_column_count(Stmt); ++k)
        benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(Stmt, k))));
      ++rows;
      if (!all) break;
    }
    sqlite3_reset(Stmt);
    return rows;
  }
};

// Names and codes go to the file as UTF-8.
AnsiString Utf8(const AnsiString& text) { return plat::AnsiToUtf8(text); }

// A street of a city by name, cities and streets in pseudo-random order.
void BM_FindKladrCode(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  static const std::vector<Integer> order = Shuffled(static_cast<Integer>(c.StreetNames.size()));
  size_t i = 0;
  for (auto _ : state) {
    const auto street = static_cast<size_t>(order[i]);
    const AnsiString& code = c.StreetCodes[street];
    benchmark::DoNotOptimize(c.Kladr->FindKladrCode(address::lvStreet, code.substr(0, 11) + "00",
                                                    c.StreetNames[street], AnsiString()));
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteFindStreetCode(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  static const std::vector<Integer> order = Shuffled(static_cast<Integer>(c.StreetNames.size()));
  TPeer peer(
      "select Code from kldStreets where Code >= ? and Code < ? and Code like ? and Name = ? order by Code");
  size_t i = 0;
  for (auto _ : state) {
    const auto street = static_cast<size_t>(order[i]);
    const AnsiString mask = address::KladrChildMask(c.StreetCodes[street].substr(0, 11) + "00", address::lvStreet);
    const address::TCodeRange range = address::PatternRange(mask);
    peer.Text(1, range.Low);
    peer.Text(2, range.High);
    peer.Text(3, mask);
    peer.Text(4, Utf8(c.StreetNames[street]));
    benchmark::DoNotOptimize(peer.Run(false));
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetKladrField(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  static const std::vector<Integer> order = Shuffled(static_cast<Integer>(c.ObjectCodes.size()));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Kladr->GetKladrField(c.ObjectCodes[static_cast<size_t>(order[i])], "Name"));
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteNameByCode(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  static const std::vector<Integer> order = Shuffled(static_cast<Integer>(c.ObjectCodes.size()));
  TPeer peer("select Name from kldObjects where Code = ?");
  size_t i = 0;
  for (auto _ : state) {
    peer.Text(1, c.ObjectCodes[static_cast<size_t>(order[i])]);
    benchmark::DoNotOptimize(peer.Run(false));
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The selection's street list of the 5k-street city, loaded into the
// session's image (the client gives no answer).
void BM_StreetList5k(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  for (auto _ : state)
    benchmark::DoNotOptimize(c.Kladr->SelectKladrStreet(c.BigCity, AnsiString(), c.Session.Get()));
  auto* context = c.Kladr->GetKladrContext(c.Session.Get());
  state.counters["rows"] = static_cast<double>(context->GetImage(address::lvStreet)->RecordCount());
}

void BM_SqliteStreetList5k(benchmark::State& state) {
  TConfiguration& c = ClassifierConfig();
  TPeer peer(
      "select * from kldStreets where Code >= ? and Code < ? and Code like ? and Socr <> ? order by Name");
  const AnsiString mask = address::KladrChildMask(c.BigCity, address::lvStreet);
  const address::TCodeRange range = address::PatternRange(mask);
  size_t rows = 0;
  for (auto _ : state) {
    peer.Text(1, range.Low);
    peer.Text(2, range.High);
    peer.Text(3, mask);
    peer.Text(4, Utf8("ДОМ"));
    rows = peer.Run(true);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_AddressText);
BENCHMARK(BM_FindKladrCode);
BENCHMARK(BM_SqliteFindStreetCode);
BENCHMARK(BM_GetKladrField);
BENCHMARK(BM_SqliteNameByCode);
BENCHMARK(BM_StreetList5k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStreetList5k)->Unit(benchmark::kMillisecond);

}  // namespace
