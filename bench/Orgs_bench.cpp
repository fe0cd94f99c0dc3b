// The organisations module as other modules call it: texts of organisations
// and accounts, the pick list of organisations, the accounts of the main
// organisation's circle and the category of an organisation; and as its
// grid and dialogs use it: the rows of a category, a parameter's value on a
// date and the INN and KPP uniqueness check. The module of
// the linked sources in the test configuration (its address, classifier,
// reference books, string store, settings and user modules loaded through
// Registry.inf over SQLite), with tables of 5 000 and 50 000 organisations
// and twice as many accounts, drawn at random: names from a few hundred
// stems, kinds, banks, subordinates, closed organisations and accounts, and
// accounts spread unevenly over the organisations; a thousand user groups
// nested at random below the categories hold a fifth of the organisations.
// The directory window's commands as the client sends them: a search pass
// by the dialog's conditions that finds nothing, and the group tree opened
// down to an organisation's group. Scripts' finds by INN and KPP, name, BIK
// and account number through the module's script names, as the script
// machine calls them, with texts that hit in several letter cases and texts
// that miss; a script creating an account its organisation already holds;
// a typed text naming organisations by part of a name.
//
// Run after a Release build of the modules and their registration:
//   cmake --build build-rel --target qrv_bench_Orgs qrv_register_modules
//   (cd build-rel/bin && ./qrv_bench_Orgs)
#include "ModuleBench.h"
#include "OrgsFixture.h"

#include "CodePage.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "UText.h"

#include <random>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

// The main organisation, with this many subordinates and accounts of its own.
constexpr Integer MainOrg = 1;
constexpr Integer MainSubordinates = 40;
constexpr Integer MainAccounts = 12;

class TOrgsConfig : public orgstest::OrgsFixture {
 public:
  explicit TOrgsConfig(Integer orgs) {
    SetUp();
    Dialogs = TComPtr<orgstest::TDialogMachine>(plat::Construct<orgstest::TDialogMachine>());
    Project->Interfaces[qrv::IABLMachine::IID] = Dialogs.Get();
    Setup->Params["Организация"] = MainOrg;
    Start();
    Fill(orgs);
    Setup->Params["Рассчетный счет"] = MainAccount;
    Orgs->ReopenData();
  }
  ~TOrgsConfig() override {
    Dialogs->Dialogs.clear();
    TearDown();
  }
  void TestBody() override {}

  // A command of the directory window; whether it wrote a reply.
  bool Ask(const AnsiString& token, const AnsiString& params) {
    TRequestPtr request = Run(Itf(), Admin.Get(), token, params);
    return request->NodeByName("Result", false) != nullptr;
  }
  orgstest::TOrgDialog* SearchDialog() {
    Ask("GetSearchParams", "");
    return Dialogs->Dialogs["Organizations\\SearchParams"].Get();
  }

  orgs::TpmOrganizations* Module() const { return Orgs; }
  qrv::IClientSession* Session() const { return Admin.Get(); }

  std::vector<Integer> OrgIDs, AccIDs;
  Integer MainAccount = 0;
  Integer SalaryID = 0;
  std::vector<AnsiString> INNs;  // of each organisation; one nobody has for those without
  std::vector<AnsiString> Names, BIKs, Numbers;  // of organisations, banks and accounts
  std::vector<Integer> AccOwners;  // the organisation of each account
  TComPtr<orgstest::TDialogMachine> Dialogs;

 private:
  // Rows written in statements of 500.
  void Insert(const char* head, const std::vector<AnsiString>& values) {
    for (size_t i = 0; i < values.size(); i += 500) {
      AnsiString sql = head;
      for (size_t k = i; k < values.size() && k < i + 500; ++k) sql += (k > i ? ", " : "") + values[k];
      System->ExecQuickQuery(sql);
    }
  }

