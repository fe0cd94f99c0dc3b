// The classifiers module of the linked sources, bound in a test
// configuration as the project manager binds its modules: the registries,
// value stores, parameters (parameter sets, shared dated values, object
// links) and user accounts come from the registration file, the databases
// are SQLite files reached through the configuration query manager
// (connection 0 the data database, connection 1 the configuration's).
// Registry classifiers are written into the real registries before the
// module starts; items are written as rows of their tables and the
// classifier is read anew.
#pragma once
#include "StoreFixture.h"

#include "ArrayDataSet.h"
#include "CfgRegistry.h"
#include "DBTypes.h"
#include "DataMan.h"
#include "ModuleTestSupport.h"
#include "ParamsX.h"
#include "BookImages.h"
#include "XMLRequest.h"
#include "Streams.h"
#include "SrvUtils.h"
#include "mClassifiers.h"

#include <functional>

namespace codebooktest {

using namespace storetest;
using codebook::TClsLevelsRef;
using plat::NativeInt;
using plat::operator""_guid;
using plat::TGUID;

inline constexpr TGUID CLSID_CodeBook = "{CE060203-147F-11D5-98B1-000021E6A31F}"_guid;

// Object types of built-in classifiers the tests use.
constexpr Integer otKESR = 2450;       // 0.0.00.0.0, configuration database
constexpr Integer otKFSR = 2460;       // 00.00
constexpr Integer otMediaTypes = 2467; // 0.0.00, option 3
constexpr Integer otPositions = 2799;  // 00.00.00.000, key classifier in the data database
constexpr Integer otOrgTypes = 2315;

// One item row; Name null leaves the column null.
struct TItem {
  Integer ID = 0;
  Integer Code = 0;
  const char* Name = "";
  const char* Extra = nullptr;  // "column=value" of one more column
};

// 1 Расходы 1.0.00.0.0
//   2 Оплата труда 1.1.00.0.0
//     3 Заработная плата 1.1.10.0.0
//       4 Премии 1.1.10.1.0
//       5 Надбавки 1.1.10.2.0
//   6 Приобретение 1.2.00.0.0
// 7 Поступления 2.0.00.0.0
inline const std::initializer_list<TItem> Expenses = {
    {1, 100000, "Расходы"}, {2, 110000, "Оплата труда"}, {3, 111000, "Заработная плата"}, {4, 111010, "Премии"},
    {5, 111020, "Надбавки"}, {6, 120000, "Приобретение"}, {7, 200000, "Поступления"},
};

// Over the store fixture, or over a fixture made from it (the script
// module's, for compiled programs).
template <class Base>
class TCodeBookFixtureOf : public Base {
 protected:
  using Base::BookRequest;
  using Base::Config;
  using Base::GridCommand;
  using Base::NewSession;
  using Base::Project;
  using Base::Run;
  using Base::Scalar;
  using Base::System;
  using typename Base::TRequestPtr;

  // Starts a module; registry classifiers written so far count.
  codebook::TpmClassifiers* Start() {
    Module = this->template StartLinked<codebook::TpmClassifiers>(CLSID_CodeBook);
    return Module;
  }
  qrv::IProjectModule* Itf() const { return static_cast<qrv::IProjectModule*>(Module); }

