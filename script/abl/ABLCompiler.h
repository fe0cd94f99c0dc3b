// TCompiler: the ABL compiler's state and the services every compile step
// shares: the symbol tables, the operator words, the built-in procedures,
// type names and numbers, the code map with its emission primitives
// (temporaries, conversions, moves, pushes and pops) and the error routines.
// The compile steps themselves (expressions, statements, declarations and
// the driver that links the code map into an image) build on this class.
//
// Invariants:
// 1. Symbol tables are data lists whose text keys compare without regard to
//    letter case by the Windows-1251 collation, so every name of a program
//    is case-insensitive; a row is referred to by its DataID.
// 2. The code map is append-only during a compilation; a row's identifier
//    is its index. Pending frame growth (FLocalVarsCount) is written as one
//    row before the next row of any other kind, so it is 0 after every
//    appended row and after AfterCompile.
// 3. FFreeRegs has a bit per temporary register 1..4; a temporary is taken
//    and freed within one statement or construct.
// 4. Every error goes through RaiseError. There is no recovery: when a host
//    handler takes the error and returns, the compilation is ended by
//    EAbort, so no step ever runs on after a reported error.
// 5. An operand combination that the operator table lacks is an internal
//    error (InternalError 11), never a silent no-operation.
// 6. Every compile step that can recur (expression levels, name chains,
//    statement blocks, nested procedures) holds a TNestingLevel, so the
//    compiler's recursion is never deeper than MaxNestingDepth levels.
// 7. Symbol lookups cost one probe: variables and procedures are found by
//    name through hashed indexes of their tables (TNameIndex), which answer
//    as the tables' ordered searches would, and rows are found by
//    identifier through indexes built as rows are added (procedures) or
//    once per link. Locals already looked up are answered from a cache by
//    their spelling, emptied whenever a local is added.
#pragma once
#include "ABLLexer.h"
#include "ABLNameCache.h"
#include "ABLNameIndex.h"
#include "ABLOperators.h"
#include "ABLWords.h"
#include "ProcCompute.h"
#include "PrjObjects.h"
#include "SegStream.h"
#include "Variant.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrv {
class TDataList;
class TSector;
}

namespace qrv::abl {

using plat::TComponent;
using plat::TVariant;
using plat::ShortInt;

// Operand places (TLocalVariable::Locale); 3 and above are immediates.
enum TLocale : Integer { lcStack = 0, lcReg = 1, lcData = 2, lcImmediate = 3 };

// Registers as the machine numbers them.
enum TRegisterNo : Integer { rnRes = 0, rnAX = 1, rnBX = 2, rnCX = 3, rnDX = 4, rnSI = 5, rnDI = 6, rnCount = 7 };

// Type codes of declarations.
enum TTypeCode : Integer {
  tcVoid = 0, tcInteger = 1, tcFloat = 2, tcString = 3, tcObject = 4, tcOleObject = 5, tcWithObject = 6,
  tcFirstScriptType = 11, tcLastScriptType = 999,
};

enum TOperation : std::uint8_t {
  opLogAnd, opLogOr, opLogXor, opAnd, opOr, opEqual, opDiffer, opLess, opGreat, opBelow, opAbove, opAdd,
  opSub, opMul, opDiv, opMod, opIntDiv, opLogNot, opNot, opIn,
};

// Longest operator word: room for the built-in library's own words.
constexpr size_t OperatorWordSize = 19;

struct TOperatorEntry {
  std::uint8_t Length = 0;
  char Chars[OperatorWordSize]{};
  Integer Priority = 0;
  bool Binary = false;
  bool Unary = false;

  AnsiString Name() const { return AnsiString(Chars, Length); }
  // Words longer than the entry holds are cut.
  void SetName(std::string_view word);
};
using TOperators = std::array<TOperatorEntry, OperationCount>;

// The default entries, with the words of the word table in force.
TOperators DefaultOperators();
// The listing name of an operation ("LogAnd" ...).
const AnsiString& OperationName(TOperation op);

class TParamList;

struct TLocalVariable {
  Integer Offset = 0;
  TValueType ValType = vtVoid;
  Integer Locale = lcStack;
  bool IsArray = false;
  bool SimpleVar = false;
  Integer ObjType = 0;
  // The elements of a set operand, in a list the compiler holds for the
  // rest of the compile. A plain pointer: operands are made, copied and
  // dropped for nearly every name and constant, and a counted one made
  // each of those steps a check and a destructor call for the rare set.
  TParamList* Values = nullptr;
};
static_assert(std::is_trivially_copyable_v<TLocalVariable>);

TLocalVariable MakeLocVar(Integer locale, Integer offset, TValueType valType, bool isArray = false);

// The actual parameters of one call and the value types its formals expect.
class TParamList {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  Integer TypeCount() const { return static_cast<Integer>(FTypes.size()); }
  void Reset();
  // An item past the end reads as an empty variable.
  const TLocalVariable& GetParam(Integer index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : NoItem();
  }
  // Overwrites an item, or appends when index is not below the count; a
  // parameter of no type takes the type its formal expects.
  void SetParam(Integer index, const TLocalVariable& param);
  void Add(const TLocalVariable& param) { SetParam(Count(), param); }
  // The expected type of formal index, clamped to the last formal; vtVoid
  // without formals.
  TValueType GetValType(Integer index) const;
  void AddType(TValueType t) { FTypes.push_back(t); }
  void AddTypes(std::initializer_list<TValueType> types) { FTypes.insert(FTypes.end(), types); }

 private:
  static const TLocalVariable& NoItem();
  std::vector<TLocalVariable> FItems;
  std::vector<TValueType> FTypes;
};

// A constant's value as a token carries it, read by the token's ValType:
// an integer (nil is 0) in Int, a float in Flt, a text in Text. Plain
// members rather than a variant: a token is made for nearly every lexeme
// of an expression, and most carry no value at all.
struct TTokenValue {
  Int64 Int = 0;
  double Flt = 0;
  // The text of the lexeme the token was made of, not a copy: a token is
  // read before the parser steps past its lexeme, and a copy would cost
  // every token a string made and dropped. Set for a text, and for an
  // integer written in decimal digits alone (its digits, which may start
  // with zeros).
  const AnsiString* Text = nullptr;
};

struct TTokenInfo {
  TLexemeKind What = lkEmpty;
  TTokenValue Value;
  TTokenKind Kind = tkInvalidIdentifier;
  TOperation Code = opLogAnd;     // for tkOperation
  TValueType ValType = vtVoid;    // for tkConstant
};

struct TLinkInfo {
  Integer Index = 0;
  Integer ObjType = 0;
  Integer CodeID = 0;
  bool ReadOnly = false;
};

struct TObjTypeInfo {
  AnsiString Ident;
  Integer InhObj = 0;
  Integer Options = 0;
  AnsiString DefPropName;
};
// Conversions of a host object type to integer, text or float go through
// the object conversions.
constexpr Integer TypeOptionObjCasts = 0x40000;

enum TIdentDefine : std::uint8_t {
  idError, idLocalVar, idGlobalVar, idCustomVar, idLocalProc, idGlobalProc, idCustomProc, idTypeCasting,
};
enum TResultDirection : std::uint8_t { rdNone, rdAssignment, rdResulting };

// One element of a name chain ("a.b(x).c") while it is compiled: what the
// name is bound to, its parameters and the object it is called on.
struct TChainElement {
  TLinkInfo Link;
  TIdentDefine Define = idError;
  TValueType ValType = vtVoid;
  Integer ResultType = 0;    // a procedure's result type code (65535: none)
  TLocalVariable Operand;    // a variable's own place
  TParamList Params;
  TLocalVariable Object;     // the object the element belongs to
  bool HasObject = false;
  Integer OwnerType = 0;     // that object's type: the call's object type
  TLocalVariable Temp;       // the chain's temporary for intermediate objects
  bool HasTemp = false;
  bool GlobalProc = false;   // a procedure of the global scope: the machine's or the host's

  // The object type an external call of the element goes out with: that of
  // the object it belongs to, else the binding's. A global procedure goes
  // out as one of object type 0 also when its value is an object of a type
  // (an automation object, a list): the type of a result is no owner.
  Integer CallType() const { return (HasObject ? OwnerType : GlobalProc ? 0 : Link.ObjType) & 0xFFFF; }
};

// An open "with" statement: its number, the object and the break label in
// force when it opened.
struct TWithObject {
  Integer Link = 0;
  TLocalVariable Operand;
  Integer ObjType = 0;
  Integer Break = -1;
};
enum TBlockKey : std::uint8_t {
  bkNone, bkExpression, bkProc, bkIfElse, bkFor, bkWhile, bkBlock, bkAssignment, bkParameters, bkCase,
  bkInclude, bkWith, bkIdentfier, bkUses, bkLocalProc,
};

// A procedure the machine answers itself (object type 0).
struct TBuiltinProc {
  Integer Number = 0;
  const char* Params = "";     // one letter per parameter: f float, s chars, i int, o obj
  TValueType Result = vtVoid;
  Integer ResultType = 0;      // type code of the result
  bool Inline = false;         // compiled in place, no external call
};
// The machine's procedure number of Round.
inline constexpr Integer RoundProc = 18;
// The procedure of a name (from the word table, without regard to case), or nullptr.
const TBuiltinProc* FindBuiltinProc(const AnsiString& name);
const TBuiltinProc& BuiltinProc(Integer number);

// Code map rows.
enum TCodeRowKind : Integer { crInstruction = 1, crLabel = 2, crData = 4 };
// Operand kinds of code map rows: what the link step does with a value.
enum TOperandKind : Integer {
  okNone = 0, okImmediate = 1, okStack = 2, okRegister = 3, okGlobal = 4, okCast = 5, okCondition = 7, okLabel = 8,
};
// A row of the code map. The flow pass and the link walk the map over and
// over, a long body's map many times its cache's size, so a row is kept to
// 32 bytes: the values, the info index, the line and the entry label stay
// 32-bit, the kinds, the opcode and the rarer marks take what their ranges
// need. The rows of a map are made by the constructor below and changed in
// place; the write-back mark goes through its setter, which keeps a number
// past its field from wrapping into another meaning.
struct TCodeRow {
  TCodeRow() = default;
  TCodeRow(Integer code, Integer cmnd, Integer val1, Integer val2 = 0, Integer loc1 = okNone, Integer loc2 = okNone,
           Integer info = -1, Integer line = 0)
      : Val1(val1), Val2(val2), Info(info), Line(line), Cmnd(static_cast<SmallInt>(cmnd)),
        Code(static_cast<ShortInt>(code)), Loc1(static_cast<ShortInt>(loc1)), Loc2(static_cast<ShortInt>(loc2)) {}

