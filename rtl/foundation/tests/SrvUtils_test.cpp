/*
 * Exercises the server helpers: the session context, the list adapter, the per-thread audit user,
 * the logging hook and the application paths. A recording session stands behind the context and
 * writes down what is forwarded, so one text shows both the calls and their order. Reference
 * counts are checked directly, because the context and the adapter differ in what they keep alive.
 * Tests that touch process-wide or per-thread state set it back before they end.
 */
#include "SrvUtils.h"

#include "Files.h"
#include "InterfaceFakes.h"
#include "Library.h"
#include "RtlPackage.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qrv;

// A session that records what the context forwards to it.
class TRecordingSession : public fakes::TFakeClientSession {
 public:
  WordBool CheckInterface(const TGUID& iid, void** obj) override {
    if (!(iid == IList::IID)) return plat::WordFalse;
    // The caller receives a counted reference and will release it, so one is added before the
    // pointer is handed out. Without it, that release would take away the reference FListRef
    // holds.
    FList->_AddRef();
    *obj = static_cast<IList*>(FList);
    return plat::WordTrue;
  }
  WordBool HasLog() override { return plat::WordTrue; }
  void WriteLog(const AnsiString& text, Integer level, Integer, Integer, plat::TStream*) override {
    Log += text + "/" + std::to_string(level) + ";";
  }
  // Records the event, the object, the sender and the text; the other two numbers are dropped and
  // so go unchecked.
  void AuditEvent(Integer event, Integer, Integer objID, Integer, const char* sender, const char* text) override {
    Log += "audit " + std::to_string(event) + " " + std::to_string(objID) + " " + sender + " " + text + ";";
  }
  WordBool AuditEnabled(Integer event) override { return plat::ToWordBool(event == 7); }

  AnsiString Log;
  TListAdapter* FList = new TListAdapter();
  // Must stay below FList: members are initialized in declaration order, and this one reads that
  // pointer. It keeps the list alive as long as the session.
  TComPtr<IList> FListRef{FList};
};

TEST(TSessionContext, WithoutSessionEverythingIsANoOp) {
  TSessionContext context(nullptr);
  // Starts as a junk non-null value, so the null check below proves that the failed call cleared
  // it.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_FALSE(context.CheckInterface(IList::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  EXPECT_FALSE(context.HasLog());
  EXPECT_FALSE(context.AuditEnabled(7));
  context.WriteLog("x", 1, 0, 0);
  context.AuditEvent(1, 2, 3, 4, "s", "t");
}

TEST(TSessionContext, ForwardsToTheSessionAndHoldsIt) {
  auto* session = new TRecordingSession;
  // Keeps the session alive after the context is gone; otherwise reading its count at the end
  // would touch a freed object.
  TComPtr<IClientSession> keep(session);
  {
    TSessionContext context(session);
    // One reference from keep and one from the context.
    EXPECT_EQ(session->RefCount(), 2);
    TComPtr<IList> list;
    EXPECT_TRUE(context.CheckInterface(list));
    EXPECT_TRUE(list);
    EXPECT_TRUE(context.HasLog());
    EXPECT_TRUE(context.AuditEnabled(7));
    EXPECT_FALSE(context.AuditEnabled(8));
    context.WriteLog("hello", 3, 0, 0);
    context.AuditEvent(5, 1, 42, 1, "Books", "Изменение");
    EXPECT_EQ(session->Log, "hello/3;audit 5 42 Books Изменение;");
  }
  EXPECT_EQ(session->RefCount(), 1);  // the context released its reference
}

TEST(TSimpleObject, CountsButNeverFreesItself) {
  // The list methods are stubs; Get_Count returns 3 so that the test can show the object still
  // answers after its count has dropped below zero.
  struct Simple : plat::TInterfaced<TSimpleObject, IList> {
    void Add(NativeInt) override {}
    void Insert(Integer, NativeInt) override {}
    void Delete(Integer) override {}
    void Clear() override {}
    Integer IndexOf(NativeInt) override { return -1; }
    NativeInt Get_Item(Integer) override { return 0; }
    void Set_Item(Integer, NativeInt) override {}
    Integer Get_Count() override { return 3; }
    Integer Find(NativeInt) override { return -1; }
    Integer Post(NativeInt) override { return 0; }
  };
  // A local object: if a release freed it, that would be a delete of memory not taken from the
  // heap.
  Simple simple;
  EXPECT_EQ(simple._AddRef(), 1);
  EXPECT_EQ(simple._Release(), 0);
  EXPECT_EQ(simple._Release(), -1);
  EXPECT_EQ(simple.Get_Count(), 3);  // still usable
  void* obj = nullptr;
  EXPECT_EQ(simple.QueryInterface(IList::IID, &obj), plat::S_OK);
  EXPECT_EQ(simple.QueryInterface(IRelation::IID, &obj), plat::E_NOINTERFACE);
  EXPECT_EQ(simple.GetClassHandle(), &simple);
}

