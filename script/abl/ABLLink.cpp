// The link step: the code map becomes the program image, variables and
// labels become positions, and the host's listing table gets one row per
// code map row. Also the compiler directives that set options and operator
// words, and the main parameters the host reads after a link.
#include "ABLCompiler.h"

#include "Collation.h"
#include "DataList.h"
#include "PrjStreams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace qrv::abl {

namespace {

AnsiString LnkQuoted(const AnsiString& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text;
  return "'" + text + "'";
}

AnsiString LnkHalves(Integer value) {
  const auto v = static_cast<std::uint32_t>(value);
  return plat::IntToStr(v >> 16) + ":" + plat::IntToStr(v & 0xFFFF);
}

// Whether the instruction's second operand holds several characters of a
// text compare, one to a byte.
bool LnkPacksChars(Integer opcode) {
  if (opcode < 0 || opcode >= AllOpcodeCount) return false;
  const TOpDesc& d = InstructionTable[static_cast<size_t>(opcode)];
  return d.Family == TOpFamily::CmpJump && d.Type == otStr && d.Op == static_cast<std::uint8_t>(TArithOp::Or);
}

// Packed characters as the reader wrote them: 'a'|'b'|#184, a byte outside
// the printable ASCII range (and the quote) by its number.
AnsiString LnkChars(Integer value) {
  AnsiString text;
  for (auto chars = static_cast<std::uint32_t>(value); chars != 0; chars >>= 8) {
    const unsigned ch = chars & 0xFF;
    if (!text.empty()) text += "|";
    if (ch >= 0x20 && ch < 0x7F && ch != '\'')
      text += AnsiString("'") + static_cast<char>(ch) + "'";
    else
      text += "#" + plat::IntToStr(static_cast<Integer>(ch));
  }
  return text.empty() ? AnsiString("''") : text;
}

}  // namespace

std::unordered_map<Integer, void*> RowsByID(TDataList* table) {
  std::unordered_map<Integer, void*> rows;
  rows.reserve(static_cast<size_t>(table->Count()));
  for (Integer i = 0; i < table->Count(); ++i) rows.emplace(table->GetRecordID(table->Items(i)), table->Items(i));
  return rows;
}

void TLinkTargets::Build(TDataList* table, TSector* column) {
  FColumn = column;
  FTargets.clear();
  FTargets.reserve(static_cast<size_t>(table->Count()));
  for (Integer i = 0; i < table->Count(); ++i) {
    void* row = table->Items(i);
    FTargets.push_back({row, table->GetRecordID(row)});
  }
  const auto byID = [](const TTarget& a, const TTarget& b) { return a.ID < b.ID; };
  if (!std::is_sorted(FTargets.begin(), FTargets.end(), byID)) std::sort(FTargets.begin(), FTargets.end(), byID);
  FFirst = FTargets.empty() ? 0 : FTargets.front().ID;
  FDense = FTargets.empty() ||
           static_cast<Int64>(FTargets.back().ID) - FTargets.front().ID + 1 == static_cast<Int64>(FTargets.size());
}

void TLinkTargets::Clear() { FTargets.clear(); }

Integer TLinkTargets::SearchIndex(Integer id) const {
  const auto it = std::lower_bound(FTargets.begin(), FTargets.end(), id,
                                   [](const TTarget& t, Integer key) { return t.ID < key; });
  return it != FTargets.end() && it->ID == id ? static_cast<Integer>(it - FTargets.begin()) : -1;
}

void* TLinkTargets::Row(Integer id) const {
  const Integer i = IndexOf(id);
  return i < 0 ? nullptr : FTargets[static_cast<size_t>(i)].Row;
}

bool TLinkTargets::SetPlace(Integer id, Integer offset) {
  const Integer i = IndexOf(id);
  if (i < 0) return false;
  FTargets[static_cast<size_t>(i)].Place = offset;
  return true;
}

void TLinkTargets::FixPlaces(Integer start) {
  for (TTarget& t : FTargets) {
    if (t.Place == NotPlaced) continue;
    t.Place += start;
    FColumn->SetBufInteger(t.Row, t.Place);
  }
}

