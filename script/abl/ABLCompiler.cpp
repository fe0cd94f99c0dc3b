/*
 * Keeps the compiler's state and the services its passes share: tables, name look-ups, operators,
 * number reading and errors. CreateTables builds the tables once and caches their columns;
 * CompileText then sets a parser and calls Reset, which empties rows but keeps those tables, so
 * the cached pointers serve every text. Variable look-ups go through caches that are dropped when
 * the procedure or the table changes. Errors raised here or by the parser end in RaiseErrorAt,
 * which throws, so the code after such a call may count on the check having passed.
 */
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "Collation.h"
#include "DataList.h"
#include "LiveCounter.h"
#include "SrvUtils.h"

#include <atomic>
#include <cstdlib>

namespace qrv::abl {

namespace {

// Initialised at compile time, so it can be counted on before any other static object of the
// program is constructed.
constinit TLiveCounter GAblCompilers{LiveCompilersSlot};

// The comma expression makes the registration run during static initialisation; the constant
// exists only for that and is never read.
[[maybe_unused]] const bool GCompilerCounterRegistered =
    (RegisterClassInstanceEnum("TABLCompiler", &TCompiler::InstanceCount), true);

struct TAblOperatorDefault {
  Integer Priority;
  bool Binary;
  bool Unary;
};
// Indexed by operation number, in the order of OperationName: Add at 11 has priority 2 and is both
// binary and unary, LogNot at 17 is unary only and so has -1 for a binary priority. A new
// operation needs its row at the same place here, in the names and in the words list.
constexpr TAblOperatorDefault AblOperatorDefaults[OperationCount] = {
    {0, true, false},  {0, true, false},  {0, true, false},  {0, true, false},  {0, true, false},
    {1, true, false},  {1, true, false},  {1, true, false},  {1, true, false},  {1, true, false},
    {1, true, false},  {2, true, true},   {2, true, true},   {3, true, false},  {3, true, false},
    {3, true, false},  {3, true, false},  {-1, false, true}, {-1, false, true}, {3, true, false}};

// Parameters: f float, s chars, i int, o obj; "*" where the statement or
// operand compiler reads the parameters itself.
const TBuiltinProc AblBuiltins[BuiltinCount] = {
    {0, "ss", vtInt, tcInteger},        {1, "s", vtInt, tcInteger},
    {2, "s", vtChars, tcString},        {3, "ssi", vtVoid, tcVoid},
    {4, "ii", vtChars, tcString},       {5, "si", vtInt, tcInteger},
    {6, "sii", vtChars, tcString},      {7, "f", vtChars, tcString},
    {8, "s", vtFloat, tcFloat},         {9, "iii", vtFloat, tcFloat},
    {10, "fiii", vtVoid, tcVoid},       {11, "iiii", vtFloat, tcFloat},
    {12, "fiiii", vtVoid, tcVoid},      {13, "", vtFloat, tcFloat},
    {14, "f", vtChars, tcString},       {15, "s", vtFloat, tcFloat},
    {16, "f", vtChars, tcString},       {17, "s", vtFloat, tcFloat},
    {18, "f", vtInt, tcInteger},        {19, "", vtVoid, tcVoid},
    {20, "si", vtObj, tcOleObject},     {21, "o", vtVoid, tcVoid},
    {22, "sf", vtChars, tcString},      {23, "sf", vtChars, tcString},
    {24, "", vtChars, tcString},        {25, "s", vtChars, tcString},
    {26, "", vtInt, tcInteger, true},   {27, "i", vtVoid, tcVoid, true},
    {28, "i", vtInt, tcInteger, true},  {29, "*", vtVoid, tcVoid, true},
    {30, "", vtVoid, tcVoid, true},     {31, "*", vtVoid, tcVoid, true},
    {32, "", vtInt, tcInteger, true},   {33, "i", vtObj, tcObject},
};

// The decimal point of program texts is always ".", whatever the system's
// own number format says.
constexpr plat::TFormatSettings AblDotFormat = [] {
  plat::TFormatSettings fs;
  fs.DecimalSeparator = '.';
  return fs;
}();

// The compiler's own tables: their rows go when the next compile resets
// them or the compiler ends, so a compile carves them (CompileText).
TDataList* AblNewTable(const char* name, std::initializer_list<PSectorInfo> sectors, const char* order) {
  // The columns are added before the table is opened and the order set after it. A null order
  // leaves sorting to SetTableOrders, or to nobody, as for GlobalLabels.
  auto* list = plat::Construct<TDataList>(name);
  list->SetCarvedRecords(true);
  list->AddSectors(sectors);
  list->Open();
  if (order) list->SetOrder(order);
  return list;
}

// Takes the pointer by reference so that the member itself becomes null and cannot be freed twice.
void AblFreeTable(TDataList*& list) {
  plat::Free(list);
  list = nullptr;
}

// Drops rows only: the table and its columns stay, so the column pointers cached by CreateTables
// remain usable for the next text.
void AblEmptyTable(TDataList* list) { list->DropRows(); }

}  // namespace

// ---- free functions

void TOperatorEntry::SetName(std::string_view word) {
  // A longer word is cut to OperatorWordSize. The rest of Chars is zeroed so nothing of a former,
  // longer word remains; readers go by Length, as a word filling the array has no terminator.
  Length = static_cast<std::uint8_t>(std::min(word.size(), OperatorWordSize));
  std::fill(std::begin(Chars), std::end(Chars), '\0');
  std::copy_n(word.data(), Length, Chars);
}

// Words and defaults are paired by position alone, so both lists must keep the same operation
// order.
TOperators DefaultOperators() {
  TOperators ops{};
  const auto& words = ABLWords().OperatorWords;
  for (size_t i = 0; i < ops.size(); ++i) {
    ops[i].SetName(words[i]);
    ops[i].Priority = AblOperatorDefaults[i].Priority;
    ops[i].Binary = AblOperatorDefaults[i].Binary;
    ops[i].Unary = AblOperatorDefaults[i].Unary;
  }
  return ops;
}

// The names are built once and live as long as the process, so the returned reference stays valid.
// A number past the last operation gives an empty text.
const AnsiString& OperationName(TOperation op) {
  static const AnsiString names[OperationCount] = {"LogAnd", "LogOr",  "LogXor", "And",   "Or",     "Equal", "Differ",
                                                   "Less",   "Great",  "Below",  "Above", "Add",    "Sub",   "Mul",
                                                   "Div",    "Mod",    "IntDiv", "LogNot", "Not",   "In"};
  static const AnsiString none;
  return op < OperationCount ? names[op] : none;
}

TLocalVariable MakeLocVar(Integer locale, Integer offset, TValueType valType, bool isArray) {
  TLocalVariable v;
  v.Locale = locale;
  v.Offset = offset;
  v.ValType = valType;
  v.IsArray = isArray;
  return v;
}

// A name's position in the list is the procedure's number and its row in AblBuiltins, so the two
// must list the procedures in one order. The pointer is into a static table and is not to be
// freed; an unknown name gives null.
const TBuiltinProc* FindBuiltinProc(const AnsiString& name) {
  const Integer i = BuiltinNameList().Find(name);
  return i >= 0 ? &AblBuiltins[static_cast<size_t>(i)] : nullptr;
}

// The number indexes the table unchecked: it must come from a found procedure or otherwise lie
// from 0 to BuiltinCount - 1.
const TBuiltinProc& BuiltinProc(Integer number) { return AblBuiltins[static_cast<size_t>(number)]; }

// Whatever is not one of the four plain codes counts as an object, which covers the object types
// of the host and of the program itself.
TValueType CastTypeToValueTypeEx(Integer typeCode) {
  switch (typeCode) {
    case tcVoid: return vtVoid;
    case tcInteger: return vtInt;
    case tcFloat: return vtFloat;
    case tcString: return vtChars;
    default: return vtObj;
  }
}

// ---- the parameter list

void TParamList::Reset() {
  FItems.clear();
  FTypes.clear();
}

// One shared empty item, so a reference can be returned where there is no parameter; it outlives
// every list.
const TLocalVariable& TParamList::NoItem() {
  static const TLocalVariable none;
  return none;
}

// A parameter of no type yet takes the type declared for its index. An index outside the list
// appends: index 5 on a list of two lands at 2, though its type was looked up for 5.
void TParamList::SetParam(Integer index, const TLocalVariable& param) {
  TLocalVariable item = param;
  if (item.ValType == vtVoid && TypeCount() > 0) item.ValType = GetValType(index);
  if (index >= 0 && index < Count())
    FItems[static_cast<size_t>(index)] = std::move(item);
  else
    FItems.push_back(std::move(item));
}

// The index is clamped to the declared types, so the last type serves all further parameters: with
// two types, index 4 gives the second and -1 the first. Without declared types the answer is
// vtVoid.
TValueType TParamList::GetValType(Integer index) const {
  if (FTypes.empty()) return vtVoid;
  const size_t i = std::min(static_cast<size_t>(std::max<Integer>(index, 0)), FTypes.size() - 1);
  return FTypes[i];
}

// ---- lifetime

TCompiler::TCompiler(TComponent* owner) : TProjectComponent(owner) {
  CreateTables();
  FCode = std::make_unique<TSegmentStream>();
  FInfoList = std::make_unique<TAnsiStrings>();
  FStringRes = std::make_unique<TAnsiStrings>();
  FMainParamTypes = std::make_unique<TAnsiStrings>();
  SetOperators(DefaultOperators());
  // Counted last: if a step above throws, the destructor does not run, and a count already raised
  // would never come down.
  GAblCompilers.Increment();
}

// The code map and image blocks are offered to the process-wide spares while their owners still
// exist. The parser goes before the tables because its callbacks lead back into this compiler.
TCompiler::~TCompiler() {
  KeepCodeMapRoom();
  KeepImageRoom();
  FParser.reset();
  FreeTables();
  GAblCompilers.Decrement();
}

Integer TCompiler::InstanceCount() { return GAblCompilers.Value(); }

// Order matters here: the cached columns and the name indexes point into tables that must already
// exist, and they stay valid until FreeTables.
void TCompiler::CreateTables() {
  FGlobalVars = AblNewTable("GlobalVars",
                            {NewSector("Name", sdtChar, 128), NewSector("Type", sdtInt), NewSector("Value", sdtChar, 255),
                             NewSector("Addr", sdtInt), NewSector("Locale", sdtInt), NewSector("Order", sdtInt),
                             NewSector("Assigned", sdtBool), NewSector("Line", sdtInt), NewSector("Used", sdtInt)},
                            nullptr);
  FLocalVars = AblNewTable("LocalVars",
                           {NewSector("Name", sdtChar, 128), NewSector("Bind", sdtInt), NewSector("Offset", sdtInt),
                            NewSector("Type", sdtInt), NewSector("Value", sdtChar, 255), NewSector("Assigned", sdtBool),
                            NewSector("Line", sdtInt), NewSector("Used", sdtInt)},
                           nullptr);
  FGlobalProcs = AblNewTable("GlobalProcs",
                             {NewSector("Name", sdtChar, 128), NewSector("Label", sdtInt), NewSector("Type", sdtInt),
                              NewSector("Bind", sdtInt), NewSector("Line", sdtInt), NewSector("Common", sdtBool),
                              NewSector("Forward", sdtBool), NewSector("Offset", sdtInt), NewSector("Jump", sdtInt),
                              NewSector("Object", sdtInt), NewSector("Start", sdtInt)},
                             nullptr);
  FLocalProcs = AblNewTable("LocalProcs",
                            {NewSector("Name", sdtChar, 128), NewSector("Label", sdtInt), NewSector("Type", sdtInt),
                             NewSector("Bind", sdtInt), NewSector("Line", sdtInt), NewSector("Proc", sdtInt),
                             NewSector("Start", sdtInt)},
                            nullptr);
  FProcParams = AblNewTable("ProcParams", {NewSector("Bind", sdtInt), NewSector("Type", sdtInt), NewSector("LocVarID", sdtInt)},
                            nullptr);
  FParamCols = {FProcParams->SectorByName("Bind"), FProcParams->SectorByName("Type"), FProcParams->SectorByName("LocVarID")};
  FGlobalLabels = AblNewTable("GlobalLabels", {NewSector("Name", sdtChar, 32), NewSector("Addr", sdtInt)}, nullptr);
  FLabelCols = {FGlobalLabels->SectorByName("Name"), FGlobalLabels->SectorByName("Addr")};
  // FindObjType and DefaultPropName read this table by column position, Name as 0 and Bind as 1,
  // so these two must stay first. Its order is set here because SetTableOrders leaves it alone.
  FGlobalTypes = AblNewTable("GlobalTypes", {NewSector("Name", sdtChar, 128), NewSector("Bind", sdtInt), NewSector("Self", sdtBool)},
                             "Name");
  FTypeMembers = AblNewTable("TypeMembers",
                             {NewSector("Bind", sdtInt), NewSector("Name", sdtChar, 128), NewSector("Type", sdtInt),
                              NewSector("Index", sdtInt)},
                             "Bind;Name");
  // Global variables have no scope column, so their index is given none and rows are added under
  // key 0; the other indexes find a name within one procedure or object.
  FGlobalVarIndex = std::make_unique<TNameIndex>(FGlobalVars, nullptr, "Name");
  FLocalVarIndex = std::make_unique<TNameIndex>(FLocalVars, "Bind", "Name");
  FGlobalProcIndex = std::make_unique<TNameIndex>(FGlobalProcs, "Object", "Name");
  FLocalProcIndex = std::make_unique<TNameIndex>(FLocalProcs, "Proc", "Name");
  // Globals have neither an offset nor a binding column, so those two entries are null in
  // FGlobalCols and must not be used there.
  const auto varColumns = [](TDataList* t, bool local) {
    return TVarColumns{t->SectorByName("Type"), local ? t->SectorByName("Offset") : nullptr, t->SectorByName("Used"),
                       t->SectorByName("Name"),  local ? t->SectorByName("Bind") : nullptr,   t->SectorByName("Line")};
  };
  FLocalCols = varColumns(FLocalVars, true);
  FGlobalCols = varColumns(FGlobalVars, false);
  const auto procColumn = [this](const char* name) { return FGlobalProcs->SectorByName(name); };
  // Filled by position: the sequence must follow the fields of the struct, not the columns of the
  // table.
  FGlobalProcCols = {procColumn("Name"),   procColumn("Label"),  procColumn("Type"),
                     procColumn("Bind"),   procColumn("Line"),   procColumn("Object"),
                     procColumn("Offset"), procColumn("Common"), procColumn("Forward"),
                     procColumn("Start")};
  FWithVars = AblNewTable("WithVars",
                          {NewSector("Link", sdtInt), NewSector("LocVar", sdtPointer), NewSector("ObjType", sdtInt),
                           NewSector("Break", sdtInt)},
                          "Link");
  // The tables the compiler fills itself grow by thousands of sorted
  // inserts in a large program: each row's leading order values are kept
  // beside its pointer, so the insert's search reads a row only where those
  // values tie.
  for (TDataList* t : {FGlobalVars, FLocalVars, FGlobalProcs, FLocalProcs, FProcParams}) t->SetKeyPrefixes(true);
  SetTableOrders();
}

// The scope column leads and the name follows, so rows of one procedure or object lie together;
// KeyRange can only search a table sorted by the column it is given.
void TCompiler::SetTableOrders() {
  FGlobalVars->SetOrder("Name");
  FLocalVars->SetOrder("Bind;Name");
  FGlobalProcs->SetOrder("Object;Name");
  FLocalProcs->SetOrder("Proc;Name");
  FProcParams->SetOrder("Bind");
}

// The indexes refer to the tables and so go first. The cached columns, such as FLocalCols, point
// into freed tables afterwards and must not be used until CreateTables runs again.
void TCompiler::FreeTables() {
  for (auto* index : {&FGlobalVarIndex, &FLocalVarIndex, &FGlobalProcIndex, &FLocalProcIndex}) index->reset();
  for (TDataList** t : {&FGlobalVars, &FLocalVars, &FGlobalProcs, &FLocalProcs, &FProcParams, &FGlobalLabels,
                        &FGlobalTypes, &FTypeMembers, &FWithVars})
    AblFreeTable(*t);
}

// Brings a compiler kept from an earlier text back to its starting state. Anything a compile
// gathers must be cleared here, or it would leak into the next program.
void TCompiler::Reset(Integer codeID) {
  FCode->SetID(codeID);
  FErrorOnEnd = false;
  FErrorType = rdNone;
  FBlockKey = bkNone;
  FLocalStackTop = FMaxStackSize = FLocalVarsCount = FFreeRegs = 0;
  FProcID = FWithID = FNextProc = 0;
  FProgName.clear();
  FProgType.clear();
  FStartLine = 0;
  FPropIndex = -1;
  FExitLabel = FRtrnLabel = FTryBlocks = 0;
  FTryBlockStack.clear();
  FHaltMark = 0;
  FProcRows.clear();
  FForwardBodiesDue = 0;
  FOwnProcsChange = ~plat::UInt64{0};
  FNestingDepth = 0;
  FFlatFrame = false;
  FProcEffects.clear();
  FGlobalsWritten.clear();
  FProcsByLabel.Clear();
  ForgetLocalVarHits();
  FDeclaredParams.clear();
  FDeclaredParamTypes.clear();
  FSetLists.clear();
  // The next look-up empties the global hits.
  FGlobalVarHitsChange = ~plat::UInt64{0};
  for (TDataList* t : {FGlobalVars, FLocalVars, FGlobalProcs, FLocalProcs, FProcParams, FGlobalLabels, FWithVars})
    AblEmptyTable(t);
  // Type rows supplied from outside survive the reset, with only their range lifted. AfterCompile
  // drops the flag, so they serve one compile unless it is set again.
  for (TDataList* t : {FGlobalTypes, FTypeMembers}) {
    if (FExternalTypes)
      t->ResetRange();
    else
      AblEmptyTable(t);
  }
  // Clearing a vector keeps its capacity, so room left by ReleaseCodeMapRoom is used again.
  FCodeMap.clear();
  FLineFromNext.clear();
  FInfoList->Clear();
  FStringRes->Clear();
  FMainParamTypes->Clear();
  FMainResultType = 0;
  SetTableOrders();
  FBreakLabel = -1;
  FBreakVars.clear();
  FWithObjects.clear();
  FCantUseBreak = false;
  // Operators changed for an earlier text return to the defaults, under a new stamp, so marks left
  // on lexemes by the old set no longer count.
  SetOperators(DefaultOperators());
}

// CompileText calls this after success and failure alike, so a failed compile does not carry
// external types over to the next text.
void TCompiler::AfterCompile() {
  FExternalTypes = false;
  FLocalStackTop = FMaxStackSize = FLocalVarsCount = FFreeRegs = 0;
}

// The callbacks capture this compiler, which owns the parser, so they cannot outlive it. A parse
// error throws out of RaiseErrorAt and never returns to the parser. A null parser is allowed and
// just drops the old one.
void TCompiler::SetParser(std::unique_ptr<TParser> parser) {
  FParser = std::move(parser);
  if (!FParser) return;
  FParser->OnParseError = [this](const AnsiString& msg, const TLexeme& lexeme) { RaiseErrorAt(msg, lexeme); };
  FParser->OnDefineStr = [this](const AnsiString& text) { DefineStr(text); };
  FParser->OnDefineLex = [this](const AnsiString& word) { return DefineLex(word); };
}

// The label's number is its record ID, not its name, so two labels of the same name stay distinct.
// The address is 0 until the label is placed.
Integer TCompiler::NewLabel(const AnsiString& name) {
  void* rec = FGlobalLabels->InitRecord(plat::WordTrue);
  FLabelCols.Name->FillNewText(rec, name);
  FLabelCols.Addr->FillNewInteger(rec, 0);
  const Integer id = FGlobalLabels->GetRecordID(rec);
  FGlobalLabels->AppendRecord(rec);
  return id;
}

// Asking to collect again keeps the messages already there. That is why CompileText first passes
// false, then the wanted value: a new text starts with an empty list or none.
void TCompiler::SetCollectMessages(bool collect) {
  if (collect && !FMessages) FMessages = std::make_unique<TAnsiStrings>();
  if (!collect) FMessages.reset();
}

// ---- types and names

Integer TCompiler::TypeByName(const AnsiString& name) {
  // Built-in types come first, their list position being the type code, so a program or host type
  // cannot take over such a name.
  if (const Integer i = TypeNameList().Find(name); i >= 0) return i;
  Integer code = 0;
  if (!FindObjType(name, code)) RaiseFmtError("Неизвестный тип \"%s\"", {name});
  // This code has a use of its own inside the compiler, so a type bound to it is refused rather
  // than confused with it.
  if (code == tcWithObject) RaiseFmtError("Индекст %d типа \"%s\" зарезервирован", {code, name});
  return code;
}

// The program's own types win over the host's. The search relies on the table's order by Name;
// without a match there or a handler the result is false.
bool TCompiler::FindObjType(const AnsiString& ident, Integer& objType) {
  void* rec = nullptr;
  if (FGlobalTypes->FindOrderedData({TConstValue(ident)}, rec) >= 0 && rec) {
    objType = FGlobalTypes->GetSector(1)->GetBufInteger(rec);
    return true;
  }
  return OnBindObjType && OnBindObjType(this, ident, objType);
}

bool TCompiler::BindIdentifier(const AnsiString& ident, TLinkInfo& linkInfo, Integer objType,
                               const TAddParamProc& addParam, TValueType& valType) {
  return OnBindIdentifier && OnBindIdentifier(this, ident, linkInfo, objType, addParam, valType);
}

AnsiString TCompiler::DefaultPropName(Integer objType) {
  // Returns only when the host names a default property; every other path ends in the error. The
  // host's Ident is used for the message when given, else the program's types are scanned by Bind,
  // one by one since they are sorted by Name.
  TObjTypeInfo info;
  if (OnGetTypeInfo && OnGetTypeInfo(this, objType, info) && !info.DefPropName.empty()) return info.DefPropName;
  if (info.Ident.empty()) {
    // A type of the program has no default property: the message names it.
    for (Integer i = 0; i < FGlobalTypes->Count(); ++i)
      if (FGlobalTypes->GetSector(1)->GetBufInteger(FGlobalTypes->Items(i)) == objType)
        info.Ident = FGlobalTypes->GetSector(0)->GetBufString(FGlobalTypes->Items(i));
  }
  RaiseFmtError("Объект \"%s\" не имеет свойства по умолчанию", {info.Ident});
}

// Without a handler, or when it does not know the type, the options are 0.
Integer TCompiler::GetTypeOptions(Integer typeIndex) {
  TObjTypeInfo info;
  return OnGetTypeInfo && OnGetTypeInfo(this, typeIndex, info) ? info.Options : 0;
}

// Without a message list this is the line number. With one, both ends are packed into one integer,
// the end in the upper 16 bits: start 5 and end 9 give 9 * 65536 + 5 = 589829. Only the low 16
// bits of each position are kept.
Integer TCompiler::LexemePosition(const TLexeme& lexeme) const {
  if (!FMessages) return lexeme.LineNum;
  return static_cast<Integer>((static_cast<std::uint32_t>(lexeme.EndPos) << 16) |
                              (static_cast<std::uint32_t>(lexeme.StartPos) & 0xFFFFu));
}

// The names are indexed by cast code, so a new cast needs its name at the same position. A code
// outside the list is shown as its number.
AnsiString TCompiler::CastName(Integer code) {
  static const char* const names[] = {"Error",    "IntToStr", "IntToFlt", "IntToPtr", "StrToInt", "StrToFlt",
                                      "StrToPtr", "FltToInt", "FltToStr", "FltToPtr", "PtrToInt", "PtrToStr",
                                      "PtrToFlt", "ObjToInt", "ObjToStr", "ObjToFlt"};
  return code >= 0 && code < static_cast<Integer>(std::size(names)) ? AnsiString(names[code]) : plat::IntToStr(code);
}

// These codes are not operation numbers: Great comes before Less here but after it in
// OperationName, so the two must not be mixed.
AnsiString TCompiler::CompareName(Integer code) {
  static const char* const names[] = {"Equal", "Differ", "Great", "Less", "Above", "Below"};
  return code >= 0 && code < static_cast<Integer>(std::size(names)) ? AnsiString(names[code]) : plat::IntToStr(code);
}

AnsiString TCompiler::RegisterName(Integer number) {
  static const char* const names[] = {"Res", "AX", "BX", "CX", "DX", "SI", "DI", "Count"};
  return number >= 0 && number < static_cast<Integer>(std::size(names)) ? AnsiString(names[number])
                                                                        : plat::IntToStr(number);
}

// Kept out of line: the expression loop asks OperatorOf for every lexeme,
// and the search inlined there would hold registers the loop needs, for a
// search each lexeme makes at most once.
[[gnu::noinline]] Integer TCompiler::FindOperator(const AnsiString& text) const { return FOperatorList.Find(text); }

// Returns the operation number or -1. The one-byte table holds number plus one, so 12 means
// operation 11 and 0 becomes -1. Longer spellings are searched once and the answer is kept on the
// lexeme itself, even though it is passed as const.
Integer TCompiler::OperatorOf(const TLexeme& lexeme) const {
  // A one-byte spelling needs neither the search nor the lexeme's mark.
  if (lexeme.Value.size() == 1) return Integer(FOneByteOperators[static_cast<unsigned char>(lexeme.Value[0])]) - 1;
  // The stamp names the operator set the mark was made with; after SetOperators it differs, and
  // the word is searched anew.
  if (lexeme.OpStamp != FOperatorStamp) {
    lexeme.OpCode = FindOperator(lexeme.Value);
    lexeme.OpStamp = FOperatorStamp;
  }
  return lexeme.OpCode;
}

// Every operator word must fit the list, or FindOperator would miss it;
// and the one-byte table keeps an index of the list in a byte.
static_assert(OperationCount <= static_cast<Integer>(TWordList::MaxWords));
static_assert(TWordList::MaxWords < 255);

// The stamp counter is shared by all compilers and atomic, so no two operator sets in the process
// get the same stamp and a lexeme marked under one set cannot pass for marked under another.
void TCompiler::SetOperators(const TOperators& operators) {
  static std::atomic<std::uint64_t> stamps{0};
  FOperators = operators;
  FOperatorStamp = ++stamps;
  FOperatorList = TWordList();
  // Added in operation order, so a position found in the list is the operation number itself.
  for (const TOperatorEntry& e : FOperators) FOperatorList.Add(std::string_view(e.Chars, e.Length));
  for (size_t b = 0; b < FOneByteOperators.size(); ++b) {
    const char c = static_cast<char>(b);
    // A byte that is no operator gives -1 from the search and so 0 in the table.
    FOneByteOperators[b] = static_cast<std::uint8_t>(FOperatorList.Find(std::string_view(&c, 1)) + 1);
  }
}

// The sign is taken off first and applied to the result, so both readings see digits only. On
// failure the value and its type are left as they were.
bool TCompiler::TryNumberValue(const AnsiString& text, TTokenValue& value, TValueType& valType) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = negative ? std::string_view(text).substr(1) : std::string_view(text);
  // Most numbers of a program are short decimal integers: read at once,
  // with the value the general reading below would give them.
  if (Int64 n = 0; ShortDecimal(digits, n)) {
    value.Int = negative ? -n : n;
    valType = vtInt;
    return true;
  }
  return TryOtherNumberValue(digits, negative, value, valType);
}

