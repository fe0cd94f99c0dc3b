// The personnel records module over SQLite: dated person values, their
// copies and histories, work ranges and addresses through IPersonParams;
// person keys kept scrambled under the key, the switch between plain and
// scrambled keys and what happens without a key; kin in the grid, kin
// names and the session lists of kin and renderings.
#include "CadresFixture.h"

#include "DataList.h"
#include "PrjDataMan.h"
#include "DateTime.h"
#include "SrvUtils.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace cadrestest;
using qrv::IPersonParams;

// The largest 32-bit signed number. As a read date it lies after the stored dates, so the newest
// value is found.
constexpr Integer Latest = 2147483647;
// Packs two dates into one Integer, so a range can be passed where GetPersonParam takes a single
// date.
constexpr Integer Range(Integer low, Integer high) { return persons::PackRange({low, high}); }

class CadresTest : public CadresFixture {
 protected:
  // A value in force from a date (0: undated).
  void Put(Integer nameID, Integer person, Integer date, Integer value, Integer group = 0) {
    Params->SetPersonParam(nameID, group, person, date, value, plat::WordFalse);
  }
  // The value found, or "-" when none is.
  std::string Get(Integer nameID, Integer person, Integer date, Integer group = 0) {
    // A value no test stores. If it is still there after a failed read, the module did not touch
    // the caller's variable.
    Integer value = -12345;
    if (!Params->GetPersonParam(nameID, group, person, date, value)) {
      EXPECT_EQ(value, -12345) << "a value not found is left alone";
      return "-";
    }
    return std::to_string(value);
  }
};

TEST_F(CadresTest, TheModuleIsBoundByItsInterface) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Module->GetModuleIdent(), "cadres");
  EXPECT_EQ(Module->Version(), 268770221);
  // The first figure tells whether keys are scrambled, the second whether the key they need is
  // missing.
  EXPECT_EQ(StateInfo(), "0/0") << "no scrambling, no key missing";
  EXPECT_TRUE(Table("ssKin")->Active());
  EXPECT_TRUE(Table("ssPersonParamValues")->Active());
}

TEST_F(CadresTest, ValuesByNameGroupAndDate) {
  Open();
  const Integer rate = NameID("Разряд"), grade = NameID("Категория");
  EXPECT_EQ(Get(0, 7, 0), "-") << "no name";
  Put(grade, 7, 0, 55);
  EXPECT_EQ(Get(grade, 7, 0), "55");
  // An undated value is in force on whatever date is asked, here even a negative one.
  EXPECT_EQ(Get(grade, 7, -1), "55");
  EXPECT_EQ(Get(grade, 7, 0, 3), "-") << "another group";
  Put(rate, 7, 100, 10);
  Put(rate, 7, 200, 20);
  // With 10 from day 100 and 20 from day 200, a plain date takes the last row on or before it, so
  // 150 gives 10. A range takes only rows dated inside it: 120 to 180 finds nothing although 10 is
  // in force then. Of several rows inside, the latest wins, and the end date itself counts.
  const struct {
    const char* Name;
    Integer Date;
    const char* Value;
  } reads[] = {{"a date between", 150, "10"},
               {"the latest", Latest, "20"},
               {"before the first", 50, "-"},
               {"a range with no row", Range(120, 180), "-"},
               {"a range with one row", Range(90, 150), "10"},
               {"a range that takes both", Range(1, 65535), "20"},
               {"the end of a range", Range(0, 200), "20"}};
  for (const auto& r : reads) EXPECT_EQ(Get(rate, 7, r.Date), r.Value) << r.Name;

  // Day 200 already has the value 20; writing that date again must change its row and not add a
  // second.
  Put(rate, 7, 200, 21);
  Put(rate, 7, 300, 30);
  EXPECT_EQ(StoredRows("NameID = " + std::to_string(rate)),
            "7,0," + std::to_string(rate) + ",100,10 7,0," + std::to_string(rate) + ",200,21 7,0," +
                std::to_string(rate) + ",300,30")
      << "a date is replaced, the others stay";
  Put(rate, 7, 0, 99);
  EXPECT_EQ(StoredRows("NameID = " + std::to_string(rate)), "7,0," + std::to_string(rate) + ",0,99")
      << "an undated value replaces the history";
  Put(rate, 7, 250, 25);
  // The last argument turns the call into a delete, and the value passed is then of no account. At
  // this point the history holds the undated 99 and the 25 of day 250; both must go.
  Params->SetPersonParam(rate, 0, 7, 0, 0, plat::WordTrue);
  EXPECT_EQ(StoredRows("NameID = " + std::to_string(rate)), "") << "deleting without a date takes the history";
  // Group 0 is deleted and group 3 written, so after the restart each read shows that groups are
  // kept apart in the table too.
  Params->SetPersonParam(grade, 0, 7, 0, 0, plat::WordTrue);
  Put(grade, 7, 0, 56, 3);
  Restart();
  Open();
  EXPECT_EQ(Get(grade, 7, 0), "-");
  EXPECT_EQ(Get(grade, 7, 0, 3), "56") << "read back from the database";
}

