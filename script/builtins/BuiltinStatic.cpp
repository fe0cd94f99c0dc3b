#include "BuiltinStatic.h"

#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinPaths.h"
#include "BuiltinRecords.h"
#include "BuiltinRelations.h"
#include "CfgRegistry.h"
#include "Collation.h"
#include "DBTypes.h"
#include "FileStorage.h"
#include "ModuleLoader.h"
#include "PrjObjects.h"
#include "ProjectModule.h"
#include "QueryMan.h"
#include "StaticFields.h"
#include "StrUtils.h"
#include "uCPUStaticSet.h"
#include "uDBFFiles.h"
#include "uLayoutFields.h"
#include "uScriptFields.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace qrv::abl {

namespace {

using ablrunner::TCPUStaticSet;
using plat::TField;

constexpr Integer gpNewStatic = 1004;

enum TStaticMember : Integer {
  sdmDisplay = 1160,
  sdmPump = 1161,
  sdmGroup = 1162,
  sdmSeek = 1163,
  sdmIndex = 1164,
  sdmKey = 1165,
  sdmSaveBuffer = 1166,
  sdmLoadBuffer = 1167,
  sdmSetRange = 1168,
  sdmCancelRange = 1169,
  sdmModified = 1170,
  sdmClear = 1171,
  sdmLoadRegistry = 1172,
  sdmSaveRegistry = 1173,
  sdmRangeStart = 1174,
  sdmRangeEnd = 1175,
  sdmApplyRange = 1176,
  sdmSetKey = 1177,
  sdmGotoKey = 1178,
  sdmGotoNearest = 1179,
  sdmQueries = 1180,
  sdmQuery = 1181,
  sdmConnection = 1182,
  sdmParam = 1183,
  sdmAddRecord = 1184,
  sdmSum = 1185,
  sdmFileName = 1186,
  sdmAddObjectField = 1187,
  sdmStartRangeStart = 1188,
  sdmStartRangeEnd = 1189,
  sdmRecordPoint = 1190,
  sdmStorage = 1191,
  sdmName = 1192,
  sdmAttributes = 1193,
  sdmApplyUpdates = 1194,
  sdmCancelUpdates = 1195,
  sdmRelation = 1197,
  sdmCompareObjects = 1198,
  sdmLoadFile = 1199,
  sdmSaveFile = 1200,
  sdmPageSize = 1201,
  sdmMemory = 1202,
  sdmLayoutFields = 1203,
  sdmCurrentRecord = 1204,
  sdmSection = 1205,
  sdmCompareStrings = 1206,
  sdmReopen = 1207,
  sdmXMLInfo = 1208,
  sdmXMLField = 1209,
  sdmGroups = 1210,
  sdmRecordLevel = 1211,
  sdmRecordState = 1212,
  sdmGroupTitle = 1213,
  sdmFieldModified = 1214,
  sdmFieldsUnmodified = 1215,
  sdmEvents = 1216,
  sdmGridState = 1217,
  sdmJSON = 1218,
  sdmFree = 1219,
  sdmIndexFields = 1220,
};

// Bits of "Атрибуты".
constexpr Integer sdaCached = 1;
constexpr Integer sdaCheckStructure = 2;
constexpr Integer sdaForceUpdates = 4;
constexpr Integer sdaPumpProgress = 16;
constexpr Integer sdaVarChar = 32;
constexpr Integer sdaGroups = 64;
constexpr Integer sdaReadOnly = 128;

// Members of the event slots ("СобытияДанных").
constexpr Integer emRecordChange = 1166;
constexpr Integer EventHalfShift = 16;
constexpr Integer EventHalfMask = 0xFFFF;

// Below this a pump's algorithm names no script procedure.
constexpr NativeInt LowestCallbackAddress = 32;

// ---- values from the arguments

using ablrunner::IsBooleanField;

// Argument arg into field by the argument's own type; adding puts numbers
// on top of the field's value and texts after its text (a flag is set).
void AssignArg(TProcessor& p, Integer arg, TField* field, bool adding) {
  // The field's value is read as a number only where a number goes on top:
  // a text or memo field would parse or refuse it.
  const auto base = [&] { return adding ? field->AsFloat() : 0.0; };
  switch (p.GetParamType(arg)) {
    case vtFloat: field->SetAsFloat(base() + p.GetFltParam(arg)); break;
    case vtChars: {
      const char* text = p.GetStrParam(arg)->AsAnsiChar();
      if (adding) field->SetAsString(field->AsString() + (text ? text : ""));
      else field->SetAsString(text ? text : "");
      break;
    }
    case vtObj:
      field->SetAsFloat(base() + static_cast<double>(reinterpret_cast<NativeInt>(p.GetPtrParam(arg))));
      break;
    default: {
      const Int64 value = p.GetIntParam(arg);
      if (IsBooleanField(field)) field->SetAsBoolean(value != 0);
      else field->SetAsFloat(base() + static_cast<double>(value));
      break;
    }
  }
}

// The arguments from first on, as many as there are index fields, into
// the leading index fields; the count assigned.
// A value the field refuses takes the table out of key mode before the
// error goes on: left in it, the table would never browse again.
Integer AssignIndexArgs(TBuiltinCall& call, TStaticSet& set, Integer first) {
  const auto& index = set.IndexFields();
  const Integer count = std::min<Integer>(call.ParamCount - first, static_cast<Integer>(index.size()));
  try {
    for (Integer i = 0; i < count; ++i) AssignArg(call.Processor, first + i, index[static_cast<size_t>(i)], false);
  } catch (...) {
    set.CancelKey();
    throw;
  }
  return std::max<Integer>(count, 0);
}

void Seek(TBuiltinCall& call, TStaticSet& set) {
  if (call.Watching()) return call.Processor.DisableWatch();
  set.SetKey();
  const Integer count = AssignIndexArgs(call, set, 0);
  call.Processor.SetBoolRes(set.GotoKey(count));
}

void RangeBound(TBuiltinCall& call, TStaticSet& set, bool start) {
  if (start) set.SetRangeStart();
  else set.SetRangeEnd();
  const Integer count = AssignIndexArgs(call, set, 0);
  if (start) set.SetStartRangeCount(count);
  else set.SetEndRangeCount(count);
}

void ApplyRange(TBuiltinCall& call, TStaticSet& set) {
  if (call.Watching()) return call.Processor.DisableWatch();
  if (call.ParamCount > 0) set.SetStartRangeCount(static_cast<Integer>(call.IntParam(0)));
  if (call.ParamCount > 1) set.SetEndRangeCount(static_cast<Integer>(call.IntParam(1)));
  set.ApplyRange();
  call.Processor.SetIntResult(set.RecordCount());
}

void SetRange(TBuiltinCall& call, TStaticSet& set) {
  if (call.Watching()) return call.Processor.DisableWatch();
  RangeBound(call, set, true);
  RangeBound(call, set, false);
  set.ApplyRange();
  call.Processor.SetIntResult(set.RecordCount());
}

// ---- adding a record

struct TNamedField {
  TField* Field = nullptr;
  bool Adding = false;  // written "+name": the value goes on top
  bool Key = false;
};

// The names of the list in order; a name stands for a key when it is the
// index field of its own position.
void ParseFieldList(TStaticSet& set, std::string_view names, std::vector<TNamedField>& fields) {
  const auto& index = set.IndexFields();
  AnsiString name;
  while (!names.empty()) {
    const size_t cut = names.find(';');
    std::string_view item = names.substr(0, cut);
    names = cut == std::string_view::npos ? std::string_view() : names.substr(cut + 1);
    TNamedField named;
    named.Adding = !item.empty() && item.front() == '+';
    if (named.Adding) item.remove_prefix(1);
    name.assign(item);
    named.Field = DataSetFieldByName(&set, name);
    const size_t position = fields.size();
    named.Key = !named.Adding && position < index.size() && index[position] == named.Field;
    fields.push_back(named);
  }
}

void FillAndPost(TProcessor& p, TStaticSet& set, const std::vector<TNamedField>& fields) {
  bool keyed = false;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (!fields[k].Key) continue;
    if (!keyed) set.SetKey();
    keyed = true;
    AssignArg(p, static_cast<Integer>(k) + 1, fields[k].Field, false);
  }
  if (keyed && set.GotoKey(0)) set.Edit();
  else set.Append();
  const bool inserting = set.State() == plat::dsInsert;
  for (size_t k = 0; k < fields.size(); ++k)
    if (!fields[k].Key || inserting) AssignArg(p, static_cast<Integer>(k) + 1, fields[k].Field, fields[k].Adding);
  set.Post();
}

