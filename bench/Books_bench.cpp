// Lookups of a reference book through its handbook object (a record's name
// by key, a key by name with letter case ignored, a key by code) beside a
// bare sqlite3 prepared lookup of the same rows in an indexed in-memory
// table, at 1k and 64k records; and the declension of full names over name
// books of 64k records each. The book name lookup and the declension are
// also called as a script calls them, through the module's script names with
// a call frame, beside the direct calls.
//
// The books are loaded by the module from an SQLite file through the
// configuration query manager, as a configuration loads them. The keys,
// names and codes asked for follow a fixed pseudo-random order over all
// rows, and the names vary in length and alphabet, so no case is served by
// one hot record.
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "TempFolder.h"
#include "mBooks.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

constexpr Integer kGenericBook = 2210;

// Names of varied length and alphabet, all different, case mixed.
AnsiString NameOf(Integer i) {
  static const char* const stems[] = {"Кузнецов", "Ли",  "Petrenko-Smith", "Оглы",  "Ёлкина", "Абдурахманов",
                                      "Ng",       "Ким", "Вознесенская",   "O'Neil"};
  return AnsiString(stems[i % 10]) + std::to_string(i * 7919 % 1000003) + (i % 3 == 0 ? "ОВ" : "ев");
}
const char* const kFirstNames[] = {"Иван", "Ольга", "Мария", "Илья", "Игорь", "Андрей", "Любовь", "Анна"};
const char* const kPatronymics[] = {"Петрович", "Ильич", "Кузьмич", "Петровна", "Сергеевна", "Иванович"};

// A pseudo-random order over 0..count-1.
std::vector<Integer> Shuffled(Integer count) {
  std::vector<Integer> order(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

void Exec(sqlite3* db, const AnsiString& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, plat::AnsiToUtf8(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite error");
    std::abort();
  }
}

// Rows 1..count of a generic book and of the three name books, written
// straight into the file the module then loads.
void FillDatabase(const std::string& file, Integer count) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "create table Books (ID integer primary key, ObjType integer, Code integer, Name varchar(255))");
  const char* const names[] = {"Surnames", "FirstNames", "Patronymics"};
  for (const char* table : names)
    Exec(db, AnsiString("create table ") + table +
                 " (ID integer primary key, Code integer, Name varchar(255), Genitive varchar(255), "
                 "Dative varchar(255), Accusative varchar(255), Ablative varchar(255))");
  Exec(db, "begin");
  sqlite3_stmt* book = nullptr;
  sqlite3_prepare_v2(db, "insert into Books values (?, ?, ?, ?)", -1, &book, nullptr);
  for (Integer i = 1; i <= count; ++i) {
    const std::string name = plat::AnsiToUtf8(NameOf(i));
    sqlite3_bind_int(book, 1, i);
    sqlite3_bind_int(book, 2, kGenericBook);
    sqlite3_bind_int(book, 3, i * 3);
    sqlite3_bind_text(book, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(book);
    sqlite3_reset(book);
  }
  sqlite3_finalize(book);
  for (const char* table : names) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, (std::string("insert into ") + table + " (ID, Name) values (?, ?)").c_str(), -1, &insert,
                       nullptr);
    for (Integer i = 1; i <= count; ++i) {
      const std::string name = plat::AnsiToUtf8(NameOf(i));
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }
  Exec(db, "commit");
  sqlite3_close(db);
}

// The module over a filled database, and the same rows in an in-memory
// sqlite3 table with indexes on name and code.
struct TBooksSetup {
  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Connection;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  books::TpmBooks* Books = nullptr;
  TComPtr<qrv::IHandBook> Book;
  sqlite3* Peer = nullptr;
  std::vector<Integer> Order;
  std::vector<AnsiString> Names;   // by key - 1, as stored
  std::vector<AnsiString> Probes;  // the names in another letter case

