// Dialogs built and written in a configuration over SQLite with the real
// script module bound (stored programs run as item handlers) and the
// catalog module of the dialog tests owning the objects items refer to.
// The parameters module is not part of these tests: a stand-in answers its
// parameter maps (items, value lists, the map's title and start-up program).
#pragma once
#include "ParamDialogFixture.h"
#include "RunnerFixture.h"
#include "FakeParamSettings.h"
#include "XMLTreeItf.h"
#include "uParamBuild.h"
#include "uParamIntf.h"
#include "uParamValues.h"
#include "CfgRegistry.h"

#include <vector>

namespace dialogtest {

// Maps by ID: the items' named values, the value lists by parameter and the
// start-up program; what was asked is kept.
class TMapSettings : public qrv::fakes::TNeutralParamSettings {
 public:
  std::vector<std::vector<std::pair<AnsiString, AnsiString>>> Items;
  std::map<Integer, std::vector<std::pair<AnsiString, Int64>>> Lists;
  Integer InitProgram = 0;
  std::vector<Integer> ColumnFlags;
  std::vector<Integer> ListsAsked;

  void GetParamColumns(qrv::IClientSession*, Integer, qrv::IXMLNodes* items, Integer flags, Integer) override {
    ColumnFlags.push_back(flags);
    TXMLNodes* node = qrv::NodeOf(items);
    if (flags & 8) node->ClearNodes();
    for (const auto& values : Items) {
      TXMLNodes* item = node->CreateNode("Item");
      for (const auto& [name, value] : values) item->SetValue(name, value);
    }
  }
  AnsiString GetParamSetName(Integer mapID, WordBool full) override {
    return mapID == 0 ? AnsiString() : full ? AnsiString("Отчёты\\Склад") : AnsiString("Склад");
  }
  TComPtr<qrv::IAnsiStrings> GetParamValueList(Integer paramID) override {
    ListsAsked.push_back(paramID);
    TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    for (const auto& [text, object] : Lists[paramID]) list->AddObjRef(text, object);
    return TComPtr<qrv::IAnsiStrings>(list.Get());
  }
  Integer GetSetupValue(Integer, const AnsiString& name) override {
    return name == "Инициализация" ? InitProgram : 0;
  }
};

class TParamBuildFixture : public runnertest::TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // Bound by its interface alone: bound under its class, the module
    // would stand in the way of the registries the settings come from.
    Project->Interfaces[qrv::IABLMachine::IID] = TComPtr<plat::IInterface>(static_cast<qrv::IABLMachine*>(Module.get()));
    Catalog = StartLinked<TpmCatalog>(CLSID_Catalog);
    Project->Interfaces[qrv::IParamSettings::IID] = TComPtr<plat::IInterface>(Settings.Get());
    Context = std::make_unique<qrv::TSessionContext>(Session.Get());
    Dialog.SetValue("Title", "Отчёт");
  }
  void TearDown() override {
    Context.reset();
    Project->Interfaces.erase(qrv::IABLMachine::IID);
    TSessionFixture::TearDown();
  }

  TXMLNodes* AddItem(const char* shortName) {
    TXMLNodes* item = AddParamItemNode(&Dialog);
    item->SetValue("ShortName", shortName);
    item->SetValue("Name", shortName);
    return item;
  }
  TXMLNodes* AddObjectItem(const char* shortName) {
    TXMLNodes* item = AddItem(shortName);
    item->SetIntVal("DataType", otGoods);
    item->SetValue("CLSID", TpmCatalog::StrGUID());
    return item;
  }
  // Writes an entry among the user's settings kept under the dialog's title.
  void StoreEntry(const AnsiString& name, const AnsiString& value) {
    qrv::TRegistryHelper settings;
    ASSERT_TRUE(OpenParamSettings(Context.get(), Dialog.GetValue("Title"), settings));
    settings.WriteString(name, value);
  }

  TpmCatalog* Catalog = nullptr;
  TComPtr<TMapSettings> Settings{plat::Construct<TMapSettings>()};
  std::unique_ptr<qrv::TSessionContext> Context;
  TXMLNodes Dialog{"Dialog"};
};

}  // namespace dialogtest
