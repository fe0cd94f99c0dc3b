#include "DataFields.h"

#include "PrjUtils.h"

#include <cctype>

namespace qrv {

// ---- TDataField: construction and properties ------------------------------------

TDataField::TDataField(plat::TComponent* owner) : TElement(owner) {}

const plat::TClassInfo& TDataField::ClassInfo() {
  static const plat::TClassInfo info("TDataField", &TElement::ClassInfo(), &plat::CreateInstanceOf<TDataField>);
  return info;
}

TDataField* TDataField::CreateWithParams(plat::TComponent* owner, Byte fieldType) {
  auto* field = plat::Construct<TDataField>(owner);
  field->FFieldType = fieldType;
  return field;
}

// Without a type of its own the field answers the one its field type
// implies. That answer is not kept: sessions that read a shared field for
// the first time together would otherwise all write it.
TFieldDataType TDataField::GetDataType() {
  if (FDataType != fdtUnknown) return FDataType;
  switch (FFieldType) {
    case plat::ftSmallint: case plat::ftInteger: case plat::ftBoolean: case plat::ftLargeint: return fdtInteger;
    case plat::ftFloat: return fdtFloat;
    default: return fdtString;  // 16-bit unsigned and auto-increment codes included
  }
}

TDataManager* TDataField::GetDataMan() const {
  auto* fields = dynamic_cast<TDataFields*>(Collection());
  return fields ? fields->DataMan() : nullptr;
}

void TDataField::SetDataFields(TDataFields* fields) {
  SetCollection(fields);
  if (fields && !Owner() && fields->Parent()) fields->Parent()->InsertComponent(this);
}

void TDataField::SetFieldName(const AnsiString& value) {
  AnsiString old = FFieldName;
  FFieldName = value;
  Changed(false);
  if (ComponentState().Contains(plat::csDesigning)) RenameComponent(old, value);
}

// At design time the component's name follows the field name: the old
// field name (or the property name) inside it is replaced by the new one.
void TDataField::RenameComponent(const AnsiString& oldFieldName, const AnsiString& newFieldName) {
  AnsiString from = oldFieldName.empty() ? GetPropName() : oldFieldName;
  AnsiString to = newFieldName.empty() ? GetPropName() : newFieldName;
  AnsiString name = Name();
  size_t pos = name.find(from);
  if (from.empty() || pos == AnsiString::npos) return;
  name.replace(pos, from.size(), to);
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end > 0) name.resize(end);
  try {
    SetName(name);
  } catch (const plat::Exception&) {
    try {
      SetName(name + std::to_string(ID()));
    } catch (const plat::Exception&) {
    }
  }
}

// ---- value access ---------------------------------------------------------------

AnsiString TDataField::GetAsAnsiStr(const void* buffer) {
  return Bound(buffer) ? FSector->GetBufString(buffer) : AnsiString();
}

void TDataField::SetAsAnsiStr(void* buffer, const AnsiString& value) {
  if (Bound(buffer)) FSector->SetBufString(buffer, value);
}

double TDataField::GetAsFloat(const void* buffer) { return Bound(buffer) ? FSector->GetBufFloat(buffer) : 0.0; }

void TDataField::SetAsFloat(void* buffer, double value) {
  if (Bound(buffer)) FSector->SetBufFloat(buffer, value);
}

Integer TDataField::GetAsInteger(const void* buffer) { return Bound(buffer) ? FSector->GetBufInteger(buffer) : 0; }

void TDataField::SetAsInteger(void* buffer, Integer value) {
  if (Bound(buffer)) FSector->SetBufInteger(buffer, value);
}

Int64 TDataField::GetAsInt64(const void* buffer) { return Bound(buffer) ? FSector->GetBufInt64(buffer) : 0; }

void TDataField::SetAsInt64(void* buffer, Int64 value) {
  if (Bound(buffer)) FSector->SetBufInt64(buffer, value);
}

bool TDataField::GetAsBoolean(const void* buffer) { return Bound(buffer) && FSector->GetBufBoolean(buffer); }

void TDataField::SetAsBoolean(void* buffer, bool value) {
  if (Bound(buffer)) FSector->SetBufBoolean(buffer, plat::ToWordBool(value));
}

