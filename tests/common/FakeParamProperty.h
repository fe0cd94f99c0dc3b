// An item of a parameter dialog as the tests and benchmarks set it up:
// its caption, its short name and the text typed into it.
#pragma once
#include "ParamServicesX.h"

namespace qrvtest {

class TFakeParamProperty : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamProperty> {
 public:
  plat::AnsiString Name, ShortName, Value;
  plat::AnsiString GetName() override { return Name; }
  void SetName(const plat::AnsiString& value) override { Name = value; }
  plat::AnsiString GetShortName() override { return ShortName; }
  void SetShortName(const plat::AnsiString& value) override { ShortName = value; }
  void SetEditStyle(plat::Integer) override {}
  plat::NativeInt GetObjRef() override { return 0; }
  void SetObjRef(plat::NativeInt) override {}
  plat::AnsiString GetText() override { return Value; }
  plat::Integer GetModified() override { return 0; }
  void SetModified(plat::Integer) override {}
};

}  // namespace qrvtest