  Integer Val1 = 0;
  Integer Val2 = 0;
  // A fused instruction's third operand, kept in the cell behind it.
  Integer Val3 = 0;
  Integer Info = -1;
  Integer Line = 0;
  // A pop that copies back what a procedure of the program left in an
  // argument: the procedure's entry label (-1: any other row), with its
  // parameter's number and static-link choice below.
  Integer WriteBackLabel = -1;
  // An opcode (below AllOpcodeCount), a label's kind, or a data row's type
  // code (AddData keeps a host's code past this field as an object's).
  SmallInt Cmnd = 0;
  ShortInt Code = 0;  // TCodeRowKind, 0 for a row taken out
  ShortInt Loc1 = okNone;
  ShortInt Loc2 = okNone;
  ShortInt Loc3 = okNone;
  // The write-back's parameter number; WriteBackParamPast for any from the
  // 64th on, which the flow pass does not follow one by one (-1: none).
  ShortInt WriteBackParam = -1;
  // A condition kept in the high half of Val3's cell (TCompareCode), or -1.
  ShortInt Cond3 : 4 = -1;
  // For a nested procedure's call, its static-link choice (TLinkInfo's
  // CodeID: 1 when the callee's outer frame is the calling one, 0 or more
  // steps out otherwise, WriteBackLinkFar for any from that on); -1 for a
  // procedure of the program.
  ShortInt WriteBackLink : 4 = -1;

  static constexpr Integer WriteBackParamPast = 64;
  static constexpr Integer WriteBackLinkFar = 7;
  // Marks the row as a write-back. Only the first 64 parameters are told
  // apart, and of a static link only whether it is the calling frame's:
  // those are what the link step asks.
  void SetWriteBack(Integer label, Integer param, Integer link) {
    WriteBackLabel = label;
    WriteBackParam = static_cast<ShortInt>(param < 0 ? -1 : std::min(param, WriteBackParamPast));
    WriteBackLink = static_cast<ShortInt>(link < 0 ? -1 : std::min(link, WriteBackLinkFar));
  }
};
static_assert(sizeof(TCodeRow) == 32, "a code map row is kept to 32 bytes");
static_assert(AllOpcodeCount <= std::numeric_limits<SmallInt>::max(), "every opcode fits a row's Cmnd");

// The tables the optimiser's flow pass works in (ABLFlow.cpp). A compile
// holds them from its first body to its end, so that a program of many
// short procedures makes them once; given back, they become the process's
// spare for the next compile when they are the largest.
struct TFlowTablesHold;
struct TFlowTablesGiveBack {
  void operator()(TFlowTablesHold* hold) const;
};
using TFlowTablesHeld = std::unique_ptr<TFlowTablesHold, TFlowTablesGiveBack>;

// What the flow pass asks the compiler of a body (ABLFlow.h): its answers
// come from the compiler's own tables, so one is made for every body.
struct TFlowBody;
struct TFlowBodyDelete {
  void operator()(TFlowBody* body) const;
};

// A list of numbers that keeps its first few in place, in a block of its
// own only past them: nearly every body calls a procedure or two, and a
// block for each body's list of them was an allocation and a free for
// every procedure of a program.
class TFewIntegers {
 public:
  void push_back(Integer value) {
    if (FCount == FRoom) Regrow();
    Data()[FCount++] = value;
  }
  const Integer* begin() const { return FMore ? FMore.get() : FFirst.data(); }
  const Integer* end() const { return begin() + FCount; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }

 private:
  static constexpr std::uint32_t InPlace = 2;
  Integer* Data() { return FMore ? FMore.get() : FFirst.data(); }
  // Room for twice as many in a block of their own, the numbers moved in.
  void Regrow() {
    const std::uint32_t room = std::max<std::uint32_t>(8, 2 * FRoom);
    auto more = std::make_unique<Integer[]>(room);
    std::copy(begin(), end(), more.get());
    FMore = std::move(more);
    FRoom = room;
  }
  // No larger than a vector: the list stands in every body's effects.
  std::unique_ptr<Integer[]> FMore;  // every number, once FFirst was full and one more came
  std::uint32_t FCount = 0;
  std::uint32_t FRoom = InPlace;  // of FMore, or of FFirst while there is none
  std::array<Integer, InPlace> FFirst{};
};

// What a procedure's body may do to the variables of its callers: the
// flow pass finds it, the link step drops the copies back from arguments
// that cannot have changed.
struct TProcEffects {
  std::uint64_t WrittenParams = 0;  // bit i: parameter i may change (all bits when not known)
  // The bit of WrittenParams a stack operand below the frame's base names
  // (the first parameter sits two slots below); all bits for one past the
  // 64th.
  static std::uint64_t ParamBit(Integer stackValue) {
    const Integer param = (stackValue & StackOfsMagnitude) - 2;
    return param >= 0 && param < 64 ? std::uint64_t{1} << param : ~std::uint64_t{0};
  }
  bool AnyGlobal = false;           // may change any global (it calls out of the program)
  std::vector<Integer> Globals;     // variable ids of the globals it writes itself
  TFewIntegers Callees;             // entry labels of the program's procedures it calls
  // The slots a nested procedure writes in the frame it is declared in, as
  // their operands there (one frame out); AnyOuter when it may write
  // others of its outer frames or cannot be followed (its own nested calls,
  // the host, index registers).
  std::vector<Integer> OuterWrites;
  bool AnyOuter = false;
  // The procedures nested in this one it calls with this frame as their
  // outer one: what they write of it is theirs (OuterWrites) and is added
  // to this one's once every procedure is known. A call of a nested
  // procedure by any other link counts as writing anything of the frames
  // it can reach.
  std::vector<Integer> InnerCallees;
  // The variables of the frame a nested procedure is declared in that it
  // may read there (bit i: offset i one frame out, 1..63); AnyOuterRead
  // when it may read others of its outer frames or cannot be followed (its
  // own nested calls, the host, index registers).
  std::uint64_t OuterReads = 0;
  bool AnyOuterRead = false;
  // Its copies back from the arguments of the program's procedures it
  // calls (TCodeRow::WriteBackLabel): they write only when they are kept.
  struct TWriteBack {
    Integer Callee = 0;  // entry label
    Integer Param = 0;
    Integer Kind = 0;    // the variable written: okStack or okGlobal (or another kind)
    Integer Value = 0;
    Integer Link = -1;   // TCodeRow::WriteBackLink
  };
  std::vector<TWriteBack> WriteBacks;
};

// The procedures of the program whose bodies a compile has ended, by their
// entry labels: the index of each one's effects among those kept in the
// order the bodies ended, and the run of the globals it may write. A call
// names its callee by that label, and the callee is any procedure compiled
// before: a slot in one flat table is the one line a look-up reads, where
// a hashed node per procedure, and another per table, were a miss each. A
// compile numbers its labels one after another, so the table spans them
// from the lowest one it was given.
class TProcsByLabel {
 public:
  struct TSlot {
    Integer Effects = -1;      // -1: no effects noted
    std::uint32_t Globals = 0; // the run's place in the pool, 0: none
  };
  const TSlot* Find(Integer label) const {
    const auto k = static_cast<std::uint64_t>(static_cast<Int64>(label) - FLow);
    return k < FSlots.size() ? &FSlots[static_cast<size_t>(k)] : nullptr;
  }
  // The effects' index of the procedure of the label, or -1.
  Integer EffectsOf(Integer label) const {
    const TSlot* slot = Find(label);
    return slot ? slot->Effects : -1;
  }
  // The label's slot, the span grown to take it.
  TSlot& At(Integer label);
  // Empty, without room.
  void Clear() { FSlots = {}; }

