#include "BuiltinQueryUpdates.h"

#include "BuiltinData.h"
#include "BuiltinDispatch.h"
#include "BuiltinRunEnd.h"
#include "DataSet.h"
#include "Library.h"
#include "QueryMan.h"
#include "SQLUpdater.h"
#include "SrvUtils.h"

#include <algorithm>
#include <vector>

namespace qrv::abl {

namespace {

constexpr Integer gpNewUpdates = 1150;

enum TUpdatesMember : Integer {
  umAppend = 1491,
  umParams = 1492,
  umProcess = 1493,
  umClear = 1494,
  umCount = 1495,
  umBegin = 1496,
  umEnd = 1497,
  umFromFields = 1498,
};

// The updater of a script with the data objects its statements read. A
// batch still open when its run ends ends with the run.
class TScriptUpdates : public TSQLUpdater, public TRunEndWork {
 public:
  TScriptUpdates(TQueryManager* queryManager, TABLObjectRegistry& objects)
      : TSQLUpdater(queryManager), FObjects(&objects) {}
  // Freed by the script outside its run's end, an open batch is rolled back.
  ~TScriptUpdates() override {
    EndIfRunEnds();
    EndAll(false);
  }

  // Earlier statements keep the fields they took, so the fields noted for
  // a source are only ever added to.
  void NoteSource(plat::TDataSet* source) {
    auto it = std::find_if(FSources.begin(), FSources.end(), [&](const TSource& s) { return s.DataSet == source; });
    // The generation stays the first note's: a field gone since then leaves
    // earlier statements on it, however many notes come after.
    if (it == FSources.end()) it = FSources.insert(FSources.end(), TSource{source, {}, source->Fields()->Generation()});
    for (plat::TField* field : *source->Fields())
      if (std::find(it->Fields.begin(), it->Fields.end(), field) == it->Fields.end()) it->Fields.push_back(field);
  }
  // A statement added inside a batch joins it at the depth it has.
  Integer Joined(Integer index) {
    if (TQueryInfo* query = Query(index))
      for (Integer i = 0; i < FOpen; ++i) query->BeginUpdates();
    return index;
  }
  // Clearing would drop the open batch's statements with their work: the
  // batch must end first.
  void ClearAll() {
    if (FOpen > 0) throw EWorkFlowError("Запросы нельзя очистить, пока не закончены изменения");
    Clear();
    FSources.clear();
  }
  // Batches nest; an end without a begin is ignored, so a script cannot
  // close a transaction it never opened.
  void Begin(TProcessor& processor) {
    BeginUpdates();
    ++FOpen;
    JoinRun(processor);
  }
  void End(bool commit) {
    if (FOpen == 0) return;
    if (--FOpen == 0) LeaveRun();
    EndUpdates(commit);
  }
  // Every source alive and with the fields it had when its statements
  // took them.
  void CheckSources() const {
    for (const TSource& source : FSources) {
      if (!FObjects->Contains(source.DataSet)) RaiseGone();
      const plat::TFields& fields = *source.DataSet->Fields();
      // New fields may sit at the old ones' addresses: the generation tells.
      if (fields.Generation() != source.Generation) RaiseGone();
      for (plat::TField* field : source.Fields)
        if (fields.IndexOf(field) < 0) RaiseGone();
    }
  }

 protected:
  void EndWithRun(TProcessor& processor, bool commit) noexcept override {
    if (FOpen == 0) return;
    TRunEnd::Report(processor, "an update batch", EndAll(commit));
  }

 private:
  struct TSource {
    plat::TDataSet* DataSet = nullptr;
    std::vector<plat::TField*> Fields;
    std::uint64_t Generation = 0;  // of its field list when first noted
  };
  // Every level is ended: once a commit failed, the outer levels are
  // rolled back, as keeping them would keep half of the batch. Whether it
  // was committed after all.
  bool EndAll(bool commit) noexcept {
    while (FOpen > 0) {
      try {
        End(commit);
      } catch (const std::exception& e) {
        plat::WriteLogInfo("ABLRunner", AnsiString(commit ? "Update batch commit failed, rolled back: "
                                                          : "Update batch not ended: ") + e.what(), 3);
        commit = false;
      }
    }
    return commit;
  }
  [[noreturn]] static void RaiseGone() {
    throw EWorkFlowError("Данные параметров запроса удалены или их поля изменены");
  }