TEST_F(CadresTest, CopiesSkipAddressesAndWhatTheTargetHas) {
  Open();
  const Integer rate = NameID("Разряд"), grade = NameID("Категория");
  Put(rate, 1, 100, 10);
  Put(rate, 1, 200, 20);
  Put(grade, 1, 0, 5);
  Params->SetPersonAddress(qrv::paRegistration, 1, 700);
  Params->SetPersonAddress(qrv::paBirthPlace, 1, 701);
  // The target gets a value of its own on a date the source also has, to see which of the two
  // survives the copy.
  Put(rate, 2, 200, 99);
  // The target comes first and the source second. Of person 1's five rows, the two addresses are
  // skipped and the rate of day 200 gives way to the target's 99. That leaves the rate of day 100,
  // the grade and the target's own row: three in all.
  Params->CopyPersonParams(2, 1);
  EXPECT_EQ(Get(rate, 2, 150), "10");
  EXPECT_EQ(Get(rate, 2, Latest), "99") << "the target's own value of a date stays";
  EXPECT_EQ(Get(grade, 2, 0), "5");
  // An address value is the key of an address record. Were it copied, two persons would share one
  // record, and deleting one person would take the other's address.
  EXPECT_EQ(Params->GetPersonAddress(qrv::paRegistration, 2), 0);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paBirthPlace, 2), 0);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where PersonID = 2"), "3");
  Params->CopyPersonParams(2, 1);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where PersonID = 2"), "3")
      << "a second copy adds nothing";

  // The argument is the person whose values go. Both address keys must reach the address
  // directory, in the order checked below.
  Params->DeletePersonParams(1);
  EXPECT_EQ(StoredRows("PersonID = 1"), "");
  EXPECT_EQ(Addresses->Deleted, (std::vector<Integer>{700, 701})) << "the person's address records go too";
  EXPECT_EQ(Get(rate, 1, Latest), "-");
  EXPECT_EQ(Get(rate, 2, 150), "10") << "the copy stays";
}

TEST_F(CadresTest, HistoriesGoToAndComeFromARelation) {
  Open();
  const Integer rate = NameID("Разряд");
  Put(rate, 4, 300, 30);
  Put(rate, 4, 100, 10);
  // Same person, name and date but group 1: it must neither show up in the list read for group 0
  // nor be lost when that list is stored.
  Put(rate, 4, 100, 11, 1);
  auto* history = plat::Construct<qrv::TDataList>("History");
  history->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("Date", qrv::sdtInt),
                       qrv::NewSector("Value", qrv::sdtInt)});
  history->Open();
  // The last argument gives the direction: true fills the list from the stored values, false makes
  // the stored values match the list.
  Params->CheckHistory(rate, 4, 0, history, plat::WordTrue);
  ASSERT_EQ(history->Count(), 2);
  // Reads one cell of the list by row and sector; the sectors are 0 for the key, 1 for the date
  // and 2 for the value.
  auto at = [&](Integer row, Integer sector) { return history->GetSector(sector)->GetBufInteger(history->Records(row)); };
  // Day 300 was stored first, yet the list comes in date order.
  EXPECT_EQ(at(0, 1), 100);
  EXPECT_EQ(at(0, 2), 10);
  EXPECT_EQ(at(1, 1), 300);
  EXPECT_NE(at(0, 0), at(1, 0)) << "the rows' keys";

  // Stored back: an undated entry, a new date, 300 gone.
  history->Reset();
  // The entry with date 0 leaves its Date sector unset, which is how a list holds an undated
  // value. Unlike an undated SetPersonParam, which replaces the whole history, storing the list
  // keeps this entry beside the one of day 150.
  for (const auto& [date, value] : {std::pair{0, 1}, std::pair{150, 15}}) {
    history->Append();
    if (date) history->GetSector(1)->SetBufInteger(history->GetRecord(), date);
    history->GetSector(2)->SetBufInteger(history->GetRecord(), value);
    history->Post();
  }
  Params->CheckHistory(rate, 4, 0, history, plat::WordFalse);
  const AnsiString r = std::to_string(rate);
  EXPECT_EQ(StoredRows("PersonID = 4 and GroupKey = 0"), "4,0," + r + ",0,1 4,0," + r + ",150,15");
  EXPECT_EQ(StoredRows("PersonID = 4 and GroupKey = 1"), "4,1," + r + ",100,11") << "another group stays";
  // The appended entries had no key. Storing must write the new row keys back into sector 0, or
  // the caller could not tell which row an entry belongs to.
  for (Integer row = 0; row < history->Count(); ++row)
    EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where ID = " + std::to_string(at(row, 0))),
              "1")
        << "the entries learn their rows' keys";
  // Without a list there is no result to check; the call only has to return.
  Params->CheckHistory(rate, 4, 0, nullptr, plat::WordTrue);
  plat::Free(history);
}

