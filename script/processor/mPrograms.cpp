#include "mPrograms.h"

#include "CfgRegistry.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "Files.h"
#include "Library.h"
#include "ModuleData.h"
#include "ModuleLoader.h"
#include "MREWSync.h"
#include "PrjStreams.h"
#include "PrjUtils.h"
#include "Processor.h"
#include "RegistryX.h"
#include "SegStream.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "WinUtils.h"
#include "XMLTree.h"
#include "uDebugger.h"
#include "uProcessors.h"
#include "uRunnerContext.h"

#include <algorithm>
#include <optional>

namespace ablrunner {

using qrv::TDataField;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The statements of Programs: the text is not loaded with the table, a
// program's record fetches it when it is asked for. Loading runs twice,
// first on the configuration database, then on the data database.
constexpr const char* ProgramsScript =
    "[DeleteData]\r\n"
    "{delete from Programs where ID = ~ID}\r\n"
    "[InsertData]\r\n"
    "{insert into Programs\r\n"
    "  (ID, Title, ShortName, ProgText, ResType, CreateTime, UpdateTime, \r\n"
    "  CreateUser, UpdateUser)\r\n"
    "  values\r\n"
    "  (~ID, ~Title, ~ShortName, ~ProgText, ~ResType, ~CreateTime, ~UpdateTime, \r\n"
    "  ~CreateUser, ~UpdateUser)}\r\n"
    "[ModifyData]\r\n"
    "{update Programs set\r\n"
    "  Title = ~Title,\r\n"
    "  ShortName = ~ShortName,\r\n"
    "  ProgText = ~ProgText,\r\n"
    "  ResType = ~ResType,\r\n"
    "  CreateTime = ~CreateTime,\r\n"
    "  UpdateTime = ~UpdateTime,\r\n"
    "  CreateUser = ~CreateUser,\r\n"
    "  UpdateUser = ~UpdateUser\r\n"
    "where\r\n"
    "  ID = ~ID}\r\n"
    "[PumpData]\r\n"
    "{select ID, Title, ShortName, ResType, CreateTime, CreateUser, UpdateTime, UpdateUser from Programs}\r\n"
    "{select ID, Title, ShortName, ResType, CreateTime, CreateUser, UpdateTime, UpdateUser from Programs}\r\n"
    "[RefreshData]\r\n"
    "{select Title, ShortName, ProgText, ResType, CreateTime, CreateUser, UpdateUser, UpdateTime\r\n"
    "  from Programs where ID = ~ID}\r\n";

constexpr const char* ProgParamsScript =
    "[PumpData]\r\n"
    "{select * from ProgParams}\r\n"
    "{select * from ProgParams}\r\n"
    "[InsertData]\r\n"
    "{insert into ProgParams\r\n"
    "  (ID, ProgID, Name, ValType)\r\n"
    "  values\r\n"
    "  (~ID, ~ProgID, ~Name, ~ValType)\r\n"
    "}\r\n"
    "[ModifyData]\r\n"
    "{update ProgParams set\r\n"
    "  ProgID = ~ProgID,\r\n"
    "  Name = ~Name,\r\n"
    "  ValType = ~ValType\r\n"
    "where\r\n"
    "  ID = ~ID\r\n"
    "}\r\n"
    "[DeleteData]\r\n"
    "{delete from ProgParams where ID = ~ID}\r\n";

constexpr const char* NewKeySelect = "select ID from Programs where ID > 100 order by ID";
constexpr const char* AliasesPath = "Конфигурация\\Алиасы модулей";
// What the debug folder's name ends in: the machine's word size.
constexpr const char* DebugDirSuffix = "-64";
// The data server's version value of a database.
constexpr Integer DataBaseVersionKey = 3;
constexpr Integer MainServerID = 1;

struct TFieldSpec {
  const char* Name;
  plat::Byte Type;
  Integer Size;
  bool InMemory;  // kept in the record, never in a table
};

constexpr TFieldSpec ProgramsFields[] = {
    {"ID", plat::ftAutoInc, 0, false},        {"Title", plat::ftString, 64, false},
    {"ShortName", plat::ftString, 64, false}, {"ProgText", plat::ftBlob, 0, false},
    {"ResType", plat::ftInteger, 0, false},   {"ProgCode", plat::ftBlob, 0, true},
    {"CompileDate", plat::ftInteger, 0, true}, {"CreateTime", plat::ftDateTime, 0, false},
    {"UpdateTime", plat::ftDateTime, 0, false}, {"CreateUser", plat::ftInteger, 0, false},
    {"UpdateUser", plat::ftInteger, 0, false}, {"Mapped", plat::ftBoolean, 0, true},
};
constexpr TFieldSpec ProgParamsFields[] = {
    {"ID", plat::ftAutoInc, 0, false},
    {"ProgID", plat::ftInteger, 0, false},
    {"Name", plat::ftString, 64, false},
    {"ValType", plat::ftInteger, 0, false},
};
constexpr TFieldSpec GuttersFields[] = {{"ProgID", plat::ftInteger, 0, false}, {"Info", plat::ftBlob, 0, false}};
constexpr TFieldSpec ModulesFields[] = {{"ProgID", plat::ftInteger, 0, false}, {"Index", plat::ftInteger, 0, false}};
constexpr TFieldSpec SymbolsFields[] = {
    {"ProgID", plat::ftInteger, 0, false}, {"ID", plat::ftInteger, 0, false},
    {"Address", plat::ftInteger, 0, false}, {"Name", plat::ftString, 128, false},
    {"Offset", plat::ftInteger, 0, false}, {"Type", plat::ftInteger, 0, false},
};
constexpr TFieldSpec ProgLinksFields[] = {{"ProgID", plat::ftInteger, 0, false}, {"LinkID", plat::ftInteger, 0, false}};
constexpr TFieldSpec RoutineFields[] = {
    {"ProgID", plat::ftInteger, 0, false},
    {"Address", plat::ftInteger, 0, false},
    {"Parent", plat::ftInteger, 0, false},
};

template <size_t N>
void AddFields(TDataManager* dataManager, const TFieldSpec (&specs)[N]) {
  for (const TFieldSpec& spec : specs) {
    auto* field = static_cast<TDataField*>(dataManager->DataFields()->Add());
    field->SetFieldName(spec.Name);
    field->SetFieldType(spec.Type);
    field->SetFieldSize(spec.Size);
    if (spec.InMemory) field->SetFieldKind(plat::fkInternalCalc);
  }
}

TDataManager* NewDataManager(plat::TComponent* owner, const char* name, const AnsiString& indexFields) {
  auto* dataManager = plat::Construct<TDataManager>(owner);
  dataManager->SetName(name);
  dataManager->SetIndexFieldNames(indexFields);
  return dataManager;
}

// An in-memory manager: no table to check, no statements.
template <size_t N>
TDataManager* NewMemoryManager(plat::TComponent* owner, const char* name, const AnsiString& indexFields,
                               const TFieldSpec (&specs)[N]) {
  TDataManager* dataManager = NewDataManager(owner, name, indexFields);
  dataManager->SetOptions(dataManager->Options() & ~qrv::DmoBit(qrv::dmoCheckStructure));
  AddFields(dataManager, specs);
  return dataManager;
}

plat::TOwned<TMultiAccessRelation> NewRelation(const char* ident, std::initializer_list<qrv::PSectorInfo> sectors,
                                               const AnsiString& order) {
  plat::TOwned<TMultiAccessRelation> relation(plat::Construct<TMultiAccessRelation>(ident));
  relation->AddSectors(sectors);
  relation->SetOrder(order);
  relation->Open();
  return relation;
}

Integer FieldInt(TDataManager* dataManager, const char* field, const void* recBuf) {
  return dataManager->FieldByName(field)->GetAsInteger(recBuf);
}

bool IsSafeNameChar(unsigned char c) {
  // Cyrillic letters of the code page (and Ё, ё) count as letters.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

}  // namespace

bool IsTemporaryProgID(Integer progID) { return progID >= FirstTemporaryProgID && progID <= LastTemporaryProgID; }

AnsiString TemporaryProgramTitle(Integer progID) { return "Временная программа " + qrv::IntToAnsiStr(progID); }

AnsiString FileNamePiece(const AnsiString& text) {
  AnsiString piece;
  piece.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A dot may separate two parts of a name, never start one or follow
    // another: no ".", "..", hidden names.
    const bool dot = c == '.' && !piece.empty() && piece.back() != '.';
    piece += IsSafeNameChar(c) || dot ? static_cast<char>(c) : '_';
  }
  return piece;
}

