// Tables of classifiers, subdivisions and account plans keep a tree in the
// digits of their code fields: 1.02.03 sits below 1.02, which sits below 1.
// TLevelView cuts those digits into levels by a mask ("0.00.00.00.00") and
// works with a 32-character code string made of all code fields side by
// side: it converts records to code strings and back, reads and writes the
// dotted text, and answers the tree questions (record of a node, parent,
// depth, index range of a subtree, first unused code below a node), and
// walks subtrees for a callback.
//
// Code strings compare as plain bytes, and every lookup goes through the
// source's ordered searches; only the lookups of letter codes scan. The
// view keeps no lock: callers bracket their use with BeginRead/EndRead.
#pragma once
#include "PrjObjects.h"
#include "SysTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TList;
}

namespace qrv {

class TDataManager;
class TDataField;
class TSector;
struct TText;
using PText = TText*;

using plat::AnsiString;
using plat::Byte;
using plat::Integer;
using plat::Pointer;

constexpr Integer StrCodeSize = 32;
// Only zero bytes: no code at all. Every digit "0": the root, which holds
// the whole tree.
using TStrCode = std::array<char, StrCodeSize>;
// One decoded value per group; at most eight groups take part in searches.
using TSearchArray = std::array<Integer, 8>;

// The character of digit 0; digit d is the character d places after it, so
// radixes above ten continue past "9".
extern char NullLevelChar;

// One code field and its place in the code string (positions from 1).
struct TLevelGroup {
  TDataField* Field = nullptr;
  Byte Start = 0;
  Byte Length = 0;
  Byte Capacity = 10;  // radix of the digits
  Byte Reserved = 0;   // low digits of the field value that are not code
  TDataField* StrField = nullptr;
};
using PLevelGroup = TLevelGroup*;

class TLevelView;
using TEncodeValueEvent =
    std::function<void(TLevelView* Sender, PLevelGroup Info, Integer Value, TStrCode& Code, void* Buffer)>;
using TDecodeValueEvent =
    std::function<Integer(TLevelView* Sender, PLevelGroup Info, const TStrCode& Code, void* Buffer)>;
using TGetNextValueEvent = std::function<Integer(TLevelView* Sender, PLevelGroup Info, Integer Value)>;
using TReserveValueEvent =
    std::function<void(TLevelView* Sender, PLevelGroup Info, Integer& Value, Integer Direction)>;
using TGetCodeTextEvent =
    std::function<void(TLevelView* Sender, const TStrCode& Code, bool DisplayText, PText Text)>;
using TSetCodeTextEvent =
    std::function<void(TLevelView* Sender, bool DisplayText, TStrCode& Code, PText Text)>;
using TInitializeLevelEvent = std::function<void(TLevelView* Sender, PLevelGroup Info)>;
using TCheckListItemProc = std::function<bool(Pointer Buffer, plat::TObject* Obj)>;

// Options of LookupItems.
enum : Integer {
  liSelf = 1,         // the item's own record first (its answer is ignored)
  liDescendants = 2,  // every descendant, not only the children
  liLeaves = 4,       // leaves only
  liIndexes = 0x20,   // record indexes in place of buffers
};

void ClearStrCode(TStrCode& code);
bool IsNullStrCode(const TStrCode& code);

class TLevelView : public TProjectComponent {
 public:
  explicit TLevelView(plat::TComponent* owner = nullptr);
  ~TLevelView() override;