// A value a field refuses drops the whole record: a half-filled one left
// in edit would be posted by whatever the script does next.
void AddRecord(TBuiltinCall& call, TStaticSet& set) {
  // One list per thread, reused: a loop of adds allocates nothing here.
  thread_local std::vector<TNamedField> fields;
  fields.clear();
  ParseFieldList(set, call.TextParam(0), fields);
  if (fields.empty()) return;
  try {
    FillAndPost(call.Processor, set, fields);
  } catch (...) {
    set.CancelKey();
    set.Cancel();
    throw;
  }
}

// ---- sums and marks

// The list's position is put back whatever happens while summing.
double SumOfSector(TStaticSet& set, const AnsiString& name) {
  TStaticList* list = set.DataList();
  if (!set.Active() || !list) return 0.0;
  const Integer saved = list->RecordIndex();
  struct TRestore {
    TStaticList* List;
    Integer Index;
    ~TRestore() { List->SetRecordIndex(Index); }
  } restore{list, saved};
  TSector* sector = list->SectorByName(name);
  if (!sector) throw plat::Exception(plat::Format("Сектор по имени \"%s\" не найден", {name}));
  double sum = 0.0;
  const Integer last = list->LastIndex();
  for (Integer i = std::max(list->FirstIndex(), 0); i <= last; ++i) sum += sector->GetBufFloat(list->Items(i));
  return sum;
}

