/*
 * Answers questions about the configuration from tables in two databases and from parameters and
 * users kept in memory. The constructor describes the tables through NewTable and TableScript, and
 * Initialize then binds their query managers to the data server. StartConfig fills the parameters
 * and users under FLock, and GetParamValue and HandleCommand read them back. A class identifier
 * becomes a number through CLSIDRes, and that number becomes a name through Interfaces. Methods
 * that add a row share one pattern: take the write lock, look the row up, create it if absent, and
 * dispose of the new record if storing it fails. Requests enter through HandleCommand, which hands
 * the commands it does not list to HandleMoreCommands.
 */
#include "mConfig.h"
#include "mObjLinks.h"
#include "mMerging.h"
#include "mParams.h"
#include "mTools.h"
#include "sConfigSection.h"

#include "StrUtils.h"
#include "uConfigTables.h"

#include "Collation.h"
#include "DataMan.h"
#include "DateTime.h"
#include "FreeSrv.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "XMLRequest.h"

#include <array>

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

// The usual statements of a table keyed by ID over the given columns (ID
// first).
AnsiString TableScript(const AnsiString& table, std::initializer_list<const char*> columns, bool withModify) {
  // Three lists grow in one pass. For MinWage they become "ID, CalcRange, FloatValue", "~ID,
  // ~CalcRange, ~FloatValue" and "CalcRange = ~CalcRange, FloatValue = ~FloatValue". ID is left
  // out of the last one because it selects the row to update and must not be assigned.
  AnsiString names, values, sets;
  for (const char* c : columns) {
    names += AnsiString(names.empty() ? "" : ", ") + c;
    values += AnsiString(values.empty() ? "~" : ", ~") + c;
    if (AnsiString(c) != "ID") sets += AnsiString(sets.empty() ? "" : ", ") + c + " = ~" + c;
  }
  AnsiString script = "[DeleteData]\r\n{delete from " + table + " where ID = ~ID}\r\n\r\n" + "[InsertData]\r\n{insert into " +
                      table + " (" + names + ") values (" + values + ")}\r\n\r\n";
  // A table described with withModify false has no update statement, so its rows can only be
  // replaced by a delete and an insert, as MarkUpdateRun does.
  if (withModify) script += "[ModifyData]\r\n{update " + table + " set " + sets + " where ID = ~ID}\r\n\r\n";
  return script + "[PumpData]\r\n{select * from " + table + "}\r\n";
}

// Builds the table description in memory from the same column names the script uses. The two lists
// are given separately by the caller, so a column added to one must be added to the other as well.
// ID is fixed as the key field.
TDataManager* NewTable(plat::TComponent* owner, qrv::TQueryManager* query, const AnsiString& table,
                       std::initializer_list<TColumn> columns, const AnsiString& order, const AnsiString& script) {
  auto* dm = plat::Construct<TDataManager>(owner);
  dm->SetName("ss" + table);
  dm->SetTableName(table);
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  for (const TColumn& c : columns) {
    auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
    field->SetFieldName(c.Name);
    field->SetFieldType(c.Type);
    field->SetFieldSize(c.Size);
  }
  // The order given here is also the search key of FindInt32OrderBuffer and FindOrderData: callers
  // pass their values in exactly this sequence. Changing the order of a table means changing its
  // lookups too.
  dm->SetIndexFieldNames(order);
  dm->Script()->SetScriptText(script);
  return dm;
}

qrv::TDataField* Field(TDataManager* dm, const char* name) { return dm->FieldByName(name); }

// A calculated field is added after the table is built and is absent from its SQL script, so its
// value is not written to the table's own row.
qrv::TDataField* AddCalculatedField(TDataManager* dm, const char* name, plat::Byte type) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetCalculated(true);
  return field;
}

namespace {

constexpr Integer ConfigKindSection = 0;
constexpr Integer ConfigKindModule = 1;
const TGUID CLSID_Audit = "{65B86C15-C101-40CB-870F-0094F4835305}"_guid;
// The script processor names the programs it stores (object type 2001).
const TGUID CLSID_ProgramStore = "{402D8060-D46B-11D4-B979-AEFA9C465309}"_guid;
constexpr Integer otStoredPrograms = 2001;

// The 16 bytes of a GUID as four little-endian 32-bit integers.
std::array<Integer, 4> SplitGUID(const TGUID& guid) {
  // The integers are put together by shifts, so the result does not depend on the byte order of
  // the machine. Bytes 01 02 03 04 give 0x04030201. These values are stored in D1 to D4, so the
  // layout must stay the exact inverse of JoinGUID or stored references would point to other
  // classes.
  std::array<Integer, 4> parts{};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&guid);
  for (size_t i = 0; i < 4; ++i) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[i * 4 + b]) << (8 * b);
    parts[i] = static_cast<Integer>(v);
  }
  return parts;
}

