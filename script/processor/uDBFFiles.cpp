// dBase III tables: the layout checks, the reader and the writer.
#include "uDBFFiles.h"

#include "Collation.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "Fields.h"
#include "StaticFields.h"
#include "Win1251.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace qrv {

const char* const DBFFormatError = "Неверный формат файла DBF";

namespace {

constexpr Integer HeaderSize = 32;
constexpr Integer DescriptorSize = 32;
constexpr Byte DescriptorsEnd = 0x0D;
constexpr Byte FileEnd = 0x1A;
constexpr Integer MaxRecordLength = 0xFFFF;
constexpr Integer MaxFieldWidth = 0xFF;

struct TDBFHeader {
  Byte Raw[HeaderSize] = {};
  Integer RecordCount() const {
    return static_cast<Integer>(static_cast<Cardinal>(Raw[4]) | static_cast<Cardinal>(Raw[5]) << 8 |
                                static_cast<Cardinal>(Raw[6]) << 16 | static_cast<Cardinal>(Raw[7]) << 24);
  }
  void SetRecordCount(Integer value) {
    for (Integer i = 0; i < 4; ++i) Raw[4 + i] = static_cast<Byte>(static_cast<Cardinal>(value) >> (8 * i));
  }
  Integer HeaderLength() const { return Raw[8] | Raw[9] << 8; }
  Integer RecordLength() const { return Raw[10] | Raw[11] << 8; }
  void SetLengths(Integer header, Integer record) {
    Raw[8] = static_cast<Byte>(header);
    Raw[9] = static_cast<Byte>(header >> 8);
    Raw[10] = static_cast<Byte>(record);
    Raw[11] = static_cast<Byte>(record >> 8);
  }
  Byte Driver() const { return Raw[29]; }
};

struct TDBFField {
  Byte Raw[DescriptorSize] = {};
  AnsiString Name;
  plat::TField* Field = nullptr;
  char Type() const { return static_cast<char>(Raw[11]); }
  Integer Width() const { return Raw[16]; }
  Integer Decimals() const { return Raw[17]; }
};

struct TDBFLayout {
  TDBFHeader Header;
  std::vector<TDBFField> Fields;
};

[[noreturn]] void RefuseFormat() { throw plat::Exception(DBFFormatError); }

bool IsOemDriver(Byte driver) { return driver == 0x26 || driver == 0x65 || driver == 0xC9; }

// Texts of other programs are told apart by the CP866 letters А..п, whose
// codes are box-drawing and rare punctuation in Windows-1251.
bool LooksOem(const AnsiString& text) {
  for (char c : text)
    if (static_cast<Byte>(c) >= 0x80 && static_cast<Byte>(c) <= 0xAF) return true;
  return false;
}

// A column name in DOS letters. Upper-case Windows letters (0xC0-0xDF) say
// otherwise unless the driver byte says DOS: the Windows 'Ё' (0xA8) lies
// among the DOS letters.
bool NameLooksOem(const AnsiString& name, Byte driver) {
  if (!LooksOem(name)) return false;
  if (IsOemDriver(driver)) return true;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<Byte>(c) >= 0xC0 && static_cast<Byte>(c) <= 0xDF; });
}

void FromOem(AnsiString& text) {
  if (!text.empty()) CP866ToWin1251(text.data());
}

AnsiString BytesUpToNul(const Byte* p, Integer count) {
  Integer n = 0;
  while (n < count && p[n] != 0) ++n;
  return AnsiString(reinterpret_cast<const char*>(p), n);
}

// Reads the header and the descriptors that follow it from the stream's
// position and checks them against the stream and the record length.
TDBFLayout ReadLayout(plat::TStream* stream) {
  TDBFLayout layout;
  const Int64 start = stream->Position();
  if (stream->Read(layout.Header.Raw, HeaderSize) != HeaderSize) RefuseFormat();
  const Integer headerLength = layout.Header.HeaderLength();
  if (headerLength < HeaderSize + 1 || start + headerLength > stream->Size()) RefuseFormat();
  const Integer count = (headerLength - HeaderSize) / DescriptorSize;
  Integer used = 1;
  for (Integer i = 0; i < count; ++i) {
    TDBFField f;
    if (stream->Read(f.Raw, DescriptorSize) != DescriptorSize) RefuseFormat();
    if (f.Raw[0] == DescriptorsEnd) break;
    f.Name = BytesUpToNul(f.Raw, 11);
    if (f.Name.empty()) continue;
    used += f.Width();
    layout.Fields.push_back(std::move(f));
  }
  const Integer recordLength = layout.Header.RecordLength();
  if (recordLength != 0 && used > recordLength) RefuseFormat();
  return layout;
}