// Whether any of the named fields (names that no field has are passed
// over) is marked modified.
bool AnyFieldModified(TBuiltinCall& call, TStaticSet& set) {
  for (Integer i = 0; i < call.ParamCount; ++i)
    if (TField* field = set.FindField(call.TextParam(i)); field && set.IsFieldModified(field)) return true;
  return false;
}

void MarkFieldsModified(TBuiltinCall& call, TStaticSet& set, bool value) {
  for (Integer i = 0; i < call.ParamCount; ++i)
    if (TField* field = set.FindField(call.TextParam(i))) set.MarkFieldModified(field, value);
  const auto state = set.State();
  if (!value || state == plat::dsEdit || state == plat::dsInsert || state == plat::dsSetKey) return;
  set.Edit();
  set.Post();
}

// ---- options

void SetOption(TStaticSet& set, TStaticDataOption option, bool on) {
  TStaticDataOptions options = set.Options();
  if (on) options.Include(option);
  else options.Exclude(option);
  set.SetOptions(options);
}

// What the table keeps while it wants progress shown: the context that
// shows it is only known for the length of a script's pump (a lent table
// outlives the run), so this one does nothing itself.
void ProgressWanted(TStaticSet*, plat::TDataSet*, void*, Integer, Integer) {}

bool WantsProgress(const TStaticSet& set) {
  const auto* handler = set.OnPumpRecord.target<decltype(&ProgressWanted)>();
  return handler && *handler == &ProgressWanted;
}

Integer Attributes(const TStaticSet& set) {
  Integer bits = 0;
  if (set.CachedUpdates()) bits |= sdaCached;
  if (set.HasOption(sdoCheckStructure)) bits |= sdaCheckStructure;
  if (set.HasOption(sdoForceUpdates)) bits |= sdaForceUpdates;
  if (set.OnPumpRecord && set.Tag() == 0) bits |= sdaPumpProgress;
  if (set.HasOption(sdoUseVarCharFields)) bits |= sdaVarChar;
  if (set.HasOption(sdoAllowGroups)) bits |= sdaGroups;
  if (set.ReadOnly()) bits |= sdaReadOnly;
  return bits;
}

void SetAttributes(TBuiltinCall& call, TStaticSet& set, Integer bits) {
  set.SetCachedUpdates((bits & sdaCached) != 0);
  SetOption(set, sdoCheckStructure, (bits & sdaCheckStructure) != 0);
  SetOption(set, sdoForceUpdates, (bits & sdaForceUpdates) != 0);
  set.OnPumpRecord = (bits & sdaPumpProgress) != 0 ? TPumpRecordEvent(&ProgressWanted) : TPumpRecordEvent();
  SetOption(set, sdoUseVarCharFields, (bits & sdaVarChar) != 0);
  SetOption(set, sdoAllowGroups, (bits & sdaGroups) != 0);
  set.SetReadOnly((bits & sdaReadOnly) != 0);
}

// A name keeps its data in that file (without a query manager only: one
// with a database keeps it there).
void SetFileName(TStaticSet& set, const AnsiString& name) {
  set.SetFileName(name);
  if (set.QueryManager()) return;
  const bool keep = !set.FileName().empty();
  SetOption(set, sdoKeepDataInFile, keep);
  SetOption(set, sdoUseBlobManager, keep);
}

// A pump walks the statement sections being replaced: they stay while the
// table is in use.
void SetQueries(TBuiltinCall& call, TStaticSet& set) {
  if (call.Processor.Objects().IsBusy(&set))
    throw plat::Exception("Набор данных занят: менять его запросы до конца операции нельзя");
  set.DataManager()->Script()->SetScriptText(call.AssignedText());
}

// ---- pumping

// The table and its source are in use for the whole pump: a callback of
// the script that freed either would leave the pump on freed memory, and
// a second pump into either would take the first one's handler away.
class TPumpBusy {
 public:
  TPumpBusy(TABLObjectRegistry& objects, TStaticSet& set, plat::TDataSet* source)
      : FObjects(objects), FSet(set), FSource(source) {
    if (FObjects.IsBusy(&FSet)) throw plat::Exception("Набор данных занят: закачать в него до конца операции нельзя");
    FObjects.MarkBusy(&FSet);
    if (FSource) FObjects.MarkBusy(FSource);
  }
  ~TPumpBusy() {
    if (FSource) FObjects.UnmarkBusy(FSource);
    FObjects.UnmarkBusy(&FSet);
  }
  TPumpBusy(const TPumpBusy&) = delete;
  TPumpBusy& operator=(const TPumpBusy&) = delete;

