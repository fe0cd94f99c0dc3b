// Names of subdivisions: name references (an organisation or a stored
// text), names and full names from the history on a date, the parent's
// name in brackets and the path from the top. Texts are gathered under the
// table locks and turned into text after them.
#include "mDepartments.h"

#include "ConfigX.h"
#include "DataMan.h"
#include "FieldKinds.h"

#include <limits>

namespace departs {

// The sign tells the kind of reference: from 1 up an organisation, below 0 a stored text under the
// negated identifier, 0 no name.
AnsiString TpmDepartments::GetOrgClsName(Integer value) {
  if (value >= 1) {
    TComPtr<qrv::IOrganizations> organizations;
    return CheckInterface(organizations) && organizations ? organizations->GetOrganizationName(value) : AnsiString();
  }
  // The smallest integer is excluded because its negation does not fit the type.
  if (value < 0 && value != std::numeric_limits<Integer>::min())
    return FRefTitle->StringFromID(-value, nullptr, -1, 0);
  return AnsiString();
}

// The inverse for stored texts: identifier 17 becomes -17, which GetOrgClsName turns back into 17.
Integer TpmDepartments::SetOrgClsName(const AnsiString& value) { return -FRefTitle->IDFromString(value, nullptr); }

// The history row in force on the date: the last one from that date or
// before. The caller holds ssDepNames' read lock.
const void* TpmDepartments::HistoryRow(Integer id, Integer date) {
  Integer first = 0, last = -1;
  // Date 0 means no date, so the history is not consulted.
  if (date == 0 || !FssDepNames->GetInt32Scope(id, first, last)) return nullptr;
  // Rows of one subdivision are ordered by date, so the first hit from the end is the latest one.
  // With rows dated 100 and 200, date 150 finds the row of 100 and date 50 finds none.
  for (Integer i = last; i >= first; --i) {
    const void* row = FssDepNames->GetRecord(i);
    if (FNameUsedDate->GetAsInteger(row) <= date) return row;
  }
  return nullptr;
}

// A full name is sought in the history row, then in the record; after that, as for a plain name,
// come the history's main name and the record's reference. The reference stays unresolved, because
// turning it into text has to wait until the locks are released.
TNamePiece TpmDepartments::NamePiece(const void* buffer, bool full, Integer date) {
  TNamePiece piece;
  const void* row = HistoryRow(FTree->IDOf(buffer), date);
  if (full) {
    if (row) piece.Text = FNameFull->GetAsString(row);
    if (piece.Text.empty()) piece.Text = FFullName->GetAsString(buffer);
  }
  if (piece.Text.empty() && row) piece.Text = FNameMain->GetAsString(row);
  if (piece.Text.empty()) piece.Ref = FName->GetAsInteger(buffer);
  return piece;
}

// The caller holds ssDepartments' lock; the names table is locked inside it. A null record leaves
// Found false, which ResolveText turns into an empty text.
TDepText TpmDepartments::CollectText(const void* buffer, Integer flags, Integer date) {
  TDepText text;
  if (!buffer) return text;
  text.Found = true;
  qrv::TDataReadHold names(FssDepNames);
  const bool full = flags & qrv::dtfFull;
  text.Own = NamePiece(buffer, full, date);
  if ((flags & qrv::dtfParent) && (FOptions->GetAsInteger(buffer) & dopParentName))
    for (const void* parent = FTree->Parent(buffer); parent; parent = FTree->Parent(parent)) {
      const Integer ref = FName->GetAsInteger(parent);
      // All candidates are kept, nearest first, because whether a reference has a text is known
      // only later; ResolveText shows the first that has one.
      if (!(FOptions->GetAsInteger(parent) & dopSkipInName) && ref != 0) text.ParentRefs.push_back(ref);
    }
  if (flags & qrv::dtfPath)
    for (const void* parent = FTree->Parent(buffer); parent; parent = FTree->Parent(parent))
      text.Path.insert(text.Path.begin(), NamePiece(parent, full, date));
  return text;
}

AnsiString TpmDepartments::PieceText(const TNamePiece& piece) {
  return piece.Text.empty() ? GetOrgClsName(piece.Ref) : piece.Text;
}

// Path pieces A and B, own name C and parent name P give "A\B\C [P]". Called without the table
// locks, since names may come from another module.
AnsiString TpmDepartments::ResolveText(const TDepText& text) {
  if (!text.Found) return AnsiString();
  AnsiString result;
  for (const TNamePiece& piece : text.Path) result += PieceText(piece) + "\\";
  result += PieceText(text.Own);
  for (const Integer ref : text.ParentRefs) {
    const AnsiString parent = GetOrgClsName(ref);
    if (!parent.empty()) return result + " [" + parent + "]";
  }
  return result;
}

// Locks the names table alone; the record must be kept valid by the caller.
AnsiString TpmDepartments::GetNameOnDate(const void* buffer, Integer date) {
  TNamePiece piece;
  {
    qrv::TDataReadHold names(FssDepNames);
    piece = NamePiece(buffer, false, date);
  }
  return PieceText(piece);
}

AnsiString TpmDepartments::GetPathText(Integer id, bool withPath, bool withParent, bool full, Integer date) {
  const Integer flags = (withPath ? qrv::dtfPath : 0) | (withParent ? qrv::dtfParent : 0) | (full ? qrv::dtfFull : 0);
  TDepText text;
  {
    qrv::TDataReadHold read(FssDepartments);
    text = CollectText(FTree->ByID(id), flags, date);
  }
  return ResolveText(text);
}

AnsiString TpmDepartments::GetCodeNameText(Integer code, bool withParent, bool full, Integer date) {
  const Integer flags = (withParent ? qrv::dtfParent : 0) | (full ? qrv::dtfFull : 0);
  TDepText text;
  {
    qrv::TDataReadHold read(FssDepartments);
    text = CollectText(FTree->ByKey(code, true), flags, date);
  }
  return ResolveText(text);
}

Integer TpmDepartments::GetInheritedValue(const void* buffer, qrv::TDataField* field) {
  // Text references are negative, so names need their own test instead of the tree's usual one.
  if (field == FName) return FTree->Inherited(buffer, field, [](Integer value) { return value < 0; });
  return FTree->Inherited(buffer, field);
}

}  // namespace departs
