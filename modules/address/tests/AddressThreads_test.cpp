// Many sessions at once on one configuration's modules: one shared address
// asked for together is made once, selections and lookups of several
// sessions each answer from the session's own images, and sessions writing
// different values of one address through the editor keep every value.
#include "AddressFixture.h"

#include <barrier>
#include <thread>

namespace {

using namespace addresstest;

// The barrier, the threads, the result vectors and the list of fields share this count. Raising it
// without adding names to fields would leave null pointers there.
constexpr int Sessions8 = 8;

class AddressThreadsTest : public TAddressFixture {
 protected:
  void SetUp() override {
    TAddressFixture::SetUp();
    UseKladrServer();
    StartAddress();
    AddRows(address::KladrObjectsTable, {{"5002000000000", "Одинцовский", "р-н"},
                                         {"5002000100000", "Одинцово", "г", "143000"},
                                         {"5002000200000", "Звенигород", "г", "143180"},
                                         {"5002000300000", "Кубинка", "г", "143070"}});
  }
  // Runs work(i) on one thread per session, all released at once.
  template <class F>
  static void Together(F work) {
    // The barrier opens when Sessions8 threads have arrived; starting fewer threads than that
    // would leave them waiting for good.
    std::barrier start(Sessions8);
    std::vector<std::thread> threads;
    for (int i = 0; i < Sessions8; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        work(i);
      });
    for (std::thread& thread : threads) thread.join();
  }
};

TEST_F(AddressThreadsTest, OneSharedAddressForSessionsAskingAtOnce) {
  const Integer city = Place("Города", "Одинцово", "г");
  for (const char* street : {"Ленина", "Садовая", "Полевая", "Лесная", "Школьная"}) {
    // A new street for each round means no shared address exists for these places yet, so the
    // threads compete to make it and not merely to find it.
    const Integer key = Place("Улицы", street, "ул");
    std::vector<Integer> ids(Sessions8);
    Together([&](int i) { ids[static_cast<size_t>(i)] = Address->GetSharedAddress(0, 0, 0, city, 0, key); });
    for (Integer id : ids) EXPECT_EQ(ids[0], id) << street;
    // Equal answers alone would not show a second row left behind, so the table is counted as
    // well.
    EXPECT_EQ("1", Data("select count(*) from Address where Street = " + std::to_string(key))) << street;
  }
}

TEST_F(AddressThreadsTest, SelectionsAndLookupsOfManySessions) {
  const char* const cities[] = {"5002000100000", "5002000200000", "5002000300000"};
  std::vector<TComPtr<TSession>> sessions;
  std::vector<AnsiString> asked(Sessions8);
  for (int i = 0; i < Sessions8; ++i) {
    TComPtr<TSession> session = NewSession("user" + std::to_string(i));
    // Each session's client picks a city of its own and notes where the
    // grid stood.
    session->OnClientRequest = [&asked, &cities, i](qrv::IXMLRequest* request) {
      asked[static_cast<size_t>(i)] = request->Get_Param("RecordIndex");
      TComPtr<qrv::IXMLNodes> result = request->CreateResult();
      result->Set_Value("Result", "1");
      // The client picks the city after the current one, so the answer differs from what was
      // passed in. Session 0 stands on Одинцово and picks Звенигород.
      result->Set_Value("Code", cities[(i + 1) % 3]);
      return true;
    };
    sessions.push_back(session);
  }
  const AnsiString names[] = {"Одинцово", "Звенигород", "Кубинка"};
  std::vector<AnsiString> chosen(Sessions8), found(Sessions8), texts(Sessions8);
  Together([&](int i) {
    const auto n = static_cast<size_t>(i);
    for (int round = 0; round < 5; ++round) {
      chosen[n] = Kladr->SelectKladrObject(address::lvCity, "5002000000000", cities[i % 3], sessions[n].Get());
      found[n] = Kladr->FindKladrCode(address::lvCity, "5002000000000", names[i % 3], "");
      // Address 0 makes a new record in each round, so the text kept at the end is that of the
      // last round, with flat 4.
      Integer id = Address->CheckValue(0, "House", std::to_string(i));
      id = Address->CheckValue(id, "FlatNo", std::to_string(round));
      texts[n] = Address->AddressText(id) + " " + Kladr->GetKladrPostIndex(chosen[n]);
    }
  });
  // By name the order is Звенигород, Кубинка, Одинцово, so Одинцово, first in cities, stands at
  // index 2.
  const AnsiString indexes[] = {"2", "0", "1"};  // the current city among the three by name
  for (int i = 0; i < Sessions8; ++i) {
    const auto n = static_cast<size_t>(i);
    EXPECT_EQ(cities[(i + 1) % 3], chosen[n]) << i;
    EXPECT_EQ(cities[i % 3], found[n]) << i;
    EXPECT_EQ(indexes[i % 3], asked[n]) << i << ": the session's own image";
    // The post index belongs to the chosen city and not to the current one: for i = 0 that is
    // Звенигород, 143180.
    const AnsiString index = i % 3 == 0 ? "143180" : i % 3 == 1 ? "143070" : "143000";
    EXPECT_EQ("д." + std::to_string(i) + ", кв.4 " + index, texts[n]) << i;
  }
}

TEST_F(AddressThreadsTest, SessionsWritingValuesOfOneAddressKeepEach) {
  const char* const fields[Sessions8] = {"House",     "BulkNo", "FlatNo", "OfficeNo",
                                         "PostIndex", "CodeNo", "OKATD",  "Classificator"};
  std::vector<TComPtr<TSession>> sessions;
  for (int i = 0; i < Sessions8; ++i) {
    sessions.push_back(NewSession("editor" + std::to_string(i)));
    sessions.back()->Admin = true;
  }
  const Integer id = Address->CreateAddress();
  std::vector<AnsiString> replies(Sessions8);
  // Each session has a field of its own, so a lost value would mean that one session's write
  // carried an old image of the whole row over another's.
  Together([&](int i) {
    const auto n = static_cast<size_t>(i);
    for (int round = 1; round <= 20; ++round)
      replies[n] = CommandJSON(Address, sessions[n].Get(), "SetParamProperty",
                               "Current=" + std::to_string(id) + ",Name=" + fields[i] + ",Value=" +
                                   std::to_string(round * 10 + i));
  });
  for (int i = 0; i < Sessions8; ++i) {
    EXPECT_EQ(std::to_string(200 + i), Address->GetAddressValue(id, fields[i])) << fields[i];
    EXPECT_NE(AnsiString::npos, replies[static_cast<size_t>(i)].find("\"Value\":\"" + std::to_string(200 + i) + "\""))
        << replies[static_cast<size_t>(i)];
  }
  EXPECT_EQ(1, RowCount());
}

}  // namespace