 private:
  TABLObjectRegistry& FObjects;
  TStaticSet& FSet;
  plat::TDataSet* FSource = nullptr;
};

// A table that wants progress steps the run's indicator once a record
// during this pump only; it wants it as before when the pump ends.
void PumpWithProgress(TBuiltinCall& call, TStaticSet& set, plat::TDataSet* source) {
  if (!WantsProgress(set) || !call.Context) return set.PumpData(source);
  struct TRestore {
    TStaticSet& Set;
    ~TRestore() { Set.OnPumpRecord = &ProgressWanted; }
  } restore{set};
  TBuiltinContext* context = call.Context;
  set.OnPumpRecord = [context](TStaticSet*, plat::TDataSet*, void*, Integer, Integer) { context->StepProgress(); };
  set.PumpData(source);
}

// The handler and the tag serve one pump only, however it ends.
void Pump(TBuiltinCall& call, TStaticSet& set) {
  auto* source = static_cast<plat::TDataSet*>(CheckedParam(call, 0, [](const TLiveObject& o) {
    return dynamic_cast<plat::TDataSet*>(o.Obj) != nullptr;
  }));
  const TPumpBusy busy(call.Processor.Objects(), set, source);
  if (call.ParamCount < 2) return PumpWithProgress(call, set, source);
  struct TClear {
    TStaticSet& Set;
    ~TClear() {
      Set.OnPumpRecord = nullptr;
      Set.SetTag(0);
    }
  } clear{set};
  const NativeInt address = call.ParamCount > 2 ? static_cast<NativeInt>(call.IntParam(2)) : 0;
  set.SetTag(address);
  set.OnPumpRecord = nullptr;
  if (address > LowestCallbackAddress) {
    TProcessor* processor = &call.Processor;
    set.OnPumpRecord = [processor, address](TStaticSet* sender, plat::TDataSet*, void*, Integer, Integer) {
      processor->PushPtr(sender);
      struct TPop {
        TProcessor& P;
        ~TPop() { P.Pop(); }
      } pop{*processor};
      CallScriptProc(*processor, static_cast<Integer>(address), 1);
    };
  }
  TAnsiStrings mapping;
  mapping.SetTextStr(call.TextParam(1));
  set.PumpMappedData(source, &mapping);
}

// ---- buffers, files and the registry

bool IsStream(const TLiveObject& object) { return dynamic_cast<plat::TStream*>(object.Obj) != nullptr; }

bool SameText(const AnsiString& a, const char* b) { return plat::AnsiCompareText(a, b) == 0; }

// The packed form read from the start of stream replaces the table.
void LoadPacked(TStaticSet& set, plat::TStream& stream) {
  const plat::TOwned<TTransporter> reader(plat::Construct<TTransporter>());
  reader->SetFreeStreamAfterClose(false);
  stream.SetPosition(0);
  reader->SetStream(&stream);
  reader->Open();
  set.Assign(reader.get());
}

void LoadDBF(TStaticSet& set, plat::TStream& stream, Integer flags) {
  stream.SetPosition(0);
  LoadDBFToStaticSet(&set, &stream, flags);
}

void LoadFormat(TStaticSet& set, plat::TStream& stream, const AnsiString& format, Integer flags) {
  if (format.empty() || SameText(format, "TRS")) LoadPacked(set, stream);
  else if (SameText(format, "DBF")) LoadDBF(set, stream, flags);
}

void SaveFormat(TStaticSet& set, plat::TStream& stream, const AnsiString& format, Integer flags) {
  if (format.empty() || SameText(format, "TRS")) PackData(&set, &stream);
  else if (SameText(format, "DBF")) SaveDataSetToDBF(&set, &stream, flags);
}

void BufferIO(TBuiltinCall& call, TStaticSet& set, bool load) {
  auto* stream = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsStream));
  if (!stream) return;
  const AnsiString format = call.TextParam(1);
  const auto flags = static_cast<Integer>(call.IntParam(2));
  if (load) LoadFormat(set, *stream, format, flags);
  else SaveFormat(set, *stream, format, flags);
}

const char* FormatOfFile(const AnsiString& name) {
  return SameText(plat::ExtractFileExt(name), ".DBF") ? "DBF" : "TRS";
}

void LoadFile(TBuiltinCall& call, TStaticSet& set) {
  const AnsiString name = call.TextParam(0);
  plat::TMemoryStream stream;
  LoadScriptFile(call.Context, name, ClientPlace(call, 2), stream);
  // A file this short holds no table of either kind.
  constexpr Int64 ShortestTable = 4;
  if (stream.Size() <= ShortestTable) return;
  LoadFormat(set, stream, FormatOfFile(name), static_cast<Integer>(call.IntParam(1)));
}

