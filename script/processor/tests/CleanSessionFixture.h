// The session fixture whose tests start and end without the debug tables
// (line flags, symbols) an earlier test left in the shared debug folder.
#pragma once
#include "Files.h"
#include "RunnerFixture.h"

namespace runnertest {

class TCleanSessionFixture : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    DebugDir = Storage()->DebugDir();
    RemoveDebugTables();
  }
  void TearDown() override {
    TSessionFixture::TearDown();
    RemoveDebugTables();
  }
  void RemoveDebugTables() const {
    for (const char* table : {"Modules", "Symbols", "Gutters", "Routine"})
      plat::DeleteFile(plat::IncludeTrailingPathDelimiter(DebugDir) + table + ".trs");
  }
  AnsiString DebugDir;
};

}  // namespace runnertest