TEST_F(CadresTest, WorkRangesAreAccessionAndDismissalRows) {
  Open();
  const Integer first = NameID(persons::AccessionName), final = NameID(persons::DismissalName);
  const AnsiString f = std::to_string(first), d = std::to_string(final);
  Params->SetWorkRangeDate(9, 0, qrv::wrAccession, 100);
  Params->SetWorkRangeDate(9, 0, qrv::wrDismissal, 200);
  Params->SetWorkRangeDate(9, 0, qrv::wrAccession, 300);
  // The fourth figure is the boundary before the row and the fifth its own date. Accession 100 has
  // none before it, dismissal 200 follows 100, and accession 300 follows 200, so the rows form a
  // chain.
  EXPECT_EQ(StoredRows("PersonID = 9"), "9,0," + f + ",0,100 9,0," + f + ",200,300 9,0," + d + ",100,200");
  // Index 0 asks for the start and 1 for the end. Date 0 means the last range, whose open end
  // reads as 0. Day 250 falls between the two ranges and still finds the one that began before it,
  // 100 to 200. Day 99 is before the first start and finds none, while day 100 already belongs to
  // its range.
  const struct {
    Integer Date, Index, Value;
  } dates[] = {{0, 0, 300}, {0, 1, 0}, {250, 0, 100}, {250, 1, 200}, {99, 0, 0}, {100, 1, 200}};
  for (const auto& c : dates)
    EXPECT_EQ(Params->GetWorkRangeDate(9, c.Date, c.Index), c.Value) << c.Date << "/" << c.Index;
  EXPECT_EQ(Get(first, 9, 250), "100") << "the accession date is a person value too";
  Integer end = -1;
  EXPECT_FALSE(Params->GetPersonParam(final, 0, 9, 0, end)) << "the last range is open";
  // An open end differs from a value that is simply missing: the read also returns false, but here
  // it sets the variable to 0 instead of leaving it alone.
  EXPECT_EQ(end, 0);
  // The generic setter works on ranges as well. Undated, the dismissal closes the last range, so
  // 300 now runs to 400.
  Params->SetPersonParam(final, 0, 9, 0, 400, plat::WordFalse);
  EXPECT_EQ(Params->GetWorkRangeDate(9, 0, 1), 400);

  // A start cleared removes its range; an end cleared opens the range,
  // which then runs into the next one.
  Params->SetWorkRangeDate(9, 150, qrv::wrAccession, 0);
  // Day 150 picked the range from 100 to 200, which is gone with both its dates. Only 300 to 400
  // is left, so day 250 now lies before the first start.
  EXPECT_EQ(Params->GetWorkRangeDate(9, 0, 0), 300);
  EXPECT_EQ(Params->GetWorkRangeDate(9, 250, 0), 0);
  // The date picks the range that starts at 300 and moves its start to 100, giving 100 to 400. The
  // next call adds an open range from 500, and clearing the end at 400 joins the two into one open
  // range from 100.
  Params->SetWorkRangeDate(9, 300, qrv::wrAccession, 100);
  Params->SetWorkRangeDate(9, 0, qrv::wrAccession, 500);
  Params->SetWorkRangeDate(9, 400, qrv::wrDismissal, -1);
  EXPECT_EQ(Params->GetWorkRangeDate(9, 0, 0), 100) << "one range from 100";
  EXPECT_EQ(Params->GetWorkRangeDate(9, 0, 1), 0);
  EXPECT_FALSE(Personal->ResetsSoFar().empty());
  // Person 9 is the only one edited so far, so a reset for someone else would mean the wrong
  // person was passed on.
  for (const Integer id : Personal->ResetsSoFar()) EXPECT_EQ(id, 9) << "the directory drops the person's values";

  // Rows another tool wrote: two accessions and one dismissal load as one range.
  System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) values "
                         "(90001, 0, 11, " + f + ", 100, 0), (90002, 0, 11, " + f + ", 150, 0), "
                         "(90003, 0, 11, " + d + ", 200, 150)");
  Module->ReopenData();
  // The second accession, 150, comes while the range from 100 is still open, so it starts no range
  // of its own, and the dismissal at 200 closes the first.
  EXPECT_EQ(Params->GetWorkRangeDate(11, 0, 0), 100);
  EXPECT_EQ(Params->GetWorkRangeDate(11, 0, 1), 200);
}

TEST_F(CadresTest, AddressesKeptAsideAndRestored) {
  Open();
  EXPECT_TRUE(Params->GetAddressIsMain(3)) << "no addresses: the same";
  // 7 is not a known kind of address; the read answers 0 as it does for an empty one.
  EXPECT_EQ(Params->GetPersonAddress(7, 3), 0) << "no such address";
  Params->SetPersonAddress(qrv::paRegistration, 3, 101);
  Params->SetPersonAddress(qrv::paActual, 3, 102);
  EXPECT_FALSE(Params->GetAddressIsMain(3));
  // The actual address takes over the registration key 101, and the person's own 102 moves to the
  // saved slot. Without that slot the next call could not bring 102 back.
  Params->SetAddressIsMain(3, plat::WordTrue);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 3), 101);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paSavedActual, 3), 102);
  Params->SetAddressIsMain(3, plat::WordFalse);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 3), 102) << "the own actual address comes back";

  Params->SetPersonAddress(qrv::paRegistration, 4, 201);
  // Person 4 has no actual address of their own, so switching back must clear the slot and not
  // leave the registration key 201 in it.
  Params->SetAddressIsMain(4, plat::WordTrue);
  Params->SetAddressIsMain(4, plat::WordFalse);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 4), 0) << "nothing was kept aside";

  // The actual address is the registration record: only the kept own one goes.
  Params->SetPersonAddress(qrv::paActual, 3, 102);
  Params->SetAddressIsMain(3, plat::WordTrue);
  // The actual slot holds the registration's key 101 at this point. Deleting that record would
  // take the registration address with it, so only 102 may reach the directory.
  Params->DeleteAddress(qrv::paActual, 3);
  EXPECT_EQ(Addresses->Deleted, (std::vector<Integer>{102}));
  EXPECT_EQ(Params->GetPersonAddress(qrv::paRegistration, 3), 101);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 3), 0);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paSavedActual, 3), 0);

  // The registration record goes; the actual address takes the kept one.
  Params->SetPersonAddress(qrv::paActual, 5, 302);
  Params->SetPersonAddress(qrv::paRegistration, 5, 301);
  Params->SetAddressIsMain(5, plat::WordTrue);
  Params->DeleteAddress(qrv::paRegistration, 5);
  // The directory's list grows through the whole test: 102 is from person 3 above, and 301 is the
  // one new entry.
  EXPECT_EQ(Addresses->Deleted, (std::vector<Integer>{102, 301}));
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 5), 302);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paRegistration, 5), 0);

  // A stored -1 reads as no address.
  Params->SetPersonParam(NameID("МестоРождения"), 0, 6, 0, -1, plat::WordFalse);
  // The -1 was written through the plain value call, so the address read itself has to turn it
  // into 0.
  EXPECT_EQ(Params->GetPersonAddress(qrv::paBirthPlace, 6), 0);
}

