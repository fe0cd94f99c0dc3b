// The parameters page: its own tree among the session's parameter trees,
// handed to scripts, and the request that refreshes the page.
#include "RunnerFixture.h"
#include "XMLTreeItf.h"
#include "sParams.h"

namespace {

using namespace runnertest;
using ablrunner::TpsParams;

// The helpers call the section's interface methods through a cast to qrv::IProjectSection.
// NewSection runs InitItf on the session, so a test pairs it with Done while the owning pointer
// still holds the section.
class ParamsSection : public TSessionFixture {
 protected:
  plat::TOwned<TpsParams> NewSection() {
    plat::TOwned<TpsParams> section(plat::Construct<TpsParams>());
    static_cast<qrv::IProjectSection*>(section.get())->InitItf(Session.Get());
    return section;
  }
  static void Done(TpsParams* section) { static_cast<qrv::IProjectSection*>(section)->DoneItf(); }
  // The refresh request's module, token and path.
  static std::string RefreshText(TpsParams* section) {
    TXMLNodes params("Params");
    // EXPECT, not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function returning a string.
    EXPECT_TRUE(static_cast<qrv::IProjectSection*>(section)->GetRefreshParams(qrv::NodeInterface(&params).Get()));
    return params.GetValue("Module") + " " + params.GetValue("Token") + " " + params.GetNodeValue("Params", "Path");
  }
};

TEST_F(ParamsSection, EachSectionKeepsATreeOfItsOwn) {
  BindRunnerModule();
  auto first = NewSection();
  auto second = NewSection();
  qrv::IProjectSection* itf = first.get();
  const NativeInt tree = itf->Get_ABLHandle();
  ASSERT_FALSE(first->Path().empty());
  // The handle is the tree's address as an integer, so equality with the pointer Runner gives for
  // this path shows that both mean the same tree.
  EXPECT_EQ(reinterpret_cast<NativeInt>(Runner->GetParamNodes(first->Path())), tree);
  EXPECT_EQ(tree, itf->Get_ABLHandle()) << "the same path every time";
  EXPECT_EQ("programs GetParamDialog " + first->Path(), RefreshText(first.get()));
  EXPECT_EQ("programs GetParamDialog " + second->Path(), RefreshText(second.get()));
  EXPECT_NE(first->Path(), second->Path());
  // Different paths could still lead to one tree, so the handles are compared as well.
  EXPECT_NE(tree, static_cast<qrv::IProjectSection*>(second.get())->Get_ABLHandle());
  Done(first.get());
  Done(second.get());
  UnbindRunnerModule();
}

TEST_F(ParamsSection, WithoutTheScriptModuleThereIsNoObject) {
  LeaveOutScriptMachine();
  auto section = NewSection();
  // Zero means no tree; the path and the refresh request checked below do not depend on one.
  EXPECT_EQ(0, static_cast<qrv::IProjectSection*>(section.get())->Get_ABLHandle());
  EXPECT_EQ("programs GetParamDialog " + section->Path(), RefreshText(section.get()));
  EXPECT_FALSE(section->Path().empty());
  Done(section.get());
}

}  // namespace
