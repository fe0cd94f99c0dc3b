// The reference books module of the linked sources, bound in a test
// configuration as the project manager binds its modules: the settings,
// rights and value-store modules come from Registry.inf, the databases are
// SQLite files reached through the configuration query manager (connection
// 0 holds the books). Book bindings and settings are written into the real
// registries before the module starts.
#pragma once
#include "StoreFixture.h"

#include "BookImages.h"
#include "CfgRegistry.h"
#include "DataMan.h"
#include "ModuleTestSupport.h"
#include "ParamServicesX.h"
#include "mBooks.h"

#include <thread>

namespace bookstest {

using namespace storetest;
using plat::operator""_guid;
using plat::TGUID;

inline constexpr TGUID CLSID_Books = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
inline constexpr const char* NBSP = "\xA0";

// A session whose user may do everything: an administrator with the
// configuration right, a superuser.
inline void MakeAdmin(TSession* session) {
  session->Admin = true;
  session->Super = true;
  session->ConfigRight = true;
}

class TBooksFixture : public TStoreFixture {
 protected:
  // Starts the module; the bindings and settings written so far count.
  books::TpmBooks* StartBooks() {
    Books = StartLinked<books::TpmBooks>(CLSID_Books);
    return Books;
  }
  // Action 2 and back: the module unbound and bound again.
  void Unbind() { static_cast<qrv::IProjectModule*>(Books)->DoneItf(); }

  void WriteSetting(const TGUID& registry, const AnsiString& path, const AnsiString& name, Integer value) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(path, registry)) << path;
    helper.WriteInteger(name, value);
  }
  void BindBook(const AnsiString& name, Integer bookID) {
    WriteSetting(qrv::IConfigRegistry::IID, books::BookBindingsPath, name, bookID);
  }
  // The bindings most tests use: the abbreviations, a numbers book and a
  // book of coded names.
  void BindCommonBooks() {
    BindBook("Сокращения адреса", 2211);
    BindBook("Номера домов", 2300);
    BindBook("Виды работ", 2301);
  }

  // The common bindings, the module, and two sessions: an administrator
  // who may do everything and a user with no rights of his own.
  void StartWithSessions() {
    BindCommonBooks();
    StartBooks();
    Admin = NewSession("admin");
    MakeAdmin(Admin.Get());
    Plain = NewSession("petrov");
  }

  TComPtr<qrv::IHandBook> Book(const AnsiString& name) {
    TComPtr<qrv::IHandBook> book;
    Books->GetHandBook(name, book);
    return book;
  }
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // The records of a table, "Name/Code" in key order.
  AnsiString Rows(const AnsiString& table, const AnsiString& where = AnsiString()) {
    dbgate::TQueryPtr query = System->OpenSelect("select Name, Code from " + table + where + " order by ID");
    AnsiString out;
    for (; !query->Eof(); query->Next()) {
      const AnsiString code = query->Fields()->Fields(1)->IsNull() ? "" : query->Fields()->Fields(1)->AsString();
      out += (out.empty() ? "" : "|") + query->Fields()->Fields(0)->AsString() + "/" + code;
    }
    return out;
  }

  // A grid request (a raw tree) to a command of the module; the answer's
  // tree, nil when the module wrote none.
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                                       const qrv::TXMLNodes& tree) {
    return Grid(Books, session, token, params, tree);
  }
  std::unique_ptr<qrv::TXMLNodes> Grid(qrv::IProjectModule* module, qrv::IClientSession* session,
                                       const AnsiString& token, const AnsiString& params, const qrv::TXMLNodes& tree) {
    return GridCommand(module, session, token, params, tree);
  }

  books::TpmBooks* Books = nullptr;
  TComPtr<TSession> Admin;
  TComPtr<TSession> Plain;
};

}  // namespace bookstest