TEST_F(CadresTest, ScrambledKeysAreStoredAndFound) {
  // Capturing starts before the key is set and read, so the last check sees what the module logs
  // about it.
  modtest::TLogCapture log;
  // The key and the switch are both set before Open, which takes them up: the state right after it
  // is already scrambled.
  UseKey("abc");
  Scrambling(true);
  Open();
  EXPECT_EQ(StateInfo(), "1/0");
  const Integer rate = NameID("Разряд");
  Put(rate, 5, 100, 10);
  const persons::TIdMix mix("abc");
  // The row is looked up by its value, because the person's plain key no longer stands in the
  // table.
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 10"),
            std::to_string(mix.EncryptID(5)));
  // If the mix left 5 as it is, the check above would also pass on an unscrambled row.
  EXPECT_NE(mix.EncryptID(5), 5);
  EXPECT_EQ(Get(rate, 5, Latest), "10");
  Params->SetWorkRangeDate(5, 0, qrv::wrAccession, 100);
  EXPECT_EQ(Params->GetWorkRangeDate(5, 0, 0), 100);
  Restart();
  Open();
  EXPECT_EQ(Get(rate, 5, Latest), "10") << "found again by a module that read the key anew";
  EXPECT_EQ(Params->GetWorkRangeDate(5, 0, 0), 100);
  // One line for each of the two openings, which shows that the second module read the key file
  // itself.
  EXPECT_EQ(log.LinesStartingWith("default.cadres @ReadCipherKey:file").size(), 2u);
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("abc"), std::string::npos) << line;
}

TEST_F(CadresTest, WithoutTheKeyNothingIsReadOrWritten) {
  // Used only to make a row as a module with the key would have stored it; the module under test
  // gets no key.
  const persons::TIdMix mix("abc");
  modtest::TLogCapture log;
  Scrambling(true);
  Open();
  // Scrambling is asked for, yet the module reports it as off and the key as missing.
  EXPECT_EQ(StateInfo(), "0/1");
  ASSERT_EQ(log.LinesStartingWith("Personal data are scrambled but no personal-data key").size(), 1u);
  const Integer rate = NameID("Разряд");
  System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) values "
                         "(1, 0, " + std::to_string(mix.EncryptID(5)) + ", " + std::to_string(rate) + ", 10, 0), "
                         "(2, 0, 5, " + std::to_string(rate) + ", 11, 0)");
  Module->ReopenData();
  // Row 1 holds person 5 scrambled and row 2 holds the plain 5. A module that fell back to plain
  // keys would answer 11 here.
  EXPECT_EQ(Get(rate, 5, 0), "-") << "neither the scrambled nor a plain key is trusted";
  EXPECT_EQ(Params->GetWorkRangeDate(5, 0, 0), 0);
  EXPECT_EQ(Params->GetPersonAddress(qrv::paActual, 5), 0);
  const AnsiString refused = persons::SKeyMissing;
  EXPECT_EQ(ErrorOf([&] { Put(rate, 5, 0, 12); }), refused);
  EXPECT_EQ(ErrorOf([&] { Params->SetWorkRangeDate(5, 0, qrv::wrAccession, 100); }), refused);
  EXPECT_EQ(ErrorOf([&] { Params->CopyPersonParams(6, 5); }), refused);
  EXPECT_EQ(ErrorOf([&] { Params->DeletePersonParams(5); }), refused);
  EXPECT_EQ(ErrorOf([&] { Params->SetPersonAddress(qrv::paActual, 5, 3); }), refused);
  // Unlike the writes above, the switch does not raise an error without a key; it returns and
  // leaves the rows alone.
  EXPECT_EQ(ErrorOf([&] { Params->EncryptParamValues(); }), "") << "nothing to switch without a key";
  // The two rows put in by SQL are still the only ones, so no refused call wrote or deleted before
  // it raised its error.
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues"), "2");
}

TEST_F(CadresTest, TheSwitchRewritesEveryKey) {
  UseKey("Ключ кадров");
  Open();
  const Integer rate = NameID("Разряд");
  // Person n gets the value n * 10, so a row can be found by its value whatever its key looks
  // like: 30 is person 3.
  for (Integer person = 1; person <= 5; ++person) Put(rate, person, 0, person * 10);
  Params->DecryptParamValues();
  EXPECT_EQ(StateInfo(), "0/0") << "nothing to undo";
  Params->EncryptParamValues();
  EXPECT_EQ(StateInfo(), "1/0");
  const persons::TIdMix mix("Ключ кадров");
  // The pass must change the stored rows and not only the module's memory.
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 30"),
            std::to_string(mix.EncryptID(3)));
  for (Integer person = 1; person <= 5; ++person) EXPECT_EQ(Get(rate, person, 0), std::to_string(person * 10));
  // Person 6 is written after the switch and so is stored scrambled at once. Were the second
  // switch to scramble again, the key would be mixed twice and this person no longer found.
  Put(rate, 6, 0, 60);
  Params->EncryptParamValues();
  EXPECT_EQ(Get(rate, 6, 0), "60") << "a second switch changes nothing";

  // The persons directory stores the switch once both tables are done.
  Scrambling(true);
  Restart();
  Open();
  EXPECT_EQ(Get(rate, 6, 0), "60");
  Params->EncryptParamValues();
  EXPECT_EQ(Get(rate, 6, 0), "60") << "the stored switch says it is done";
  Params->DecryptParamValues();
  EXPECT_EQ(StateInfo(), "0/0");
  // The plain key is back in the table, and the read below shows that memory follows it.
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where IntValue = 30"), "3");
  EXPECT_EQ(Get(rate, 3, 0), "30");
}