// Text with a point is a float. Other text is first read as a float only to see its size: twenty
// nines exceed the 64-bit range and stay a float, while smaller numbers go on to the exact integer
// reading.
bool TCompiler::TryOtherNumberValue(std::string_view digits, bool negative, TTokenValue& value, TValueType& valType) {
  const double sign = negative ? -1.0 : 1.0;
  if (digits.find('.') != std::string_view::npos) {
    double f = 0;
    if (!plat::TryStrToFloat(digits, f, AblDotFormat)) return false;
    value.Flt = f * sign;
    valType = vtFloat;
    return true;
  }
  // The default of 0 lets text that is no decimal number through to the integer reading: "$1F"
  // gives 0 here and 31 there.
  const double f = plat::StrToFloatDef(digits, 0, AblDotFormat);
  if (f > 9223372036854775807.0) {
    value.Flt = f * sign;
    valType = vtFloat;
    return true;
  }
  // "$" alone, or more hexadecimal digits than 64 bits hold, is no number.
  Int64 n = 0;
  if (!plat::TryStrToInt64(digits, n)) return false;
  // Negated as unsigned, since negating the lowest 64-bit value as signed would overflow; this way
  // it stays itself.
  value.Int = negative ? Int64(0 - static_cast<plat::UInt64>(n)) : n;
  valType = vtInt;
  return true;
}