 private:
  std::vector<TSlot> FSlots;  // label FLow + k at k
  Integer FLow = 0;
};

// What a call is known to do to the variables given as its arguments: a
// machine procedure that only reads them needs nothing copied back; a
// procedure of the program is named by its entry label, so that the link
// can drop the copies its body makes needless.
struct TCallee {
  Integer Label = -1;
  Integer Link = -1;  // a nested procedure's static-link choice (TCodeRow::WriteBackLink)
  bool KeepsArgs = false;
};

// The numbers the text of an inline constant stands for, as the link
// writes them: a text that is no number gives 0, and a float may be
// written with either decimal mark.
Int64 InlineIntOf(std::string_view text);
// Decimal digits, no sign, few enough that every such text fits an Int64.
constexpr size_t ShortDecimalDigits = 18;
// The value of such a text; false (value untouched) for any other text,
// which the general number reading takes. Inline: the compiler reads nearly
// every number of a program this way, and the link every inline constant.
inline bool ShortDecimal(std::string_view digits, Int64& value) {
  if (digits.empty() || digits.size() > ShortDecimalDigits) return false;
  Int64 n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  value = n;
  return true;
}
double InlineFloatOf(std::string_view text);
// The text of a float constant of the source: as short as the usual
// fifteen digits allow, longer where those would read back as another
// number (a constant such as pi written out to seventeen digits).
AnsiString FloatConstantText(double value);

// The rows of a compiler table by their identifiers, for steps that look
// up many of them: one search of the whole table per look-up would make
// them quadratic in the program's size.
std::unordered_map<Integer, void*> RowsByID(TDataList* table);

// The value type of the constant an instruction carries behind itself, or
// otNone, by opcode: the link asks it of every instruction, as does its layout.
inline constexpr std::array<TOpType, AllOpcodeCount> LinkInlineTypes = [] {
  std::array<TOpType, AllOpcodeCount> types{};
  for (size_t i = 0; i < types.size(); ++i) {
    const TOpDesc& d = InstructionTable[i];
    const bool inline_ = d.Family == TOpFamily::CodeTo || d.Family == TOpFamily::PushCode || d.Family == TOpFamily::CodeOp;
    if (d.Family == TOpFamily::LoadOp)
      types[i] = otFlt;  // also behind a widened integer
    else if (d.Family == TOpFamily::Arith3 || d.Family == TOpFamily::Arith3IntFirst)
      types[i] = d.Loc3 == olCode ? d.Type : otNone;
    else
      types[i] = inline_ ? d.Type : otNone;
  }
  return types;
}();

inline TOpType LinkInlineType(Integer opcode) {
  return opcode < 0 || opcode >= AllOpcodeCount ? otNone : LinkInlineTypes[static_cast<size_t>(opcode)];
}

// Whether an instruction keeps a cell behind itself for its third operand.
// Most instructions have no third operand: that is asked first.
inline bool LinkHasCell(Integer kind) {
  if (kind == okNone) [[likely]]
    return false;
  return kind == okLabel || kind == okGlobal || kind == okStack || kind == okRegister || kind == okImmediate;
}

// The bytes a row takes in the image, its inline text read from info: none
// for a row taken out (Code 0), -1 for a row of no kind the link writes.
inline Integer LinkedRowSize(const TCodeRow& row, const TAnsiStrings& info) {
  switch (row.Code) {
    case 0:
    case crLabel: return 0;
    case crData: return DataCellSize;
    case crInstruction: break;
    default: return -1;
  }
  const Integer cell = LinkHasCell(row.Loc3) ? DataCellSize : 0;
  switch (LinkInlineType(row.Cmnd)) {
    case otInt:
    case otFlt:
    case otPtr: return InstructionSize + cell + DataCellSize;
    case otStr:
      return InstructionSize + cell + DataCellSize +
             (row.Info >= 0 ? static_cast<Integer>(info.ItemView(row.Info).size()) : 0);
    default: return InstructionSize + cell;
  }
}

// The places of the code map's labels and data rows from the code's start,
// laid out ahead of the link by the walk over the whole map that resolves
// the copies back: the link then walks the map once, to write it, where it
// walked it twice, and a large program's map is many times a core's cache.
struct TCodeLayout {
  struct TTarget {
    size_t Row = 0;
    Int64 Offset = 0;
    Integer ID = 0;  // a label's, or a data row's global
    bool Label = false;
    bool operator==(const TTarget&) const = default;
  };
  std::vector<TTarget> Targets;  // in row order
  Int64 Size = 0;
  Integer Entry = -1;  // the target of the last entry label, or -1
  bool Made = false;
};

// The rows of a compiler table by identifier while the link runs, with the
// place in the image each one's label or cell gets. A compile hands out a
// table's identifiers one after another, so a row is found in a flat array
// from the lowest of them; identifiers far apart are searched for.
class TLinkTargets {
 public:
  // The table's rows; column holds their places.
  void Build(TDataList* table, TSector* column);
  void Clear();
  void* Row(Integer id) const;
  // Places the identifier's row at offset from the code's start; false
  // when the table has no such row.
  bool SetPlace(Integer id, Integer offset);
  // The rows placed get the code's start added, and their places written
  // into the table's column.
  void FixPlaces(Integer start);
  // The place of the identifier's row (the column's for a row not placed);
  // false when the table has none.
  bool Place(Integer id, Integer& place) const;

 private:
  // No place in an image is negative.
  static constexpr Integer NotPlaced = std::numeric_limits<Integer>::min();
  // 16 bytes: the link looks a target up for every label and global
  // operand it writes, those of calls anywhere in a large program's table.
  struct TTarget {
    void* Row = nullptr;
    Integer ID = 0;
    Integer Place = NotPlaced;
  };
  // The index of the identifier's target, or -1: in a dense table one
  // step, asked for every label and global operand the link writes.
  Integer IndexOf(Integer id) const {
    if (!FDense) return SearchIndex(id);
    const auto i = static_cast<std::uint64_t>(static_cast<Int64>(id) - FFirst);
    return i < FTargets.size() ? static_cast<Integer>(i) : -1;
  }
  Integer SearchIndex(Integer id) const;
  std::vector<TTarget> FTargets;  // ordered by identifier
  bool FDense = true;             // FTargets[i].ID is FFirst + i
  Integer FFirst = 0;
  TSector* FColumn = nullptr;
};

// Conversion codes of the cast instructions.
// The code for a conversion between value types (object replacement aside).
TCastCode CastCode(TValueType from, TValueType to);
// Condition codes of the condition instructions.
enum TCompareCode : Integer { cmEqual, cmDiffer, cmGreat, cmLess, cmAbove, cmBelow };
static_assert(cmBelow <= 7, "every condition fits the four bits of a row's Cond3");
TCompareCode CompareCodeOf(TOperation op);

// Stack operand of a frame offset, found depth steps up the chain of nested
// procedures.
Integer EncodeStackOffset(Integer offset, Integer depth = 0);
// The code map operand kind of an operand place.
Integer OperandKind(Integer locale);
// Type code to value type and back.
TValueType CastTypeToValueTypeEx(Integer typeCode);

// Option bits of Options().
constexpr Integer CompileOptimization = 1;
constexpr Integer CompileCastObjOnEval = 2;
constexpr Integer CompileOppositeIn = 4;

// Internal error codes raised by this unit beyond the classic ones.
constexpr Integer InternalNoOperatorRow = 11;
constexpr Integer InternalNoHaltMark = 12;

// The deepest nesting of expression levels, name chains, statement blocks
// and nested procedures a program may use. The compile steps recurse once
// per level, and a compilation runs on a request thread of the server: at
// this depth it stays well inside a 1 MB stack (also with the sanitizers'
// larger frames), past it the program is refused with a compile error
// instead of ending the process.
constexpr Integer MaxNestingDepth = 200;

class TCompiler;
using TAddParamProc = std::function<void(TValueType paramType)>;
using TBindIdentifierEvent = std::function<bool(TCompiler* sender, const AnsiString& ident, TLinkInfo& linkInfo,
                                                Integer objType, const TAddParamProc& addParam, TValueType& valType)>;
using TBindObjTypeEvent = std::function<bool(TCompiler* sender, const AnsiString& ident, Integer& objType)>;
using TGetTypeInfoEvent = std::function<bool(TCompiler* sender, Integer typeIndex, TObjTypeInfo& info)>;
using TGetAddressEvent = std::function<bool(TCompiler* sender, const AnsiString& ident, Integer& address)>;
using TMapConstantEvent = std::function<void(TCompiler* sender, const TMapConstProc& addConst)>;
using TIncludeTextEvent = std::function<AnsiString(TCompiler* sender, const AnsiString& ident)>;
using TIncludeUsesEvent = std::function<void(TCompiler* sender, const AnsiString& ident)>;
using TPredefineEvent = std::function<void(TCompiler* sender, const AnsiString& text)>;
using TCompileErrorEvent = std::function<void(TCompiler* sender, const AnsiString& errorMsg, const TLexeme& lexeme)>;
// pos: where the instruction starts in the image.
using TLinkInstructionEvent = std::function<void(TCompiler* sender, const TInstruction& instruction, Integer pos)>;
// A run of instructions linked one after another on one line (the whole
// line number): pos is where the run's first instruction starts. A host
// that only wants the lines carrying code and where they start hears of a
// line once per run instead of once per instruction.
using TLinkLineEvent = std::function<void(TCompiler* sender, Integer line, Integer pos)>;
using TTextCompiledEvent = std::function<void(TCompiler* sender)>;

class TCompiler : public TProjectComponent {
 public:
  explicit TCompiler(TComponent* owner = nullptr);
  ~TCompiler() override;
  static Integer InstanceCount();

  // ---- state
  void Reset(Integer codeID);
  void AfterCompile();
  void BeginBlock(TBlockKey key) { FBlockKey = key; }
  void EndBlock(TBlockKey) {}
  Integer NewLabel(const AnsiString& name = AnsiString());
  // Replaces the parser (the compiler owns it).
  void SetParser(std::unique_ptr<TParser> parser);

