#include "DataManScript.h"

#include "Collation.h"
#include "DBTypes.h"
#include "FormatText.h"
#include "PrjStreams.h"
#include "SQLUpdater.h"
#include "StrUtils.h"

namespace qrv {

Integer GetSectionUpdateStatus(TSwapDataStatus section) {
  switch (section) {
    case swInsertData: return 2;
    case swModifyData: return 4;
    case swDeleteData: return 8;
    default: return 1;
  }
}

TSwapDataStatus GetUpdateStatusSection(Integer status) {
  switch (status) {
    case 2: return swInsertData;
    case 4: return swModifyData;
    case 8: return swDeleteData;
    default: return swPumpData;
  }
}

namespace {

constexpr const char* ItemNode = "item";
constexpr const char* CRLF = "\r\n";

// A snippet that refers to itself, directly or through others, would
// expand forever.
constexpr Integer MaxSnippetDepth = 16;
thread_local Integer SnippetDepth = 0;

struct TSnippetGuard {
  explicit TSnippetGuard(const AnsiString& ident) {
    if (++SnippetDepth > MaxSnippetDepth) {
      --SnippetDepth;
      throw plat::Exception(plat::Format("SQL snippet \"%s\" nests too deep: it refers to itself", {ident}));
    }
  }
  ~TSnippetGuard() { --SnippetDepth; }
};

AnsiString QuotedLiteral(const char* text) {
  AnsiString result = "'";
  for (const char* p = text; *p; ++p) {
    if (*p == '\'') result += '\'';
    result += *p;
  }
  return result + "'";
}

}  // namespace

// ---- the two forms -----------------------------------------------------------------

TSQLScript::TSQLScript(TSQLScriptHost* host) : FHost(host), FSQLScript(new TXMLNodes()) {}

TSQLScript::~TSQLScript() = default;

// Once parsed, the sections are what the statements are (they may be
// edited in place), so the text is made again from them on every ask.
TXMLNodes* TSQLScript::GetSQLScript() {
  if (FSQLScript->GetNodeCount() > 0) {
    AnsiString text;
    for (Integer s = 0; s < FSQLScript->GetNodeCount(); ++s) {
      TXMLNodes* section = FSQLScript->GetNode(s);
      if (!text.empty()) text += CRLF;
      text += "[" + section->Name() + "]";
      for (Integer i = 0; i < section->GetNodeCount(); ++i) text += CRLF + ("{" + TextOfStrings(section->GetNode(i)) + "}");
    }
    FSQLScript->SetTextStr(text);
  }
  return FSQLScript.get();
}

void TSQLScript::SetSQLScript(const TAnsiStrings* value) {
  FSQLScript->Reset();
  if (value) FSQLScript->TAnsiStrings::Assign(const_cast<TAnsiStrings*>(value));
}

void TSQLScript::SetScriptText(const AnsiString& text) {
  FSQLScript->Reset();
  FSQLScript->SetTextStr(text);
}

TXMLNodes* TSQLScript::FindSection(const AnsiString& ident) {
  CheckSQLScript();
  return SectionNode(ident);
}

TXMLNodes* TSQLScript::SectionNode(const AnsiString& ident) const {
  for (Integer i = 0; i < FSQLScript->GetNodeCount(); ++i) {
    TXMLNodes* node = FSQLScript->GetNode(i);
    if (plat::AnsiSameText(node->Name(), ident)) return node;
  }
  return nullptr;
}

void TSQLScript::CheckSQLScript() {
  if (FSQLScript->GetNodeCount() > 0 || FSQLScript->Count() == 0) return;
  AnsiString text = FSQLScript->GetTextStr();
  enum { Outside, InName, InStatement } state = Outside;
  Integer depth = 0;
  AnsiString section, buffer;
  for (char c : text) {
    switch (c) {
      case '[':
        if (state == Outside) {
          state = InName;
          buffer.clear();
        } else {
          buffer += c;
        }
        break;
      case ']':
        if (state == InName) {
          section = buffer;
          state = Outside;
          buffer.clear();
        } else {
          buffer += c;
        }
        break;
      case '{':
        if (state == Outside && depth == 0) {
          state = InStatement;
          buffer.clear();
        } else {
          buffer += c;
        }
        ++depth;
        break;
      case '}':
        // A stray "}" between statements must not shift every later one.
        if (depth > 0) --depth;
        if (state == InStatement && depth == 0) {
          if (!section.empty()) {
            TXMLNodes* node = SectionNode(section);
            if (!node) node = FSQLScript->CreateNode(section);
            node->CreateNode(ItemNode)->SetTextStr(buffer);
          }
          buffer.clear();
          state = Outside;
        } else {
          buffer += c;
        }
        break;
      default:
        if (state != Outside) buffer += c;
    }
  }
}

AnsiString TSQLScript::GetInfo(const AnsiString& ident, Integer index) {
  return TextOfStrings(GetInfoList(ident, index));
}

TAnsiStrings* TSQLScript::GetInfoList(const AnsiString& ident, Integer index) {
  TXMLNodes* section = FindSection(ident);
  if (!section || index < 0 || index >= section->GetNodeCount()) return nullptr;
  return section->GetNode(index);
}

void TSQLScript::SetInfo(const AnsiString& ident, Integer index, const AnsiString& value) {
  if (index < 0 || ident.empty()) return;
  TXMLNodes* section = FindSection(ident);
  if (!section) section = FSQLScript->CreateNode(ident);
  while (section->GetNodeCount() <= index) section->CreateNode(ItemNode);
  section->GetNode(index)->SetTextStr(value);
  // The text form is rebuilt from the nodes on its next read.
  FSQLScript->Clear();
}

TAnsiStrings* TSQLScript::SQLParams() {
  if (!FSQLParams) FSQLParams = std::make_unique<TLendableStrings>();
  return FSQLParams.get();
}

void TSQLScript::SetSQLParams(const TAnsiStrings* value) {
  if (!value) {
    FSQLParams.reset();
    return;
  }
  SQLParams()->Assign(const_cast<TAnsiStrings*>(value));
}

// ---- resolving names ------------------------------------------------------------------

TSector* TSQLScript::FindValueSector(const AnsiString& ident, Integer& fieldType) {
  fieldType = 0;
  if (!FHost) return nullptr;
  if (TDataFields* fields = FHost->ScriptFields())
    for (Integer i = 0; i < fields->Count(); ++i) {
      TDataField* field = fields->Fields(i);
      if (field->Sector() && plat::AnsiSameText(field->FieldName(), ident)) {
        fieldType = field->FieldType();
        return field->Sector();
      }
    }
  TRelation* relation = FHost->ScriptRelation();
  return relation ? relation->FindSector(ident) : nullptr;
}

// Binds the value as parameter ident of the statement's query and answers
// its placeholder. The parameter type follows the sector, or the field when
// that is a date type, in the native layout GetSectorValueData produces.
AnsiString TSQLScript::BindValue(const AnsiString& ident, TSector* sector, Integer dataFieldType,
                                 PSQLLookupInfo info) {
  std::vector<char> data;
  Integer fieldType = SectorParamType(sector, dataFieldType);
  if (!GetSectorValueData(sector, info->RecBuf, fieldType, data)) {
    info->Query->CheckParamData(ident, fieldType, 0, nullptr);
  } else if (sector->DataType() == sdtBlob) {
    static const char empty = 0;
    info->Query->CheckParamData(ident, fieldType, static_cast<Integer>(data.size()),
                                data.empty() ? &empty : data.data());
  } else {
    info->Query->CheckParamData(ident, fieldType, 0, data.data());
  }
  return FHost->ScriptQueryManager()->ParamInQuery(ident);
}

AnsiString TSQLScript::LiteralValue(TSector* sector, const void* recBuf) {
  if (sector->BufIsNull(recBuf)) return "null";
  switch (sector->DataType()) {
    case sdtInt: return std::to_string(sector->GetBufInteger(recBuf));
    case sdtInt64: return std::to_string(sector->GetBufInt64(recBuf));
    case sdtBool: return sector->GetBufBoolean(recBuf) ? "1" : "0";
    case sdtFloat: {
      AnsiString text = sector->GetBufString(recBuf);
      for (char& c : text)
        if (c == ',') c = '.';
      return text;
    }
    default: return QuotedLiteral(sector->GetBufString(recBuf).c_str());
  }
}

AnsiString TSQLScript::ExpandSnippet(const AnsiString& ident, PSQLLookupInfo info) {
  AnsiString snippet = FSQLParams->Values(ident);
  if (snippet.empty()) return snippet;
  TSnippetGuard guard(ident);
  return ExpandStatement(snippet, info);
}

AnsiString TSQLScript::GetSQLValue(const AnsiString& ident, TSQLParamType paramType, PSQLLookupInfo info) {
  if (ident.empty()) return AnsiString();
  AnsiString result = FHost ? FHost->GetSQLParameter(ident, info) : AnsiString();
  if (!result.empty()) return result;
  void* recBuf = info ? info->RecBuf : nullptr;
  Integer fieldType = 0;
  TSector* sector = recBuf ? FindValueSector(ident, fieldType) : nullptr;
  if (sector) {
    if (paramType == sptSection) {
      if (sector->GetBufStatus(recBuf, sbModified)) result = "!";
    } else {
      bool canBind = FHost->ScriptQueryManager() && info->Query && info->Query->QueryObject();
      // Numbers and null may stand in the text; texts and blobs are bound
      // whenever they can be, so that no value shapes the SQL, and dates,
      // so that they reach the column as dates and not as numbers.
      bool bindAlways =
          sector->DataType() == sdtChar || IsLongType(sector->DataType()) || IsDateFieldType(fieldType);
      bool bind = canBind && (paramType == sptParam || (bindAlways && !sector->BufIsNull(recBuf)));
      result = bind ? BindValue(ident, sector, fieldType, info) : LiteralValue(sector, recBuf);
    }
  }
  if (result.empty() && FSQLParams) result = ExpandSnippet(ident, info);
  return result;
}

AnsiString TSQLScript::ExpandStatement(const AnsiString& text, PSQLLookupInfo info) {
  return LookupSQLText(
      text, '@',
      [this](const AnsiString& ident, TSQLParamType type, void* data) {
        return GetSQLValue(ident, type, static_cast<PSQLLookupInfo>(data));
      },
      info);
}

// ---- running sections -------------------------------------------------------------------

bool TSQLScript::PrepareStatement(TXMLNodes* section, TSwapDataStatus kind, Integer index, void* recBuf,
                                  TStatement& statement) {
  if (!FHost->CanProcessSection(kind, index, recBuf)) return false;
  statement.Query = std::make_unique<TQueryObject>(FHost->ScriptQueryManager());
  statement.Info = TSQLLookupInfo{statement.Query.get(), kind, index, recBuf};
  statement.SQL = ExpandStatement(TextOfStrings(section->GetNode(index)), &statement.Info);
  return !statement.SQL.empty();
}

void TSQLScript::ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler) {
  TQueryManager* queryManager = FHost ? FHost->ScriptQueryManager() : nullptr;
  if (!queryManager) return;
  TXMLNodes* node = FindSection(SwapDataName(section));
  if (!node) return;
  if (openHandler) {
    for (Integer i = 0; i < node->GetNodeCount(); ++i) {
      TStatement statement;
      if (PrepareStatement(node, section, i, recBuf, statement))
        openHandler(statement.Query->OpenQuery(statement.SQL, false), &statement.Info);
    }
    return;
  }
  // Every call into the host (which statement runs, the values of names)
  // happens before the transaction opens: the host may take locks of its
  // own, and the database's write lock is the innermost one.
  std::vector<TStatement> statements;
  for (Integer i = 0; i < node->GetNodeCount(); ++i) {
    TStatement statement;
    if (PrepareStatement(node, section, i, recBuf, statement)) statements.push_back(std::move(statement));
  }
  // The statements of a section change the database together or not at all.
  queryManager->StartTransaction();
  bool executed = false;
  try {
    for (TStatement& statement : statements) executed = statement.Query->ExecQuery(statement.SQL) || executed;
  } catch (...) {
    try {
      queryManager->RollBack();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  queryManager->Commit();
  TDataField* key = FHost->SynchKeyField();
  if (executed && key && recBuf)
    queryManager->Synchronize(FHost->ScriptTableName().c_str(), key->GetAsInteger(recBuf),
                              GetSectionUpdateStatus(section), true);
}

plat::TDataSet* TSQLScript::CreateSQLQuery(TSwapDataStatus section, Integer index) {
  TQueryManager* queryManager = FHost ? FHost->ScriptQueryManager() : nullptr;
  if (!queryManager) return nullptr;
  TAnsiStrings* item = GetInfoList(SwapDataName(section), index);
  if (!item) return nullptr;
  TQueryObject query(queryManager);
  TSQLLookupInfo info{&query, section, index, nullptr};
  AnsiString sql = ExpandStatement(TextOfStrings(item), &info);
  return sql.empty() ? nullptr : query.OpenQuery(sql, true);
}

// ---- structure records ----------------------------------------------------------------

std::vector<TStructureField> StructureFields(TRelation* relation, TDataFields* fields) {
  std::vector<TStructureField> result;
  if (relation) {
    for (Integer i = 0; i < relation->SectorCount(); ++i) {
      // A sector's Info is the object it stands for: a dataset field, a
      // data field or (for key sectors) another sector.
      auto* object = static_cast<plat::TObject*>(relation->GetSector(i)->Info());
      if (auto* field = dynamic_cast<plat::TField*>(object)) {
        if (field->FieldKind() == plat::fkData) result.push_back({field->FieldName(), field->DataType(), field->Size()});
      } else if (auto* dataField = dynamic_cast<TDataField*>(object)) {
        if (dataField->FieldKind() == 0)
          result.push_back({dataField->FieldName(), dataField->FieldType(), dataField->FieldSize()});
      }
    }
  } else if (fields) {
    for (Integer i = 0; i < fields->Count(); ++i) {
      TDataField* field = fields->Fields(i);
      if (field->FieldKind() == 0) result.push_back({field->FieldName(), field->FieldType(), field->FieldSize()});
    }
  }
  return result;
}

void WriteTableRecord(plat::TStream* stream, const AnsiString& tableName, const std::vector<TStructureField>& fields) {
  WriteStringToStream(stream, "TABLE");
  WriteStringToStream(stream, tableName);
  WriteIntegerToStream(stream, static_cast<Integer>(fields.size()));
  for (const TStructureField& field : fields) {
    WriteStringToStream(stream, field.Name);
    stream->WriteBuffer(&field.FieldType, 1);
    WriteIntegerToStream(stream, field.Size);
    WriteIntegerToStream(stream, 0);
  }
}

void WriteIndexRecord(plat::TStream* stream, const AnsiString& tableName, const TIndices* indices) {
  WriteStringToStream(stream, "INDEX");
  WriteStringToStream(stream, tableName);
  WriteIntegerToStream(stream, indices ? indices->Count() : 0);
  for (Integer i = 0; indices && i < indices->Count(); ++i) {
    WriteStringToStream(stream, indices->GetIndex(i)->Name());
    WriteStringToStream(stream, indices->GetIndex(i)->Fields());
    WriteIntegerToStream(stream, 0);
  }
}

void WriteStructure(plat::TStream* stream, const AnsiString& tableName, const std::vector<TStructureField>& fields,
                    const TIndices* indices) {
  bool withIndices = indices && indices->Count() > 0;
  if (withIndices) {
    WriteStringToStream(stream, "COMPOUND");
    WriteIntegerToStream(stream, 2);
  }
  WriteTableRecord(stream, tableName, fields);
  if (withIndices) WriteIndexRecord(stream, tableName, indices);
}

void CheckTableStructure(TQueryManager* queryManager, const AnsiString& tableName, TRelation* relation,
                         TDataFields* fields, const TIndices* indices) {
  if (!queryManager || tableName.empty()) return;
  plat::TMemoryStream stream;
  WriteStructure(&stream, tableName, StructureFields(relation, fields), indices);
  queryManager->CheckStructure(&stream);
}

}  // namespace qrv