// Undoes SplitGUID. The parts are signed and may be negative, so they are cast to uint32_t first
// and shifted as plain bits: 0x04030201 gives back the bytes 01 02 03 04.
TGUID JoinGUID(const std::array<Integer, 4>& parts) {
  TGUID guid{};
  auto* bytes = reinterpret_cast<unsigned char*>(&guid);
  for (size_t i = 0; i < 4; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(static_cast<uint32_t>(parts[i]) >> (8 * b));
  return guid;
}

// A GUID text as the clients send it: 38 characters in braces.
bool ParseGUID(const AnsiString& text, TGUID& guid) {
  // Cleared before the length test, so a text of the wrong length leaves the zero GUID, which the
  // reference lookups treat as no class.
  guid = TGUID{};
  return text.size() == 38 && plat::TryStringToGUID(text, guid);
}

// Packs year and month into one integer that sorts by date, because a month is far below 65536.
// March 2024 is 2024 * 65536 + 3 = 132644867, and April is one more. January 2025 still comes
// after December 2024.
Integer CalcRangeOf(Integer year, Integer month) { return year * 65536 + month; }

// Names of settings the module answers from elsewhere than IntParams.
const AnsiString SetupCalendarDate = "ДатаКалендаря";
const AnsiString SetupInterfaceStyle = "СтильИнтерфейса";
const AnsiString SetupOrganization = "Организация";
const AnsiString SetupNewsPageDate = "ДатаНовостнойСтраницы";

Integer TextToInt(const AnsiString& text) { return qrv::AnsiStrToIntDef(text, 0); }

// The position of a name is its case number in HandleCommand, from 0 for "RefFromCLSID" to 8 for
// "GetSectionList". Inserting or reordering names without renumbering the cases would run the
// wrong command.
const char* const ConfigCommands[] = {"RefFromCLSID",  "CLSIDFromRef",       "DeleteCLSID",   "ResetConfig",
                                "GetConfigInfo", "GetServerParameter", "SetOrgTypeCls", "GetDBVersions",
                                "GetSectionList"};

}  // namespace

// A missing session is refused like one without rights. Callers run this before they change
// anything, since it reports refusal only by raising.
void CheckConfigRight(qrv::IClientSession* session) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled()))
    throw plat::Exception("Недостаточно прав для изменения конфигурации");
}

bool IsSessionSetting(const AnsiString& name) {
  return plat::AnsiSameText(name, SetupCalendarDate) || plat::AnsiSameText(name, SetupInterfaceStyle);
}