// Inline: the link asks it for every label and global operand it writes.
inline bool TLinkTargets::Place(Integer id, Integer& place) const {
  const Integer i = IndexOf(id);
  if (i < 0) return false;
  const TTarget& t = FTargets[static_cast<size_t>(i)];
  place = t.Place != NotPlaced ? t.Place : FColumn->GetBufInteger(t.Row);
  return true;
}

namespace {

// Out of line, so that the common reading below keeps no frame of its own
// for the text this one makes.
[[gnu::noinline]] Int64 LenientIntOf(std::string_view text) { return plat::StrToInt64Def(AnsiString(text), 0); }

}  // namespace

// Inline and initial numbers are read leniently. Nearly all are the
// compiler's own decimal texts of integers, read at once.
Int64 InlineIntOf(std::string_view text) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  if (Int64 n = 0; ShortDecimal({text.data() + sign, text.size() - sign}, n)) return sign ? -n : n;
  return LenientIntOf(text);
}

double InlineFloatOf(std::string_view text) {
  AnsiString t(text);
  for (char& c : t)
    if (c == ',') c = '.';
  plat::TFormatSettings fs;
  fs.DecimalSeparator = '.';
  return plat::StrToFloatDef(t, 0, fs);
}

namespace {

// The cell a number's text fills: a float's bits, or an integer (a
// pointer's narrowed to the machine's width first).
Int64 NumberCellOf(TOpType type, std::string_view text) {
  if (type == otFlt) return std::bit_cast<Int64>(InlineFloatOf(text));
  const Int64 value = InlineIntOf(text);
  return type == otPtr ? static_cast<Int64>(static_cast<NativeInt>(value)) : value;
}

}  // namespace

AnsiString FloatConstantText(double value) {
  const AnsiString usual = plat::FloatToStr(value);
  if (!std::isfinite(value)) return usual;
  for (int precision = 15; precision <= 17; ++precision) {
    AnsiString text = plat::FloatToStrG(value, precision);
    if (std::bit_cast<Int64>(InlineFloatOf(text)) == std::bit_cast<Int64>(value)) return text;
  }
  return usual;
}

// ---- listing

AnsiString TCompiler::OperandText(Integer opcode, Integer operandNo, Integer value, Integer kind) {
  switch (kind) {
    case okImmediate: {
      const bool halves = opcode == OpGetResult || opcode == OpSetResult ||
                          (operandNo == 2 && (opcode == OpFarCall || opcode == OpLocalCall));
      if (operandNo == 2 && LnkPacksChars(opcode)) return LnkChars(value);
      return halves ? LnkHalves(value) : plat::IntToStr(value);
    }
    case okStack: {
      AnsiString text = (value & StackOfsNegative ? "-" : "") + plat::IntToStr(value & StackOfsMagnitude);
      if (const Integer depth = (value >> StackOfsDepthShift) & StackOfsDepthMask) text += ":" + plat::IntToStr(depth);
      return text;
    }
    case okRegister: return RegisterName(value);
    case okGlobal: return GlobalVarText(value);
    case okCast: return CastName(value);
    case okCondition: return CompareName(value);
    case okLabel: return LabelText(value);
    default: return AnsiString();
  }
}

AnsiString TCompiler::RowText(const TCodeRow& row) {
  AnsiString text = OpcodeName(row.Cmnd);
  const bool first = row.Loc1 != okNone;
  const bool second = row.Loc2 != okNone;
  if (first) text += " " + OperandText(row.Cmnd, 1, row.Val1, row.Loc1);
  if (second) text += (first ? ", " : " ") + OperandText(row.Cmnd, 2, row.Val2, row.Loc2);
  if (row.Loc3 != okNone) text += ", " + OperandText(row.Cmnd, 3, row.Val3, row.Loc3);
  if (row.Cond3 >= 0) text += ", " + CompareName(row.Cond3);
  if (row.Info >= 0 && (!(first && second) || LinkInlineType(row.Cmnd) != otNone)) {
    AnsiString info = FInfoList->Strings(row.Info);
    const TOpType inline_ = LinkInlineType(row.Cmnd);
    if (inline_ == otStr) info = LnkQuoted(info);
    if (inline_ == otFlt) {
      const size_t comma = info.find(',');
      if (comma != AnsiString::npos) info[comma] = '.';
    }
    text += (first ? ", " : " ") + info;
  }
  return text;
}