// ---- reading

// Blanks the controls of a set for the time of a load, also when it fails.
class TControlsPause {
 public:
  explicit TControlsPause(plat::TDataSet* set) : FSet(set) { FSet->DisableControls(); }
  ~TControlsPause() { FSet->EnableControls(); }
  TControlsPause(const TControlsPause&) = delete;
  TControlsPause& operator=(const TControlsPause&) = delete;

 private:
  plat::TDataSet* FSet = nullptr;
};

plat::TField* MakeColumn(TStaticSet* set, const TDBFField& f, Integer flags) {
  switch (f.Type()) {
    case '0': return nullptr;
    case 'B':
    case 'F': return new TDoubleField(set);
    case 'D':
      if (flags & dbfIntDates) return new TInt32Field(set);
      return new plat::TDateTimeField(set);
    case 'I': return new TInt32Field(set);
    case 'T': return new plat::TDateTimeField(set);
    case 'N':
      if (f.Decimals() != 0 || f.Width() >= 10) return new TDoubleField(set);
      if (f.Width() < 5) return new TInt16Field(set);
      return new TInt32Field(set);
    default:
      if (f.Width() == 0) return nullptr;
      auto* field = new TAnsiStringField(set);
      field->SetSize(f.Width());
      return field;
  }
}

// The column name a MapFields entry gives the DBF field, else the field's
// own name; both sides are kept at 32 characters.
AnsiString ColumnName(TAnsiStrings* mapping, const AnsiString& fieldName) {
  for (Integer k = 0; mapping && k < mapping->Count(); ++k)
    if (plat::AnsiSameText(mapping->ValueFromIndex(k).substr(0, 32), fieldName.substr(0, 32)))
      return mapping->Names(k).substr(0, 32);
  return fieldName;
}

void DropColumns(TStaticSet* set) {
  std::vector<plat::TField*> own;
  for (plat::TField* f : *set->Fields())
    if (f->Owner() == set) own.push_back(f);
  for (plat::TField* f : own) plat::Free(f);
  set->Fields()->Clear();
  set->FieldDefs()->Clear();
}

void BuildColumns(TStaticSet* set, std::vector<TDBFField>& fields, Integer flags, Byte driver) {
  TAnsiStrings* mapping = set->GetInfoList("MapFields", 0);
  for (TDBFField& f : fields) {
    if (NameLooksOem(f.Name, driver)) FromOem(f.Name);
    f.Field = MakeColumn(set, f, flags);
    if (!f.Field) continue;
    const AnsiString name = ColumnName(mapping, f.Name);
    // Two columns of one name cannot open; the set is refused before.
    if (set->FindField(name)) {
      plat::Free(f.Field);
      RefuseFormat();
    }
    f.Field->SetFieldName(name);
    f.Field->SetDataSet(set);
  }
}

// A decimal number with "." and spaces around it; nothing else.
bool ParseNumber(const char* p, Integer width, double& value) {
  const char* first = p;
  const char* last = p + width;
  while (first < last && (*first == ' ' || *first == '\0')) ++first;
  while (last > first && (last[-1] == ' ' || last[-1] == '\0')) --last;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && std::isfinite(value);
}