  explicit TBooksSetup(Integer count) : Order(Shuffled(count)) {
    const std::string file = Folder.File("books.sqlite");
    FillDatabase(file, count);
    Connection.reset(dbgate::LoadQueryManager("SQLite"));
    Connection->SetDBParams("DataBase", file);
    Connection->SetConnected(plat::WordTrue);
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = Connection.get();
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<plat::IInterface>(Server.Get());
    Books = plat::Construct<books::TpmBooks>();
    Project->Modules.push_back({qrv::ElementClassID(books::TpmBooks::StrGUID()),
                                TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Books))});
    static_cast<qrv::IProjectModule*>(Books)->InitItf(Project.Get());
    Books->GetHandBook(books::GenericBookName, Book);
    for (Integer i = 1; i <= count; ++i) {
      Names.push_back(NameOf(i));
      Probes.push_back(plat::AnsiLowerCase(NameOf(i)));
    }
    // Opens the book and builds its indexes before any timing.
    Book->IDFromName(Probes[0]);
    Book->IDFromCode(3);
    Book->GetCodeName(1);
    Books->DeclineFullName(Probes[0] + " " + Probes[1] + " " + Probes[2], books::ncGenitive, AnsiString());
    sqlite3_open(":memory:", &Peer);
    Exec(Peer, "create table T (ID integer primary key, Code integer, Name text)");
    Exec(Peer, "create index T_Name on T (Name)");
    Exec(Peer, "create index T_Code on T (Code)");
    Exec(Peer, "begin");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Peer, "insert into T values (?, ?, ?)", -1, &insert, nullptr);
    for (Integer i = 1; i <= count; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i * 3);
      sqlite3_bind_text(insert, 3, Names[static_cast<size_t>(i - 1)].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(Peer, "commit");
  }
  ~TBooksSetup() {
    sqlite3_close(Peer);
    Book.Reset();
    static_cast<qrv::IProjectModule*>(Books)->DoneItf();
    Project->Modules.clear();
    plat::Free(Books);
  }
};

TBooksSetup& Setup(Integer count) {
  static std::map<Integer, std::unique_ptr<TBooksSetup>> setups;
  auto& setup = setups[count];
  if (!setup) setup = std::make_unique<TBooksSetup>(count);
  return *setup;
}

