// The two value stores as a configuration uses them: the Strings library
// loaded through Registry.inf, its tables on SQLite through the
// configuration query manager.
#include "StoreFixture.h"
#include "StringsX.h"

#include "ComStream.h"
#include "Streams.h"
#include "StrUtils.h"

#include <set>
#include <thread>

namespace {

using namespace storetest;
using qrv::IConfigResource;
using qrv::IStringManager;

class StringsTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Sys = Bind<IStringManager>();
    Cfg = Bind<IConfigResource>();
    ASSERT_TRUE(Sys);
    ASSERT_TRUE(Cfg);
  }
  // Both interface references are dropped before the base fixture takes down the modules and
  // databases behind them.
  void TearDown() override {
    Sys.Reset();
    Cfg.Reset();
    TStoreFixture::TearDown();
  }
  // The stores of a configuration started anew over the same databases.
  void Restart() {
    // The references must be gone before the modules stop. The stores bound afterwards start
    // without the old caches, so what they return has to come from the databases.
    Sys.Reset();
    Cfg.Reset();
    StopModules();
    Sys = Bind<IStringManager>();
    Cfg = Bind<IConfigResource>();
  }
  AnsiString SysScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }

  TComPtr<IStringManager> Sys;
  TComPtr<IConfigResource> Cfg;
};

// Every pair of text operations of the interface, by length class.
struct TTextOps {
  Integer Width = 0;
  const char* Table = "";
  // The member pointers let one test body run against all six length classes.
  AnsiString (IStringManager::*Get)(Integer) = nullptr;
  Integer (IStringManager::*Add)(const AnsiString&) = nullptr;
};

const TTextOps TextOps[] = {
    {8, "Str008", &IStringManager::GetStr008, &IStringManager::AddStr008},
    {16, "Str016", &IStringManager::GetStr016, &IStringManager::AddStr016},
    {32, "Str032", &IStringManager::GetStr032, &IStringManager::AddStr032},
    {64, "Str064", &IStringManager::GetStr064, &IStringManager::AddStr064},
    {128, "Str128", &IStringManager::GetStr128, &IStringManager::AddStr128},
    {256, "Str256", &IStringManager::GetStr256, &IStringManager::AddStr256},
};

TEST_F(StringsTest, TextsAreInternedIgnoringCaseAndTheLastSpellingWins) {
  for (const TTextOps& ops : TextOps) {
    SCOPED_TRACE(ops.Table);
    IStringManager* s = Sys.Get();
    // The blanks in front and the tab behind are trimmed, leaving five letters that fit even the
    // narrowest class.
    const Integer id = (s->*ops.Add)("  склад\t");
    ASSERT_GT(id, 0);
    EXPECT_EQ(id, (s->*ops.Add)("СКЛАД")) << "the same text in capitals";
    EXPECT_EQ("СКЛАД", (s->*ops.Get)(id));
    EXPECT_EQ("СКЛАД", SysScalar(AnsiString("select StrVal from ") + ops.Table + " where ID = " + std::to_string(id)))
        << "the new spelling is written at once";
    EXPECT_EQ("1", SysScalar(AnsiString("select count(*) from ") + ops.Table));
    EXPECT_EQ(0, (s->*ops.Add)("")) << "empty";
    EXPECT_EQ(0, (s->*ops.Add)(" \t\r\n ")) << "blanks only";
    // Identifier 0 reads as empty text, while an unknown identifier reads as its number after a #,
    // so a dangling reference stays visible.
    EXPECT_EQ("", (s->*ops.Get)(0));
    EXPECT_EQ("#987654", (s->*ops.Get)(987654)) << "neither in the cache nor in the database";
    // Only the pointer is tested here: a null one turns the right side into 0, and the failure
    // then shows the width that was refused.
    EXPECT_EQ(ops.Width, s->GetStrChars(id, ops.Width) ? ops.Width : 0);
  }
  EXPECT_EQ("0", SysScalar("select count(*) from Str064 where ID = 0")) << "identifier 0 is never stored";
}

