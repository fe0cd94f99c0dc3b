// The address and classifier modules of the linked sources in a test
// configuration: the reference books, the string store and the settings
// modules come from Registry.inf, the databases are SQLite files reached
// through the configuration query manager. Connection 0 holds the
// addresses and the books; the classifier's database is connection 2,
// named "КЛАДР", once a test registers it. Classifier rows are written
// straight into its tables after the classifier module made them.
#pragma once
#include "StoreFixture.h"

#include "AddressX.h"
#include "CfgRegistry.h"
#include "DataMan.h"
#include "ParamServicesX.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "ScriptNameTables.h"
#include "ScriptNames.h"
#include "UText.h"
#include "mAddress.h"
#include "mKladr.h"

#include <functional>
#include <map>
#include <optional>

namespace addresstest {

using namespace storetest;
using address::TpmAddress;
using address::TpmKLADR;
using plat::operator""_guid;

inline constexpr const char* BookBindings = "Конфигурация\\Справочники\\Привязки";
inline constexpr Integer KladrServer = 2;

// The address module's view of a classifier, for the module alone: street
// names by their 17-character codes and whether the base has data.
class TFakeKladr : public plat::TInterfaced<plat::TInterfacedObject, address::IKladr> {
 public:
  bool Base = true;
  std::map<AnsiString, std::pair<AnsiString, AnsiString>> Streets;  // code: name, abbreviation

  AnsiString SelectKladrObject(Integer, const AnsiString&, const AnsiString&, qrv::IClientSession*) override {
    return AnsiString();
  }
  AnsiString SelectKladrStreet(const AnsiString&, const AnsiString&, qrv::IClientSession*) override {
    return AnsiString();
  }
  AnsiString GetKladrName(const AnsiString&, WordBool) override { return AnsiString(); }
  AnsiString GetKladrPostIndex(const AnsiString&) override { return AnsiString(); }
  AnsiString GetKladrTaxOffice(const AnsiString&) override { return AnsiString(); }
  AnsiString GetKladrOKATO(const AnsiString&) override { return AnsiString(); }
  AnsiString GetKladrStreetName(const AnsiString& code, WordBool isShort) override {
    auto it = Streets.find(code.substr(0, 17));
    if (code.size() <= 13 || it == Streets.end()) return AnsiString();
    return isShort ? it->second.second : it->second.first;
  }
  AnsiString GetKladrStreetPostIndex(const AnsiString&) override { return AnsiString(); }
  AnsiString GetKladrStreetTaxOffice(const AnsiString&) override { return AnsiString(); }
  WordBool CheckKladrObject(Integer, const AnsiString&, AnsiString&, AnsiString&) override { return 0; }
  AnsiString FindKladrCode(Integer, const AnsiString&, const AnsiString&, const AnsiString&) override {
    return AnsiString();
  }
  WordBool KladrBaseExists() override { return Base ? -1 : 0; }
};

// How the client answers a selection.
struct TAnswer {
  bool Replies = true;
  bool Confirms = true;
  AnsiString Code;
};

// A call frame under a debugger's watch.
class TWatch : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  WordBool GetWatching() override { return -1; }
  void DisableWatch() override { ++Disabled; }
  Integer Disabled = 0;
};

// A classifier row.
struct TKladrRow {
  const char* Code;
  const char* Name;
  const char* Socr = "";
  const char* PostIndex = "";
  const char* TaxOffice = "";
  const char* OKATO = "";
};

