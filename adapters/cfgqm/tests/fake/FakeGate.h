// What the stand-in adapter libraries record, reached by the tests through
// the library's "FakeGateState" export.
#pragma once
#include "DBGateApi.h"

#include <utility>
#include <vector>

namespace fakegate {

struct TFakeGateState {
  std::vector<std::pair<plat::AnsiString, plat::AnsiString>> ParamsSet;  // SetConnDBParam calls
  bool Active = false;
  plat::NativeInt NextKey = 1;  // what GenerateConnKey answers
  std::vector<plat::AnsiString> Generators;  // names GenerateConnKey was asked for
  bool JustCreated = false;
  bool PrepareAnswer = true;
  plat::Integer Prepares = 0;
  plat::Integer Options = 0;
  std::vector<plat::AnsiString> Executed;  // SQL of executed queries
  plat::Integer Begins = 0;
  std::vector<bool> Ends;  // commit flags of EndConnTransaction
};

using TFakeGateStateProc = TFakeGateState* (*)();

}  // namespace fakegate
