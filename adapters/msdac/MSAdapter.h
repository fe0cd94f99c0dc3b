// The SQL Server adapter of the library DBGate_MSDAC, which keeps its
// driver name so that existing configurations load. It reaches the server
// through ODBC (FreeTDS by default; "Driver" names another) and speaks the
// server's dialect: key generators as sequences seq_<name> or, with
// "UseSequence" = "NO", as tables GEN_<NAME> fed by the procedure
// GENIDFORTABLE; existence tests and lists through the system catalogue;
// the column types of generated DDL.
//
// Names formatted into statements pass MSIdentifier (letters, digits and
// "_", at most 100 characters); every other value is bound.
#pragma once
#include "DACAdapter.h"

#include <vector>

namespace dbgate {

enum TMSAuthentication : plat::Byte { auWindows, auServer };
enum TOLEDBProvider : plat::Byte { prAuto, prSQL, prNativeClient, prCompact };

// The longest name the dialect formats into a statement.
constexpr size_t MaxMSIdentifier = 100;
// Raises EDatabaseError unless ident is a plain name of at most
// MaxMSIdentifier characters.
const AnsiString& MSIdentifier(const AnsiString& ident);

// The column type of a field type in the server's DDL.
AnsiString MSFieldType(TFieldType FieldType, Integer FieldSize);

// The text of the procedure behind generator tables.
extern const char* const GenIdProcedure;

class TMSAdapter : public TDACAdapter {
 public:
  AnsiString GetParam(const AnsiString& Name) override;
  void SetParam(const AnsiString& Name, const AnsiString& Value) override;
  TCustomConnection* NewConnection() override;
  void SetupConnection(TCustomConnection* Connection) override;
  TDataSet* CreateQuery() override;
  WordBool ObjectExists(const AnsiString& Ident, Integer ObjType) override;
  WordBool GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) override;
  AnsiString GetDropColumn(const AnsiString& FieldName) override { return "drop column " + FieldName; }
  WordBool ResetSequence(const AnsiString& Ident, Integer Value) override;
  WordBool PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) override;
  NativeInt GenerateKey(const AnsiString& Ident, Integer Delta) override;
  AnsiString GetFieldType(TFieldType FieldType, Integer FieldSize) override;

  TMSAuthentication Authentication() const { return FAuthentication; }
  TOLEDBProvider Provider() const { return FProvider; }
  bool UseSequence() const { return FUseSequence; }

 protected:
  // Runs one statement of the dialect with values bound to its "?" markers
  // in order; with Rows, answers the first column of every row. The seam
  // where tests watch the dialect's statements.
  virtual std::vector<AnsiString> RunDialect(const AnsiString& SQL, const std::vector<AnsiString>& Values, bool Rows);

 private:
  bool HasRow(const AnsiString& SQL, const std::vector<AnsiString>& Values) {
    return !RunDialect(SQL, Values, true).empty();
  }

  AnsiString FDataBase;
  AnsiString FDriver = "FreeTDS";
  AnsiString FPort;
  TMSAuthentication FAuthentication = auServer;
  TOLEDBProvider FProvider = prSQL;
  bool FUseSequence = true;
};

}  // namespace dbgate