  // ---- types and names
  Integer TypeByName(const AnsiString& name);
  virtual bool FindObjType(const AnsiString& ident, Integer& objType);
  virtual bool BindIdentifier(const AnsiString& ident, TLinkInfo& linkInfo, Integer objType,
                              const TAddParamProc& addParam, TValueType& valType);
  AnsiString DefaultPropName(Integer objType);
  Integer GetTypeOptions(Integer typeIndex);
  Integer LexemePosition(const TLexeme& lexeme) const;
  static AnsiString CastName(Integer code);
  static AnsiString CompareName(Integer code);
  static AnsiString RegisterName(Integer number);
  // The index of an operator word equal to text (without regard to case), or -1.
  Integer FindOperator(const AnsiString& text) const;
  // The same for a lexeme's spelling, looked up once per lexeme read.
  Integer OperatorOf(const TLexeme& lexeme) const;
  // Every change of the operator words goes through here, so that
  // FindOperator matches the words in force.
  void SetOperators(const TOperators& operators);
  // What a lexeme stands for in an expression (defined inline below).
  TTokenInfo GetTokenInfo(const TLexeme& lexeme);
  // A number's value and type, false for a text that is no number.
  static bool TryNumberValue(const AnsiString& text, TTokenValue& value, TValueType& valType);
  // Its way for the numbers that are no short decimal integer: out of line,
  // so that the short path saves no registers for it.
  [[gnu::noinline]] static bool TryOtherNumberValue(std::string_view digits, bool negative, TTokenValue& value,
                                                     TValueType& valType);
  // A local variable of the current procedure or of an enclosing one: its
  // LocalVars row identifier and the nesting depth, or -1.
  Integer FindLocalVar(const AnsiString& name, Integer& depth);
  // The same, answering the row itself (nullptr when there is none).
  void* FindLocalVarRow(const AnsiString& name, Integer& depth);
  void* SearchLocalVarRow(const AnsiString& name, Integer& depth);
  void ForgetLocalVarHits() { StartLocalVarHits(-1); }
  // The hits emptied for the body of proc, holding no local yet.
  void StartLocalVarHits(Integer proc) {
    FLocalVarHits.Clear();
    FLocalVarHitsProc = proc;
    FLocalVarHitsDeclaredOnly = true;
  }
  // Puts a local just declared in the current procedure among its hits,
  // as the first look-up of its spelling would find it, with the values its
  // row was given: a procedure reads its parameters and result by the names
  // they were declared with, and each would otherwise be sought in the
  // index and read back from its row.
  // keptWhole: the name column keeps the name byte for byte (a name it may
  // have cut, or would end early, is found by the search of what the row
  // holds, and is left to the first look-up).
  void NoteDeclaredLocal(const AnsiString& name, void* row, Integer type, Integer offset, bool keptWhole);

  // ---- errors (each raises: EABLCompileError without a handler, EAbort
  // after the handler has taken the error)
  [[noreturn]] void RaiseError(const AnsiString& msg);
  [[noreturn]] void RaiseErrorAt(const AnsiString& msg, const TLexeme& lexeme);
  [[noreturn]] void RaiseFmtError(std::string_view fmt, std::initializer_list<plat::TVarRec> args);
  // Out of line: the flattened emitters that check for it would otherwise
  // take the whole error path in.
  [[noreturn, gnu::noinline, gnu::cold]] void InternalError(Integer code);
  // Inline: a compile checks nearly every name it reads.
  void CheckLexeme(TLexemeKind kind) {
    if ((FParser ? FParser->CurrLex().Kind : lkEmpty) != kind) RaiseLexemeMissing(kind);
  }
  [[noreturn]] void RaiseLexemeMissing(TLexemeKind kind);
  // One level of nesting for as long as it lives; past MaxNestingDepth the
  // compilation stops with a compile error.
  class TNestingLevel {
   public:
    explicit TNestingLevel(TCompiler& compiler);
    ~TNestingLevel() { --FCompiler.FNestingDepth; }
    TNestingLevel(const TNestingLevel&) = delete;
    TNestingLevel& operator=(const TNestingLevel&) = delete;

   private:
    TCompiler& FCompiler;
  };

  // ---- code map
  Integer AddCode(Integer code, Integer cmnd, Integer val1, Integer val2, Integer loc1, Integer loc2,
                  const AnsiString* info = nullptr, TAnsiStrings* strings = nullptr);
  // AddCode for a row that is no frame change (an operator row's opcode, or
  // a row AddCode has told from one): the short path need not ask.
  Integer AddNonFrameCode(Integer code, Integer cmnd, Integer val1, Integer val2, Integer loc1, Integer loc2,
                          const AnsiString* info = nullptr, TAnsiStrings* strings = nullptr);
  // AddCode's way for the rows its short path leaves: a text, a frame
  // change, a row waiting for its line, or a map out of room.
  [[gnu::noinline]] Integer AddCodeSlow(Integer code, Integer cmnd, Integer val1, Integer val2, Integer loc1,
                                        Integer loc2, const AnsiString* info, TAnsiStrings* strings);
  Integer AddInstruction(Integer opcode, Integer val1, Integer val2, const AnsiString* info = nullptr);
  Integer AddData(Integer varID, Integer typeCode, const AnsiString& initialText);
  Integer AddJump(Integer opcode, Integer label);
  Integer PlaceLabel(Integer label, Integer kind = 0);
  Integer AddCall(Integer target, Integer paramCount, Integer codeID, TIdentDefine define);
  Integer AddOperation2(Integer operation, const TLocalVariable& a, const TLocalVariable& b);
  Integer AddOperation1(Integer operation, const TLocalVariable& a, Integer immediate,
                        const AnsiString* info = nullptr);
  // Inline: most casts find the operand of the type asked already, and
  // only retype it.
  void CastVar(TLocalVariable& operand, TValueType toType, bool retype) {
    if (toType != operand.ValType) return ConvertVar(operand, toType, retype);
    if (retype && toType != vtVoid) operand.ObjType = 0;
  }
  // CastVar for an operand of another type.
  void ConvertVar(TLocalVariable& operand, TValueType toType, bool retype);
  void MoveVar(const TLocalVariable& source, const TLocalVariable& destination);
  // MoveVar of a global of another type into a float. Out of line, so that
  // the other moves do not pay for its temporary's frame.
  [[gnu::noinline]] void MoveGlobalIntoFloat(const TLocalVariable& source, const TLocalVariable& destination);
  void PushVar(const TLocalVariable& operand);
  void PopVar(const TLocalVariable& operand);
  TLocalVariable AllocTempVar(TValueType valType);
  void FreeTempVar(TLocalVariable& operand);
  // The register or slot of a temporary given back; its set, if any, kept.
  void FreeTempPlace(const TLocalVariable& operand);
  void GrowLocalStack(Integer n);
  void ShrinkLocalStack(Integer n);
  AnsiString GlobalVarText(Integer varID);
  AnsiString LabelText(Integer label);
  // The conversion code for an operand, with the object replacement.
  Integer CastCodeFor(const TLocalVariable& operand, TValueType toType);

  // ---- compiling (ABLCompile.cpp, ABLExpr.cpp, ABLStatements.cpp)
  // Compiles one program text into Code; an empty text changes nothing.
  // Raises the compile error (or EAbort after a handler took it). The text
  // is taken by value, for a caller that moves in a text it is done with.
  void CompileText(AnsiString text, Integer codeID, bool withMessages);
  void GlobalCompile();
  // The warnings about variables a program never uses (into Messages).
  void AddUnusedVarWarnings();
  // The names are kept in FDeclaredNames: the answer holds until the next
  // declaration is read.
  const std::vector<TLexeme>& ReadDeclaredNames();
  void CompileVars(bool isMainVars);
  void CompileConst();
  void CompileProc();
  void CompileExit();
  void CompileExpression(TLexemes endLexemes, TLocalVariable& locVar);
  void CompileExprLevel(TLexemes endLexemes, Integer minPriority, Integer state, TLocalVariable& locVar);
  void CompileIdent(const AnsiString& ident, TLocalVariable& locVar);
  void CompileIdentifier(TLocalVariable& locVar, TResultDirection direction);
  // The name as a chain (call, member, index, conversion): CompileIdentifier
  // for every name that is no plain variable. Out of line, so that a plain
  // variable does not pay for the chain's frame.
  [[gnu::noinline]] void CompileChain(TLocalVariable& locVar, TResultDirection direction);
  // True when name can be no local variable of any procedure, no nested
  // procedure and no global variable, as the three indexes tell from the
  // shapes of the names they hold; false when any of them cannot tell.
  bool SurelyNoPlainName(const AnsiString& name) const;
  // FindLocalProc, answered at once for a name the index of nested
  // procedures surely holds no row of: most programs declare none, and
  // their every global read in a body would otherwise search each
  // enclosing scope for one.
  void* NestedProcNamed(const AnsiString& name, Integer& steps);
  bool CompilePlainVariable(TLocalVariable& locVar, TResultDirection direction);
  void NoteVariableBound(const TLocalVariable& var);
  void StoreToVariable(const TLocalVariable& var, TLocalVariable& value);
  void CompileParameters(TLexemeKind endLexeme, TParamList& params);
  void CompileBinaryOp(TLocalVariable& left, TLocalVariable& right, TOperation operation);
  // CompileBinaryOp for operands to convert, comparisons, divisions and
  // "in". Out of line, so that the common pair does not pay for its frame.
  [[gnu::noinline]] void CompileOtherBinaryOp(TLocalVariable& left, TLocalVariable& right, TOperation operation);
  void CompileUnaryOps(TLocalVariable& operand, const std::vector<TOperation>& list);
  void CompileIn(TLocalVariable& left, TLocalVariable& right);
  void CompileBlock(TLexemes endLexemes, bool gotoNext);
  void CompileAssignment(TLexemes endLexemes);
  void CompileIfElse(TLexemes endLexemes);
  void CompileWhile(TLexemes endLexemes);
  void CompileFor(TLexemes endLexemes);
  void CompileCase(TLexemes endLexemes);
  void CompileRaise(TLexemes endLexemes);

