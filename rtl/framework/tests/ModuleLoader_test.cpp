/*
 * Checks the helpers that validate class identifier texts, ask a module for an interface through
 * the project, and translate between identifiers, class texts and reference numbers. In the
 * binding test the project first yields the module and the module is then asked for the second
 * interface. The identity tests put their questions to a configuration that has the configuration
 * service, to one without it and to a null project, because the answers differ.
 */
#include "ModuleLoader.h"

#include "FakeConfigurator.h"
#include "FakeProjectManager.h"
#include "FakeSession.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace {

using plat::TComPtr;
using plat::operator""_guid;

TEST(ModuleLoader, ValidGUIDTextsAreThirtyEightCharactersInBraces) {
  struct TCase {
    const char* Text;
    bool Valid;
  };
  // 38 is 32 digits, 4 hyphens and 2 braces. The third row has 26 letters and 10 digits between
  // the braces and passes on length alone; without braces the length is 36, with a trailing blank
  // 39, with a digit dropped 37.
  const TCase cases[] = {
      {"{82506D9D-95D6-4D0F-9272-A121C6CA36AA}", true},
      {"{82506d9d-95d6-4d0f-9272-a121c6ca36aa}", true},
      {"{abcdefghijklmnopqrstuvwxyz0123456789}", true},  // only the frame is checked
      {"82506D9D-95D6-4D0F-9272-A121C6CA36AA", false},
      {"{82506D9D-95D6-4D0F-9272-A121C6CA36AA} ", false},
      {"{82506D9D-95D6-4D0F-9272-A121C6CA36A}", false},
      {"", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(qrv::IsValidStrGUID(plat::AnsiString(c.Text)), c.Valid) << c.Text;
    EXPECT_EQ(qrv::IsValidStrGUID(c.Text), c.Valid) << c.Text;
  }
  // The cast picks the const char* overload, which has to answer false for null.
  EXPECT_FALSE(qrv::IsValidStrGUID(static_cast<const char*>(nullptr)));
}

// The two interfaces add no methods; only their identifiers matter, because a query goes by
// identifier.
struct IModuleA : plat::IInterface {
  static constexpr plat::TGUID IID = "{D0000000-0000-0000-0000-00000000000A}"_guid;
  using Parent = plat::IInterface;
};
struct IServiceB : plat::IInterface {
  static constexpr plat::TGUID IID = "{D0000000-0000-0000-0000-00000000000B}"_guid;
  using Parent = plat::IInterface;
};
// Supports both interfaces, while TModuleA below supports only the first. The pair gives one
// module that can answer the question and one that cannot.
class TModuleAB : public plat::TInterfaced<plat::TInterfacedObject, IModuleA, IServiceB> {};
class TModuleA : public plat::TInterfaced<plat::TInterfacedObject, IModuleA> {};

// The project binds a module when asked for its identifier; a table of
// module objects plays that part here.
class TFakeProject : public qrvtest::TFakeSession {
 public:
  // Holds no references: the test's own pointers must keep the modules alive while the table is
  // used.
  std::map<plat::TGUID, plat::IInterface*> Modules;
  plat::HRESULT ObjQueryInterface(const plat::TGUID& iid, void** obj) override {
    auto it = Modules.find(iid);
    // Identifiers outside the table go to the base class, so the session's own interfaces can
    // still be found.
    if (it == Modules.end()) return TFakeSession::ObjQueryInterface(iid, obj);
    // The caller receives a counted reference. Without this its release would use up the one held
    // by the test.
    it->second->_AddRef();
    *obj = it->second;
    return plat::S_OK;
  }
};

TEST(ModuleLoader, CheckModuleInterfaceBindsTheModuleThenAsksIt) {
  TComPtr<IModuleA> withService(plat::Construct<TModuleAB>());
  TComPtr<IModuleA> without(plat::Construct<TModuleA>());
  TFakeProject* project = plat::Construct<TFakeProject>();
  // Keeps the project alive, while the plain pointer above is needed to reach the Modules table.
  TComPtr<plat::IInterface> projectRef(static_cast<qrv::IClientSession*>(project));
  const plat::TGUID moduleWith = "{D0000000-0000-0000-0000-0000000000C1}"_guid;
  const plat::TGUID moduleWithout = "{D0000000-0000-0000-0000-0000000000C2}"_guid;
  project->Modules[moduleWith] = withService.Get();
  project->Modules[moduleWithout] = without.Get();

  // Any non-null value will do: the null check after the failed call then proves that the output
  // was cleared.
  void* obj = &obj;
  EXPECT_FALSE(qrv::CheckModuleInterface(nullptr, moduleWith, IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  ASSERT_TRUE(qrv::CheckModuleInterface(projectRef.Get(), moduleWith, IServiceB::IID, &obj));
  TComPtr<IServiceB> service;
  // Takes over the reference that came with the call, so it is released once when the test ends.
  service.Attach(static_cast<IServiceB*>(obj));
  // obj still holds the address from the successful call, so the null afterwards shows that it was
  // cleared again. Here the module is found but lacks the interface; the identifier ending in C3
  // finds no module at all.
  EXPECT_FALSE(qrv::CheckModuleInterface(projectRef.Get(), moduleWithout, IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  EXPECT_FALSE(qrv::CheckModuleInterface(projectRef.Get(), "{D0000000-0000-0000-0000-0000000000C3}"_guid,
                                         IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
}

// A configuration with its configuration service, and one without it.
class ModuleIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Bare = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Configurator = TComPtr<qrvtest::TFakeConfigurator>(plat::Construct<qrvtest::TFakeConfigurator>());
    Project->Interfaces[qrv::IConfigurator::IID] = Configurator.Get();
    // Registered for kind 1 only, so the same name asked with kind 2 counts as unknown.
    Configurator->Idents[{"Books", 1}] = Books;
  }
  static constexpr plat::TGUID Books = "{B0000000-0000-0000-0000-0000000000B1}"_guid;
  // Must spell the same identifier as Books above, since the tests compare texts with what the
  // service returns for the GUID.
  static constexpr const char* BooksText = "{B0000000-0000-0000-0000-0000000000B1}";
  static constexpr const char* NullText = "{00000000-0000-0000-0000-000000000000}";
  TComPtr<qrvtest::TFakeProjectManager> Project, Bare;
  TComPtr<qrvtest::TFakeConfigurator> Configurator;
};

TEST_F(ModuleIdentityTest, IdentifiersBecomeClassIdentifierTexts) {
  struct TCase {
    bool WithService;
    const char* Ident;
    plat::Integer Kind;
    const char* Expected;
  };
  // With the service an unknown name becomes empty; without it the name comes back unchanged. A
  // text that has the form of a GUID is returned as it is, letters and all.
  const TCase cases[] = {
      {true, "Books", 1, BooksText},
      {true, "Books", 2, ""},  // the kind belongs to the question
      {true, "Unknown", 1, ""},
      {true, "", 1, ""},
      {true, "{abcdefghijklmnopqrstuvwxyz0123456789}", 1, "{abcdefghijklmnopqrstuvwxyz0123456789}"},
      {false, "Books", 1, "Books"},
      {false, "", 1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ident);
    plat::IInterface* project = c.WithService ? static_cast<qrv::IProjectManager*>(Project.Get())
                                              : static_cast<qrv::IProjectManager*>(Bare.Get());
    EXPECT_EQ(qrv::GetStrCLSIDOfIdent(project, c.Ident, c.Kind), c.Expected);
  }
  // The three calls are "Books" with kind 1, "Books" with kind 2 and "Unknown".
  EXPECT_EQ(Configurator->IdentCalls, 3) << "GUID texts and empty identifiers are answered without the service";
  EXPECT_EQ(qrv::GetStrCLSIDOfIdent(nullptr, "Books", 1), "Books");
}

TEST_F(ModuleIdentityTest, ReferenceNumbersRoundTripThroughTheConfiguration) {
  qrv::IProjectManager* project = Project.Get();
  // The first question registers the class and hands out a positive number.
  const plat::Integer ref = qrv::GetRefOfStrCLSID(project, BooksText);
  EXPECT_GT(ref, 0);
  EXPECT_EQ(qrv::GetRefOfStrCLSID(project, BooksText), ref) << "a known class keeps its number";
  EXPECT_EQ(qrv::GetStrCLSIDOfRef(project, ref), BooksText);
  EXPECT_EQ(qrv::GetStrCLSIDOfRef(project, ref + 1), NullText) << "an unknown number gives the null GUID's text";
  // 0 means no reference and gives an empty text, unlike an unknown positive number. A missing
  // service or project gives an empty text too.
  EXPECT_EQ(qrv::GetStrCLSIDOfRef(project, 0), "");
  EXPECT_EQ(qrv::GetStrCLSIDOfRef(Bare.Get(), ref), "");
  EXPECT_EQ(qrv::GetStrCLSIDOfRef(nullptr, ref), "");

  // None of these may get a number: the null identifier is well formed but names no class, and the
  // last text passes the frame check without being a GUID.
  for (const char* text : {NullText, "Books", "", "{abcdefghijklmnopqrstuvwxyz0123456789}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(qrv::GetRefOfStrCLSID(project, text), 0);
  }
  EXPECT_EQ(qrv::GetRefOfStrCLSID(Bare.Get(), BooksText), 0);
  EXPECT_EQ(Configurator->Refs.size(), 1u) << "only the valid class was registered";
}

}  // namespace
