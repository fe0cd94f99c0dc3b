/*
 * Tests the interface layer from the bottom up: GUID texts and bytes, result codes, QueryInterface
 * and reference counting, the automation class table, and class factories. A few small interfaces
 * and classes are put over different bases to show that the base decides how long an object lives.
 * Tests often keep a raw object pointer beside the TComPtr, because the count can only be read
 * from the object itself. Such a pointer is good only while some reference, or an owner, keeps the
 * object alive. Destructions are counted outside the objects, so the number can be read after they
 * are gone.
 */
#include "Com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

namespace {

using namespace plat;

// ---------------------------------------------------------------------------
// GUIDs

constexpr TGUID kDispatch = "{00020400-0000-0000-C000-000000000046}"_guid;
// Checked at compile time, so a literal that parses wrongly stops the build before a test runs.
static_assert(kDispatch.D1 == 0x00020400 && kDispatch.D2 == 0 && kDispatch.D3 == 0);
// D4 holds the last two groups byte by byte in text order, so C0 comes first and 46 last.
static_assert(kDispatch.D4[0] == 0xC0 && kDispatch.D4[7] == 0x46);
static_assert("{82506d9d-95d6-4d0f-9272-a121c6ca36aa}"_guid == "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}"_guid);
static_assert(IIDOf<IDispatch>() == kDispatch);

TEST(Guid, TextFormIsUpperCaseWithBracesAndRoundTrips) {
  constexpr TGUID g = "{82506d9d-95d6-4d0f-9272-a121c6ca36aa}"_guid;
  EXPECT_EQ(GUIDToString(g), "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}");
  EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
  EXPECT_EQ(StringToGUID("{82506d9d-95d6-4d0f-9272-a121c6ca36aa}"), g);
}

TEST(Guid, MalformedTextsAreRefused) {
  const char* bad[] = {
      "",
      "82506D9D-95D6-4D0F-9272-A121C6CA36AA",      // no braces
      "{82506D9D-95D6-4D0F-9272-A121C6CA36AA",     // one brace
      "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}}",   // 39 characters
      "{82506D9D-95D6-4D0F-9272A121C6CA36AA0}",    // dash missing
      "{82506D9D-95D6-4D0F-9272-A121C6CA36AG}",    // not a hex digit
      "{82506D9D 95D6-4D0F-9272-A121C6CA36AA}",    // blank for a dash
      "(82506D9D-95D6-4D0F-9272-A121C6CA36AA)",    // wrong brackets
      "{+2506D9D-95D6-4D0F-9272-A121C6CA36AA}",    // sign
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // A recognisable value that is not zero, so a parser that clears or half fills the result
    // before it fails is caught.
    TGUID g = "{11111111-1111-1111-1111-111111111111}"_guid;
    EXPECT_FALSE(TryStringToGUID(text, g));
    EXPECT_EQ(g, "{11111111-1111-1111-1111-111111111111}"_guid) << "left untouched";
    try {
      StringToGUID(text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      // The refused text is quoted in full, so the empty text gives '' is not a valid GUID value.
      EXPECT_EQ(e.Message(), AnsiString("'") + text + "' is not a valid GUID value");
    }
  }
}

TEST(Guid, BytesAreLittleEndianFieldByField) {
  constexpr TGUID g = "{01020304-0506-0708-090A-0B0C0D0E0F10}"_guid;
  Byte raw[16];
  GUIDToBytes(g, raw);
  // The first three fields are stored low byte first: 01020304 becomes 4, 3, 2, 1 and 0506 becomes
  // 6, 5. The last eight bytes keep the order of the text.
  const Byte expected[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(0, std::memcmp(raw, expected, 16));
  EXPECT_EQ(GUIDFromBytes(raw), g);
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::unordered_set<TGUID> seen;
  for (int i = 0; i < 100; ++i) {
    TGUID g;
    ASSERT_EQ(CreateGUID(g), S_OK);
    // The top four bits of D3 hold the version, and the top two bits of D4[0] hold the variant,
    // which must be binary 10. The rest is random.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    EXPECT_TRUE(seen.insert(g).second);
  }
  EXPECT_TRUE(IsEqualGUID(*seen.begin(), *seen.begin()));
}

// ---------------------------------------------------------------------------
// Result codes

TEST(HResult, CodesAndChecks) {
  // Failure codes have the top bit set and are negative as signed numbers, so they are cast to
  // match the unsigned literals.
  EXPECT_EQ(static_cast<uint32_t>(E_NOINTERFACE), 0x80004002u);
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
  EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
  EXPECT_EQ(static_cast<uint32_t>(CO_E_CLASSSTRING), 0x800401F3u);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_NO_THROW(OleCheck(S_FALSE));
  try {
    OleCheck(E_NOINTERFACE);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
    EXPECT_EQ(e.Message(), "Interface not supported");
  }
  // A code without a text of its own falls back to its eight hex digits.
  EXPECT_EQ(OleErrorMessage(HResultOf(0x8000FFFE)), "OLE error 8000FFFE");
}

// ---------------------------------------------------------------------------
// Interfaces over a two-level chain: IDog extends IAnimal; TDogCat derives
// from TDog and adds ICat.

struct IAnimal : IInterface {
  // IID names the interface and Parent names the one it extends. Following Parent lets a class
  // that lists only IDog answer queries for IAnimal too, so a wrong Parent would break those
  // queries.
  static constexpr TGUID IID = "{6A1F0001-0000-4000-8000-000000000001}"_guid;
  using Parent = IInterface;
  virtual AnsiString Sound() = 0;
};

struct IDog : IAnimal {
  static constexpr TGUID IID = "{6A1F0002-0000-4000-8000-000000000002}"_guid;
  using Parent = IAnimal;
  virtual Integer Legs() = 0;
};

struct ICat : IInterface {
  static constexpr TGUID IID = "{6A1F0003-0000-4000-8000-000000000003}"_guid;
  using Parent = IInterface;
  virtual AnsiString Purr() = 0;
};

// No class here implements it, so it serves for queries that must fail.
struct IUnused : IInterface {
  static constexpr TGUID IID = "{6A1F0004-0000-4000-8000-000000000004}"_guid;
  using Parent = IInterface;
};

// Counts destructions so a leak or a double free shows.
struct TLifeLog {
  int Destroyed = 0;
};

// One dog for several lifetime rules. Policy is the base class that decides what _AddRef and
// _Release do: TInterfacedObject counts and frees, TNoRefCountObject does neither, and TComponent
// leaves life to an owner.
template <class Policy>
class TDogOf : public TInterfaced<Policy, IDog> {
 public:
  explicit TDogOf(TLifeLog* log = nullptr) : FLog(log) {}
  // Hands the owner to the policy base, so it can only be used with a policy that takes one, such
  // as TComponent.
  template <class Owner>
  TDogOf(Owner* owner, TLifeLog* log) : TInterfaced<Policy, IDog>(owner), FLog(log) {}
  ~TDogOf() override {
    if (FLog) ++FLog->Destroyed;
  }
  AnsiString Sound() override { return "woof"; }
  Integer Legs() override { return 4; }

 private:
  // Points to a log held by the test, or is null for no logging. The log must outlive the object,
  // because the destructor writes to it.
  TLifeLog* FLog = nullptr;
};

using TDog = TDogOf<TInterfacedObject>;

// Adds ICat to a class that already implements IDog, so a query has to search this level and then
// the base. The inherited constructors pass the log down to TDog.
class TDogCat : public TInterfaced<TDog, ICat> {
 public:
  using TInterfaced::TInterfaced;
  AnsiString Sound() override { return "meow-woof"; }
  AnsiString Purr() override { return "purr"; }
};

// Returns the pointer an object gives for IInterface, which must be the same from whichever
// interface it is asked. The reference from the query is released at once, so the result is for
// comparison only and the caller must keep the object alive.
IInterface* IdentityOf(IInterface* p) {
  void* unk = nullptr;
  EXPECT_EQ(p->QueryInterface(IInterface::IID, &unk), S_OK);
  auto* r = static_cast<IInterface*>(unk);
  r->_Release();
  return r;
}

TEST(Interfaced, QueryInterfaceCoversBothLevelsAndTheirBaseInterfaces) {
  TLifeLog log;
  auto* obj = new TDogCat(&log);
  TComPtr<IDog> dog(obj);
  {
    TComPtr<IAnimal> animal = dog;  // up-cast, no query
    TComPtr<ICat> cat(dog);         // query
    ASSERT_TRUE(cat);
    EXPECT_EQ(animal->Sound(), "meow-woof") << "the derived class overrides";
    EXPECT_EQ(cat->Purr(), "purr");
    EXPECT_EQ(dog->Legs(), 4);
    // ICat does not extend IAnimal, so this works only because the query is answered by the whole
    // object and not by the ICat part alone.
    TComPtr<IAnimal> viaCat = cat.As<IAnimal>();
    EXPECT_EQ(viaCat.Get(), animal.Get());
    // One identity through every interface.
    EXPECT_EQ(IdentityOf(dog.Get()), IdentityOf(cat.Get()));
    EXPECT_EQ(IdentityOf(animal.Get()), IdentityOf(cat.Get()));
    // The four are dog, animal, cat and viaCat. The identity checks above gave back what they
    // took.
    EXPECT_EQ(obj->RefCount(), 4);
  }
  EXPECT_EQ(obj->RefCount(), 1);
  dog.Reset();
  EXPECT_EQ(log.Destroyed, 1);
}

TEST(Interfaced, UnknownInterfacesAndBadArguments) {
  TComPtr<IDog> plain(new TDog());
  // Starts as a non-null dummy, so the check below shows that a failed query clears the result.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain->QueryInterface(ICat::IID, &p), E_NOINTERFACE) << "the base class lacks ICat";
  EXPECT_EQ(p, nullptr);
  // Here both the interface and the result pointer are unusable, and the pointer error is the one
  // reported.
  EXPECT_EQ(plain->QueryInterface(IUnused::IID, nullptr), E_POINTER);
  EXPECT_FALSE(plain.As<ICat>());
  // Constructing from a pointer of another interface queries for it. A refusal leaves the new
  // pointer empty and raises nothing.
  EXPECT_FALSE(TComPtr<ICat>(plain));
  EXPECT_TRUE(Supports(plain.Get(), IAnimal::IID));
  EXPECT_FALSE(Supports(plain.Get(), IUnused::IID));
  TComPtr<IAnimal> animal;
  EXPECT_TRUE(Supports(plain, animal));
  EXPECT_EQ(animal->Sound(), "woof");
}

TEST(ComPtr, CountsCopiesMovesAttachAndDetach) {
  TLifeLog log;
  auto* obj = new TDog(&log);
  TComPtr<IDog> a(obj);
  TComPtr<IDog> b = a;
  EXPECT_EQ(obj->RefCount(), 2);
  TComPtr<IDog> c = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(obj->RefCount(), 2) << "a move takes no reference";
  c = c;  // self-assignment keeps the reference
  EXPECT_EQ(obj->RefCount(), 2);
  // From here until Attach the raw pointer carries one of the two references, and no smart pointer
  // would release it. Attach takes that reference over without adding one, so the count stays at 2
  // throughout.
  IDog* raw = c.Detach();
  EXPECT_EQ(obj->RefCount(), 2) << "detach hands the reference over";
  TComPtr<IDog> d;
  d.Attach(raw);
  EXPECT_EQ(obj->RefCount(), 2);
  // Drops the count from 2 to 1. The reference taken over by d is the last one, and its Reset
  // frees the object.
  a = nullptr;
  EXPECT_EQ(log.Destroyed, 0);
  d.Reset();
  EXPECT_EQ(log.Destroyed, 1);
}

TEST(Interfaced, FreeingACountedObjectWithLiveReferencesRaises) {
  TLifeLog log;
  auto* obj = new TDog(&log);
  TComPtr<IDog> ref(obj);
  // Deleting the object now would leave ref pointing to freed memory, so Free raises and the
  // object stays usable.
  EXPECT_THROW(Free(obj), EInvalidPointer);
  EXPECT_EQ(log.Destroyed, 0);
  EXPECT_EQ(ref->Sound(), "woof");
}

TEST(Interfaced, NonCountingPoliciesNeverFree) {
  TLifeLog log;
  auto* obj = new TDogOf<TNoRefCountObject>(&log);
  {
    // The smart pointers still call _Release when they go, even though nothing is counted. They
    // therefore have to be gone before the object is freed below.
    TComPtr<IDog> a(obj);
    TComPtr<IAnimal> b(a);
    EXPECT_EQ(a->_AddRef(), -1);
    EXPECT_EQ(a->_Release(), -1);
  }
  EXPECT_EQ(log.Destroyed, 0);
  EXPECT_EQ(obj->Sound(), "woof");
  Free(obj);
  EXPECT_EQ(log.Destroyed, 1);
}

TEST(Interfaced, ComponentsLiveByTheirOwnerOrForwardToTheirController) {
  TLifeLog log;
  auto* owner = new TComponent(nullptr);
  auto* comp = new TDogOf<TComponent>(owner, &log);
  {
    TComPtr<IDog> ref(comp);
    // An extra release would unbalance a counted object. Here it returns -1 and changes nothing.
    EXPECT_EQ(ref->_Release(), -1);
  }
  EXPECT_EQ(log.Destroyed, 0) << "references do not decide a component's life";

  // Linked to a controller, the component's references count there.
  auto* controller = new TDog();
  TComPtr<IDog> ctl(controller);
  comp->SetVCLComObject(ctl.Get());
  {
    TComPtr<IAnimal> viaComponent(static_cast<IDog*>(comp));
    // One reference is ctl and the other came in through the component. The link itself holds
    // none, which is why the count is back at 1 after the block.
    EXPECT_EQ(controller->RefCount(), 2);
    void* p = nullptr;
    EXPECT_EQ(comp->QueryInterface(IAnimal::IID, &p), S_OK);
    EXPECT_EQ(p, static_cast<IAnimal*>(static_cast<IDog*>(controller))) << "queries go to the controller";
    // The query took a reference on the controller, which has to be given back for the count to
    // return to 1.
    static_cast<IAnimal*>(p)->_Release();
  }
  EXPECT_EQ(controller->RefCount(), 1);
  // Unlinked first, so the component follows its owner again. Freeing the owner then destroys it,
  // and since the controller was made without a log, the one logged destruction is the
  // component's.
  comp->SetVCLComObject(nullptr);
  Free(owner);
  EXPECT_EQ(log.Destroyed, 1);
}

// ---------------------------------------------------------------------------
// Automation stub and table

struct IScript : IDispatch {
  static constexpr TGUID IID = "{6A1F0005-0000-4000-8000-000000000005}"_guid;
  using Parent = IDispatch;
  virtual Integer Run() = 0;
};

// TDispatchStub supplies the IDispatch methods, so only Run is left to write.
class TScript : public TInterfaced<TInterfacedObject, TDispatchStub<IScript>> {
 public:
  Integer Run() override { return 7; }
};

TEST(Dispatch, StubAnswersNotImplementedAndTheTableStartsEmpty) {
  TComPtr<IScript> script(new TScript());
  TComPtr<IDispatch> disp = script;
  EXPECT_EQ(script.As<IDispatch>().Get(), disp.Get());
  // Starts at 5 to show that the count is set to 0 even though the call answers that it is not
  // implemented.
  Integer count = 5;
  EXPECT_EQ(disp->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(disp->Invoke(1, GUID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);

  try {
    CreateOleObject("Test.Script");
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
  }
  // The table belongs to the process and not to this test, so the entry is removed again below.
  // The factory function wraps the new object in a TComPtr<IScript> first, which holds a reference
  // while it is converted to IDispatch.
  RegisterAutoObject("Test.Script", [] { return TComPtr<IDispatch>(TComPtr<IScript>(new TScript())); });
  // Registered as "Test.Script" and asked for as "test.SCRIPT": class names are found without
  // regard to case.
  TComPtr<IScript> made(CreateOleObject("test.SCRIPT"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Run(), 7);
  UnregisterAutoObject("Test.Script");
  EXPECT_THROW(CreateOleObject("Test.Script"), EOleSysError);
}

// ---------------------------------------------------------------------------
// Factories and the server object

class TTestServer : public TComServerObject {
 public:
  // Returns the number after the change, so creating the first object gives 1 and destroying it
  // gives 0.
  Integer TrackObject(bool created) override { return created ? ++Objects : --Objects; }
  Integer TrackFactory(bool created) override { return created ? ++Factories : --Factories; }
  AnsiString GetHelpFileName() override { return {}; }
  AnsiString GetLibraryFileName() override { return "/lib/Test.so"; }
  AnsiString GetRegistrationKey() override { return "InprocServer32"; }
  AnsiString GetServerName() override { return "Test"; }
  bool IsStartSuspended() override { return false; }
  TComPtr<ITypeLib> GetTypeLibrary() override { return nullptr; }
  void SetHelpFileName(const AnsiString&) override {}

  Integer Objects = 0;
  // Follows LockServer calls, not the number of registered factories: it is 1 after one lock even
  // though the factory existed before it.
  Integer Factories = 0;
};

// Makes the next Initialize throw. It is shared by the tests, so the fixture's destructor resets
// it even when a test ends early.
bool gFailInitialize = false;

class TAnimalObject : public TInterfaced<TComObject, IAnimal> {
 public:
  using TInterfaced::TInterfaced;
  // Runs during CreateInstance, after construction. The text set here proves that the factory
  // called it before handing the object out.
  void Initialize() override {
    if (gFailInitialize) throw EOleError("cannot start");
    FSound = "initialised";
  }
  AnsiString Sound() override { return FSound; }

 private:
  AnsiString FSound;
};

constexpr TGUID kAnimalClass = "{6A1F0100-0000-4000-8000-000000000100}"_guid;

class TFactoryTest : public ::testing::Test {
 protected:
  TFactoryTest() {
    // The new factory enters itself in the server's list, where the lookups find it and
    // FreeFactories takes it out. Factory is a plain pointer and must not be used after that.
    Factory = new TComObjectFactory(&Server, &ComClassOf<TAnimalObject>, kAnimalClass, "Animal", "",
                                    ciMultiInstance);
  }
  ~TFactoryTest() override { gFailInitialize = false; }

  TTestServer Server;
  TComObjectFactory* Factory = nullptr;
};

TEST_F(TFactoryTest, CreatesInitialisedObjectsCountedByTheServer) {
  EXPECT_EQ(Server.GetFactoryFromClassID(kAnimalClass), Factory);
  EXPECT_EQ(Server.GetFactoryFromClassName("ANIMAL"), Factory);
  EXPECT_EQ(Server.GetFactoryFromClassID(GUID_NULL), nullptr);
  TComPtr<IClassFactory> cf(Factory);
  TComPtr<IAnimal> animal;
  ASSERT_EQ(cf->CreateInstance(nullptr, IAnimal::IID, animal.PPV()), S_OK);
  EXPECT_EQ(animal->Sound(), "initialised");
  EXPECT_EQ(Server.Objects, 1);
  animal.Reset();
  EXPECT_EQ(Server.Objects, 0) << "the last release frees the object";
}

TEST_F(TFactoryTest, FailedCreationsLeaveNoObject) {
  void* obj = reinterpret_cast<void*>(1);
  // The class exists but has no ICat. The result is cleared, and no object may stay counted on the
  // server.
  EXPECT_EQ(Factory->CreateInstance(nullptr, ICat::IID, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(Server.Objects, 0);

  TDog outer;
  // A non-null first argument asks for aggregation, which this factory refuses before any object
  // stays behind.
  EXPECT_EQ(Factory->CreateInstance(static_cast<IDog*>(&outer), IAnimal::IID, &obj), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(Server.Objects, 0);

  gFailInitialize = true;
  // The exception passes through CreateInstance instead of becoming a result code. The
  // half-started object must still be destroyed, or the server's count would stay at 1.
  EXPECT_THROW(Factory->CreateInstance(nullptr, IAnimal::IID, &obj), EOleError);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(Server.Objects, 0);
}

TEST_F(TFactoryTest, LocksCountAndTheServerFreesItsFactories) {
  EXPECT_EQ(Factory->LockServer(true), S_OK);
  EXPECT_EQ(Server.Factories, 1);
  Factory->LockServer(false);
  EXPECT_EQ(Server.Factories, 0);

  // The result of new is not kept because the constructor registers the factory with the server,
  // which the list of names below confirms, in order of creation.
  new TComObjectFactory(&Server, &ComClassOf<TAnimalObject>, GUID_NULL, "Second", "", ciInternal);
  std::vector<AnsiString> names;
  Server.ForEachFactory([&](TComObjectFactory* f) { names.push_back(f->ComClassName()); });
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(names, (std::vector<AnsiString>{"Animal", "Second"}));
  Server.FreeFactories();
  EXPECT_EQ(Server.FactoryListCount(), 0);
}

}  // namespace
