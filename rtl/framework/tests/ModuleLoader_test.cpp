#include "ModuleLoader.h"

#include "FakeSession.h"

#include <gtest/gtest.h>

namespace {

using plat::TComPtr;
using plat::operator""_guid;

TEST(ModuleLoader, ValidGUIDTextsAreThirtyEightCharactersInBraces) {
  struct TCase {
    const char* Text;
    bool Valid;
  };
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
  EXPECT_FALSE(qrv::IsValidStrGUID(static_cast<const char*>(nullptr)));
}

struct IModuleA : plat::IInterface {
  static constexpr plat::TGUID IID = "{D0000000-0000-0000-0000-00000000000A}"_guid;
  using Parent = plat::IInterface;
};
struct IServiceB : plat::IInterface {
  static constexpr plat::TGUID IID = "{D0000000-0000-0000-0000-00000000000B}"_guid;
  using Parent = plat::IInterface;
};
class TModuleAB : public plat::TInterfaced<plat::TInterfacedObject, IModuleA, IServiceB> {};
class TModuleA : public plat::TInterfaced<plat::TInterfacedObject, IModuleA> {};

// The project binds a module when asked for its identifier; a table of
// module objects plays that part here.
class TFakeProject : public qrvtest::TFakeSession {
 public:
  std::map<plat::TGUID, plat::IInterface*> Modules;
  plat::HRESULT ObjQueryInterface(const plat::TGUID& iid, void** obj) override {
    auto it = Modules.find(iid);
    if (it == Modules.end()) return TFakeSession::ObjQueryInterface(iid, obj);
    it->second->_AddRef();
    *obj = it->second;
    return plat::S_OK;
  }
};

TEST(ModuleLoader, CheckModuleInterfaceBindsTheModuleThenAsksIt) {
  TComPtr<IModuleA> withService(plat::Construct<TModuleAB>());
  TComPtr<IModuleA> without(plat::Construct<TModuleA>());
  TFakeProject* project = plat::Construct<TFakeProject>();
  TComPtr<plat::IInterface> projectRef(static_cast<qrv::IClientSession*>(project));
  const plat::TGUID moduleWith = "{D0000000-0000-0000-0000-0000000000C1}"_guid;
  const plat::TGUID moduleWithout = "{D0000000-0000-0000-0000-0000000000C2}"_guid;
  project->Modules[moduleWith] = withService.Get();
  project->Modules[moduleWithout] = without.Get();

  void* obj = &obj;
  EXPECT_FALSE(qrv::CheckModuleInterface(nullptr, moduleWith, IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  ASSERT_TRUE(qrv::CheckModuleInterface(projectRef.Get(), moduleWith, IServiceB::IID, &obj));
  TComPtr<IServiceB> service;
  service.Attach(static_cast<IServiceB*>(obj));
  EXPECT_FALSE(qrv::CheckModuleInterface(projectRef.Get(), moduleWithout, IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
  EXPECT_FALSE(qrv::CheckModuleInterface(projectRef.Get(), "{D0000000-0000-0000-0000-0000000000C3}"_guid,
                                         IServiceB::IID, &obj));
  EXPECT_EQ(obj, nullptr);
}

}  // namespace