TEST_F(StringsTest, TheConfigurationStoreNumbersDownTheSystemStoreUp) {
  const Integer sys = Sys->AddStr064("Бухгалтерия");
  const Integer cfg = Cfg->AddStr064("Бухгалтерия");
  EXPECT_GT(sys, 0);
  EXPECT_LT(cfg, 0);
  EXPECT_EQ("Бухгалтерия", Cfg->GetStr064(cfg));
  EXPECT_EQ("Бухгалтерия", Scalar(Config.get(), "select StrVal from Str064 where ID = " + std::to_string(cfg)));
  EXPECT_EQ("0", Scalar(Config.get(), "select count(*) from Str064 where ID > 0"));
  // The negative number means nothing to the system store, which searches its own cache and table
  // only and falls back to the # form.
  EXPECT_EQ("#" + std::to_string(cfg), Sys->GetStr064(cfg)) << "the stores keep apart";
  const Integer amount = Cfg->AddFloatVal(12.5);
  EXPECT_LT(amount, 0);
  EXPECT_EQ(12.5, Cfg->GetFloatVal(amount));
}

TEST_F(StringsTest, ATextIsCutToItsColumnAndFindsTheRowItWasStoredAs) {
  const AnsiString long256(256, 'Ж');
  // The class is called 256 but its column holds 255, so one letter is lost. The second add must
  // cut before it searches, or it would miss the stored row and insert another.
  const Integer id = Sys->AddStr256(long256);
  EXPECT_EQ(AnsiString(255, 'Ж'), Sys->GetStr256(id)) << "the column keeps 255";
  EXPECT_EQ(id, Sys->AddStr256(long256)) << "the same text again is no new row";
  EXPECT_EQ("1", SysScalar("select count(*) from Str256"));
  const Integer eight = Sys->AddStr008("Абвгдежзик");
  EXPECT_EQ("Абвгдежз", Sys->GetStr008(eight));
  // Cut to eight letters this is "абвгдежз", which equals the stored row ignoring case, so the row
  // keeps its number and takes the new spelling.
  EXPECT_EQ(eight, Sys->AddStr008("абвгдежзИК"));
  EXPECT_EQ("абвгдежз", Sys->GetStr008(eight)) << "cut first, then respelled";
}

