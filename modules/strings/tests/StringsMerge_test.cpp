// Copying the values another database's records reference into the
// configuration store while that database is merged in: the helper of the
// Strings library, made as the module's merging class, over a second SQLite
// database that the merge names as server 2.
#include "StoreFixture.h"
#include "uStringsMerge.h"

#include "ComStream.h"
#include "Streams.h"

namespace {

using namespace storetest;

// A merge whose every module reads server 2.
class TSourceMerge : public plat::TInterfaced<plat::TInterfacedObject, qrv::IMergingManager> {
 public:
  // Every module name gets the same answer, so the helper under test must end up reading
  // Servers[2]; SetUp asserts that ServerID.
  Integer GetMergeServerID(const char*) override { return 2; }
  plat::Pointer GetMergingHelper(plat::Word) override { return nullptr; }
  WordBool SetMergingHelper(Integer, plat::Pointer, qrv::IProjectModule*) override { return plat::WordTrue; }
  Integer CollatePrjTypeKey(Integer value, Integer, const plat::TGUID&) override { return value; }
  Integer CollateParamObjectKey(Integer value, Integer, const char*) override { return value; }
  void SetStateMessage(const char*) override {}
};

class StringsMergeTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Source.reset(Connect("source.sqlite"));
    for (const char* sql : {"create table Str008 (ID integer primary key, StrVal varchar(8))",
                            "create table Str064 (ID integer primary key, StrVal varchar(64))",
                            "create table Str256 (ID integer primary key, StrVal varchar(255))",
                            "create table FloatVals (ID integer primary key, Val double precision)",
                            "create table BinaryVal (ID integer primary key, Info blob)",
                            "insert into Str064 values (7, '  Касса ')", "insert into Str064 values (8, 'Склад')",
                            "insert into Str256 values (3, 'Длинное наименование')",
                            "insert into FloatVals values (4, 12.5)", "insert into BinaryVal values (9, X'00FF4142')"})
      Source->ExecQuickQuery(sql);
    // The server list gets a bare pointer while Source keeps ownership, so TearDown has to erase
    // the entry while the database still exists.
    Server->Servers[2] = Source.get();
    Module = plat::Construct<strings::TpmConfigStrings>();
    Module->InitItf(Project.Get());
    Manager = TComPtr<TSourceMerge>(plat::Construct<TSourceMerge>());
    qrv::TMergingHelper* helper = Module->GetMergingClass()(Manager.Get(), Module);
    // The cast yields null if the module hands back a helper of another class, and the assertion
    // below then stops the test before any Collate call.
    Merge.reset(dynamic_cast<strings::TStringsMerge*>(helper));
    ASSERT_TRUE(Merge) << "the store's merging class";
    ASSERT_EQ(2, Merge->QueryMan()->ServerID());
  }
  // The helper goes first because it holds the module and reads through server 2. The entry for
  // server 2 is erased next, and the module is shut down before it is freed.
  void TearDown() override {
    Merge.reset();
    Server->Servers.erase(2);
    Module->DoneItf();
    plat::Free(Module);
    TStoreFixture::TearDown();
  }
  Integer Collate(plat::Word kind, Integer ref) {
    WordBool added = 0;
    return Merge->Collate(kind, ref, added);
  }

  dbgate::TCfgQueryManagerPtr Source;
  strings::TpmConfigStrings* Module = nullptr;
  TComPtr<TSourceMerge> Manager;
  std::unique_ptr<strings::TStringsMerge, plat::TObjectDeleter> Merge;
};

TEST_F(StringsMergeTest, TextsAreInternedInThisStoreWithItsSignRule) {
  // The capitals are stored first, so collating source row 7, '  Касса ', must trim it, match this
  // row ignoring case and respell it instead of adding a second row.
  const Integer kassa = Module->AddStr064("КАССА");
  EXPECT_EQ(kassa, Collate(qrv::vkStr064, 7)) << "the same text, ignoring case";
  EXPECT_EQ("Касса", Module->GetStr064(kassa)) << "the other database's spelling, trimmed";
  // No row matches this text yet, so it gets a new identifier, which is negative in the
  // configuration store.
  const Integer sklad = Collate(qrv::vkStr064, 8);
  EXPECT_LT(sklad, 0);
  EXPECT_EQ("Склад", Module->GetStr064(sklad));
  EXPECT_EQ("Длинное наименование", Module->GetStr256(Collate(qrv::vkStr256, 3)));
  struct Case {
    plat::Word Kind;
    Integer Ref;
  };
  // Each pair names nothing to copy: row 99 is not in the source, 0 is no reference, kind 5 comes
  // with a number that only Str064 holds, and row 7 is not in Str008.
  for (const Case& c : {Case{qrv::vkStr064, 99}, {qrv::vkStr064, 0}, {5, 7}, {qrv::vkStr008, 7}}) {
    SCOPED_TRACE(std::to_string(c.Kind) + "/" + std::to_string(c.Ref));
    EXPECT_EQ(0, Collate(c.Kind, c.Ref));
  }
  AnsiString text;
  EXPECT_TRUE(Merge->GetText(qrv::vkStr064, 8, text));
  EXPECT_EQ("Склад", text);
  // Amount 4 exists in the source, but its kind has no text table, so the answer is false and not
  // a formatted number.
  EXPECT_FALSE(Merge->GetText(qrv::vkFloat, 4, text));
  EXPECT_FALSE(Merge->GetText(qrv::vkStr064, 99, text));
}

TEST_F(StringsMergeTest, AmountsAndBlocksAreCopied) {
  // All three kinds read FloatVals, and equal amounts share one row, so three calls leave a single
  // 12.5.
  for (plat::Word kind : {qrv::vkMoney, qrv::vkFloat, qrv::vkQuantity}) {
    const Integer amount = Collate(kind, 4);
    EXPECT_LT(amount, 0) << kind;
    EXPECT_EQ(12.5, Module->GetFloatVal(amount));
  }
  EXPECT_EQ("1", Scalar(Config.get(), "select count(*) from FloatVals")) << "one amount, shared";
  EXPECT_EQ(0, Collate(qrv::vkFloat, 5));

  // Block numbers come from NewBinaryID and are positive even in this store, unlike those of texts
  // and amounts.
  const Integer block = Collate(qrv::vkBinary, 9);
  EXPECT_GT(block, 0);
  plat::TOwned<plat::TMemoryStream> memory(plat::Construct<plat::TMemoryStream>());
  // With soReference the adapter does not free the memory stream. Being declared later, it is also
  // released before the stream it points to.
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(memory.get(), plat::soReference));
  Module->LoadBinaryVal(block, stream.Get());
  // The length is given because the first byte is zero, where a plain C string would end.
  EXPECT_EQ(AnsiString("\x00\xFF\x41\x42", 4),
            AnsiString(static_cast<const char*>(memory->Memory()), static_cast<size_t>(memory->Size())));
  EXPECT_EQ(0, Collate(qrv::vkBinary, 10));
}

}  // namespace
