// The descriptions of the classifiers (ClsCfgInfo): one row per classifier,
// kept in the order of the object types, each with the levels object that
// carries its table once the table is made.
//
// What stays true of a table of descriptions:
//  1. Rows are in ascending ObjType order, no object type twice; Find is a
//     binary search over that order.
//  2. A row's ID is given when the row is made and never changes or
//     repeats within the table.
//  3. A row's Levels is nil when the classifier has no table (no parameter
//     service, or a name or mask the module refused).
// The table keeps no lock: the module builds a new one apart and swaps it
// in under its write lock, and every reader holds its read lock.
#pragma once
#include "SysTypes.h"

#include <memory>
#include <string_view>
#include <vector>

namespace codebook {

using plat::AnsiString;
using plat::Integer;

// Option bits of a classifier, with the registry entry that sets each.
constexpr Integer coNameText = 0x1;          // "Расшифровка": kind 3 is the name
constexpr Integer coDescribed = 0x2;         // "Расшифровка": path name and description texts
constexpr Integer coDecoding = coNameText | coDescribed;
constexpr Integer coHidden = 0x4;            // "Скрытый": left out of menus and the classifier list
constexpr Integer coData = 0x8;              // "Данные": the table lives in the data database
constexpr Integer coAggregated = 0x10;       // "Укрупненный": every level is a value
constexpr Integer coParentName = 0x40;       // the parent's name before the item's own
constexpr Integer coSearch = 0x80;           // "Поиск": kept only
constexpr Integer coKey = 0x100;             // "Ключ": items are addressed by ID
constexpr Integer coConfirmAdd = 0x200;      // "Подтверждение добавления": kept only
constexpr Integer coCorrespondences = 0x400; // "Список соответствий": typed names offer a list
constexpr Integer coKeyEntry = coKey | coCorrespondences;
constexpr Integer coReadOnly = 0x800;        // "Только чтение"
constexpr Integer coFormatted = 0x1000;      // "Форматированный": codes shown by the mask
constexpr Integer coConfiguration = 0x2000;  // "Конфигурация": data table showing the configuration's rows
constexpr Integer coZeroFill = 0x4000;       // "Дополнять код нулями": kept only
constexpr Integer coCheckBook = 0x8000;      // "Проверка справочника": kept only
constexpr Integer coFullName = 0x10000;      // "Полное наименование": the table has FULLNAME

// Object types of classifiers defined in the registry: 23000 + "Номер".
// Script object types are 16-bit, so the number stays within 1..9767.
constexpr Integer RegistryTypeBase = 23000;
constexpr Integer MaxRegistryNumber = 32767 - RegistryTypeBase;

// What the registry may name, checked before it is used: a short name is
// an identifier (it names a registry folder and a script name), a table
// name a plain SQL name, a mask one that fits a 32-bit code.
bool IsClsShortName(const AnsiString& name);
bool IsClsTableName(const AnsiString& name);
bool IsClsMask(const AnsiString& mask);

// What a classifier is, as the descriptions hold it.
struct TClsDescription {
  Integer ObjType = 0;
  AnsiString Title;
  AnsiString ShortName;
  AnsiString TableName;
  double Ratio = 1.0;  // code multiplier of a copy from the configuration database
  AnsiString Mask;
  Integer Options = 0;
  Integer OnGetCodeText = 0;
  Integer OnSetCodeText = 0;
  Integer Version = 0;
  Integer HelpContext = 0;
  AnsiString UsedLetters;  // letters a code may hold besides digits

  bool Has(Integer option) const { return (Options & option) != 0; }
  bool Lettered() const { return !UsedLetters.empty(); }
};

class TClsLevels;
// Levels objects are shared: sessions' images, callers and the row hold
// them, and a rebuild of the descriptions never frees one still in use.
using TClsLevelsRef = std::shared_ptr<TClsLevels>;

struct TClsCfgRow {
  Integer ID = 0;
  TClsDescription Info;
  TClsLevelsRef Levels;
  bool Refused = false;  // its table name was refused: it never gets a table
};

class TClsCfgInfo {
 public:
  const std::vector<TClsCfgRow>& Rows() const { return FRows; }
  std::vector<TClsCfgRow>& Rows() { return FRows; }
  const TClsCfgRow* Find(Integer objType) const;
  TClsCfgRow* Find(Integer objType);
  // By short name or table name, letter case ignored; the first in order.
  const TClsCfgRow* FindShortName(std::string_view name) const;
  const TClsCfgRow* FindTable(std::string_view name) const;
  // The row of the object type, made in its place when missing.
  TClsCfgRow& Put(Integer objType);
  void Swap(TClsCfgInfo& other) noexcept;

 private:
  std::vector<TClsCfgRow> FRows;
  Integer FLastID = 0;
};

}  // namespace codebook