TEST_F(StringsTest, CharacterOperationsFollowTheWidthAndTheAddFlag) {
  struct Case {
    const char* Value;
    Integer Width;
    WordBool Add;
    bool Stored;
  };
  // Width 20 is no length class; empty, blank and null texts have nothing to store; "Новый" is
  // only looked up because its add flag is 0. Just the last case may create a row.
  const Case cases[] = {
      {"Склад", 20, -1, false}, {"", 64, -1, false},         {"   ", 64, -1, false},
      {nullptr, 64, -1, false}, {"Новый", 64, 0, false},     {"  Касса  ", 64, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(nil)");
    const Integer id = Sys->FindStrChars(c.Value, c.Width, c.Add);
    EXPECT_EQ(c.Stored, id != 0);
  }
  EXPECT_EQ("1", SysScalar("select count(*) from Str064")) << "only the text asked to be added";
  // With the add flag at 0 the search still finds a stored text, again ignoring case.
  const Integer kassa = Sys->FindStrChars("касса", 64, 0);
  EXPECT_EQ(kassa, Sys->AddStr064("КАССА"));
  const Integer eight = Sys->FindStrChars("Абвгдежзик", 8, -1);
  EXPECT_EQ("Абвгдежз", Sys->GetStr008(eight)) << "the first eight letters";
  // A width without a class, identifier 0 and an unknown identifier all give a null pointer here,
  // not the # form that GetStr064 and its siblings return.
  EXPECT_EQ(nullptr, Sys->GetStrChars(eight, 20));
  EXPECT_EQ(nullptr, Sys->GetStrChars(0, 8));
  EXPECT_EQ(nullptr, Sys->GetStrChars(4242, 8));
}

TEST_F(StringsTest, CharactersHandedOutStayValidWhenTheRowIsRenamed) {
  const Integer id = Sys->AddStr064("Основной склад");
  // The caller gets a pointer into memory the store keeps, not a copy. Renaming therefore has to
  // leave the old characters in place, and only a new request sees the new name.
  const char* chars = Sys->GetStrChars(id, 64);
  ASSERT_TRUE(chars);
  Sys->SetStrVal(id, qrv::vkStr064, "Резервный склад");
  EXPECT_STREQ("Основной склад", chars);
  EXPECT_STREQ("Резервный склад", Sys->GetStrChars(id, 64));
}

TEST_F(StringsTest, RenamingKeepsTheIdentifierAndIgnoresOtherKinds) {
  const Integer id = Sys->AddStr064("Отдел кадров");
  // The identifier is a real one in Str064, so a kind wrongly taken for that table would show up
  // as a changed text.
  for (Integer kind : {5, 13, 0, 20}) Sys->SetStrVal(id, kind, "Чужое");
  EXPECT_EQ("Отдел кадров", Sys->GetStr064(id));
  Sys->SetStrVal(id, qrv::vkStr064, "Служба персонала");
  EXPECT_EQ("Служба персонала", Sys->GetStr064(id));
  EXPECT_EQ("Служба персонала", SysScalar("select StrVal from Str064 where ID = " + std::to_string(id)));
  // SetStrVal changes existing rows only; it does not insert one for a number it cannot find.
  Sys->SetStrVal(777777, qrv::vkStr064, "Никто");
  EXPECT_EQ("1", SysScalar("select count(*) from Str064")) << "an unknown identifier is left alone";
}

TEST_F(StringsTest, RowsWrittenAfterLoadingAreFoundInTheDatabase) {
  Sys->AddStr064("Загружено");  // the table is open and loaded
  // These inserts bypass the store, as another program writing to the same database would, so its
  // cache knows nothing of either row.
  System->ExecQuickQuery("insert into Str064 (ID, StrVal) values (500, 'Позже')");
  System->ExecQuickQuery("insert into Str064 (ID, StrVal) values (501, 'Ещё позже')");
  // A miss by identifier falls through to the database and puts the row in the cache, which the
  // next search by text relies on.
  EXPECT_EQ("Позже", Sys->GetStr064(500));
  EXPECT_EQ(500, Sys->AddStr064("ПОЗЖЕ")) << "now in the cache, found ignoring case";
  // Row 501 has not been read yet, so adding must search the table by text before it inserts. The
  // count stays at 3: the first text and the two direct inserts.
  EXPECT_EQ(501, Sys->AddStr064("Ещё позже")) << "found by its text in the database";
  EXPECT_EQ("3", SysScalar("select count(*) from Str064"));
}

TEST_F(StringsTest, StoredValuesOutliveTheModule) {
  const Integer text = Sys->AddStr032("Постоянный");
  // -7.25 has an exact binary form, so the value read back after the restart can be compared for
  // equality.
  const Integer amount = Sys->AddFloatVal(-7.25);
  Restart();
  EXPECT_EQ("Постоянный", Sys->GetStr032(text));
  // The different case shows that matching also works on rows read back from the database, not
  // just on those added in this run.
  EXPECT_EQ(text, Sys->AddStr032("постоянный"));
  EXPECT_EQ(-7.25, Sys->GetFloatVal(amount));
  EXPECT_EQ(amount, Sys->AddFloatVal(-7.25));
}

TEST_F(StringsTest, AmountsAreSharedByValue) {
  // Zero is represented by identifier 0 and takes no row, which is why the count at the end is 2,
  // for 1500.75 and 1500.76.
  EXPECT_EQ(0, Sys->AddFloatVal(0.0));
  const Integer a = Sys->AddFloatVal(1500.75);
  EXPECT_GT(a, 0);
  EXPECT_EQ(a, Sys->AddFloatVal(1500.75));
  EXPECT_NE(a, Sys->AddFloatVal(1500.76));
  EXPECT_EQ(1500.75, Sys->GetFloatVal(a));
  // An unknown identifier reads as 0.0, so a caller cannot tell it from a stored absence of an
  // amount.
  EXPECT_EQ(0.0, Sys->GetFloatVal(31337));
  EXPECT_EQ(0.0, Sys->GetFloatVal(0));
  EXPECT_EQ("2", SysScalar("select count(*) from FloatVals"));
}

// The adapter only refers to the memory stream, so the caller must keep that stream alive as long
// as the returned interface.
plat::TComPtr<plat::IStream> StreamOver(plat::TMemoryStream* memory) {
  return plat::TComPtr<plat::IStream>(plat::Construct<plat::TStreamAdapter>(memory, plat::soReference));
}

// Size and pointer are passed together so that zero bytes inside a block survive the comparison.
AnsiString Bytes(plat::TMemoryStream* memory) {
  return AnsiString(static_cast<const char*>(memory->Memory()), static_cast<size_t>(memory->Size()));
}

TEST_F(StringsTest, BlocksAreStoredUnderTheCallersKeyAndReadOnDemand) {
  // Taking a number writes no row: second stays without a block, which the load further down
  // depends on.
  const Integer first = Sys->NewBinaryID();
  const Integer second = Sys->NewBinaryID();
  EXPECT_GT(first, 0);
  EXPECT_EQ(first + 1, second);
  // The explicit length keeps the zero byte after PK and everything behind it.
  const AnsiString block("PK\0\x01\x02 данные", 13);
  plat::TOwned<plat::TMemoryStream> source(plat::Construct<plat::TMemoryStream>());
  source->WriteBuffer(block.data(), static_cast<Integer>(block.size()));
  // Writing left the source positioned at its end, yet all 13 bytes are expected in the table, so
  // saving has to start from the beginning of the stream.
  Sys->SaveBinaryVal(first, StreamOver(source.get()).Get());
  EXPECT_EQ("13", SysScalar("select length(Info) from BinaryVal where ID = " + std::to_string(first)));

  Restart();
  plat::TOwned<plat::TMemoryStream> target(plat::Construct<plat::TMemoryStream>());
  Sys->LoadBinaryVal(first, StreamOver(target.get()).Get());
  EXPECT_EQ(block, Bytes(target.get())) << "fetched from the database after a restart";

  // Saving again under the same key replaces the block. The new one has 3 bytes instead of 13, so
  // any remainder of the old content would show.
  source->Clear();
  source->WriteBuffer("new", 3);
  Sys->SaveBinaryVal(first, StreamOver(source.get()).Get());
  plat::TOwned<plat::TMemoryStream> again(plat::Construct<plat::TMemoryStream>());
  Sys->LoadBinaryVal(first, StreamOver(again.get()).Get());
  EXPECT_EQ("new", Bytes(again.get()));

  // Objects that are no stream are ignored, unknown blocks write nothing.
  TComPtr<TSession> notAStream = NewSession("x");
  EXPECT_NO_THROW(Sys->LoadBinaryVal(first, notAStream.Get()));
  EXPECT_NO_THROW(Sys->SaveBinaryVal(second, notAStream.Get()));
  plat::TOwned<plat::TMemoryStream> none(plat::Construct<plat::TMemoryStream>());
  Sys->LoadBinaryVal(second, StreamOver(none.get()).Get());
  EXPECT_EQ(0, none->Size());

  Sys->DeleteBinaryVal(first);
  // Deleting a number that has no row does nothing. The final count of 0 also proves that the
  // ignored save left no row under second.
  Sys->DeleteBinaryVal(424242);
  EXPECT_EQ("0", SysScalar("select count(*) from BinaryVal"));
}

TEST_F(StringsTest, ConcurrentSessionsInternEachTextOnce) {
  constexpr int ThreadCount = 4;
  constexpr int TextCount = 40;
  // All slots exist before the threads start and each thread writes only its own inner vector, so
  // the results need no lock.
  std::vector<std::vector<Integer>> ids(ThreadCount, std::vector<Integer>(TextCount));
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < TextCount; ++i) {
        // Each thread spells the texts its own way.
        AnsiString text = "Текст " + std::to_string(i);
        // Threads 1 and 3 use capitals, so "Текст 5" and "ТЕКСТ 5" compete for one row while the
        // table is being filled.
        if (t % 2) text = qrv::UpperAnsiStr(text);
        ids[t][i] = Sys->AddStr064(text);
      }
    });
  // The results are read only after every thread has finished.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < TextCount; ++i)
    for (int t = 1; t < ThreadCount; ++t) EXPECT_EQ(ids[0][i], ids[t][i]) << i;
  // 4 threads with 40 texts make 160 calls, which must leave 40 rows.
  EXPECT_EQ(std::to_string(TextCount), SysScalar("select count(*) from Str064"));
}

}  // namespace
