/*
 * Speaks the SQL Server dialect for catalogue tests, key generators and column types. Its
 * statements go through RunDialect, which runs each on a fresh query and returns the first column
 * as text; existence tests only ask whether a row came back. Generators have two forms, sequences
 * or identity tables with a helper procedure, and FUseSequence picks the form in each generator
 * method. PrepareGenerator has to create a generator before GenerateKey can draw from it.
 * Identifiers are joined into statement text only after MSIdentifier has accepted them, since they
 * cannot be bound.
 */
#include "MSAdapter.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "ServerQuery.h"
#include "AnsiStrings.h"

namespace dbgate {

TDataBaseAdapter* NewAdapter() { return plat::Construct<TMSAdapter>(); }

// Inserting a row makes the identity column count on; the row is found again by the session's own
// @@SPID, so concurrent sessions read their own keys. Deleting the row keeps the table small and
// does not set the identity back. The table name is joined into dynamic SQL, so GenerateKey checks
// the identifier before it passes the name.
const char* const GenIdProcedure =
    "CREATE PROCEDURE GENIDFORTABLE(@TABNAME varchar(50))\r\n"
    "AS declare @TmpSQL varchar(100) \r\n"
    "declare @TmpSPID varchar(50)\r\n"
    "set nocount on\r\n"
    "set @TmpSPID = @@SPID \r\n"
    "set @TmpSQL = 'Insert Into ' + @TABNAME + '(SPID) values (' + @TmpSPID + ')'\r\n"
    "EXEC(@TmpSQL)\r\n"
    "set @TmpSQL = 'SELECT id FROM ' + @TABNAME + ' Where SPID = ' + @TmpSPID\r\n"
    "EXEC(@TmpSQL)\r\n"
    "set @TmpSQL = 'Delete From ' + @TABNAME + ' Where SPID = ' + @TmpSPID\r\n"
    "EXEC(@TmpSQL)";

// Accepts ASCII letters, digits and "_", with no digit in front: "BOOK_2" passes, while "2BOOK",
// "A-B" and the empty string raise. The result is the very reference passed in, so it must not
// outlive the argument.
const AnsiString& MSIdentifier(const AnsiString& ident) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  bool valid = !ident.empty() && ident.size() <= MaxMSIdentifier && letter(ident[0]);
  for (char c : ident) valid = valid && (letter(c) || (c >= '0' && c <= '9'));
  if (!valid) plat::DatabaseErrorFmt("Invalid identifier '%s'", ident);
  return ident;
}

namespace {

// Longest VarChar the server takes with a length; longer ones are "max".
constexpr Integer kMaxVarChar = 8000;

AnsiString Upper(const AnsiString& s) { return plat::AnsiUpperCase(s); }

}  // namespace

// Chooses by type first and by size only for text. A string of 8000 gives VarChar(8000), while
// 8001 or 0 gives varchar(max). Only the auto-increment type is NOT NULL.
AnsiString MSFieldType(TFieldType FieldType, Integer FieldSize) {
  switch (FieldType) {
    case plat::ftSmallint: case plat::ftWord: case plat::ftBoolean: return "smallint NULL";
    case plat::ftInteger: return "int NULL";
    case plat::ftFloat: case plat::ftCurrency: return "float(53) NULL";
    case plat::ftDate: case plat::ftTime: case plat::ftDateTime: return "datetime NULL";
    case plat::ftAutoInc: return "int NOT NULL";
    case plat::ftLargeint: return "bigint NULL";
    // Long text is text: stored as image it could be neither bound as text
    // nor compared.
    case plat::ftMemo: case plat::ftFmtMemo: return "varchar(max) NULL";
    case plat::ftBlob: case plat::ftGraphic: case plat::ftOleObject: case plat::ftOleObject2:
    case plat::ftTypedBinary: case plat::ftServerBlob:
      return "image NULL";
    case plat::ftString:
      if (FieldSize == 0 || FieldSize > kMaxVarChar) return "varchar(max) NULL";
      return plat::CFormat("VarChar(%d) NULL", {FieldSize});
    default:
      // Types not named above become text when they carry a size, cut to the longest allowed: 9000
      // gives VarChar(8000). Without a size they become int.
      return FieldSize != 0 ? plat::CFormat("VarChar(%d) NULL", {std::min(FieldSize, kMaxVarChar)})
                            : AnsiString("int NULL");
  }
}

// ---------------------------------------------------------------- parameters

