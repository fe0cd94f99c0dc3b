// The personnel records module on PostgreSQL through DBGate_PG in the
// throwaway cluster: person values written, replaced, copied and read
// back, work ranges, scrambled keys, and the switch of every stored key,
// undone whole when the database refuses one row.
#include "CadresFixture.h"
#include "StorePG.h"

namespace {

using namespace cadrestest;

class PersonsPGTest : public TOnPostgres<CadresFixture> {
 protected:
  Integer Value(Integer nameID, Integer person, Integer date) {
    Integer value = -1;
    return Params->GetPersonParam(nameID, 0, person, date, value) ? value : -1;
  }
};

TEST_F(PersonsPGTest, ValuesAndRangesAreStoredAndReadBack) {
  UseKey("Ключ кадров");
  Scrambling(true);
  Open();
  const Integer rate = NameID("Разряд");
  Params->SetPersonParam(rate, 0, 8, 100, 10, plat::WordFalse);
  Params->SetPersonParam(rate, 0, 8, 200, 20, plat::WordFalse);
  Params->SetPersonParam(rate, 0, 8, 200, 21, plat::WordFalse);
  Params->CopyPersonParams(9, 8);
  Params->SetWorkRangeDate(8, 0, qrv::wrAccession, 100);
  Params->SetWorkRangeDate(8, 0, qrv::wrDismissal, 200);
  const persons::TIdMix mix("Ключ кадров");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where PersonID = " +
                                     std::to_string(mix.EncryptID(8))),
            "4");
  Restart();
  Open();
  EXPECT_EQ(Value(rate, 8, 150), 10);
  EXPECT_EQ(Value(rate, 8, 2147483647), 21);
  EXPECT_EQ(Value(rate, 9, 2147483647), 21);
  EXPECT_EQ(Params->GetWorkRangeDate(8, 0, qrv::wrDismissal), 200);
  Params->SetPersonParam(rate, 0, 8, 0, 0, plat::WordTrue);
  EXPECT_EQ(Value(rate, 8, 2147483647), -1);
}

TEST_F(PersonsPGTest, TheSwitchIsDoneWholeOrNotAtAll) {
  UseKey("abc");
  Open();
  const Integer rate = NameID("Разряд");
  for (Integer person = 1; person <= 300; ++person)
    System->ExecQuickQuery("insert into PersonParamValues (ID, GroupKey, PersonID, NameID, IntValue, UsedDate) values (" +
                           std::to_string(person) + ", 0, " + std::to_string(person) + ", " + std::to_string(rate) +
                           ", " + std::to_string(person * 2) + ", 0)");
  Module->ReopenData();
  System->ExecQuickQuery("create function refuse_150() returns trigger as $$ begin "
                         "if old.ID = 150 then raise exception 'refused by the test'; end if; return new; end $$ "
                         "language plpgsql");
  System->ExecQuickQuery("create trigger refuse150 before update on PersonParamValues for each row "
                         "execute function refuse_150()");
  EXPECT_THROW(Params->EncryptParamValues(), std::exception);
  EXPECT_EQ(Scalar(System.get(), "select sum(PersonID) from PersonParamValues"), std::to_string(300 * 301 / 2));
  EXPECT_EQ(Value(rate, 150, 0), 300);
  System->ExecQuickQuery("drop trigger refuse150 on PersonParamValues");
  Params->EncryptParamValues();
  const persons::TIdMix mix("abc");
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues where ID = 150"),
            std::to_string(mix.EncryptID(150)));
  EXPECT_EQ(Value(rate, 150, 0), 300);
}

}  // namespace