  // ---- objects (ABLObjectsCompile.cpp)
  // A member name of object type objType (0: a global name of the host).
  TIdentDefine BindMember(const AnsiString& name, TLinkInfo& linkInfo, Integer objType, const TAddParamProc& addParam,
                          TValueType& valType);
  // Binds "%" to the innermost open with-object; false for other names.
  bool BindWithObject(const AnsiString& name, TChainElement& element);
  // One step of a name chain after its element's parameters: a dot (or a
  // default property) moves the chain to the member; false at its end.
  bool CompileChainStep(TChainElement& element, TResultDirection direction);
  // The object an external call or method call addresses becomes current.
  void SelectChainObject(const TChainElement& element);
  void ComputeChainObject(TChainElement& element);
  void CompileChainEnd(TChainElement& element, TLocalVariable& locVar, TResultDirection direction);
  bool IsInlineRound(const TChainElement& chain, TResultDirection direction) const;
  void CompileRound(const TParamList& params, TLocalVariable& locVar);
  // A procedure of the program belonging to object type objType (0: a
  // plain one): its label, result type and parameter types.
  bool BindProgramProc(Integer objType, const AnsiString& name, TLinkInfo& linkInfo, const TAddParamProc& addParam,
                       TValueType& valType);
  // The code of a type name (built-in, declared or the host's), or -1.
  Integer TypeNameCode(const AnsiString& name);
  void CompileTypeMembers(Integer code);
  // The object type before the dot of a method's name ("Type.Name"), the
  // parser left on the name; code 0 and no prefix for a plain procedure.
  struct TMethodOwner {
    Integer ObjType = 0;
    AnsiString Prefix;
  };
  TMethodOwner ReadMethodOwner();
  // "@name": an address or type code as an immediate.
  void CompileAddress(const AnsiString& ident, TLocalVariable& locVar);
  void CompileType();
  void CompileWith(TLexemes endLexemes);
  // Releases the temporary objects of the with statements a break leaves.
  void ReleaseWithObjectsOnBreak();
  const std::vector<TWithObject>& WithObjects() const { return FWithObjects; }
  // ---- procedures, include lists and stack built-ins (ABLProcDecl.cpp,
  // ABLStackParams.cpp)
  // After the keyword "forward" at the top level: the body of a procedure
  // declared forward earlier.
  void CompileForwardBody();
  // After "function" among a procedure's declarations.
  void CompileLocalProc();
  void CompileInclude();
  void CompileUses();
  // The entry step's check: a procedure declared forward whose body never
  // came is an error.
  void CheckForwardBodies();
  // A nested procedure visible from the procedure being compiled; fills the
  // call's label, result type, parameter types and the static link choice
  // (CodeID). False when the name is none.
  bool BindLocalProc(const AnsiString& name, TLinkInfo& link, const TAddParamProc& addParam, TValueType& valType);
  // Its two steps: the row of the nested procedure of that name and how
  // many frames out from the calling one it is declared (nullptr when there
  // is none), and the binding of the row.
  void* FindLocalProc(const AnsiString& name, Integer& steps);
  void BindLocalProcRow(void* rec, Integer steps, TLinkInfo& link, const TAddParamProc& addParam, TValueType& valType);
  // The statements PushStackParam, StackParameter(i) := e, StackParamCount
  // := e, CallProc(p[, n]), PopStackParam and GetProcResult; false when the
  // current identifier is none of them.
  bool CompileStackStatement();
  // The same names read as operands; false when ident is none of them.
  bool CompileStackOperand(const AnsiString& ident, TLocalVariable& locVar);
  // A new code for a type declared in the program: past 11, past every
  // known type; above the script range is a compile error.
  Integer NewScriptTypeCode(Integer previous);
  // Where include files are read from when no OnIncludeText answers; empty:
  // include files are refused.
  const AnsiString& IncludeDir() const { return FIncludeDir; }
  void SetIncludeDir(const AnsiString& dir) { FIncludeDir = dir; }

  // ---- linking (ABLLink.cpp)
  // Lays the code map out as the program image in Code, resolving global
  // variables and labels to positions, and lists it into ASMCode when set.
  void GlobalLink();
  void SaveToFile(const AnsiString& fileName);
  AnsiString GetMainParamName(Integer index) const;
  Integer GetMainParamType(Integer index) const;
  // The parser's directive hook: compiler options and operator words, any
  // other directive to OnPredefine.
  void DefineStr(const AnsiString& text);
  // The parser's operator-word test.
  TTokenKind DefineLex(const AnsiString& word) const;
  // The listing text of one operand of an instruction row.
  AnsiString OperandText(Integer opcode, Integer operandNo, Integer value, Integer kind);
  TDataList* ASMCode() const { return FASMCode; }
  // The host's listing table (not owned): position, line + 1, opcode, text.
  void SetASMCode(TDataList* list) { FASMCode = list; }

  // ---- properties
  TAnsiStrings* StringRes() const { return FStringRes.get(); }
  TAnsiStrings* InfoList() const { return FInfoList.get(); }
  Integer StackSize() const { return FLocalStackTop; }
  Integer MaxStackSize() const { return FMaxStackSize; }
  TSegmentStream* Code() const { return FCode.get(); }
  const AnsiString& ProgName() const { return FProgName; }
  const AnsiString& ProgType() const { return FProgType; }
  Integer StartLine() const { return FStartLine; }
  Integer MainResultType() const { return FMainResultType; }
  Integer MainParamCount() const { return FMainParamTypes->Count(); }
  TAnsiStrings* MainParamTypes() const { return FMainParamTypes.get(); }
  TDataList* GlobalVars() const { return FGlobalVars; }
  TDataList* LocalVars() const { return FLocalVars; }
  TDataList* GlobalProcs() const { return FGlobalProcs; }
  TDataList* LocalProcs() const { return FLocalProcs; }
  TDataList* ProcParams() const { return FProcParams; }
  TDataList* GlobalLabels() const { return FGlobalLabels; }
  TDataList* GlobalTypes() const { return FGlobalTypes; }
  TDataList* TypeMembers() const { return FTypeMembers; }
  TDataList* WithVars() const { return FWithVars; }
  // The rows the link laid out, without those the passes took out.
  const std::vector<TCodeRow>& CodeMap() const {
    if (FCodeMapHoles) DropTakenOutRows();
    return FCodeMap;
  }
  Integer Options() const { return FOptions; }
  void SetOptions(Integer v) { FOptions = v; }
  TParser* Parser() const { return FParser.get(); }
  const TOperators& Operators() const { return FOperators; }
  Integer PropType() const { return FPropType; }
  Integer PropIndex() const { return FPropIndex; }
  TIdentDefine PropIdent() const { return FPropIdent; }
  TBlockKey BlockKey() const { return FBlockKey; }
  bool ErrorOnEnd() const { return FErrorOnEnd; }
  TResultDirection ErrorType() const { return FErrorType; }
  Integer AssignResType() const { return FAssignResType; }
  bool CodeMapping() const { return FCodeMapping; }
  void SetCodeMapping(bool v) { FCodeMapping = v; }
  bool ExternalTypes() const { return FExternalTypes; }
  void SetExternalTypes(bool v) { FExternalTypes = v; }
  TAnsiStrings* Messages() const { return FMessages.get(); }
  // Collects messages with positions from now on (or stops when false).
  void SetCollectMessages(bool collect);
  Integer ProcBind() const { return FProcID; }
  const AnsiString& ErrorMsg() const { return FErrorMsg; }
  Integer ErrorStartPos() const { return FErrorStartPos; }
  Integer ErrorEndPos() const { return FErrorEndPos; }
  // A position of the text being read (ErrorStartPos, say) in the program
  // text given to CompileText; -1 inside a text an include put in.
  Integer SourcePosition(Integer pos) const { return FParser ? FParser->SourcePos(pos) : pos; }
  Integer ClearProcVars() const { return FClearProcVars; }
  void SetClearProcVars(Integer v) { FClearProcVars = v; }
  Integer FreeRegs() const { return FFreeRegs; }
  void SetFreeRegs(Integer v) { FFreeRegs = v; }
  Integer LocalVarsCount() const { return FLocalVarsCount; }

  TBindIdentifierEvent OnBindIdentifier;
  TBindObjTypeEvent OnBindObjType;
  TCompileErrorEvent OnCompileError;
  TMapConstantEvent OnMapConstant;
  TIncludeTextEvent OnIncludeText;
  TIncludeUsesEvent OnIncludeUses;
  TTextCompiledEvent OnTextCompiled;
  TLinkInstructionEvent OnLinkInstruction;
  TLinkLineEvent OnLinkLine;
  TGetTypeInfoEvent OnGetTypeInfo;
  TGetAddressEvent OnGetAddress;
  TPredefineEvent OnPredefine;

