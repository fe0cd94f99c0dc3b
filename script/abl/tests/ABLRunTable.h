// The loop behind the tests that compile and run small programs from a table
// of rows: each row names its case, gives the program text and the result
// the run must give as text. Every row runs even when an earlier one fails,
// and a failure (a wrong result or an exception out of the compiler or the
// machine) carries the row's name, so a table of dozens of programs still
// says which one broke.
#pragma once
#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <source_location>

namespace qrv::abl::test {

struct TRunCase {
  const char* Name = "";
  const char* Text = "";
  const char* Result = "";
};

// Compiles and runs a program text; its result as text.
using TRunText = AnsiString (*)(const AnsiString& text);

// where defaults to the caller, so a failure is traced to the table that
// holds the row rather than to this loop.
inline void ExpectRuns(TRunText run, std::initializer_list<TRunCase> cases,
                       std::source_location where = std::source_location::current()) {
  for (const TRunCase& c : cases) {
    ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), c.Name);
    try {
      EXPECT_ANSI_EQ(c.Result, run(c.Text)) << c.Name;
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << c.Name << ": " << e.Message();
    }
  }
}

}  // namespace qrv::abl::test