Pointer TDataField::GetAsPointer(const void* buffer) { return Bound(buffer) ? FSector->GetBufPointer(buffer) : nullptr; }

void TDataField::SetAsPointer(void* buffer, Pointer value) {
  if (Bound(buffer)) FSector->SetBufPointer(buffer, value);
}

const char* TDataField::GetAnsiChars(const void* buffer) { return Bound(buffer) ? FSector->GetBufAnsiChar(buffer) : ""; }

void TDataField::SetAnsiChars(void* buffer, const char* value) {
  if (Bound(buffer)) FSector->SetBufAnsiChar(buffer, value);
}

// A date-time sector keeps the platform's date-time value: loading puts it
// there in that form and statements bind it from there as a date, so a
// value set here reaches the database as the same moment. (The millisecond
// form of DateTimeToDBTime is for the callers that ask for it by name.)
plat::TDateTime TDataField::GetAsDateTime(const void* buffer) { return GetAsFloat(buffer); }

void TDataField::SetAsDateTime(void* buffer, plat::TDateTime value) { SetAsFloat(buffer, value); }

AnsiString TDataField::GetAsMemoText(const void* buffer) {
  if (!Bound(buffer)) return AnsiString();
  plat::TMemoryStream stream;
  FSector->SaveToStream(const_cast<void*>(buffer), &stream);
  return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void TDataField::SetAsMemoText(void* buffer, const AnsiString& value) {
  if (!Bound(buffer)) return;
  if (value.empty()) {
    FSector->BufClear(buffer);
    return;
  }
  plat::TMemoryStream stream;
  stream.WriteBuffer(value.data(), static_cast<Integer>(value.size()));
  FSector->LoadFromStream(buffer, &stream);
}

bool TDataField::GetModified(const void* buffer) { return Bound(buffer) && FSector->GetBufStatus(buffer, sbModified); }

void TDataField::SetModified(void* buffer, bool value) {
  if (Bound(buffer)) FSector->SetBufStatus(buffer, sbModified, value);
}

bool TDataField::IsNull(const void* buffer) { return !Bound(buffer) || FSector->BufIsNull(buffer) != 0; }

void TDataField::Clear(void* buffer) {
  if (Bound(buffer)) FSector->BufClear(buffer);
}

void TDataField::LoadFromStream(void* buffer, plat::TStream* stream) {
  if (Bound(buffer)) FSector->LoadFromStream(buffer, stream);
}

void TDataField::SaveToStream(void* buffer, plat::TStream* stream) {
  if (Bound(buffer)) FSector->SaveToStream(buffer, stream);
}

void TDataField::AssignValue(void* buffer, TDataField* field) {
  if (!Bound(buffer) || !field || !field->FSector) return;
  FSector->SetBufVariant(buffer, field->FSector->GetBufVariant(buffer));
}

Integer TDataField::CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                                   TFieldCompareCache* cache) {
  if (!FSector) return 0;
  return FSector->CompareRecords(rec1, rec2, info && info->Down);
}

// ---- texts ----------------------------------------------------------------------

AnsiString TDataField::GetDataText(const void* buffer, TSessionContext* context, bool displayText) {
  return IsNull(buffer) ? AnsiString() : GetAsAnsiStr(buffer);
}

void TDataField::SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) {
  SetAsAnsiStr(buffer, value);
}

void TDataField::GetFieldText(const void* buffer, TSessionContext* context, TText& text, bool displayText) {
  text.Clear();
  if (IsNull(buffer)) return;
  switch (FSector->DataType()) {
    case sdtChar: case sdtMemo: case sdtBlob: text.Assign(FSector->GetBufAnsiChar(buffer)); return;
    case sdtInt: case sdtBool: text.Assign(FSector->GetBufInteger(buffer)); return;
    case sdtInt64: text.Assign(FSector->GetBufInt64(buffer)); return;
    // The separator in force now, not the one of a fixed format.
    case sdtFloat: text.AssignFloat(FSector->GetBufFloat(buffer), CurrentDecimalSeparator()); return;
    default: text.Assign(FSector->GetBufString(buffer)); return;
  }
}