// Gives the record ID, or -1 when no enclosing procedure has the name. The depth is written in
// both cases but means something only for a found row.
Integer TCompiler::FindLocalVar(const AnsiString& name, Integer& depth) {
  void* rec = FindLocalVarRow(name, depth);
  return rec ? FLocalVars->GetRecordID(rec) : -1;
}

void* TCompiler::FindLocalVarRow(const AnsiString& name, Integer& depth) {
  const TLocalVarHit& hit = LocalVarHit(name);
  depth = hit.Depth;
  return hit.Row;
}

// The cache holds answers for one procedure, as the same name may mean another variable elsewhere.
// Misses are kept too, with a null row. Once an answer came from a search, the cache no longer
// holds declared locals alone, and NoteDeclaredLocal must know that.
TCompiler::TLocalVarHit& TCompiler::NewLocalVarHit(const AnsiString& name) {
  if (FLocalVarHitsProc != FProcID) StartLocalVarHits(FProcID);
  const auto [hit, added] = FLocalVarHits.Find(name);
  if (added) {
    hit->Row = SearchLocalVarRow(name, hit->Depth);
    FLocalVarHitsDeclaredOnly = false;
  }
  return *hit;
}

void TCompiler::NoteDeclaredLocal(const AnsiString& name, void* row, Integer type, Integer offset, bool keptWhole) {
  // A new local may hide an outer variable or supply a name that was missed before, so searched
  // answers are thrown away. A cache of declared locals alone stays right, since a second
  // declaration of a name is refused earlier.
  if (FLocalVarHitsProc != FProcID || !FLocalVarHitsDeclaredOnly) StartLocalVarHits(FProcID);
  // Without the key kept whole the name is not cached here; its first look-up searches for it
  // instead.
  if (!keptWhole) return;
  TLocalVarHit& hit = *FLocalVarHits.Find(name).first;
  hit.Row = row;
  hit.Depth = 0;
  // Type and place are known from the declaration, so they are marked as read and need not be
  // fetched from the row.
  hit.Use.Read = true;
  hit.Use.Type = type;
  hit.Use.Place = offset;
}

