// Programs that include the utility module, installed by a configuration
// update and run by the script module: the names reach the compiler, the
// calls and assignments reach the module loaded from its library.
#include "RunnerFixture.h"
#include "mABLLib.h"

namespace {

using namespace runnertest;

class ABLLibScriptTest : public TProgramsFixture {};

const AnsiString Include = "включить \"" + abllib::TpmABLLib::StrGUID() + "\"; ";

TEST_F(ABLLibScriptTest, InstalledProgramsCallTheModule) {
  ASSERT_EQ("1", Install({{"Пределы", Include + "П(Ч: дробное): дробное; начало П := Максимум(Ч, 10) * 100 + "
                                                 "Минимум(Ч, 3); конец"},
                          {"Бит", Include + "П(Ч: целое): целое; начало ЗначениеБита(Ч, 3) := 1; П := Ч; конец"},
                          {"Склонить", Include + "П(Т: строка): строка; начало П := Склонение(Т + \" бухгалтер\", 2, "
                                                 "0); конец"}}));

  EXPECT_EQ("2103", Exec("Пределы", "21"));
  EXPECT_EQ("1002", Exec("Пределы", "2"));
  EXPECT_EQ("9", Exec("Бит", "1"));
  EXPECT_ANSI_EQ("главному бухгалтеру", Exec("Склонить", "главный"));
}

}  // namespace