void TDataField::SetFieldText(void* buffer, TSessionContext* context, const TText& text) {
  if (!Bound(buffer)) return;
  switch (FSector->DataType()) {
    case sdtChar: case sdtMemo: case sdtBlob: {
      const char* chars = text.AsAnsiChar();
      FSector->SetBufAnsiChar(buffer, chars ? chars : "");
      return;
    }
    default: FSector->SetBufString(buffer, text.AsAnsiString());
  }
}

AnsiString TDataField::TextOf(const void* buffer, TSessionContext* context, bool displayText) {
  if (OnGetText) {
    AnsiString text;
    OnGetText(this, buffer, context, text, displayText);
    return text;
  }
  if (OnGetAsText) {
    char room[257];
    TText text(room, sizeof room);
    OnGetAsText(this, buffer, context, text, displayText);
    return text.AsAnsiString();
  }
  return GetDataText(buffer, context, displayText);
}

void TDataField::GetAsText(const void* buffer, TText* text, TSessionContext* context, bool displayText) {
  if (!text) return;
  if (OnGetAsText) {
    OnGetAsText(this, buffer, context, *text, displayText);
  } else if (OnGetText) {
    AnsiString s;
    OnGetText(this, buffer, context, s, displayText);
    text->Assign(s);
  } else {
    GetFieldText(buffer, context, *text, displayText);
  }
}

void TDataField::SetText(void* buffer, TSessionContext* context, const AnsiString& value) {
  if (OnSetText) {
    OnSetText(this, buffer, context, value);
  } else if (OnSetAsText) {
    TText text;
    text.Assign(value);
    OnSetAsText(this, buffer, context, text);
  } else {
    SetDataText(buffer, context, value);
  }
}

void TDataField::SetAsText(void* buffer, const TText* text, TSessionContext* context) {
  if (!text) return;
  if (OnSetAsText)
    OnSetAsText(this, buffer, context, *text);
  else if (OnSetText)
    OnSetText(this, buffer, context, text->AsAnsiString());
  else
    SetFieldText(buffer, context, *text);
}

// ---- TFieldCompareCache -----------------------------------------------------------

TFieldCompareCache::TFieldCompareCache(TSessionContext* context) : FContext(context) {
  FValues = plat::Construct<TRelation>();
  FValues->AddSectors({NewSector("Rec", sdtPointer), NewSector("Fld", sdtPointer), NewSector("Val", sdtMemo, 255)});
  FValues->Open();
  FValues->SetOrder("Rec;Fld");
}

TFieldCompareCache::~TFieldCompareCache() { plat::Free(FValues); }

void TFieldCompareCache::AddText(const void* data, const void* info, const AnsiString& s) {
  void* rec = FValues->InitRecord(plat::WordTrue);
  FValues->GetSector(0)->SetBufPointer(rec, const_cast<void*>(data));
  FValues->GetSector(1)->SetBufPointer(rec, const_cast<void*>(info));
  FValues->GetSector(2)->SetBufString(rec, s);
  FValues->CheckIn(rec);
}

bool TFieldCompareCache::GetText(const void* data, const void* info, AnsiString& s) {
  void* found = nullptr;
  if (FValues->FindOrderedData({TConstValue(data), TConstValue(info)}, found) < 0 || !found) return false;
  s = FValues->GetSector(2)->GetBufString(found);
  return true;
}

void TFieldCompareCache::Reset() { FValues->Clear(); }

// ---- indices ----------------------------------------------------------------------

void TIndexItem::Assign(plat::TPersistent* source) {
  if (auto* item = dynamic_cast<TIndexItem*>(source)) {
    FName = item->FName;
    FFields = item->FFields;
    return;
  }
  TCollectionItem::Assign(source);
}

AnsiString TIndexItem::DisplayName() const {
  if (!FName.empty()) return FName;
  if (!FFields.empty()) return FFields;
  return TCollectionItem::DisplayName();
}

TIndexItem* TIndices::Add(const AnsiString& name, const AnsiString& fields) {
  auto* item = static_cast<TIndexItem*>(TCollection::Add());
  item->SetName(name);
  item->SetFields(fields);
  return item;
}

}  // namespace qrv