TpmConfig::TpmConfig(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(5);
  // The server number picks the database: 1 holds the configuration, 0 the data. Initialize and
  // the version queries read the number back from the managers, so it is set only here.
  FqmConf = plat::Construct<qrv::TQueryManager>(this);
  FqmConf->SetName("qmConf");
  FqmConf->SetServerID(1);
  FqmData = plat::Construct<qrv::TQueryManager>(this);
  FqmData->SetName("qmData");
  FqmData->SetServerID(0);
  using namespace plat;
  // The order D1 to D4 matches the array SplitGUID returns, which is therefore usable as the
  // search key without rearranging.
  FssCLSIDRes = NewTable(this, FqmConf, "CLSIDRes",
                         {{"ID", ftAutoInc, 0}, {"D1", ftInteger, 0}, {"D2", ftInteger, 0}, {"D3", ftInteger, 0},
                          {"D4", ftInteger, 0}},
                         "D1;D2;D3;D4", TableScript("CLSIDRes", {"ID", "D1", "D2", "D3", "D4"}));
  FssInterfaces = NewTable(this, FqmConf, "Interfaces",
                           {{"ID", ftAutoInc, 0}, {"Description", ftString, 64}, {"CLSIDRef", ftInteger, 0},
                            {"Kind", ftInteger, 0}, {"OriginalFile", ftString, 32}},
                           "Description;Kind",
                           TableScript("Interfaces", {"ID", "Description", "CLSIDRef", "Kind", "OriginalFile"}));
  AddCalculatedField(FssInterfaces, "Module", ftString);
  FssInterfaces->SetOptions(FssInterfaces->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
  // Only the month and its value are written.
  FssMinWage = NewTable(this, FqmConf, "MinWage", {{"ID", ftAutoInc, 0}, {"CalcRange", ftInteger, 0}, {"FloatValue", ftFloat, 0}},
                        "CalcRange", TableScript("MinWage", {"ID", "CalcRange", "FloatValue"}));
  // A setting may have one row per organisation type, and type 0 is the common row. The order by
  // name and type lets StoredSetupParam find either with one lookup.
  FssIntParams = NewTable(this, FqmData, "IntParams",
                          {{"ID", ftAutoInc, 0}, {"Name", ftString, 32}, {"IntVal", ftInteger, 0}, {"OrgTypeCls", ftInteger, 0}},
                          "Name;OrgTypeCls", TableScript("IntParams", {"ID", "Name", "IntVal", "OrgTypeCls"}));
  FssConfigUpdates = NewTable(this, FqmConf, "ConfigUpdates",
                              {{"ID", ftAutoInc, 0}, {"ProgID", ftInteger, 0}, {"OrderNo", ftInteger, 0}, {"VersionNo", ftInteger, 0}},
                              "OrderNo", TableScript("ConfigUpdates", {"ID", "ProgID", "OrderNo", "VersionNo"}));
  // When each update last ran is kept in the data database, beside the
  // data it changed; the editor shows and edits it as a calculated field.
  AddCalculatedField(FssConfigUpdates, "UsedTime", ftDateTime);
  FssConfigUpdates->SetOptions(FssConfigUpdates->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
  // ID is a plain integer here, not a counter, because it repeats the ID of the ConfigUpdates row
  // that was run.
  FssSystemUpdates = NewTable(this, FqmData, "SystemUpdates", {{"ID", ftInteger, 0}, {"UsedTime", ftDateTime, 0}}, "ID",
                              TableScript("SystemUpdates", {"ID", "UsedTime"}, false));
  CreateWorkPlaceTables();
  AssignScriptEvents();
  CreateRecordManager();
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

void TpmConfig::Initialize() {
  TComPtr<qrv::IDataServer> server;
  // Without a data server the managers stay unbound, but ResetData below still runs.
  if (CheckInterface(server) && server)
    for (qrv::TQueryManager* queryMan : {FqmData, FqmConf}) {
      TComPtr<qrv::IQueryManager> connection;
      server->GetQueryManager(connection, queryMan->ServerID());
      queryMan->SetQueryManager(connection.Get());
    }
  ResetData(true);
}

// ---- the description

WordBool TpmConfig::StartConfig(qrv::IXMLRequest* request, qrv::IClientSession* session) {
  // The request is read into local lists first, so FLock is held only for the swap. A missing
  // request or node gives an empty list, which replaces the earlier contents instead of keeping
  // them.
  qrv::TXMLNodes* root = request ? request->Get_Handle() : nullptr;
  std::vector<std::pair<AnsiString, AnsiString>> params;
  std::vector<TConfigUser> users;
  if (qrv::TXMLNodes* sys = root ? root->NodeByName("Config\\SysParams", false) : nullptr)
    for (Integer i = 0; i < sys->Count(); ++i) params.emplace_back(sys->Names(i), sys->ValueFromIndex(i));
  if (qrv::TXMLNodes* list = root ? root->NodeByName("Config\\Users", false) : nullptr)
    for (Integer i = 0; i < list->GetNodeCount(); ++i) {
      qrv::TXMLNodes* node = list->GetNode(i);
      users.push_back({node->GetValue("Name"), static_cast<Integer>(node->GetIntVal("Options")),
                       static_cast<Integer>(node->Tag())});
    }
  std::lock_guard<std::mutex> guard(FLock);
  FSysParams = std::move(params);
  FUsers = std::move(users);
  // Called with FLock held, here and in ResetConfig. The mutex is not recursive, so SnapshotUsers
  // must not lock it again.
  SnapshotUsers();
  return plat::WordTrue;
}

std::vector<std::pair<AnsiString, AnsiString>> TpmConfig::SysParams() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSysParams;
}

std::vector<TConfigUser> TpmConfig::Users() {
  std::lock_guard<std::mutex> guard(FLock);
  return FUsers;
}

// Names are compared without regard to case and the first match wins. An unknown name gives an
// empty text, the same as a parameter with an empty value. The caller must not hold FLock.
AnsiString TpmConfig::SysParam(const AnsiString& name) {
  std::lock_guard<std::mutex> guard(FLock);
  for (const auto& [key, value] : FSysParams)
    if (plat::AnsiSameText(key, name)) return value;
  return AnsiString();
}

AnsiString TpmConfig::GetParamValue(const AnsiString& name, Integer serverID) {
  TComPtr<qrv::IDataServer> server;
  // Server number -1 asks for the parameters of the configuration description, which also answer
  // when there is no data server. Otherwise the server's own value comes first, and only an empty
  // one leads to the lookup by translated name.
  if (serverID == -1 || !CheckInterface(server) || !server) return SysParam(name);
  const AnsiString value = server->GetServerParam(serverID, name);
  return value.empty() ? TranslatedParam(name, serverID) : value;
}

// A parameter named after a class identifier is looked up again under the
// name of the configuration's module or section of that class.
AnsiString TpmConfig::TranslatedParam(const AnsiString& name, Integer serverID) {
  // The text up to the closing brace must be a whole GUID, so the brace has to stand at index 37.
  // What follows is kept as a suffix: for a section described as X, "{GUID}Path" is looked up as
  // "СЕКЦИЯ:XPath". A kind other than section or module gets no prefix. GetRefOfCLSID may add a
  // CLSIDRes row on the way.
  const size_t close = name.find('}');
  TGUID clsid{};
  if (name.empty() || name[0] != '{' || close == AnsiString::npos || !ParseGUID(name.substr(0, close + 1), clsid))
    return AnsiString();
  AnsiString description;
  Integer kind = 0;
  if (!InterfaceOfRef(GetRefOfCLSID(clsid), description, kind)) return AnsiString();
  const AnsiString prefix = kind == ConfigKindSection ? "СЕКЦИЯ:" : kind == ConfigKindModule ? "МОДУЛЬ:" : "";
  TComPtr<qrv::IDataServer> server;
  if (!CheckInterface(server) || !server) return AnsiString();
  return server->GetServerParam(serverID, prefix + description + name.substr(close + 1));
}

// ---- class identifier references

void TpmConfig::GetCLSIDOfRef(TGUID& clsid, Integer ref) {
  // Cleared at once, so reference 0 and a reference without a row both give the zero GUID.
  clsid = TGUID{};
  TDataReadHold hold(FssCLSIDRes);
  void* rec = nullptr;
  if (ref == 0 || !FssCLSIDRes->FindInt32KeyBuffer(ref, rec)) return;
  clsid = JoinGUID({Field(FssCLSIDRes, "D1")->GetAsInteger(rec), Field(FssCLSIDRes, "D2")->GetAsInteger(rec),
                    Field(FssCLSIDRes, "D3")->GetAsInteger(rec), Field(FssCLSIDRes, "D4")->GetAsInteger(rec)});
}

// Looks up without adding: 0 means the zero GUID, a closed table or a class that has no number
// yet. GetRefOfCLSID is the variant that assigns one.
Integer TpmConfig::FindRefOfCLSID(const TGUID& clsid) {
  if (clsid == TGUID{} || !FssCLSIDRes->Active()) return 0;
  TDataReadHold hold(FssCLSIDRes);
  void* rec = nullptr;
  return FssCLSIDRes->FindInt32OrderBuffer(SplitGUID(clsid), rec) ? Field(FssCLSIDRes, "ID")->GetAsInteger(rec) : 0;
}

// The common case ends under the read lock inside FindRefOfCLSID. That lock is released before the
// write lock is taken, which is why the lookup has to be repeated below. The zero GUID and a
// closed table return 0 and never create a row.
Integer TpmConfig::GetRefOfCLSID(const TGUID& clsid) {
  if (const Integer known = FindRefOfCLSID(clsid); known != 0 || clsid == TGUID{} || !FssCLSIDRes->Active())
    return known;
  const std::array<Integer, 4> parts = SplitGUID(clsid);
  void* rec = nullptr;
  TDataWriteHold hold(FssCLSIDRes);
  if (FssCLSIDRes->FindInt32OrderBuffer(parts, rec)) return Field(FssCLSIDRes, "ID")->GetAsInteger(rec);
  rec = FssCLSIDRes->CreateRecord();
  const char* names[4] = {"D1", "D2", "D3", "D4"};
  for (size_t i = 0; i < 4; ++i) Field(FssCLSIDRes, names[i])->SetAsInteger(rec, parts[i]);
  // Read before the insert, so this relies on CreateRecord having already given the record its ID.
  const Integer ref = Field(FssCLSIDRes, "ID")->GetAsInteger(rec);
  try {
    // A record that could not be inserted still belongs to this method and is disposed of here.
    // After a successful insert it is the table's and must not be freed.
    FssCLSIDRes->InsertRecord(rec);
  } catch (...) {
    FssCLSIDRes->DisposeRecord(rec);
    throw;
  }
  return ref;
}

// An unknown reference is ignored without an error. The right to change the configuration is
// checked by HandleCommand, not here, so a new caller has to check it itself.
void TpmConfig::DeleteCLSID(Integer ref) {
  TDataWriteHold hold(FssCLSIDRes);
  void* rec = nullptr;
  if (FssCLSIDRes->FindInt32KeyBuffer(ref, rec)) FssCLSIDRes->DeleteRecord(rec);
}

void TpmConfig::GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) {
  // The inner block ends the read lock on Interfaces before GetCLSIDOfRef locks CLSIDRes, so the
  // two are not held together. When no row with a reference matches the name and kind, the name
  // itself is tried as a GUID text.
  Integer ref = 0;
  {
    TDataReadHold hold(FssInterfaces);
    void* rec = nullptr;
    if (FssInterfaces->FindOrderData({ident, kind}, rec)) ref = Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec);
  }
  if (ref != 0) {
    GetCLSIDOfRef(clsid, ref);
    return;
  }
  if (!ParseGUID(ident, clsid)) clsid = TGUID{};
}