void SaveFile(TBuiltinCall& call, TStaticSet& set) {
  const AnsiString name = call.TextParam(0);
  if (name.empty()) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TMemoryStream stream;
  SaveFormat(set, stream, FormatOfFile(name), static_cast<Integer>(call.IntParam(1)));
  SaveScriptFile(call.Context, name, ClientPlace(call, 2), stream);
}

IInterface* ProjectOf(TBuiltinCall& call) {
  IClientSession* session = call.Session();
  return session ? session->GetSessionProject().Get() : nullptr;
}

void RegistryIO(TBuiltinCall& call, TStaticSet& set, bool load) {
  const bool configRegistry = call.IntParam(2) == 0;
  if (load) {
    LoadDataFromReg(ProjectOf(call), set.DataManager(), AnsiString(), call.TextParam(0), call.TextParam(1),
                    configRegistry);
    set.Refresh();
    set.MarkModified();
    return;
  }
  if (call.Watching()) return call.Processor.DisableWatch();
  SaveDataToReg(ProjectOf(call), set.DataManager(), AnsiString(), call.TextParam(0), call.TextParam(1),
                configRegistry);
  set.MarkSaved();
}

// ---- record points

// A point is the record's own number, which no other record of the table
// takes after it is gone (a float holds every such number exactly).
double RecordPoint(TStaticSet& set) {
  TBookMarkInfo info;
  if (!set.GetRecordPoint(info)) return 0.0;
  return set.DataList()->GetRecordID(info.Buffer);
}

// A number that names no record of the table leaves the position.
void GotoRecordPoint(TStaticSet& set, double point) {
  TStaticList* list = set.DataList();
  if (!list || !(point >= 1 && point <= std::numeric_limits<Integer>::max()) || point != std::floor(point)) return;
  TBookMarkInfo info;
  info.Index = list->FindIDBuffer(static_cast<Integer>(point), info.Buffer);
  if (info.Index >= 0) set.GotoRecordPoint(info);
}

// ---- object fields

// Bits of a module's object options that shape an object field.
constexpr Integer ooWideKeys = 0x400;
// Object types numbered in this range keep 64-bit keys.
constexpr Integer LowestWideType = 1000;
constexpr Integer HighestWideType = 1999;

// The object options the module of class clsid gives type; 0 when the text
// names no module of the configuration.
Integer ModuleObjectOptions(TBuiltinCall& call, const AnsiString& clsid, Integer type) {
  TGUID guid{};
  if (!call.Context || !IsValidStrGUID(clsid) || !plat::TryStringToGUID(clsid, guid)) return 0;
  TComPtr<IInterface> found;
  TComPtr<IProjectModule> module;
  if (!call.Context->CheckInterface(guid, found.PPV()) || !found || !plat::Supports(found.Get(), module)) return 0;
  return module->GetObjectOptions(type);
}

// How a field of a plain parameter kind orders its values.
TSortParamType SortOfParamKind(Integer kind) {
  switch (kind) {
    case pdtMoney: case pdtFloat: case pdtQuantity: return sptFloat;
    case pdtCompact1: case pdtCompact2: case pdtCompact3: case pdtDate: case pdtInteger: case pdtBoolean:
    case pdtColor: return sptInteger;
    default: return sptString;
  }
}

// An object field keeps the session's context: on another owner's table it
// could outlive the session, and then reach a freed context.
void RefuseOnLentTable(const TBuiltinCall& call) {
  if (call.Live.Tenure == otLent)
    throw plat::Exception("Набор данных принадлежит другому владельцу: поля объектов в нём создавать нельзя");
}

void AddObjectField(TBuiltinCall& call, TStaticSet& set) {
  if (call.Watching()) return call.Processor.DisableWatch();
  RefuseOnLentTable(call);
  const auto type = static_cast<Integer>(call.IntParam(2));
  const AnsiString moduleClass = call.TextParam(1);
  const AnsiString clsid = moduleClass.empty() ? AnsiString() : GetStrCLSIDOfIdent(ProjectOf(call), moduleClass, 1);
  const Integer options = moduleClass.empty() ? 0 : ModuleObjectOptions(call, clsid, type);
  const bool wide = (type >= LowestWideType && type <= HighestWideType) || (options & ooWideKeys) != 0;
  plat::TOwned<plat::TField> field(wide ? static_cast<plat::TField*>(plat::Construct<ablrunner::TABLObj64Field>(&set))
                                        : plat::Construct<ablrunner::TABLObj32Field>(&set));
  auto* ref = dynamic_cast<ablrunner::TABLObjectRef*>(field.get());
  ref->SetContext(call.Context);
  ref->SetParamObjType(type);
  ref->SetObjNameFlag(static_cast<Integer>(call.IntParam(3)));
  ref->SetIdentifier(clsid);
  if (moduleClass.empty()) ref->SetSortParamType(SortOfParamKind(type));
  else ref->SetSortParamType((options & ooOrderByValue) != 0 ? sptInteger : sptString);
  if (auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 4, &IsListObject))) ref->PickList()->Assign(list);
  field->SetFieldName(call.TextParam(0));
  field->SetDataSet(&set);
  ReturnLent(call, field.release());
}

