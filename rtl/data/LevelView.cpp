// Setup of the view, and the conversions between records, keys, code
// numbers and code strings. Ranges, walks and text forms are in
// LevelViewWalk.cpp.
#include "LevelView.h"

#include "Collation.h"
#include "DataFields.h"
#include "DataMan.h"
#include "Relation.h"
#include "Sectors.h"
#include "StrUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

namespace qrv {

char NullLevelChar = '0';

namespace {

constexpr int64_t MaxCodeValue = std::numeric_limits<Integer>::max();

// A scratch record of the source's relation, always given back.
class TScratchRecord {
 public:
  explicit TScratchRecord(TRelation* relation) : FRelation(relation), FBuffer(relation->InitRecord(0)) {}
  ~TScratchRecord() { FRelation->DoneRecord(FBuffer); }
  TScratchRecord(const TScratchRecord&) = delete;
  TScratchRecord& operator=(const TScratchRecord&) = delete;
  void* Get() const { return FBuffer; }

 private:
  TRelation* FRelation = nullptr;
  void* FBuffer = nullptr;
};

bool IsMaskSeparator(char ch) { return ch == '#' || ch == '.' || ch == ';'; }

std::vector<AnsiString> SplitTrimmed(const AnsiString& text) {
  std::vector<AnsiString> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == AnsiString::npos) end = text.size();
    parts.push_back(TrimAnsiStr(text.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

}  // namespace

void ClearStrCode(TStrCode& code) { code.fill('\0'); }

bool IsNullStrCode(const TStrCode& code) {
  return std::all_of(code.begin(), code.end(), [](char ch) { return ch == '\0'; });
}

TLevelView::TLevelView(plat::TComponent* owner) : TProjectComponent(owner) {}

TLevelView::~TLevelView() = default;

// ---- Settings ---------------------------------------------------------------

void TLevelView::SetSource(TDataManager* value) {
  if (FSource == value) return;
  if (FSource) FSource->RemoveFreeNotification(this);
  FSource = value;
  if (FSource) FSource->FreeNotification(this);
  ResetInfo();
}

AnsiString TLevelView::Fields() const {
  if (FInfo.empty()) return FFields;
  AnsiString names;
  for (const auto& group : FInfo) ConjunctStrings(names, group->Field->FieldName(), ";");
  return names;
}

void TLevelView::SetFields(const AnsiString& value) {
  FFields = value;
  ResetInfo();
}

void TLevelView::SetMask(const AnsiString& value) {
  FMask = value;
  ResetInfo();
}

void TLevelView::SetUsingKeys(bool value) {
  FUsingKeys = value;
  ResetInfo();
}

AnsiString TLevelView::EditMask() const {
  AnsiString mask = FMask;
  for (char& ch : mask) ch = IsMaskSeparator(ch) ? '.' : '#';
  return mask;
}

void TLevelView::ResetInfo() {
  FInfo.clear();
  FCodeLength = 0;
  FLevels.clear();
  FKeyField = nullptr;
  BuildGroups();
  FCodeLength = static_cast<Integer>(std::count_if(FMask.begin(), FMask.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
  LayOutMask();
  if (FInfo.size() > 1) FUsingKeys = true;
  if (FSource) FKeyField = FSource->FindField(FSource->KeyFieldNames());
  if (OnInitializeLevel)
    for (const auto& group : FInfo) OnInitializeLevel(this, group.get());
}

// Without a key field a view has one group: its code addresses records.
void TLevelView::BuildGroups() {
  if (!FSource) return;
  for (const AnsiString& name : SplitTrimmed(FFields)) {
    if (!FInfo.empty() && FSource->KeyFieldNames().empty()) break;
    if (TDataField* field = FSource->FindField(name)) {
      auto group = std::make_unique<TLevelGroup>();
      group->Field = field;
      FInfo.push_back(std::move(group));
    }
  }
}

void TLevelView::LayOutMask() {
  const std::vector<AnsiString> pieces = SplitTrimmed(FMask);
  Integer start = 1;
  for (size_t g = 0; g < FInfo.size() && g < pieces.size(); ++g) {
    Integer width = 0, length = 0;
    auto closeLevel = [&] {
      if (width > 0) FLevels.push_back(static_cast<Byte>(width));
      length += width;
      width = 0;
    };
    for (const char ch : pieces[g]) {
      if (ch == '#' || ch == '.')
        closeLevel();
      else
        ++width;
    }
    closeLevel();
    FInfo[g]->Start = static_cast<Byte>(start);
    FInfo[g]->Length = static_cast<Byte>(length);
    start += length;
  }
}

void TLevelView::ResetLevels(const AnsiString& indexFieldNames, const AnsiString& keyFieldNames) {
  if (!Assigned()) return;
  if (FStrCodeField)
    FSource->Relation()->AssignCompareSectors(
        [this](TSector* sector, const void* rec1, const void* rec2, bool down) {
          return CompareLetters(sector, rec1, rec2, down);
        });
  FSource->SetIndexFieldNames(indexFieldNames);
  FSource->SetKeyFieldNames(keyFieldNames);
  FKeyField = FSource->FindField(keyFieldNames);
}

void TLevelView::BeginRead() {
  if (FSource) FSource->BeginRead();
}

void TLevelView::EndRead() {
  if (FSource) FSource->EndRead();
}

bool TLevelView::BeginWrite() { return FSource && FSource->BeginWrite(); }

void TLevelView::EndWrite() {
  if (FSource) FSource->EndWrite();
}

void TLevelView::Notification(plat::TComponent* component, plat::TOperation operation) {
  TProjectComponent::Notification(component, operation);
  if (operation == plat::opRemove && component == FSource) {
    FSource = nullptr;
    ResetInfo();
  }
}

// ---- Helpers ----------------------------------------------------------------

bool TLevelView::Assigned() const { return FSource && FSource->Active() && !FInfo.empty(); }

Integer TLevelView::TotalWidth() const {
  Integer width = 0;
  for (const Byte w : FLevels) width += w;
  return width;
}

TLevelView::TLevelPlace TLevelView::LevelPlace(Integer level) const {
  TLevelPlace place{1, 0};
  for (Integer i = 0; i < level; ++i) place.Start += FLevels[static_cast<size_t>(i)];
  place.Width = FLevels[static_cast<size_t>(level)];
  return place;
}

bool TLevelView::LevelIsEmpty(const TStrCode& code, Integer level) const {
  const TLevelPlace place = LevelPlace(level);
  for (Integer p = place.Start; p < place.Start + place.Width && p <= StrCodeSize; ++p)
    if (code[static_cast<size_t>(p - 1)] != NullLevelChar) return false;
  return true;
}

Integer TLevelView::InnermostFilledLevel(const TStrCode& code) const {
  for (Integer level = LevelCount() - 1; level >= 0; --level)
    if (!LevelIsEmpty(code, level)) return level;
  return -1;
}

PLevelGroup TLevelView::GroupAt(Integer position) const {
  for (const auto& group : FInfo)
    if (position >= group->Start && position < group->Start + group->Length) return group.get();
  return nullptr;
}

TLevelGroup TLevelView::DefaultGroup() const {
  if (!FInfo.empty()) return *FInfo.front();
  TLevelGroup group;
  group.Start = 1;
  group.Length = static_cast<Byte>(std::min(TotalWidth(), StrCodeSize));
  return group;
}

TSector* TLevelView::SectorOf(const TDataField* field) const { return field ? field->Sector() : nullptr; }

Integer TLevelView::FieldValue(const TDataField* field, const void* buffer) const {
  TSector* sector = SectorOf(field);
  return sector && buffer ? sector->GetBufInteger(buffer) : 0;
}

AnsiString TLevelView::FieldText(const TDataField* field, const void* buffer) const {
  TSector* sector = SectorOf(field);
  return sector && buffer ? sector->GetBufString(buffer) : AnsiString();
}

// ---- Encoding and decoding group values -------------------------------------

void TLevelView::ReserveValue(PLevelGroup info, Integer& value, Integer direction) {
  if (!info) return;
  if (direction == -1) {
    if (OnReserveValue) OnReserveValue(this, info, value, direction);
    for (Integer i = 0; i < info->Reserved; ++i) value /= std::max<Integer>(info->Capacity, 1);
  } else if (direction == 1) {
    for (Integer i = 0; i < info->Reserved; ++i) value *= info->Capacity;
    if (OnReserveValue) OnReserveValue(this, info, value, direction);
  }
}

void TLevelView::EncodeLevelValue(PLevelGroup info, Integer value, Integer direction, void* buffer, TStrCode& code) {
  TLevelGroup fallback = DefaultGroup();
  PLevelGroup group = info ? info : (FInfo.empty() ? &fallback : FInfo.front().get());
  ReserveValue(group, value, direction);
  if (OnEncodeValue)
    OnEncodeValue(this, group, value, code, buffer);
  else
    EncodeValue(group, value, code, buffer);
}

Integer TLevelView::DecodeLevelValue(PLevelGroup info, const TStrCode& code, Integer direction, void* buffer) {
  TLevelGroup fallback = DefaultGroup();
  PLevelGroup group = info ? info : (FInfo.empty() ? &fallback : FInfo.front().get());
  Integer value = OnDecodeValue ? OnDecodeValue(this, group, code, buffer) : DecodeValue(group, code, buffer);
  ReserveValue(group, value, direction);
  return value;
}

void TLevelView::EncodeValue(PLevelGroup info, Integer value, TStrCode& code, void* buffer) {
  const TLevelGroup group = info ? *info : DefaultGroup();
  if (FStrCodeField)
    EncodeLetters(group, value, code, buffer);
  else
    EncodeDigits(group, value, code);
}

Integer TLevelView::DecodeValue(PLevelGroup info, const TStrCode& code, void* buffer) {
  const TLevelGroup group = info ? *info : DefaultGroup();
  return FStrCodeField ? DecodeLetters(group, code, buffer) : DecodeDigits(group, code);
}

void TLevelView::EncodeDigits(const TLevelGroup& group, Integer value, TStrCode& code) const {
  const uint32_t radix = std::max<Byte>(group.Capacity, 2);
  uint32_t rest = static_cast<uint32_t>(value);
  for (Integer i = group.Length - 1; i >= 0; --i) {
    const Integer pos = group.Start + i;
    if (pos >= 1 && pos <= StrCodeSize) code[static_cast<size_t>(pos - 1)] = static_cast<char>(NullLevelChar + rest % radix);
    rest /= radix;
  }
}

Integer TLevelView::DecodeDigits(const TLevelGroup& group, const TStrCode& code) const {
  int64_t sum = 0;
  for (Integer i = 0; i < group.Length; ++i) {
    const Integer pos = group.Start + i;
    if (pos < 1 || pos > StrCodeSize) break;
    const Integer digit = std::max(0, static_cast<Byte>(code[static_cast<size_t>(pos - 1)]) - static_cast<Byte>(NullLevelChar));
    sum = std::min(sum * group.Capacity + digit, MaxCodeValue);
  }
  return static_cast<Integer>(sum);
}

void TLevelView::EncodeLetters(const TLevelGroup& group, Integer value, TStrCode& code, const void* buffer) {
  AnsiString text;
  if (value < 0) {
    void* record = const_cast<void*>(buffer);
    if (record || GetNegativeKeyBuffer(value, record)) text = FieldText(FStrCodeField, record);
  } else if (value > 0 || !buffer) {
    text = std::to_string(value);
  } else {
    text = FieldText(FStrCodeField, buffer);
  }
  const size_t length = group.Length;
  if (text.size() > length) text.resize(length);
  text.insert(0, length - text.size(), '0');
  for (size_t i = 0; i < length && group.Start + i <= static_cast<size_t>(StrCodeSize); ++i)
    code[group.Start - 1 + i] = text[i];
}

Integer TLevelView::DecodeLetters(const TLevelGroup& group, const TStrCode& code, void* buffer) {
  AnsiString text;
  for (Integer i = 0; i < group.Length && group.Start + i <= StrCodeSize; ++i) {
    const char ch = code[static_cast<size_t>(group.Start - 1 + i)];
    if (ch == '\0') break;
    text += ch;
  }
  if (std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    int64_t value = 0;
    for (const char ch : text) value = std::min(value * 10 + (ch - '0'), MaxCodeValue + 1);
    if (value <= MaxCodeValue) return static_cast<Integer>(value);
  }
  Integer result = 0;
  const Integer key = KeyOfBuffer(buffer);
  if (buffer && key != 0) {
    result = -key;
  } else {
    result = -100;
    for (Integer i = 0; i < FSource->RecordCount(); ++i) {
      void* record = FSource->GetRecord(i);
      if (FieldText(FStrCodeField, record) != text) continue;
      const Integer found = KeyOfBuffer(record);
      result = found > 0 ? -found : found;
      break;
    }
  }
  if (buffer && SectorOf(FStrCodeField)) SectorOf(FStrCodeField)->SetBufString(buffer, text);
  return result;
}

bool TLevelView::GetNegativeKeyBuffer(Integer value, void*& buffer) {
  buffer = nullptr;
  if (!FSource || !FSource->Active()) return false;
  if (FSource->FindInt32KeyBuffer(-value, buffer) && FieldValue(FCodeField, buffer) == value) return true;
  if (FSource->FindInt32KeyBuffer(value, buffer)) return true;
  for (Integer i = 0; i < FSource->RecordCount(); ++i) {
    void* record = FSource->GetRecord(i);
    if (FieldValue(FCodeField, record) == value) {
      buffer = record;
      return true;
    }
  }
  buffer = nullptr;
  return false;
}

Integer TLevelView::CompareLetters(TSector* sector, const void* rec1, const void* rec2, bool down) {
  if (!FCodeField || sector != SectorOf(FCodeField)) return sector->CompareRecords(rec1, rec2, down);
  auto textOf = [this](const void* record) {
    const Integer code = FieldValue(FCodeField, record);
    AnsiString text = code > 0 ? std::to_string(code) : FieldText(FStrCodeField, record);
    if (static_cast<Integer>(text.size()) < FCodeLength) text.insert(0, FCodeLength - text.size(), '0');
    return text;
  };
  const Integer result = plat::AnsiCompareText(textOf(rec1), textOf(rec2));
  return down ? -result : result;
}

// ---- Records, keys and code strings -----------------------------------------

bool TLevelView::StrCodeOfBuffer(const void* buffer, TStrCode& code) {
  ClearStrCode(code);
  if (!buffer) return false;
  for (const auto& group : FInfo)
    EncodeLevelValue(group.get(), FieldValue(group->Field, buffer), -1, const_cast<void*>(buffer), code);
  return true;
}

bool TLevelView::GetStrCode(const void* buffer, TStrCode& code) {
  if (Assigned()) return StrCodeOfBuffer(buffer, code);
  ClearStrCode(code);
  return false;
}

void TLevelView::SetStrCode(void* buffer, const TStrCode& code) {
  if (!Assigned() || !buffer) return;
  for (const auto& group : FInfo) {
    const Integer value = DecodeLevelValue(group.get(), code, 1, buffer);
    if (TSector* sector = SectorOf(group->Field)) sector->SetBufInteger(buffer, value);
  }
}

void TLevelView::NullStrCode(TStrCode& code) {
  ClearStrCode(code);
  if (FInfo.empty()) {
    EncodeLevelValue(nullptr, 0, 0, nullptr, code);
    return;
  }
  for (const auto& group : FInfo) EncodeLevelValue(group.get(), 0, 0, nullptr, code);
}

bool TLevelView::InitSearchArray(TSearchArray& values, const TStrCode& code) {
  if (!Assigned()) return false;
  values.fill(0);
  for (size_t g = 0; g < FInfo.size() && g < values.size(); ++g)
    values[g] = DecodeLevelValue(FInfo[g].get(), code, 1, nullptr);
  return true;
}

void TLevelView::KeyToStrCode(Integer key, TStrCode& code, bool asCode, Integer extCode) {
  if (asCode || !FKeyField) {
    ClearStrCode(code);
    if (FInfo.empty()) {
      EncodeLevelValue(nullptr, key, -1, nullptr, code);
      return;
    }
    for (size_t g = 0; g < FInfo.size(); ++g)
      EncodeLevelValue(FInfo[g].get(), static_cast<Integer>(g) == extCode ? key : 0, -1, nullptr, code);
    return;
  }
  void* buffer = nullptr;
  if (Assigned() && FSource->FindInt32KeyBuffer(key, buffer))
    StrCodeOfBuffer(buffer, code);
  else
    NullStrCode(code);
}

Integer TLevelView::FindByCode(const TStrCode& code, void*& buffer) {
  buffer = nullptr;
  TRelation* relation = FSource->Relation();
  const Integer count = std::min<Integer>(GroupCount(), 8);
  if (ExternalComparing()) {
    TScratchRecord scratch(relation);
    InitCodeBuffer(scratch.Get(), code);
    return relation->FindOrderedData(scratch.Get(), buffer, count);
  }
  TSearchArray values{};
  InitSearchArray(values, code);
  return relation->FindInt32OrderedBuffer(std::span<const Integer>(values.data(), static_cast<size_t>(count)), buffer,
                                          count);
}

Integer TLevelView::StrCodeToKey(const TStrCode& code, bool asCode, Integer extCode) {
  if (IsNullStrCode(code)) return 0;
  if (asCode || !FKeyField) {
    if (FInfo.empty()) return DecodeLevelValue(nullptr, code, 0, nullptr);
    if (extCode < 0 || extCode >= GroupCount()) return 0;
    return DecodeLevelValue(FInfo[static_cast<size_t>(extCode)].get(), code, 1, nullptr);
  }
  if (!Assigned()) return 0;
  void* buffer = nullptr;
  return FindByCode(code, buffer) >= 0 ? KeyOfBuffer(buffer) : 0;
}

Integer TLevelView::KeyOfBuffer(const void* buffer) const { return buffer && FKeyField ? FieldValue(FKeyField, buffer) : 0; }

Integer TLevelView::KeyOfCode(Integer code) {
  void* buffer = nullptr;
  return FKeyField && GetBufferOfKey(code, buffer, true) ? KeyOfBuffer(buffer) : 0;
}

Integer TLevelView::CodeOfKey(Integer key) {
  void* buffer = nullptr;
  return GetBufferOfKey(key, buffer, false) ? FieldValue(FInfo.front()->Field, buffer) : 0;
}

bool TLevelView::GetBufferOfKey(Integer key, void*& buffer, bool asCode) {
  buffer = nullptr;
  if (!Assigned()) return false;
  bool found = false;
  if (FKeyField && !asCode) {
    found = FSource->FindInt32KeyBuffer(key, buffer);
  } else if (key < 0 && FStrCodeField) {
    found = GetNegativeKeyBuffer(key, buffer);
  } else if (ExternalComparing()) {
    found = GroupCount() == 1 ? FSource->FindOrderData({key}, buffer) : FSource->FindOrderData({key, 0}, buffer);
  } else if (GroupCount() == 1) {
    found = FSource->FindInt32OrderBuffer(key, buffer);
  } else {
    const Integer values[] = {key, 0};
    found = FSource->Relation()->FindInt32OrderedBuffer(values, buffer, 2) >= 0;
  }
  if (found && FSource->HasOption(dmoAutoFetch)) FSource->FetchRecord(buffer);
  return found;
}

Integer TLevelView::GetBufferOf(const TStrCode& code, void*& buffer) {
  buffer = nullptr;
  if (!Assigned() || IsNullStrCode(code)) return -1;
  return FindByCode(code, buffer);
}

bool TLevelView::IsExists(const TStrCode& code) {
  void* buffer = nullptr;
  return GetBufferOf(code, buffer) >= 0 && !IsEmptyLevel(buffer);
}

bool TLevelView::IsKeyExists(Integer key, bool asCode) {
  TStrCode code;
  KeyToStrCode(key, code, asCode, 0);
  return IsExists(code);
}

bool TLevelView::IsEmptyLevel(const void* buffer) const {
  if (!buffer) return true;
  return std::all_of(FInfo.begin(), FInfo.end(), [&](const auto& group) { return FieldValue(group->Field, buffer) == 0; });
}

// ---- Levels and parents -----------------------------------------------------

Integer TLevelView::TrueLevelOf(const TStrCode& code) const { return InnermostFilledLevel(code); }

Integer TLevelView::LevelOf(const TStrCode& code) {
  TStrCode current = code, ancestor;
  Integer count = 0;
  while (InnermostFilledLevel(current) >= 0) {
    TrueParentOf(current, ancestor);
    if (InnermostFilledLevel(ancestor) >= 0 && IsExists(ancestor)) ++count;
    current = ancestor;
  }
  return count;
}

Integer TLevelView::LevelOfKey(Integer key, bool asCode, bool real) {
  TStrCode code;
  KeyToStrCode(key, code, asCode, 0);
  return real ? TrueLevelOf(code) : LevelOf(code);
}

Integer TLevelView::LevelOfBuffer(const void* buffer, bool real) {
  if (!buffer) return 0;
  TStrCode code;
  StrCodeOfBuffer(buffer, code);
  return real ? TrueLevelOf(code) : LevelOf(code);
}

Integer TLevelView::LevelOfCode(Integer code) {
  TStrCode text;
  KeyToStrCode(code, text, true, 0);
  return TrueLevelOf(text);
}

void TLevelView::TrueParentOf(const TStrCode& code, TStrCode& parent) const {
  parent = code;
  const Integer level = InnermostFilledLevel(code);
  if (level < 0) return;
  const TLevelPlace place = LevelPlace(level);
  for (Integer p = place.Start; p < place.Start + place.Width && p <= StrCodeSize; ++p)
    parent[static_cast<size_t>(p - 1)] = NullLevelChar;
}

void TLevelView::ParentOf(const TStrCode& code, TStrCode& parent) {
  TStrCode current = code;
  while (InnermostFilledLevel(current) >= 0) {
    TrueParentOf(current, parent);
    if (IsExists(parent)) return;
    current = parent;
  }
  ClearStrCode(parent);
}

Integer TLevelView::ParentOfKey(Integer key, bool asCode) {
  TStrCode code, parent;
  KeyToStrCode(key, code, asCode, 0);
  ParentOf(code, parent);
  const Integer result = StrCodeToKey(parent, asCode, 0);
  return result == key ? 0 : result;
}

Integer TLevelView::ParentOfCode(Integer code) {
  TStrCode text, parent;
  KeyToStrCode(code, text, true, 0);
  TrueParentOf(text, parent);
  return StrCodeToKey(parent, true, 0);
}

Integer TLevelView::GetParentBuffer(const void* buffer, void*& parent) {
  parent = nullptr;
  if (!Assigned() || !buffer) return -1;
  TStrCode code, ancestor;
  StrCodeOfBuffer(buffer, code);
  ParentOf(code, ancestor);
  if (IsNullStrCode(ancestor)) return -1;
  return GetBufferOf(ancestor, parent);
}

void* TLevelView::ParentOfBuffer(const void* buffer) {
  void* parent = nullptr;
  return GetParentBuffer(buffer, parent) >= 0 ? parent : nullptr;
}

Integer TLevelView::ParentOfBuffer(const void* buffer, bool asCode) {
  void* parent = ParentOfBuffer(buffer);
  if (!parent) return 0;
  if (asCode) return FieldValue(FInfo.front()->Field, parent);
  return FKeyField ? KeyOfBuffer(parent) : 0;
}

Integer TLevelView::GetLevelVals(const TStrCode& code, Integer level) {
  if (level < 0 || level >= LevelCount()) return 0;
  const TLevelPlace place = LevelPlace(level);
  PLevelGroup holder = GroupAt(place.Start);
  TLevelGroup group = holder ? *holder : TLevelGroup{};
  group.Start = static_cast<Byte>(place.Start);
  group.Length = static_cast<Byte>(place.Width);
  return OnDecodeValue ? OnDecodeValue(this, &group, code, nullptr) : DecodeDigits(group, code);
}

void TLevelView::SetLevelVals(TStrCode& code, Integer level, Integer value) {
  if (level < 0 || level >= LevelCount()) return;
  const TLevelPlace place = LevelPlace(level);
  PLevelGroup holder = GroupAt(place.Start);
  TLevelGroup group = holder ? *holder : TLevelGroup{};
  group.Start = static_cast<Byte>(place.Start);
  group.Length = static_cast<Byte>(place.Width);
  if (OnEncodeValue)
    OnEncodeValue(this, &group, value, code, nullptr);
  else
    EncodeDigits(group, value, code);
}

Integer TLevelView::GetMaxLevelValue(Integer level) const {
  if (level < 0 || level >= LevelCount()) return 0;
  const TLevelPlace place = LevelPlace(level);
  PLevelGroup holder = GroupAt(place.Start);
  const int64_t radix = holder ? holder->Capacity : 10;
  int64_t power = 1;
  for (Integer i = 0; i < place.Width && power <= MaxCodeValue; ++i) power *= radix;
  return static_cast<Integer>(std::min(power - 1, MaxCodeValue));
}

}  // namespace qrv
