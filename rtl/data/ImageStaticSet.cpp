#include "ImageStaticSet.h"

#include "Collation.h"
#include "DataImage.h"
#include "DataManRequests.h"
#include "Sectors.h"
#include "Fields.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "XMLTree.h"

#include <algorithm>

namespace qrv {

namespace {

std::atomic<Integer> GLiveSets{0};
const Integer ImageStaticSetCounter = RegisterClassInstanceEnum("TImageStaticSet", &TImageStaticSet::LiveCount);

constexpr Integer MaxColumnWidth = 96;
constexpr Integer MaxTextWidth = 32;

bool IsSample(NativeInt value) { return value != FieldFilterEmpty && value != FieldFilterFilled && value != 0; }

Integer DefaultWidth(const plat::TField* field) {
  switch (field->DataType()) {
    case plat::ftString:
    case plat::ftMemo:
    case plat::ftWideString: return std::min(field->Size(), MaxTextWidth);
    case plat::ftSmallint:
    case plat::ftInteger:
    case plat::ftLargeint: return 7;
    case plat::ftBoolean: return 4;
    case plat::ftFloat: return 8;
    default: return 20;
  }
}

bool IsIntegerValueType(plat::TFieldType type) {
  return type == plat::ftSmallint || type == plat::ftInteger || type == plat::ftBoolean;
}

}  // namespace

// One request on one set.
class TStaticSetRequest {
 public:
  TStaticSetRequest(TImageStaticSet* set, TXMLNodes* request) : Set(set), Request(request) {}
  void Run(const AnsiString& command);

 private:
  TImageStaticSet* Set = nullptr;
  TXMLNodes* Request = nullptr;

  Integer IntVal(const char* name) const { return static_cast<Integer>(Request->GetIntVal(name)); }
  plat::TField* NamedField() const { return Set->FindField(Request->GetValue("FieldName")); }
  bool GotoIndex() { return Set->GotoRecordIndex(IntVal("RecordIndex")); }
  void WriteCount() { Request->SetIntVal("RecordCount", Set->RecordCount()); }
  void WritePosition();
  TXMLNodes* FillAttributes();
  void WriteRecord(TXMLNodes* data, TXMLNodes* attributes, void* rec);
  void ReadRecord(TXMLNodes* data, TXMLNodes* attributes, bool isNew);

