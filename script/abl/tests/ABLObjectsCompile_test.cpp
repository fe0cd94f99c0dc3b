// Objects in compiled programs, run on the processor: members of host
// objects (read-only, assignable, default property, objects giving
// objects), a host procedure changing its parameter, object types declared
// by the program with their members and methods, "with" and the bare
// ".member", "@name", and the compile errors of these forms at their place.
#include "ABLCompiler.h"

#include "../../tools/AblTestHost.h"
#include "ABLErrorTable.h"
#include "ABLErrors.h"
#include "ABLRunTable.h"
#include "DataList.h"
#include "PrintAnsi.h"
#include "Processor.h"

#include <gtest/gtest.h>

namespace qrv::abl {
namespace {

using test::ExpectRuns;

// The program's text result, compiled and run with the test host.
AnsiString RunWithHost(const AnsiString& text) {
  // The host is declared before the compiler and the processor, so it is destroyed last and
  // outlives both objects it is attached to.
  TAblTestHost host;
  TCompiler c;
  // Walk, in a case below, counts in k and appends to result without setting either first, yet
  // expects bbb3 from both of its calls, so a procedure's locals must start afresh on every call.
  c.SetClearProcVars(1);
  // Attached before compiling, because the programs use names they don't declare themselves, such
  // as TCounter, NewCounter and Twice.
  host.Attach(c);
  // A compile error is not caught here: it leaves the function as an exception and never becomes a
  // result text.
  c.CompileText(text, 0, false);
  TProcessor p;
  host.Attach(p);
  p.SetCode(c.Code());
  // A run that cannot start comes back as a text that no case expects, so it shows up as a
  // mismatch in the case's result.
  if (!p.InitProcess()) return "no start";
  p.ExecCode();
  // The result is copied out while the process is still open; DoneProcess comes only after that.
  const AnsiString result = p.MainStrResult();
  p.DoneProcess();
  return result;
}

// Each case gives a description, a program and the text that P must hold at the end. Numbers go
// through IntToStr into P, so several checks can share one result.
TEST(AblObjectsRun, HostNamesAndObjects) {
  // In "ab63" the 6 is Count, after Add(2) with Step 3, and the last 3 is Step itself. In "25"
  // both c(4) and c.Item(1) multiply by Step 5, giving 20 + 5, which shows that the two forms
  // reach the same property. Each Clone adds " copy" to the name, and the clone in the last case
  // still has the Step of 2 set on its source.
  ExpectRuns(RunWithHost, {
      {"a plain variable given to a host procedure takes its new value; an expression does not change it",
       "P: string; var v: integer = 5; begin Twice(v); Twice(v + 0); P := IntToStr(v, 10); end", "10"},
      {"read-only and assignable members",
       "P: string; var c: TCounter; begin c := NewCounter('a'); c.Step := 3; c.Add(2); c.Name := c.Name + 'b'; "
       "P := c.Name + IntToStr(c.Count, 10) + IntToStr(c.Step, 10); end",
       "ab63"},
      {"parameters after an object variable go to the default property",
       "P: string; var c: TCounter; begin c := NewCounter('a'); c.Step := 5; P := IntToStr(c(4) + c.Item(1), 10); end",
       "25"},
      {"a member that gives an object is called on in the same chain",
       "P: string; var c: TCounter; begin c := NewCounter('a'); P := c.Clone.Clone.Name + NewCounter('n').Name; end",
       "a copy copyn"},
      {"one character of an assignable text member",
       "P: string; var c: TCounter; begin c := NewCounter('abc'); c.Name[2] := 'X'; P := c.Name; end", "aXc"},
      {"with over a host object, plain variable and expression forms",
       "P: string; var c: TCounter; begin c := NewCounter('a'); with c do .Step := 2; "
       "with c.Clone do begin .Name := 'z'; P := .Name + IntToStr(.Step, 10); end; end",
       "z2"},
  });
}

TEST(AblObjectsRun, ProgramObjectTypes) {
  // Some results depend on order or scope. In "inout", .w is missing from TIn and so is found in
  // the outer TOut. In "bbb3bbb3", break has to leave the with and the endless while together,
  // once k is 3. In "1112", the codes 11 and 12 follow the order in which A and B are declared. In
  // "7", the later body names no parameters but still reads d from the forward heading: 2 + 5. In
  // "setset", F must run before a.s is read, since F is what sets it.
  ExpectRuns(RunWithHost, {
      {"members of a created object keep their values",
       "P: string; type T = object n: integer; s: string; end; var a: T; "
       "begin a := CreateObject(@T); a.n := 4; a.s := 'x'; P := a.s + IntToStr(a.n * 2, 10); end",
       "x8"},
      {"the own values of an object",
       "P: string; type T = object end; var a: T; begin a := CreateObject(@T); a._String := 'own'; a._Integer := 7; "
       "P := a._String + IntToStr(a._Integer, 10); end",
       "own7"},
      {"methods reach their object through self",
       "P: string; type T = object x, y: integer; end; var a: T; "
       "function T.Sum: integer; begin result := self.x + self.y; end; "
       "function T.Move(d: integer); begin self.x := self.x + d; end; "
       "begin a := CreateObject(@T); a.x := 1; a.y := 2; a.Move(10); P := IntToStr(a.Sum, 10); end",
       "13"},
      {"objects inside objects",
       "P: string; type TIn = object v: string; end; TOut = object i: TIn; end; var o: TOut; "
       "begin o := CreateObject(@TOut); o.i := CreateObject(@TIn); o.i.v := 'deep'; P := o.i.v; end",
       "deep"},
      {"a member after a bare dot is looked for from the innermost with outward",
       "P: string; type TIn = object v: string; end; TOut = object i: TIn; w: string; end; var o: TOut; "
       "begin o := CreateObject(@TOut); o.i := CreateObject(@TIn); "
       "with o do with .i do begin .v := 'in'; .w := 'out'; end; P := o.i.v + o.w; end",
       "inout"},
      {"break leaves a with whose object is a temporary of a procedure",
       "P: string; type T = object s: string; nx: T; end; var a: T; "
       "function Walk(n: T): string; var k: integer; begin while 1 do with n.nx do begin k := k + 1; "
       "result := result + .s; if k = 3 then break; end; result := result + IntToStr(k, 10); end; "
       "begin a := CreateObject(@T); a.nx := CreateObject(@T); a.nx.s := 'b'; P := Walk(a) + Walk(a); end",
       "bbb3bbb3"},
      {"the address of a type is its code",
       "P: string; type A = object end; B = object end; var n: float; begin n := @B; P := IntToStr(@A, 10) + FloatToStr(n); end",
       "1112"},
      {"a text receives the address as its digits", "P: string; type A = object end; begin P := @A; end", "11"},
      {"variables and procedures give their positions in the image",
       "P: string; var v, w: integer; function F; begin end; "
       "begin P := IntToStr((@v > 0) AND (@w > @v) AND (@F > 0), 10); end",
       "1"},
      {"a method declared forward gets self in its later body",
       "P: string; type T = object x: integer; end; var a: T; "
       "function T.Get(d: integer): integer; forward; "
       "function Use(o: T): integer; begin result := o.Get(5); end; "
       "forward T.Get; var k: integer; begin k := d; result := self.x + k; end; "
       "begin a := CreateObject(@T); a.x := 2; P := IntToStr(Use(a), 10); end",
       "7"},
      {"a nested procedure of a method reaches self of the method",
       "P: string; type T = object x: integer; end; var a: T; "
       "function T.Twice: integer; function Inner: integer; begin result := self.x * 2; end; "
       "begin result := Inner; end; "
       "begin a := CreateObject(@T); a.x := 21; P := IntToStr(a.Twice, 10); end",
       "42"},
      {"a nested procedure giving an object starts a chain",
       "P: string; type T = object s: string; end; var a: T; "
       "function F: string; function Get: T; begin result := a; end; begin Get.s := 'set'; result := Get.s; end; "
       "begin a := CreateObject(@T); P := F + a.s; end",
       "setset"},
  });
}

TEST(AblObjectsCompile, MembersAreNumberedByNameAndMethodsStoreSelf) {
  // T declares b before a, so that numbering by name differs from numbering by declaration. U has
  // an a as well, to show that each type numbers its members separately. The last member may stand
  // before end without a semicolon.
  TCompiler c;
  c.SetClearProcVars(1);
  c.CompileText("type T = object b, a: integer; c: string end; U = object a: T; end; "
                "function T.M: integer; begin result := 1; end; begin end",
                0, false);
  std::vector<std::string> members;
  TDataList* m = c.TypeMembers();
  for (Integer i = 0; i < m->Count(); ++i) {
    void* rec = m->Items(i);
    // Each entry reads as type code, member name, index; columns are looked up by name, so their
    // order in the list does not matter.
    members.push_back(std::to_string(m->SectorByName("Bind")->GetBufInteger(rec)) + " " +
                      m->SectorByName("Name")->GetBufString(rec) + " " +
                      std::to_string(m->SectorByName("Index")->GetBufInteger(rec)));
  }
  // The codes 11 and 12 are those of T and U in order of declaration. Indexes start at 9 in each
  // type and follow the names: a, b, c get 9, 10, 11 although b was declared first, and U's a gets
  // 9 again.
  EXPECT_EQ((std::vector<std::string>{"11 a 9", "11 b 10", "11 c 11", "12 a 9"}), members);
  // "self" is the first slot above the frame link, "result" the next; the
  // body starts by storing the called object into "self".
  TDataList* locals = c.LocalVars();
  std::vector<std::string> slots;
  for (Integer i = 0; i < locals->Count(); ++i) {
    void* rec = locals->Items(i);
    slots.push_back(locals->SectorByName("Name")->GetBufString(rec) + " " +
                    std::to_string(locals->SectorByName("Offset")->GetBufInteger(rec)));
  }
  // The list gives result before self although self has the lower offset, so a row's place in it
  // says nothing about its slot.
  EXPECT_EQ((std::vector<std::string>{"result 2", "self 1"}), slots);
  bool stored = false;
  // Val1 must be 1, the offset of self checked just above; a change to the slot layout has to
  // change both expectations.
  for (const TCodeRow& row : c.CodeMap())
    stored |= row.Code == crInstruction && row.Cmnd == FindOpcode(TSingleOp::ObjToStack) && row.Val1 == 1;
  EXPECT_TRUE(stored);
}

TEST(AblObjectsCompile, ErrorsCarryTheirPosition) {
  // Each case holds the program, the message and the zero-based offset of the error. In the first,
  // "var i: integer; begin " is 22 characters long, so 22 points at the i before the dot. A
  // missing token is usually reported at what stands in its place, but the missing semicolon after
  // "a: integer" is reported at 19, where the type name starts. A bare dot outside any with is
  // reported at the dot (6), while an unknown member inside a with is reported at its name (34).
  // Names match regardless of case, and the message quotes the later spelling.
  const qrv::abl::test::TErrorCase cases[] = {
      {"var i: integer; begin i.x := 1; end", "Неверный тип", 22},
      {"begin .x := 1; end", "Объект не найден", 6},
      {"var c: TCounter; begin with c do .Bogus := 1; end", "Объект не найден", 34},
      {"var c: TCounter; begin c.Bogus := 1; end", "Неизвестный идентификатор \"Bogus\"", 25},
      {"var c: TCounter; begin c.Count := 1; end", "Невозможно присвоить значение левой части выражения", 25},
      {"type T = object end; var a: T; begin a(1) := 2; end", "Объект \"T\" не имеет свойства по умолчанию", 40},
      {"var i: integer; begin with i do ; end", "Неверный тип", 27},
      {"var i: integer; begin i := @Nothing; end", "Невозможно получить адрес переменной \"Nothing\"", 27},
      {"type 1", "Значение отсутствует", 5},
      {"type T = object end; t = object end;", "Идентификатор \"t\" уже опеределен", 21},
      {"type T = object a: integer; A: string end;", "Идентификатор \"A\" уже опеределен", 28},
      {"type T object end;", "Отсутствует идентификатор(ы):  \"=\"", 7},
      {"type T = record end;", "Отсутствует идентификатор(ы):  \"object\"", 9},
      {"type T = object a: integer b: integer end;", "Отсутствует идентификатор(ы):  \";\"", 19},
      {"function Q.M; begin end; begin end", "Неизвестный тип \"Q\"", 9},
      {"type T = object end; function T.M; begin end; function t.m; begin end; begin end",
       "Идентификатор \"m\" уже опеределен", 57},
      {"type T = object end; function T.M; forward; forward Q.M; begin end; begin end", "Неизвестный тип \"Q\"", 52},
      {"type T = object end; function T.M; forward; forward M; begin end; begin end",
       "Неизвестный идентификатор \"M\"", 52},
      {"type T = object end; function T.M; forward; begin end", "Отсутствует объявление функции \"M\"", 44},
  };
  // The test host is needed here too, since some of the programs declare variables of type
  // TCounter without defining it.
  qrv::abl::test::ExpectCompileErrors<TAblTestHost>(cases);
}

}  // namespace
}  // namespace qrv::abl
