// The SQL script of a data manager and its table-structure record.
//
// A script is text of sections and statements:
//
//   [DeleteData]
//   {delete from DBView where ID = ~ID}
//
// Every section starts with its name between square brackets, and each of
// its statements sits between curly braces (which may nest within a
// statement); text outside them is ignored. The script keeps a text form (its lines) and a parsed
// form (one child node per section with "item" children, one per
// statement); either is derived from the other on demand.
//
// Inside a statement the SQL template syntax applies with "@" as the prefix:
// "~Name" binds the value of Name as a parameter, "@Name" writes numbers and
// null as literals and binds texts and blobs whenever a query object runs
// the statement, "$Name" keeps the rest of an optional part only when Name
// was modified. Names resolve to the data manager's fields, then its
// relation's sectors, then the named snippets of SQLParams.
//
// SQLParams snippets and the answers of OnGetSQLParameter are pasted into SQL
// as they are: they must be the module's own text. Text that came from a
// client must never go there; it reaches SQL only as a bound value.
#pragma once
#include "DataFields.h"
#include "QueryMan.h"
#include "SQLTemplates.h"
#include "XMLTree.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {

// The context of one statement run.
struct TSQLLookupInfo {
  TQueryObject* Query = nullptr;
  TSwapDataStatus Section = swPumpData;
  Integer Index = 0;
  void* RecBuf = nullptr;
};
using PSQLLookupInfo = TSQLLookupInfo*;

// Receives an opened select of a section.
using TQueryOpenEvent = std::function<void(plat::TDataSet* Query, PSQLLookupInfo Info)>;

// Update status of a record written by a section (2 inserted, 4 modified,
// 8 deleted, 1 otherwise) and back (other values give swPumpData).
Integer GetSectionUpdateStatus(TSwapDataStatus section);
TSwapDataStatus GetUpdateStatusSection(Integer status);

// What the script asks of the data manager that owns it.
class TSQLScriptHost {
 public:
  virtual ~TSQLScriptHost() = default;
  virtual TQueryManager* ScriptQueryManager() = 0;
  virtual TDataFields* ScriptFields() = 0;
  virtual TRelation* ScriptRelation() = 0;
  // OnGetSQLParameter: a non-empty answer is final.
  virtual AnsiString GetSQLParameter(const AnsiString& ident, PSQLLookupInfo info) { return AnsiString(); }
  // OnProcessSection: false skips that statement.
  virtual bool CanProcessSection(TSwapDataStatus section, Integer index, const void* buffer) { return true; }
  // The table that written records are announced with, and their key
  // field: nil when synchronisation is off.
  virtual const AnsiString& ScriptTableName() = 0;
  virtual TDataField* SynchKeyField() { return nullptr; }
};

class TSQLScript : public plat::TObject {
 public:
  explicit TSQLScript(TSQLScriptHost* host = nullptr);
  ~TSQLScript() override;

  TSQLScriptHost* Host() const { return FHost; }
  void SetHost(TSQLScriptHost* value) { FHost = value; }

  // ---- the two forms
  // The script tree, its text lines rebuilt first when only nodes exist.
  TXMLNodes* GetSQLScript();
  // Nil resets the script; otherwise takes a copy of value's lines, to be
  // parsed on next use.
  void SetSQLScript(const TAnsiStrings* value);
  void SetScriptText(const AnsiString& text);
  void SQLScriptChanged() { FSQLScript->ClearNodes(); }
  // Parses the text form when there are no parsed nodes.
  void CheckSQLScript();

  // ---- access by section
  // The node of a section (letter case ignored), or nil.
  TXMLNodes* FindSection(const AnsiString& ident);
  AnsiString GetInfo(const AnsiString& ident, Integer index);
  // The item itself (not a copy; the caller does not free it), or nil.
  TAnsiStrings* GetInfoList(const AnsiString& ident, Integer index);
  void SetInfo(const AnsiString& ident, Integer index, const AnsiString& value);
  AnsiString GetSQL(TSwapDataStatus section, Integer index) { return GetInfo(SwapDataName(section), index); }
  void SetSQL(TSwapDataStatus section, Integer index, const AnsiString& value) {
    SetInfo(SwapDataName(section), index, value);
  }

