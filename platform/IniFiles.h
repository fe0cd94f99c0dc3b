// Settings files in the Windows INI form with the rules of the Windows
// profile functions: section and key names compare without case, the first
// matching section and key win, blanks around names and values are dropped,
// one pair of surrounding quotes is removed from a value on reading, lines
// beginning with ";" are comments. Writing replaces a value in place and
// keeps every other line as it was; a missing file, section or key is
// created. Lines end in CR LF when written; LF alone is accepted.
#pragma once
#include "Objects.h"

#include <string_view>
#include <vector>

namespace plat {

// The lines of one settings file and the profile rules over them.
class TIniContent {
 public:
  void Parse(std::string_view text);
  AnsiString Text() const;

  bool ReadValue(std::string_view section, std::string_view key, AnsiString& value) const;
  // Answers whether the content changed.
  bool WriteValue(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);
  void SectionNames(std::vector<AnsiString>& names) const;
  void KeyNames(std::string_view section, std::vector<AnsiString>& names) const;
  // The section's key lines as name=value, the value as written (quotes kept).
  void KeyValues(std::string_view section, std::vector<AnsiString>& items) const;
  bool HasSection(std::string_view section) const;

 private:
  struct TRange {
    size_t Header = 0;  // index of the "[...]" line
    size_t End = 0;     // index of the next section's header or the end
  };
  bool FindSection(std::string_view section, TRange& range) const;
  // Index of the key's line in the section, or npos.
  size_t FindKey(const TRange& range, std::string_view key) const;

  AnsiString FBom;  // a UTF-8 byte-order mark at the start, kept as found
  std::vector<AnsiString> FLines;
};

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(AnsiString fileName) : FFileName(std::move(fileName)) {}
  const AnsiString& FileName() const { return FFileName; }

  virtual AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) = 0;
  virtual void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) = 0;
  virtual void ReadSection(const AnsiString& section, std::vector<AnsiString>& idents) = 0;
  virtual void ReadSections(std::vector<AnsiString>& sections) = 0;
  virtual void ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& items) = 0;
  virtual void EraseSection(const AnsiString& section) = 0;
  virtual void DeleteKey(const AnsiString& section, const AnsiString& ident) = 0;
  virtual void UpdateFile() = 0;

  // A decimal number; the default when the value is missing or not one.
  Integer ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def);
  void WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value);
  // Any number but 0 is true; written as "1" or "0".
  bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);
  void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);
  virtual bool SectionExists(const AnsiString& section);
  virtual bool ValueExists(const AnsiString& section, const AnsiString& ident);

 private:
  AnsiString FFileName;
};

// Reads the file anew for every read; every write is a read-modify-write of
// the whole file under an exclusive flock, written to a temporary file and
// renamed over the old one, so concurrent writers of other keys lose nothing
// and readers never see half a file.
class TIniFile : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;
  AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) override;
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;
  void ReadSection(const AnsiString& section, std::vector<AnsiString>& idents) override;
  void ReadSections(std::vector<AnsiString>& sections) override;
  void ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& items) override;
  void EraseSection(const AnsiString& section) override;
  void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
  void UpdateFile() override {}
  bool SectionExists(const AnsiString& section) override;

 private:
  TIniContent Load() const;
};

// Holds the file in memory from its creation; UpdateFile writes it back
// (under the same lock and rename as TIniFile).
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(AnsiString fileName);
  AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) override;
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) override;
  void ReadSection(const AnsiString& section, std::vector<AnsiString>& idents) override;
  void ReadSections(std::vector<AnsiString>& sections) override;
  void ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& items) override;
  void EraseSection(const AnsiString& section) override;
  void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
  void UpdateFile() override;
  bool SectionExists(const AnsiString& section) override { return FContent.HasSection(section); }

 private:
  TIniContent FContent;
};

}  // namespace plat
