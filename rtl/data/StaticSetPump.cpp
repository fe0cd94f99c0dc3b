// The static set filled from other datasets (pumping, assignment), its SQL
// parameters, and the refresh of one record from the database.
#include "StaticSet.h"

#include "BlobMan.h"

namespace qrv {

void TStaticSet::SetParam(const AnsiString& name, const AnsiString& value) {
  if (!name.empty()) FDataManager->SQLParams()->SetValue(name, value);
}

// A blob column's bytes go into pages; a new chain when there is none yet.
void TStaticSet::LoadPageBlobData(const void* buffer, Integer& pageID, Integer count) {
  TBlobManager* blobs = CreateBlobManager();
  if (pageID == 0) pageID = blobs->CreatePage();
  TPagePos pos{pageID, 0};
  blobs->Write(buffer, pos, count);
}

// Pumped records come at the end: the order and the range take them in,
// and the browse buffers are read again (their record indexes moved). The
// count is marked stale first, so that a failed sort cannot keep it.
void TStaticSet::TakeInPumpedRecords(plat::TDataSet* source) {
  FRecordCounted = false;
  FDataManager->CheckIndexFields();
  FDataList->CheckRange();
  if (source != FQuerySource && State() == plat::dsBrowse) Refresh();
}

void TStaticSet::PumpMappedData(plat::TDataSet* source, TAnsiStrings* mapping) {
  if (!source || !FDataList) return;
  if (Active() && State() != plat::dsOpening) CheckBrowseMode();
  DoBeforeOperation(roPump);
  try {
    TCheckSourceRecordProc check;
    if (OnInsertRawRecord) check = [this](plat::TDataSet* s) { return OnInsertRawRecord(this, s); };
    TCheckPumpRecordProc progress;
    // A handler may take itself away: the calls stop there, the pump goes on
    // to the last record. It runs from a copy, so that taking it away does
    // not free it while it runs.
    if (OnPumpRecord)
      progress = [this](plat::TDataSet* s, void* rec, Integer index, Integer count) {
        if (!OnPumpRecord) return;
        const TPumpRecordEvent handler = OnPumpRecord;
        handler(this, s, rec, index, count);
      };
    FDataManager->PumpData(
        source, mapping ? mapping : FDataManager->GetInfoList("MapFields", 0), check, progress,
        [this](const void* buffer, Integer& pageID, Integer count) { LoadPageBlobData(buffer, pageID, count); });
    TakeInPumpedRecords(source);
  } catch (...) {
    // The records pumped before the failure stay: they too take their place.
    try {
      TakeInPumpedRecords(source);
    } catch (...) {
    }
    DoAfterOperation(roPump);
    throw;
  }
  DoAfterOperation(roPump);
}

void TStaticSet::AssignFields(plat::TDataSet* source) {
  if (!source) return;
  Close();
  DestroyFields();
  FieldDefs()->Clear();
  TAnsiStrings* mapping = FDataManager->GetInfoList("MapFields", 0);
  std::vector<plat::TField*> fields(source->Fields()->begin(), source->Fields()->end());
  if (fields.empty()) {
    source->InitFieldDefs();
    for (Integer i = 0; i < source->FieldDefs()->Count(); ++i) {
      plat::TFieldDef* d = source->FieldDefs()->Items(i);
      FieldDefs()->Add(MappedFieldName(mapping, d->Name()), d->DataType(), d->Size(), d->Required());
    }
  }
  for (plat::TField* f : fields)
    if (f->FieldKind() == plat::fkData)
      FieldDefs()->Add(MappedFieldName(mapping, f->FieldName()), f->DataType(), f->Size(), f->Required());
  CreateFields();
  if (source->Active()) Open();
}

void TStaticSet::Assign(plat::TPersistent* source) {
  auto* dataSet = dynamic_cast<plat::TDataSet*>(source);
  if (!dataSet) {
    TDataSet::Assign(source);
    return;
  }
  AssignFields(dataSet);
  PumpMappedData(dataSet, nullptr);
}

void TStaticSet::RefreshRecord(bool fullUpdate) {
  if (!FDataList || IsEmpty()) return;
  CheckBrowseMode();
  if (!fullUpdate) {
    Resync();
    return;
  }
  void* rec = ActiveRecord();
  Integer answer = 0;
  {
    TDataWriteHold hold(FDataManager, "RefreshRecord");
    answer = FDataManager->RefreshRecord(rec);
  }
  FDataList->CheckRange();
  FRecordCounted = false;
  if (answer == 2) {
    // The row is gone from the database and the record from the list.
    CheckBuffers(rec);
    FDataList->DoneRecord(rec);
    Resync();
    DoOnDataScrolled();
  } else if (answer == 1) {
    Refresh();
  } else {
    Resync();
    DataEvent(plat::deRecordChange, 0);
  }
}

}  // namespace qrv