// Walks the shuffled order, one row per iteration.
template <class F>
void Walk(benchmark::State& state, TBooksSetup& s, F lookup) {
  size_t i = 0;
  for (auto _ : state) {
    const Integer row = s.Order[i];
    benchmark::DoNotOptimize(lookup(row));
    if (++i == s.Order.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetCodeName(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  Walk(state, s, [&](Integer row) { return s.Book->GetCodeName(row + 1); });
}

void BM_IDFromName(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  Walk(state, s, [&](Integer row) { return s.Book->IDFromName(s.Probes[static_cast<size_t>(row)]); });
}

void BM_IDFromCode(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  Walk(state, s, [&](Integer row) { return s.Book->IDFromCode((row + 1) * 3); });
}

// The peer: one prepared statement, bound, stepped, read and reset per
// lookup; a text result is copied out as the handbook's is.
template <class Bind, class Read>
void PeerWalk(benchmark::State& state, const char* sql, Bind bind, Read read) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(s.Peer, sql, -1, &stmt, nullptr);
  Walk(state, s, [&](Integer row) {
    bind(stmt, s, row);
    auto result = sqlite3_step(stmt) == SQLITE_ROW ? read(stmt) : decltype(read(stmt)){};
    sqlite3_reset(stmt);
    return result;
  });
  sqlite3_finalize(stmt);
}

void BM_SqliteNameByKey(benchmark::State& state) {
  PeerWalk(
      state, "select Name from T where ID = ?",
      [](sqlite3_stmt* stmt, TBooksSetup&, Integer row) { sqlite3_bind_int(stmt, 1, row + 1); },
      [](sqlite3_stmt* stmt) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      });
}

// The peer matches the exact spelling through its index; the handbook
// ignores letter case.
void BM_SqliteKeyByName(benchmark::State& state) {
  PeerWalk(
      state, "select ID from T where Name = ?",
      [](sqlite3_stmt* stmt, TBooksSetup& s, Integer row) {
        const AnsiString& name = s.Names[static_cast<size_t>(row)];
        sqlite3_bind_text(stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      },
      [](sqlite3_stmt* stmt) { return sqlite3_column_int(stmt, 0); });
}

void BM_SqliteKeyByCode(benchmark::State& state) {
  PeerWalk(
      state, "select ID from T where Code = ? order by ID limit 1",
      [](sqlite3_stmt* stmt, TBooksSetup&, Integer row) { sqlite3_bind_int(stmt, 1, (row + 1) * 3); },
      [](sqlite3_stmt* stmt) { return sqlite3_column_int(stmt, 0); });
}

std::vector<AnsiString> FullNames(const TBooksSetup& s) {
  std::vector<AnsiString> names;
  for (size_t i = 0; i < 4096; ++i) {
    const Integer row = s.Order[i % s.Order.size()];
    const AnsiString surname = i % 4 == 3 ? AnsiString("Незнаемов") : s.Probes[static_cast<size_t>(row)];
    names.push_back(surname + " " + kFirstNames[i % 8] + " " + kPatronymics[i % 6]);
  }
  return names;
}

// Full names whose surnames are stored (three in four) or not, with first
// names and patronymics of the usual kinds; each case in turn.
void BM_DeclineFullName(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  const std::vector<AnsiString> names = FullNames(s);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        s.Books->DeclineFullName(names[i % names.size()], static_cast<books::TNameCase>(i % 4), i % 5 ? "" : "Ж"));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// The module's script names called as the script machine calls them: one
// frame, its arguments set anew for each call.
struct TScriptCall {
  TComPtr<qrv::IImplementator> Names;
  TComPtr<qrv::IProcessor> Frame{plat::Construct<qrv::TParamProcessor>()};
  explicit TScriptCall(books::TpmBooks* books, plat::Integer paramCount) {
    static_cast<qrv::IProjectModule*>(books)->QueryInterface(qrv::IImplementator::IID, Names.PPV());
    Frame->CheckParamCount(paramCount);
  }
  const qrv::TText* Call(Integer index, Integer paramCount) {
    Frame->ClearResult();
    Names->GetResult(Frame.Get(), 17 * 65536 + index, 0, static_cast<plat::Word>(paramCount));
    return Frame->GetStrResult();
  }
};

void BM_ScriptTextByBook(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  TScriptCall script(s.Books, 2);
  script.Frame->GetStrParam(0)->Assign(AnsiString(books::GenericBookName));
  Walk(state, s, [&](Integer row) {
    script.Frame->SetIntParam(1, row + 1);
    return script.Call(103, 2);
  });
}

// Four books named in turn, as a script reading a person's names and a
// book of its own does; the direct calls go to the same four handbooks.
struct TFourBooks {
  std::vector<AnsiString> Names;
  std::vector<TComPtr<qrv::IHandBook>> Books;
  explicit TFourBooks(TBooksSetup& s) {
    for (Integer id : {books::otSurnames, books::otFirstNames, books::otPatronymics, kGenericBook}) {
      Names.push_back(s.Books->GetBookName(id));
      Books.emplace_back();
      s.Books->GetHandBook(Names.back(), Books.back());
    }
  }
};
void BM_GetCodeNameOfBooks(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  TFourBooks four(s);
  size_t i = 0;
  Walk(state, s, [&](Integer row) { return four.Books[i++ % 4]->GetCodeName(row + 1); });
}
void BM_ScriptTextByBooks(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  TFourBooks four(s);
  TScriptCall script(s.Books, 2);
  size_t i = 0;
  Walk(state, s, [&](Integer row) {
    script.Frame->GetStrParam(0)->Assign(four.Names[i++ % 4]);
    script.Frame->SetIntParam(1, row + 1);
    return script.Call(103, 2);
  });
}
void BM_ScriptGenitive(benchmark::State& state) {
  TBooksSetup& s = Setup(static_cast<Integer>(state.range(0)));
  const std::vector<AnsiString> names = FullNames(s);
  TScriptCall script(s.Books, 2);
  size_t i = 0;
  for (auto _ : state) {
    script.Frame->GetStrParam(0)->Assign(names[i % names.size()]);
    script.Frame->GetStrParam(1)->Assign(AnsiString(i % 5 ? "" : "Ж"));
    benchmark::DoNotOptimize(script.Call(200 + static_cast<Integer>(i % 4), 2));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GetCodeName)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SqliteNameByKey)->Arg(1024)->Arg(65536);
BENCHMARK(BM_IDFromName)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SqliteKeyByName)->Arg(1024)->Arg(65536);
BENCHMARK(BM_IDFromCode)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SqliteKeyByCode)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DeclineFullName)->Arg(65536);
BENCHMARK(BM_ScriptTextByBook)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ScriptGenitive)->Arg(65536);
BENCHMARK(BM_GetCodeNameOfBooks)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ScriptTextByBooks)->Arg(1024)->Arg(65536);

}  // namespace