TEST(TListAdapter, OwnItemsKeepOrder) {
  TComPtr<IList> list(new TListAdapter());
  // Without a list of its own to wrap, the adapter keeps its items sorted and Post returns where
  // the item landed: 5 at 0, 3 before it at 0, 9 last at 2.
  const NativeInt posts[] = {5, 3, 9};
  const Integer indexes[] = {0, 0, 2};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->Post(posts[i]), indexes[i]);
  EXPECT_EQ(list->Get_Item(0), 3);
  EXPECT_EQ(list->Get_Item(1), 5);
  EXPECT_EQ(list->Get_Item(2), 9);
  // A missing value gives -1, not the place between 3 and 5 where it would go.
  EXPECT_EQ(list->Find(4), -1);
  EXPECT_EQ(list->Find(9), 2);
  EXPECT_THROW(list->Get_Item(3), plat::EListError);
}

TEST(TListAdapter, PlainListAppendsAndSurvivesTheAdapter) {
  plat::TList plain;
  {
    TComPtr<IList> list(new TListAdapter(&plain));
    EXPECT_EQ(list->Post(5), 0);
    EXPECT_EQ(list->Post(3), 1);  // no order to keep: appended
    EXPECT_EQ(list->Find(3), 1);
    // The list is now 7, 5, 3, which moves 5 to index 1.
    list->Insert(0, 7);
    EXPECT_EQ(list->IndexOf(5), 1);
    EXPECT_EQ(list->Get_Count(), 3);
  }
  // The adapter only borrows the list, so the items remain after its last reference is gone.
  EXPECT_EQ(plain.Count(), 3);
}

TEST(SrvUtils, AuditUserIsPerThread) {
  SetAuditUserID(17);
  Integer other = -1;
  // The join comes before other is read, so the two threads never use it at the same time. A new
  // thread starts with user 0, not with the 17 set here.
  std::thread([&] { other = GetAuditUserID(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(GetAuditUserID(), 17);
  SetAuditUserID(0);
}

std::vector<AnsiString> GLogged;
void Logger(const AnsiString& sender, const AnsiString& text, Integer level, Integer) {
  GLogged.push_back(sender + ":" + text + ":" + std::to_string(level));
}

TEST(SrvUtils, LoggingGoesThroughTheHook) {
  // Takes the hook out and remembers it in one step, so it can be put back at the end.
  auto previous = plat::WriteLogInfoProc.exchange(nullptr);
  EXPECT_FALSE(LoggerActive(100));
  WriteLogInfo("s", "t", 1, 0);  // no hook: nothing
  plat::WriteLogInfoProc = &Logger;
  // The threshold is inclusive: level 2 is active and level 1 is not.
  SystemLogLevel = 2;
  EXPECT_FALSE(LoggerActive(1));
  EXPECT_TRUE(LoggerActive(2));
  WriteLogInfo("s", "t", 1, 0);  // filtering is the hook's business
  EXPECT_EQ(GLogged, (std::vector<AnsiString>{"s:t:1"}));
  SystemLogLevel = 0;
  plat::WriteLogInfoProc = previous;
}

TEST(SrvUtils, ExceptionsAndPaths) {
  try {
    throw ELastABLException::CreateWithOriginal("Ошибка скрипта", u"EZeroDivide");
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.ClassName(), "ELastABLException");
    EXPECT_EQ(dynamic_cast<const ELastABLException&>(e).OriginalException(), u"EZeroDivide");
  }
  EXPECT_THROW(throw EWorkFlowError("x"), plat::Exception);
  // Plain joining works because the path ends with its delimiter, as checked below.
  EXPECT_EQ(RegFileName, AnsiAppPath + "Registry.inf");
  EXPECT_EQ(AppServConf, AnsiAppPath + "CorvWeb.ini");
  EXPECT_FALSE(AnsiAppPath.empty());
  // The folder of the run-time library, named as the loader names it (in
  // single-byte text), with its final delimiter.
  EXPECT_EQ(AppFileName(), plat::ModuleFileOfAddress(reinterpret_cast<const void*>(&AppFileName)));
  EXPECT_TRUE(plat::FileExists(AppFileName()));
  EXPECT_EQ(AnsiAppPath, plat::ExtractFilePath(AppFileName()));
  EXPECT_EQ(AnsiAppPath.back(), '/');
  EXPECT_GT(ServerStartTime, 0);
}

}  // namespace