// The layout is a parameter set of the configuration, which scripts hold
// by its key.
void BuildLayoutFields(TBuiltinCall& call, TStaticSet& set) {
  TCPUStaticSet* script = dynamic_cast<TCPUStaticSet*>(&set);
  if (!script || !call.Context) return;
  RefuseOnLentTable(call);
  ablrunner::BuildStaticSetSQL(call.Context, script, call.LayoutKeyParam(0), 1);
}

// The index fields as a list of objects the run owns; the fields are lent.
void ReturnIndexFields(TBuiltinCall& call, TStaticSet& set) {
  plat::TOwned<TItems> list(plat::Construct<TItems>());
  for (TField* field : set.IndexFields()) {
    call.Processor.Objects().Lend(field);
    list->Add(field);
  }
  ReturnOwned(call, list.release());
}

// ---- the rest

AnsiString NameOf(const TStaticSet& set) {
  if (!set.Name().empty() || !set.Owner()) return set.Name();
  return "Child of " + set.Owner()->Name();
}

Integer ConnectionOf(const TStaticSet& set) {
  const TQueryManager* manager = set.QueryManager();
  return manager ? manager->ServerID() : -1;
}

void SetConnection(TBuiltinCall& call, TStaticSet& set, Int64 number) {
  TQueryManager* manager = nullptr;
  if (number != -1 && call.Context) call.Context->CheckQueryManager(static_cast<Integer>(number), manager);
  set.SetQueryManager(manager);
}

void SetIndex(TStaticSet& set, const AnsiString& names) {
  if (plat::AnsiCompareText(names, set.IndexFieldNames()) == 0) return;
  if (set.Active() && set.DataList() && set.DataList()->IsRanged()) set.CancelRange();
  set.SetIndexFieldNames(names);
}

// A storage the table uses is lent to scripts: it reports its death, and
// the table lets go of it then.
void ReturnStorage(TBuiltinCall& call, TStaticSet& set) {
  TFileStorage* storage = set.FileStorage();
  if (storage && !call.Processor.Objects().Contains(storage)) call.Processor.Objects().Lend(storage);
  call.Processor.SetPtrResult(storage);
}

void SetStorage(TBuiltinCall& call, TStaticSet& set) {
  TFileStorage* storage = nullptr;
  if (const Pointer assigned = call.Processor.PtrResult())
    storage = static_cast<TFileStorage*>(CheckedObject(call, assigned, &IsStorageObject));
  SetOption(set, sdoUseBlobManager, true);
  set.SetFileStorage(storage);
}

// A section's items, or with no name the SQL parameters (index not 0) or
// the whole SQL script. The first two are the data manager's own lists,
// each reporting its end, so they are lent. The whole script is only a
// text made from the sections, so the caller gets a copy of its own.
void ReturnSection(TBuiltinCall& call, TStaticSet& set) {
  TDataManager* manager = set.DataManager();
  const AnsiString ident = call.TextParam(0);
  const Integer index = static_cast<Integer>(call.IntParam(1));
  if (!ident.empty()) return ReturnLent(call, manager->GetInfoList(ident, index));
  if (index != 0) return ReturnLent(call, manager->SQLParams());
  auto* copy = plat::Construct<TScriptStrings>();
  ReturnOwned(call, copy);
  copy->SetTextStr(manager->Script()->GetSQLScript()->GetTextStr());
}

TCPUStaticSet* ScriptSet(TStaticSet& set) { return dynamic_cast<TCPUStaticSet*>(&set); }

