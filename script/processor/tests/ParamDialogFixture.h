// Dialog values in a configuration over SQLite: the real registries keep
// the user's settings, and a module of the test's own (object type 300,
// named objects, a last value of ID + 100) owns the objects items refer
// to. A dialog titled "Отчёт" with items a test adds.
#pragma once
#include "ParamObjects.h"
#include "ProjectModule.h"
#include "SrvUtils.h"
#include "StoreFixture.h"
#include "uParamDialog.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace dialogtest {

using namespace ablrunner;
using plat::Int64;
using plat::NativeInt;
using plat::TComPtr;
using plat::WordBool;
using plat::operator""_guid;

constexpr plat::TGUID CLSID_Catalog = "{6B1F3E52-2C7A-4D90-B8E1-5A3C9D7F0E14}"_guid;
constexpr Integer otGoods = 300;

// Objects by ID with their names; options bit 4 makes them hierarchical.
class TpmCatalog : public qrv::TElementImpl<TpmCatalog, qrv::TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "catalog"; }
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_Catalog); }

  std::map<NativeInt, AnsiString> Names{{1, "Болт"}, {2, "Гайка"}, {12, "Крепёж"}};
  Integer Options = 0x04;
  TComPtr<qrv::IParamExchanger> Exchanger;  // nil: the module has none

  WordBool GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) override {
    exchanger = Exchanger;
    return Exchanger ? -1 : 0;
  }

  void AfterConstruction() override {
    TElementImpl::AfterConstruction();
    OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
      auto it = Names.find(info.ObjID);
      if (it == Names.end()) return AnsiString();
      return info.Flags == qrv::onfEditText ? "#" + it->second : it->second;
    };
    OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer, NativeInt, const AnsiString& text,
                             qrv::IXMLNodes*) -> NativeInt {
      for (const auto& [id, name] : Names)
        if (name == text) return id;
      return -1;
    };
    OnLastObjectValue = [](qrv::TProjectModule*, Integer, NativeInt id) { return id + 100; };
    OnObjectOptions = [this](qrv::TProjectModule*, Integer) { return Options; };
  }
};

class TDialogFixture : public storetest::TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Catalog = StartLinked<TpmCatalog>(CLSID_Catalog);
    Session = NewSession("ivanov");
    Context = std::make_unique<qrv::TSessionContext>(Session.Get());
    Dialog.SetValue("Title", "Отчёт");
  }
  void TearDown() override {
    Context.reset();
    TStoreFixture::TearDown();
  }

  // An item referring to the catalog's objects.
  TXMLNodes* AddObjectItem(const char* shortName) {
    TXMLNodes* item = AddParamItemNode(&Dialog);
    item->SetValue("ShortName", shortName);
    item->SetValue("Name", shortName);
    item->SetIntVal("DataType", otGoods);
    item->SetValue("CLSID", TpmCatalog::StrGUID());
    return item;
  }
  TXMLNodes* AddPlainItem(const char* shortName, Integer editStyle = 0) {
    TXMLNodes* item = AddParamItemNode(&Dialog);
    item->SetValue("ShortName", shortName);
    item->SetValue("Name", shortName);
    item->SetIntVal("EditStyle", editStyle);
    return item;
  }

  // Whether any file of the configuration's databases holds the bytes.
  bool StoredAnywhere(const AnsiString& bytes) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder.Path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (content.find(bytes) != std::string::npos) return true;
    }
    return false;
  }

  TpmCatalog* Catalog = nullptr;
  TComPtr<storetest::TSession> Session;
  std::unique_ptr<qrv::TSessionContext> Context;
  TXMLNodes Dialog{"Dialog"};
};

}  // namespace dialogtest
