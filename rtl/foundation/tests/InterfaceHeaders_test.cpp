// Each interface shared between modules is implemented by a fake that
// answers neutral values (InterfaceFakes.h).
#include "InterfaceFakes.h"

#include <gtest/gtest.h>

namespace {

using namespace qrv;
using namespace qrv::fakes;

// Every interface answers itself and the interfaces it extends, and refuses
// an interface it does not have.
template <class Fake, class I>
void ExpectChain() {
  TComPtr<I> itf(new Fake);
  ASSERT_TRUE(itf);
  TComPtr<IInterface> root = itf.template As<IInterface>();
  EXPECT_TRUE(root);
  EXPECT_TRUE(itf.template As<I>());
  if constexpr (!std::is_same_v<typename I::Parent, IInterface>) EXPECT_TRUE(itf.template As<typename I::Parent>());
  void* none = nullptr;
  EXPECT_EQ(itf->QueryInterface(IList::IID == I::IID ? IRelation::IID : IList::IID, &none), plat::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST(InterfaceHeaders, FakesImplementEveryOperation) {
  ExpectChain<TFakeList, IList>();
  ExpectChain<TFakeConfigurator, IConfigurator>();
  ExpectChain<TFakeMergingManager, IMergingManager>();
  ExpectChain<TFakeParamExchanger, IParamExchanger>();
  ExpectChain<TFakeClientSession, IClientSession>();
  ExpectChain<TFakeProjectManager, IProjectManager>();
  ExpectChain<TFakeProjectElement, IProjectElement>();
  ExpectChain<TFakeProjectModule, IProjectModule>();
  ExpectChain<TFakeProjectSection, IProjectSection>();
  ExpectChain<TFakeXMLNodes, IXMLNodes>();
  ExpectChain<TFakeXMLRequest, IXMLRequest>();
  ExpectChain<TFakeQueryManager, IQueryManager>();
  ExpectChain<TFakeQueryObject, IQueryObject>();
  ExpectChain<TFakeSQLUpdater, ISQLUpdater>();
  ExpectChain<TFakeDataServer, IDataServer>();
  ExpectChain<TFakeSector, ISector>();
  ExpectChain<TFakeRelation, IRelation>();
  ExpectChain<TFakeABLCastType, IABLCastType>();
  ExpectChain<TFakeScriptResult, IScriptResult>();
  ExpectChain<TFakeScriptParams, IScriptParams>();
  ExpectChain<TFakeProcessor, IProcessor>();
  ExpectChain<TFakeParamMapper, IParamMapper>();
}

TEST(InterfaceHeaders, IdentifiersAreDistinct) {
  const TGUID ids[] = {
      IList::IID,
      IConfigurator::IID,
      IMergingManager::IID,
      IParamExchanger::IID,
      IClientSession::IID,
      IProjectManager::IID,
      IProjectElement::IID,
      IProjectModule::IID,
      IProjectSection::IID,
      IXMLNodes::IID,
      IXMLRequest::IID,
      IQueryManager::IID,
      IQueryObject::IID,
      ISQLUpdater::IID,
      IDataServer::IID,
      ISector::IID,
      IRelation::IID,
      IABLCastType::IID,
      IScriptResult::IID,
      IScriptParams::IID,
      IProcessor::IID,
      IParamMapper::IID,
  };
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
  EXPECT_EQ(IClientSession::IID, "{FB435FCB-71B3-4FB2-BB45-18C2F13DB41F}"_guid);
  EXPECT_EQ(IXMLNodes::IID, "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC}"_guid);
}

// A caller that holds only the module interface reaches the element's
// operations and the module's own through the same object.
TEST(InterfaceHeaders, ModuleExtendsElement) {
  struct Module : TFakeProjectModule {
    Integer Version() override { return 7; }
    AnsiString GetModuleIdent() override { return "books"; }
  };
  TComPtr<IProjectModule> module(new Module);
  TComPtr<IProjectElement> element = module;
  EXPECT_EQ(element->Version(), 7);
  EXPECT_EQ(module->GetModuleIdent(), "books");
  EXPECT_EQ(module.As<IProjectElement>().Get(), element.Get());
}

}  // namespace