Integer DigitsValue(const char* p, Integer count) {
  Integer value = 0;
  for (Integer i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

bool ParseDate(const char* p, Integer width, TDateTime& date) {
  if (width < 8) return false;
  const Integer year = DigitsValue(p, 4);
  const Integer month = DigitsValue(p + 4, 2);
  const Integer day = DigitsValue(p + 6, 2);
  if (year <= 0 || month < 1 || month > 12 || day < 1) return false;
  if (day > plat::DaysInAMonth(static_cast<Word>(year), static_cast<Word>(month))) return false;
  return plat::TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
}

Int64 LittleEndian(const Byte* p, Integer count) {
  uint64_t value = 0;
  for (Integer i = 0; i < count; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<Int64>(value);
}

// "N" fields leave a zero unset, "F" fields keep it.
void SetNumber(plat::TField* field, const TDBFField& f, const char* p, bool keepZero) {
  double value = 0;
  if (!ParseNumber(p, f.Width(), value) || (value == 0 && !keepZero)) return;
  if (dynamic_cast<TDoubleField*>(field)) {
    field->SetAsFloat(value);
  } else if (std::fabs(value) <= std::numeric_limits<Integer>::max()) {
    field->SetAsInteger(static_cast<Integer>(value));
  }
}

void SetText(plat::TField* field, const TDBFField& f, const char* p, bool fromOem, bool sniffOem) {
  Integer n = f.Width();
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  if (n == 0) return;
  AnsiString text(p, n);
  if (fromOem || (sniffOem && LooksOem(text))) FromOem(text);
  field->SetAsString(text);
}

// Days from 4713 BC to 1899-12-30, the zero of the date-time values.
constexpr Int64 JulianDayOfZero = 2415019;
// Julian day numbers of 1 January of the year 1 and 31 December 9999: the
// dates a column can hold.
constexpr Int64 FirstJulianDay = 1721426;
constexpr Int64 LastJulianDay = 5373484;

void SetField(const TDBFField& f, const Byte* bytes, Integer flags, bool sniffOem) {
  plat::TField* field = f.Field;
  const char* p = reinterpret_cast<const char*>(bytes);
  switch (f.Type()) {
    case 'B': {
      Byte raw[8] = {};
      std::memcpy(raw, bytes, static_cast<size_t>(std::min(8, f.Width())));
      double value = 0;
      std::memcpy(&value, raw, sizeof value);
      if (value != 0) field->SetAsFloat(value);
      return;
    }
    case 'F': SetNumber(field, f, p, true); return;
    case 'N': SetNumber(field, f, p, false); return;
    case 'I': {
      const auto value = static_cast<Integer>(static_cast<uint32_t>(LittleEndian(bytes, std::min(4, f.Width()))));
      if (value != 0) field->SetAsInteger(value);
      return;
    }
    case 'D': {
      TDateTime date = 0;
      if (!ParseDate(p, f.Width(), date)) return;
      if (flags & dbfIntDates)
        field->SetAsInteger(DateToIntDate(date));
      else
        field->SetAsDateTime(date);
      return;
    }
    case 'T': {
      if (f.Width() != 8) return;
      const auto day = static_cast<Int64>(static_cast<uint32_t>(LittleEndian(bytes, 4)));
      if (day >= FirstJulianDay && day <= LastJulianDay)
        field->SetAsDateTime(static_cast<TDateTime>(day - JulianDayOfZero));
      return;
    }
    default: SetText(field, f, p, (flags & dbfFromOem) != 0, sniffOem); return;
  }
}

void AppendRecord(TStaticSet* set, const std::vector<TDBFField>& fields, const Byte* record, Integer flags,
                  bool sniffOem) {
  set->Append();
  Integer offset = 1;
  for (const TDBFField& f : fields) {
    if (f.Field) SetField(f, record + offset, flags, sniffOem);
    offset += f.Width();
  }
  set->Post();
}

void ReadRecords(TStaticSet* set, plat::TStream* stream, const TDBFLayout& layout, Integer flags,
                 const TDBFRecordEvent& onRecord) {
  const Integer length = layout.Header.RecordLength();
  Byte driver = layout.Header.Driver();
  if (flags & dbfNoDriver)
    driver = 0;
  else if (!(flags & dbfIgnoreDriver) && IsOemDriver(driver))
    flags |= dbfFromOem;
  const bool sniffOem = driver == 0;
  const Integer count = layout.Header.RecordCount();
  std::vector<Byte> record(static_cast<size_t>(length));
  for (Integer recNo = 1; recNo <= count; ++recNo) {
    // Records lie end to end: once one is short, all the later ones are too.
    if (stream->Size() - stream->Position() < length) break;
    stream->ReadBuffer(record.data(), length);
    if (record[0] == '*') continue;
    if (onRecord)
      onRecord(set, record.data(), recNo, count);
    else
      AppendRecord(set, layout.Fields, record.data(), flags, sniffOem);
  }
}

// ---- writing

struct TWriterColumn {
  char Type = 0;
  Integer Width = 0;
  Integer Decimals = 0;
};

Integer FloatPrecision(plat::TDataSet* dataSet, plat::TField* field) {
  for (Integer i = 0; i < dataSet->FieldDefs()->Count(); ++i) {
    plat::TFieldDef* def = dataSet->FieldDefs()->Items(i);
    if (def->Precision() > 0 && plat::AnsiSameText(def->Name(), field->FieldName())) return def->Precision();
  }
  return 15;
}

// The DBF form of a column; Type 0 for classes the format does not take.
TWriterColumn WriterColumn(plat::TDataSet* dataSet, plat::TField* field) {
  if (dynamic_cast<plat::TStringField*>(field)) return {'C', field->Size(), 0};
  if (dynamic_cast<plat::TLargeintField*>(field)) return {};
  if (dynamic_cast<plat::TIntegerField*>(field)) return {'N', 11, 0};
  if (dynamic_cast<plat::TFloatField*>(field)) return {'N', 18, FloatPrecision(dataSet, field)};
  if (dynamic_cast<plat::TTimeField*>(field)) return {};
  if (dynamic_cast<plat::TDateTimeField*>(field)) return {'D', 8, 0};
  if (dynamic_cast<plat::TBooleanField*>(field)) return {'L', 1, 0};
  return {};
}

AnsiString DescriptorName(const AnsiString& columnName) {
  AnsiString name = columnName.substr(0, 10);
  Win1251Upper(name.data());
  return name;
}

// Column names that agree in their first ten characters would come out
// as one name, and such a file cannot be read back: a later one ends in a
// number instead.
AnsiString UniqueDescriptorName(const AnsiString& columnName, const std::vector<TDBFField>& fields) {
  const auto taken = [&fields](const AnsiString& name) {
    for (const TDBFField& f : fields)
      if (f.Name == name) return true;
    return false;
  };
  const AnsiString name = DescriptorName(columnName);
  AnsiString unique = name;
  for (Integer n = 1; taken(unique); ++n) {
    const AnsiString suffix = std::to_string(n);
    unique = name.substr(0, 10 - suffix.size()) + suffix;
  }
  return unique;
}

TDBFLayout NewLayout(plat::TDataSet* dataSet) {
  TDBFLayout layout;
  layout.Header.Raw[0] = 0x03;
  Integer recordLength = 1;
  for (plat::TField* field : *dataSet->Fields()) {
    const TWriterColumn column = WriterColumn(dataSet, field);
    if (!column.Type) continue;
    if (column.Width > MaxFieldWidth)
      throw plat::Exception("Поле \"" + field->FieldName() + "\" шире 255 байт и не помещается в файл DBF");
    TDBFField f;
    f.Name = UniqueDescriptorName(field->FieldName(), layout.Fields);
    std::memcpy(f.Raw, f.Name.data(), f.Name.size());
    f.Raw[11] = static_cast<Byte>(column.Type);
    f.Raw[16] = static_cast<Byte>(column.Width);
    f.Raw[17] = static_cast<Byte>(column.Decimals);
    f.Field = field;
    recordLength += column.Width;
    layout.Fields.push_back(std::move(f));
  }
  if (recordLength > MaxRecordLength) throw plat::Exception("Запись длиннее 65535 байт не помещается в файл DBF");
  layout.Header.SetLengths(DescriptorSize * static_cast<Integer>(layout.Fields.size()) + HeaderSize + 1,
                           recordLength);
  return layout;
}

AnsiString FormatDouble(const char* format, Integer decimals, double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, decimals, value);
  return buffer;
}

// A number text too long for its field loses decimals, rounded, until it
// fits; cutting the text would write another number, so a whole part wider
// than the field is refused.
AnsiString FitNumber(const TDBFField& f, AnsiString text, double value) {
  const auto width = static_cast<size_t>(f.Width());
  for (Integer d = (f.Type() == 'N' ? f.Decimals() : 16) - 1; text.size() > width && d >= 0; --d)
    text = FormatDouble("%.*f", d, value);
  if (text.size() > width)
    throw plat::Exception("Число " + FormatDouble("%.*g", 15, value) + " не помещается в поле \"" + f.Name +
                          "\" файла DBF шириной " + std::to_string(width));
  return text;
}

AnsiString FieldText(const TDBFField& f, plat::TField* field) {
  if (!field || field->IsNull()) return AnsiString();
  switch (f.Type()) {
    case 'C': return field->AsString();
    case 'D': {
      Word y = 0, m = 0, d = 0;
      plat::DecodeDate(field->AsDateTime(), y, m, d);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", unsigned{y}, unsigned{m}, unsigned{d});
      return buffer;
    }
    case 'F': {
      AnsiString text = FormatDouble("%.*g", 15, field->AsFloat());
      if (text.size() > 18) text = FormatDouble("%.*e", 6, field->AsFloat());
      return text.size() > static_cast<size_t>(f.Width()) ? FitNumber(f, text, field->AsFloat()) : text;
    }
    case 'L': return field->AsBoolean() ? "Y" : "N";
    case 'N': return FitNumber(f, FormatDouble("%.*f", f.Decimals(), field->AsFloat()), field->AsFloat());
    default: return AnsiString();
  }
}

void PutField(Byte* at, const TDBFField& f, AnsiString text, Integer flags) {
  const auto width = static_cast<size_t>(f.Width());
  if (text.size() < width) {
    if (f.Type() == 'C')
      text.append(width - text.size(), ' ');
    else
      text.insert(0, width - text.size(), ' ');
  }
  if (flags & dbfToOem) Win1251ToCP866(text.data());
  std::memcpy(at, text.data(), std::min(width, text.size()));
}

// Every record made before anything is written: a value the format
// refuses must leave the stream (a template above all) as it was.
std::vector<Byte> MakeRecords(plat::TDataSet* dataSet, const TDBFLayout& layout, Integer flags) {
  const auto length = static_cast<size_t>(layout.Header.RecordLength());
  std::vector<Byte> records;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
    const size_t at = records.size();
    records.resize(at + length, Byte{0});
    records[at] = ' ';
    size_t offset = at + 1;
    for (const TDBFField& f : layout.Fields) {
      plat::TField* field = f.Field ? f.Field : dataSet->FindField(f.Name);
      PutField(records.data() + offset, f, FieldText(f, field), flags);
      offset += static_cast<size_t>(f.Width());
    }
  }
  return records;
}

void StampHeader(TDBFHeader& header, plat::TDataSet* dataSet, TDateTime today) {
  Word y = 0, m = 0, d = 0;
  plat::DecodeDate(today, y, m, d);
  header.Raw[1] = static_cast<Byte>((y - 1900) & 0xFF);
  header.Raw[2] = static_cast<Byte>(m);
  header.Raw[3] = static_cast<Byte>(d);
  header.SetRecordCount(dataSet->RecordCount());
}

}  // namespace