 protected:
  void CreateTables();
  // Gives back code map room a compile left far from filled, and the room
  // of the bodies' effects.
  void ReleaseCodeMapRoom();
  // The room the last compiler to end in the process left, when it is more
  // than the map has and not far beyond the rows a text claims (the map's
  // rows are dropped with the room it had).
  void TakeSpareCodeMap(size_t rows);
  // The map's room left for the next compiler in the process, when it is
  // more than the room kept already.
  void KeepCodeMapRoom() noexcept;
  // The same for the image's bytes: the room the last compiler to end left
  // is taken for an image of the given size on the code map's terms, and
  // this compiler's image room is left at its end.
  void TakeSpareImageRoom(size_t bytes);
  void KeepImageRoom() noexcept;
  void FreeTables();
  void SetTableOrders();
  void WritePendingFrame();
  // A global variable's row by name, or nullptr.
  void* FindGlobalVar(const AnsiString& name);
  // The operand of a plain variable (local of this or an enclosing
  // procedure, else global), marked used; false when the name is none.
  bool PlainVariable(const AnsiString& name, TLocalVariable& var);
  // Its two halves. The main block's names are globals: the local half
  // answers there inline, without a call, for a main block reads most of a
  // long program's names.
  bool LocalVariable(const AnsiString& name, TLocalVariable& var) {
    return FProcID != 0 && ProcLocalVariable(name, var);
  }
  bool GlobalVariable(const AnsiString& name, TLocalVariable& var);
  // LocalVariable in a procedure's body.
  bool ProcLocalVariable(const AnsiString& name, TLocalVariable& var);
  // What a plain name stands for where nested procedures may take it: a
  // nested procedure hides a global of its name, never a local. A nested
  // procedure found is bound into link, valType and addParam (made a
  // procedure object only then: most names are variables).
  enum class TPlainName : std::uint8_t { None, Variable, LocalProc };
  template <class TAddParam>
  TPlainName BindPlainName(const AnsiString& name, TLocalVariable& var, TLinkInfo& link, const TAddParam& addParam,
                           TValueType& valType) {
    if (LocalVariable(name, var)) return TPlainName::Variable;
    Integer steps = 0;
    // The main block has no nested procedures: most of a program's names
    // may be read there, and the search would find none.
    if (void* rec = FProcID != 0 ? NestedProcNamed(name, steps) : nullptr) {
      BindLocalProcRow(rec, steps, link, addParam, valType);
      return TPlainName::LocalProc;
    }
    return GlobalVariable(name, var) ? TPlainName::Variable : TPlainName::None;
  }
  void LoadConstant(const TTokenInfo& token, TLocalVariable& operand);
  void CompileSelect(TLexemes endLexemes, TLocalVariable& result, TValueType entryType);
  // Compiles the condition up to keyword, its test and the jump to
  // falseLabel taken when it does not hold.
  void CompileConditionJump(TLexemeKind keyword, Integer falseLabel);
  // A condition that is a plain variable followed by keyword, or the not
  // word ("NOT" or "!") before one: the variable is the operand, the
  // parser is left on keyword. False (the parser where it was) otherwise.
  bool PlainCondition(TLexemeKind keyword, TLocalVariable& cond, bool& negated);
  // The procedure's halt mark as an operand.
  TLocalVariable HaltMarkVar() const;
  // ---- leaner forms (ABLOptimize.cpp), each only with the optimisation
  // option and each false (nothing emitted) when it does not apply.
  bool Optimizing() const { return (FOptions & CompileOptimization) != 0; }
  // A name that the general compile would read as a plain integer or float
  // variable with nothing after it: its operand (var is left undefined on
  // false).
  bool DirectVariable(const TLexeme& lex, const TLexeme& next, TLocalVariable& var);
  // The current lexeme as the right operand of op on left, taken straight
  // from the variable or constant it names.
  bool CompileDirectOperand(TLocalVariable& left, TOperation op, const TTokenInfo& token, TValueType entryType);
  // "a < b" of two plain operands: a compare and a jump on its outcome.
  bool CompileDirectCondition(TLexemeKind keyword, Integer falseLabel);
  // Rows from first on of an assignment through temp, rewritten to work on
  // the variable in place where that gives the same.
  void FuseAssignment(size_t first, const TLocalVariable& temp);
  // Rows from first on that move a value through temp to its place,
  // rewritten to move it there at once.
  void FuseMoveThrough(size_t first, const TLocalVariable& temp);
  // Rows from first on that compute into temp and move it to a register,
  // rewritten to compute in the register.
  void FuseIntoRegister(size_t first, const TLocalVariable& temp);
  // An integer just moved into the operand (a register, or a procedure's
  // stack slot) and now widened to a float: the move rewritten to widen on
  // the way (true; no cast needed).
  bool FuseWiden(const TLocalVariable& operand, Integer castCode);
  bool OnCurrentLine(const TCodeRow& row) const;
  // At a procedure's end: a jump to its return point as the last row makes
  // the moving of its result variable unreachable; both go (true).
  bool DropJumpToReturn();
  // "exit v;" of a plain variable of the result's type, moved directly.
  bool CompileDirectExit(TValueType resultType);
  // The end of an integer counting loop: step, test and jump back to body.
  void EmitForStep(const TLocalVariable& var, const TLocalVariable& limit, bool down, Integer body);
  // Rows from first on: float loads followed by an operation with a
  // constant, each pair rewritten as one fused instruction; outside a flat
  // frame also float operations followed by the store of their register.
  void FuseFloatPairs(size_t first);
  // Inside a flat frame, after the flow pass: the float operations still
  // followed by the store of their register, each pair made one row (the
  // pass first sends what it can straight into the cell).
  void FuseOpStores(size_t first);
  void RecordGlobalsWritten(TProcsByLabel::TSlot& slot, const TProcEffects& fx);
  // Whether neither the body nor what it calls writes a global.
  bool WritesNoGlobal(const TProcEffects& fx) const;
  Integer SharedGlobalsRun(const TProcEffects& fx, const std::vector<Integer>& written) const;
  bool FuseLoadOp(TCodeRow& load, const TCodeRow& op);
  bool FuseOpStore(TCodeRow& op, const TCodeRow& store);
  // ---- calls and returns (ABLOptimize.cpp), also only while optimising.
  // The jump to falseLabel unless condition holds; folded into a compare of
  // an integer place with an immediate written just before it.
  void EmitJumpUnless(Integer falseLabel, Integer condition);
  // An argument computed as "temp := x + k" (or - k) just before its push:
  // pushed as x + k in one instruction (true; nothing else to emit).
  bool FusePushParam(const TLocalVariable& param);
  // "exit a op F(...)": the second operand, still in the result register,
  // combined there with the first instead of taking a round trip through
  // the temporaries.
  void FuseResultOperand(const TLocalVariable& temp);
  // The end of a procedure that closes its frame on the way out: frame
  // shrinks the closing makes needless are dropped, the closing and the
  // return become one instruction and jumps to the return point return at
  // once (true; otherwise nothing is emitted). first: the procedure's first
  // code map row.
  bool EmitFrameReturn(size_t first);
  void DropShrinksBeforeFrameClose(size_t first, size_t end);
  // Frame growth right behind a growth that clears its slots, as at a
  // procedure's entry: that one grows by count more (true). Clearing a
  // temporary's slot before its first store changes nothing.
  bool GrowClearedFrame(Integer count);
  // once: the arguments are pushed this one time only, so a temporary an
  // argument was computed in need not keep its value.
  void CallParams(const TParamList& params, bool push, bool once = false, const TCallee& callee = {});
  // The temporaries the items were computed in are given back, the last
  // first; variables are left as they are.
  void FreeArgumentTemps(const TParamList& params);
  // ---- whole bodies (ABLOptimize.cpp), only while optimising. A body's
  // temporaries are reserved once, at its entry, instead of around each
  // statement: from BeginBody on they are only counted.
  void BeginBody(Integer firstTemp);
  // The entry row of a procedure body: the reservation of its slots, which
  // EndBody widens to its temporaries; -1 when nothing is emitted.
  Integer AddEntryReservation(Integer reserved);
  // The body from row first on is complete: its entry reservation covers
  // its temporaries (entryRow, or a row put in behind the entry label of
  // the main block), the flow pass runs, and a procedure's effects on its
  // callers' variables are noted under its entry label (label > 0).
  void EndBody(size_t first, Integer entryRow, Integer label);
  // The flow pass's view of the body from row first on.
  const TFlowBody& FlowBodyAt(size_t first);
  // Before the link: copies back from arguments that cannot have changed
  // become drops, and the drops right behind a call are made by the call's
  // return; a function's value moved into Res right before the return from
  // its frame becomes one instruction that does both. The rows it takes
  // out are marked (Code 0) for the link's layout to drop.
  void ResolveWriteBacks();
  void ExpectEnd(TLexemes endLexemes);
  // Appends a local variable of the procedure being compiled; answers its id.
  Integer AddLocalVar(const TLexeme& name, Integer type, Integer offset) {
    return AddNamedLocalVar(name.Value, name, type, offset);
  }
  // The same for a variable the compiler names itself (the result, self),
  // declared where the lexeme at stands: no copy of that lexeme renamed is
  // made unless an error must show one.
  Integer AddNamedLocalVar(const AnsiString& name, const TLexeme& at, Integer type, Integer offset);
  // The value types of a procedure's parameters in their order, as its
  // header declared them: rows put into the local table by other hands are
  // not read here.
  std::span<const TValueType> ProcParamTypes(Integer procID) const {
    if (procID < 0 || static_cast<size_t>(procID) >= FDeclaredParams.size()) return {};
    const TParamRun run = FDeclaredParams[static_cast<size_t>(procID)];
    return {FDeclaredParamTypes.data() + run.First, run.Count};
  }
  // The frame of one procedure while its header and body are compiled.
  struct TProcLayout {
    Integer Label = 0;          // entry label
    Integer ResultType = 65535; // type code of the result, 65535 for none
    Integer ResultOffset = 0;
    Integer NextOffset = 1;     // first free local offset
    Integer SelfOffset = 0;     // a method's slot of its object; 0: a plain procedure
    bool Common = false;
    bool Nested = false;
    bool StartFilled = false;   // the row took the body's first line when it was made
  };
  void CompileProcParams();
  void CompileProcResult(TProcLayout& layout);
  void CompileProcBody(TProcLayout& layout);
  void CompileProcLocals(TProcLayout& layout);
  void EmitProcCode(TProcLayout& layout);
  // Halt inside a procedure: the protected blocks it stands in are left
  // from the innermost outward, each finally part running on the way, and
  // the procedure is left at its exit. from: how many of the open blocks
  // the unwinding starts below (all of them at the Halt itself, fewer when
  // a finally part it ran goes on with the rest).
  void EmitHaltUnwind(size_t from);
  // The code a Halt jumps to when it leaves a block from its try part: for
  // a finally block the finally part runs with the halt mark set, for an
  // except block the block is closed and the unwinding goes on outward.
  // Placed where only that jump reaches it.
  void EmitHaltEntry(size_t block, bool finallyPart, Integer handler);
  // After a finally part: when a Halt ran it, the unwinding goes on with
  // the blocks outside.
  void EmitHaltResume(size_t block);
  // Whether the procedure body that starts at the current lexeme holds
  // both a Halt and a protected block (it then keeps a halt mark).
  bool BodyHaltsInTry();
  // A procedure's row in GlobalProcs or LocalProcs by its id, or nullptr.
  void* ProcRowByBind(TDataList* table, Integer bind);
  // Notes the row of a procedure the compiler declares, so that its id
  // finds it at once.
  void NoteProcRow(Integer bind, TDataList* table, void* row);
  // The rows [first, end) of table, ordered by the integer column first,
  // whose value in it is key.
  static std::pair<Integer, Integer> KeyRange(TDataList* table, const char* column, Integer key);
  static std::pair<Integer, Integer> KeyRange(TDataList* table, TSector* column, Integer key);
  // The global variables in the order they were declared.
  std::vector<void*> GlobalVarsInOrder();
  // The enclosing procedure of a nested one, 0 for a global one.
  Integer ParentProc(Integer procID);
  AnsiString ReadIncludeFile(const TLexeme& name);
  // The bytes the row takes in the image.
  Integer LinkedSize(const TCodeRow& row);
  // The most bytes an image of codeSize bytes of code takes.
  size_t LinkedSizeBound(Integer codeSize);
  // Gives every label and global cell its place from the layout
  // (FCodeLayout, which it takes) before any row is written, so that a row
  // names its targets at once. Answers the code's size; start is the entry
  // label's offset, 0 when there is none.
  Integer PlaceLaidOutTargets(Integer& start);
  // The layout of the code map as it stands, from offset 0. The rows the
  // passes before took out (Code 0) are passed by; they leave the code map
  // only when someone asks for it.
  TCodeLayout WalkedLayout();
  // Whether the layout made ahead is the one a walk of the map gives.
  bool LayoutAsWalked();
  // Takes the rows of Code 0 out of the code map.
  void DropTakenOutRows() const;
  // A compile error when an image would take more bytes than its places
  // can name.
  void CheckImageReach(Int64 bytes);
  // What an operand of the kind is written as: a global's or a label's
  // place, any other value as it is.
  Integer LinkedOperand(Integer value, Integer kind) {
    return kind == okGlobal || kind == okLabel ? LinkedPlace(value, kind) : value;
  }
  Integer LinkedPlace(Integer value, Integer kind);
  // Each writes its row at out and answers the end of what it wrote; image
  // is the image's first byte, out - image the row's place in it.
  template <bool Watched>
  std::uint8_t* LinkInstruction(const TCodeRow& row, std::uint8_t* out, const std::uint8_t* image);
  void LinkLabel(const TCodeRow& row);
  std::uint8_t* LinkData(const TCodeRow& row, std::uint8_t* out);
  // The bytes of an inline constant's or a cell's text.
  std::string_view InfoText(Integer index) const;
  void AddListing(Integer pos, Integer line, Integer opcode, const AnsiString& text);
  AnsiString RowText(const TCodeRow& row);