// Interfaces is ordered by description and kind, not by reference, so the rows are scanned and the
// first match wins. On false the two output arguments are left as the caller set them.
bool TpmConfig::InterfaceOfRef(Integer ref, AnsiString& description, Integer& kind) {
  if (ref == 0) return false;
  TDataReadHold hold(FssInterfaces);
  for (Integer i = 0; i < FssInterfaces->RecordCount(); ++i) {
    void* rec = FssInterfaces->GetRecord(i);
    if (Field(FssInterfaces, "CLSIDRef")->GetAsInteger(rec) != ref) continue;
    description = Field(FssInterfaces, "Description")->GetAsString(rec);
    kind = Field(FssInterfaces, "Kind")->GetAsInteger(rec);
    return true;
  }
  return false;
}

// The zero GUID has reference 0, finds no row and ends as an empty text. For other classes a row
// in Interfaces takes precedence over the fixed audit name.
AnsiString TpmConfig::GetModuleNameOfCLSID(const TGUID& clsid) {
  AnsiString description;
  Integer kind = 0;
  if (InterfaceOfRef(GetRefOfCLSID(clsid), description, kind)) return description;
  if (clsid == CLSID_Audit) return "Аудит";
  return clsid == TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

// ---- configuration updates

void TpmConfig::ExecuteUpdates(qrv::IClientSession* session) {
  WriteLog("ExecuteUpdates", 0);
  if (plat::AnsiSameText(SysParam("DisableUpdates"), "YES")) return;
  TComPtr<qrv::IDataServer> server;
  // Without a data server the version counts as 0, so updates with a version of 0 or more pass the
  // test below.
  const Integer current = CheckInterface(server) && server ? server->GetVersionValue(FqmData->ServerID(), 1) : 0;
  struct TPending {
    Integer ID = 0;
    Integer ProgID = 0;
  };
  std::vector<TPending> pending;
  {
    // Both tables are locked together while the list is collected, and the locks are gone before
    // any program runs. MarkUpdateRun needs the write lock on SystemUpdates and would otherwise
    // wait for this method's own read lock.
    TDataManager::BeginReadData({FssConfigUpdates, FssSystemUpdates});
    try {
      for (Integer i = 0; i < FssConfigUpdates->RecordCount(); ++i) {
        void* rec = FssConfigUpdates->GetRecord(i);
        const Integer id = Field(FssConfigUpdates, "ID")->GetAsInteger(rec);
        const Integer version = Field(FssConfigUpdates, "VersionNo")->GetAsInteger(rec);
        void* ran = nullptr;
        // A row in SystemUpdates means the update has already run, whatever its version.
        if (FssSystemUpdates->FindInt32KeyBuffer(id, ran)) continue;
        // Version -1 marks an update that does not depend on the data version. Otherwise, with a
        // current version of 120, an update of version 119 is skipped, while 120 and 121 are run.
        if (version == -1 || version >= current)
          pending.push_back({id, Field(FssConfigUpdates, "ProgID")->GetAsInteger(rec)});
      }
    } catch (...) {
      TDataManager::EndReadData({FssConfigUpdates, FssSystemUpdates});
      throw;
    }
    TDataManager::EndReadData({FssConfigUpdates, FssSystemUpdates});
  }
  TComPtr<qrv::IABLMachine> machine;
  if (pending.empty() || !CheckInterface(machine) || !machine) return;
  for (const TPending& update : pending) {
    WriteLog("ExecuteUpdateProg", update.ProgID);
    plat::TVariant result;
    // A program that fails (it does not compile or raises) stays pending
    // and is tried again at the next opening; the opening goes on, or one
    // broken update would keep every user out of the configuration.
    try {
      plat::TVariant args;
      machine->ExecProgram(result, session, update.ProgID, args);
    } catch (const std::exception& e) {
      WriteLog("Программа обновления " + UpdateProgramName(session, update.ProgID) + " не выполнена: " + e.what(),
               update.ProgID);
      continue;
    }
    // A program that returns nothing or 1 counts as done. Another number leaves the update without
    // a row in SystemUpdates, so it is run again at the next call.
    if (result.IsEmpty() || result.AsInteger() == 1) MarkUpdateRun(update.ID, plat::Now());
  }
}

// "name" (number) as the script processor names the program; the number
// alone when it is not there or has no name for it (a module without a
// name answers the bare reference "%N").
AnsiString TpmConfig::UpdateProgramName(qrv::IClientSession* session, Integer progID) {
  const AnsiString number = "(" + std::to_string(progID) + ")";
  TComPtr<qrv::IProjectModule> runner;
  if (!CheckModule(CLSID_ProgramStore, runner) || !runner) return number;
  const AnsiString name = runner->GetObjectName(session, otStoredPrograms, progID, 0, 0);
  if (name.empty() || name == "%" + std::to_string(progID)) return number;
  return "\"" + name + "\" " + number;
}

void TpmConfig::MarkUpdateRun(Integer id, plat::TDateTime usedTime) {
  TDataWriteHold hold(FssSystemUpdates);
  if (!FssSystemUpdates->Active()) return;
  void* rec = nullptr;
  // The old row is deleted and a new one inserted because this table has no update statement.
  if (FssSystemUpdates->FindInt32KeyBuffer(id, rec)) FssSystemUpdates->DeleteRecord(rec);
  // Stopping after the deletion leaves the update without a run time, so ExecuteUpdates considers
  // it again if its version allows.
  if (usedTime == 0) return;
  rec = FssSystemUpdates->CreateRecord();
  Field(FssSystemUpdates, "ID")->SetAsInteger(rec, id);
  Field(FssSystemUpdates, "UsedTime")->SetAsDateTime(rec, usedTime);
  try {
    FssSystemUpdates->InsertRecord(rec);
  } catch (...) {
    FssSystemUpdates->DisposeRecord(rec);
    throw;
  }
}

// ---- minimum wage

double TpmConfig::GetMinWage(Integer year, Integer month) {
  // An exact month wins, then the nearest earlier one, then the first row. With rows for January
  // and July 2024, March gives January's value, September gives July's, and December 2023 falls
  // back to January's. An empty table gives 0.
  const Integer key = CalcRangeOf(year, month);
  TDataReadHold hold(FssMinWage);
  const Integer count = FssMinWage->RecordCount();
  if (count == 0) return 0.0;
  qrv::TDataField* range = Field(FssMinWage, "CalcRange");
  qrv::TDataField* value = Field(FssMinWage, "FloatValue");
  void* found = nullptr;
  if (FssMinWage->FindInt32OrderBuffer(key, found)) return value->GetAsFloat(found);
  // Walks from the end, so the first smaller key met is the latest earlier month. This relies on
  // the rows being in CalcRange order.
  for (Integer i = count - 1; i >= 0; --i)
    if (range->GetAsInteger(FssMinWage->GetRecord(i)) < key) return value->GetAsFloat(FssMinWage->GetRecord(i));
  return value->GetAsFloat(FssMinWage->GetRecord(0));
}

void TpmConfig::SetMinWage(Integer year, Integer month, double value) {
  const Integer key = CalcRangeOf(year, month);
  TDataWriteHold hold(FssMinWage);
  if (!FssMinWage->Active()) return;
  void* rec = nullptr;
  const bool found = FssMinWage->FindInt32OrderBuffer(key, rec);
  // A value of 0 means no entry for the month. After the deletion GetMinWage answers that month
  // from a neighbouring row, not with 0.
  if (value == 0.0) {
    if (found) FssMinWage->DeleteRecord(rec);
    return;
  }
  if (!found) {
    rec = FssMinWage->CreateRecord();
    Field(FssMinWage, "CalcRange")->SetAsInteger(rec, key);
  }
  Field(FssMinWage, "FloatValue")->SetAsFloat(rec, value);
  try {
    FssMinWage->UpdateRecord(rec);
  } catch (...) {
    // Only a record created above is disposed of. One that was found belongs to the table, and
    // freeing it would leave the table with a dangling row.
    if (!found) FssMinWage->DisposeRecord(rec);
    throw;
  }
}

// ---- named settings

Integer TpmConfig::StoredSetupParam(const AnsiString& name, Integer orgType) {
  TDataReadHold hold(FssIntParams);
  void* rec = nullptr;
  // A row of the organisation type answers even when its value is 0. The common row is used only
  // when the type has no row at all.
  if (orgType != 0 && FssIntParams->FindOrderData({name, orgType}, rec))
    return Field(FssIntParams, "IntVal")->GetAsInteger(rec);
  if (FssIntParams->FindOrderData({name, Integer{0}}, rec)) return Field(FssIntParams, "IntVal")->GetAsInteger(rec);
  return 0;
}

Integer TpmConfig::GetSetupParam(qrv::IClientSession* session, const AnsiString& name) {
  if (plat::AnsiSameText(name, SetupCalendarDate)) {
    // A used date of 0 stands for today. SetSetupParam stores 0 when the chosen date is today, so
    // such a session moves on to the new date after midnight instead of staying on the old one.
    const Integer used = session ? session->GetUsedDate() : 0;
    return used != 0 ? used : static_cast<Integer>(plat::Date());
  }
  if (plat::AnsiSameText(name, SetupInterfaceStyle)) return session ? TextToInt(session->GetSessionValue(name)) : 0;
  if (plat::AnsiSameText(name, SetupNewsPageDate))
    return Project() ? TextToInt(Project()->GetSetting("NewsPageDate", plat::WordTrue)) : 0;
  const Integer orgType = session ? session->GetOrgTypeCls() : 0;
  if (plat::AnsiSameText(name, SetupOrganization)) {
    if (orgType != 0) {
      // The lock lives only inside this block, so it is released before the organisations module
      // is called.
      TDataReadHold hold(FssIntParams);
      void* rec = nullptr;
      if (FssIntParams->FindOrderData({name, orgType}, rec)) return Field(FssIntParams, "IntVal")->GetAsInteger(rec);
    }
    // Otherwise the organisations module names the main organisation; while
    // it names none, the common row chosen earlier holds.
    TComPtr<qrv::IOrganizations> organizations;
    const Integer main = CheckInterface(organizations) && organizations ? organizations->GetMainOrganization() : 0;
    return main != 0 ? main : StoredSetupParam(name, 0);
  }
  Integer value = StoredSetupParam(name, orgType);
  // Zero is taken as not set here, so the longer name is tried with the same organisation type.
  if (value == 0 && plat::AnsiSameText(name, "ГлавБух")) value = StoredSetupParam("Главный бухгалтер", orgType);
  return value;
}

void TpmConfig::StoreSetupParam(const AnsiString& name, Integer orgType, Integer value) {
  TDataWriteHold hold(FssIntParams);
  if (!FssIntParams->Active()) return;
  void* rec = nullptr;
  // A common value of 0 is the same as no row, so the row is removed. For an organisation type 0
  // is stored, because deleting that row would let the common value show through again.
  if (value == 0 && orgType == 0) {
    if (FssIntParams->FindOrderData({name, Integer{0}}, rec)) FssIntParams->DeleteRecord(rec);
    return;
  }
  const bool found = FssIntParams->FindOrderData({name, orgType}, rec);
  if (!found) {
    rec = FssIntParams->CreateRecord();
    Field(FssIntParams, "Name")->SetAsString(rec, name);
    Field(FssIntParams, "OrgTypeCls")->SetAsInteger(rec, orgType);
  }
  Field(FssIntParams, "IntVal")->SetAsInteger(rec, value);
  try {
    FssIntParams->UpdateRecord(rec);
  } catch (...) {
    if (!found) FssIntParams->DisposeRecord(rec);
    throw;
  }
}

void TpmConfig::SetSetupParam(qrv::IClientSession* session, const AnsiString& name, Integer value) {
  if (plat::AnsiSameText(name, SetupCalendarDate)) {
    if (session) session->SetUsedDate(value == static_cast<Integer>(plat::Date()) ? 0 : value);
    return;
  }
  if (plat::AnsiSameText(name, SetupInterfaceStyle)) {
    if (session) session->SetSessionValue(name, std::to_string(value));
    return;
  }
  if (plat::AnsiSameText(name, SetupNewsPageDate)) {
    if (Project()) Project()->SetSetting("NewsPageDate", std::to_string(value), plat::WordTrue);
    return;
  }
  const Integer orgType = session ? session->GetOrgTypeCls() : 0;
  // Without an organisation type the main organisation belongs to the
  // organisations module: a value is stored only while the module names none
  // or names the one stored here (which it reads back).
  TComPtr<qrv::IOrganizations> organizations;
  const bool common = plat::AnsiSameText(name, SetupOrganization) && orgType == 0;
  if (common) {
    if (!CheckInterface(organizations) || !organizations) return;
    const Integer main = organizations->GetMainOrganization();
    // With main organisation 7 and 7 stored here, a new value 9 is accepted. With 7 named and 5
    // stored, the organisations module holds its own choice and the call changes nothing.
    if (main != 0 && main != StoredSetupParam(name, 0)) return;
  }
  StoreSetupParam(name, orgType, value);
  // Told only after the value is stored and the table lock released, so a module that reads the
  // setting back in this call gets the new value.
  if (common) organizations->MainOrganizationStored(value);
}

// The name is bound as a parameter: it never becomes part of the statement.
// Only the common row answers: a row kept for one organisation type is that
// type's own value, and which of several rows came first would be up to the
// database.
Integer TpmConfig::GetSetupParamValue(const AnsiString& name) {
  qrv::TQueryObject query(FqmData);
  query.CheckParamData("Name", plat::ftString, 0, name.c_str());
  qrv::TDataSetPtr rows(query.OpenQuery("select IntVal from IntParams where Name = " + FqmData->ParamInQuery("Name") +
                                            " and coalesce(OrgTypeCls, 0) = 0",
                                        true));
  // Reads the database directly instead of FssIntParams. A null organisation type counts as 0 in
  // the condition, and a missing row gives 0, the same answer as a stored 0.
  if (!rows || rows->Eof()) return 0;
  return rows->Fields()->Fields(0)->AsInteger();
}

// ---- commands

bool TpmConfig::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // A returned true means the command was handled, even if it had nothing to answer. A token
  // outside the table matches no case and goes on to HandleMoreCommands.
  switch (qrv::AnsiStringIndex(request->Get_Token(), ConfigCommands)) {
    case 0: {
      TGUID clsid{};
      ParseGUID(request->Get_Param("CLSID"), clsid);
      request->WriteResult(std::to_string(GetRefOfCLSID(clsid)));
      return true;
    }
    case 1: {
      TGUID clsid{};
      GetCLSIDOfRef(clsid, request->Get_IntPrm("Ref"));
      request->WriteResult(plat::GUIDToString(clsid));
      return true;
    }
    case 2:
      CheckConfigRight(session);
      DeleteCLSID(request->Get_IntPrm("Ref"));
      return true;
    case 3:
      CheckConfigRight(session);
      ResetConfig(request);
      return true;
    case 4: {
      TComPtr<qrv::IXMLNodes> sys = request->CreateResult()->ItemByName("SysParams", plat::WordTrue);
      qrv::TXMLNodes* node = sys->Get_Handle();
      // The loop runs over a copy, so FLock is not held while the answer is built.
      for (const auto& [name, value] : SysParams()) node->Add(name + "=" + value);
      return true;
    }
    case 5: {
      const AnsiString name = request->Get_Param("Name");
      // An empty name or a missing project writes no result, yet the command still counts as
      // handled.
      if (!name.empty() && Project())
        request->CreateResult()->Set_Value("Result", Project()->GetSetting(name, request->Get_BoolPrm("Global")));
      return true;
    }
    case 6:
      if (session) session->SetOrgTypeCls(request->Get_IntPrm("OrgTypeCls"));
      return true;
    case 7: {
      TComPtr<qrv::IDataServer> server;
      if (!CheckInterface(server) || !server) return true;
      TComPtr<qrv::IXMLNodes> result = request->CreateResult();
      // SystemVersion is the version of the data database, the same number ExecuteUpdates compares
      // updates with. ConfigVersion comes from the configuration database.
      result->Set_IntVal("SystemVersion", server->GetVersionValue(FqmData->ServerID(), 1));
      result->Set_IntVal("ConfigVersion", server->GetVersionValue(FqmConf->ServerID(), 1));
      return true;
    }
    case 8:
      GetSectionList(session, request);
      return true;
  }
  return HandleMoreCommands(session, request);
}

