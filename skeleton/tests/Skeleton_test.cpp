// The skeleton linked into a test program: its server, the type-library
// plugs, and the factories of element classes registered on it.
#include "ElementFactory.h"
#include "Files.h"
#include "FreeSrv.h"
#include "FreeTLB.h"
#include "PrintAnsi.h"
#include "ProjectSection.h"

#include <gtest/gtest.h>

namespace skeltest {

using plat::AnsiString;
using plat::TComPtr;
using plat::TGUID;
using plat::operator""_guid;

// The IID matters beyond casting: the registry test expects it, in text form, as the key of an
// OBJGUID line for TpmReporting.
struct IFirst : plat::IInterface {
  static constexpr TGUID IID = "{A1000000-0000-0000-0000-000000000001}"_guid;
  using Parent = plat::IInterface;
  virtual plat::Integer First() = 0;
};
struct IReportInfo : plat::IInterface {
  static constexpr TGUID IID = qrv::IID_IReportInfo;
  using Parent = plat::IInterface;
  virtual plat::Integer Reports() = 0;
};
struct IPage : plat::IInterface {
  static constexpr TGUID IID = "{A1000000-0000-0000-0000-000000000002}"_guid;
  using Parent = plat::IInterface;
  virtual plat::Integer Page() = 0;
};

// The registry test spells these identifiers out again as text, so a changed digit must be changed
// there too. The class ending in 0004 has no constant: its text stands in TpmBroken and in the
// test that creates it.
constexpr TGUID CLSID_Reporting = "{A2000000-0000-0000-0000-000000000001}"_guid;
constexpr TGUID CLSID_Page = "{A2000000-0000-0000-0000-000000000002}"_guid;
constexpr TGUID CLSID_Derived = "{A2000000-0000-0000-0000-000000000003}"_guid;

// The order of the interfaces after the parent counts: the registry test compares whole lists and
// expects the OBJGUID line of IFirst before that of IReportInfo.
class TpmReporting : public qrv::TElementImpl<TpmReporting, qrv::TProjectElement, IFirst, IReportInfo> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_Reporting); }
  static AnsiString WebIdent() { return "reporting"; }
  plat::Integer First() override { return 1; }
  plat::Integer Reports() override { return 2; }
};

// Declares no interface of its own: the ones of its parent are not its.
class TpmDerived : public qrv::TElementImpl<TpmDerived, TpmReporting> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_Derived); }
  static AnsiString WebIdent() { return "derived"; }
};

// Gives no WebIdent of its own, and the registry test expects neither a WEBIDENT line nor an
// OBJGUID line for IPage from it.
class TpsPage : public qrv::TElementImpl<TpsPage, qrv::TProjectSection, IPage> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_Page); }
  plat::Integer Page() override { return 3; }
};

// A class identifier that is no GUID text.
class TpmMalformed : public qrv::TElementImpl<TpmMalformed, qrv::TProjectElement> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return "{not a guid}"; }
};

class TpmBroken : public qrv::TElementImpl<TpmBroken, qrv::TProjectElement> {
 public:
  // The throw comes after the base constructor has finished, so C++ destroys the base part again
  // while the destructor of TpmBroken itself does not run. The object count checked later depends
  // on that unwinding.
  explicit TpmBroken(plat::TComponent* owner = nullptr) : TElementImpl(owner) { throw plat::Exception("broken"); }
  static AnsiString StrGUID() { return "{A2000000-0000-0000-0000-000000000004}"; }
};

}  // namespace skeltest

// Defines the skeleton's registration function for this program. A class needs its line here
// before the tests can find its factory by class identifier.
void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  using namespace skeltest;
  qrv::TProjectElement::Register<TpmReporting>(comServer);
  qrv::TProjectElement::Register<TpmDerived>(comServer);
  qrv::TProjectElement::Register<TpsPage>(comServer);
  qrv::TProjectElement::Register<TpmMalformed>(comServer);
  qrv::TProjectElement::Register<TpmBroken>(comServer);
}

namespace skeltest {
namespace {

using skeleton::ComServer;

// Gives null both when no factory is found and when the one found is of another kind, so check the
// result before using it where the class may not be registered.
qrv::TdmComObjectFactory* FactoryOf(const TGUID& clsid) {
  return dynamic_cast<qrv::TdmComObjectFactory*>(ComServer()->GetFactoryFromClassID(clsid));
}

// ---- type library

TEST(TypeLibPlug, NamesEveryClassByItsIdentifierAndDescribesNothingElse) {
  TComPtr<plat::ITypeLib> lib = ComServer()->GetTypeLibrary();
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetTypeInfoCount(), 0);
  // Starts as a non-null address that is never dereferenced, so the null check below proves that
  // the failing call cleared it.
  plat::ITypeInfo* none = reinterpret_cast<plat::ITypeInfo*>(&lib);
  EXPECT_EQ(lib->GetTypeInfo(0, &none), plat::E_FAIL);
  EXPECT_EQ(none, nullptr);