// A compile under a debugger stores the flags of every line: the bytes are
// made in one block and handed to the stream once, where a call into the
// stream for each line cost more than the rest of the store.
void WriteIntList(const std::vector<Integer>& list, plat::TStream* stream) {
  if (!stream) return;
  stream->SetPosition(0);
  stream->SetSize(0);
  std::vector<plat::Byte> bytes(list.size() * 4);
  for (size_t i = 0; i < list.size(); ++i) plat::StoreLE32(bytes.data() + 4 * i, static_cast<Cardinal>(list[i]));
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

std::vector<Integer> ReadIntList(plat::TStream* stream) {
  std::vector<Integer> list;
  if (!stream) return list;
  stream->SetPosition(0);
  std::vector<plat::Byte> bytes(static_cast<size_t>(std::max<Int64>(0, stream->Size()) / 4 * 4));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  list.resize(bytes.size() / 4);
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<Integer>(plat::LoadLE32(bytes.data() + 4 * i));
  return list;
}

std::vector<Integer> JoinGutters(const TGutters& gutters) {
  std::vector<Integer> list = gutters.Flags;
  // Flags come from editors too: a list of flags alone whose last one
  // happens to be the mark gets a trailer of no steps, or its end would be
  // read back as one.
  if (gutters.Steps.empty() && (list.empty() || list.back() != GutterStepsMark)) return list;
  for (const TLineStep& step : gutters.Steps) list.insert(list.end(), {step.Pos, step.High});
  list.insert(list.end(), {static_cast<Integer>(gutters.Steps.size()), GutterStepsMark});
  return list;
}

TGutters SplitGutters(std::vector<Integer> list) {
  TGutters gutters;
  const size_t size = list.size();
  if (size >= 2 && list[size - 1] == GutterStepsMark) {
    const Integer count = list[size - 2];
    // A count the list cannot hold is no count: the whole list stays flags.
    if (count >= 0 && static_cast<size_t>(count) <= (size - 2) / 2) {
      const size_t first = size - 2 - 2 * static_cast<size_t>(count);
      for (size_t i = first; i < size - 2; i += 2) gutters.Steps.push_back({list[i], list[i + 1]});
      // Neither are steps out of their order or a high part no line can
      // have: the debugger would read whole lines through a damaged list.
      const auto bad = [](const TLineStep& step) { return step.Pos < 0 || step.High < 0 || step.High > 0x7FFF; };
      const auto unordered = [](const TLineStep& a, const TLineStep& b) { return a.Pos >= b.Pos; };
      if (std::none_of(gutters.Steps.begin(), gutters.Steps.end(), bad) &&
          std::adjacent_find(gutters.Steps.begin(), gutters.Steps.end(), unordered) == gutters.Steps.end())
        list.resize(first);
      else
        gutters.Steps.clear();
    }
  }
  gutters.Flags = std::move(list);
  return gutters;
}

void GiveGutters(qrv::abl::TSegmentStream* segment, TGutters&& gutters) {
  for (Integer flags : gutters.Flags) segment->DebugInfo()->Add(reinterpret_cast<void*>(NativeInt{flags}));
  segment->LineSteps() = std::move(gutters.Steps);
}

// ---- life ----

TProgramStorage::TProgramStorage(plat::TComponent* owner)
    : TProjectComponent(owner),
      FCompileDate(qrv::IntDate()),
      FAliases(plat::Construct<qrv::TXMLNodes>("Aliases")),
      FImplLocks(std::make_unique<plat::TMREWSync>()) {
  FqmData = plat::Construct<TQueryManager>(this);
  FqmData->SetName("qmData");
  FqmData->SetTag(FirstUserProgID);
  FqmMain = plat::Construct<TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetTag(FirstMainProgID);
  FqmMain->SetServerID(MainServerID);
  CreateTables();
  CreateMemoryTables();
  CreateRelations();
}

TProgramStorage::~TProgramStorage() { FreeUsedPrograms(-1); }

void TProgramStorage::CreateTables() {
  FssPrograms = NewDataManager(this, "ssPrograms", "ID");
  FssPrograms->SetTableName("Programs");
  FssPrograms->SetKeyFieldNames("ID");
  AddFields(FssPrograms, ProgramsFields);
  FCodeField = FssPrograms->FieldByName("ProgCode");
  FCompileDateField = FssPrograms->FieldByName("CompileDate");
  FResTypeField = FssPrograms->FieldByName("ResType");
  FssPrograms->Script()->SetScriptText(ProgramsScript);
  FssPrograms->OnGenerateKey = [this](TDataManager* sender) { return ssProgramsGenerateKey(sender); };
  FssPrograms->OnProcessSection = [this](TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                         const void* buffer) {
    return ssProgramsProcessSection(sender, section, index, buffer);
  };
  FssPrograms->OnChangeRecord = [this](TDataManager* sender, void* recBuf, Integer status,
                                       qrv::TSessionContext* context) {
    ssProgramsChangeRecord(sender, recBuf, status, context);
  };
  FssPrograms->BeforeOperation = [this](TDataManager* sender, qrv::TDataOperation operation) {
    ssProgramsBeforeOperation(sender, operation);
  };
  FssPrograms->OnReceiveRecord = [this](TDataManager* sender, NativeInt key, Integer status, bool reorder) {
    return ssProgramsReceiveRecord(sender, key, status, reorder);
  };
  FssProgParams = NewDataManager(this, "ssProgParams", "ProgID");
  FssProgParams->SetTableName("ProgParams");
  FssProgParams->SetKeyFieldNames("ID");
  AddFields(FssProgParams, ProgParamsFields);
  FssProgParams->Script()->SetScriptText(ProgParamsScript);
  FssProgParams->OnProcessSection = [this](TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                           const void* buffer) {
    return ssProgParamsProcessSection(sender, section, index, buffer);
  };
}

void TProgramStorage::CreateMemoryTables() {
  FssGutters = NewMemoryManager(this, "ssGutters", "ProgID", GuttersFields);
  FssModules = NewMemoryManager(this, "ssModules", "ProgID", ModulesFields);
  FssSymbols = NewMemoryManager(this, "ssSymbols", "ProgID;ID", SymbolsFields);
  FssProgLinks = NewMemoryManager(this, "ssProgLinks", "ProgID", ProgLinksFields);
  FssRoutine = NewMemoryManager(this, "ssRoutine", "ProgID;Address", RoutineFields);
  FssProgLinks->Open();
}

void TProgramStorage::CreateRelations() {
  using qrv::NewSector;
  FUsedConst = NewRelation("UsedConst",
                           {NewSector("ProgID", qrv::sdtInt), NewSector("Name", qrv::sdtChar, 64),
                            NewSector("Value", qrv::sdtChar, 255), NewSector("Type", qrv::sdtInt)},
                           "ProgID");
  FUsedProcs = NewRelation("UsedProcs",
                           {NewSector("ProgID", qrv::sdtInt), NewSector("Bind", qrv::sdtInt),
                            NewSector("Name", qrv::sdtChar, 64), NewSector("Addr", qrv::sdtInt),
                            NewSector("Type", qrv::sdtInt), NewSector("Object", qrv::sdtInt)},
                           "ProgID");
  FUsedTypes = NewRelation("UsedTypes",
                           {NewSector("ProgID", qrv::sdtInt), NewSector("Bind", qrv::sdtInt),
                            NewSector("Name", qrv::sdtChar, 64)},
                           "ProgID");
  FUsedParams = NewRelation("UsedParams",
                            {NewSector("ProgID", qrv::sdtInt), NewSector("Bind", qrv::sdtInt),
                             NewSector("Name", qrv::sdtChar, 32), NewSector("Type", qrv::sdtInt)},
                            "ProgID;Bind");
}

void TProgramStorage::Open(qrv::IProjectManager* project) {
  Close();
  FProject = project;
  // The next compile maps the name space of this configuration.
  ForgetMappedNames();
  FDebugDir.clear();
  FASMDir.clear();
  FAliases->ClearNodes();
  ReadAliases();
  TComPtr<qrv::IDataServer> dataServer;
  if (CheckInterface(dataServer)) {
    qrv::ResetQueryManagers(FProject.Get(), this, ABLRunnerCLSID, AnsiString());
    SetTag(dataServer->GetVersionValue(FqmMain->ServerID(), DataBaseVersionKey));
    NameDebugDirs();
  }
  {
    // No reader sees the tables half loaded.
    TDataWriteHold hold(FssPrograms);
    FssPrograms->SetQueryManager(FqmMain);
    FssProgParams->SetQueryManager(FqmMain);
    FssPrograms->Open();
    FssProgParams->Open();
    // Loading left them on the data database (its statement came last).
    FssPrograms->SetQueryManager(FqmMain);
    FssProgParams->SetQueryManager(FqmMain);
  }
  LoadDebugTables();
  FLogABLRunner = FProject && FProject->GetServerSetting("LogABLRunner", plat::WordFalse) == "1";
  FNativeRunOptions = ReadNativeRunOptions(FProject.Get());
}

void TProgramStorage::ReadAliases() {
  qrv::TRegistryHelper helper(FProject.Get());
  if (!FProject || !helper.OpenPath(AliasesPath, qrv::IConfigRegistry::IID)) return;
  for (Integer i = 0; i < helper.CountOfEntries(); ++i) {
    const AnsiString name = helper.NameOfEntry(i);
    FAliases->CreateNode(name)->SetTextStr(helper.ReadString(name));
  }
}

void TProgramStorage::NameDebugDirs() {
  FDebugDir = plat::IncludeTrailingPathDelimiter(qrv::GetTmpPath()) + "Corvane/ABLDebug/" + GetVersionSubDir(0) +
              DebugDirSuffix;
  const AnsiString asmDebug = plat::UnicodeToAnsi(qrv::CorvaneIniFileValue(u"ABLRunner", u"ASMDebug", u""));
  if (asmDebug != "1") return;
  FASMDir = FDebugDir + "/ASM";
  if (!plat::DirectoryExists(FASMDir)) FASMDir.clear();
}

void TProgramStorage::Close() {
  {
    plat::TMREWWriteGuard hold(*FImplLocks);
    for (TComPtr<qrv::IImplementator>& slot : FImplementators) slot.Reset();
  }
  FreeUsedPrograms(-1);
  {
    TDataWriteHold hold(FssPrograms);
    // A compile running across the close must not store into a row loaded
    // again under its number; the failures kept were those of the old rows.
    ++FTableCloses;
    FCompileErrors.clear();
    // The rows come back with no code, and the debug records from the
    // folder, of code no longer here.
    FCodeStamps.clear();
    FDebugStamps.clear();
    FssProgParams->Close();
    FssPrograms->Close();
  }
  SaveDebugTables();
  FqmMain->SetQueryManager(nullptr);
  FqmData->SetQueryManager(nullptr);
}

bool TProgramStorage::CheckInterface(const plat::TGUID& iid, void** obj) {
  if (!FProject || !obj) return false;
  return FProject->CheckInterface(iid, obj) != 0;
}

AnsiString TProgramStorage::GetVersionSubDir(Integer number) {
  TComPtr<qrv::IDataServer> dataServer;
  if (!CheckInterface(dataServer)) return "Default";
  const AnsiString schema = dataServer->GetServerParam(MainServerID, "SCHEMA");
  const AnsiString name = schema.empty() ? AnsiString("Configuration")
                                         : FileNamePiece(plat::ChangeFileExt(plat::ExtractFileName(schema), ""));
  const AnsiString version = FileNamePiece(dataServer->GetServerParam(MainServerID, "DATABASE VERSION"));
  char serial[16];
  std::snprintf(serial, sizeof serial, "%04d", static_cast<int>(number));
  return (name.empty() ? AnsiString("_") : name) + "/" + NoModuleVersionCode + "-" + version + "-" + serial;
}

bool TProgramStorage::CheckDebugDir() { return !FDebugDir.empty() && plat::ForcePrivateDirectories(FDebugDir); }

// ---- lookups ----

Integer TProgramStorage::RecordProgID(const void* recBuf) const { return FieldInt(FssPrograms, "ID", recBuf); }

void* TProgramStorage::FindProgram(Integer progID) const {
  void* rec = nullptr;
  return FssPrograms->FindInt32KeyBuffer(progID, rec) ? rec : nullptr;
}

bool TProgramStorage::ProgramExists(Integer progID) {
  if (IsTemporaryProgID(progID)) return true;
  TDataReadHold hold(FssPrograms);
  return FindProgram(progID) != nullptr;
}

Integer TProgramStorage::FindProgramBy(const char* field, const AnsiString& value) {
  TDataReadHold hold(FssPrograms);
  void* rec = nullptr;
  if (!FssPrograms->SearchBuffer(field, TDataManager::Values({value}), rec)) return 0;
  return RecordProgID(rec);
}

Integer TProgramStorage::FindProgramByIdent(const AnsiString& ident) { return FindProgramBy("ShortName", ident); }

Integer TProgramStorage::FindProgramByTitle(const AnsiString& title) { return FindProgramBy("Title", title); }

void TProgramStorage::GetProgParams(Integer progID, qrv::TAnsiStrings* list) {
  if (!list) return;
  list->Clear();
  TDataReadHold hold(FssPrograms);
  Integer first = 0, last = -1;
  if (!FssProgParams->GetInt32Scope(progID, first, last)) return;
  TDataField* name = FssProgParams->FieldByName("Name");
  TDataField* type = FssProgParams->FieldByName("ValType");
  for (Integer i = first; i <= last; ++i) {
    void* rec = FssProgParams->GetRecord(i);
    list->AddObjectValue(name->GetAsString(rec), type->GetAsInteger(rec));
  }
}

AnsiString TProgramStorage::GetModuleCLSID(const AnsiString& ident) {
  return qrv::GetStrCLSIDOfIdent(FProject.Get(), ident, 1);
}

AnsiString TProgramStorage::GetSectionCLSID(const AnsiString& ident) {
  return qrv::GetStrCLSIDOfIdent(FProject.Get(), ident, 0);
}

// ---- keys and query managers ----

TQueryManager* TProgramStorage::GetProgQueryManager(Integer progID, bool userProg) const {
  if (progID == 0) return userProg ? FqmData : FqmMain;
  if (IsTemporaryProgID(progID)) return nullptr;
  return progID > LastMainProgID ? FqmData : FqmMain;
}

void TProgramStorage::PointAt(Integer progID) {
  TQueryManager* queryManager = GetProgQueryManager(progID, false);
  if (!queryManager) return;
  FssPrograms->SetQueryManager(queryManager);
  FssProgParams->SetQueryManager(queryManager);
}

Integer TProgramStorage::KeyOf(TQueryManager* queryManager) const {
  if (!queryManager) return 1;
  auto key = static_cast<Integer>(queryManager->Tag());
  qrv::TDataSetPtr rows(queryManager->OpenQuery(NewKeySelect));
  if (!rows) return key;
  // The first key of the database's range that the sorted keys skip.
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (rows->Fields()->Fields(0)->AsInteger() != key) break;
    ++key;
  }
  return key;
}