TEST_F(CadresTest, AFailedSwitchLeavesTableAndMemoryAsTheyWere) {
  UseKey("abc");
  Open();
  const Integer rate = NameID("Разряд");
  // Fills the table in one statement: row i belongs to person i and holds i * 2, so each expected
  // value can be worked out from the person alone.
  System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) "
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
                         "select i, 0, i, " + std::to_string(rate) + ", i * 2, 0 from n");
  // The next generated key must lie beyond the 10000 given by hand.
  System->ResetSequence("PersonParamValues", 20000);
  Module->ReopenData();
  // The sum over all person keys stands for the whole column: rows left rewritten by a broken pass
  // would show in it without comparing 10000 of them.
  const AnsiString sum = "select sum(PersonID) from PersonParamValues";
  const AnsiString plain = Scalar(System.get(), sum);
  // The trigger refuses one row in the middle of the table, so the pass fails with many other rows
  // in hand and has to take back what it did.
  System->ExecQuickQuery("create trigger refuse5000 before update on PersonParamValues when old.ID = 5000 "
                         "begin select raise(abort, 'refused by the test'); end");
  EXPECT_NE(ErrorOf([&] { Params->EncryptParamValues(); }), "");
  EXPECT_EQ(Scalar(System.get(), sum), plain) << "nothing of the pass stays in the table";
  EXPECT_EQ(StateInfo(), "0/0") << "no scrambler";
  // Reads both ends of the table and the rows around the refused one, where a half-changed index
  // in memory would be most likely to show.
  for (const Integer person : {1, 4999, 5000, 5001, 10000}) EXPECT_EQ(Get(rate, person, 0), std::to_string(person * 2));
  EXPECT_EQ(Table("ssPersonParamValues")->RecordCount(), 10000);

  System->ExecQuickQuery("drop trigger refuse5000");
  // The failed pass must leave nothing behind that blocks a new try by the same module.
  Params->EncryptParamValues();
  const persons::TIdMix mix("abc");
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where ID = 5000"),
            std::to_string(mix.EncryptID(5000)));
  // The rows are scrambled now, so the stored switch is set to match before the way back is tried.
  Scrambling(true);
  // The same refusal for the opposite direction, at another row. This time the state to be kept is
  // the scrambled one.
  System->ExecQuickQuery("create trigger refuse7000 before update on PersonParamValues when old.ID = 7000 "
                         "begin select raise(abort, 'refused by the test'); end");
  EXPECT_NE(ErrorOf([&] { Params->DecryptParamValues(); }), "");
  EXPECT_EQ(StateInfo(), "1/0") << "the table is still scrambled, and so is the module";
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where ID = 5000"),
            std::to_string(mix.EncryptID(5000)));
  for (const Integer person : {1, 6999, 7000, 10000}) EXPECT_EQ(Get(rate, person, 0), std::to_string(person * 2));
}

// The values table replaced by a view that neither takes the rewrite nor
// reads back: the module's own key pass fails and leaves the rows in
// memory unknown. Until a re-read goes through, every read finds nothing
// and every write is refused; the re-read then finds the rows as stored.
class UnreadableValuesTest : public CadresTest {
 protected:
  // The rows stay whole under another name. SQLite accepts a view over a table that does not exist
  // and fails only when the view is used, so the module meets errors on both update and select.
  void BreakValues() {
    System->ExecQuickQuery("alter table PersonParamValues rename to KeptValues");
    System->ExecQuickQuery("create view PersonParamValues as select * from NoSuchTable");
  }
  // The view has to go first, since it occupies the name the table takes back. The rows come back
  // as they were.
  void MendValues() {
    System->ExecQuickQuery("drop view PersonParamValues");
    System->ExecQuickQuery("alter table KeptValues rename to PersonParamValues");
  }
  // Asks the module for its state and picks the flag that says its rows in memory are unknown
  // until a re-read.
  bool NotReread() {
    qrv::TXMLNodes info;
    Module->GetStateInfo(qrv::NodeIntf<qrv::IXMLNodes>(&info).Get());
    return info.GetBoolVal("NotReread");
  }
  // Person 5 with "Разряд" 3 and an accession on day 100.
  Integer Person5() {
    // The key is at hand but the switch is off, so the rows start out plain and a test can begin a
    // key pass when it wants to.
    UseKey("Ключ");
    Open();
    const Integer rate = NameID("Разряд");
    Put(rate, 5, 0, 3);
    Params->SetWorkRangeDate(5, 0, qrv::wrAccession, 100);
    // The same text is compared again after each mend, to show that value and range both came
    // back.
    EXPECT_EQ(ValueReads(5, 3), "3/100/1/1");
    return rate;
  }
};

TEST_F(UnreadableValuesTest, AKeyPassNotReadBackRefusesValuesUntilAReread) {
  const Integer rate = Person5();
  BreakValues();
  EXPECT_NE(ErrorOf([&] { Params->EncryptParamValues(); }), "");
  EXPECT_TRUE(NotReread());
  EXPECT_EQ(StateInfo(), "0/0") << "the scrambler stays as it was";
  // The value and the range stored a moment ago are no longer found. Answering from rows whose
  // keys are unknown could give one person's data for another.
  EXPECT_EQ(ValueReads(5, 3), "-/0/0/0");
  // Each entry calls a different way to change the values, the key switch itself included, and the
  // name tells in a failure message which one was let through.
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"value", [&] { Put(rate, 5, 0, 9); }},
      {"range", [&] { Params->SetWorkRangeDate(5, 0, qrv::wrDismissal, 200); }},
      {"copy", [&] { Params->CopyPersonParams(6, 5); }},
      {"delete", [&] { Params->DeletePersonParams(5); }},
      {"address", [&] { Params->SetPersonAddress(qrv::paActual, 5, 3); }},
      {"switch", [&] { Params->EncryptParamValues(); }}};
  for (const auto& [name, write] : writes) EXPECT_EQ(ErrorOf(write), persons::SValuesNotReread) << name;

  // A failed re-read keeps the refusal; one that goes through lifts it.
  EXPECT_THROW(Module->ReopenData(), std::exception);
  EXPECT_TRUE(NotReread());
  MendValues();
  Module->ReopenData();
  EXPECT_FALSE(NotReread());
  EXPECT_EQ(ValueReads(5, 3), "3/100/1/1");
  // The stored row still has the plain key 5, so the failed pass left no trace in the table.
  EXPECT_EQ(StoredRows("IntValue = 3"), "5,0," + std::to_string(rate) + ",0,3");
  // The switch that was refused above now goes through, which shows the refusal is lifted for
  // good.
  Params->EncryptParamValues();
  EXPECT_EQ(StateInfo(), "1/0");
  EXPECT_EQ(ValueReads(5, 3), "3/100/1/1");
}

