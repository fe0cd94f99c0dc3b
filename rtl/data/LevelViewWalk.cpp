// Descendant ranges, subtree walks, the next free code and the text forms
// of the level view.
#include "DataMan.h"
#include "LevelView.h"
#include "Relation.h"
#include "Sectors.h"
#include "UText.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>

namespace qrv {

namespace {

bool IsLevelSeparator(char ch) { return ch == '#' || ch == '.' || ch == ';'; }

// Byte-wise comparison, as unsigned characters.
Integer CompareCodes(const TStrCode& a, const TStrCode& b) { return std::memcmp(a.data(), b.data(), a.size()); }

class TScratchPair {
 public:
  explicit TScratchPair(TRelation* relation)
      : FRelation(relation), FFirst(relation->InitRecord(0)), FLast(relation->InitRecord(0)) {}
  ~TScratchPair() {
    FRelation->DoneRecord(FFirst);
    FRelation->DoneRecord(FLast);
  }
  TScratchPair(const TScratchPair&) = delete;
  TScratchPair& operator=(const TScratchPair&) = delete;
  void* First() const { return FFirst; }
  void* Last() const { return FLast; }

 private:
  TRelation* FRelation = nullptr;
  void* FFirst = nullptr;
  void* FLast = nullptr;
};

}  // namespace

// ---- Ranges -----------------------------------------------------------------

void TLevelView::LastBound(const TStrCode& code, TStrCode& last) const {
  last = code;
  for (Integer level = LevelCount() - 1; level >= 0 && LevelIsEmpty(code, level); --level) {
    const TLevelPlace place = LevelPlace(level);
    PLevelGroup holder = GroupAt(place.Start);
    const bool letters = FStrCodeField || (holder && holder->StrField);
    const char fill = letters ? '\xFF' : static_cast<char>(NullLevelChar + (holder ? holder->Capacity : 10) - 1);
    for (Integer p = place.Start; p < place.Start + place.Width && p <= StrCodeSize; ++p)
      last[static_cast<size_t>(p - 1)] = fill;
  }
}

bool TLevelView::RangeBetween(const TStrCode& first, const TStrCode& last, Integer& firstIndex, Integer& lastIndex) {
  TRelation* relation = FSource->Relation();
  const Integer count = std::min<Integer>(GroupCount(), 8);
  bool found = false;
  if (ExternalComparing()) {
    TScratchPair bounds(relation);
    InitCodeBuffer(bounds.First(), first);
    InitCodeBuffer(bounds.Last(), last);
    found = relation->GetRangeBounds(bounds.First(), bounds.Last(), firstIndex, lastIndex, count, count);
  } else {
    TSearchArray lo{}, hi{};
    InitSearchArray(lo, first);
    InitSearchArray(hi, last);
    const auto size = static_cast<size_t>(count);
    found = relation->GetInt32Range(std::span<const Integer>(lo.data(), size), std::span<const Integer>(hi.data(), size),
                                    firstIndex, lastIndex, count);
  }
  return found && firstIndex >= 0 && lastIndex >= firstIndex;
}

bool TLevelView::GetLevelRange(const TStrCode& code, Integer& firstIndex, Integer& lastIndex) {
  firstIndex = 0;
  lastIndex = -1;
  if (!Assigned()) return false;
  TStrCode first = code, last;
  const bool root = std::all_of(code.begin(), code.end(), [](char ch) { return ch == '\0' || ch == NullLevelChar; });
  if (!root) {
    const auto end = std::find(first.begin(), first.end(), '\0');
    if (end != first.begin()) ++*(end - 1);
  }
  LastBound(code, last);
  return RangeBetween(first, last, firstIndex, lastIndex);
}

bool TLevelView::GetRangeOfKey(Integer key, bool asCode, Integer& firstIndex, Integer& lastIndex) {
  TStrCode code;
  KeyToStrCode(key, code, asCode, 0);
  return GetLevelRange(code, firstIndex, lastIndex);
}

Integer TLevelView::GetCountOfKey(Integer key, bool asCode) {
  Integer first = 0, last = -1;
  return GetRangeOfKey(key, asCode, first, last) ? last - first + 1 : 0;
}

Integer TLevelView::LastCodeOfKey(Integer key, bool asCode, Integer extCode) {
  TStrCode code, last;
  KeyToStrCode(key, code, asCode, extCode);
  LastBound(code, last);
  if (FStrCodeField)
    for (char& ch : last) {
      if (ch == '\0') break;
      if (ch < '0' || ch > '9') ch = '9';
    }
  const Integer result = StrCodeToKey(last, true, extCode);
  return result == 0 ? key : result;
}

bool TLevelView::KeyBelongGroup(Integer key, Integer group, bool asCode) {
  TStrCode groupCode, last;
  KeyToStrCode(group, groupCode, asCode, 0);
  LastBound(groupCode, last);
  if (asCode) return group <= key && key <= StrCodeToKey(last, true, 0);
  TStrCode keyCode;
  KeyToStrCode(key, keyCode, asCode, 0);
  return CompareCodes(groupCode, keyCode) <= 0 && CompareCodes(keyCode, last) <= 0;
}

// ---- Walks ------------------------------------------------------------------

// Records follow their codes, so a record has children when the next one
// lies within its code range; a record of the empty code holds none.
// Codes of letters need not sort as their bytes: there the levels of the
// two records are counted instead.
bool TLevelView::IsLeaf(Integer index, Integer lastIndex) {
  if (index >= lastIndex) return true;
  if (ExternalComparing())
    return LevelOfBuffer(FSource->GetRecord(index + 1), false) <= LevelOfBuffer(FSource->GetRecord(index), false);
  TStrCode code, next, last;
  StrCodeOfBuffer(FSource->GetRecord(index), code);
  if (InnermostFilledLevel(code) < 0) return true;
  StrCodeOfBuffer(FSource->GetRecord(index + 1), next);
  LastBound(code, last);
  return !(std::memcmp(next.data(), code.data(), StrCodeSize) > 0 && std::memcmp(next.data(), last.data(), StrCodeSize) <= 0);
}

Integer TLevelView::SubtreeEnd(Integer index, Integer lastIndex) {
  if (IsLeaf(index, lastIndex)) return index;
  TStrCode code;
  Integer first = 0, last = -1;
  StrCodeOfBuffer(FSource->GetRecord(index), code);
  if (!GetLevelRange(code, first, last)) return index;
  return std::clamp(last, index, lastIndex);
}

void TLevelView::LookupItems(Integer key, const TCheckListItemProc& checkProc, plat::TObject* info, Integer options,
                             bool asCode) {
  if (!Assigned() || !checkProc) return;
  TStrCode code;
  KeyToStrCode(key, code, asCode, 0);
  void* own = nullptr;
  const Integer ownIndex = GetBufferOf(code, own);
  auto pass = [&](Integer index) {
    void* buffer = FSource->GetRecord(index);
    return checkProc(options & liIndexes ? reinterpret_cast<Pointer>(static_cast<NativeInt>(index)) : buffer, info);
  };
  if ((options & liSelf) && ownIndex >= 0) pass(ownIndex);
  Integer first = 0, last = -1;
  if (!GetLevelRange(code, first, last)) return;
  const bool leaves = options & liLeaves;
  if (options & liDescendants) {
    for (Integer i = first; i <= last; ++i)
      if (!leaves || IsLeaf(i, last)) pass(i);
    return;
  }
  // A record's descendants have their nearest ancestor inside its subtree:
  // unless the callback asked to look inside the record, none of them can
  // be taken, so the walk steps over the whole subtree. The cost follows
  // the items taken, not the size of the range.
  std::set<const void*> opened;  // records whose callback asked to look inside
  for (Integer i = first; i <= last;) {
    void* record = FSource->GetRecord(i);
    void* parent = ParentOfBuffer(record);
    const bool child = parent == own && own;
    bool lookInside = false;
    if (leaves) {
      if (child && IsLeaf(i, last)) pass(i);
    } else if (child || !parent || opened.count(parent)) {
      lookInside = !pass(i);
      if (lookInside) opened.insert(record);
    }
    i = lookInside ? i + 1 : SubtreeEnd(i, last) + 1;
  }
}

void TLevelView::GetLevelBuffers(Integer key, plat::TList* buffers, Integer options, bool asCode) {
  if (!Assigned() || !buffers) return;
  LookupItems(
      key,
      [buffers](Pointer buffer, plat::TObject*) {
        buffers->Add(buffer);
        return true;
      },
      nullptr, options, asCode);
}

// ---- The next free code -----------------------------------------------------

bool TLevelView::GetNextCode(TStrCode& code, bool child) {
  if (!Assigned()) return false;
  Integer level = TrueLevelOf(code);
  if (child) {
    // A node on the innermost level has no level left for children.
    if (level == MaxLevel()) return false;
    ++level;
  } else {
    TStrCode parent;
    TrueParentOf(code, parent);
    code = parent;
    if (IsNullStrCode(code)) NullStrCode(code);
  }
  level = std::max(level, 0);

  Integer first = 0, last = -1;
  if (!GetLevelRange(code, first, last)) {
    if (!child) return false;
    SetLevelVals(code, level, 1);
    return true;
  }
  std::vector<Integer> taken;
  for (Integer i = first; i <= last; ++i) {
    TStrCode c;
    StrCodeOfBuffer(FSource->GetRecord(i), c);
    if (TrueLevelOf(c) == level) taken.push_back(GetLevelVals(c, level));
  }

  const TLevelPlace place = LevelPlace(level);
  PLevelGroup holder = GroupAt(place.Start);
  TLevelGroup info = holder ? *holder : TLevelGroup{};
  info.Length = static_cast<Byte>(place.Width);
  const Integer max = GetMaxLevelValue(level);
  // The next candidate in the level's own encoding; false once the level
  // runs out (the digit encoding would wrap to 0 and hand out a used code).
  auto next = [&](Integer value, Integer& result) {
    const Integer raw = OnGetNextValue ? OnGetNextValue(this, &info, value) : value + 1;
    if (raw > max || raw <= 0) return false;
    TStrCode scratch{};
    if (OnEncodeValue)
      OnEncodeValue(this, &info, raw, scratch, nullptr);
    else
      EncodeDigits(info, raw, scratch);
    result = OnDecodeValue ? OnDecodeValue(this, &info, scratch, nullptr) : DecodeDigits(info, scratch);
    return result > 0;
  };
  Integer candidate = 0;
  if (!next(0, candidate)) return false;
  for (const Integer value : taken) {
    if (value > candidate) break;
    if (!next(candidate, candidate)) return false;
  }
  if (candidate > max) return false;
  SetLevelVals(code, level, candidate);
  return true;
}

bool TLevelView::InitNewRecord(void* buffer, Integer key, bool child, bool asCode) {
  if (!Assigned()) return false;
  TStrCode code;
  void* record = nullptr;
  if (GetBufferOfKey(key, record, asCode)) {
    StrCodeOfBuffer(record, code);
  } else {
    NullStrCode(code);
    child = false;
  }
  if (!GetNextCode(code, child)) {
    if (!FSource->IsEmpty()) return false;
    NullStrCode(code);
    SetLevelVals(code, 0, 1);
  }
  InitCodeBuffer(buffer, code);
  return true;
}

// ---- Text forms -------------------------------------------------------------

void TLevelView::StrCodeToDecimal(const TStrCode& code, PText text) const {
  if (!text) return;
  AnsiString digits(code.data(), static_cast<size_t>(std::min(TotalWidth(), StrCodeSize)));
  std::replace(digits.begin(), digits.end(), '\0', '0');
  text->Assign(digits);
}

void TLevelView::DecimalToStrCode(PText text, TStrCode& code) const {
  ClearStrCode(code);
  if (!text) return;
  const AnsiString value = text->AsAnsiString();
  std::copy_n(value.begin(), std::min<size_t>(value.size(), StrCodeSize), code.begin());
}

bool TLevelView::StrCodeToText(const TStrCode& code, PText text, PLevelGroup info, bool formatted) {
  if (!text) return false;
  const Integer total = std::min(TotalWidth(), StrCodeSize);
  AnsiString digits(code.data(), static_cast<size_t>(total));
  std::replace(digits.begin(), digits.end(), '\0', '0');
  const Integer from = info ? info->Start : 1;
  const Integer to = info ? info->Start + info->Length - 1 : total;
  AnsiString result;
  if (!formatted) {
    if (from <= to && from >= 1) result = digits.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  } else {
    Integer position = 0;
    for (const char ch : FMask) {
      if (position >= to) break;
      if (IsLevelSeparator(ch)) {
        if (!result.empty() && ch != '#') result += '.';
        continue;
      }
      ++position;
      if (position >= from && position <= to && position <= total) result += digits[static_cast<size_t>(position - 1)];
    }
  }
  text->Assign(result);
  return true;
}

bool TLevelView::TextToStrCode(PText text, TStrCode& code, bool checkSplitters) {
  if (!text) return false;
  AnsiString value = text->AsAnsiString();
  if (checkSplitters)
    value.erase(std::remove_if(value.begin(), value.end(), [](char ch) { return ch == ',' || ch == '.' || ch == ';'; }),
                value.end());
  if (static_cast<Integer>(value.size()) < TotalWidth()) value.append(TotalWidth() - value.size(), '0');
  ClearStrCode(code);
  std::copy_n(value.begin(), std::min<size_t>(value.size(), StrCodeSize), code.begin());
  return true;
}

bool TLevelView::GetBufferText(const void* buffer, PText text, bool formatted) {
  TStrCode code;
  if (!text || !GetStrCode(buffer, code)) return false;
  if (OnGetCodeText)
    OnGetCodeText(this, code, formatted, text);
  else
    StrCodeToText(code, text, nullptr, formatted);
  return true;
}

void TLevelView::SetBufferText(void* buffer, PText text, bool displayText) {
  TStrCode code;
  ClearStrCode(code);
  if (OnSetCodeText)
    OnSetCodeText(this, displayText, code, text);
  else
    TextToStrCode(text, code, true);
  SetStrCode(buffer, code);
}

AnsiString TLevelView::GetText(const void* buffer) {
  TText4k storage;
  TText text(storage);
  return GetBufferText(buffer, &text, false) ? text.AsAnsiString() : AnsiString();
}

AnsiString TLevelView::GetDisplayText(const void* buffer) {
  TText4k storage;
  TText text(storage);
  return GetBufferText(buffer, &text, true) ? text.AsAnsiString() : AnsiString();
}

void TLevelView::SetText(void* buffer, const AnsiString& value) {
  TText4k storage;
  TText text(storage);
  text.Assign(value);
  SetBufferText(buffer, &text, false);
}

void TLevelView::SetDisplayText(void* buffer, const AnsiString& value) {
  TText4k storage;
  TText text(storage);
  text.Assign(value);
  SetBufferText(buffer, &text, true);
}

AnsiString TLevelView::GetCodeDecimalText(Integer code, bool formatted) {
  TStrCode value;
  KeyToStrCode(code, value, true, 0);
  TText4k storage;
  TText text(storage);
  StrCodeToText(value, &text, FInfo.empty() ? nullptr : FInfo.front().get(), formatted);
  return text.AsAnsiString();
}

}  // namespace qrv
