/*
 * Checks the single-byte literal encoding, exception class names and catching through base
 * classes, and the hooks run by Construct and FreeAndNil.
 */
#include "SysUtils.h"
#include "Objects.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;

TEST(Charset, RussianLiteralsAreSingleByteCp1251) {
  EXPECT_EQ(sizeof("Я") - 1, 1u);
  EXPECT_EQ("Я"[0], '\xDF');
  EXPECT_EQ("а"[0], '\xE0');
  EXPECT_EQ("Ё"[0], '\xA8');
}

TEST(Exceptions, ClassNameHasNoNamespaceAndCatchesAsBase) {
  try {
    throw EConvertError("bad");
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EConvertError");
    EXPECT_EQ(e.Message(), "bad");
  }
  try {
    throw EFOpenError("x");
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.ClassName(), "EFOpenError");
  }
}

// The hooks add 1 and 10, so 11 means that each ran once, and a repeated or missing call gives
// another sum.
struct Probe : TObject {
  int* log;
  explicit Probe(int* l) : log(l) {}
  void AfterConstruction() override { *log += 1; }
  void BeforeDestruction() override { *log += 10; }
};

TEST(Objects, ConstructAndFreeRunTheHooks) {
  int log = 0;
  Probe* p = Construct<Probe>(&log);
  EXPECT_EQ(log, 1);
  EXPECT_EQ(p->ClassName(), "Probe");
  FreeAndNil(p);
  EXPECT_EQ(log, 11);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