// A change that passed its first check and waits for the table while a key
// pass fails must not write on the rows the pass left unknown.
TEST_F(UnreadableValuesTest, AChangeWaitingForAFailingKeyPassIsRefused) {
  const Integer rate = Person5();
  BreakValues();
  qrv::TDataManager* values = Table("ssPersonParamValues");
  AnsiString error = "not run";
  std::atomic<bool> done{false};
  // The hold makes the writer wait at the table. It sits in an optional so that it can be let go
  // in the middle of the test, not at the end of the scope.
  std::optional<qrv::TDataWriteHold> hold(std::in_place, values);
  std::thread writer([&] {
    error = ErrorOf([&] { Put(rate, 5, 0, 9); });
    done = true;
  });
  // The writer counts among the table's write locks while it waits.
  while (values->GetWriteLocks() < 2 && !done) std::this_thread::yield();
  // The loop above ends either with two write locks, the hold's and the waiting writer's, or with
  // the writer already finished. In the second case the order this test needs did not come about.
  EXPECT_FALSE(done) << "the writer went through before the key pass";
  // The pass runs on the thread that has the hold, so it gets to the table while the writer still
  // waits.
  EXPECT_NE(ErrorOf([&] { Params->EncryptParamValues(); }), "");
  // The table is mended before the writer goes on. Otherwise its write could fail on the broken
  // view, and the test would not show that the module refused it.
  MendValues();
  hold.reset();
  // The error text is a plain string filled by the other thread, so it may be read only after the
  // join.
  writer.join();
  EXPECT_EQ(error, persons::SValuesNotReread);
  Module->ReopenData();
  EXPECT_EQ(ValueReads(5, 3), "3/100/1/1") << "nothing was written";
}

// Rows rolled back after a key pass went through (the persons' part of the
// switch failed) hold the keys of the stored switch: a re-read takes the
// scrambler of that switch, not the one the pass left.
TEST_F(UnreadableValuesTest, AReReadTakesTheScramblerOfTheStoredSwitch) {
  const Integer rate = Person5();
  // The pass succeeds, but the test leaves the stored switch off, as when the persons' part fails
  // afterwards.
  Params->EncryptParamValues();
  ASSERT_EQ(StateInfo(), "1/0");
  // Stands for the rollback. Person 5 is the only person in the table, so one key fits all its
  // rows.
  System->ExecQuickQuery("update PersonParamValues set PersonID = 5");
  Module->ReopenData();
  // Had the re-read kept the scrambler of the pass, it would look for a scrambled 5 among plain
  // keys and find nothing.
  EXPECT_EQ(StateInfo(), "0/0") << "the stored switch is off";
  EXPECT_EQ(ValueReads(5, 3), "3/100/1/1");

  // Stored on, with the rows scrambled: the re-read scrambles again.
  System->ExecQuickQuery("update PersonParamValues set PersonID = " +
                         std::to_string(persons::TIdMix("Ключ").EncryptID(5)));
  Scrambling(true);
  Module->ReopenData();
  EXPECT_EQ(StateInfo(), "1/0");
  EXPECT_EQ(ValueReads(5, 3), "3/100/1/1");
  // A write after the re-read must use the scrambler too, and the stored row shows it does.
  Put(rate, 5, 0, 4);
  EXPECT_EQ(StoredRows("IntValue = 4"), std::to_string(persons::TIdMix("Ключ").EncryptID(5)) + ",0," +
                                            std::to_string(rate) + ",0,4");
}

// ---- kin

class KinTest : public CadresTest {
 protected:
  // A request of the session's kin image of the person, as the grid posts it.
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IClientSession* session, Integer person, const qrv::TXMLNodes& tree) {
    // The person travels as GroupID, which ties the image to that person; this is how a new record
    // can name its person before anything is typed.
    return BookRequest(ModuleObject(), session, "ObjType=2070,SectionID=1,GroupID=" + std::to_string(person), tree);
  }
  // A new kin of the person as the client makes it: the grid's new record
  // first (which names the person), then the record posted with the values.
  void AddKin(qrv::IClientSession* session, Integer person,
              std::initializer_list<std::pair<const char*, AnsiString>> values) {
    qrv::TXMLNodes ask;
    ask.SetValue("Command", "CreateRecord");
    std::unique_ptr<qrv::TXMLNodes> made = Grid(session, person, ask);
    // A failed ASSERT leaves only this helper and not the calling test, so callers go on to check
    // the kin for themselves.
    ASSERT_TRUE(made);
    qrv::TXMLNodes* names = made->NodeByName("RecordSet\\Attributes", false);
    qrv::TXMLNodes* data = made->NodeByName("RecordSet\\Records\\Record\\Data", false);
    ASSERT_TRUE(names && data);
    // Names and data are parallel lists: the place of PersonID among the attributes is also the
    // place of its value in the record.
    const Integer at = names->IndexOf("PersonID");
    ASSERT_GE(at, 0) << "the new record names its person";
    EXPECT_EQ(data->Strings(at), std::to_string(person));
    // The post is built from the record the module has just answered with, so its layout matches
    // what the grid expects, with the given values put in.
    std::unique_ptr<qrv::TXMLNodes> tree = NewRecordPost(*made, values);
    Grid(session, person, *tree);
  }
  // Person 42, "Петрова Анна", with a named kin and one without a name;
  // the kin, in index order.
  std::vector<Integer> TwoKin() {
    // The name is set before any kin is made, because a kin without a name is shown by the name of
    // its person.
    Personal->Names[42] = "Петрова Анна";
    AddKin(Admin.Get(), 42, {{"FIO", "Петров Пётр"}});
    AddKin(Admin.Get(), 42, {{"BirthDate", "01.01.2020"}});
    return OpenLinked()->KinOfPerson(42);
  }
  AnsiString KinRow(const AnsiString& where) {
    dbgate::TQueryPtr query =
        System->OpenSelect("select PersonID, SurName, FirstName, Patronymic, BirthDate from Kin where " + where);
    // A text of its own for no row, so that it cannot be taken for a row with empty columns.
    if (query->Eof()) return "<none>";
    AnsiString text;
    for (Integer i = 0; i < 5; ++i) text += (i ? "," : "") + query->Fields()->Fields(i)->AsString();
    return text;
  }
};

