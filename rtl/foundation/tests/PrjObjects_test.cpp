#include "PrjObjects.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace qrv;

std::vector<NativeInt> Items(const TItems& items) {
  std::vector<NativeInt> out;
  for (Integer i = 0; i < items.Count(); ++i) out.push_back(items.GetRef(i));
  return out;
}

TEST(TItems, PostKeepsSignedOrderAndDuplicates) {
  TItems items;
  EXPECT_EQ(items.Find(NativeInt(5)), -1);
  EXPECT_EQ(items.Post(NativeInt(5)), 0);
  EXPECT_EQ(items.Post(NativeInt(3)), 0);
  EXPECT_EQ(items.Post(NativeInt(9)), 2);
  EXPECT_EQ(items.Post(NativeInt(5)), 1);  // a duplicate goes before the equal one found
  EXPECT_EQ(items.Post(NativeInt(-1)), 0);  // top bit set: before the positive ones
  EXPECT_EQ(Items(items), (std::vector<NativeInt>{-1, 3, 5, 5, 9}));
  EXPECT_EQ(items.Find(NativeInt(9)), 4);
  EXPECT_EQ(items.Find(NativeInt(4)), -1);
  Integer five = items.Find(NativeInt(5));
  EXPECT_TRUE(five == 2 || five == 3);

  EXPECT_EQ(items.GetRef(-1), 0);
  EXPECT_EQ(items.GetRef(items.Count()), 0);
  items.SetRef(items.Count(), 77);
  items.SetRef(-1, 77);
  EXPECT_EQ(Items(items), (std::vector<NativeInt>{-1, 3, 5, 5, 9}));
  items.SetRef(0, 100);
  items.Sort();
  EXPECT_EQ(Items(items), (std::vector<NativeInt>{3, 5, 5, 9, 100}));
}

TEST(InstanceRegistry, ReportsNonZeroCountersInOrder) {
  static Integer a = 0, b = 0, c = 0;
  RegisterClassInstanceEnum("TTestA", [] { return a; });
  RegisterClassInstanceEnum("TTestB", [] { return b; });
  RegisterClassInstanceEnum("TTestC", [] { return c; });
  const AnsiString base = GetClassInstanceEnumInfo();
  EXPECT_EQ(base.find("TTest"), AnsiString::npos);
  a = 5, c = 3;
  EXPECT_EQ(GetClassInstanceEnumInfo(), base + (base.empty() ? "" : ",") + "TTestA=5,TTestC=3");
  a = c = 0;

  Integer objects = TProjectObject::InstanceCount(), items = TItems::InstanceCount();
  {
    TProjectObject o1, o2;
    TItems list;
    TProjectComponent owner;
    new TProjectComponent(&owner);  // freed by its owner
    EXPECT_EQ(TProjectObject::InstanceCount(), objects + 2);
    EXPECT_EQ(TItems::InstanceCount(), items + 1);
    EXPECT_GE(TProjectComponent::InstanceCount(), 2);
    EXPECT_NE(GetClassInstanceEnumInfo().find("TProjectObject="), AnsiString::npos);
  }
  EXPECT_EQ(TProjectObject::InstanceCount(), objects);
}

TEST(TTextResource, PartsByNameAndIndex) {
  TTextResource res;
  res.AddText("Second", "b1\r\nb2");
  res.AddText("first", "a1");
  EXPECT_EQ(res.GetPart("FIRST")->Text(), "a1\r\n");
  EXPECT_EQ(res.GetItem(1)->Count(), 2);  // sorted: "first", "Second"
  EXPECT_EQ(res.FindPart("none"), nullptr);
  try {
    res.GetPart("Нет");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), "Ресурс с именем \"Нет\" не найден");
  }
  try {
    res.GetItem(2);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), "Ресурс с индексом 2 не найден");
  }
  EXPECT_THROW(res.GetItem(-1), plat::Exception);

  // Setting from a list: copies, the first of equal names wins.
  TAnsiStrings one, two, source;
  one.Add("x");
  two.Add("y");
  source.AddObject("Name", &one);
  source.AddObject("NAME", &two);
  source.Add("Empty");
  res.SetTextRes(&source);
  EXPECT_EQ(res.Count(), 2);
  EXPECT_EQ(res.GetPart("name")->Text(), "x\r\n");
  EXPECT_NE(res.GetPart("name"), &one);
  EXPECT_EQ(res.GetPart("empty")->Count(), 0);
  res.SetTextRes(nullptr);
  EXPECT_EQ(res.Count(), 2);
}

TEST(TBlockStrings, LockBracketsReadsAndWrites) {
  TBlockStrings list(true);
  EXPECT_TRUE(list.BeginWrite());
  list.Add("b");
  list.Add("a");
  list.EndWrite();
  list.BeginRead();
  EXPECT_EQ(list.CommaText(), "a,b");
  list.EndRead();
}

class RegistryStreamTest : public testing::Test {
 protected:
  qrvtest::TTempFolder FTemp;
  qrvtest::TScopedEnv FRegistryDir{"QRV_REGISTRY_DIR", FTemp.Path()};
};

TEST_F(RegistryStreamTest, SavesOnFreeAndLoadsOnCreate) {
  plat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Qrv", true));
  auto* out = new TRegistryStream(&reg, u"State", rmSaveKey);
  out->WriteString(u"Привет");
  out->WriteInteger(42);
  out->WriteBoolean(true);
  out->SetPosition(0);  // the whole content is written, whatever the position
  plat::Free(out);
  EXPECT_EQ(reg.GetDataSize("State"), 4 + 6 + 4 + 1);

  TRegistryStream in(&reg, u"state", rmLoadKey);
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(in.ReadString(), u"Привет");
  EXPECT_EQ(in.ReadInteger(), 42);
  EXPECT_TRUE(in.ReadBoolean());
  EXPECT_TRUE(in.CheckEnd(1));

  reg.WriteString("Text", "abc");
  TRegistryStream wrongType(&reg, u"Text", rmLoadKey);
  EXPECT_EQ(wrongType.Size(), 0);
  TRegistryStream missing(&reg, u"Missing", rmLoadKey);
  EXPECT_EQ(missing.Size(), 0);
  auto* noRegistry = new TRegistryStream(nullptr, u"X", rmSaveKey);
  noRegistry->WriteInteger(1);
  plat::Free(noRegistry);
  EXPECT_FALSE(reg.ValueExists("X"));
}

// Every way a stream in save mode goes away writes its data, once.
TEST_F(RegistryStreamTest, SavesOnEveryDestructionPath) {
  plat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Qrv", true));
  {
    TRegistryStream onStack(&reg, u"Stack", rmSaveKey);
    onStack.WriteInteger(7);
  }
  auto* deleted = new TRegistryStream(&reg, u"Deleted", rmSaveKey);
  deleted->WriteInteger(8);
  delete deleted;
  auto* freed = new TRegistryStream(&reg, u"Freed", rmSaveKey);
  freed->WriteInteger(9);
  plat::Free(freed);
  for (const auto& [name, value] : {std::pair{u"Stack", 7}, {u"Deleted", 8}, {u"Freed", 9}}) {
    TRegistryStream in(&reg, name, rmLoadKey);
    EXPECT_EQ(in.ReadInteger(), value) << value;
    EXPECT_TRUE(in.CheckEnd(1)) << value;
  }
}

}  // namespace
