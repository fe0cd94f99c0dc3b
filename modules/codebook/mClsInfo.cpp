// The descriptions of the classifiers: the twelve built-in ones, then those
// of the folder "Конфигурация\Классификаторы" of the configuration registry
// and of the system registry, each sub-folder one classifier named by the
// folder. A registry classifier with a built-in short name edits that row.
//
// What comes from the registry is checked before it is used: a short name
// must be an identifier, a table name a plain SQL name (it is formatted
// into the table's statements), a number must give a 16-bit object type
// no other classifier has, a mask must fit a 32-bit code. What fails is
// left out with one log line.
#include "mClassifiers.h"

#include "CfgRegistry.h"
#include "IdentNames.h"
#include "Library.h"
#include "RegistryX.h"

#include <array>

namespace codebook {

namespace {

struct TBuiltIn {
  Integer ObjType;
  const char* ShortName;
  const char* Title;
  const char* Mask;
  const char* TableName;
  Integer Options;
};

// In the order they are written (the descriptions keep object type order).
constexpr TBuiltIn BuiltIns[] = {
    {2450, "КЭСР", "Бюджетная классификация\\Экономическая классификация расходов", "0.0.00.0.0", "KESR", 0},
    {2460, "КФСР", "Бюджетная классификация\\Функциональная классификация расходов", "00.00", "KFSR", 0},
    {2500, "КВР", "Бюджетная классификация\\Виды расходов", "000", "KVR", 0},
    {2461, "КВСР", "Бюджетная классификация\\Ведомственные статьи расходов", "000", "KVSR", 0},
    {2462, "КЦСР", "Бюджетная классификация\\Целевые статьи расходов", "0000", "KCSR", 0},
    {2463, "ИсточникФинансирования", "Бюджетная классификация\\Источники финансирования", "000",
     "SourceOfFinancing", 0},
    {2464, "КатегорияДолжностей", "Персонал и кадры\\Категории государственных должностей", "00.00.00",
     "AppointmentCategories", 0},
    {2465, "КатегорияПерсонала", "Персонал и кадры\\Категории персонала", "00.00", "PersonCategories", 0},
    {2466, "ДвижениеФондов", "Хозяйственный учет\\Движение фондов", "000", "MovementOfFunds", 0},
    {2467, "ТипСредств", "Прочие классификаторы\\Типы денежных средств", "0.0.00", "MediaTypes", coDecoding},
    {2799, "Должности", "Персонал и кадры\\Должности сотрудников", "00.00.00.000", "Positions",
     coDescribed | coData | coKey | coCorrespondences},
    {2315, "ТипОрганизации", "Прочие классификаторы\\Типы организаций", "00.00.00", "OrgClassTypes", coDecoding},
};

// The registry's switches, in the order they are read, and their bits.
struct TFlagEntry {
  const char* Name;
  Integer Bits;
};
constexpr TFlagEntry FlagEntries[] = {
    {"Данные", coData},
    {"Расшифровка", coDecoding},
    {"Укрупненный", coAggregated},
    {"Скрытый", coHidden},
    {"Поиск", coSearch},
    {"Ключ", coKeyEntry},
    {"Только чтение", coReadOnly},
    {"Подтверждение добавления", coConfirmAdd},
    {"Форматированный", coFormatted},
    {"Конфигурация", coConfiguration},
    {"Дополнять код нулями", coZeroFill},
    {"Проверка справочника", coCheckBook},
    {"Полное наименование", coFullName},
    {"Список соответствий", coCorrespondences},
};

// Widths the descriptions keep: a short name names the classifier in
// scripts and registry paths; titles and letters are cut to their width.
constexpr size_t MaxShortName = 32;
constexpr size_t MaxTitle = 96;
constexpr size_t MaxLetters = 128;
// A mask is at most 16 characters and spells at most 9 digits, so that
// every code it can spell fits a 32-bit code.
constexpr size_t MaxMask = 16;
constexpr Integer MaxMaskDigits = 9;
// Table names are formatted into DDL and statements: the configuration
// query manager's rule for such names (ASCII letters, digits, "_").
constexpr size_t MaxTableName = 63;

void LogRefused(const AnsiString& text) { plat::WriteLogInfo("codebook", text, 1, 0); }

bool IsIdentChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;
}

bool IsShortName(const AnsiString& name) {
  if (name.empty() || name.size() > MaxShortName) return false;
  for (const char c : name)
    if (!IsIdentChar(c)) return false;
  return true;
}

bool IsTableName(const AnsiString& name) {
  if (name.empty() || name.size() > MaxTableName) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsMask(const AnsiString& mask) {
  if (mask.size() > MaxMask) return false;
  Integer digits = 0;
  for (const char c : mask) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c != '.' && c != '#')
      return false;
  }
  return digits <= MaxMaskDigits;
}

AnsiString Cut(const AnsiString& text, size_t width) { return text.size() > width ? text.substr(0, width) : text; }