TEST_F(KinTest, TheGridSplitsTheFullNameIntoNameKeys) {
  Open();
  // The age is counted up to the session's date. With a fixed date the result does not depend on
  // the day the test runs.
  Admin->SetUsedDate(static_cast<Integer>(plat::EncodeDate(2024, 6, 15)));
  const Integer birth = static_cast<Integer>(plat::EncodeDate(2010, 3, 1));
  // Two spaces in a row must not yield an empty word, and a fourth word has no column to go to.
  AddKin(Admin.Get(), 42, {{"FIO", "Петров  Пётр Петрович Лишний"}, {"BirthDate", "01.03.2010"}});
  // Each of the three words is entered in its own name book under key 2, and those keys are what
  // the kin row below stores.
  EXPECT_EQ(Books->Name("Фамилии", 2), "Петров");
  EXPECT_EQ(Books->Name("Имена", 2), "Пётр");
  EXPECT_EQ(Books->Name("Отчества", 2), "Петрович");
  EXPECT_EQ(KinRow("PersonID = 42"), "42,2,2,2," + std::to_string(birth)) << "the fourth word is left out";
  // The calculated columns of the record for the session.
  qrv::TDataManager* kin = Table("ssKin");
  qrv::TBookContext* context = dynamic_cast<qrv::TBookContext*>(ModuleObject()->GetContext(Admin.Get()));
  // The record pointer taken below points into the table, so the read hold stays on until the last
  // field is read.
  qrv::TDataReadHold hold(kin);
  ASSERT_EQ(kin->RecordCount(), 1);
  void* rec = kin->GetRecord(0);
  // Calculated columns are worked out for a given session, so they are filled through its context
  // before being read.
  kin->CheckCalcRecord(context, rec, true);
  // The full name is put together again from the three keys, so the double space and the fourth
  // word are gone.
  EXPECT_EQ(kin->FindField("FIO")->GetAsString(rec), "Петров Пётр Петрович");
  const persons::TServiceLength age = persons::TServiceLength::Of(kin->FindField("Age")->GetAsInteger(rec));
  // From 1 March 2010 to 15 June 2024: 14 years reach 1 March 2024, three months reach 1 June, and
  // 14 days remain.
  EXPECT_EQ(age.Years, 14);
  EXPECT_EQ(age.Months, 3);
  EXPECT_EQ(age.Days, 14);
  EXPECT_EQ(kin->FindField("Age")->DisplayLabel(), "Возраст");
}

TEST_F(KinTest, KinParametersBecomeColumnsOfTheTable) {
  // The parameter is set up before Open, and the opened table then has a field under its second
  // name.
  AddKinParameter("Группа инвалидности", "Disability");
  Open();
  qrv::TDataField* field = Table("ssKin")->FindField("Disability");
  ASSERT_TRUE(field);
  // The new column is posted through the grid under its field name, just like the built-in ones.
  AddKin(Admin.Get(), 42, {{"FIO", "Петров"}, {"Disability", "2"}});
  EXPECT_EQ(Scalar(System.get(), "select Disability from Kin where PersonID = 42"), "2");
}