// The database is chosen by the caller, not by moving the table's query
// manager: readers of other threads hold the same read lock.
Integer TProgramStorage::GenerateProgramKey(bool userProg) {
  TDataReadHold hold(FssPrograms);
  return KeyOf(GetProgQueryManager(0, userProg));
}

Integer TProgramStorage::ssProgramsGenerateKey(TDataManager* sender) { return KeyOf(sender->QueryManager()); }

bool TProgramStorage::ssProgramsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                               const void* buffer) {
  const Integer progID = buffer ? RecordProgID(buffer) : 0;
  if (buffer && IsTemporaryProgID(progID)) return false;
  sender->SetQueryManager(index == 1 || progID > LastMainProgID ? FqmData : FqmMain);
  return true;
}

bool TProgramStorage::ssProgParamsProcessSection(TDataManager* sender, qrv::TSwapDataStatus section, Integer index,
                                                 const void* buffer) {
  const Integer progID = buffer ? FieldInt(sender, "ProgID", buffer) : 0;
  sender->SetQueryManager(index == 1 || progID > LastMainProgID ? FqmData : FqmMain);
  return true;
}

// Both tables are made to exist in the data database; the table's own
// check (the data manager's option) makes them in the configuration
// database too, so a new configuration opens.
void TProgramStorage::ssProgramsBeforeOperation(TDataManager* sender, qrv::TDataOperation operation) {
  if (operation != qrv::doOpen || !FqmData->QueryManager()) return;
  FssPrograms->CheckStructure(FqmData);
  FssProgParams->CheckStructure(FqmData);
}