void LoadDBFToStaticSet(TStaticSet* Set, plat::TStream* Stream, Integer Flags, const TDBFRecordEvent& OnRecord) {
  if (!Set || !Stream) return;
  TControlsPause pause(Set);
  Set->Close();
  DropColumns(Set);
  try {
    const Int64 start = Stream->Position();
    TDBFLayout layout = ReadLayout(Stream);
    BuildColumns(Set, layout.Fields, Flags, layout.Header.Driver());
    Set->Open();
    Stream->SetPosition(start + layout.Header.HeaderLength());
    if (layout.Header.RecordLength() == 0) return;
    ReadRecords(Set, Stream, layout, Flags, OnRecord);
    Set->Refresh();
  } catch (...) {
    // Whatever fails, no half-read table is left behind.
    Set->Close();
    DropColumns(Set);
    throw;
  }
}

void SaveDataSetToDBF(plat::TDataSet* DataSet, plat::TStream* Stream, Integer Flags) {
  if (!DataSet || !Stream) return;
  const TDateTime today = plat::Date();
  TDBFLayout layout;
  Int64 start = Stream->Position();
  if (Flags & dbfTemplate) {
    if (Stream->Size() - start < HeaderSize) {
      Stream->WriteBuffer(&FileEnd, 1);
      return;
    }
    layout = ReadLayout(Stream);
    if (layout.Header.RecordLength() == 0) RefuseFormat();
  } else {
    layout = NewLayout(DataSet);
  }
  StampHeader(layout.Header, DataSet, today);
  if (IsOemDriver(layout.Header.Driver())) Flags |= dbfToOem;
  const std::vector<Byte> records = MakeRecords(DataSet, layout, Flags);
  if (Flags & dbfTemplate) Stream->SetSize(start + layout.Header.HeaderLength());
  Stream->SetPosition(start);
  Stream->WriteBuffer(layout.Header.Raw, HeaderSize);
  for (const TDBFField& f : layout.Fields) Stream->WriteBuffer(f.Raw, DescriptorSize);
  Stream->WriteBuffer(&DescriptorsEnd, 1);
  Stream->SetPosition(start + layout.Header.HeaderLength());
  if (!records.empty()) Stream->WriteBuffer(records.data(), static_cast<Integer>(records.size()));
  Stream->WriteBuffer(&FileEnd, 1);
}

}  // namespace qrv
