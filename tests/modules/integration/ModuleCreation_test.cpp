// Modules and sections made from the real module libraries through
// Registry.inf, which the registration fixture wrote beside the run-time
// library.
#include "Files.h"
#include "Library.h"
#include "ModuleExports.h"
#include "ModuleLoader.h"
#include "ModuleTestSupport.h"
#include "PrintAnsi.h"
#include "RegistryInf.h"
#include "RtlPackage.h"
#include "TestModX.h"

#include <fstream>
#include <regex>

namespace {

using plat::HRESULT;
using plat::TComPtr;
using plat::TGUID;
using plat::IInterface;
using namespace testmod;

// The name is appended without a separator, so AppPath() has to end in one.
std::string BinFile(const char* name) { return qrv::AppPath() + name; }

// The address is cast to F unchecked, so F must match the real signature of the exported function.
// A failed load is recorded but does not stop the test, which is why callers assert that the
// pointer is not null before they call through it.
template <class F>
F Export(const char* library, const char* name) {
  plat::HMODULE module = plat::LoadLibrary(BinFile(library));
  EXPECT_NE(module, nullptr) << plat::GetLastLoaderError();
  return reinterpret_cast<F>(plat::GetProcAddress(module, name));
}

class ModuleCreationTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the log capture ends before the folder and its
  // environment settings go.
  modtest::TTestFolder Folder;
  modtest::TLogCapture Log;
};

// All three ways of naming the module must arrive at one class identifier, and each must then
// produce a working object.
TEST_F(ModuleCreationTest, MakesAModuleByClassInterfaceAndWebIdentifier) {
  const TGUID byInterface = qrv::ClassIDOfInterface(ITestModule::IID);
  const TGUID byWebIdent = qrv::ClassIDOfWebIdent(WebIdentTestModule);
  EXPECT_EQ(byInterface, CLSID_TestModule);
  EXPECT_EQ(byWebIdent, CLSID_TestModule);
  // An interface that no module lists is tried as a class identifier.
  EXPECT_EQ(qrv::ClassIDOfInterface(CLSID_TestSection), CLSID_TestSection);
  // An unknown web identifier gives the null GUID, unlike the interface lookup above, which hands
  // back its argument.
  EXPECT_EQ(qrv::ClassIDOfWebIdent("nosuchmodule"), plat::GUID_NULL);

  for (const TGUID& clsid : {CLSID_TestModule, byInterface, byWebIdent}) {
    TComPtr<ITestModule> module;
    ASSERT_EQ(qrv::CoCreateCorvaneObject(clsid, module), plat::S_OK);
    EXPECT_EQ(module->Greeting(), "Привет");
    EXPECT_EQ(module->ModuleVersion(), 268770220);
  }
  // The lookup in the other direction: a registered class gives its web identifier, an
  // unregistered one comes back as the same text.
  EXPECT_EQ(qrv::GetModuleIdentByStrCLSID(plat::GUIDToString(CLSID_TestModule)), "testmod");
  EXPECT_EQ(qrv::GetModuleIdentByStrCLSID("{00000000-0000-0000-0000-00000000ABCD}"),
            "{00000000-0000-0000-0000-00000000ABCD}");
}

TEST_F(ModuleCreationTest, LoadsTheLibraryOnceAndLogsEveryCreation) {
  // The pointer is local to the pass, so the first object is released before the second is made;
  // the library must still show the same handle.
  for (int i = 0; i < 2; ++i) {
    TComPtr<ITestModule> module;
    ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TestModule, module), plat::S_OK);
  }
  const auto lines = Log.LinesStartingWith("CreateObject: ");
  // Fatal, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  // The hexadecimal part is the module handle. The tail " @QrvRTL" is not in the logged text
  // itself: TLogCapture::Write appends the sender that way.
  const std::regex form(R"(CreateObject: TestMod\.so \(0x[0-9A-F]+\) \[\{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E01\}\] @QrvRTL)");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
  EXPECT_EQ(lines[0], lines[1]);  // one module handle in both
}