// ---- writers ----

void TProgramStorage::SetProgParams(Integer progID, qrv::TAnsiStrings* list) {
  if (IsTemporaryProgID(progID) || !list) return;
  TDataWriteHold hold(FssPrograms);
  PointAt(progID);
  FssProgParams->DeleteScope({progID});
  TDataField* prog = FssProgParams->FieldByName("ProgID");
  TDataField* name = FssProgParams->FieldByName("Name");
  TDataField* type = FssProgParams->FieldByName("ValType");
  for (Integer i = 0; i < list->Count(); ++i) {
    void* rec = FssProgParams->CreateRecord();
    prog->SetAsInteger(rec, progID);
    name->SetAsString(rec, list->Get(i));
    type->SetAsInteger(rec, static_cast<Integer>(list->GetObjectValue(i)));
    try {
      FssProgParams->InsertRecord(rec);
    } catch (...) {
      FssProgParams->DisposeRecord(rec);
      throw;
    }
  }
}

void TProgramStorage::SetProgramTextField(TABLRunnerContext* context, Integer progID, const AnsiString& field,
                                          const AnsiString& value) {
  if (IsTemporaryProgID(progID)) return;
  // A new text clears the compile state through the table's change event.
  ModifyProgram(context, progID, [&](void* rec) { FssPrograms->FieldByName(field)->SetAsString(rec, value); });
}