// The row of a description: given texts replace the row's, an empty table
// name becomes the short name made a field name, a ratio of 0 is 1.
void SetClsCfgInfo(TClsCfgInfo& info, const TClsDescription& d) {
  TClsCfgRow& row = info.Put(d.ObjType);
  TClsDescription& r = row.Info;
  if (!d.ShortName.empty()) r.ShortName = d.ShortName;
  if (!d.Title.empty()) r.Title = Cut(d.Title, MaxTitle);
  if (!d.Mask.empty()) r.Mask = d.Mask;
  r.TableName = d.TableName.empty() ? qrv::CheckFieldName(r.ShortName) : d.TableName;
  r.Ratio = d.Ratio != 0 ? d.Ratio : 1.0;
  r.Options = d.Options;
  r.OnGetCodeText = d.OnGetCodeText;
  r.OnSetCodeText = d.OnSetCodeText;
  r.Version = d.Version;
  r.HelpContext = d.HelpContext;
  r.UsedLetters = Cut(d.UsedLetters, MaxLetters);
  row.Refused = !IsTableName(r.TableName);
  if (row.Refused)
    LogRefused("Classifier \"" + r.ShortName + "\" has no table: table name \"" + Cut(r.TableName, MaxTableName) +
               "\" refused");
}

}  // namespace

bool IsClsShortName(const AnsiString& name) { return IsShortName(name); }
bool IsClsTableName(const AnsiString& name) { return IsTableName(name); }
bool IsClsMask(const AnsiString& mask) { return IsMask(mask); }

void TpmClassifiers::BuildDescriptions(TClsCfgInfo& info) {
  for (const TBuiltIn& b : BuiltIns) {
    TClsDescription d;
    d.ObjType = b.ObjType;
    d.ShortName = b.ShortName;
    d.Title = b.Title;
    d.Mask = b.Mask;
    d.TableName = b.TableName;
    d.Options = b.Options;
    SetClsCfgInfo(info, d);
  }
  ReadRegistry(info, qrv::IConfigRegistry::IID, 0);
  ReadRegistry(info, qrv::ISystemRegistry::IID, coData);
}

void TpmClassifiers::ReadRegistry(TClsCfgInfo& info, const plat::TGUID& registry, Integer flag) {
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(ClassifiersPath, registry) || !helper.CurrentNode()->Exists()) return;
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  for (Integer i = 0; i < names.Count(); ++i) {
    const AnsiString name = names.Strings(i);
    if (!IsShortName(name)) {
      LogRefused("Classifier folder \"" + Cut(name, MaxTableName) + "\" skipped: not an identifier");
      continue;
    }
    qrv::TRegistryHelper folder(Project());
    if (folder.OpenPath(AnsiString(ClassifiersPath) + "\\" + name, registry) && folder.CurrentNode()->Exists())
      ReadClassifier(info, folder, name, flag);
  }
}

// The folder's entry names are read once; only entries it has are read.
void TpmClassifiers::ReadClassifier(TClsCfgInfo& info, qrv::TRegistryHelper& helper, const AnsiString& name,
                                    Integer flag) {
  qrv::TAnsiStrings entries;
  entries.SetText(helper.CurrentNode()->EntryNames());
  auto has = [&](const char* entry) { return entries.IndexOf(entry) >= 0; };
  auto integer = [&](const char* entry) { return has(entry) ? helper.ReadInteger(entry) : 0; };
  TClsDescription d;
  if (const TClsCfgRow* row = info.FindShortName(name)) {
    d = row->Info;
  } else {
    const Integer number = integer("Номер");
    if (number < 1 || number > MaxRegistryNumber) {
      LogRefused("Classifier \"" + name + "\" skipped: number " + std::to_string(number) + " outside 1.." +
                 std::to_string(MaxRegistryNumber));
      return;
    }
    d.ObjType = RegistryTypeBase + number;
    if (const TClsCfgRow* taken = info.Find(d.ObjType)) {
      LogRefused("Classifier \"" + name + "\" skipped: number " + std::to_string(number) + " belongs to \"" +
                 taken->Info.ShortName + "\"");
      return;
    }
    d.ShortName = name;
    d.Ratio = 0;
  }
  d.Options |= flag;
  for (const TFlagEntry& entry : FlagEntries) {
    if (!has(entry.Name)) continue;
    if (helper.ReadBoolean(entry.Name))
      d.Options |= entry.Bits;
    else
      d.Options &= ~entry.Bits;
  }
  auto take = [&](const char* entry, AnsiString& value) {
    const AnsiString text = has(entry) ? helper.ReadString(entry) : AnsiString();
    if (!text.empty()) value = text;
  };
  take("Наименование", d.Title);
  take("Таблица", d.TableName);
  take("Используемые буквы", d.UsedLetters);
  const AnsiString mask = has("Маска") ? helper.ReadString("Маска") : AnsiString();
  if (!IsMask(mask))
    LogRefused("Classifier \"" + name + "\": mask \"" + Cut(mask, MaxMask) + "...\" refused, " +
               (d.Mask.empty() ? AnsiString("no mask") : "\"" + d.Mask + "\"") + " kept");
  else if (!mask.empty())
    d.Mask = mask;
  const double ratio = has("Коэффициент") ? helper.ReadFloat("Коэффициент") : 0;
  if (ratio != 0) d.Ratio = ratio;
  if (has("Текст кода")) d.OnGetCodeText = helper.ReadInteger("Текст кода");
  if (has("Значение кода")) d.OnSetCodeText = helper.ReadInteger("Значение кода");
  d.Version = integer("Версия");
  d.HelpContext = integer("Контекст справки");
  SetClsCfgInfo(info, d);
}

}  // namespace codebook