void TCompiler::AddListing(Integer pos, Integer line, Integer opcode, const AnsiString& text) {
  if (!FASMCode) return;
  FASMCode->Append();
  void* rec = FASMCode->GetRecord();
  FASMCode->GetSector(0)->SetBufInteger(rec, pos);
  FASMCode->GetSector(1)->SetBufInteger(rec, line);
  FASMCode->GetSector(2)->SetBufInteger(rec, opcode);
  FASMCode->GetSector(3)->SetBufString(rec, text);
  FASMCode->Post();
}

// ---- the link

inline Integer TCompiler::LinkedPlace(Integer value, Integer kind) {
  Integer place = 0;
  if (!(kind == okGlobal ? FLinkVars : FLinkLabels).Place(value, place)) InternalError(kind == okGlobal ? 6 : 7);
  return place;
}

inline std::string_view TCompiler::InfoText(Integer index) const {
  return index >= 0 ? FInfoList->ItemView(index) : std::string_view();
}

namespace {

// By opcode: whether a row of it carries a constant behind itself. One
// look for every row the link writes, where most carry none.
constexpr std::array<bool, AllOpcodeCount> LnkCarriesConstant = [] {
  std::array<bool, AllOpcodeCount> carries{};
  for (size_t i = 0; i < carries.size(); ++i) {
    const TOpType t = LinkInlineTypes[i];
    carries[i] = t == otInt || t == otFlt || t == otStr || t == otPtr;
  }
  return carries;
}();

}  // namespace

// Pinned inline into the link's walk over the map: it runs once a row,
// where a call of its own would save and restore the walk's registers
// every time. Watched: someone lists the rows or hears of each; without,
// the walk asks neither for every row (its stores into the image could
// otherwise be taken as changing them). The row's place, out's offset from
// image, is worked out only where someone hears of it.
template <bool Watched>
[[gnu::always_inline]] inline std::uint8_t* TCompiler::LinkInstruction(const TCodeRow& row, std::uint8_t* out,
                                                                      const std::uint8_t* image) {
  const auto pos = static_cast<Integer>(out - image);
  if (Watched && FASMCode) AddListing(pos, row.Line + 1, row.Cmnd, RowText(row));
  plat::StoreLE16(out, static_cast<Word>(row.Cmnd));
  plat::StoreLE32(out + 2, static_cast<Cardinal>(LinkedOperand(row.Val1, row.Loc1)));
  plat::StoreLE32(out + 6, static_cast<Cardinal>(LinkedOperand(row.Val2, row.Loc2)));
  plat::StoreLE16(out + 10, static_cast<Word>(row.Line & 0xFFFF));
  out += InstructionSize;
  if (Watched && OnLinkInstruction) OnLinkInstruction(this, {static_cast<Word>(row.Cmnd), row.Val1, row.Val2, row.Line}, pos);
  if (row.Line != FLinkRunLine) {
    FLinkRunLine = row.Line;
    if (OnLinkLine) OnLinkLine(this, row.Line, pos);
  }
  if (row.Loc3 == okLabel || row.Loc3 == okGlobal) {
    // The place in the low half of the cell, a condition in the high one.
    const Int64 high = row.Cond3 >= 0 ? static_cast<Int64>(row.Cond3) << 32 : 0;
    WriteLEInt64(out, high | static_cast<std::uint32_t>(LinkedOperand(row.Val3, row.Loc3)));
    out += DataCellSize;
  } else if (LinkHasCell(row.Loc3)) {
    // A place or a count in the cell behind: the whole cell is the value.
    WriteLEInt64(out, row.Val3);
    out += DataCellSize;
  }
  if (row.Cmnd < 0 || row.Cmnd >= AllOpcodeCount || !LnkCarriesConstant[static_cast<size_t>(row.Cmnd)]) return out;
  const TOpType inlineType = LinkInlineTypes[static_cast<size_t>(row.Cmnd)];
  const std::string_view text = InfoText(row.Info);
  WriteLEInt64(out, inlineType == otStr ? static_cast<Int64>(text.size()) : NumberCellOf(inlineType, text));
  out += DataCellSize;
  if (inlineType == otStr && !text.empty()) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  return out;
}

