// The loop behind the tests that feed the compiler broken programs from a
// table: each row gives the text, the message the compiler must stop with
// and where the offending lexeme starts. Every row is checked the same way
// (the exception, the compiler's own error fields, a single message in its
// list, the report that compiling ended), so a table of one area cannot
// quietly check less than another.
#pragma once
#include "ABLCompiler.h"
#include "ABLErrors.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <span>

namespace qrv::abl::test {

struct TErrorCase {
  const char* Text = "";
  const char* Message = "";
  Integer StartPos = 0;
};

// A compiler set-up that adds nothing; a test host with Attach(TCompiler&)
// takes its place where the rows name host types and members.
struct TNoHost {
  void Attach(TCompiler&) {}
};

template <class Host = TNoHost>
void ExpectCompileErrors(std::span<const TErrorCase> cases) {
  for (const TErrorCase& k : cases) {
    Host host;
    TCompiler c;
    host.Attach(c);
    Integer reported = 0;
    c.OnTextCompiled = [&](TCompiler*) { ++reported; };
    try {
      c.CompileText(k.Text, 0, true);
      ADD_FAILURE() << "compiled: " << k.Text;
      continue;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(k.Message, e.Message()) << k.Text;
    }
    EXPECT_ANSI_EQ(k.Message, c.ErrorMsg()) << k.Text;
    EXPECT_EQ(k.StartPos, c.ErrorStartPos()) << k.Text;
    EXPECT_GE(c.ErrorEndPos(), c.ErrorStartPos()) << k.Text;
    ASSERT_EQ(1, c.Messages()->Count()) << k.Text;
    EXPECT_ANSI_EQ(k.Message, c.Messages()->Strings(0)) << k.Text;
    EXPECT_EQ(1, reported) << "OnTextCompiled fires on failure too: " << k.Text;
  }
}

}  // namespace qrv::abl::test
