/*
 * Checks the life of a project section: taking on and giving up a session, answering interface
 * queries through it, falling back to neutral answers without event handlers, and counting and
 * logging itself. A fixture owns one fake session, and each test builds its own sections and frees
 * them itself. Session calls run in the order InitItf, use, DoneItf, because the section only
 * reaches the session between those two. The log test also goes through a global hook and a shared
 * list of lines, which it has to reset itself.
 */
#include "ProjectSection.h"

#include "FakeSession.h"
#include "Library.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>
#include <mutex>

namespace {

using plat::TComPtr;
using plat::operator""_guid;
using qrv::TProjectSection;

struct ISectionProbe : plat::IInterface {
  static constexpr plat::TGUID IID = "{C0000000-0000-0000-0000-000000000001}"_guid;
  using Parent = plat::IInterface;
};
class TSectionProbe : public plat::TInterfaced<plat::TInterfacedObject, ISectionProbe> {};

class TpsSample : public qrv::TElementImpl<TpsSample, TProjectSection> {
 public:
  using TElementImpl::TElementImpl;
  static plat::AnsiString StrGUID() { return "{C0000000-0000-0000-0000-0000000000F1}"; }
};

class TpsNamed : public qrv::TElementImpl<TpsNamed, TProjectSection> {
 public:
  using TElementImpl::TElementImpl;
  static plat::AnsiString WebIdent() { return "named"; }
};

// CaptureLog is installed as a plain function pointer and cannot capture test state, so the lines
// live in a static list. It outlasts a test, so a test must clear it before logging.
std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
void CaptureLog(const plat::AnsiString& sender, const plat::AnsiString& text, plat::Integer level, plat::Integer) {
  LogLines().push_back(sender + ":" + text + ":" + std::to_string(level));
}

class ProjectSectionTest : public ::testing::Test {
 protected:
  ProjectSectionTest() {
    Session = plat::Construct<qrvtest::TFakeSession>();
    // The counted reference keeps the fake alive for the whole test, while the raw pointer gives
    // access to its own members such as Interfaces.
    SessionRef = Session;
  }
  // A section outside COM: without a plug its references are not counted,
  // so the test frees it.
  std::unique_ptr<TpsSample, void (*)(TpsSample*)> NewSection() {
    return {plat::Construct<TpsSample>(), [](TpsSample* s) { plat::Free(s); }};
  }

  qrvtest::TFakeSession* Session = nullptr;
  TComPtr<qrv::IClientSession> SessionRef;
};

TEST_F(ProjectSectionTest, InitAndDoneSetTheSessionAndReportTheirActions) {
  auto section = NewSection();
  std::vector<std::pair<int, bool>> actions;  // code, session present
  section->OnCheckAction = [&](TProjectSection* sender, plat::Integer action, plat::Integer data) {
    EXPECT_EQ(sender, section.get());
    actions.emplace_back(action, sender->Session() != nullptr);
  };
  EXPECT_EQ(section->Get_Session(), nullptr);
  section->InitItf(Session);
  EXPECT_EQ(section->Get_Session().Get(), Session);
  section->DoneItf();
  EXPECT_EQ(section->Get_Session(), nullptr);
  EXPECT_EQ(section->CheckAction(7, 1), -1);
  // InitItf raises 1 once the session is set and DoneItf raises 2 before it is dropped, so both
  // handlers still see it. The direct call with 7 comes after DoneItf and sees none.
  EXPECT_EQ(actions, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {7, false}}));
}

TEST_F(ProjectSectionTest, CheckInterfaceAsksTheSessionOnlyWhileItServesOne) {
  TComPtr<ISectionProbe> probe(plat::Construct<TSectionProbe>());
  Session->Interfaces[ISectionProbe::IID] = probe.Get();
  auto section = NewSection();
  // Starts non-null, so the null afterwards proves that a failed query clears the output.
  void* obj = &obj;
  EXPECT_FALSE(section->CheckInterface(ISectionProbe::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  section->InitItf(Session);
  ASSERT_TRUE(section->CheckInterface(ISectionProbe::IID, &obj));
  EXPECT_EQ(obj, probe.Get());
  // A successful query hands over a counted reference, which the caller must release.
  static_cast<ISectionProbe*>(obj)->_Release();
  EXPECT_FALSE(section->CheckInterface("{C0000000-0000-0000-0000-0000000000AA}"_guid, &obj));
  section->DoneItf();
  EXPECT_FALSE(section->CheckInterface(ISectionProbe::IID, &obj));
}

TEST_F(ProjectSectionTest, EventsAnswerNeutralValuesWhenUnset) {
  auto section = NewSection();
  auto other = NewSection();
  EXPECT_EQ(section->HandleRequest(nullptr), 0);
  EXPECT_EQ(section->GetRefreshParams(nullptr), 0);
  section->GetMembers(nullptr);
  section->SetDialogParams(nullptr);
  // Without a handler the handle is the section's own address, so two live sections never share
  // one.
  EXPECT_EQ(section->Get_ABLHandle(), reinterpret_cast<plat::NativeInt>(section.get()));
  EXPECT_NE(section->Get_ABLHandle(), other->Get_ABLHandle());
  EXPECT_EQ(section->Get_Caption(), "");
  section->Set_Caption("Сотрудники");
  EXPECT_EQ(section->Get_Caption(), "Сотрудники");
  section->Set_PageID(12);
  EXPECT_EQ(section->PageID(), 12);

  int handled = 0;
  section->OnHandleRequest = [&](TProjectSection*, qrv::IXMLRequest*) { ++handled; };
  section->OnGetABLObject = [](TProjectSection*) -> plat::NativeInt { return 77; };
  section->OnGetRefreshParams = [](TProjectSection*, qrv::IXMLNodes*) { return true; };
  EXPECT_EQ(section->HandleRequest(nullptr), -1);  // a handler that does nothing still handles
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(section->Get_ABLHandle(), 77);
  EXPECT_EQ(section->GetRefreshParams(nullptr), -1);
}

TEST_F(ProjectSectionTest, CountsLiveSectionsAndLogsTheirLifeUnderTheClassIdentity) {
  LogLines().clear();
  plat::WriteLogInfoProc = &CaptureLog;
  // Counts are compared with this starting value, so sections alive elsewhere do not matter.
  const plat::Integer before = TProjectSection::LiveCount();
  {
    auto sample = NewSection();
    TpsNamed* named = plat::Construct<TpsNamed>();
    EXPECT_EQ(TProjectSection::LiveCount(), before + 2);
    // Freed before the block ends, so "named" logs its destruction ahead of sample. Both must go
    // while the hook is still set.
    plat::Free(named);
  }
  plat::WriteLogInfoProc = nullptr;
  EXPECT_EQ(TProjectSection::LiveCount(), before);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"{C0000000-0000-0000-0000-0000000000F1}:Create Section:3",
                                                  "named:Create Section:3", "named:Destroy Section:3",
                                                  "{C0000000-0000-0000-0000-0000000000F1}:Destroy Section:3"}));
}

}  // namespace