  // ---- Settings; writing any of the first four rebuilds the groups ----
  TDataManager* Source() const { return FSource; }
  void SetSource(TDataManager* value);
  AnsiString Fields() const;
  void SetFields(const AnsiString& value);
  const AnsiString& Mask() const { return FMask; }
  void SetMask(const AnsiString& value);
  bool UsingKeys() const { return FUsingKeys; }
  void SetUsingKeys(bool value);
  AnsiString EditMask() const;
  Integer GroupCount() const { return static_cast<Integer>(FInfo.size()); }
  PLevelGroup GetGroup(Integer index) const { return FInfo[static_cast<size_t>(index)].get(); }
  Integer LevelCount() const { return static_cast<Integer>(FLevels.size()); }
  Integer CodeLength() const { return FCodeLength; }
  Integer MaxLevel() const { return LevelCount() - 1; }
  Integer GetMaxLevel() const { return MaxLevel(); }
  TDataField* KeyField() const { return FKeyField; }
  TDataField* CodeField() const { return FCodeField; }
  void SetCodeField(TDataField* value) { FCodeField = value; }
  TDataField* StrCodeField() const { return FStrCodeField; }
  void SetStrCodeField(TDataField* value) { FStrCodeField = value; }
  // Records are compared through buffers rather than integer values.
  virtual bool ExternalComparing() const { return FStrCodeField != nullptr; }

  TInitializeLevelEvent OnInitializeLevel;
  TEncodeValueEvent OnEncodeValue;
  TDecodeValueEvent OnDecodeValue;
  TGetCodeTextEvent OnGetCodeText;
  TSetCodeTextEvent OnSetCodeText;
  TGetNextValueEvent OnGetNextValue;
  TReserveValueEvent OnReserveValue;

  // ---- Setup and locking ----
  void ResetLevels(const AnsiString& indexFieldNames, const AnsiString& keyFieldNames);
  void BeginRead();
  void EndRead();
  bool BeginWrite();
  void EndWrite();
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

  // ---- Records, keys and code strings ----
  void EncodeValue(PLevelGroup info, Integer value, TStrCode& code, void* buffer);
  Integer DecodeValue(PLevelGroup info, const TStrCode& code, void* buffer);
  void ReserveValue(PLevelGroup info, Integer& value, Integer direction);
  bool StrCodeOfBuffer(const void* buffer, TStrCode& code);
  bool GetStrCode(const void* buffer, TStrCode& code);
  void SetStrCode(void* buffer, const TStrCode& code);
  void InitCodeBuffer(void* buffer, const TStrCode& code) { SetStrCode(buffer, code); }
  void NullStrCode(TStrCode& code);
  bool InitSearchArray(TSearchArray& values, const TStrCode& code);
  void KeyToStrCode(Integer key, TStrCode& code, bool asCode, Integer extCode);
  Integer StrCodeToKey(const TStrCode& code, bool asCode, Integer extCode);
  Integer KeyOfBuffer(const void* buffer) const;
  Integer KeyOfCode(Integer code);
  Integer CodeOfKey(Integer key);
  bool GetBufferOfKey(Integer key, void*& buffer, bool asCode);
  Integer GetBufferOf(const TStrCode& code, void*& buffer);
  bool IsExists(const TStrCode& code);
  bool IsKeyExists(Integer key, bool asCode);
  bool IsEmptyLevel(const void* buffer) const;

  // ---- Levels and parents ----
  Integer TrueLevelOf(const TStrCode& code) const;
  Integer LevelOf(const TStrCode& code);
  Integer LevelOfKey(Integer key, bool asCode, bool real);
  Integer LevelOfBuffer(const void* buffer, bool real);
  Integer LevelOfCode(Integer code);
  void TrueParentOf(const TStrCode& code, TStrCode& parent) const;
  void ParentOf(const TStrCode& code, TStrCode& parent);
  Integer ParentOfKey(Integer key, bool asCode);
  Integer ParentOfCode(Integer code);
  Integer GetParentBuffer(const void* buffer, void*& parent);
  void* ParentOfBuffer(const void* buffer);
  Integer ParentOfBuffer(const void* buffer, bool asCode);
  Integer GetLevelVals(const TStrCode& code, Integer level);
  void SetLevelVals(TStrCode& code, Integer level, Integer value);
  Integer GetMaxLevelValue(Integer level) const;