void TCompiler::GlobalLink() {
  TSegmentStream& code = *FCode;
  // Rows by identifier for the whole link: each lookup is then one step.
  FLinkVars.Build(FGlobalVars, FGlobalVars->SectorByName("Addr"));
  FLinkLabels.Build(FGlobalLabels, FGlobalLabels->SectorByName("Addr"));
  struct TLinkRowsDone {
    TCompiler& C;
    ~TLinkRowsDone() {
      C.FLinkVars.Clear();
      C.FLinkLabels.Clear();
      C.FCodeLayout = {};
    }
  } linkRowsDone{*this};
  FLinkRunLine = NoLinkRunLine;
  Integer entry = 0;
  // A compile without the passes after the bodies has no layout made ahead.
  if (!FCodeLayout.Made) FCodeLayout = WalkedLayout();
  const Integer codeSize = PlaceLaidOutTargets(entry);
  const size_t bound = LinkedSizeBound(codeSize);
  TakeSpareImageRoom(bound);
  code.SetPosition(0);
  code.SetSize(0);
  code.SetCapacity(static_cast<Int64>(bound));
  TCodeHeader h;
  const std::uint8_t zeros[CodeHeaderSize] = {};
  code.WriteBuffer(zeros, CodeHeaderSize);
  h.StringResPos = static_cast<Integer>(code.Position());
  SaveStringsToStream(&code, FStringRes.get());

  h.MainParamsPos = static_cast<Integer>(code.Position());
  FMainParamTypes->Clear();
  FMainResultType = 0;
  Integer resultID = 0;
  for (void* rec : GlobalVarsInOrder()) {
    const Integer locale = FGlobalVars->SectorByName("Locale")->GetBufInteger(rec);
    const Integer type = FGlobalVars->SectorByName("Type")->GetBufInteger(rec);
    const Integer id = FGlobalVars->GetRecordID(rec);
    if (locale == 1) {
      FMainParamTypes->AddObjectValue(FGlobalVars->SectorByName("Name")->GetBufString(rec), type);
      code.WriteInt32(id);
      code.WriteInt32(type);
    } else if (locale == 2) {
      FMainResultType = type;
      resultID = id;
    }
  }
  if (resultID > 0) {
    // The result record follows every parameter record, whatever the
    // declaration order of the two.
    h.MainResultPos = static_cast<Integer>(code.Position());
    code.WriteInt32(resultID);
    code.WriteInt32(FMainResultType);
  }
  h.MainParamCount = FMainParamTypes->Count();

  if (FGlobalTypes->Count() > 0) {
    h.ClassPropsPos = static_cast<Integer>(code.Position());
    code.WriteUInt16(static_cast<Word>(FGlobalTypes->Count()));
    FTypeMembers->ResetRange();
    TSector* memberTypes = FTypeMembers->SectorByName("Type");
    for (Integer i = 0; i < FGlobalTypes->Count(); ++i) {
      const Integer bind = FGlobalTypes->SectorByName("Bind")->GetBufInteger(FGlobalTypes->Items(i));
      std::vector<Word> members;
      for (auto [m, end] = KeyRange(FTypeMembers, "Bind", bind); m < end; ++m)
        members.push_back(static_cast<Word>(memberTypes->GetBufInteger(FTypeMembers->Items(m))));
      code.WriteUInt16(static_cast<Word>(bind));
      code.WriteUInt16(static_cast<Word>(members.size()));
      for (Word t : members) code.WriteUInt16(t);
    }
  }

  CheckImageReach(code.Position() + codeSize);
  const auto start = static_cast<Integer>(code.Position());
  h.StartPos = start + entry;
  h.StackSize = FMaxStackSize;
  FLinkVars.FixPlaces(start);
  FLinkLabels.FixPlaces(start);
  // Every byte of the code is written below, row by row, in one block.
  code.SetSizeUncleared(static_cast<Int64>(start) + codeSize);
  auto* const image = static_cast<std::uint8_t*>(code.Memory());
  auto* const first = image + start;
  std::uint8_t* out = first;
  const bool watched = FASMCode || OnLinkInstruction;
  for (const TCodeRow& row : FCodeMap) {
    if (row.Code == crInstruction)
      out = watched ? LinkInstruction<true>(row, out, image) : LinkInstruction<false>(row, out, image);
    else if (row.Code == crLabel)
      LinkLabel(row);
    else if (row.Code != 0)
      out = LinkData(row, out);
  }
  // The sizes laid out and the bytes written must agree: a row written
  // shorter would leave bytes of the block unwritten in the image.
  if (out != first + codeSize) InternalError(12);

  // The parameter and result records name their variables by identifier
  // until here; the image stores data positions.
  const Integer records = h.MainParamCount + (h.MainResultPos > 0 ? 1 : 0);
  for (Integer i = 0; i < records; ++i) {
    const Integer pos = i < h.MainParamCount ? h.MainParamsPos + i * ParamRecSize : h.MainResultPos;
    code.SetPosition(pos);
    Integer place = 0;
    if (!FLinkVars.Place(code.ReadInt32(), place)) InternalError(9);
    code.SetPosition(pos);
    code.WriteInt32(place);
  }

  code.SetPosition(0);
  for (Integer v : {h.StartPos, h.StackSize, h.StringResPos, h.MainParamsPos, h.MainParamCount, h.MainResultPos,
                    h.ClassPropsPos, 0})
    code.WriteInt32(v);
  code.SetPosition(code.Size());
}