// Members that only read the table.
bool GetProperty(TBuiltinCall& call, TStaticSet& set) {
  TProcessor& p = call.Processor;
  TCPUStaticSet* script = ScriptSet(set);
  switch (call.Index) {
    case sdmDisplay: call.SetTextResult("Record Count: " + std::to_string(set.RecordCount())); break;
    case sdmIndex: call.SetTextResult(set.IndexFieldNames()); break;
    case sdmKey: call.SetTextResult(set.KeyFieldNames()); break;
    case sdmModified: p.SetBoolRes(set.IsModified()); break;
    case sdmConnection: p.SetIntResult(ConnectionOf(set)); break;
    case sdmQuery: call.SetTextResult(set.GetInfo(call.TextParam(0), static_cast<Integer>(call.IntParam(1)))); break;
    case sdmQueries: call.SetTextResult(set.DataManager()->Script()->GetSQLScript()->GetTextStr()); break;
    case sdmParam: call.SetTextResult(set.GetParam(call.TextParam(0))); break;
    case sdmSum: p.SetFltResult(SumOfSector(set, call.TextParam(0))); break;
    case sdmFileName: call.SetTextResult(set.FileName()); break;
    case sdmRecordPoint: p.SetFltResult(RecordPoint(set)); break;
    case sdmStorage: ReturnStorage(call, set); break;
    case sdmRelation: ReturnRelation(call, set.DataList()); break;
    case sdmName: call.SetTextResult(NameOf(set)); break;
    case sdmAttributes: p.SetIntResult(Attributes(set)); break;
    case sdmCompareObjects: p.SetBoolRes(script && script->CompareObjects()); break;
    case sdmPageSize: p.SetIntResult(set.BlobPageSize()); break;
    case sdmMemory: {
      const TStaticList* list = set.DataList();
      p.SetIntResult(list ? static_cast<Int64>(list->RecordSize()) * list->Count() : 0);
      break;
    }
    case sdmCompareStrings: p.SetBoolRes(script && script->CompareStrings()); break;
    case sdmGroups: call.SetTextResult(set.GroupFieldNames()); break;
    case sdmRecordLevel: p.SetIntResult(set.CurrentRecordLevel()); break;
    case sdmRecordState: p.SetIntResult(set.CurrentRecordState()); break;
    case sdmGroupTitle: call.SetTextResult(set.CurrentGroupString()); break;
    case sdmFieldModified: p.SetBoolRes(AnyFieldModified(call, set)); break;
    case sdmFieldsUnmodified: p.SetBoolRes(!AnyFieldModified(call, set)); break;
    case sdmGridState: call.SetTextResult(script ? script->GridState() : AnsiString()); break;
    case sdmJSON: call.SetTextResult(script ? script->GetAsJSONString(call.TextParam(0)) : AnsiString()); break;
    case sdmXMLInfo: case sdmXMLField: p.SetPtrResult(nullptr); break;
    // The active record's buffer as a bare address, good only while the
    // cursor stays on that record and the table is open. Nothing keeps or
    // checks it here: a member that takes a record address back must find
    // it among the table's own records before using it.
    case sdmCurrentRecord: p.SetPtrResult(set.Active() ? set.DataBuffer() : nullptr); break;
    case sdmSection: ReturnSection(call, set); break;
    default: return false;
  }
  return true;
}

// Members that act on the table.
bool GetAction(TBuiltinCall& call, TStaticSet& set) {
  switch (call.Index) {
    case sdmPump: Pump(call, set); break;
    case sdmGroup:
      set.GroupData(static_cast<plat::TDataSet*>(CheckedParam(call, 0, [](const TLiveObject& o) {
                      return dynamic_cast<plat::TDataSet*>(o.Obj) != nullptr;
                    })),
                    call.TextParam(1));
      break;
    case sdmSeek: Seek(call, set); break;
    case sdmSaveBuffer: BufferIO(call, set, false); break;
    case sdmLoadBuffer: BufferIO(call, set, true); break;
    case sdmSetRange: SetRange(call, set); break;
    case sdmCancelRange: set.CancelRange(); break;
    case sdmClear:
      set.Clear();
      set.Refresh();
      break;
    case sdmLoadRegistry: RegistryIO(call, set, true); break;
    case sdmSaveRegistry: RegistryIO(call, set, false); break;
    case sdmRangeStart: RangeBound(call, set, true); break;
    case sdmRangeEnd: RangeBound(call, set, false); break;
    case sdmApplyRange: ApplyRange(call, set); break;
    case sdmSetKey: set.SetKey(); break;
    case sdmGotoKey:
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      call.Processor.SetBoolRes(set.GotoKey(static_cast<Integer>(call.IntParam(0))));
      break;
    case sdmGotoNearest: set.GotoNearest(static_cast<Integer>(call.IntParam(0))); break;
    case sdmAddRecord: AddRecord(call, set); break;
    case sdmAddObjectField: AddObjectField(call, set); break;
    case sdmLayoutFields: BuildLayoutFields(call, set); break;
    case sdmIndexFields: ReturnIndexFields(call, set); break;
    case sdmStartRangeStart: set.SetRangeStart(); break;
    case sdmStartRangeEnd: set.SetRangeEnd(); break;
    case sdmApplyUpdates:
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      set.ApplyUpdates();
      set.CommitUpdates();
      break;
    case sdmCancelUpdates: set.CancelUpdates(); break;
    case sdmLoadFile: LoadFile(call, set); break;
    case sdmSaveFile: SaveFile(call, set); break;
    case sdmReopen: set.Reopen(); break;
    case sdmEvents: call.Processor.SetPtrResult(&set); break;
    case sdmFree:
      call.Processor.FreeObject(&set);
      call.Processor.CheckObj(nullptr);
      break;
    default: return false;
  }
  return true;
}

}  // namespace