TEST_F(ModuleCreationTest, QueriesTheElementFirstAndFreesPlugAndElementWithTheLastRelease) {
  auto canUnloadNow = Export<TDllCanUnloadNow>("TestMod.so", qrv::ExportDllCanUnloadNow);
  ASSERT_NE(canUnloadNow, nullptr);
  // The starting point has to be "may unload": an object left over from elsewhere in the process
  // would make the S_FALSE checks below meaningless.
  ASSERT_EQ(canUnloadNow(), plat::S_OK);
  TComPtr<IInterface> unknown;
  ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TestModule, unknown), plat::S_OK);
  TComPtr<ITestModule> module = unknown.As<ITestModule>();
  TComPtr<IReportInfo> report = unknown.As<IReportInfo>();
  // Three references are held from here on: unknown, module and report.
  ASSERT_TRUE(module && report);
  // The element's own IUnknown, not the plug's.
  EXPECT_EQ(static_cast<IInterface*>(module.Get()), unknown.Get());
  EXPECT_EQ(canUnloadNow(), plat::S_FALSE);

  // Two of the three references go, and the object must survive on report alone, with no destroy
  // line logged yet.
  unknown.Reset();
  module.Reset();
  EXPECT_EQ(canUnloadNow(), plat::S_FALSE);
  EXPECT_TRUE(Log.LinesStartingWith("Destroy TpmTestModule").empty());
  report.Reset();  // the last reference, through the element
  EXPECT_EQ(canUnloadNow(), plat::S_OK);
  EXPECT_EQ(Log.LinesStartingWith("Destroy TpmTestModule").size(), 1u);
}

TEST_F(ModuleCreationTest, AnswersTheErrorCodesWithANilObject) {
  const std::string textFile = Folder.File("NotALibrary.so");
  std::ofstream(textFile) << "no library";
  // One failing creation: what is asked for, by which route, and the code that must come back.
  struct TCase {
    const char* Name;
    TGUID ClassID;
    TGUID IID;
    std::string File;  // empty: through Registry.inf
    HRESULT Expected;
  };
  // The three rows with an unusable file ask for CLSID_TestModule, a class that can be made, so
  // their errors come from the file and not from the class. The DEAD identifier appears twice:
  // through Registry.inf it is not registered, while TestMod.so, opened directly, answers that it
  // does not offer the class.
  const TCase cases[] = {
      {"unregistered class", "{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}"_guid, IInterface::IID, "",
       plat::REGDB_E_CLASSNOTREG},
      {"missing file", CLSID_TestModule, IInterface::IID, Folder.File("Missing.so"), plat::REGDB_E_CLASSNOTREG},
      {"folder", CLSID_TestModule, IInterface::IID, qrv::AppPath(), plat::REGDB_E_CLASSNOTREG},
      {"not a library", CLSID_TestModule, IInterface::IID, textFile, plat::E_FAIL},
      {"library without export", CLSID_TestModule, IInterface::IID, BinFile("libQrvPlatform.so"), plat::E_FAIL},
      {"class unknown to the library", "{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}"_guid, IInterface::IID,
       BinFile("TestMod.so"), plat::CLASS_E_CLASSNOTAVAILABLE},
      {"element that cannot be made", CLSID_FailingModule, IInterface::IID, "", plat::E_FAIL},
      {"interface the object lacks", CLSID_TestSection, IReportInfo::IID, "", plat::E_NOINTERFACE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from a non-null pointer shows that the failing call itself writes nil, rather than
    // leaving the variable as it was.
    void* obj = &Folder;  // anything but nil
    HRESULT hr = c.File.empty() ? qrv::CoCreateCorvaneObject(c.ClassID, c.IID, &obj)
                                : qrv::CoCreateObjectFromFile(c.ClassID, c.IID, plat::AnsiString(c.File), &obj);
    EXPECT_EQ(hr, c.Expected);
    EXPECT_EQ(obj, nullptr);
  }
  // The loader's reasons reach the log.
  bool loggedTextFile = false;
  // The flag only ever turns true, so one line naming the file is enough, wherever it stands in
  // the log.
  for (const std::string& line : Log.Lines()) loggedTextFile |= line.find("NotALibrary.so") != std::string::npos;
  EXPECT_TRUE(loggedTextFile);
}

TEST_F(ModuleCreationTest, ExportsHandOutFactoriesAndCountServerLocks) {
  auto getClassObject = Export<TDllGetClassObject>("TestMod.so", qrv::ExportDllGetClassObject);
  auto canUnloadNow = Export<TDllCanUnloadNow>("TestMod.so", qrv::ExportDllCanUnloadNow);
  ASSERT_TRUE(getClassObject && canUnloadNow);

  // Set to a non-null value before each failing call, for the same reason as in the error table.
  void* obj = &Folder;
  EXPECT_EQ(getClassObject("{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}"_guid, plat::IClassFactory::IID, &obj),
            plat::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(obj, nullptr);
  obj = &Folder;
  // The class is known here, but the interface is asked of its factory, and ITestModule belongs to
  // the object the factory makes.
  EXPECT_EQ(getClassObject(CLSID_TestModule, ITestModule::IID, &obj), plat::E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);

  TComPtr<plat::IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_TestModule, plat::IClassFactory::IID, factory.PPV()), plat::S_OK);
  // Holding a factory does not keep the library in use; only the server lock below changes the
  // answer.
  ASSERT_EQ(canUnloadNow(), plat::S_OK);
  factory->LockServer(true);
  EXPECT_EQ(canUnloadNow(), plat::S_FALSE);
  // Each lock needs its unlock: a count left raised would make later checks of canUnloadNow in
  // this process fail.
  factory->LockServer(false);
  EXPECT_EQ(canUnloadNow(), plat::S_OK);
}