TCompiler::TGlobalVarHit& TCompiler::GlobalVarHit(const AnsiString& name) {
  // Any row placed or taken away (a declaration, a host's own rows) may
  // change what a name finds.
  const plat::UInt64 change = FGlobalVars->ChangeCount();
  // Any change of the table drops all hits at once. Reset stores all ones as the last count, which
  // forces this on the next look-up.
  if (change != FGlobalVarHitsChange) {
    FGlobalVarHits.Clear();
    FGlobalVarHitsChange = change;
  }
  if (TGlobalVarHit* kept = FGlobalVarHits.Peek(name)) return *kept;
  return NewGlobalVarHit(name, change);
}

TCompiler::TGlobalVarHit& TCompiler::NewGlobalVarHit(const AnsiString& name, plat::UInt64 change) {
  // Most names a body reads that are no local are no global either (the
  // procedures it calls): the index tells them from the shapes of the
  // globals' names, and a cache that kept them would grow to an entry for
  // each procedure of a large program, moved again at every growth.
  if (FGlobalVarIndex->SurelyNoName(name, change)) {
    // One entry is shared by all such misses, so it is cleared each time of whatever a caller
    // wrote into it. The reference must not be held across another look-up.
    FNoGlobalVarHit = TGlobalVarHit();
    return FNoGlobalVarHit;
  }
  TGlobalVarHit& hit = *FGlobalVarHits.Find(name).first;
  // A name the index could not rule out may still be missing; it is then kept with a null row, and
  // later look-ups are spared the search.
  hit.Row = FGlobalVarIndex->Find(name);
  return hit;
}