  void Fill(Integer orgs) {
    for (const char* table : {"Organizations", "Accounts", "OrganizationGroups"})
      System->ExecQuickQuery(AnsiString("delete from ") + table);
    std::mt19937 random(11);
    auto below = [&random](Integer n) { return static_cast<Integer>(random() % static_cast<uint32_t>(n)); };
    const char* stems[] = {"Альфа", "Вектор", "Гранит", "Дельта", "Заря", "Исток", "Кедр", "Луч", "Мост", "Нива"};
    std::vector<AnsiString> rows;
    std::vector<Integer> banks;
    for (Integer id = 1; id <= orgs; ++id) {
      const bool bank = id > MainSubordinates + 1 && below(25) == 0;
      if (bank) banks.push_back(id);
      const Integer parent = id == MainOrg                ? 0
                             : id <= MainSubordinates + 1 ? MainOrg
                             : below(8) == 0              ? 1 + below(id - 1)
                                                          : 0;
      const AnsiString name = AnsiString(stems[below(10)]) + "-" + std::to_string(below(300)) + " " +
                              std::to_string(id * 7919 % 100003);
      const AnsiString own = below(2) ? "77" + std::to_string(10000000 + below(89999999)) : "";
      INNs.push_back(own.empty() ? "7700000000" : own);
      const AnsiString inn = "'" + own + "'";
      const AnsiString ownBIK = bank ? "0445" + std::to_string(10000 + below(89999)) : "";
      const AnsiString bik = "'" + ownBIK + "'";
      Names.push_back(name);
      if (bank) BIKs.push_back(ownBIK);
      const AnsiString close = below(10) == 0 ? std::to_string(44000 + below(2000)) : "0";
      rows.push_back("(" + std::to_string(id) + ", '" + name + "', " + inn + ", " + bik + ", " + (bank ? "-1" : "0") +
                     ", " + std::to_string(parent) + ", " + std::to_string(below(6)) + ", " + close + ")");
      OrgIDs.push_back(id);
    }
    Insert("insert into Organizations (ID, Name, INN, BIK, IsBank, ParentID, ClassType, CloseDate) values ", rows);
    System->ExecQuickQuery("update Organizations set KPP = '770101001'");
    rows.clear();
    // Accounts: a dozen of the main organisation's, two or three of each
    // subordinate's, the rest over the others with a skew towards a few.
    const Integer accounts = 2 * orgs;
    for (Integer id = 1; id <= accounts; ++id) {
      const Integer owner = id <= MainAccounts                               ? MainOrg
                            : id <= MainAccounts + 3 * MainSubordinates      ? 2 + (id - MainAccounts - 1) / 3
                            : below(4) == 0                                  ? 1 + below(orgs / 50 + 1)
                                                                             : 1 + below(orgs);
      const AnsiString close = below(20) == 0 ? std::to_string(44000 + below(2000)) : "0";
      Numbers.push_back("40702810" + std::to_string(plat::Int64{100000000000} + id * 37));
      rows.push_back("(" + std::to_string(id) + ", '" + Numbers.back() + "', " +
                     std::to_string(owner) + ", " + std::to_string(banks.empty() ? 0 : banks[static_cast<size_t>(below(static_cast<Integer>(banks.size())))]) +
                     ", 0, 0, " + close + ")");
      AccIDs.push_back(id);
      AccOwners.push_back(owner);
    }
    Insert("insert into Accounts (ID, Name, OrgID, BankID, IsFacial, Notes, CloseDate) values ", rows);
    MainAccount = 1;
    // One parameter of every organisation: undated, or dated once to four
    // times at random.
    rows.clear();
    SalaryID = Module()->ParamNameID("Оклад");
    Integer paramID = 0;
    for (Integer id = 1; id <= orgs; ++id) {
      const Integer dates = below(5);
      for (Integer k = 0; k <= dates; ++k)
        rows.push_back("(" + std::to_string(++paramID) + ", 2310, " + std::to_string(id) + ", " +
                       std::to_string(SalaryID) + ", " + std::to_string(1000 + below(9000)) + ", " +
                       (k == 0 ? std::string("null") : std::to_string(44000 + 300 * k + below(300))) + ")");
    }
    System->ExecQuickQuery("delete from OrganizationParams");
    Insert("insert into OrganizationParams (ID, GroupID, ObjID, NameID, IntVal, UsedDate) values ", rows);
    // User groups: the first ones below the fixed categories, each later
    // one below a category or an earlier group.
    rows.clear();
    for (Integer id = 1; id <= Groups; ++id) {
      const Integer parent = id <= 20 || below(4) == 0 ? 1 + below(4) : -(1 + below(id - 1));
      rows.push_back("(" + std::to_string(-id) + ", " + std::to_string(parent) + ", 'Группа " + std::to_string(id) +
                     "')");
    }
    Insert("insert into OrganizationGroups (ID, ParentID, Name) values ", rows);
    System->ExecQuickQuery("update Organizations set GroupID = -(1 + (ID * 7919) % " + std::to_string(Groups) +
                           ") where ID % 5 = 0");
  }
  static constexpr Integer Groups = 1000;
};

TOrgsConfig& Config(Integer orgs) { return benchsupport::TSizedConfigs<TOrgsConfig>::Of(orgs); }

using benchsupport::Lookups;

// The text of an organisation (2310) or an account (2320) in every form a
// reference field asks for.
void BM_ObjectName(benchmark::State& state, Integer objType) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  const std::vector<Integer>& ids = objType == 2310 ? config.OrgIDs : config.AccIDs;
  static constexpr Integer flags[] = {0, 1, 2, 3, 4};
  Lookups(state, ids, [&](Integer id) {
    return config.Module()->ObjectName(config.Session(), {objType, id, flags[id % 5], 0}).size();
  });
}

