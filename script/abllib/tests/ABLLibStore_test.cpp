// The utility module in a configuration over SQLite: the library registered
// and made once per configuration, and memo texts in the data database.
#include "StoreFixture.h"
#include "StringsX.h"
#include "UText.h"
#include "mABLLib.h"

namespace {

using namespace storetest;

const plat::TGUID ABLLibClass = plat::StringToGUID(abllib::TpmABLLib::StrGUID());

class ABLLibStoreTest : public TStoreFixture {};

TEST_F(ABLLibStoreTest, OneModulePerConfiguration) {
  TComPtr<qrv::IABLMapper> first = Bind<qrv::IABLMapper>();
  ASSERT_TRUE(first) << "the library is registered under its interface";
  EXPECT_EQ(first.Get(), Bind<qrv::IABLMapper>().Get());

  TComPtr<TProject> other(plat::Construct<TProject>());
  other->Interfaces[qrv::IDataServer::IID] = Server.Get();
  other->OnClassOf = &pmtest::ClassOfInterface;
  qrvtest::TFakeProjectManager* raw = other.Get();
  other->OnCreateModule = [raw](const plat::TGUID& clsid, TComPtr<plat::IInterface>& module) {
    return pmtest::CreateStartedModule(raw, clsid, module);
  };
  TComPtr<qrv::IABLMapper> second;
  other->CheckInterface(qrv::IABLMapper::IID, second.PPV());
  ASSERT_TRUE(second);
  EXPECT_NE(first.Get(), second.Get()) << "another configuration has its own module";

  // The library's module answers its mapper: the layout and temporary objects.
  const qrv::TCalcRangeConfig layout = qrv::CalcRangeConfigFromBytes(second->GetCalcRangeConfig());
  EXPECT_EQ(1950, layout.BaseYear);
  EXPECT_EQ(64, layout.SourceDisp);
  TComPtr<TSession> session = NewSession("petrov");
  const Integer id = first->TemporaryObject(session.Get(), "Итоги");
  EXPECT_EQ(id, first->TemporaryObject(session.Get(), "итоги"));
  session->FreeContexts();

  for (auto& bound : other->Modules) {
    TComPtr<qrv::IProjectModule> started;
    if (plat::SUCCEEDED(bound.Module->QueryInterface(qrv::IProjectModule::IID, started.PPV()))) started->DoneItf();
  }
  other->Modules.clear();
  other->OnCreateModule = nullptr;
  second.Reset();
  first.Reset();
}

TEST_F(ABLLibStoreTest, MemoTextsInTheDataDatabase) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  EXPECT_EQ(0, lib->WriteMemo(0, "")) << "an empty text for no row changes nothing";
  EXPECT_EQ(0, lib->WriteMemo(4711, ""));
  const Integer first = lib->WriteMemo(0, "Первая заметка\r\nвторая строка");
  EXPECT_GT(first, 0);
  const Integer second = lib->WriteMemo(9999, "Новая строка на месте пропавшей");
  EXPECT_GT(second, first) << "a missing row is made anew with a number of its own";
  EXPECT_ANSI_EQ("Первая заметка\r\nвторая строка", lib->ReadMemo(first));
  EXPECT_EQ(first, lib->WriteMemo(first, AnsiString("с нулем\0внутри", 14)));
  EXPECT_EQ(AnsiString("с нулем\0внутри", 14), lib->ReadMemo(first));
  EXPECT_EQ(0, lib->WriteMemo(first, ""));
  EXPECT_ANSI_EQ("", lib->ReadMemo(first)) << "an empty text deletes the row";
  EXPECT_ANSI_EQ("Новая строка на месте пропавшей", lib->ReadMemo(second));
  EXPECT_ANSI_EQ("", lib->ReadMemo(123456));
}

TEST_F(ABLLibStoreTest, StoredTextsAndValuesInTheStringStores) {
  auto* lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
  for (const plat::TGUID& storeIID : {qrv::IStringManager::IID, qrv::IConfigResource::IID}) {
    const Integer id = lib->WriteStoredText("строка 1\r\nстрока 2", storeIID, 0, false);
    ASSERT_NE(0, id);
    EXPECT_ANSI_EQ("строка 1\r\nстрока 2", lib->ReadStoredText(id, storeIID, false));
    EXPECT_ANSI_EQ("строка 1\\nстрока 2", lib->ReadStoredText(id, storeIID, true));
    const Integer next = lib->WriteStoredText("новый\\nтекст", storeIID, id, true);
    ASSERT_NE(0, next);
    EXPECT_NE(id, next);
    EXPECT_ANSI_EQ("", lib->ReadStoredText(id, storeIID, false)) << "the old entry is gone";
    EXPECT_ANSI_EQ("новый\r\nтекст", lib->ReadStoredText(next, storeIID, false));
    EXPECT_EQ(0, lib->WriteStoredText("", storeIID, next, false));
    EXPECT_ANSI_EQ("", lib->ReadStoredText(next, storeIID, false));
  }
  // Entries that are not memo texts are never deleted through one.
  const Integer word = lib->StoreTextResource("Чужой текст", 64, false);
  ASSERT_NE(0, word);
  EXPECT_THROW(lib->WriteStoredText("замена", qrv::IStringManager::IID, word, false), qrv::EWorkFlowError);
  EXPECT_THROW(lib->WriteStoredText("замена", qrv::IStringManager::IID, 987654, false), qrv::EWorkFlowError);
  char buffer[128];
  qrv::TText text(buffer, sizeof buffer);
  lib->ReadTextResource(word, 64, &text, false);
  EXPECT_ANSI_EQ("Чужой текст", text.AsAnsiString());
  EXPECT_EQ(0, lib->StoreTextResource(nullptr, 64, false));
  lib->ReadTextResource(word, 64, nullptr, false);

  const Integer number = lib->StoreNumberResource(2.5, true);
  EXPECT_DOUBLE_EQ(2.5, lib->ReadNumberResource(number, true));

  // A store the module does not know: nothing read, the number given back.
  const plat::TGUID unknown = plat::StringToGUID("{00000000-0000-0000-0000-000000000001}");
  EXPECT_ANSI_EQ("", lib->ReadStoredText(5, unknown, false));
  EXPECT_EQ(5, lib->WriteStoredText("текст", unknown, 5, false));
}

}  // namespace