bool StaticGlobalGet(TBuiltinCall& call) {
  if (call.Index != gpNewStatic) return false;
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  auto* source = static_cast<plat::TDataSet*>(CheckedParam(call, 0, [](const TLiveObject& o) {
    return dynamic_cast<plat::TDataSet*>(o.Obj) != nullptr;
  }));
  auto* set = plat::Construct<TCPUStaticSet>();
  SetOption(*set, sdoUseCalcFields, false);
  set->DisableControls();
  ReturnOwned(call, set);
  if (source) set->Assign(source);
  return true;
}

bool StaticGet(TBuiltinCall& call) {
  if (call.Index < sdmDisplay || call.Index > sdmIndexFields) return false;
  auto* set = call.As<TStaticSet>();
  if (!set) {
    call.Processor.ClearResult();
    return true;
  }
  return GetProperty(call, *set) || GetAction(call, *set);
}

bool StaticSet(TBuiltinCall& call) {
  auto* set = call.As<TStaticSet>();
  TProcessor& p = call.Processor;
  const bool own = call.Index >= sdmDisplay && call.Index <= sdmIndexFields;
  if (!set) return own;
  TCPUStaticSet* script = ScriptSet(*set);
  switch (call.Index) {
    case sdmIndex: SetIndex(*set, call.AssignedText()); break;
    case sdmKey: set->SetKeyFieldNames(call.AssignedText()); break;
    case sdmConnection: SetConnection(call, *set, p.IntResult()); break;
    case sdmQueries: SetQueries(call, *set); break;
    case sdmQuery: set->SetInfo(call.TextParam(0), static_cast<Integer>(call.IntParam(1)), call.AssignedText()); break;
    case sdmParam: set->SetParam(call.TextParam(0), call.AssignedText()); break;
    case sdmFileName: SetFileName(*set, call.AssignedText()); break;
    case sdmRecordPoint: GotoRecordPoint(*set, p.FltResult()); break;
    case sdmStorage: SetStorage(call, *set); break;
    case sdmName: set->SetName(call.AssignedText()); break;
    case sdmAttributes: SetAttributes(call, *set, static_cast<Integer>(p.IntResult())); break;
    case sdmCompareObjects:
      if (script) script->SetCompareObjects(p.IntResult() != 0);
      break;
    case sdmPageSize: set->SetBlobPageSize(static_cast<Integer>(p.IntResult())); break;
    case sdmCompareStrings:
      if (script) script->SetCompareStrings(p.IntResult() != 0);
      break;
    case sdmGroups: set->ChangeGroupFieldNames(call.AssignedText(), call.IntParam(0) != 0); break;
    case sdmRecordState: set->ChangeRecordState((p.IntResult() & 4) != 0); break;
    case sdmFieldModified: case sdmFieldsUnmodified: MarkFieldsModified(call, *set, p.IntResult() != 0); break;
    case sdmGridState:
      if (script) script->SetGridState(call.AssignedText());
      break;
    default: return own;
  }
  return true;
}

bool IsStaticObject(const TLiveObject& object) { return dynamic_cast<TStaticSet*>(object.Obj) != nullptr; }

// The two event values keep a procedure number in their low half and, in
// the high half, whether it lies outside the script.
bool StaticEventsGet(TBuiltinCall& call) {
  const Integer slot = call.Index - emRecordChange;
  auto* set = dynamic_cast<TCPUStaticSet*>(call.As<TStaticSet>());
  if (!set || slot < 0 || slot > 1) {
    call.Processor.ClearResult();
    return true;
  }
  const Integer value = set->GetEvent(slot);
  call.Processor.SetIntParam(0, (value >> EventHalfShift) != 0 ? 1 : 0);
  call.Processor.SetIntResult(value & EventHalfMask);
  return true;
}

bool StaticEventsSet(TBuiltinCall& call) {
  const Integer slot = call.Index - emRecordChange;
  auto* set = dynamic_cast<TCPUStaticSet*>(call.As<TStaticSet>());
  if (!set || slot < 0 || slot > 1) return true;
  const auto outside = static_cast<Integer>(call.IntParam(0));
  set->SetEvent(slot, static_cast<Integer>((static_cast<std::uint32_t>(outside) << EventHalfShift) |
                                           (static_cast<std::uint32_t>(call.Processor.IntResult()) & EventHalfMask)));
  set->SetProcessor(&call.Processor);
  return true;
}

}  // namespace qrv::abl
