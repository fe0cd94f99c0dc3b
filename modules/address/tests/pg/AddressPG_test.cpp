// The address table, the reference books and the classifier on PostgreSQL
// through DBGate_PG in the throwaway cluster: addresses written, copied,
// shared and imported, read back by a module started anew, texts cut to
// their columns, and the classifier's bound patterns and code ranges
// answered by the server.
#include "AddressFixture.h"
#include "PGTestCluster.h"

namespace {

using namespace addresstest;

// Each test first gets the whole SQLite fixture from the base SetUp, then has its three
// connections swapped for PostgreSQL ones, so the tests themselves use the same members as on
// SQLite.
class AddressPGTest : public TAddressFixture {
 protected:
  void SetUp() override {
    TAddressFixture::SetUp();
    // The test's name goes into all three keys, so two tests of this class never ask
    // pgtest::Params for the same one.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The data server lets go of the SQLite connections before they go.
    dbgate::TCfgQueryManagerPtr system(ConnectPG("address_sys_" + test)), config(ConnectPG("address_cfg_" + test)),
        kladr(ConnectPG("address_kladr_" + test));
    // The raw pointers are taken before the moves below, which leave the local holders empty. The
    // members own the managers afterwards; the server only points at them.
    Server->Servers[0] = system.get();
    Server->Servers[1] = config.get();
    System = std::move(system);
    Config = std::move(config);
    KladrBase = std::move(kladr);
    UseKladrServer();
  }
  // The holder frees the manager if a parameter or the connection raises; release then hands
  // ownership to the caller. The parameters must be set before SetConnected, which uses them.
  static dbgate::TCfgQueryManager* ConnectPG(const std::string& key) {
    dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params(key)) manager->SetDBParams(name, value);
    manager->SetConnected(plat::WordTrue);
    return manager.release();
  }
};

TEST_F(AddressPGTest, AddressesAreWrittenAndReadBack) {
  StartAddress();
  const Integer city = Place("Города", "Одинцово", "г");
  Integer id = Address->CheckValue(0, "City", city);
  id = Address->CheckValue(id, "Street", "Ленина");
  // A million letters go in and eight are expected back.
  id = Address->CheckValue(id, "House", AnsiString(1 << 20, 'Д'));
  id = Address->CheckValue(id, "Phone", "+7 495 123-45-67");
  id = Address->CheckValue(id, "RegDate", "01.02.2024");
  // The quote must arrive as plain data: the first 19 characters are expected back, and the table
  // must still answer the later reads.
  id = Address->CheckValue(id, "Classificator", "'; drop table Address; --");
  Integer copy = 0;
  Address->CopyAddress(id, copy);
  const Integer shared = Address->GetSharedAddress(0, 0, 0, city, 0, 0);
  qrv::TXMLNodes package("Package");
  qrv::TXMLNodes* row = package.NodeByName("address\\Row", true);
  row->SetValue("FlatNo", "4");
  // The package's own ID must not become the key here: the row's key is read from "Key", and the
  // last check finds no record 999.
  row->SetValue("ID", "999");
  ASSERT_TRUE(Address->PackageUpdate(nullptr, qrv::NodeInterface(&package).Get()));
  const auto imported = static_cast<Integer>(row->GetIntVal("Key"));

  Restart();
  EXPECT_EQ("г. Одинцово Ленина, д.ДДДДДДДД", Address->AddressText(id)) << "the house cut to its column";
  EXPECT_EQ(Columns(id), Columns(copy));
  EXPECT_EQ("+7 495 123-45-67", Address->PropValue(copy, "Phone", false));
  // The day comes first in the text written, so 01.02.2024 is the first of February.
  EXPECT_EQ("2024-02-01", Address->PropValue(copy, "RegDate", true));
  EXPECT_EQ("'; drop table Addre", Address->PropValue(id, "Classificator", false));
  EXPECT_EQ(shared, Address->GetSharedAddress(0, 0, 0, city, 0, 0)) << "found among the rows read back";
  EXPECT_EQ("кв.4", Address->AddressText(imported));
  EXPECT_EQ("0", Data("select count(*) from Address where ID = 999"));
}

TEST_F(AddressPGTest, TheClassifierAnswersWithBoundValues) {
  StartKladr();
  AddRows(address::KladrObjectsTable, {{"5000000000000", "Московская", "обл"},
                                       {"5002000000000", "Одинцовский", "р-н"},
                                       {"5002000100000", "Одинцово", "г", "143000"},
                                       {"5002000000200", "Д'Артаньяновка", "д"},
                                       {"5099000100000", "Другой", "г"}});
  AddRows(address::KladrStreetsTable, {{"50020001000000100", "Ленина", "ул", "143001"}});
  EXPECT_TRUE(Kladr->KladrBaseExists());
  // For this district KladrChildMask gives "50020%000__" and PatternRange the bounds 50020 and
  // 50021. Одинцово fits both; the settlement 5002000000200 fails the mask's three zeros, and
  // 5099000100000 lies above the range.
  EXPECT_EQ("5002000100000", Kladr->FindKladrCode(address::lvCity, "5002000000000", "Одинцово", ""));
  EXPECT_EQ("5002000000200", Kladr->FindKladrCode(address::lvCommunity, "5002000000000", "Д'Артаньяновка", "д"));
  EXPECT_EQ("", Kladr->FindKladrCode(address::lvCity, "5002000000000", "Другой", "")) << "outside the district";
  EXPECT_EQ("143001", Kladr->GetKladrPostIndex("50020001000000100"));
  TComPtr<TSession> clerk = NewSession("clerk");
  AnsiString index;
  // The handler keeps the index the selection form is asked to mark, then returns false, so no
  // code is chosen and the call below gives an empty one.
  clerk->OnClientRequest = [&index](qrv::IXMLRequest* request) {
    index = request->Get_Param("RecordIndex");
    return false;
  };
  EXPECT_EQ("", Kladr->SelectKladrObject(address::lvCity, "5002000000000", "5002000100000", clerk.Get()));
  EXPECT_EQ("0", index) << "the district's one city in the session's image";
}

}  // namespace