size_t TCompiler::LinkedSizeBound(Integer codeSize) {
  // The header, the texts with their lengths and count, a record for
  // every global, the class member types, and the code.
  size_t bytes = CodeHeaderSize + 4 + static_cast<size_t>(codeSize);
  for (Integer i = 0; i < FStringRes->Count(); ++i) bytes += 4 + FStringRes->ItemView(i).size();
  bytes += static_cast<size_t>(FGlobalVars->Count()) * ParamRecSize;
  bytes += 2 + 4 * static_cast<size_t>(FGlobalTypes->Count()) + 2 * static_cast<size_t>(FTypeMembers->Count());
  return bytes;
}

Integer TCompiler::LinkedSize(const TCodeRow& row) {
  const Integer size = row.Code == 0 ? -1 : LinkedRowSize(row, *FInfoList);
  if (size < 0) InternalError(0);
  return size;
}

Integer TCompiler::PlaceLaidOutTargets(Integer& start) {
  assert(LayoutAsWalked());
  const TCodeLayout layout = std::move(FCodeLayout);
  FCodeLayout = {};
  for (const TCodeLayout::TTarget& t : layout.Targets) {
    const auto at = static_cast<Integer>(t.Offset);
    if (t.Label ? !FLinkLabels.SetPlace(t.ID, at) : !FLinkVars.SetPlace(t.ID, at)) InternalError(t.Label ? 2 : 3);
  }
  start = layout.Entry < 0 ? 0 : static_cast<Integer>(layout.Targets[static_cast<size_t>(layout.Entry)].Offset);
  CheckImageReach(layout.Size);
  return static_cast<Integer>(layout.Size);
}

bool TCompiler::LayoutAsWalked() {
  const TCodeLayout walked = WalkedLayout();
  return walked.Targets == FCodeLayout.Targets && walked.Size == FCodeLayout.Size && walked.Entry == FCodeLayout.Entry;
}

TCodeLayout TCompiler::WalkedLayout() {
  TCodeLayout layout;
  for (size_t i = 0; i < FCodeMap.size(); ++i) {
    const TCodeRow& row = FCodeMap[i];
    if (row.Code == 0) continue;
    if (row.Code == crLabel || row.Code == crData) {
      if (row.Code == crLabel && row.Cmnd == 1) layout.Entry = static_cast<Integer>(layout.Targets.size());
      layout.Targets.push_back({i, layout.Size, row.Val1, row.Code == crLabel});
    }
    layout.Size += LinkedSize(row);
  }
  layout.Made = true;
  return layout;
}

void TCompiler::DropTakenOutRows() const {
  std::erase_if(FCodeMap, [](const TCodeRow& row) { return row.Code == 0; });
  FCodeMapHoles = false;
}