  // The registry folder of a classifier, written by write.
  void Classifier(const AnsiString& name, const std::function<void(qrv::TRegistryHelper&)>& write,
                  const TGUID& registry = qrv::IConfigRegistry::IID) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(AnsiString(codebook::ClassifiersPath) + "\\" + name, registry)) << name;
    write(helper);
  }
  // Initial rows of a classifier: string columns, one row per line.
  void InitialRows(const AnsiString& name, std::initializer_list<const char*> columns,
                   std::initializer_list<std::initializer_list<const char*>> rows) {
    plat::TOwned<plat::TArrayDataSet> data(plat::Construct<plat::TArrayDataSet>());
    for (const char* column : columns) data->FieldDefs()->Add(column, plat::ftString, 64);
    for (const auto& row : rows) {
      const Integer r = data->AppendRow();
      Integer i = 0;
      for (const char* text : row) data->SetRowData(r, i++, text, static_cast<Integer>(std::strlen(text) + 1));
    }
    data->Open();
    plat::TMemoryStream packed;
    qrv::PackData(data.get(), &packed);
    packed.SetPosition(0);
    Classifier(name, [&](qrv::TRegistryHelper& h) { h.WriteStream("Инициализация", &packed); });
  }

  // A parameter of a classifier's parameter set, written before the module
  // starts: the short name names the field; fieldType 1 an integer column,
  // 3 a string column, others a reference; options 0x4000 a dated
  // parameter. A reference names objects of dataType of the module clsid.
  void AddParameter(const AnsiString& classifier, Integer id, const char* shortName, Integer fieldType,
                    Integer options = 0, Integer dataType = 0, const char* clsid = nullptr) {
    TComPtr<qrv::IParamSettings> params = this->template Bind<qrv::IParamSettings>();
    ASSERT_TRUE(params);
    Integer clsidRef = 0;
    if (clsid) {
      TComPtr<qrv::IConfigurator> configurator = this->template Bind<qrv::IConfigurator>();
      ASSERT_TRUE(configurator);
      clsidRef = configurator->GetRefOfCLSID(plat::StringToGUID(clsid));
    }
    const Integer set = params->FindParamSet(AnsiString(codebook::ClsParamSetRoot) + classifier, plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, FieldType, FieldSize, "
                           "Invisible, DataType, CLSIDRef) values (" + std::to_string(id) + ", " +
                           std::to_string(set) + ", '" + shortName + "', '" + shortName + "', " + std::to_string(id) +
                           ", " + std::to_string(fieldType) + ", " + (fieldType == 1 ? "4" : "64") + ", " +
                           std::to_string(options) + ", " + std::to_string(dataType) + ", " +
                           std::to_string(clsidRef) + ")");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    module->ReopenData();
  }

  TClsLevelsRef Levels(Integer objType) {
    TClsLevelsRef levels;
    EXPECT_TRUE(Module->GetClassifier(objType, levels)) << objType;
    return levels;
  }
  dbgate::TCfgQueryManager* Db(Integer objType) {
    codebook::TClsDescription info;
    EXPECT_TRUE(Module->GetDescription(objType, info));
    return info.Has(codebook::coData) ? System.get() : Config.get();
  }
  // The classifier's table made, filled with the items and read anew.
  void Fill(Integer objType, std::initializer_list<TItem> items) {
    TClsLevelsRef made = Levels(objType);
    ASSERT_TRUE(made);
    const AnsiString table = made->Info().TableName;
    made.reset();
    for (const TItem& item : items) {
      AnsiString names = "ID, CODE, NAME", values = std::to_string(item.ID) + ", " + std::to_string(item.Code) + ", ";
      values += item.Name ? "'" + AnsiString(item.Name) + "'" : AnsiString("null");
      if (item.Extra) {
        const AnsiString extra = item.Extra;
        const size_t eq = extra.find('=');
        names += ", " + extra.substr(0, eq);
        values += ", " + extra.substr(eq + 1);
      }
      Db(objType)->ExecQuickQuery("insert into " + table + " (" + names + ") values (" + values + ")");
    }
    ASSERT_TRUE(Module->RenewClassifier(objType));
  }

  // A registry classifier of the system registry (its table in the data
  // database unless "Данные" says otherwise).
  void DataClassifier(const char* name, Integer number, const char* table, const char* mask,
                      const std::function<void(qrv::TRegistryHelper&)>& more = nullptr) {
    Classifier(name, [&](qrv::TRegistryHelper& h) {
      h.WriteInteger("Номер", number);
      h.WriteString("Таблица", table);
      h.WriteString("Маска", mask);
      if (more) more(h);
    }, qrv::ISystemRegistry::IID);
  }
  static void CreateTable(dbgate::TCfgQueryManager* db, const char* table, const char* rows) {
    db->ExecQuickQuery(AnsiString("create table ") + table + " (ID integer, CODE integer, NAME varchar(255))");
    if (*rows) db->ExecQuickQuery(AnsiString("insert into ") + table + " (ID, CODE, NAME) values " + rows);
  }
  // "key:code:name" of every record in the table's order.
  static AnsiString Records(codebook::TClsLevels* levels) {
    qrv::TDataManager* table = levels->Table();
    qrv::TDataReadHold read(table);
    AnsiString text;
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      void* row = table->GetRecord(i);
      text += (i ? " " : "") + std::to_string(levels->KeyOfBuffer(row)) + ":" + std::to_string(levels->CodeOf(row)) +
              ":" + levels->NameField()->GetAsString(row);
    }
    return text;
  }
  AnsiString TableRows(dbgate::TCfgQueryManager* db, const char* table) {
    return Scalar(db, AnsiString("select group_concat(ID || ':' || CODE || ':' || NAME, ' ') from (select * from ") +
                          table + " order by ID)");
  }

  // The module's answer to an object name (the framework shows an empty
  // answer as a reference text).
  AnsiString Name(Integer objType, NativeInt objID, Integer flags = 2) {
    qrv::TObjectValueInfo info{objType, objID, flags, 0};
    return Module->OnGetObjectName(Module, nullptr, info);
  }

  // A grid request of the session's image of a classifier and section, as
  // the client posts it; the answer, nil when there is none.
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IClientSession* session, Integer objType, Integer section,
                                       const qrv::TXMLNodes& tree) {
    return BookRequest(Module, session, "ObjType=" + std::to_string(objType) + ",SectionID=" + std::to_string(section),
                       tree);
  }
  static std::unique_ptr<qrv::TXMLNodes> Records(Integer first, Integer count) {
    auto tree = std::make_unique<qrv::TXMLNodes>("Request");
    tree->SetValue("Command", "GetRecords");
    tree->SetIntVal("First", first);
    tree->SetIntVal("Count", count);
    return tree;
  }

  // The JSON of a command's result; "<none>" when it made none.
  AnsiString Json(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                  const AnsiString& content = AnsiString()) {
    TRequestPtr request = Run(Itf(), session, token, params, content);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  }
  // A grid command through the module's web command, and the grid's answer.
  std::unique_ptr<qrv::TXMLNodes> Table(qrv::IClientSession* session, const AnsiString& token,
                                        const AnsiString& params, const qrv::TXMLNodes& tree) {
    return GridCommand(Itf(), session, token, params, tree);
  }

  // A session of an administrator who may do everything.
  TComPtr<TSession> NewAdmin(const AnsiString& user) {
    TComPtr<TSession> session = NewSession(user);
    session->Admin = session->Super = session->ConfigRight = true;
    session->DefaultRights = -1;
    return session;
  }

  codebook::TpmClassifiers* Module = nullptr;
};

using TCodeBookFixture = TCodeBookFixtureOf<TStoreFixture>;

}  // namespace codebooktest