TEST_F(ModuleCreationTest, TwoLibrariesKeepTheirOwnClassOfTheSameName) {
  TComPtr<ITwin> a1, a2, b;
  ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TwinA, a1), plat::S_OK);
  // The counters last as long as their libraries stay loaded, so the test compares with readings
  // taken here instead of fixed numbers.
  const plat::Integer madeA1 = a1->MadeCount();
  ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TwinB, b), plat::S_OK);
  const plat::Integer madeB1 = b->MadeCount();
  // Made after b on purpose. If madeA1 is 1, a2 must read 2; a counter shared by both libraries
  // would already have been raised by b and give 3.
  ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TwinA, a2), plat::S_OK);
  EXPECT_EQ(a1->Side(), "A");
  EXPECT_EQ(b->Side(), "B");
  // Each library counts in its own data: making an object of one library
  // moves its own count by one and leaves the other's alone.
  EXPECT_EQ(a2->MadeCount(), madeA1 + 1);
  EXPECT_EQ(b->MadeCount(), madeB1);
  const plat::Integer madeA = a2->MadeCount();
  TComPtr<ITwin> b2;
  ASSERT_EQ(qrv::CoCreateCorvaneObject(CLSID_TwinB, b2), plat::S_OK);
  EXPECT_EQ(a1->MadeCount(), madeA);
  // b is older than b2 but reads the same counter of its library, so both report the new count.
  EXPECT_EQ(b2->MadeCount(), b->MadeCount());
  EXPECT_EQ(qrv::ClassIDOfWebIdent("twina"), CLSID_TwinA);
  EXPECT_EQ(qrv::ClassIDOfWebIdent("twinb"), CLSID_TwinB);
}

TEST_F(ModuleCreationTest, MakesSectionsOnlyOfSectionClasses) {
  // notSection starts empty and must still be empty after both refused creations.
  TComPtr<qrv::IProjectSection> first, second, notSection = nullptr;
  ASSERT_TRUE(qrv::CoCreateProjectSection(CLSID_TestSection, first));
  ASSERT_TRUE(qrv::CoCreateProjectSection(CLSID_TestSection, second));
  EXPECT_EQ(first.As<ITestSection>()->SectionName(), "Раздел");
  EXPECT_EQ(first->Get_Caption(), "");
  // Two sections of one class must not share a handle.
  EXPECT_NE(first->Get_ABLHandle(), second->Get_ABLHandle());
  // The class can be created, as other tests show, but it is no section: the answer is false and
  // the pointer stays empty.
  EXPECT_FALSE(qrv::CoCreateProjectSection(CLSID_TestModule, notSection));
  EXPECT_FALSE(notSection);
  EXPECT_FALSE(qrv::CoCreateProjectSection("{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}"_guid, notSection));
  // Sections log their life under their class identifier (they have no web
  // identifier).
  EXPECT_EQ(Log.LinesStartingWith("Create Section @{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}").size(), 2u);
}

}  // namespace
