#include "RegObjects.h"

#include "Collation.h"
#include "ComStream.h"
#include "UText.h"

namespace qrvreg {

namespace {

AnsiString JoinLines(const std::vector<AnsiString>& names) {
  AnsiString text;
  for (const AnsiString& name : names) text += (text.empty() ? "" : "\r\n") + name;
  return text;
}

// The value as the entry's kind stores it: typed kinds convert, every other
// kind keeps the bytes of the value as given.
AnsiString InKind(Integer kind, Integer fromKind, const AnsiString& bytes) {
  switch (kind) {
    case rdtInteger:
      return RegIntegerBytes(RegAsInteger(fromKind, bytes));
    case rdtFloat:
      return RegFloatBytes(RegAsFloat(fromKind, bytes));
    case rdtString:
      return RegAsString(fromKind, bytes);
    case rdtBoolean:
      return RegBooleanBytes(RegAsBoolean(fromKind, bytes));
    default:
      return bytes;
  }
}

void SetText(qrv::TText* text, const AnsiString& value) {
  if (text) text->Assign(value);
}

}  // namespace

AnsiString ReadRegStreamRest(plat::IStream* stream) {
  AnsiString bytes;
  char chunk[16384];
  plat::Cardinal got = 0;
  while (plat::SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) {
    if (bytes.size() + got > MaxRegValueSize) throw plat::EConvertError("Значение реестра слишком велико");
    bytes.append(chunk, got);
  }
  return bytes;
}

// ---- key

TRegKey::TRegKey(ICommonRegistry* owner, TRegTargets* targets, const AnsiString& user)
    : FOwner(owner), FTargets(targets), FUser(user), FTarget(targets->KeyTarget(user)) {}

TComPtr<IRegistryNode> TRegKey::Get_Node(const AnsiString& path) {
  return TComPtr<IRegistryNode>(plat::Construct<TRegNode>(this, path));
}

void TRegKey::Set_UserName(const AnsiString& value) {
  FTarget = FTargets->KeyTarget(value);
  FUser = value;
}

TComPtr<IRegistryNode> TRegKey::NodeByID(Integer id) {
  TRegNodeRow row;
  if (!Store().NodeByID(id, row)) return nullptr;
  const AnsiString path = Store().PathOfNode(id);
  return path.empty() ? nullptr : Get_Node(path);
}

AnsiString TRegKey::NodeNames() { return Get_Node(AnsiString())->NodeNames(); }

// ---- node

TRegNode::TRegNode(TRegKey* key, const AnsiString& path) : FKey(key), FPath(JoinRegPath(SplitRegPath(path))) {}

bool TRegNode::Stored(TRegNodeRow& row) { return FKey->Store().FindNode(FPath, row); }

Integer TRegNode::Get_ID() {
  TRegNodeRow row;
  return Stored(row) ? row.ID : 0;
}

void TRegNode::Set_Path(const AnsiString& value) {
  const AnsiString path = JoinRegPath(CheckedRegPath(value));
  if (!FPath.empty() && !path.empty()) FKey->Store().MoveNode(FPath, path, FKey->User());
  FPath = path;
}

AnsiString TRegNode::Get_Name() {
  const size_t slash = FPath.rfind('\\');
  return slash == AnsiString::npos ? FPath : FPath.substr(slash + 1);
}

void TRegNode::Set_Name(const AnsiString& value) {
  if (value.empty() || value.find('\\') != AnsiString::npos)
    throw plat::EDatabaseError("Недопустимое имя раздела реестра \"" + value + "\"");
  const size_t slash = FPath.rfind('\\');
  Set_Path(slash == AnsiString::npos ? value : FPath.substr(0, slash + 1) + value);
}

TComPtr<IRegistryNode> TRegNode::Get_Parent() {
  if (FPath.empty()) return nullptr;
  const size_t slash = FPath.rfind('\\');
  return FKey->Get_Node(slash == AnsiString::npos ? AnsiString() : FPath.substr(0, slash));
}

Integer TRegNode::Get_OrderNo() {
  TRegNodeRow row;
  return Stored(row) ? row.OrderNo : 0;
}

void TRegNode::Set_OrderNo(Integer value) { FKey->Store().SetOrderNo(FPath, value, FKey->User()); }

void TRegNode::Delete(WordBool forAllUsers) {
  FKey->Store().DeleteBranch(FPath, FKey->ColumnUser(), forAllUsers != 0);
}

WordBool TRegNode::Exists() {
  TRegNodeRow row;
  return Stored(row) ? -1 : 0;
}

void TRegNode::DeleteEntry(const AnsiString& name) { FKey->Store().DeleteEntry(FPath, FKey->ColumnUser(), name); }

WordBool TRegNode::EntryExists(const AnsiString& name) {
  TRegNodeRow node;
  TRegEntryRow entry;
  return Stored(node) && FKey->Store().FindEntry(node.ID, FKey->ColumnUser(), name, entry) ? -1 : 0;
}

TComPtr<IRegistryEntry> TRegNode::EntryByID(Integer id) {
  TRegNodeRow node;
  TRegEntryRow entry;
  if (!Stored(node) || !FKey->Store().EntryByID(id, entry) || entry.NodeID != node.ID ||
      !plat::AnsiSameText(entry.UserName, FKey->ColumnUser()))
    return nullptr;
  return EntryByName(entry.Name);
}

TComPtr<IRegistryEntry> TRegNode::EntryByName(const AnsiString& name) {
  return TComPtr<IRegistryEntry>(plat::Construct<TRegEntry>(this, name));
}

AnsiString TRegNode::NodeNames() {
  TRegNodeRow node;
  if (!Stored(node)) return AnsiString();
  std::vector<AnsiString> names;
  for (const TRegNodeRow& child : FKey->Store().ChildNodes(node.ID)) names.push_back(child.Name);
  return JoinLines(names);
}

AnsiString TRegNode::EntryNames() {
  TRegNodeRow node;
  if (!Stored(node)) return AnsiString();
  std::vector<AnsiString> names;
  for (const TRegEntryRow& entry : FKey->Store().NodeEntries(node.ID, FKey->ColumnUser(), false))
    names.push_back(entry.Name);
  return JoinLines(names);
}

WordBool TRegNode::Properties(AnsiString& creator, AnsiString& updater, plat::TDateTime& createTime,
                              plat::TDateTime& updateTime) {
  TRegNodeRow row;
  if (FPath.empty() || !Stored(row)) return 0;
  creator = row.Creator;
  updater.clear();
  createTime = row.CreateTime;
  updateTime = 0;
  return -1;
}

// ---- entry

TRegEntry::TRegEntry(TRegNode* node, const AnsiString& name) : FNode(node), FName(name) {}

bool TRegEntry::Stored(TRegEntryRow& row) {
  TRegNodeRow node;
  return Store().FindNode(FNode->Path(), node) &&
         Store().FindEntry(node.ID, FNode->Key().ColumnUser(), FName, row);
}

Integer TRegEntry::Value(AnsiString& value) {
  TRegEntryRow row;
  if (!Stored(row)) {
    value.clear();
    return 0;
  }
  value = UnpackRegValue(row.DataType, row.Info);
  return row.DataType;
}

void TRegEntry::Write(const TEntryChange& change) {
  TRegKey& key = FNode->Key();
  Store().WriteEntry(FNode->Path(), key.ColumnUser(), FName, key.User(), change);
}

// A new entry takes the value's kind; a stored one keeps the kind it has
// and stores the value in that kind (see RegValues.h).
void TRegEntry::WriteTyped(Integer kind, const AnsiString& bytes) {
  Write([&](TRegEntryRow& row) {
    Integer storedKind = row.DataType & rdtKindMask;
    if (storedKind == 0) {
      storedKind = kind;
      row.DataType = (row.DataType & ~rdtKindMask) | kind;
    }
    row.Info = PackRegValue(InKind(storedKind, kind, bytes), (row.DataType & rdtCompressed) != 0);
  });
}

Integer TRegEntry::Get_ID() {
  TRegEntryRow row;
  return Stored(row) ? row.ID : 0;
}

void TRegEntry::Set_Name(const AnsiString& value) {
  CheckEntryName(value);
  TRegKey& key = FNode->Key();
  Store().RenameEntry(FNode->Path(), key.ColumnUser(), FName, value, key.User());
  FName = value;
}

Integer TRegEntry::Get_DataType() {
  TRegEntryRow row;
  return Stored(row) ? row.DataType : 0;
}

// Only the kind changes: the compression bit and the stored bytes stay.
void TRegEntry::Set_DataType(Integer value) {
  Write([&](TRegEntryRow& row) { row.DataType = (row.DataType & ~rdtKindMask) | (value & rdtKindMask); });
}

Integer TRegEntry::Get_AsInteger() {
  AnsiString value;
  const Integer type = Value(value);
  return RegAsInteger(type, value);
}

void TRegEntry::Set_AsInteger(Integer value) { WriteTyped(rdtInteger, RegIntegerBytes(value)); }

double TRegEntry::Get_AsFloat() {
  AnsiString value;
  const Integer type = Value(value);
  return RegAsFloat(type, value);
}

void TRegEntry::Set_AsFloat(double value) { WriteTyped(rdtFloat, RegFloatBytes(value)); }

AnsiString TRegEntry::Get_AsString() {
  AnsiString value;
  const Integer type = Value(value);
  return RegAsString(type, value);
}

void TRegEntry::Set_AsString(const AnsiString& value) { WriteTyped(rdtString, value); }

WordBool TRegEntry::Get_AsBoolean() {
  AnsiString value;
  const Integer type = Value(value);
  return RegAsBoolean(type, value) ? -1 : 0;
}

void TRegEntry::Set_AsBoolean(WordBool value) { WriteTyped(rdtBoolean, RegBooleanBytes(value != 0)); }

WordBool TRegEntry::Get_Compressed() { return (Get_DataType() & rdtCompressed) ? -1 : 0; }

void TRegEntry::Set_Compressed(WordBool value) {
  Write([&](TRegEntryRow& row) {
    const AnsiString plain = UnpackRegValue(row.DataType, row.Info);
    row.DataType = value ? (row.DataType | rdtCompressed) : (row.DataType & ~rdtCompressed);
    row.Info = PackRegValue(plain, value != 0);
  });
}

void TRegEntry::Delete() { FNode->DeleteEntry(FName); }

WordBool TRegEntry::Exists() {
  TRegEntryRow row;
  return Stored(row) ? -1 : 0;
}

void TRegEntry::SaveToStream(plat::IStream* stream) {
  if (!stream) return;
  AnsiString value;
  Value(value);
  if (!value.empty()) stream->Write(value.data(), static_cast<plat::Cardinal>(value.size()), nullptr);
}

void TRegEntry::LoadFromStream(plat::IStream* stream, Integer flags) {
  if (!stream) return;
  const AnsiString bytes = ReadRegStreamRest(stream);
  Write([&](TRegEntryRow& row) {
    if ((row.DataType & rdtKindMask) == 0) row.DataType |= rdtBinary;
    row.DataType = flags != 0 ? (row.DataType | rdtCompressed) : (row.DataType & ~rdtCompressed);
    row.Info = PackRegValue(bytes, flags != 0);
  });
}

Integer TRegEntry::GetInfoSize(WordBool real) {
  TRegEntryRow row;
  if (!Stored(row)) return 0;
  return static_cast<Integer>(real ? UnpackRegValue(row.DataType, row.Info).size() : row.Info.size());
}

WordBool TRegEntry::Properties(AnsiString& creator, AnsiString& updater, plat::TDateTime& createTime,
                               plat::TDateTime& updateTime) {
  TRegEntryRow row;
  if (!Stored(row)) return 0;
  creator = row.Creator;
  updater = row.Updater;
  createTime = row.CreateTime;
  updateTime = row.UpdateTime;
  return -1;
}

// ---- the registry as a whole

TComPtr<IRegistryKey> NewRegistryKey(ICommonRegistry* owner, TRegTargets* targets, const AnsiString& userName) {
  return TComPtr<IRegistryKey>(plat::Construct<TRegKey>(owner, targets, userName));
}

bool CheckRegistryEntry(TRegTargets* targets, const AnsiString& entryName, Integer dataType) {
  const size_t slash = entryName.rfind('\\');
  if (slash == AnsiString::npos) return false;
  TRegKeyTarget target = targets->KeyTarget(AnsiString());
  TRegNodeRow node;
  TRegEntryRow entry;
  if (!target.Store->FindNode(entryName.substr(0, slash), node) ||
      !target.Store->FindEntry(node.ID, target.ColumnUser, entryName.substr(slash + 1), entry))
    return false;
  return dataType == 0 || (entry.DataType & rdtKindMask) == (dataType & rdtKindMask);
}

bool RegistryObjectInfo(TRegTargets* targets, Integer id, qrv::TRegistryObjectInfo& info) {
  TRegStore& store = *targets->KeyTarget(AnsiString()).Store;
  TRegNodeRow node;
  if (store.NodeByID(id, node)) {
    info.IsNode = -1;
    SetText(info.Name, node.Name);
    SetText(info.Path, store.PathOfNode(id));
    SetText(info.User, node.Creator);
    info.Time = node.CreateTime;
    info.Parent = node.ParentID;
    info.DataType = 0;
    return true;
  }
  TRegEntryRow entry;
  if (!store.EntryByID(id, entry)) return false;
  info.IsNode = 0;
  SetText(info.Name, entry.Name);
  SetText(info.Path, store.PathOfNode(entry.NodeID));
  SetText(info.User, entry.UserName);
  info.Time = entry.UpdateTime;
  info.Parent = entry.NodeID;
  info.DataType = entry.DataType;
  if (info.Data) {
    const AnsiString value = UnpackRegValue(entry.DataType, entry.Info);
    if (!value.empty()) info.Data->Write(value.data(), static_cast<plat::Cardinal>(value.size()), nullptr);
  }
  return true;
}

}  // namespace qrvreg