  // ---- named snippets
  // Created empty on first read.
  TAnsiStrings* SQLParams();
  bool HasSQLParams() const { return FSQLParams != nullptr; }
  // Nil frees the snippets; otherwise they become a copy of value.
  void SetSQLParams(const TAnsiStrings* value);

  // ---- expansion and execution
  // The resolver of statement names (see the header comment).
  AnsiString GetSQLValue(const AnsiString& ident, TSQLParamType paramType, PSQLLookupInfo info);
  // A statement expanded for info (which names the query object to bind to).
  AnsiString ExpandStatement(const AnsiString& text, PSQLLookupInfo info);
  // Runs every statement of the section for recBuf: with openHandler as
  // selects handed to it, otherwise executed inside one transaction that
  // rolls back as a whole when a statement fails. A written record is then
  // announced when the host synchronises.
  void ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler = nullptr);
  // Statement index of the section opened as a select the caller owns; nil
  // without query manager, section or statement.
  plat::TDataSet* CreateSQLQuery(TSwapDataStatus section, Integer index);

 private:
  struct TFreeNodes {
    void operator()(TXMLNodes* n) const { plat::Free(n); }
  };
  // The parsed section node as it stands (no parsing).
  TXMLNodes* SectionNode(const AnsiString& ident) const;
  // The sector of the value named ident and the type of its field (0 when
  // it is a sector of the relation alone).
  TSector* FindValueSector(const AnsiString& ident, Integer& fieldType);
  AnsiString BindValue(const AnsiString& ident, TSector* sector, Integer fieldType, PSQLLookupInfo info);
  AnsiString LiteralValue(TSector* sector, const void* recBuf);
  AnsiString ExpandSnippet(const AnsiString& ident, PSQLLookupInfo info);
  // One statement of a section, expanded, its values bound to its query.
  struct TStatement {
    std::unique_ptr<TQueryObject> Query;
    AnsiString SQL;
    TSQLLookupInfo Info;
  };
  // False when the host skips the statement or it expands to nothing.
  bool PrepareStatement(TXMLNodes* section, TSwapDataStatus kind, Integer index, void* recBuf,
                        TStatement& statement);

  TSQLScriptHost* FHost = nullptr;  // not owned
  std::unique_ptr<TXMLNodes, TFreeNodes> FSQLScript;
  std::unique_ptr<TLendableStrings> FSQLParams;
};

// ---- table-structure records ---------------------------------------------------
// Strings are a 32-bit little-endian length and the bytes, integers 32-bit
// little-endian, the field type one byte.

struct TStructureField {
  AnsiString Name;
  Byte FieldType = 0;
  Integer Size = 0;
};

// The columns of a table: while a relation exists, its sectors that stand
// for a plain data field (of a dataset, or a TDataField of kind 0); else the
// data fields of kind 0.
std::vector<TStructureField> StructureFields(TRelation* relation, TDataFields* fields);
void WriteTableRecord(plat::TStream* stream, const AnsiString& tableName, const std::vector<TStructureField>& fields);
void WriteIndexRecord(plat::TStream* stream, const AnsiString& tableName, const TIndices* indices);
// One TABLE record, or COMPOUND 2 with the TABLE and INDEX records when
// there are indices.
void WriteStructure(plat::TStream* stream, const AnsiString& tableName, const std::vector<TStructureField>& fields,
                    const TIndices* indices);
// Sends the structure to the query manager; nothing without one or without
// a table name.
void CheckTableStructure(TQueryManager* queryManager, const AnsiString& tableName, TRelation* relation,
                         TDataFields* fields, const TIndices* indices);

}  // namespace qrv