void TProgramStorage::ClearCompileState(Integer progID, void* rec) {
  // A new text is compiled again before it runs, and what its last
  // compilation left is stale.
  if (rec) {
    FCompileDateField->SetAsInteger(rec, 0);
    FssPrograms->FieldByName("Mapped")->SetAsBoolean(rec, false);
  }
  FCompileErrors.erase(progID);
  ++FCompileResets[progID];
}

void TProgramStorage::ForgetCompiledText(Integer progID, void* rec) {
  ClearCompileState(progID, rec);
  // Callers compiled against the old declarations, and the shared code
  // they call into, would go on running the old text.
  FreeUsedPrograms(progID);
  ResetUsingPrograms(progID);
}

void* TProgramStorage::RereadProgramRow(Integer progID, void* rec) {
  PointAt(progID);
  if (FssPrograms->RefreshRecord(rec) == 2) {
    // The database no longer has the row: its buffer leaves with it.
    FssPrograms->DisposeRecord(rec);
    rec = nullptr;
  }
  ForgetCompiledText(progID, rec);
  return rec;
}

std::uint64_t TProgramStorage::NoteNewCode(Integer progID) { return FCodeStamps[progID] = ++FLastCodeStamp; }

Integer TProgramStorage::CompileResets(Integer progID) const {
  const auto found = FCompileResets.find(progID);
  return FTableCloses + (found == FCompileResets.end() ? 0 : found->second);
}

