// A small assembler for the tests: builds program images byte by byte
// (header, string resources, main-parameter and result descriptors, class
// layouts, then code with inline constants and data cells), so the machine
// is tested on images laid out exactly as stored ones are.
#pragma once
#include "ABLOpcodes.h"
#include "SegStream.h"

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qrv::abl::test {

// Stack operands: a frame offset (negative ones set bit 24) and an offset
// in the frame `depth` static links out (bit 25; depth 0 = absolute).
inline Integer StackOfs(Integer offset) {
  return offset < 0 ? (1 << 24) | (-offset & 0xFFFF) : (offset & 0xFFFF);
}
inline Integer OuterOfs(Integer depth, Integer offset) {
  return (1 << 25) | (depth & 0xFF) << 16 | (StackOfs(offset) & 0x0100FFFF);
}
inline Integer Packed(Integer low, Integer high) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }

// Any opcode by its name, the fused and three-place runs past the first
// table's names included.
inline Integer OpcodeByName(const char* name) {
  for (Integer i = 0; i < AllOpcodeCount; ++i)
    if (OpcodeName(i) == name) return i;
  throw std::invalid_argument(std::string("no opcode ") + name);
}

class TAblAssembler {
 public:
  Integer StackSize = 0;
  std::vector<AnsiString> Strings;
  std::vector<TParamRec> MainParams;
  std::optional<TParamRec> MainResult;
  struct TClass {
    Word ClassID = 0;
    std::vector<Word> Members;
  };
  std::vector<TClass> Classes;

  // Absolute position of the next code byte; the resources above must be
  // complete before the first code is written.
  Integer Here() const { return CodeBase() + static_cast<Integer>(FCode.size()); }

  Integer Op(Integer cmd, Integer v1 = 0, Integer v2 = 0, Word line = 0) {
    FrozenBase();
    Integer at = Here();
    PutLE(static_cast<std::uint64_t>(cmd), 2);
    PutLE(static_cast<std::uint32_t>(v1), 4);
    PutLE(static_cast<std::uint32_t>(v2), 4);
    PutLE(line, 2);
    return at;
  }
  Integer Op(const char* name, Integer v1 = 0, Integer v2 = 0) { return Op(OpcodeByName(name), v1, v2); }
  // Rewrites Val1 of the instruction at pos (a forward label).
  void PatchVal1(Integer pos, Integer v1) { PutAt(pos - CodeBase() + 2, static_cast<std::uint32_t>(v1), 4); }

  void Int(Int64 v) { FrozenBase(); PutLE(static_cast<std::uint64_t>(v), 8); }
  void Flt(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Int(static_cast<Int64>(bits));
  }
  void Text(const AnsiString& s) {
    Int(static_cast<Int64>(s.size()));
    for (char c : s) FCode.push_back(static_cast<std::uint8_t>(c));
  }
  // Raw bytes (a damaged constant, say).
  void Bytes(const AnsiString& s) {
    FrozenBase();
    for (char c : s) FCode.push_back(static_cast<std::uint8_t>(c));
  }
  // An 8-byte data cell; answers its position.
  Integer Cell(Int64 initial = 0) {
    Integer at = Here();
    Int(initial);
    return at;
  }
  Integer FltCell(double initial) {
    Integer at = Here();
    Flt(initial);
    return at;
  }
  void SetStart(Integer pos) { FStart = pos; }

  AnsiString Build() const {
    AnsiString out(static_cast<size_t>(CodeHeaderSize), '\0');
    const Integer stringsPos = CodeHeaderSize;
    Append(out, static_cast<std::uint32_t>(Strings.size()), 4);
    for (const AnsiString& s : Strings) {
      Append(out, static_cast<std::uint32_t>(s.size()), 4);
      out += s;
    }
    const Integer paramsPos = static_cast<Integer>(out.size());
    for (const TParamRec& r : MainParams) AppendRec(out, r);
    const Integer resultPos = MainResult ? static_cast<Integer>(out.size()) : 0;
    if (MainResult) AppendRec(out, *MainResult);
    const Integer classesPos = Classes.empty() ? 0 : static_cast<Integer>(out.size());
    if (!Classes.empty()) {
      Append(out, Classes.size(), 2);
      for (const TClass& c : Classes) {
        Append(out, c.ClassID, 2);
        Append(out, c.Members.size(), 2);
        for (Word m : c.Members) Append(out, m, 2);
      }
    }
    if (static_cast<Integer>(out.size()) != CodeBase()) throw std::logic_error("code base moved");
    out.append(reinterpret_cast<const char*>(FCode.data()), FCode.size());
    const Integer header[8] = {FStart.value_or(CodeBase()), StackSize, stringsPos, paramsPos,
                               static_cast<Integer>(MainParams.size()), resultPos, classesPos, 0};
    for (size_t i = 0; i < 8; ++i)
      for (size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>(static_cast<std::uint32_t>(header[i]) >> (8 * b));
    return out;
  }

  std::unique_ptr<TSegmentStream> Segment(Integer id = 0) const {
    auto seg = std::make_unique<TSegmentStream>();
    AnsiString bytes = Build();
    seg->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    seg->SetID(id);
    return seg;
  }

  Integer CodeBase() const {
    Integer n = CodeHeaderSize + 4;
    for (const AnsiString& s : Strings) n += 4 + static_cast<Integer>(s.size());
    n += ParamRecSize * static_cast<Integer>(MainParams.size() + (MainResult ? 1 : 0));
    if (!Classes.empty()) {
      n += 2;
      for (const TClass& c : Classes) n += 4 + 2 * static_cast<Integer>(c.Members.size());
    }
    return n;
  }

 private:
  void FrozenBase() {
    if (!FBase) FBase = CodeBase();
    if (*FBase != CodeBase()) throw std::logic_error("resources changed after code");
  }
  void PutLE(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) FCode.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void PutAt(Integer at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) FCode.at(static_cast<size_t>(at + i)) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static void Append(AnsiString& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  }
  static void AppendRec(AnsiString& out, const TParamRec& r) {
    Append(out, static_cast<std::uint32_t>(r.Position), 4);
    Append(out, static_cast<std::uint32_t>(r.ValType), 4);
  }

  std::vector<std::uint8_t> FCode;
  std::optional<Integer> FBase;
  std::optional<Integer> FStart;
};

}  // namespace qrv::abl::test