  // ---- Ranges and walks ----
  bool GetLevelRange(const TStrCode& code, Integer& firstIndex, Integer& lastIndex);
  bool GetRangeOfKey(Integer key, bool asCode, Integer& firstIndex, Integer& lastIndex);
  Integer GetCountOfKey(Integer key, bool asCode);
  Integer LastCodeOfKey(Integer key, bool asCode, Integer extCode);
  bool KeyBelongGroup(Integer key, Integer group, bool asCode);
  void LookupItems(Integer key, const TCheckListItemProc& checkProc, plat::TObject* info, Integer options,
                   bool asCode);
  void GetLevelBuffers(Integer key, plat::TList* buffers, Integer options, bool asCode);
  // The first free code below a parent (child) or beside a node; false
  // when the level has no free value left.
  bool GetNextCode(TStrCode& code, bool child);
  bool InitNewRecord(void* buffer, Integer key, bool child, bool asCode);

  // ---- Text forms ----
  bool StrCodeToText(const TStrCode& code, PText text, PLevelGroup info, bool formatted);
  bool TextToStrCode(PText text, TStrCode& code, bool checkSplitters);
  void StrCodeToDecimal(const TStrCode& code, PText text) const;
  void DecimalToStrCode(PText text, TStrCode& code) const;
  bool GetBufferText(const void* buffer, PText text, bool formatted);
  void SetBufferText(void* buffer, PText text, bool displayText);
  AnsiString GetText(const void* buffer);
  AnsiString GetDisplayText(const void* buffer);
  void SetText(void* buffer, const AnsiString& value);
  void SetDisplayText(void* buffer, const AnsiString& value);
  AnsiString GetCodeDecimalText(Integer code, bool formatted);

 private:
  struct TLevelPlace {
    Integer Start = 0;  // 1-based position of the level's first character
    Integer Width = 0;
  };

  bool Assigned() const;
  void ResetInfo();
  void BuildGroups();
  void LayOutMask();
  Integer TotalWidth() const;
  TLevelPlace LevelPlace(Integer level) const;
  bool LevelIsEmpty(const TStrCode& code, Integer level) const;
  Integer InnermostFilledLevel(const TStrCode& code) const;
  PLevelGroup GroupAt(Integer position) const;
  TLevelGroup DefaultGroup() const;
  TSector* SectorOf(const TDataField* field) const;
  Integer FieldValue(const TDataField* field, const void* buffer) const;
  AnsiString FieldText(const TDataField* field, const void* buffer) const;

  void EncodeLevelValue(PLevelGroup info, Integer value, Integer direction, void* buffer, TStrCode& code);
  Integer DecodeLevelValue(PLevelGroup info, const TStrCode& code, Integer direction, void* buffer);
  void EncodeDigits(const TLevelGroup& group, Integer value, TStrCode& code) const;
  Integer DecodeDigits(const TLevelGroup& group, const TStrCode& code) const;
  void EncodeLetters(const TLevelGroup& group, Integer value, TStrCode& code, const void* buffer);
  Integer DecodeLetters(const TLevelGroup& group, const TStrCode& code, void* buffer);
  bool GetNegativeKeyBuffer(Integer value, void*& buffer);
  Integer CompareLetters(TSector* sector, const void* rec1, const void* rec2, bool down);

  Integer FindByCode(const TStrCode& code, void*& buffer);
  void LastBound(const TStrCode& code, TStrCode& last) const;
  bool RangeBetween(const TStrCode& first, const TStrCode& last, Integer& firstIndex, Integer& lastIndex);
  bool IsLeaf(Integer index, Integer lastIndex);
  // The index of the last record of index's own subtree, at most lastIndex.
  Integer SubtreeEnd(Integer index, Integer lastIndex);

  TDataManager* FSource = nullptr;
  AnsiString FFields;
  AnsiString FMask;
  std::vector<std::unique_ptr<TLevelGroup>> FInfo;
  bool FUsingKeys = false;
  std::vector<Byte> FLevels;  // width of each level, all groups in order
  TDataField* FKeyField = nullptr;
  TDataField* FCodeField = nullptr;
  TDataField* FStrCodeField = nullptr;
  Integer FCodeLength = 0;
};

}  // namespace qrv