// Walks outwards from the current procedure, raising the depth by one a step. With procedure 7
// inside 4, 7 is searched at depth 0 and 4 at depth 1. The walk ends before procedure 0, so rows
// bound to 0 are found only when the current procedure is itself 0.
void* TCompiler::SearchLocalVarRow(const AnsiString& name, Integer& depth) {
  depth = 0;
  Integer proc = FProcID;
  for (;;) {
    if (void* rec = FLocalVarIndex->Find(proc, name)) return rec;
    if (proc == 0) return nullptr;
    proc = ParentProc(proc);
    if (proc == 0) return nullptr;
    ++depth;
  }
}

std::pair<Integer, Integer> TCompiler::KeyRange(TDataList* table, const char* column, Integer key) {
  return KeyRange(table, table->SectorByName(column), key);
}

// The table must be sorted with this column leading, or the halving search misses rows. Returns
// first and one past the last: keys 2, 5, 5, 8 give {1, 3} for 5, and an empty {3, 3} for 6.
std::pair<Integer, Integer> TCompiler::KeyRange(TDataList* table, TSector* sector, Integer key) {
  // The first row whose key is not below `bound`.
  auto firstFrom = [&](Integer bound) {
    Integer lo = 0, hi = table->Count();
    while (lo < hi) {
      const Integer mid = lo + (hi - lo) / 2;
      if (sector->GetBufInteger(table->Items(mid)) < bound)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  // The start is found by halving, the end by stepping over the equal rows, so the cost grows with
  // the rows found rather than with the table.
  const Integer first = firstFrom(key);
  Integer end = first;
  while (end < table->Count() && sector->GetBufInteger(table->Items(end)) == key) ++end;
  return {first, end};
}

// ---- errors

void TCompiler::RaiseError(const AnsiString& msg) { RaiseErrorAt(msg, FParser ? FParser->CurrLex() : TLexeme()); }

// Never returns normally. The message and the positions are stored before the handler is called,
// so it can read them from the compiler.
void TCompiler::RaiseErrorAt(const AnsiString& msg, const TLexeme& lexeme) {
  FErrorOnEnd = FParser && FParser->EndOfText();
  if (FMessages) FMessages->AddObjectValue(msg, LexemePosition(lexeme));
  FErrorMsg = msg;
  FErrorStartPos = lexeme.StartPos;
  FErrorEndPos = lexeme.EndPos;
  // With nobody to report to, the exception itself carries the error; with a handler, which has
  // already been told, EAbort only unwinds. CompileText cleans up for both and throws on.
  if (!OnCompileError) throw EABLCompileError(msg);
  OnCompileError(this, msg, lexeme);
  // The handler has seen the error; the construct it stopped cannot be
  // finished, so the compilation ends here.
  throw plat::EAbort(msg);
}

void TCompiler::RaiseFmtError(std::string_view fmt, std::initializer_list<plat::TVarRec> args) {
  RaiseError(plat::Format(fmt, args));
}

void TCompiler::InternalError(Integer code) { RaiseFmtError("Ошибка компилятора (%d)", {code}); }

// Checked before the count is raised: a constructor that throws gets no destructor call, so a
// depth raised first would never be lowered. Exactly MaxNestingDepth levels are allowed; the next
// one is an error instead of ever deeper recursion.
TCompiler::TNestingLevel::TNestingLevel(TCompiler& compiler) : FCompiler(compiler) {
  if (FCompiler.FNestingDepth >= MaxNestingDepth) FCompiler.RaiseError("Превышена допустимая глубина вложенности");
  ++FCompiler.FNestingDepth;
}

void TCompiler::RaiseLexemeMissing(TLexemeKind kind) {
  RaiseFmtError("Отсутствует идентификатор(ы): %s", {LexemeKindsText({kind})});
}

}  // namespace qrv::abl