bool TProgramStorage::ModifyProgram(TABLRunnerContext* context, Integer progID, const std::function<void(void*)>& change) {
  // Who changes it is asked before the lock: the settings module is
  // another module.
  if (context) context->UserAccount();
  void* rec = nullptr;
  {
    TDataReadHold hold(FssPrograms);
    rec = FindProgram(progID);
  }
  if (!rec) return false;
  FssPrograms->FetchRecord(rec);
  {
    TDataWriteHold hold(FssPrograms);
    rec = FindProgram(progID);
    if (!rec) return false;
    // What this change modifies, and nothing an earlier one left marked.
    FssPrograms->Relation()->ResetSectorModified(rec);
    change(rec);
    ssProgramsChangeRecord(FssPrograms, rec, qrv::rsModified, context);
    PointAt(progID);
    FssPrograms->SaveUpdatedData(rec, qrv::rsModified, context);
  }
  if (context) context->FlushDebuggerNotices();
  return true;
}

void TProgramStorage::AddUsedConst(Integer progID, const AnsiString& name, const AnsiString& value, Integer type) {
  plat::TMREWWriteGuard hold(*FUsedConst->Lock());
  void* rec = FUsedConst->InitRecord(plat::WordTrue);
  FUsedConst->SectorByName("ProgID")->SetBufInteger(rec, progID);
  FUsedConst->SectorByName("Name")->SetBufString(rec, name);
  FUsedConst->SectorByName("Value")->SetBufString(rec, value);
  FUsedConst->SectorByName("Type")->SetBufInteger(rec, type);
  FUsedConst->CheckIn(rec, -1);
}

void TProgramStorage::DeleteProgRows(Integer progID, TMultiAccessRelation* relation) {
  if (!relation) return;
  plat::TMREWWriteGuard hold(*relation->Lock());
  Integer first = 0, last = -1;
  if (relation->GetInt32Scope(progID, first, last))
    for (Integer i = last; i >= first; --i) relation->CheckOut(relation->Records(i), i, true);
}

