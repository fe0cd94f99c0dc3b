// The hierarchical books module of the linked sources in the books' test
// configuration: book nodes and parameter sets are written into the real
// registries before the module starts, records straight into the table
// Hierarchy of the system database.
#pragma once
#include "BooksFixture.h"

#include "UText.h"
#include "mHierarchy.h"
#include "uHierImage.h"

namespace bookstest {

inline constexpr TGUID CLSID_Hierarchy = "{793EEA43-64C4-411F-BE1F-5C10AACB0EA0}"_guid;

// One book node: its name, number and the optional settings.
struct TBookNode {
  const char* Name;
  Integer Number;
  const char* Title = "";
  const char* Mask = "";
  bool Hidden = false;
};

// One record of table Hierarchy.
struct THierRow {
  Integer ID;
  Integer ObjType;
  const char* Code;
  Integer GroupID;
  const char* Name;
  Integer FromDate = 0;
  Integer TillDate = 0;
};

class THierFixture : public TBooksFixture {
 protected:
  void WriteNode(const TBookNode& node) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(AnsiString(books::HierBooksPath) + "\\" + node.Name, qrv::IConfigRegistry::IID));
    if (node.Number != 0) helper.WriteInteger("Номер", node.Number);
    if (*node.Title) helper.WriteString("Наименование", node.Title);
    if (*node.Mask) helper.WriteString("Маска", node.Mask);
    if (node.Hidden) helper.WriteBoolean("Скрытый", true);
  }
  // The module with the nodes, and the sessions of an administrator, a
  // clerk who may change the books and a user without rights.
  void StartHierarchy(std::initializer_list<TBookNode> nodes) {
    for (const TBookNode& node : nodes) WriteNode(node);
    Hier = StartLinked<books::TpmHierarchy>(CLSID_Hierarchy);
    Admin = NewSession("admin");
    MakeAdmin(Admin.Get());
    Clerk = NewSession("clerk");
    Clerk->DefaultRights = -1;
    Plain = NewSession("plain");
  }
  void AddRows(std::initializer_list<THierRow> rows) {
    for (const THierRow& r : rows)
      System->ExecQuickQuery("insert into Hierarchy (ID, ObjType, Code, GroupID, Name, FromDate, TillDate, Version) "
                             "values (" + std::to_string(r.ID) + ", " + std::to_string(r.ObjType) + ", '" + r.Code +
                             "', " + std::to_string(r.GroupID) + ", '" + r.Name + "', " + std::to_string(r.FromDate) +
                             ", " + std::to_string(r.TillDate) + ", 0)");
  }
  // A parameter of the book's parameter set, written before the book is
  // built: shortName is its column and its label; fieldType 1 an integer
  // column, 3 a string column.
  void AddParameter(const AnsiString& book, Integer id, const char* shortName, const char* name, Integer fieldType) {
    TComPtr<qrv::IParamSettings> params = Bind<qrv::IParamSettings>();
    ASSERT_TRUE(params);
    const Integer set = params->FindParamSet("Иерархические справочники\\" + book, plat::WordTrue);
    Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, FieldType, FieldSize) "
                           "values (" + std::to_string(id) + ", " + std::to_string(set) + ", '" + name + "', '" +
                           shortName + "', " + std::to_string(id) + ", " + std::to_string(fieldType) + ", " +
                           (fieldType == 1 ? "4" : "64") + ")");
    TComPtr<qrv::IProjectModule> module;
    ASSERT_TRUE(plat::SUCCEEDED(params->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
    module->ReopenData();
  }

  books::THierBookRef Book(Integer objType) {
    books::THierBookRef book;
    Hier->CheckHierBook(objType, book);
    return book;
  }
  // The object text of another module's view.
  AnsiString Text(Integer objType, plat::Int64 id, Integer flags = 0) {
    qrv::TText text;
    auto* module = static_cast<qrv::IProjectModule*>(Hier);
    if (!module->GetObjectText(Plain.Get(), objType, id, &text, flags, 0)) return "<none>";
    return text.AsAnsiString();
  }
  // A command of the module: the JSON of its result, "<none>" without one.
  AnsiString Json(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params) {
    TRequestPtr request = Run(Hier, session, token, params);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  }

  books::TpmHierarchy* Hier = nullptr;
  TComPtr<TSession> Clerk;
};

}  // namespace bookstest