AnsiString TMSAdapter::GetParam(const AnsiString& Name) {
  if (plat::AnsiSameText(Name, "DataBase")) return FDataBase;
  if (plat::AnsiSameText(Name, "Driver")) return FDriver;
  if (plat::AnsiSameText(Name, "Port")) return FPort;
  if (plat::AnsiSameText(Name, "Authentication")) return FAuthentication == auServer ? "SERVER" : "WINDOWS";
  if (plat::AnsiSameText(Name, "Server name")) return FServer + "." + FDataBase;
  return TDACAdapter::GetParam(Name);
}

void TMSAdapter::SetParam(const AnsiString& Name, const AnsiString& Value) {
  if (plat::AnsiSameText(Name, "DataBase")) {
    FDataBase = Value;
  } else if (plat::AnsiSameText(Name, "Driver")) {
    FDriver = Value;
  } else if (plat::AnsiSameText(Name, "Port")) {
    FPort = Value;
  } else if (plat::AnsiSameText(Name, "Authentication")) {
    // Any value other than WINDOWS selects the login by user name and password.
    FAuthentication = plat::AnsiSameText(Value, "WINDOWS") ? auWindows : auServer;
  } else if (plat::AnsiSameText(Name, "Provider")) {
    static constexpr std::pair<const char*, TOLEDBProvider> kProviders[] = {
        {"auto", prAuto}, {"sql", prSQL}, {"native", prNativeClient}, {"compact", prCompact}};
    // An unknown provider text matches no entry and leaves the earlier choice in place.
    for (const auto& [text, provider] : kProviders)
      if (plat::AnsiSameText(Value, text)) FProvider = provider;
  } else if (plat::AnsiSameText(Name, "UseSequence")) {
    FUseSequence = !plat::AnsiSameText(Value, "NO");
  }
  // The inherited method gets every name, including those handled here, because it stores the
  // server, the login and the transaction switch.
  TDACAdapter::SetParam(Name, Value);
}

// ---------------------------------------------------------------- connections

TCustomConnection* TMSAdapter::NewConnection() { return plat::Construct<TODBCConnection>(); }

// ODBC has no provider choice: the driver takes its place, so the provider
// is kept for the configuration's sake only.
void TMSAdapter::SetupConnection(TCustomConnection* Connection) {
  // Copies the parameters as they stand now, so a later SetParam does not reach a connection that
  // was already set up.
  TODBCSettings& settings = AsODBC(Connection)->Settings();
  settings.Driver = FDriver;
  settings.Server = FServer;
  settings.Port = FPort;
  settings.DataBase = FDataBase;
  settings.UserName = FUserName;
  settings.Password = FPassword;
  // User name and password are copied in either case; ODBCConnectionString leaves them out when
  // the connection is trusted.
  settings.TrustedConnection = FAuthentication == auWindows;
}

TDataSet* TMSAdapter::CreateQuery() { return NewServerQuery(); }

std::vector<AnsiString> TMSAdapter::RunDialect(const AnsiString& SQL, const std::vector<AnsiString>& Values,
                                               bool Rows) {
  // The deleter frees the query on every way out, also when binding, running or reading raises.
  std::unique_ptr<TServerQuery, void (*)(TServerQuery*)> query(NewServerQuery(),
                                                               [](TServerQuery* q) { plat::Free(q); });
  query->SetSQL(SQL);
  for (const AnsiString& value : Values) query->Params().AddParameter()->SetAsString(value);
  std::vector<AnsiString> column;
  // Statements without rows are executed and not opened, and the result is an empty list.
  if (!Rows) {
    query->ExecSQL();
    return column;
  }
  query->Open();
  for (; !query->Eof(); query->Next()) column.push_back(query->Fields()->Fields(0)->AsString());
  return column;
}

// ---------------------------------------------------------------- objects

WordBool TMSAdapter::ObjectExists(const AnsiString& Ident, Integer ObjType) {
  // Names are compared in upper case. A column is given as "table.column": "Books.Title" looks for
  // TITLE in the table BOOKS, and a name without a dot answers false without asking the server.
  // Object types not listed here answer false too.
  switch (ObjType) {
    case otTable:
      return plat::ToWordBool(HasRow("select NAME from sysobjects where NAME = ? AND xtype = 'U'", {Upper(Ident)}));
    case otIndex:
      return plat::ToWordBool(HasRow("select NAME from SYSINDEXES where NAME = ?", {Upper(Ident)}));
    case otColumn: {
      const size_t dot = Ident.find('.');
      if (dot == AnsiString::npos) return plat::WordFalse;
      return plat::ToWordBool(HasRow(
          "select name from syscolumns where (name = ?) and (id in (Select ID From sysobjects Where (name = ?) and "
          "(xtype = 'U')))",
          {Upper(Ident.substr(dot + 1)), Upper(Ident.substr(0, dot))}));
    }
    default:
      return plat::WordFalse;
  }
}

