#include "FileStorage.h"

#include "FormatText.h"

#include <algorithm>

namespace qrv {

TFileStorage::~TFileStorage() { DetachAll(); }

void TFileStorage::BeforeDestruction() {
  DetachAll();
  TComponent::BeforeDestruction();
}

// Every set lets go of the storage, also when saving one of them fails (a
// storage being freed cannot report).
void TFileStorage::DetachAll() {
  while (!FStaticSets.empty()) {
    TStaticSet* set = FStaticSets.front();
    try {
      RemoveStaticSet(set);
    } catch (...) {
      std::erase(FStaticSets, set);
      set->AssignFileStorage(nullptr);
    }
  }
  FStorage.reset();
  FStateLevel = 0;
}

AnsiString TFileStorage::FileName() {
  if (OnGetFileName) OnGetFileName(this, FFileName);
  return FFileName;
}

TAnsiStrings* TFileStorage::Streams() {
  if (!FStreams) FStreams.reset(plat::Construct<TAnsiStrings>());
  return FStreams.get();
}

void TFileStorage::SetStreams(const TAnsiStrings* value) {
  if (!value || value->Count() == 0) {
    FStreams.reset();
    return;
  }
  TAnsiStrings* own = Streams();
  own->Clear();
  for (Integer i = 0; i < value->Count(); ++i) own->Add(value->Strings(i));
}

// ---- opening -----------------------------------------------------------------------------

void TFileStorage::Open() {
  if (FStateLevel == 0) {
    FStorage.reset();
    AnsiString name = FileName();
    if (!name.empty()) FStorage = std::make_unique<TStorage>(name, FReadOnly);
  }
  ++FStateLevel;
}

void TFileStorage::Close() {
  if (FStateLevel == 0) return;
  if (--FStateLevel == 0) FStorage.reset();
}

template <class Work>
void TFileStorage::WithStorage(Work work) {
  Open();
  try {
    if (FStorage) work();
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

// ---- sets ------------------------------------------------------------------------------------

void TFileStorage::LoadStaticSet(TStaticSet* set, const AnsiString& name) {
  if (!set) return;
  WithStorage([&] {
    std::unique_ptr<TAxStream> stream(FStorage->OpenStream(name, true));
    if (OnLoadStaticSet)
      OnLoadStaticSet(this, stream.get(), set);
    else if (stream)
      set->LoadFromStream(stream.get());
  });
}

void TFileStorage::SaveStaticSet(TStaticSet* set, const AnsiString& name) {
  // A closed set holds nothing: writing it would wipe its element.
  if (!set || !set->DataList()) return;
  WithStorage([&] {
    std::unique_ptr<TAxStream> stream(FStorage->OpenStream(name, true));
    if (FStorage->ReadOnly())
      throw plat::Exception(plat::Format("Хранилище \"%s\" открыто только для чтения", {FFileName}));
    if (OnSaveStaticSet) {
      OnSaveStaticSet(this, stream.get(), set);
    } else if (stream) {
      stream->SetSize(0);
      set->SaveToStream(stream.get());
    }
    set->MarkSaved();
  });
}

void TFileStorage::LoadData() {
  WithStorage([&] {
    for (TStaticSet* set : std::vector<TStaticSet*>(FStaticSets)) {
      if (set->Active()) {
        set->SetStorageOpened(false);
        LoadStaticSet(set, set->GetIdentName());
        set->Refresh();
      } else {
        set->SetStorageOpened(true);
        set->Open();
      }
    }
  });
}

void TFileStorage::SaveData() {
  WithStorage([&] {
    for (TStaticSet* set : std::vector<TStaticSet*>(FStaticSets)) {
      bool opened = set->StorageOpened();
      set->SetStorageOpened(false);
      if (opened)
        set->Close();
      else
        SaveStaticSet(set, set->GetIdentName());
    }
  });
}

void TFileStorage::ProcessStreams(const TStorageDataEvent& handler) {
  WithStorage([&] {
    if (!FStreams || !handler) return;
    for (Integer i = 0; i < FStreams->Count(); ++i) {
      AnsiString name = FStreams->Strings(i);
      if (name.empty()) continue;
      std::unique_ptr<TAxStream> stream(FStorage->OpenStream(name, true));
      handler(this, stream.get(), i);
    }
  });
}

void TFileStorage::LoadStreams() { ProcessStreams(OnLoadData); }

void TFileStorage::SaveStreams() { ProcessStreams(OnSaveData); }

void TFileStorage::ClearData() {
  for (TStaticSet* set : FStaticSets) {
    if (!set->Active()) continue;
    if (set->State() != plat::dsBrowse) set->Cancel();
    set->Clear();
  }
}

bool TFileStorage::IsModified() const {
  return std::any_of(FStaticSets.begin(), FStaticSets.end(), [](TStaticSet* s) { return s->IsModified(); });
}

void TFileStorage::InsertStaticSet(TStaticSet* set) {
  if (!set || std::find(FStaticSets.begin(), FStaticSets.end(), set) != FStaticSets.end()) return;
  FStaticSets.push_back(set);
  set->AssignFileStorage(this);
  FreeNotification(set);
  if (FFileName.empty()) return;
  if (set->Active()) {
    LoadStaticSet(set, set->GetIdentName());
    set->Refresh();
  } else {
    set->Open();
    set->SetStorageOpened(true);
  }
}

void TFileStorage::RemoveStaticSet(TStaticSet* set) {
  auto at = std::find(FStaticSets.begin(), FStaticSets.end(), set);
  if (at == FStaticSets.end()) return;
  if (!FFileName.empty()) {
    bool opened = set->StorageOpened();
    set->SetStorageOpened(false);
    if (opened)
      set->Close();
    else if (set->IsModified())
      SaveStaticSet(set, set->GetIdentName());
  }
  std::erase(FStaticSets, set);
  set->AssignFileStorage(nullptr);
  RemoveFreeNotification(set);
}

void TFileStorage::Notification(plat::TComponent* component, plat::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != plat::opRemove) return;
  auto* set = dynamic_cast<TStaticSet*>(component);
  if (set && set->FileStorage() == this) set->SetFileStorage(nullptr);
}

}  // namespace qrv