// The kin commands: the dialogs of both object types and a person's kin
// as a list. The persons directory bound here is not this library's, so
// only the administrator reads a person's kin.
TEST_F(KinTest, DialogsAndTheKinList) {
  persons::TpmCadres* cadres = OpenLinked();
  const std::vector<Integer> kin = TwoKin();
  ASSERT_EQ(kin.size(), 2u);
  // Sends one command and gives its result as JSON, or "none" when the command was handled but
  // left no result. A command that is not recognised fails the check inside.
  auto ask = [&](qrv::IClientSession* session, const char* token, const AnsiString& params) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("cadres", token, params));
    EXPECT_TRUE(cadres->HandleRequest(session, request.get())) << token;
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("none");
  };
  // The kin with the higher key is the second one made, the one without a name.
  const AnsiString child = std::to_string(std::max(kin[0], kin[1]));
  // An ObjRef adds the kin's person to the dialog parameters. The lower-case token shows that case
  // does not matter, and type 2040 has no dialog here. In the list a kin without a name appears as
  // a child of the named person, and person 43, who has no kin, gives no result.
  const struct {
    const char* Token;
    AnsiString Params;
    AnsiString Reply;
  } cases[] = {
      {"GetDialogParams", "ObjType=2070,ObjRef=" + child,
       "{\"Title\":\"Дети сотрудников\",\"CLSID\":\"{D828B658-CBC4-46E4-A512-1E27F7C9BCBA}\",\"PersonID\":\"42\"}"},
      {"GetDialogParams", "ObjType=2070",
       "{\"Title\":\"Дети сотрудников\",\"CLSID\":\"{D828B658-CBC4-46E4-A512-1E27F7C9BCBA}\"}"},
      {"GetDialogParams", "ObjType=2080",
       "{\"Title\":\"Период времени\",\"CLSID\":\"{C525B0F8-232B-4136-A5F2-AB22C77F55F0}\"}"},
      {"getdialogparams", "ObjType=2040", "none"},
      {"GetPersonChildren", "PersonID=42",
       "{\"item0\":{\"id\":\"" + std::to_string(std::min(kin[0], kin[1])) + "\",\"text\":\"Петров Пётр\"},"
       "\"item1\":{\"id\":\"" + child + "\",\"text\":\"Ребенок (Петрова Анна)\"}}"},
      {"GetPersonChildren", "PersonID=43", "none"},
      {"GetTableLayout", "",
       "{\"Columns\":[{\"JSONType\":\"ParamColumns\"},"
       "{\"ID\":\"1\",\"FieldName\":\"FIO\",\"Name\":\"Ф. И. О.\",\"Width\":\"120\"},"
       "{\"ID\":\"2\",\"FieldName\":\"SurName\",\"Name\":\"Фамилия\",\"Level\":\"1\",\"Width\":\"79\"},"
       "{\"ID\":\"3\",\"FieldName\":\"FirstName\",\"Name\":\"Имя\",\"Level\":\"1\",\"Width\":\"79\"},"
       "{\"ID\":\"4\",\"FieldName\":\"Patronymic\",\"Name\":\"Отчество\",\"Level\":\"1\",\"Width\":\"76\"},"
       "{\"ID\":\"5\",\"FieldName\":\"BirthDate\",\"Name\":\"Дата рождения\",\"EditStyle\":\"3\","
       "\"Alignment\":\"1\",\"Width\":\"73\"},"
       "{\"ID\":\"6\",\"FieldName\":\"Age\",\"Name\":\"Возраст\",\"Width\":\"71\"}]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(Admin.Get(), c.Token, c.Params), c.Reply) << c.Token << " " << c.Params;

  TComPtr<TSession> clerk = NewSession("clerk");
  // The command still counts as handled; it just gives the clerk nothing, though the administrator
  // got two kin for the same person.
  EXPECT_EQ(ask(clerk.Get(), "GetPersonChildren", "PersonID=42"), "none") << "nobody can say the clerk reaches 42";
  TRequestPtr unknown(qrv::TXMLRequest::CreateWithParams("cadres", "NoSuchCommand", ""));
  // An unknown command is reported by the return value and raises no error.
  EXPECT_FALSE(cadres->HandleRequest(Admin.Get(), unknown.get()));
}

TEST_F(KinTest, NamesAndTheSessionListsOfAPerson) {
  persons::TpmCadres* cadres = OpenLinked();
  const std::vector<Integer> kin = TwoKin();
  ASSERT_EQ(kin.size(), 2u);
  const Integer named = std::min(kin[0], kin[1]), unnamed = std::max(kin[0], kin[1]);
  EXPECT_EQ(cadres->GetKinName(named, 0), "Петров Пётр");
  // With a date the person's name follows in brackets, and the date is passed on to the lookup of
  // that name. With date 0 a named kin is shown alone.
  EXPECT_EQ(cadres->GetKinName(named, 45000), "Петров Пётр (Петрова Анна на 45000/1)");
  EXPECT_EQ(cadres->GetKinName(unnamed, 0), "Ребенок (Петрова Анна)") << "a kin without a name";
  EXPECT_EQ(cadres->GetKinName(99999, 0), "");

  TComPtr<TSession> other = NewSession("clerk");
  // Each session has a context of its own, so the lists one session has read are separate from the
  // other's.
  persons::TCadresContext* mine = cadres->GetContext(Admin.Get());
  persons::TCadresContext* theirs = cadres->GetContext(other.Get());
  EXPECT_EQ(theirs->GetKinCount(42), 2);
  EXPECT_EQ(theirs->GetIndexKin(42, 1), kin[1]);
  // Two kin have the indexes 0 and 1. An index past the end or below zero answers 0 and raises no
  // error.
  EXPECT_EQ(theirs->GetIndexKin(42, 2), 0);
  EXPECT_EQ(theirs->GetIndexKin(42, -1), 0);
  AddKin(other.Get(), 42, {{"FIO", "Петрова Мария"}});
  EXPECT_EQ(theirs->GetKinCount(42), 3) << "another session's kin is counted at once";
  // A kin another server added, announced to this one.
  System->ExecQuickQuery("insert into Kin (ID, PersonID) values (5000, 42)");
  // The row was written by SQL, so the table learns of it only through this call, as it would from
  // another server's notice.
  ASSERT_TRUE(cadres->Kin()->SynchRecord(5000, qrv::rsInserted, true, true));
  EXPECT_EQ(theirs->GetKinCount(42), 4);
  EXPECT_EQ(mine->GetKinCount(7), 0);

  Staff->Renderings[42] = {501, 502};
  EXPECT_EQ(mine->GetRndCount(42), 2);
  EXPECT_EQ(mine->GetIndexRnd(42, 1), 502);
  // The source changes while the context still has its list for person 42, so the next count keeps
  // the old 2. Asking for person 43 replaces that list, and coming back to 42 reads it anew and
  // gives 1.
  Staff->Renderings[42] = {501};
  EXPECT_EQ(mine->GetRndCount(42), 2) << "kept while the person stays";
  EXPECT_EQ(mine->GetRndCount(43), 0);
  EXPECT_EQ(mine->GetRndCount(42), 1);
}

}  // namespace