void TProgramStorage::DeleteProgRecords(Integer progID, TDataManager* dataManager) {
  if (!dataManager || !dataManager->Active()) return;
  TDataWriteHold hold(dataManager);
  dataManager->DeleteScope({progID});
}

// ---- change records ----

Integer TProgramStorage::GetSessionUserID(TABLRunnerContext* context) { return context ? context->UserAccount() : 0; }

void TProgramStorage::ssProgramsChangeRecord(TDataManager* sender, void* recBuf, Integer status,
                                             qrv::TSessionContext* context) {
  auto* runner = dynamic_cast<TABLRunnerContext*>(context);
  const Integer progID = RecordProgID(recBuf);
  // The write that follows, with its transaction, goes to the row's database.
  PointAt(progID);
  TDataField* createTime = sender->FieldByName("CreateTime");
  TDataField* createUser = sender->FieldByName("CreateUser");
  TDataField* updateTime = sender->FieldByName("UpdateTime");
  TDataField* updateUser = sender->FieldByName("UpdateUser");
  switch (status) {
    case qrv::rsInserted:
      createTime->SetAsDateTime(recBuf, plat::Now());
      createUser->SetAsInteger(recBuf, GetSessionUserID(runner));
      NotifyDebuggerOfChange(context, progID, recBuf);
      break;
    case qrv::rsModified:
      // Every writer of a text passes here (the storage's own, a client's
      // post through the table's image): the text's code goes with it.
      if (sender->FieldByName("ProgText")->GetModified(recBuf)) {
        if (createTime->IsNull(recBuf)) createTime->AssignValue(recBuf, updateTime);
        if (createUser->IsNull(recBuf)) createUser->AssignValue(recBuf, updateUser);
        updateTime->SetAsDateTime(recBuf, plat::Now());
        updateUser->SetAsInteger(recBuf, GetSessionUserID(runner));
        ForgetCompiledText(progID, recBuf);
      }
      NotifyDebuggerOfChange(context, progID, recBuf);
      break;
    case qrv::rsDeleted:
      for (TDataManager* records : {FssSymbols, FssModules, FssRoutine, FssGutters})
        DeleteProgRecords(progID, records);
      FssProgParams->DeleteScope({progID});
      // A compile of the gone row must not keep its code in a row made
      // later under the same number.
      ForgetCompiledText(progID, nullptr);
      NotifyDebuggerOfChange(context, progID, nullptr);
      break;
    default: break;
  }
}

bool TProgramStorage::ssProgramsReceiveRecord(TDataManager* sender, NativeInt key, Integer status, bool reorder) {
  const auto progID = static_cast<Integer>(key);
  // The row is read where it lives (a user program's from the data
  // database) with no lock of the table held: a database round trip under
  // the write hold would stop every run and compile meanwhile. The new
  // text and the forgetting of the old one's code come under the one hold
  // that applies it, so no compile keeps that code for the new text.
  bool forgotten = false;
  sender->SynchRecord(progID, status, reorder, false, GetProgQueryManager(progID, false), [&](void* rec) {
    ForgetCompiledText(progID, rec);
    forgotten = true;
  });
  if (forgotten) return true;
  // Nothing applied (the row is gone from its database, or was never
  // here): what was compiled goes all the same.
  TDataWriteHold hold(sender);
  ForgetCompiledText(progID, FindProgram(progID));
  return true;
}

void TProgramStorage::NotifyDebuggerOfChange(qrv::TSessionContext* context, Integer progID, const void* recBuf) {
  auto* runner = dynamic_cast<TABLRunnerContext*>(context);
  if (!runner || !runner->DebuggerActive()) return;
  if (!recBuf) return runner->PostDebuggerNotice(progID, 0, AnsiString(), 0);
  runner->PostDebuggerNotice(progID, FssPrograms->FieldByName("UpdateTime")->GetAsDateTime(recBuf),
                             FssPrograms->FieldByName("Title")->GetAsString(recBuf),
                             FieldInt(FssPrograms, "UpdateUser", recBuf));
}

// ---- compiled code ----

bool TProgramStorage::LoadProcessorCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor,
                                        Integer progID, TImageHold* hold, std::uint64_t* codeStamp) {
  if (!processor) return false;
  if (codeStamp) *codeStamp = 0;
  // Most loads are a stored program's outside a debugging session: they
  // need neither the table's hold nor line flags.
  if (!(context && context->DebugMode()) && !IsTemporaryProgID(progID))
    return LoadStoredCode(context, processor, progID, hold);
  return LoadCodeWithFlags(context, processor, progID, hold, codeStamp);
}

bool TProgramStorage::LoadStoredCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID,
                                     TImageHold* hold) {
  const bool known = context && context->KnownImages().CopyInto(LookupCount(), progID, *processor, hold);
  if (!known && !LoadRowCode(context, processor, progID)) return false;
  processor->SelfCode()->SetID(progID);
  return true;
}