  void GetFields();
  void GetRecords();
  void PostRecord();
  void CreateRecord();
  void DeleteRecord();
  void SortRecords();
  void Refresh();
  void GetFieldText();
  void CommitUpdates();
  void CancelUpdates();
  void CheckFieldText();
  void SearchRecord();
  void FilterValues();
  void ApplyFilter();
  void GroupRecords();
  void CollapseGroup();
  void GetRecordGroup();
};

void TStaticSetRequest::WritePosition() {
  TBookMarkInfo info;
  if (!Set->IsEmpty() && Set->GetRecordPoint(info))
    Request->SetValue("RecordIndex", std::to_string(Set->ImageIndexFromRecord(info.Index)));
}

TXMLNodes* TStaticSetRequest::FillAttributes() {
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", true);
  attributes->Clear();
  attributes->SetIsGroup(true);
  for (Integer i = 0; i < Set->FieldCount(); ++i) attributes->Add(Set->Fields()->Fields(i)->FieldName());
  return attributes;
}

void TStaticSetRequest::WriteRecord(TXMLNodes* data, TXMLNodes* attributes, void* rec) {
  TStaticList* list = Set->DataList();
  Set->InitTempBuffer(rec, static_cast<bool>(Set->OnCalcFields));
  try {
    if (Set->HasOption(sdoAutoFetch)) Set->DataManager()->FetchRecord(rec);
    data->SetIsGroup(true);
    data->Clear();
    if (!attributes) attributes = FillAttributes();
    plat::Cardinal mask = 0;
    for (Integer i = 0; i < attributes->Count(); ++i) {
      plat::TField* field = FindDataSetField(Set, attributes->Strings(i));
      if (!field) {
        data->Add("");
        continue;
      }
      const bool hasValue = !field->IsNull();
      if (hasValue || field->OnGetText)
        data->AddObjectValue(field->DisplayText(), IsIntegerValueType(field->DataType()) ? field->AsInteger() : 0);
      else
        data->Add("");
      const plat::Cardinal bit = 1u << std::min(i, LastMaskBit);
      mask = hasValue ? (mask | bit) : (mask & ~bit);
    }
    data->IncludeFlag(xfPickList);
    data->SetTag(static_cast<NativeInt>(mask));
    TXMLNodes* recNode = data->Parent();
    recNode->SetIntVal("RecordLevel", list->GetRecordLevel(rec));
    recNode->SetIntVal("RecordState", list->GetRecordStatus(rec));
    if (list->GetRecordStatus(rec) & rsGroupHeader) recNode->SetValue("RecordTitle", Set->CurrentGroupString());
    switch (Set->DataManager()->GetUpdateStatus(rec, true)) {
      case rsInserted: recNode->SetIntVal("UpdateStatus", 2); break;
      case rsModified: recNode->SetIntVal("UpdateStatus", 1); break;
      case rsDeleted: recNode->SetIntVal("UpdateStatus", 3); break;
      default: break;
    }
  } catch (...) {
    Set->DoneTempBuffer();
    throw;
  }
  Set->DoneTempBuffer();
}

void TStaticSetRequest::ReadRecord(TXMLNodes* data, TXMLNodes* attributes, bool isNew) {
  for (Integer i = 0; i < attributes->Count() && i < data->Count(); ++i) {
    plat::TField* field = FindDataSetField(Set, attributes->Strings(i));
    if (!field) continue;
    const AnsiString text = data->Strings(i);
    const NativeInt number = data->GetObjectValue(i);
    const bool takesNumber = field->DataType() == plat::ftSmallint || field->DataType() == plat::ftInteger ||
                             field->DataType() == plat::ftAutoInc;
    if (!text.empty()) {
      if (takesNumber && number != 0)
        field->SetAsInteger(static_cast<Integer>(number));
      else
        field->SetText(text);
    } else if (number != 0) {
      field->SetAsInteger(static_cast<Integer>(number));
    } else if (!isNew) {
      field->Clear();
    }
  }
}

void TStaticSetRequest::Run(const AnsiString& command) {
  using THandler = void (TStaticSetRequest::*)();
  static const std::pair<const char*, THandler> commands[] = {
      {"GetFields", &TStaticSetRequest::GetFields},         {"GetRecords", &TStaticSetRequest::GetRecords},
      {"PostRecord", &TStaticSetRequest::PostRecord},       {"CreateRecord", &TStaticSetRequest::CreateRecord},
      {"DeleteRecord", &TStaticSetRequest::DeleteRecord},   {"SortRecords", &TStaticSetRequest::SortRecords},
      {"Refresh", &TStaticSetRequest::Refresh},             {"GetFieldText", &TStaticSetRequest::GetFieldText},
      {"GetKeys", nullptr},                                 {"GetRecordCount", &TStaticSetRequest::WriteCount},
      {"CommitUpdates", &TStaticSetRequest::CommitUpdates}, {"CancelUpdates", &TStaticSetRequest::CancelUpdates},
      {"CheckFieldText", &TStaticSetRequest::CheckFieldText}, {"SearchRecord", &TStaticSetRequest::SearchRecord},
      {"FilterValues", &TStaticSetRequest::FilterValues},   {"ApplyFilter", &TStaticSetRequest::ApplyFilter},
      {"GroupRecords", &TStaticSetRequest::GroupRecords},   {"CollapseGroup", &TStaticSetRequest::CollapseGroup},
      {"GetRecordGroup", &TStaticSetRequest::GetRecordGroup},
  };
  for (const auto& [name, handler] : commands)
    if (plat::AnsiSameText(name, command)) {
      if (handler) (this->*handler)();
      return;
    }
  WriteCount();
}

void TStaticSetRequest::GetFields() {
  TXMLNodes* fields = Request->NodeByName("Fields", true);
  fields->SetIsGroup(true);
  for (Integer i = 0; i < Set->FieldCount(); ++i) {
    plat::TField* field = Set->Fields()->Fields(i);
    TXMLNodes* node = fields->CreateNode("Field");
    node->SetValue("Name", field->FieldName());
    node->SetValue("Title", field->DisplayLabel());
    node->SetIntVal("Type", field->DataType());
    node->SetIntVal("Size", field->Size());
    node->SetBoolVal("Hidden", !field->Visible());
    node->SetIntVal("Alignment", 0);
    const Integer width = field->DisplayWidth() != field->Size() && field->DisplayWidth() != 0 ? field->DisplayWidth()
                                                                                              : DefaultWidth(field);
    node->SetIntVal("Width", std::min(width, MaxColumnWidth));
  }
  WriteCount();
  WritePosition();
}

void TStaticSetRequest::GetRecords() {
  const Integer first = IntVal("First");
  Integer position = Set->RecordIndexFromImage(first, 0);
  if (position >= 0) {
    TXMLNodes* attributes = FillAttributes();
    TXMLNodes* records = Request->NodeByName("RecordSet\\Records", true);
    const Integer count = IntVal("Count");
    for (Integer n = count != 0 ? count : Set->RecordCount() - first; n > 0 && position >= 0; --n) {
      WriteRecord(records->CreateNode("Record")->CreateNode("Data"), attributes, Set->DataList()->Items(position));
      position = Set->RecordIndexFromImage(1, position);
    }
    records->SetIsGroup(true);
  }
  WriteCount();
}

void TStaticSetRequest::PostRecord() {
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", false);
  TXMLNodes* records = Request->NodeByName("RecordSet\\Records", false);
  TXMLNodes* data = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  if (attributes && data) {
    const bool isNew = Request->GetBoolVal("NewRecord");
    const bool found = GotoIndex();
    if (isNew || found) {
      isNew ? Set->Insert() : Set->Edit();
      try {
        ReadRecord(data, attributes, isNew);
        Set->Post();
      } catch (...) {
        Set->Cancel();
        throw;
      }
    }
  }
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::CreateRecord() {
  Set->Insert();
  try {
    TXMLNodes* records = Request->NodeByName("RecordSet\\Records", true);
    TXMLNodes* data = records->NodeByName("Record\\Data", true);
    TXMLNodes* attributes = FillAttributes();
    data->SetIsGroup(true);
    data->Clear();
    for (Integer i = 0; i < attributes->Count(); ++i) {
      plat::TField* field = Set->Fields()->Fields(i);
      data->AddObjectValue(field->IsNull() && !field->OnGetText ? AnsiString() : field->DisplayText(),
                           IsIntegerValueType(field->DataType()) && !field->IsNull() ? field->AsInteger() : 0);
    }
    data->IncludeFlag(xfPickList);
    records->SetIsGroup(true);
  } catch (...) {
    Set->Cancel();
    throw;
  }
  Set->Cancel();
}

void TStaticSetRequest::DeleteRecord() {
  if (GotoIndex()) Set->Delete();
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::SortRecords() {
  GotoIndex();
  Set->SetIndexFieldNames(Request->GetValue("Fields"));
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::Refresh() {
  const AnsiString key = Request->GetValue("Key");
  if (!key.empty() && Set->FindField("ID")) {
    const TConstValue values[] = {TConstValue(AnsiStrToInt(key))};
    if (Set->Search("ID", TConstValues(values))) WritePosition();
  }
  WriteCount();
}

void TStaticSetRequest::GetFieldText() {
  plat::TField* field = NamedField();
  if (!GotoIndex() || !field) return;
  Request->SetValue("Text", Request->GetBoolVal("ForEdit") ? field->Text() : field->DisplayText());
  Request->SetBoolVal("Result", true);
}

void TStaticSetRequest::CommitUpdates() {
  Set->ApplyUpdates();
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::CancelUpdates() {
  Set->CancelUpdates();
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::CheckFieldText() {
  plat::TField* field = NamedField();
  TSector* sector = field ? Set->FieldSector(field) : nullptr;
  if (!sector) return;
  void* scratch = Set->DataList()->InitRecord(false);
  try {
    sector->SetBufInteger(scratch, IntVal("ObjRef"));
    Set->InitTempBuffer(scratch, false);
    Request->SetValue("Text", field->DisplayText());
    Request->SetValue("EditVal", field->Text());
  } catch (...) {
    Set->DoneTempBuffer();
    Set->DataList()->DoneRecord(scratch);
    throw;
  }
  Set->DoneTempBuffer();
  Set->DataList()->DoneRecord(scratch);
}

void TStaticSetRequest::SearchRecord() {
  const Integer index = IntVal("RecordIndex");
  const NativeInt handle = index == -1 ? 0 : reinterpret_cast<NativeInt>(Request);
  Set->FSearchHandle.exchange(handle);
  Integer answer = -1;
  if (handle != 0 && Set->Active()) {
    const AnsiString text = Request->GetValue("Text");
    answer = text.empty() ? index : Set->SearchRecordIndex(handle, index, NamedField(), text);
  }
  Request->SetValue("RecordIndex", std::to_string(answer));
}

void TStaticSetRequest::FilterValues() {
  plat::TField* field = NamedField();
  if (!field) return;
  TXMLNodes* values = Request->NodeByName("Values", true);
  Set->GetFieldValues(field, values, 0);
  for (Integer i = 0; i < values->Count(); ++i) values->PutObjectValue(i, Set->FilterBufIndex(values->GetObjectValue(i)));
}

void TStaticSetRequest::ApplyFilter() {
  GotoIndex();
  for (Integer i = 0; i < Set->FieldCount(); ++i) Set->SetFieldFilter(Set->Fields()->Fields(i), 0, false);
  TXMLNodes* fields = Request->NodeByName("Fields", false);
  if (fields && fields->NodeCount() > 0) {
    for (Integer n = 0; n < fields->NodeCount(); ++n) {
      TXMLNodes* child = fields->GetNode(n);
      plat::TField* field = Set->FindField(child->Name());
      if (!field) continue;
      if (child->Count() < 2) {
        Set->SetFieldFilter(field, Set->FilterBufValue(child->Count() ? child->GetObjectValue(0) : 0), false);
        continue;
      }
      for (Integer i = 0; i < child->Count(); ++i) child->PutObjectValue(i, Set->FilterBufValue(child->GetObjectValue(i)));
      Set->SetFieldFilter(field, reinterpret_cast<NativeInt>(static_cast<TAnsiStrings*>(child)), true);
    }
    fields->ClearNodes();
  } else {
    Set->FreeFilterBufs();
  }
  Set->ApplyFieldFilters();
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::GroupRecords() {
  GotoIndex();
  Set->SetGroupFieldNames(Request->GetValue("Fields"));
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::CollapseGroup() {
  if (GotoIndex()) Set->ChangeRecordState(Request->GetBoolVal("Collapsed"));
  WritePosition();
  WriteCount();
}

void TStaticSetRequest::GetRecordGroup() {
  if (!GotoIndex()) {
    Request->SetValue("RecordIndex", "-1");
    return;
  }
  Set->GotoGroupRecord();
  WritePosition();
}

// ---- TImageStaticSet -------------------------------------------------------------

TImageStaticSet::TImageStaticSet(plat::TComponent* owner) : TStaticSet(owner) { GLiveSets.fetch_add(1); }

TImageStaticSet::~TImageStaticSet() {
  FreeFilterBufs();
  GLiveSets.fetch_sub(1);
}

Integer TImageStaticSet::LiveCount() { return GLiveSets.load(); }

bool TImageStaticSet::Visible(Integer position) const {
  TStaticList* list = DataList();
  return list && position >= std::max(list->FirstIndex(), 0) && position <= list->LastIndex() &&
         list->CheckIndex(position);
}

Integer TImageStaticSet::RecordIndexFromImage(Integer index, Integer first) const {
  TStaticList* list = DataList();
  if (!list || index < 0) return -1;
  for (Integer position = std::max(first, 0); position <= list->LastIndex(); ++position)
    if (Visible(position) && index-- == 0) return position;
  return -1;
}

Integer TImageStaticSet::ImageIndexFromRecord(Integer position) const {
  if (position < 0) return -1;
  Integer visible = 0;
  for (Integer i = 0; i <= position; ++i)
    if (Visible(i)) ++visible;
  return visible - 1;
}

bool TImageStaticSet::GotoRecordIndex(Integer index) {
  const Integer position = RecordIndexFromImage(index, 0);
  if (position < 0) return false;
  return GotoRecordPoint({position, DataList()->Items(position)});
}

Integer TImageStaticSet::SearchRecordIndex(NativeInt handle, Integer position, plat::TField* field,
                                           const AnsiString& text) {
  if (!Active() || !field) return -1;
  for (; Visible(position); ++position) {
    if (FSearchHandle.load(std::memory_order_seq_cst) != handle) return -1;
    InitTempBuffer(DataList()->Items(position), field->Calculated());
    const AnsiString shown = field->DisplayText();
    DoneTempBuffer();
    if (CompareSearchText(shown, text)) return position;
  }
  return -1;
}

bool TImageStaticSet::HandleRequest(TXMLNodes* request) {
  if (!request || !Active()) return false;
  TStaticSetRequest(this, request).Run(request->GetValue("Command"));
  request->SetBoolVal("UpdatesPending", UpdatesPending());
  return true;
}

// Blob fields show and take their whole text.
void TImageStaticSet::DoAfterOpen() {
  for (Integer i = 0; i < FieldCount(); ++i) {
    plat::TField* field = Fields()->Fields(i);
    if (!field->IsBlob()) continue;
    field->OnGetText = [](plat::TField* sender, AnsiString& text, bool) {
      text = sender->IsNull() ? AnsiString() : sender->AsString();
    };
    field->OnSetText = [](plat::TField* sender, const AnsiString& text) {
      text.empty() ? sender->Clear() : sender->SetAsString(text);
    };
  }
  TStaticSet::DoAfterOpen();
}

void TImageStaticSet::InternalClose() {
  FreeFilterBufs();
  TStaticSet::InternalClose();
}

void TImageStaticSet::FreeFilterBufs() {
  for (NativeInt value : FFilterBufs)
    if (IsSample(value) && DataList()) DataList()->DoneRecord(reinterpret_cast<void*>(value));
  FFilterBufs.clear();
}

Integer TImageStaticSet::FilterBufIndex(NativeInt value) {
  for (size_t i = 0; i < FFilterBufs.size(); ++i) {
    const NativeInt kept = FFilterBufs[i];
    if (kept == value) return static_cast<Integer>(i);
    if (IsSample(kept) && IsSample(value) &&
        DataList()->IsEqualRecords(reinterpret_cast<void*>(kept), reinterpret_cast<void*>(value)))
      return static_cast<Integer>(i);
  }
  FFilterBufs.push_back(IsSample(value) ? reinterpret_cast<NativeInt>(DataList()->CopyRecord(
                                              reinterpret_cast<void*>(value), true))
                                        : value);
  return static_cast<Integer>(FFilterBufs.size()) - 1;
}

NativeInt TImageStaticSet::FilterBufValue(NativeInt index) const {
  return index >= 0 && index < static_cast<NativeInt>(FFilterBufs.size()) ? FFilterBufs[static_cast<size_t>(index)] : 0;
}

}  // namespace qrv
