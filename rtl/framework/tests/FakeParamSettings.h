// Parameter settings that know no set: tests derive from it and answer the
// operations they need.
#pragma once
#include "ParamsX.h"

namespace qrv::fakes {

// Lookups answer 0, an empty text or a null list, and setters drop their input, so a derived class
// overrides just the calls its test depends on.
class TNeutralParamSettings : public plat::TInterfaced<plat::TInterfacedObject, IParamSettings> {
 public:
  Integer FindParamSet(const AnsiString&, WordBool) override { return 0; }
  // The caller's pointer is cleared as well as 0 returned, so a relation left from an earlier call
  // can't pass for an answer.
  WordBool GetParamList(IClientSession*, Integer, TComPtr<IRelation>& list, Integer, Integer) override {
    list.Reset();
    return 0;
  }
  Integer GetSetupValue(Integer, const AnsiString&) override { return 0; }
  void SetSetupValue(Integer, const AnsiString&, Integer) override {}
  AnsiString GetParamValuesText(Integer) override { return {}; }
  TComPtr<IAnsiStrings> GetParamValueList(Integer) override { return {}; }
  void GetParamColumns(IClientSession*, Integer, IXMLNodes*, Integer, Integer) override {}
  void GetChildSets(Integer, IAnsiStrings*) override {}
  // The variant is not touched: the caller reads back whatever it held before.
  void GetParamProperty(plat::TVariant&, Integer, Integer) override {}
  AnsiString GetParamSetName(Integer, WordBool) override { return {}; }
};

}  // namespace qrv::fakes