  AnsiString FProgName;
  AnsiString FProgType;
  Integer FStartLine = 0;
  std::unique_ptr<TParser> FParser;
  TDataList* FGlobalVars = nullptr;
  TDataList* FLocalVars = nullptr;
  TDataList* FGlobalProcs = nullptr;
  TDataList* FLocalProcs = nullptr;
  TDataList* FProcParams = nullptr;
  TDataList* FGlobalLabels = nullptr;
  TDataList* FGlobalTypes = nullptr;
  TDataList* FTypeMembers = nullptr;
  TDataList* FWithVars = nullptr;
  // The code map is read only by the link step and grows by one row per
  // instruction, so it is a plain vector rather than a data list. The rows
  // the passes after the bodies take out stay where they stand until the
  // link passes them by (FCodeMapHoles, set by the pass that makes them):
  // moving every row behind them would be a second walk over a map that,
  // in a large program, is far out of the cache. CodeMap() drops them when
  // asked.
  mutable std::vector<TCodeRow> FCodeMap;
  mutable bool FCodeMapHoles = false;
  TFlowTablesHeld FFlowTables;  // during a compile only
  // The body the flow pass is given, made at the first (FlowBodyAt), and
  // the way it makes a label.
  std::unique_ptr<TFlowBody, TFlowBodyDelete> FFlowBody;
  std::function<Integer()> FFlowNewLabel;
  // Rows that take the line of the next instruction appended: a case's
  // jumps out of its branches and its own clean-up at its end run between
  // the branch taken and the statement after, and a debugger stepping
  // through should go from the one to the other, not stop on the case's end.
  std::vector<size_t> FLineFromNext;
  std::unique_ptr<TAnsiStrings> FInfoList;
  std::unique_ptr<TAnsiStrings> FStringRes;
  std::unique_ptr<TSegmentStream> FCode;
  Integer FProcID = 0;
  Integer FWithID = 0;
  Integer FNextProc = 0;
  Integer FLocalStackTop = 0;
  Integer FMaxStackSize = 0;
  Integer FLocalVarsCount = 0;
  Integer FLocalVarsLine = 0;  // the line that last asked for the pending frame change
  Integer FFreeRegs = 0;
  std::unique_ptr<TAnsiStrings> FMainParamTypes;
  Integer FMainResultType = 0;
  Integer FPropType = 0;
  Integer FPropIndex = -1;
  TIdentDefine FPropIdent = idError;
  TBlockKey FBlockKey = bkNone;
  bool FErrorOnEnd = false;
  TResultDirection FErrorType = rdNone;
  Integer FAssignResType = 0;
  Integer FBreakLabel = -1;
  bool FCantUseBreak = false;
  bool FCodeMapping = false;
  bool FExternalTypes = false;
  TOperators FOperators{};
  // The operator words of FOperators to match lexemes against.
  TWordList FOperatorList;
  // FOperatorList's answer for each one-byte spelling, plus one (0: none):
  // most lexemes an expression looks at are a sign or a short name of one
  // byte, answered by one read.
  std::array<std::uint8_t, 256> FOneByteOperators{};
  // Taken anew from a process-wide count at every change of the operator
  // words: a lexeme's kept operator code is good only under its own stamp.
  std::uint64_t FOperatorStamp = 0;
  Integer FOptions = CompileOptimization;
  std::unique_ptr<TAnsiStrings> FMessages;
  TDataList* FASMCode = nullptr;
  // Declares a global variable and its data cell (set by GlobalCompile).
  std::function<void(const TLexeme& name, Integer type, const AnsiString& value, Integer locale)> FCompileGlobal;
  std::vector<TLocalVariable> FBreakVars;
  std::vector<TWithObject> FWithObjects;
  Integer FExitLabel = 0;
  Integer FRtrnLabel = 0;
  Integer FTryBlocks = 0;
  // One entry per protected block open in the procedure being compiled.
  struct TTryBlock {
    enum TPart : std::uint8_t { tpTry, tpFinally, tpExcept } Part = tpTry;
    Integer Handler = 0;    // the label of its finally or except part
    Integer HaltEntry = 0;  // the label a Halt in its try part jumps to, 0 until one does
  };
  std::vector<TTryBlock> FTryBlockStack;
  // The procedure's halt mark: a stack slot set while a Halt runs the
  // finally parts it leaves; 0 when the procedure has none.
  Integer FHaltMark = 0;
  // Rows of the procedures the compiler declared, by id.
  struct TProcRow {
    TDataList* Table = nullptr;
    void* Row = nullptr;
  };
  std::vector<TProcRow> FProcRows;
  // The procedures declared forward whose bodies have not come yet, and
  // the global procedure table's change count after the compiler's last
  // row: while it holds, the table has no row the compiler did not add.
  Integer FForwardBodiesDue = 0;
  plat::UInt64 FOwnProcsChange = ~plat::UInt64{0};
  // Rows of the global variables and labels by id while GlobalLink runs.
  TLinkTargets FLinkVars;
  TLinkTargets FLinkLabels;
  // The line of the run of instructions the link is in (OnLinkLine): a
  // value no line has before the first.
  static constexpr Int64 NoLinkRunLine = std::numeric_limits<Int64>::min();
  Int64 FLinkRunLine = NoLinkRunLine;
  // Made by ResolveWriteBacks for the link that follows it.
  TCodeLayout FCodeLayout;
  Integer FNestingDepth = 0;
  AnsiString FIncludeDir;
  AnsiString FErrorMsg;
  Integer FErrorStartPos = 0;
  Integer FErrorEndPos = 0;
  Integer FClearProcVars = 0;
  // While a body is compiled with its temporaries reserved at its entry:
  // the first temporary's offset and the highest stack top the body
  // reaches (FLocalStackTop counts one past the last temporary).
  bool FFlatFrame = false;
  Integer FBodyFirstTemp = 0;
  Integer FBodyMaxTop = 0;
  // Each procedure's effects on its callers' variables, in the order the
  // bodies ended; FProcsByLabel finds one by its entry label. In blocks of
  // a few: one block of them all would come, at each compile of a long
  // program, from memory the system maps and clears afresh, where small
  // blocks are taken from what the process already holds.
  std::deque<TProcEffects> FProcEffects;
  // The globals each compiled procedure may write when called (sorted),
  // through the procedures it calls and its copies back too, one run a
  // procedure: its count, then the globals. A procedure that may write
  // any, or too many to list, has no run. Item 0 stands for none, item 1
  // is the empty run.
  std::vector<Integer> FGlobalsWritten;
  std::vector<Integer> FGlobalsListed;  // a body's list, while its run is made
  TProcsByLabel FProcsByLabel;
  // The run of the procedure of the entry label, or nullptr.
  const Integer* GlobalsWrittenRun(Integer label) const {
    const TProcsByLabel::TSlot* slot = FProcsByLabel.Find(label);
    return slot && slot->Globals != 0 ? FGlobalsWritten.data() + slot->Globals : nullptr;
  }
  // What a use of a variable needs of its row, read from the row the first
  // time the name is used: a body names the same variables again and again,
  // and each read of a row's column is a call through the table's layout.
  struct TVarUse {
    bool Read = false;    // Type and Place hold the row's values
    bool Marked = false;  // the row's use mark is written
    Integer Type = 0;
    Integer Place = 0;    // a local's frame offset, a global's row identifier
  };
  // Names looked up as locals in the body of FLocalVarHitsProc, by their
  // spelling: the row found (or nullptr) and its depth. A new local
  // empties it unless it holds only the locals declared before (each found
  // as it was declared, which no later declaration changes: a second one of
  // a name is an error).
  struct TLocalVarHit {
    void* Row = nullptr;
    Integer Depth = 0;
    TVarUse Use;
  };
  TNameCache<TLocalVarHit> FLocalVarHits;
  Integer FLocalVarHitsProc = -1;
  bool FLocalVarHitsDeclaredOnly = true;
  // The parameter lists of name chains done with, empty but with their
  // room: a chain takes one and gives it back at its end, so that a call
  // does not allocate its arguments and formal types anew.
  std::vector<TParamList> FSpareParams;
  // The element lists of the set operands of this compile: a list lives
  // as long as its operand, which is within one expression, and a deque
  // does not move the lists it holds while more are made.
  std::deque<TParamList> FSetLists;
  TParamList* NewSetList();
  void TakeSpareParams(TParamList& params);
  void GiveBackParams(TParamList& params);
  // The names of the declaration read last. The list keeps its room for the
  // next one: a program declares thousands of names, a few at a time.
  std::vector<TLexeme> FDeclaredNames;
  // Names looked up as globals, by their spelling, while the global table
  // stays as it was at FGlobalVarHitsChange (its change count); a name the
  // index tells no row of from its shape alone is not kept.
  struct TGlobalVarHit {
    void* Row = nullptr;
    TVarUse Use;
  };
  TNameCache<TGlobalVarHit> FGlobalVarHits;
  // The answer for a name the global index surely has no row of: no row,
  // made afresh for each such name.
  TGlobalVarHit FNoGlobalVarHit;
  plat::UInt64 FGlobalVarHitsChange = ~plat::UInt64{0};
  // The parameters of every procedure that has any, taken down as its
  // header declares them: each call binds its callee's parameter types, and
  // reading them from the local rows meant a search and a sort per call.
  // One pool of types, each procedure's a run in it found by its id: the
  // callee of a call is any procedure declared before, and a table of its
  // own per procedure put each call's look-up on lines far apart.
  struct TParamRun {
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
  };
  std::vector<TValueType> FDeclaredParamTypes;
  std::vector<TParamRun> FDeclaredParams;  // by procedure id
  // The symbol tables by name (the local ones by the procedure they belong
  // to as well), made with the tables.
  std::unique_ptr<TNameIndex> FGlobalVarIndex;
  std::unique_ptr<TNameIndex> FLocalVarIndex;
  std::unique_ptr<TNameIndex> FGlobalProcIndex;  // by object type and name
  std::unique_ptr<TNameIndex> FLocalProcIndex;   // by enclosing procedure and name
  // The columns every use of a variable reads, found once with the tables.
  struct TVarColumns {
    TSector* Type = nullptr;
    TSector* Offset = nullptr;  // locals only
    TSector* Used = nullptr;
    TSector* Name = nullptr;
    TSector* Bind = nullptr;    // locals only
    TSector* Line = nullptr;
  };
  TVarColumns FLocalCols;
  TVarColumns FGlobalCols;
  // Inline: a body reads its few names again and again, and the cache
  // holds each after its first look-up; a name it does not hold yet (or
  // the first of another body) takes the call.
  TLocalVarHit& LocalVarHit(const AnsiString& name) {
    if (FLocalVarHitsProc == FProcID)
      if (TLocalVarHit* kept = FLocalVarHits.Peek(name)) return *kept;
    return NewLocalVarHit(name);
  }
  [[gnu::noinline]] TLocalVarHit& NewLocalVarHit(const AnsiString& name);
  TGlobalVarHit& GlobalVarHit(const AnsiString& name);
  // The answer for a name the cache does not hold. Out of line: most uses
  // are of names held, and the path that keeps none stays short.
  [[gnu::noinline]] TGlobalVarHit& NewGlobalVarHit(const AnsiString& name, plat::UInt64 change);
  // The variable of a use (found in the row the first time), marking the
  // row used. Inline: a body reads its few names again and again, and
  // after a name's first use only the operand is made here; the reading
  // and marking of the row are out of line.
  [[gnu::always_inline]] TLocalVariable VarOfUse(void* row, const TVarColumns& cols, TVarUse& use, Integer locale,
                                                 Integer depth) {
    if (!use.Read || !use.Marked) [[unlikely]]
      ReadVarUse(row, cols, use, locale);
    return UsedVar(use, locale, depth);
  }
  [[gnu::noinline]] void ReadVarUse(void* row, const TVarColumns& cols, TVarUse& use, Integer locale);
  static TLocalVariable UsedVar(const TVarUse& use, Integer locale, Integer depth);
  // What the short form of an assignment leaves the general form when it
  // turns the statement down: whether the parser stands on the value, and
  // the target's row when it is a local of this procedure (with its use as
  // the name cache held it), which then need not be read and bound again.
  struct TAssignTarget {
    bool AtValue = false;
    void* Local = nullptr;
    TVarUse Use;
  };
  // The short form of an assignment to a local; false when it does not apply.
  bool CompileShortAssignment(TLexemes stops, TAssignTarget& target);
  // "v := ..." with v a plain variable the short form leaves (a global, or
  // a local of an enclosing procedure); false, the parser where it was,
  // for any other statement.
  bool CompileVariableAssignment(TLexemes stops);
  // A statement whose first name is no plain variable assigned.
  void CompileOtherAssignment(TLexemes endLexemes, TLexemes stops);
  // Stores value into the local the short form found, as the compile of the
  // target's name stores into a plain local of this procedure.
  void StoreToLocal(TAssignTarget& target, TLocalVariable& value);
  void EndAssignment(size_t first, TLocalVariable& value);
  // The value of an assignment, from the parser on to the statement's end,
  // computed into a temporary that store puts into the target; then the
  // rows are fused and the temporary given back (EndAssignment).
  template <class TStore>
  void CompileAssignedValue(TLexemes stops, TStore&& store);
  // The columns a declared procedure's row is written through, found once
  // with the tables: a program declares thousands.
  struct TProcColumns {
    TSector* Name = nullptr;
    TSector* Label = nullptr;
    TSector* Type = nullptr;
    TSector* Bind = nullptr;
    TSector* Line = nullptr;
    TSector* Object = nullptr;
    TSector* Offset = nullptr;
    TSector* Common = nullptr;
    TSector* Forward = nullptr;
    TSector* Start = nullptr;
  };
  TProcColumns FGlobalProcCols;
  // The label table's columns: every jump, branch and body takes a label.
  struct TLabelColumns {
    TSector* Name = nullptr;
    TSector* Addr = nullptr;
  };
  TLabelColumns FLabelCols;
  // The parameter table's columns: a row for each parameter declared.
  struct TParamColumns {
    TSector* Bind = nullptr;
    TSector* Type = nullptr;
    TSector* LocVarID = nullptr;
  };
  TParamColumns FParamCols;
};

// Whether a name is "%", the with-object's, which the lexer writes for a
// member read off the innermost with: two moves, with no compare call.
inline bool IsWithObjectName(std::string_view name) { return name.size() == 1 && name[0] == '%'; }

// Whether the lexeme after a name carries the name on (a call's brackets,
// a member or an index): the name is then no plain variable.
inline bool NameGoesOn(TLexemeKind next) { return next == lkLBracket || next == lkDot || next == lkLArray; }

// Whether a name is a constant word (nil, true, false) without regard to
// case. Most names differ in length from the word: their letters (and the
// fold table) are looked at only for one as long.
[[gnu::always_inline]] inline bool IsConstantWord(const AnsiString& name, const AnsiString& word) {
  return name.size() == word.size() && SameName(name, word);
}

// Inline: the expression loop asks it for nearly every lexeme it reads, and
// most answers (a kind, or the operator code the lexeme keeps) cost less
// than the call would.
[[gnu::always_inline]] inline TTokenInfo TCompiler::GetTokenInfo(const TLexeme& lexeme) {
  TTokenInfo t;
  t.What = lexeme.Kind;
  switch (lexeme.Kind) {
    case lkNumber:
      t.Kind = tkConstant;
      // Most numbers are short decimal integers, read here without a call;
      // TryNumberValue reads them to the same value.
      if (ShortDecimal(lexeme.Value, t.Value.Int)) {
        t.ValType = vtInt;
        t.Value.Text = &lexeme.Value;
        break;
      }
      if (!TryNumberValue(lexeme.Value, t.Value, t.ValType))
        RaiseErrorAt(plat::Format(NotANumberMessage, {lexeme.Value}), lexeme);
      break;
    case lkSymbol: {
      const Integer op = OperatorOf(lexeme);
      if (op >= 0) {
        t.Kind = tkOperation;
        t.Code = static_cast<TOperation>(op);
        break;
      }
      const auto& reserved = ABLWords().ReservedWords;
      const bool isNil = IsConstantWord(lexeme.Value, reserved[rwNil]);
      const bool isTrue = IsConstantWord(lexeme.Value, reserved[rwTrue]);
      if (isNil || isTrue || IsConstantWord(lexeme.Value, reserved[rwFalse])) {
        t.Kind = tkConstant;
        t.What = lkNumber;
        t.ValType = isNil ? vtObj : vtInt;
        t.Value.Int = isTrue ? 1 : 0;
      } else {
        // Readers take an identifier's spelling from its lexeme.
        t.Kind = tkIdentifier;
      }
      break;
    }
    case lkOperator: {
      const Integer op = OperatorOf(lexeme);
      t.Kind = op >= 0 ? tkOperation : tkInvalidIdentifier;
      if (op >= 0) t.Code = static_cast<TOperation>(op);
      break;
    }
    case lkString:
      t.Kind = tkConstant;
      t.ValType = vtChars;
      t.Value.Text = &lexeme.Value;
      break;
    case lkLBracket: t.Kind = tkExpressionStart; break;
    case lkRBracket: t.Kind = tkExpressionEnd; break;
    case lkLArray: t.Kind = tkSet; break;
    default: t.Kind = tkInvalidIdentifier; break;
  }
  return t;
}

}  // namespace qrv::abl