  TComPtr<plat::ITypeInfo> info;
  // Even the null GUID gets a type info: the lookup does not depend on a registered class, and the
  // name is simply the GUID's text.
  ASSERT_EQ(lib->GetTypeInfoOfGuid(plat::GUID_NULL, info.ReleaseAndGetAddressOf()), plat::S_OK);
  // The text starts as "x" so that the empty result shows it was overwritten rather than left
  // alone.
  plat::WideString name, doc = u"x";
  ASSERT_EQ(info->GetDocumentation(-1, &name, &doc, nullptr, nullptr), plat::S_OK);
  EXPECT_EQ(name, u"{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(doc, u"");
  // Member -1 means the type itself. Member 0 would be a real member, and there are none to
  // describe.
  EXPECT_EQ(info->GetDocumentation(0, &name, nullptr, nullptr, nullptr), plat::E_FAIL);
  EXPECT_EQ(info->GetDocumentation(-1, nullptr, nullptr, nullptr, nullptr), plat::S_OK);

  plat::TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), plat::S_OK);
  // The attributes carry the identifier of IDispatch, not the null GUID the info was asked for.
  EXPECT_EQ(attr->guid, plat::IDispatch::IID);
  EXPECT_EQ(attr->cImplTypes, 1);
  plat::Integer flags = 0;
  EXPECT_EQ(info->GetImplTypeFlags(0, &flags), plat::S_OK);
  EXPECT_EQ(flags, plat::IMPLTYPEFLAG_FDEFAULT);
  TComPtr<plat::ITypeInfo> ref;
  // No earlier call handed out the reference 42, yet it resolves to the same object: the info
  // stands in for the type it refers to.
  ASSERT_EQ(info->GetRefTypeInfo(42, ref.ReleaseAndGetAddressOf()), plat::S_OK);
  EXPECT_EQ(ref.Get(), info.Get());
  // Borrows the pointer without taking a reference. The failing call may therefore null it without
  // leaking, as lib still owns the library.
  plat::ITypeLib* container = lib.Get();
  EXPECT_EQ(info->GetContainingTypeLib(&container, nullptr), plat::E_FAIL);
  EXPECT_EQ(container, nullptr);
}

// ---- server

TEST(ComServer, IdentifiesTheLibraryThatHoldsIt) {
  skeleton::TComServer* server = ComServer();
  EXPECT_EQ(server, ComServer());
  EXPECT_EQ(server->GetServerName(), "TypeLib-free Server");
  server->SetServerName("Named");
  EXPECT_EQ(server->GetServerName(), "Named");
  // An empty name brings the default back. It also leaves the server, which all tests share, as
  // this test found it.
  server->SetServerName("");
  EXPECT_EQ(server->GetServerName(), "TypeLib-free Server");
  EXPECT_EQ(server->GetRegistrationKey(), "InprocServer32");
  EXPECT_EQ(server->GetHelpFileName(), "");
  EXPECT_FALSE(server->IsStartSuspended());
  // Linked into this program, the skeleton's file is the program.
  EXPECT_EQ(server->GetLibraryFileName(), plat::GetProgramFileName());
}

TEST(ComServer, ReadsProgramServerSwitchesWithoutActingOnThem) {
  using skeleton::StartModeOf;
  struct TCase {
    std::vector<AnsiString> Args;
    skeleton::TStartMode Mode;
  };
  // The last recognised switch wins: "-unregserver" followed by "-regserver" gives smRegServer.
  // Either "-" or "/" may lead and case is ignored, but the word must match whole, so "regserver",
  // "--regserver" and "-regservers" all leave smStandalone.
  const TCase cases[] = {
      {{"prog"}, skeleton::smStandalone},
      {{"prog", "-Embedding"}, skeleton::smAutomation},
      {{"prog", "/AUTOMATION"}, skeleton::smAutomation},
      {{"prog", "/regserver"}, skeleton::smRegServer},
      {{"prog", "-UnRegServer"}, skeleton::smUnregServer},
      {{"prog", "-unregserver", "-regserver"}, skeleton::smRegServer},
      {{"prog", "-regserver", "/embedding"}, skeleton::smAutomation},
      {{"prog", "regserver", "--regserver", "-regservers"}, skeleton::smStandalone},
  };
  for (const TCase& c : cases) EXPECT_EQ(StartModeOf(c.Args), c.Mode) << c.Args.back();
}

// ---- factories

TEST(ElementFactory, IsNamedAfterItsClassIdentifier) {
  qrv::TdmComObjectFactory* factory = FactoryOf(CLSID_Reporting);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->ComClassName(), "{A2000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(factory->Description(), "");
  EXPECT_EQ(factory->Instancing(), plat::ciMultiInstance);
  EXPECT_EQ(factory->ThreadingModel(), plat::tmSingle);
  EXPECT_EQ(factory->ElementClass()->ClassName(), "TpmReporting");
  // A malformed identifier registers the null class.
  qrv::TdmComObjectFactory* malformed = FactoryOf(plat::GUID_NULL);
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(malformed->ElementClass()->ClassName(), "TpmMalformed");
}