WordBool TMSAdapter::GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) {
  if (!ObjList) return plat::WordFalse;
  // Other object types succeed with nothing added; only a missing list counts as failure.
  if (ObjType != otTable) return plat::WordTrue;
  for (const AnsiString& name : RunDialect("select NAME from SYSOBJECTS where xtype ='U'", {}, true))
    if (name.compare(0, 4, "GEN_") != 0) ObjList->Add(name);  // the generator tables are the adapter's own
  return plat::WordTrue;
}

AnsiString TMSAdapter::GetFieldType(TFieldType FieldType, Integer FieldSize) {
  return MSFieldType(FieldType, FieldSize);
}

// ---------------------------------------------------------------- generators

WordBool TMSAdapter::PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) {
  JustCreated = plat::WordFalse;
  // This check must come first, because the name is joined into the create statements below.
  MSIdentifier(Ident);
  if (FUseSequence) {
    // Creating only what is missing makes repeated calls harmless to existing counters, and
    // JustCreated becomes true only for the call that made the generator. A new sequence gives 101
    // as its first key, a new generator table 102.
    if (!HasRow("select sys.sequences.name from sys.sequences where name = ?", {"seq_" + Ident})) {
      RunDialect("create sequence seq_" + Ident + " start with 101", {}, false);
      JustCreated = plat::WordTrue;
    }
    return plat::WordTrue;
  }
  if (!HasRow("select NAME from sysobjects where NAME = 'GENIDFORTABLE' AND xtype = 'P'", {}))
    RunDialect(GenIdProcedure, {}, false);
  const AnsiString table = "GEN_" + Upper(Ident);
  if (!HasRow("select NAME from sysobjects where NAME = ? AND xtype = 'U'", {table})) {
    RunDialect("CREATE TABLE " + table + "(ID int not null Identity(102, 1), SPID varchar(100) NOT NULL)", {}, false);
    JustCreated = plat::WordTrue;
  }
  return plat::WordTrue;
}

NativeInt TMSAdapter::GenerateKey(const AnsiString& Ident, Integer Delta) {
  // Nothing is drawn for a zero or negative count, and 0 is the answer.
  if (Delta <= 0) return 0;
  const AnsiString name = Upper(MSIdentifier(Ident));
  const AnsiString sql = FUseSequence ? "SELECT NEXT VALUE FOR seq_" + name : AnsiString("EXEC GENIDFORTABLE ?");
  const std::vector<AnsiString> values = FUseSequence ? std::vector<AnsiString>{} : std::vector<AnsiString>{"GEN_" + name};
  NativeInt key = 0;
  // Draws one key per round and returns the last one: with 500 as the next key and Delta 3, the
  // rounds give 500, 501 and 502, and 502 is returned. Other sessions can draw in between, so the
  // keys need not be consecutive.
  for (Integer i = 0; i < Delta; ++i) {
    const std::vector<AnsiString> rows = RunDialect(sql, values, true);
    // An empty result raises here, which also keeps rows.front() below from reading an empty
    // vector.
    if (rows.empty()) plat::DatabaseErrorFmt("Generator '%s' gave no key", Ident);
    key = static_cast<NativeInt>(plat::StrToInt64Def(rows.front(), 0));
  }
  if (LogsFlag(lfKey)) WriteSQLLogQuery(plat::CFormat("GenerateKey (%s): %d", {Ident, key}), 0, lfKey);
  return key;
}

WordBool TMSAdapter::ResetSequence(const AnsiString& Ident, Integer Value) {
  MSIdentifier(Ident);
  // The next key is one above Value, so 500 makes 501 the next one. Widening before adding keeps
  // the largest 32-bit Value from overflowing.
  const auto next = static_cast<plat::Int64>(Value) + 1;
  if (FUseSequence) {
    RunDialect(plat::CFormat("alter sequence seq_%s restart with %d", {Ident, next}), {}, false);
    return plat::WordTrue;
  }
  const AnsiString table = "GEN_" + Upper(Ident);
  // The table form sets its counter by dropping the table and creating it again with a new
  // identity seed, so it also works when the table did not exist. The sequence form above needs an
  // existing sequence, because alter does not create one.
  if (ObjectExists(table, otTable)) RunDialect("DROP TABLE " + table, {}, false);
  RunDialect(plat::CFormat("CREATE TABLE %s (ID int not null Identity(%d, 1),  SPID varchar(100) NOT NULL)",
                           {table, next}),
             {}, false);
  return plat::WordTrue;
}

}  // namespace dbgate