void BM_OrganizationGroup(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  Lookups(state, config.OrgIDs, [&](Integer id) { return config.Module()->GetOrganizationGroup(id); });
}

// A pick list: the organisations open on the working date (2310), or the
// accounts of the main organisation's circle (2320 around its settlement
// account).
void BM_PickList(benchmark::State& state, Integer objType) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  const qrv::TObjectValueInfo info{objType, objType == 2320 ? config.MainAccount : 0, 0, 45000};
  for (auto _ : state) {
    list->Clear();
    config.Module()->ObjectValues(config.Session(), info, list.Get());
    benchmark::DoNotOptimize(list->Get_Count());
  }
  state.counters["items"] = list->Get_Count();
}

// The value of a parameter on a date drawn from its years.
void BM_ParamValueOnDate(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  Lookups(state, config.OrgIDs, [&](Integer id) {
    Integer value = 0;
    config.Module()->ParamValueOnDate(config.SalaryID, 2310, id, 44000 + (id * 37) % 1600, value);
    return value;
  });
}

// The rows of the category "Организации" as its grid image lists them.
void BM_CategoryRows(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  plat::TList rows;
  for (auto _ : state) {
    rows.Clear();
    config.Module()->SelectOrganizations(config.Session(), &rows, 1, 2, 0);
    benchmark::DoNotOptimize(rows.Count());
  }
  state.counters["items"] = rows.Count();
}

// Whether an organisation holds the INN and KPP a new one is given: about
// half of the asked pairs are held.
void BM_SameINNKPP(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  Lookups(state, config.OrgIDs, [&](Integer id) {
    return config.Module()->SameINNKPP(0, config.INNs[static_cast<size_t>(id - 1)], "770101001").size();
  });
}

// One "InitSearch" from the start that matches nothing: every organisation
// is read once against the dialog's conditions (one, or two both needed).
void BM_SearchPass(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  orgstest::TOrgDialog* dialog = config.SearchDialog();
  dialog->Items.clear();
  dialog->Add("Наименование", "нет такой");
  if (state.range(1) > 1) dialog->Add("ИНН", "77");
  for (auto _ : state) benchmark::DoNotOptimize(config.Ask("InitSearch", "Index=0"));
  state.SetItemsProcessed(state.iterations() * config.OrgIDs.size());
}

// The tree of categories and groups opened down to an organisation's group,
// for organisations in turn.
void BM_GroupTree(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  Lookups(state, config.OrgIDs,
          [&](Integer id) { return config.Ask("GetGroupTree", "ObjType=2310,ObjRef=" + std::to_string(id)); });
}

// ---- scripts' finds through the module's script names

// What a script looks for: a text (and a second one for the KPP).
struct TFindText {
  AnsiString Text, Second;
};

// Texts that name a record of the table in turn, in its letter case, in
// capitals and in small letters; or texts that name none: the same texts
// with a letter added at the end and texts of another shape.
std::vector<TFindText> FindTexts(const std::vector<AnsiString>& held, bool hits, const AnsiString& second = "") {
  std::vector<TFindText> texts;
  for (size_t i = 0; i < held.size(); ++i) {
    const AnsiString& text = held[i];
    if (hits)
      texts.push_back({i % 3 == 0 ? text : i % 3 == 1 ? plat::AnsiUpperCase(text) : plat::AnsiLowerCase(text), second});
    else
      texts.push_back({i % 2 ? text + "Я" : "Нет " + std::to_string(i), second});
  }
  return texts;
}

// One frame of the session's script, its texts set anew for each call.
class TScriptFind {
 public:
  TScriptFind(TOrgsConfig& config, Integer index, Integer paramCount)
      : FFrame(plat::Construct<qrv::TParamProcessor>(config.Session())), FIndex(index), FCount(paramCount) {
    static_cast<qrv::IProjectModule*>(config.Module())->QueryInterface(qrv::IImplementator::IID, FNames.PPV());
    FFrame->CheckParamCount(paramCount);
  }
  plat::Pointer Find(const TFindText& text) {
    FFrame->GetStrParam(0)->Assign(text.Text);
    if (FCount > 1) FFrame->GetStrParam(1)->Assign(text.Second);
    FFrame->ClearResult();
    FNames->GetResult(FFrame.Get(), orgs::OrgsModuleID * 65536 + FIndex, 0, static_cast<plat::Word>(FCount));
    return FFrame->GetPtrResult();
  }