TEST(ElementFactory, RegistryLinesFollowTheClassKind) {
  using TLines = std::vector<std::tuple<AnsiString, AnsiString, AnsiString>>;
  // Copies the lines into tuples, which compare and print as a whole list. The factory is used
  // unchecked, so the class must be registered.
  auto linesOf = [](const TGUID& clsid, bool doRegister) {
    TLines lines;
    for (const qrv::TRegistryInfLine& l : FactoryOf(clsid)->RegistryLines("/opt/qrv/Lib.so", doRegister))
      lines.emplace_back(l.Section, l.Key, l.Value);
    return lines;
  };
  const AnsiString reporting = "{A2000000-0000-0000-0000-000000000001}";
  // Only the file name of the path is kept: "/opt/qrv/Lib.so" becomes "Lib.so". CLASSID maps the
  // class to its module, while the other sections map a name or interface back to the class.
  EXPECT_EQ(linesOf(CLSID_Reporting, true),
            (TLines{{"CLASSID", reporting, "Lib.so"},
                    {"WEBIDENT", "reporting", reporting},
                    {"OBJGUID", "{A1000000-0000-0000-0000-000000000001}", reporting},
                    {"OBJGUID", "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}", reporting},
                    {"VIEWOBJ", "reporting", reporting}}));
  // Unregistering yields the same sections and keys in the same order, with empty values.
  EXPECT_EQ(linesOf(CLSID_Reporting, false),
            (TLines{{"CLASSID", reporting, ""},
                    {"WEBIDENT", "reporting", ""},
                    {"OBJGUID", "{A1000000-0000-0000-0000-000000000001}", ""},
                    {"OBJGUID", "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}", ""},
                    {"VIEWOBJ", "reporting", ""}}));
  const AnsiString derived = "{A2000000-0000-0000-0000-000000000003}";
  // The inherited IFirst and IReportInfo give no OBJGUID lines here, so those interfaces stay
  // mapped to TpmReporting alone.
  EXPECT_EQ(linesOf(CLSID_Derived, true),
            (TLines{{"CLASSID", derived, "Lib.so"}, {"WEBIDENT", "derived", derived}}));
  EXPECT_EQ(linesOf(CLSID_Page, true), (TLines{{"CLASSID", "{A2000000-0000-0000-0000-000000000002}", "Lib.so"}}));
  EXPECT_EQ(linesOf(plat::GUID_NULL, true),
            (TLines{{"CLASSID", "{00000000-0000-0000-0000-000000000000}", "Lib.so"}}));
}

TEST(ElementFactory, CreatesAPlugAndElementPerRequestThatLiveByOneCount) {
  plat::TComObjectFactory* factory = ComServer()->GetFactoryFromClassID(CLSID_Reporting);
  // The count belongs to the shared server, so the checks compare against this starting value
  // rather than zero.
  const plat::Integer before = ComServer()->ObjectCount();
  TComPtr<IFirst> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::IID, first.PPV()), plat::S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::IID, second.PPV()), plat::S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(ComServer()->ObjectCount(), before + 2);
  TComPtr<IReportInfo> report = first.As<IReportInfo>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Reports(), 2);
  first.Reset();
  EXPECT_EQ(ComServer()->ObjectCount(), before + 2);  // report still holds it
  report.Reset();
  second.Reset();
  EXPECT_EQ(ComServer()->ObjectCount(), before);
}

TEST(ElementFactory, FailedCreationsLeaveNothingBehind) {
  const plat::Integer before = ComServer()->ObjectCount();
  plat::Integer anything = 0;
  // Points at a real variable so that a null afterwards can only come from the call.
  void* obj = &anything;
  EXPECT_EQ(ComServer()->GetFactoryFromClassID(CLSID_Page)->CreateInstance(nullptr, IFirst::IID, &obj),
            plat::E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  obj = &anything;
  plat::TComObjectFactory* broken = ComServer()->GetFactoryFromClassID("{A2000000-0000-0000-0000-000000000004}"_guid);
  // The constructor's exception passes through CreateInstance instead of becoming an error code,
  // and the output is cleared even so.
  EXPECT_THROW(broken->CreateInstance(nullptr, plat::IInterface::IID, &obj), plat::Exception);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(ComServer()->ObjectCount(), before);
}

TEST(ElementFactory, ElementsOfSectionsAnswerTheirInterfacesThroughThePlug) {
  TComPtr<qrv::IProjectSection> section;
  ASSERT_EQ(ComServer()->GetFactoryFromClassID(CLSID_Page)->CreateInstance(nullptr, qrv::IProjectSection::IID,
                                                                            section.PPV()),
            plat::S_OK);
  // The second interface is asked of the first, which exercises the query on a living object
  // rather than the one made at creation.
  TComPtr<IPage> page = section.As<IPage>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Page(), 3);
  EXPECT_FALSE(section.As<IFirst>());
}

}  // namespace
}  // namespace skeltest