class TAddressFixture : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    KladrBase.reset(Connect("kladr.sqlite"));
  }
  void TearDown() override {
    TStoreFixture::TearDown();
    // Made here without a class factory, the modules are not counted:
    // freed once the configuration has let them go.
    for (qrv::TProjectModule* module : {static_cast<qrv::TProjectModule*>(Address),
                                        static_cast<qrv::TProjectModule*>(Kladr)})
      if (module) plat::Free(module);
    Address = nullptr;
    Kladr = nullptr;
  }

  // ---- the modules
  // The classifier's database as the connection "КЛАДР".
  void UseKladrServer() {
    Server->Servers[KladrServer] = KladrBase.get();
    Server->Params[KladrServer]["Name"] = address::KladrServerName;
  }
  TpmKLADR* StartKladr() {
    Kladr = plat::Construct<TpmKLADR>();
    Attach(Kladr, TpmKLADR::StrGUID());
    return Kladr;
  }
  // The address module; the classifier module is started first unless a
  // stand-in answers for it.
  TpmAddress* StartAddress() {
    // The address books keep their abbreviations in a book of their own.
    qrv::TRegistryHelper helper(Project.Get());
    EXPECT_TRUE(helper.OpenPath(BookBindings, qrv::IConfigRegistry::IID));
    helper.WriteInteger(address::AbbreviationsBookName, 2211);
    if (!Kladr && !Project->Interfaces.count(address::IKladr::IID)) StartKladr();
    Address = plat::Construct<TpmAddress>();
    Attach(Address, TpmAddress::StrGUID());
    return Address;
  }
  // Stops every module; the address module (and the classifier, unless a
  // stand-in answers for it) starts anew over the same databases.
  void Restart() {
    for (TComPtr<TSession>& session : Sessions) session->FreeContexts();
    StopModules();
    for (qrv::TProjectModule* module : {static_cast<qrv::TProjectModule*>(Address),
                                        static_cast<qrv::TProjectModule*>(Kladr)})
      if (module) plat::Free(module);
    Address = nullptr;
    Kladr = nullptr;
    StartAddress();
  }
  void UseFakeKladr(TFakeKladr* fake) { Project->Interfaces[address::IKladr::IID] = fake; }
  void Attach(qrv::TProjectModule* module, const AnsiString& clsid) {
    TComPtr<qrv::IProjectModule> bound(module);
    Project->Modules.push_back({qrv::ElementClassID(clsid), TComPtr<plat::IInterface>(bound.Get())});
    bound->InitItf(Project.Get());
  }

  // ---- web commands
  // The JSON of a command's result; "<none>" when it gave none.
  AnsiString CommandJSON(qrv::IProjectModule* module, qrv::IClientSession* session, const AnsiString& token,
                   const AnsiString& params, const qrv::TXMLNodes* tree = nullptr) {
    AnsiString content;
    if (tree) {
      plat::TMemoryStream raw;
      tree->SaveRawStream(&raw);
      content.assign(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    }
    TRequestPtr request = Run(module, session, token, params, content);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    if (!result) return "<none>";
    if (!result->DataOrNull()) return result->GetJSONString(0);
    qrv::TXMLNodes answer;
    result->GetData()->SetPosition(0);
    answer.LoadRawStream(result->GetData());
    return answer.GetJSONString(0);
  }
  // The message of the refusal run raises; empty when it raises none.
  static AnsiString Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const qrv::EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }

  // ---- script names through the call frame
  static TComPtr<qrv::IImplementator> NamesOf(qrv::IProjectModule* module) {
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(module->QueryInterface(qrv::IImplementator::IID, names.PPV())));
    return names;
  }
  // An argument: a text, an integer, a list or an object's key.
  struct TArg {
    const char* Text = nullptr;
    Integer Int = 0;
    qrv::TAnsiStrings* List = nullptr;
    std::optional<Integer> Key;
  };
  // A frame of the session with the arguments, for the member of object
  // obj of type objType (a function for type 0), read through the module.
  template <class Frame = qrv::TParamProcessor>
  TComPtr<qrv::IProcessor> CallName(qrv::IProjectModule* module, Integer member, plat::Word objType, Integer obj,
                                    qrv::IClientSession* session, std::initializer_list<TArg> args) {
    TComPtr<qrv::IProcessor> frame(plat::Construct<Frame>(session));
    frame->SetObj(qrv::AsPointer(obj));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (const TArg& arg : args) {
      if (arg.Text)
        frame->GetStrParam(i)->Assign(AnsiString(arg.Text));
      else if (arg.List)
        frame->SetPtrParam(i, arg.List);
      else if (arg.Key)
        frame->SetPtrParam(i, qrv::AsPointer(*arg.Key));
      else
        frame->SetIntParam(i, arg.Int);
      ++i;
    }
    NamesOf(module)->GetResult(frame.Get(), member, objType, static_cast<plat::Word>(args.size()));
    return frame;
  }
  static AnsiString Text(qrv::IProcessor* frame) { return frame->GetStrResult()->AsAnsiString(); }
  // Maps the module's names into the tables; the parameters as the mapper
  // is handed them, in order, each member's after it: "name:type ".
  static AnsiString MapNames(qrv::IProjectModule* module, configtest::TScriptNameTables& tables) {
    TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
    NamesOf(module)->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());
    return params->Text;
  }

  // ---- reference books
  TComPtr<qrv::IHandBook> Book(const AnsiString& name) {
    TComPtr<qrv::IHandBook> book;
    Bind<qrv::IBookManager>()->GetHandBook(name, book);
    return book;
  }
  // An entry of a place book, with its abbreviation when one is given.
  Integer Place(const char* book, const char* name, const char* abbreviation = "") {
    return *abbreviation ? Book(book)->SetCodeNameWithInfo(name, abbreviation) : Book(book)->SetCodeName(name, nullptr);
  }

  // ---- classifier rows
  static AnsiString Quoted(const AnsiString& text) {
    AnsiString out = "'";
    for (char c : text) out += c == '\'' ? AnsiString("''") : AnsiString(1, c);
    return out + "'";
  }
  void AddRows(const char* table, std::initializer_list<TKladrRow> rows) {
    const bool objects = AnsiString(table) == address::KladrObjectsTable;
    AnsiString values;
    for (const TKladrRow& row : rows) {
      values += (values.empty() ? "(" : ", (") + Quoted(row.Name) + ", " + Quoted(row.Socr) + ", " + Quoted(row.Code) +
                ", " + Quoted(row.PostIndex) + ", " + Quoted(row.TaxOffice) +
                (objects ? ", " + Quoted(row.OKATO) + ", 0" : AnsiString()) + ", " + std::to_string(++FNextRow) + ")";
    }
    KladrBase->ExecQuickQuery(AnsiString("insert into ") + table + " (NAME, SOCR, CODE, POSTINDEX, GNINMB" +
                              (objects ? ", OCATD, LevelObj" : "") + ", ID) values " + values);
  }

  // ---- the address table
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }
  Integer RowCount() { return std::stoi(Data("select count(*) from Address")); }
  // The address's columns after the key, "|" separated, as the database
  // holds them.
  AnsiString Columns(Integer addrID) {
    dbgate::TQueryPtr query = System->OpenSelect("select * from Address where ID = " + std::to_string(addrID));
    AnsiString out;
    if (query->Eof()) return "<none>";
    for (Integer i = 0; i < query->Fields()->Count(); ++i) {
      plat::TField* field = query->Fields()->Fields(i);
      if (plat::AnsiSameText(field->FieldName(), "ID")) continue;
      out += (out.empty() ? "" : "|") + (field->IsNull() ? AnsiString("null") : field->AsString());
    }
    return out;
  }
  // The values of an address as the module reads them back, one item a
  // line: "FieldName=Value/ShortName" with ";Code;ID" for places.
  AnsiString ValuesOf(qrv::IAddress* module, Integer addrID, bool isJSON = false) {
    qrv::TXMLNodes values("Values");
    module->GetAddressValues(addrID, qrv::NodeInterface(&values).Get(), isJSON ? -1 : 0);
    AnsiString out;
    for (Integer i = 0; i < values.GetNodeCount(); ++i) {
      qrv::TXMLNodes* item = values.GetNode(i);
      out += item->GetValue("FieldName") + "=" + item->GetValue("Value") + "/" + item->GetValue("ShortName");
      if (!item->GetValue("DataType").empty())
        out += ";" + item->GetValue("DataType") + ";" + item->GetValue("Code") + ";" + item->GetValue("ID");
      out += "\n";
    }
    return out;
  }

  dbgate::TCfgQueryManagerPtr KladrBase;
  TpmAddress* Address = nullptr;
  TpmKLADR* Kladr = nullptr;
  Integer FNextRow = 0;
};

}  // namespace addresstest
