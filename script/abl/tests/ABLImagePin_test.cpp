// The compiler's output for a handful of fixed programs is pinned by its
// size and digest, so a change meant only to make compiling faster cannot
// alter an image unnoticed.
#include "ABLCompiler.h"

#include "SegStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace qrv::abl {
namespace {

// Compiles each program of a table with one fixed set of options and compares the byte count and
// hash of the resulting image with the figures stored beside its text. Compile sets the options
// and returns the code segment, Digest hashes its bytes, and the test joins the two and prints the
// new figures on a mismatch. The programs are only compiled, not run, so a match says that the
// bytes are unchanged and nothing about what they do. The figures hold for these options and texts
// alone: an edit to either calls for new ones.
struct TPinnedImage {
  const char* Name;
  const char* Text;
  Int64 Size;
  std::uint64_t Digest;
};

// FNV-1a over the image bytes.
std::uint64_t Digest(const std::uint8_t* bytes, Int64 size) {
  // The start value is the 64-bit FNV offset basis, and it is also the result for an empty image.
  // Each byte is mixed in by the exclusive or before the multiplication, the order that makes this
  // the 1a variant. The product wraps modulo 2^64, which is well defined for an unsigned type.
  std::uint64_t hash = 14695981039346656037ull;
  for (Int64 i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The options the command-line host compiles with: optimised, no code
// map, procedure variables cleared.
TSegmentStream* Compile(TCompiler& c, const char* text) {
  // The three settings have to be in place before CompileText, since they shape the image being
  // measured. The returned pointer comes from c, so the caller keeps c alive while it reads the
  // bytes.
  c.SetOptions(CompileOptimization);
  c.SetCodeMapping(false);
  c.SetClearProcVars(1);
  c.CompileText(text, 0, false);
  return c.Code();
}

TEST(AblImagePins, FixedProgramsCompileToTheSameBytes) {
  const TPinnedImage cases[] = {
      {"try with except",
       "P: integer;\n"
       "var a, z: integer;\n"
       "begin\n"
       "  a := 5;\n"
       "  try\n"
       "    a := a + 1;\n"
       "    a := a DIV z;\n"
       "    a := 100;\n"
       "  except\n"
       "    a := a * 10 + 7;\n"
       "  end;\n"
       "  P := a;\n"
       "end\n",
       232, 0xc8c0a61dd1d619f8ull},
      {"finally blocks nested in try",
       "P: integer;\n"
       "var a, b: integer;\n"
       "begin\n"
       "  try\n"
       "    try\n"
       "      a := 1;\n"
       "      try\n"
       "        b := a * 3;\n"
       "        raise 'inner';\n"
       "      finally\n"
       "        a := a + b;\n"
       "      end;\n"
       "    finally\n"
       "      b := b + 10;\n"
       "    end;\n"
       "  except\n"
       "    P := a * 100 + b;\n"
       "  end;\n"
       "end\n",
       329, 0xebf2c59f8624aa9eull},
      {"loops left by break and exit",
       "P: integer;\n"
       "var i, s: integer;\n"
       "function Find(limit: integer): integer;\n"
       "var k: integer;\n"
       "begin\n"
       "  for k := 1 to limit do\n"
       "  begin\n"
       "    if k * k > 50 then exit k;\n"
       "  end;\n"
       "  result := -1;\n"
       "end;\n"
       "begin\n"
       "  s := 0;\n"
       "  i := 0;\n"
       "  while i < 100 do\n"
       "  begin\n"
       "    i := i + 1;\n"
       "    if i mod 3 = 0 then s := s - 1;\n"
       "    if s > 40 then break;\n"
       "    s := s + i;\n"
       "  end;\n"
       "  P := s * 10 + Find(20);\n"
       "end\n",
       500, 0x3405678d6e731b7full},
      {"a long expression",
       "P: integer;\n"
       "var a, b, c, d: integer;\n"
       "begin\n"
       "  a := 3; b := 7; c := 11; d := 2;\n"
       "  P := ((a * 17 - b) + (c + 42) - (d * 9 - a) + (b + 5) * (c - d) - (a * b - c * d) + ((a + b) * (c + d) DIV 3)\n"
       "        + (a > b) * 100 + (c in [1, 11, 21]) * 1000 - (d * d * d - a) + (b * 3 - (c + (d * (a + 1))))) MOD 100000;\n"
       "end\n",
       896, 0xdbed35456b1d5049ull},
      {"texts and numbers written inline",
       "P: string;\n"
       "var s: string; x: float; n: integer;\n"
       "begin\n"
       "  x := 2.75;\n"
       "  n := 12;\n"
       "  s := 'Total: ' + IntToStr(n) + ', rate ' + (x * 1.5) + ';';\n"
       "  if s = 'none' then s := 'empty' + #13#10 + 'line' else s := s + ' [' + StrLen(s) + ']';\n"
       "  P := s + ' ' + 3.125 + ' ' + 'end';\n"
       "end\n",
       834, 0x80779fbf56f7f1c6ull},
      {"procedure calls",
       "P: integer;\n"
       "function Sq(x: integer): integer;\n"
       "begin\n"
       "  result := x * x;\n"
       "end;\n"
       "function Sum(a, b: integer; c: string): integer;\n"
       "var t: integer;\n"
       "begin\n"
       "  t := Sq(a) + Sq(b);\n"
       "  result := t + StrLen(c + a);\n"
       "end;\n"
       "function Check(v: integer): integer;\n"
       "begin\n"
       "  if v < 0 then exit 0;\n"
       "  result := v;\n"
       "end;\n"
       "begin\n"
       "  Check(1);\n"
       "  P := Sum(3, 4, 'ab') + Sq(Sum(1, 1, ''));\n"
       "end\n",
       722, 0x4f1f126b8979016full},
  };
  for (const TPinnedImage& p : cases) {
    SCOPED_TRACE(p.Name);
    // A new compiler for each program keeps labels, constants and options of one case from
    // reaching the next, so the order of the table does not matter.
    TCompiler c;
    TSegmentStream* image = Compile(c, p.Text);
    const Int64 size = image->ByteSize();
    const std::uint64_t digest = Digest(static_cast<const std::uint8_t*>(image->Memory()), size);
    // The longest possible text is 20 characters of size, 4 of separator and prefix, 16
    // hexadecimal digits and 3 of suffix, 43 in all, so 64 leaves room for the closing zero. The
    // format is that of a table row and can be pasted there as it stands.
    char found[64];
    std::snprintf(found, sizeof found, "%lld, 0x%016llxull", static_cast<long long>(size),
                  static_cast<unsigned long long>(digest));
    // Size and digest are judged together, so a changed image gives one message carrying both new
    // figures. A failure does not stop the loop, and one run lists all programs whose image
    // differs.
    EXPECT_TRUE(size == p.Size && digest == p.Digest)
        << "the image of this program changed; now " << found
        << ". If the compiler's output was meant to change, run the program to check it still works and "
           "put these figures in place of the pinned ones in this case.";
  }
}

}  // namespace
}  // namespace qrv::abl