// Adds the posted users that the list does not hold yet.
void TpmConfig::ResetConfig(qrv::IXMLRequest* request) {
  TComPtr<plat::IStream> content;
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  plat::TOwned<qrv::TXMLNodes> posted(plat::Construct<qrv::TXMLNodes>());
  // Rewound because loading has to start at the beginning of the posted content, wherever the
  // stream stands. The tree is parsed before FLock is taken, which keeps the lock short.
  content->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  qrv::NodeInterface(posted.get())->LoadNodes(content.Get());
  Integer added = 0;
  if (qrv::TXMLNodes* users = posted->NodeByName("Users", false)) {
    std::lock_guard<std::mutex> guard(FLock);
    for (Integer i = 0; i < users->GetNodeCount(); ++i) {
      qrv::TXMLNodes* node = users->GetNode(i);
      const AnsiString name = node->GetValue("Name");
      const bool known = std::any_of(FUsers.begin(), FUsers.end(),
                                     [&](const TConfigUser& user) { return plat::AnsiSameText(user.Name, name); });
      // Users added earlier in this loop are compared too, so a name posted twice is added once. A
      // known user keeps the old options and tag, even if the posted ones differ.
      if (known) continue;
      FUsers.push_back({name, static_cast<Integer>(node->GetIntVal("Options")), static_cast<Integer>(node->Tag())});
      ++added;
    }
    // Made only when something was added, because snapshots are kept as long as the module lives
    // and needless ones would pile up.
    if (added > 0) SnapshotUsers();
  }
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_BoolVal("Result", added > 0 ? plat::WordTrue : plat::WordFalse);
  result->Set_IntVal("Users", added);
}

}  // namespace config

// Registers the classes this library offers to the COM server. A new project element of the
// library needs its own line here to be registered with them.
void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<config::TpmConfig>(comServer);
  qrv::TProjectElement::Register<config::TpmParams>(comServer);
  qrv::TProjectElement::Register<config::TpmTools>(comServer);
  qrv::TProjectElement::Register<config::TpsConfig>(comServer);
  qrv::TProjectElement::Register<config::TpmObjLinks>(comServer);
  qrv::TProjectElement::Register<config::TpmMerging>(comServer);
}