bool TProgramStorage::LoadCodeWithFlags(TABLRunnerContext* context, qrv::abl::TProcessor* processor,
                                        Integer progID, TImageHold* hold, std::uint64_t* codeStamp) {
  const bool debugging = context && context->DebugMode();
  // A debugging run stops by its line flags and finds its lines past 65,535
  // by the steps: both must be those of the code it gets. A compile writes
  // code and list in one write hold, so both are read in one read hold.
  std::optional<TDataReadHold> together;
  if (debugging && !IsTemporaryProgID(progID)) together.emplace(FssPrograms);
  TTemporaryProcessor* temporary = nullptr;
  if (IsTemporaryProgID(progID)) {
    temporary = context ? context->FindTemporaryProcessor(progID) : nullptr;
    if (!temporary || temporary->SelfCode()->Size() == 0) return false;
    processor->SetCode(temporary->SelfCode());
  } else if (!LoadStoredCode(context, processor, progID, hold)) {
    return false;
  }
  // A debugging session's run reads its line flags: where code is, where
  // the breakpoints are.
  if (debugging) {
    TGutters gutters;
    if (!temporary) {
      gutters = GetGuttersWithSteps(progID);
      // Read with the code: which compile made it tells whose debug
      // records place its variables.
      if (const auto stamp = FCodeStamps.find(progID); codeStamp && stamp != FCodeStamps.end())
        *codeStamp = stamp->second;
    } else {
      GetGutters(context, progID, gutters.Flags);
      gutters.Steps = temporary->SelfCode()->LineSteps();
    }
    GiveGutters(processor->SelfCode(), std::move(gutters));
  }
  return true;
}

bool TProgramStorage::LoadRowCode(TABLRunnerContext* context, qrv::abl::TProcessor* processor, Integer progID) {
  // The row is judged and its bytes copied under one lock: a text changed
  // or a compilation failed since the caller's check must not hand over
  // code that is no longer current. The bytes go straight into the
  // processor's own image.
  TDataReadHold hold(FssPrograms);
  void* rec = FindProgram(progID);
  Integer resType = 0;
  if (RowState(rec, &resType) != TCodeState::Runnable) return false;
  processor->SetCode(nullptr);
  qrv::abl::TSegmentStream* code = processor->SelfCode();
  try {
    ReadStoredCode(rec, code);
  } catch (...) {
    // The image was already emptied: a copy cut short leaves no code at
    // all rather than part of it.
    processor->SetCode(nullptr);
    throw;
  }
  // Read while no writer can move it: the image is this count's. Inside a
  // write hold of this thread it is not: the row may be one the hold
  // changes again before its end, while the count stays until that end and
  // another thread of the session that read the count during the hold
  // would take the image as current.
  if (context && FssPrograms->GetWriteLocks() == 0)
    context->KnownImages().Note(
        FssPrograms->ChangeCount(), progID,
        FSharedImages.Share(progID, code->Memory(), static_cast<size_t>(code->Size()), resType));
  return true;
}

std::uint64_t TProgramStorage::LookupCount() const {
  const std::uint64_t count = FssPrograms->ChangeCount();
  // Another thread's write, held or awaited, has changed nothing a reader
  // can see yet: the count grows as the write ends, before any reader
  // comes in (a nested hold's end counts too, while the outer hold still
  // keeps readers out, and no image is noted while a writer is counted),
  // so an image noted under this count still holds what every reader of
  // the row would find. Only this thread's own write hold may have changed
  // a row the count does not show yet. The writer count is looked at
  // first: the hold is asked about only while some writer is about.
  return FssPrograms->GetWriteLocks() == 0 || !FssPrograms->WriteHeldHere() ? count : 0;
}

void TProgramStorage::ReadStoredCode(void* rec, qrv::abl::TSegmentStream* code) {
  FCodeField->SaveToStream(rec, code);
  code->Seek(0, plat::soFromBeginning);
}

void TProgramStorage::StoreProgramCode(Integer progID, qrv::abl::TSegmentStream* code) {
  if (!code || IsTemporaryProgID(progID)) return;
  TDataWriteHold hold(FssPrograms);
  void* rec = FindProgram(progID);
  if (!rec) return;
  code->SetPosition(0);
  FCodeField->LoadFromStream(rec, code);
  FCompileDateField->SetAsInteger(rec, FCompileDate);
  NoteNewCode(progID);
}

TComPtr<qrv::IImplementator> TProgramStorage::CachedImplementator(Integer moduleID) {
  if (moduleID < 1 || moduleID > ImplementatorSlots) return {};
  plat::TMREWReadGuard hold(*FImplLocks);
  return FImplementators[static_cast<size_t>(moduleID - 1)];
}

void TProgramStorage::CacheImplementator(Integer moduleID, qrv::IImplementator* implementator) {
  if (moduleID < 1 || moduleID > ImplementatorSlots) return;
  plat::TMREWWriteGuard hold(*FImplLocks);
  FImplementators[static_cast<size_t>(moduleID - 1)] = TComPtr<qrv::IImplementator>(implementator);
}

}  // namespace ablrunner