// Places are 32-bit: past that a place would wrap, and the block the code
// is written into would be sized by the wrapped number.
void TCompiler::CheckImageReach(Int64 bytes) {
  if (bytes > std::numeric_limits<Integer>::max()) RaiseFmtError("Слишком большой образ программы: %d байт", {bytes});
}

void TCompiler::LinkLabel(const TCodeRow& row) {
  if (FASMCode) AddListing(-1, 0, -1, LabelText(row.Val1));
}

std::uint8_t* TCompiler::LinkData(const TCodeRow& row, std::uint8_t* out) {
  const bool isText = row.Cmnd == tcString;
  const std::string_view text = row.Info < 0 ? std::string_view()
                                : isText     ? FStringRes->ItemView(row.Info)
                                             : FInfoList->ItemView(row.Info);
  // A text's cell holds its number among the texts.
  const TOpType type = row.Cmnd == tcInteger ? otInt : row.Cmnd == tcFloat ? otFlt : otPtr;
  WriteLEInt64(out, isText ? static_cast<Int64>(row.Info) : NumberCellOf(type, text));
  if (FASMCode) AddListing(-1, 0, -1, GlobalVarText(row.Val1) + " " + (isText ? LnkQuoted(AnsiString(text)) : AnsiString(text)));
  return out + DataCellSize;
}

void TCompiler::SaveToFile(const AnsiString& fileName) {
  plat::TFileStream file(fileName, plat::fmCreate);
  FCode->SetPosition(0);
  file.CopyFrom(FCode.get(), FCode->Size());
}

AnsiString TCompiler::GetMainParamName(Integer index) const {
  return index >= 0 && index < FMainParamTypes->Count() ? FMainParamTypes->Strings(index) : AnsiString();
}

Integer TCompiler::GetMainParamType(Integer index) const {
  return index >= 0 && index < FMainParamTypes->Count() ? static_cast<Integer>(FMainParamTypes->GetObjectValue(index))
                                                        : 0;
}

// ---- directives

TTokenKind TCompiler::DefineLex(const AnsiString& word) const {
  return FindOperator(word) >= 0 ? tkOperation : tkInvalidIdentifier;
}

void TCompiler::DefineStr(const AnsiString& text) {
  const auto& words = ABLWords().OptionWords;
  TParser p(text);
  auto is = [&](const AnsiString& word) { return plat::AnsiSameText(p.CurrLex().Value, word); };
  if (!is(words[owCompiler])) {
    if (OnPredefine) OnPredefine(this, text);
    return;
  }
  auto expect = [&](TLexemeKind kind, const char* symbol) {
    p.NextLexeme();
    if (p.CurrLex().Kind != kind || (kind == lkOperator && p.CurrLex().Value != symbol))
      RaiseFmtError("Отсутствует символ: %s", {symbol});
    p.NextLexeme();
  };
  auto badWord = [&]() { RaiseFmtError("Неверный идентификатор \"%s\"", {p.CurrLex().Value}); };
  expect(lkDot, ".");
  if (is(words[owOptions])) {
    expect(lkDot, ".");
    const Integer bit = is(words[owCastObjOnEval])  ? CompileCastObjOnEval
                        : is(words[owOptimization]) ? CompileOptimization
                        : is(words[owOppositeIn])   ? CompileOppositeIn
                                                    : 0;
    if (bit == 0) badWord();
    expect(lkOperator, "=");
    if (is(ABLWords().ReservedWords[rwTrue]))
      FOptions |= bit;
    else if (is(ABLWords().ReservedWords[rwFalse]))
      FOptions &= ~bit;
    else
      badWord();
  } else if (is(words[owOperators])) {
    expect(lkDot, ".");
    Integer op = -1;
    for (Integer i = 0; i < OperationCount && op < 0; ++i)
      if (is(OperationName(static_cast<TOperation>(i)))) op = i;
    if (op < 0) badWord();
    expect(lkOperator, "=");
    if (p.CurrLex().Kind != lkString) RaiseError("Строка отсутствует");
    // Directive symbols keep the classic width; only the word table's own
    // words use the whole entry.
    TOperators operators = FOperators;
    operators[static_cast<size_t>(op)].SetName(std::string_view(p.CurrLex().Value).substr(0, 8));
    SetOperators(operators);
  } else {
    badWord();
  }
}

}  // namespace qrv::abl