 private:
  TComPtr<qrv::IProcessor> FFrame;
  TComPtr<qrv::IImplementator> FNames;
  Integer FIndex = 0;
  Integer FCount = 0;
};

enum TFindKind { fkTaxPair, fkName, fkBIK, fkAccount };

// range(0): organisations; range(1): 1 for texts that hit, 0 for misses.
void BM_ScriptFind(benchmark::State& state, TFindKind kind) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  const bool hits = state.range(1) != 0;
  static constexpr Integer indexes[] = {103, 110, 104, 105};
  const std::vector<TFindText> texts = kind == fkTaxPair ? FindTexts(config.INNs, hits, "770101001")
                                       : kind == fkName  ? FindTexts(config.Names, hits)
                                       : kind == fkBIK   ? FindTexts(config.BIKs, hits)
                                                         : FindTexts(config.Numbers, hits);
  TScriptFind find(config, indexes[kind], kind == fkTaxPair ? 2 : 1);
  // The first find after a load builds the indexes; that is not measured.
  find.Find(texts.front());
  size_t i = 0, found = 0;
  for (auto _ : state) {
    plat::Pointer key = find.Find(texts[i]);
    benchmark::DoNotOptimize(key);
    found += key != nullptr;
    i = (i + 7919) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// A script creating an account its organisation already holds: the number
// (in turn, in its letter case, in capitals or in small letters) and the
// owner are found and the account answered; nothing is written.
void BM_CreateHeldAccount(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  const std::vector<TFindText> texts = FindTexts(config.Numbers, true);
  TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(config.Session()));
  TComPtr<qrv::IImplementator> names;
  static_cast<qrv::IProjectModule*>(config.Module())->QueryInterface(qrv::IImplementator::IID, names.PPV());
  frame->CheckParamCount(3);
  auto create = [&](size_t i) {
    frame->GetStrParam(0)->Assign(texts[i].Text);
    frame->SetPtrParam(1, qrv::AsPointer(config.AccOwners[i]));
    frame->SetPtrParam(2, nullptr);
    frame->ClearResult();
    names->GetResult(frame.Get(), orgs::OrgsModuleID * 65536 + 108, 0, 3);
    return qrv::AsKey(frame->GetPtrResult());
  };
  // The first call after a load builds the index; that is not measured.
  create(0);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += create(i) == config.AccIDs[i];
    i = (i + 7919) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// A typed text turned into an organisation, as a dialog's reference field
// does: a part of a name that a few hundred organisations hold (the list
// of guesses filled), or one only a few hold.
void BM_TextToOrganisation(benchmark::State& state) {
  TOrgsConfig& config = Config(static_cast<Integer>(state.range(0)));
  const char* const texts[] = {"Альфа-12", "Кедр-299 1", "Нива-3", "ост-150"};
  qrv::TXMLNodes values;
  size_t i = 0;
  for (auto _ : state) {
    TComPtr<qrv::IAnsiStrings> list;
    qrv::NodeInterface(&values)->GetParamList(list);
    if (list) list->Clear();
    benchmark::DoNotOptimize(static_cast<qrv::IProjectModule*>(config.Module())
                                 ->SetObjectName(config.Session(), 2310, 0, texts[i % 4],
                                                 qrv::NodeInterface(&values).Get()));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_ObjectName, Organisation, 2310)->Arg(5000)->Arg(50000);
BENCHMARK_CAPTURE(BM_ObjectName, Account, 2320)->Arg(5000)->Arg(50000);
BENCHMARK(BM_OrganizationGroup)->Arg(5000)->Arg(50000);
BENCHMARK_CAPTURE(BM_PickList, Organisations, 2310)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PickList, MainCircleAccounts, 2320)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParamValueOnDate)->Arg(5000)->Arg(50000);
BENCHMARK(BM_CategoryRows)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameINNKPP)->Arg(5000)->Arg(50000);
BENCHMARK(BM_SearchPass)->Args({5000, 1})->Args({50000, 1})->Args({50000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupTree)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptFind, ByINNAndKPP, fkTaxPair)->Args({50000, 1})->Args({50000, 0});
BENCHMARK_CAPTURE(BM_ScriptFind, ByName, fkName)->Args({5000, 1})->Args({50000, 1})->Args({50000, 0});
BENCHMARK_CAPTURE(BM_ScriptFind, BankByBIK, fkBIK)->Args({50000, 1})->Args({50000, 0});
BENCHMARK_CAPTURE(BM_ScriptFind, AccountByNumber, fkAccount)->Args({50000, 1})->Args({50000, 0});
BENCHMARK(BM_CreateHeldAccount)->Arg(5000)->Arg(50000);
BENCHMARK(BM_TextToOrganisation)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks<TOrgsConfig>(argc, argv); }