  TABLObjectRegistry* FObjects = nullptr;
  Integer FOpen = 0;
  // Sources stay noted until the statements go (Clear): a statement keeps
  // its fields for as long as it lives.
  std::vector<TSource> FSources;
};

Integer ConnectionParam(TBuiltinCall& call, Integer index) {
  if (call.Processor.GetParamType(index) == vtObj)
    return static_cast<Integer>(reinterpret_cast<intptr_t>(call.Processor.GetPtrParam(index)));
  return static_cast<Integer>(call.IntParam(index));
}

void NewUpdates(TBuiltinCall& call) {
  TQueryManager* manager = nullptr;
  if (!call.Context || !call.Context->CheckQueryManager(ConnectionParam(call, 0), manager) || !manager)
    return call.Processor.SetPtrResult(nullptr);
  ReturnOwned(call, new TScriptUpdates(manager, call.Processor.Objects()));
}

plat::TDataSet* SourceParam(TBuiltinCall& call, Integer index) {
  return static_cast<plat::TDataSet*>(CheckedParam(call, index, &IsDataObject));
}

// Parameters are named after their fields, and the names may be written
// into the statement's text: only plain identifiers pass.
void CheckParamNames(plat::TDataSet& source, const AnsiString& fields) {
  if (fields.empty()) {
    for (plat::TField* field : *source.Fields())
      if (field->FieldKind() == plat::fkData) CheckPlainIdentifier(field->FieldName());
    return;
  }
  Integer pos = 1;
  while (pos <= static_cast<Integer>(fields.size())) {
    const AnsiString name = ExtractSectorName(fields, pos);
    plat::TField* field = name.empty() ? nullptr : FindDataSetField(&source, name);
    if (field) CheckPlainIdentifier(field->FieldName());
  }
}

void AppendParams(TBuiltinCall& call, TScriptUpdates& updates) {
  plat::TDataSet* source = SourceParam(call, 0);
  const auto index = static_cast<Integer>(call.IntParam(2));
  if (!source || !updates.Query(index)) return;
  const AnsiString fields = call.TextParam(1);
  CheckParamNames(*source, fields);
  updates.NoteSource(source);
  updates.AppendParamFields(source, fields, index);
}

void AppendFromFields(TBuiltinCall& call, TScriptUpdates& updates) {
  plat::TDataSet* source = SourceParam(call, 0);
  if (!source) return call.Processor.SetIntResult(-1);
  const AnsiString section = call.ParamCount > 2 ? AnsiString(call.TextParam(2)) : AnsiString("InsertData");
  updates.NoteSource(source);
  call.Processor.SetIntResult(
      updates.Joined(updates.AppendQueryFromFields(source, section, call.TextParam(1), call.TextParam(3))));
}

}  // namespace

bool IsQueryUpdatesObject(const TLiveObject& object) { return dynamic_cast<TScriptUpdates*>(object.Obj) != nullptr; }

bool QueryUpdatesGlobalGet(TBuiltinCall& call) {
  if (call.Index != gpNewUpdates) return false;
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  NewUpdates(call);
  return true;
}

bool QueryUpdatesGet(TBuiltinCall& call) {
  auto* updates = call.As<TScriptUpdates>();
  TProcessor& p = call.Processor;
  if (!updates) return p.ClearResult(), true;
  const bool builds = call.Index == umAppend || call.Index == umFromFields;
  if (builds && call.Watching()) return p.DisableWatch(), true;
  switch (call.Index) {
    case umAppend: p.SetIntResult(updates->Joined(updates->AppendQuery(call.TextParam(0)))); break;
    case umParams: AppendParams(call, *updates); break;
    case umProcess:
      updates->CheckSources();
      updates->ProcessFields(call.ParamCount > 0 ? static_cast<Integer>(call.IntParam(0)) : -1);
      break;
    case umClear: updates->ClearAll(); break;
    case umCount: p.SetIntResult(updates->QueryCount()); break;
    case umBegin: updates->Begin(p); break;
    case umEnd: updates->End(call.ParamCount == 0 || call.IntParam(0) != 0); break;
    case umFromFields: AppendFromFields(call, *updates); break;
    default: p.ClearResult(); break;
  }
  return true;
}

}  // namespace qrv::abl
