// Choosing a registry value: the registries of the server cannot ask a
// client here, so a key of the test answers the choice; the built-in splits
// the answer into the node path and the value name.
#include "AblLibHost.h"
#include "BuiltinTestKit.h"
#include "PrintAnsi.h"
#include "uRegistryKeys.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

// A key whose choice is the text it is given; it records what it was asked.
class TChoosingKey : public ablrunner::TRegistryKey {
 public:
  AnsiString Answer;  // empty: the user cancels
  AnsiString Asked;
  Integer AskedType = -2;

  AnsiString GetUserName() override { return AnsiString(); }
  void SetUserName(const AnsiString&) override {}
  bool SelectEntry(IClientSession*, const AnsiString&, AnsiString& entryName, Integer dataType) override {
    Asked = entryName;
    AskedType = dataType;
    if (Answer.empty()) return false;
    entryName = Answer;
    return true;
  }

 protected:
  std::unique_ptr<ablrunner::TRegistryNode> CreateNode(const AnsiString&) override { return nullptr; }
};

TEST(RegistryChoice, TheChosenPathIsSplitIntoNodeAndValue) {
  struct TCase {
    const char* Answer;
    const char* Result;  // "chosen|node|value"
  };
  const TCase cases[] = {
      {"Узел\\Вложенный\\Имя", "1|Узел\\Вложенный|Имя"},
      {"Имя", "1||Имя"},
      {"", "0|a|b"},  // cancelled: the arguments stay
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    TLibSession session;
    TChoosingKey key;
    key.Answer = c.Answer;
    session.Host.Context().ObjectRegistry()->Lend(&key);
    EXPECT_ANSI_EQ(session.RunText("Итог(р: Реестр; имя: строка): строка;\r\nпеременные с1, с2: строка;\r\nначало\r\n"
                                   "с1 := 'a'; с2 := 'b'; Итог := ЦелоеВСтроку(р.ВыбратьУзелИЗначение(с1, с2, 3))"
                                   " + '|' + с1 + '|' + с2;\r\nконец",
                                   &key, AnsiString()),
                   c.Result);
    EXPECT_ANSI_EQ(key.Asked, "a\\b");
    EXPECT_EQ(key.AskedType, 3);
  }
}

}  // namespace
}  // namespace qrv::abl::test
