// GroupData: the static set filled with grouped aggregates of another
// dataset, by a mapping of "Target=expression" lines ("KEYS=Dept;
// Total=SUM(Amount); Cnt=COUNT(*)"). Records are matched by the key sectors;
// unmatched source records add a record, matched ones update theirs.
#include "StaticSet.h"

#include "CodePage.h"
#include "Collation.h"
#include "FormatText.h"
#include "Parsers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

namespace qrv {

namespace {

// The values index GroupAggregateNames, and the parser loops from gaSum to gaCount, so a new kind
// needs its name at the same position and must lie inside that range.
enum TGroupAggregate : Byte { gaNone, gaSum, gaMin, gaMax, gaAvg, gaCount };

// The aggregate names in the order of their kinds (entry 0 never matches).
const char* const GroupAggregateNames[] = {"NONE", "SUM", "MIN", "MAX", "AVG", "COUNT"};

// One mapping line that writes a sector. SourceField is set when the expression is just the name
// of a source field, and it then takes precedence over Expression in valueOf.
struct TGroupDataTarget {
  TSector* Sector = nullptr;
  plat::TField* SourceField = nullptr;
  TGroupAggregate Kind = gaNone;
  std::unique_ptr<TExpressionList> Expression;
};

// A sector with no mapping line of its own, filled straight from the source field of the same
// name.
struct TGroupDataCopy {
  TSector* Sector = nullptr;
  plat::TField* SourceField = nullptr;
};

// One computed value: a number or a text.
struct TGroupDataValue {
  bool IsText = false;
  // Set only for values read directly from a field; the result of an expression leaves it false.
  bool IsNull = false;
  double Number = 0;
  AnsiString Text;
};

// The running mean of one AVG target in one record: sum and count.
struct TGroupDataMean {
  double Sum = 0;
  Integer Count = 0;
};

// The addresses of these two constants matter as well as their values: identProc stores them as
// the object of TRUE and FALSE, and valueProc recognises them by pointer.
const int GroupDataTrue = 1;
const int GroupDataFalse = 0;

// Decides between AsString and AsFloat throughout GroupData; a type not listed here is handled as
// a number.
bool GroupDataTextField(const plat::TField* f) {
  switch (f->DataType()) {
    case plat::ftString: case plat::ftFixedChar: case plat::ftWideString: case plat::ftGuid: case plat::ftMemo:
      return true;
    default: return false;
  }
}

AnsiString GroupDataTrim(const AnsiString& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == AnsiString::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// "a, b" and "a;b" alike: commas become ";", blanks go.
AnsiString GroupDataNames(const AnsiString& value) {
  AnsiString out;
  for (char c : value) {
    if (c == ' ') continue;
    out += c == ',' ? ';' : c;
  }
  return out;
}

// Parts split at ";" outside single quotes.
std::vector<AnsiString> GroupDataLines(const AnsiString& mapping) {
  // "A='x;y';B=1" gives two parts, since the first ";" is quoted. Quotes stay in the parts, and a
  // doubled quote flips the flag twice, so the text stays quoted. An empty mapping yields one
  // empty part, which the caller skips.
  std::vector<AnsiString> lines;
  AnsiString part;
  bool quoted = false;
  for (char c : mapping) {
    if (c == '\'') quoted = !quoted;
    if (c == ';' && !quoted) {
      lines.push_back(GroupDataTrim(part));
      part.clear();
      continue;
    }
    part += c;
  }
  // The whole mapping is split before its first line is applied, so an unclosed quote raises while
  // the set is still untouched.
  if (quoted) throw plat::Exception("Незаконченная строка");
  lines.push_back(GroupDataTrim(part));
  return lines;
}

// Expects upper case. The character after the name must be a blank, a tab or "(", so "SUM(Amount)"
// is an aggregate while "SUMMARY" or a bare "COUNT" stays a plain expression.
TGroupAggregate GroupDataAggregate(const AnsiString& upperValue) {
  for (Byte k = gaSum; k <= gaCount; ++k) {
    size_t n = std::strlen(GroupAggregateNames[k]);
    if (upperValue.size() > n && upperValue.compare(0, n, GroupAggregateNames[k]) == 0) {
      char next = upperValue[n];
      if (next == '\t' || next == ' ' || next == '(') return static_cast<TGroupAggregate>(k);
    }
  }
  return gaNone;
}

}  // namespace

// Reads the mapping, orders the list by the key sectors, then walks the source once, adding or
// updating records as it goes. It returns silently when there is no list or the source is not
// active.
void TStaticSet::GroupData(plat::TDataSet* source, const AnsiString& mapping) {
  if (!FDataList || !source || !source->Active()) return;
  if (State() != plat::dsBrowse && State() != plat::dsInactive) CheckBrowseMode();
  // Kept because the pass replaces the list order with the key order; finish() hands these names
  // back.
  AnsiString savedIndex = IndexFieldNames();

  // ---- reading the mapping
  auto identProc = [source](TValRec& value, const AnsiString& ident) {
    // TRUE and FALSE are tested before the field lookup, so they win over source fields of those
    // names.
    AnsiString upper = plat::AnsiUpperCase(ident);
    if (upper == "TRUE" || upper == "FALSE") {
      value.Obj = const_cast<int*>(upper == "TRUE" ? &GroupDataTrue : &GroupDataFalse);
      value.ValType = vtNumber;
      return;
    }
    plat::TField* field = source->FieldByName(ident);
    value.Obj = field;
    value.ValType = GroupDataTextField(field) ? vtChars : vtNumber;
  };
  TValueProc valueProc = [](TValRec& value, const TValRec& from) {
    // This test must come first: the marker objects are ints, and the cast below would treat them
    // as fields.
    if (from.Obj == &GroupDataTrue || from.Obj == &GroupDataFalse) {
      value.Value = *static_cast<const int*>(from.Obj);
      return;
    }
    auto* field = static_cast<plat::TField*>(from.Obj);
    if (!field) return;
    if (GroupDataTextField(field))
      value.Chars = field->AsString();
    else
      value.Value = field->AsFloat();
  };
  std::vector<TGroupDataTarget> targets;
  std::vector<TGroupDataCopy> copies;
  std::unique_ptr<TExpressionList> insertIf, updateIf, defaultIf;
  // Settings lines take effect as they are read, in the order of the mapping, while target lines
  // are only collected for the pass below.
  for (const AnsiString& line : GroupDataLines(mapping)) {
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // Only the first "=" splits the line, so "INSERT=Amount=5" keeps "Amount=5" as its condition.
    // Without "=" the whole line is the name and the value is empty, which lets CLEAR stand alone.
    AnsiString name = GroupDataTrim(line.substr(0, eq));
    AnsiString value = eq == AnsiString::npos ? AnsiString() : GroupDataTrim(line.substr(eq + 1));
    AnsiString upper = plat::AnsiUpperCase(name);
    if (upper == "INSERT") {
      insertIf = CreateExpressionList(value, identProc);
    } else if (upper == "UPDATE") {
      updateIf = CreateExpressionList(value, identProc);
    } else if (upper == "DEFAULT") {
      defaultIf = CreateExpressionList(value, identProc);
    } else if (upper == "KEYS") {
      SetKeyFieldNames(GroupDataNames(value));
    } else if (upper == "CLEAR") {
      FDataManager->DoneCache();
      if (CachedUpdates()) FDataManager->InitCache();
      // The buffers' record pointers are cleared before the list is reset, so that none keeps
      // pointing at a record from before the reset.
      for (plat::TRecordBuffer b : FBuffers) Info(b).BufPtr = nullptr;
      FDataList->Reset();
    } else if (upper == "ORDER") {
      SetIndexFieldNames(GroupDataNames(value));
    } else if (upper == "FILTER") {
      FDataList->SetFilter(value);
    } else {
      // The reference holds only until the next emplace_back, which may move the vector's
      // elements.
      TGroupDataTarget& t = targets.emplace_back();
      t.Sector = FDataList->SectorByName(name);
      AnsiString expression = value;
      t.Kind = GroupDataAggregate(plat::AnsiUpperCase(value));
      if (t.Kind != gaNone) {
        // The first "(" and the last ")" are used, so inner parentheses survive: "SUM((A+B)*2)"
        // leaves "(A+B)*2".
        size_t open = value.find('(');
        size_t close = value.rfind(')');
        expression = open != AnsiString::npos && close != AnsiString::npos && close > open
                         ? GroupDataTrim(value.substr(open + 1, close - open - 1))
                         : AnsiString();
        // COUNT(*) counts the constant 1, which as an expression result is not marked null, so
        // each source record that reaches the target adds one.
        if (expression == "*") expression = "1";
      }
      // "Amount" finds a field and is read directly, with its null state; "Amount*2" finds none
      // and is calculated.
      t.SourceField = source->FindField(expression);
      t.Expression = CreateExpressionList(expression, identProc);
    }
  }
  // Mapped sectors are left out so that a plain copy can't overwrite an aggregate. The sizes must
  // be equal because fill() moves the field's raw data into the sector.
  for (Integer i = 0; i < FDataList->SectorCount(); ++i) {
    TSector* s = FDataList->GetSector(i);
    bool mapped = std::any_of(targets.begin(), targets.end(), [s](const TGroupDataTarget& t) { return t.Sector == s; });
    plat::TField* f = mapped ? nullptr : source->FindField(s->Name());
    if (f && f->DataSize() == s->Size()) copies.push_back({s, f});
  }
  // The range search in the pass compares by this order, so it must be set before the first
  // lookup.
  FDataList->SetOrder(KeyFieldNames());
  std::vector<TSector*> keys;
  for (POrderSector o = FDataList->OrderSectors(); o; o = o->Next) {
    // Each key sector needs a target or a copy to take its value from; the pass relies on this
    // when it builds the search key.
    bool paired = std::any_of(targets.begin(), targets.end(), [o](const TGroupDataTarget& t) { return t.Sector == o->Sector; }) ||
                  std::any_of(copies.begin(), copies.end(), [o](const TGroupDataCopy& c) { return c.Sector == o->Sector; });
    if (!paired) {
      AnsiString name = o->Sector->Name();  // the order goes, and its list with it
      FDataList->SetOrder(AnsiString());
      FDataManager->CheckIndexFields();
      throw plat::Exception(plat::Format("Ключевое поле '%s' не имеет пары", {name}));
    }
    keys.push_back(o->Sector);
  }
  // With nothing to write, the key order is dropped again and the source is never walked.
  if (targets.empty() && copies.empty()) {
    FDataList->SetOrder(AnsiString());
    FDataManager->CheckIndexFields();
    return;
  }

  // ---- processing
  auto valueOf = [&](const TGroupDataTarget& t) {
    TGroupDataValue v;
    if (t.SourceField) {
      v.IsNull = t.SourceField->IsNull();
      v.IsText = GroupDataTextField(t.SourceField);
      if (v.IsText)
        v.Text = t.SourceField->AsString();
      else
        v.Number = t.SourceField->AsFloat();
      return v;
    }
    TValRec r = CalcExpressionList(t.Expression.get(), valueProc);
    v.IsText = r.ValType == vtChars;
    v.Text = r.Chars;
    v.Number = r.Value;
    return v;
  };
  // A condition that was not given holds. A given one must evaluate to exactly 1, so a result of 2
  // counts as false.
  auto holds = [&](const std::unique_ptr<TExpressionList>& condition) {
    return !condition || CalcExpressionList(condition.get(), valueProc).Value == 1.0;
  };
  // Keyed by record pointer and target index, so two AVG targets in one record keep separate
  // means. The entries depend on records staying at their addresses during the pass.
  std::map<std::pair<const void*, size_t>, TGroupDataMean> means;
  // "fresh" marks a record just created for this source row: its aggregates start from zero or
  // empty text instead of from the buffer's contents.
  auto fill = [&](void* rec, bool fresh) {
    for (size_t k = 0; k < targets.size(); ++k) {
      const TGroupDataTarget& t = targets[k];
      TGroupDataValue v = valueOf(t);
      TSector* s = t.Sector;
      switch (t.Kind) {
        case gaNone:
          if (v.IsText)
            s->SetBufString(rec, v.Text);
          else
            s->SetBufFloat(rec, v.Number);
          break;
        case gaCount:  // non-null values are counted, whatever their type
          s->SetBufFloat(rec, (fresh ? 0 : s->GetBufFloat(rec)) + (v.IsNull ? 0 : 1));
          break;
        // Text is concatenated in source order: "A" followed by "B" gives "AB".
        case gaSum:
          if (v.IsText)
            s->SetBufString(rec, (fresh ? AnsiString() : s->GetBufString(rec)) + v.Text);
          else
            s->SetBufFloat(rec, (fresh ? 0 : s->GetBufFloat(rec)) + v.Number);
          break;
        case gaMin: case gaMax: {
          bool wantMin = t.Kind == gaMin;
          // A null stored value is no candidate for the comparison, so the incoming value replaces
          // it.
          if (fresh || s->BufIsNull(rec)) {
            if (v.IsText)
              s->SetBufString(rec, v.Text);
            else
              s->SetBufFloat(rec, v.Number);
          } else if (v.IsText) {
            // The text comparison ignores case, and on a tie the stored text stays.
            Integer c = plat::AnsiCompareText(v.Text, s->GetBufString(rec));
            if (wantMin ? c < 0 : c > 0) s->SetBufString(rec, v.Text);
          } else {
            double stored = s->GetBufFloat(rec);
            if (wantMin ? v.Number < stored : v.Number > stored) s->SetBufFloat(rec, v.Number);
          }
          break;
        }
        case gaAvg: {
          if (v.IsText || v.IsNull) break;
          // The true mean: a record found already holding a value counts
          // that value once.
          TGroupDataMean& m = means[{rec, k}];
          // With 10 stored and 20 then 30 arriving, the mean starts as sum 10, count 1, then
          // becomes 30/2 = 15 and 60/3 = 20. The Count test keeps the stored mean from being added
          // again on later rows.
          if (m.Count == 0 && !fresh && !s->BufIsNull(rec)) {
            m.Sum = s->GetBufFloat(rec);
            m.Count = 1;
          }
          m.Sum += v.Number;
          ++m.Count;
          s->SetBufFloat(rec, m.Sum / m.Count);
          break;
        }
      }
    }
    // DEFAULT governs only the plain copies; the targets above are already written by now.
    if (!holds(defaultIf)) return;
    for (const TGroupDataCopy& c : copies) {
      // The extra byte keeps the buffer non-empty and leaves a zero after the field's data.
      std::vector<Byte> data(static_cast<size_t>(c.SourceField->DataSize()) + 1, 0);
      bool has = c.SourceField->GetData(data.data());
      c.Sector->SetBufData(rec, has ? data.data() : nullptr);
    }
  };

  DoBeforeOperation(roPump);
  // A scratch record that only carries the search key; it never enters the list and is released in
  // finish().
  void* keyRec = FDataList->InitRecord(false);
  FDataList->LockListOperation();
  source->DisableControls();
  // Undoes the operation, lock and controls calls made above. It runs on both the normal and the
  // exception path, so anything acquired before the try block has to be released here.
  auto finish = [&] {
    FDataList->SetOrder(AnsiString());
    FDataList->DoneRecord(keyRec);
    FRecordCounted = false;
    source->EnableControls();
    FDataList->UnlockListOperation();
    DoAfterOperation(roPump);
    SetIndexFieldNames(savedIndex);
    FDataManager->CheckIndexFields();
    // Records may have been added, so the old position is dropped. The refresh depends on the
    // state because the method also runs on an inactive set.
    FCrack = ccBefore;
    if (State() == plat::dsBrowse) Refresh();
  };
  try {
    Integer n = static_cast<Integer>(keys.size());
    // Two source rows with Dept 5 and amounts 10 and 7 show the flow for SUM(Amount): the first
    // finds no match and adds a record with 10, the second finds that record and raises it to 17.
    for (source->First(); !source->Eof(); source->Next()) {
      for (TSector* key : keys) {
        auto target = std::find_if(targets.begin(), targets.end(), [key](const TGroupDataTarget& t) { return t.Sector == key; });
        if (target == targets.end()) {
          // The result is used without an end check because the pairing test above has already
          // rejected keys with neither target nor copy.
          auto copy = std::find_if(copies.begin(), copies.end(), [key](const TGroupDataCopy& c) { return c.Sector == key; });
          key->SetBufVariant(keyRec, copy->SourceField->AsVariant());
        } else if (target->SourceField) {
          key->SetBufVariant(keyRec, target->SourceField->AsVariant());
        } else {
          TGroupDataValue v = valueOf(*target);
          if (v.IsText)
            key->SetBufString(keyRec, v.Text);
          else
            key->SetBufFloat(keyRec, v.Number);
        }
      }
      // The same record serves as lower and upper bound over all n key sectors, which asks for
      // equal keys. The initial values describe an empty range, the case that leads to an insert.
      Integer first = 0, last = -1;
      FDataList->GetRangeBounds(keyRec, keyRec, first, last, n, n);
      if (last < first) {
        if (!holds(insertIf)) continue;
        void* rec = FDataList->InitRecord(true);
        fill(rec, true);
        // The record must be filled before it enters the list, since its key values decide whether
        // later source rows find it.
        FDataList->CheckIn(rec, -1);
      } else if (holds(updateIf)) {
        // Several records may share one key, and each of them receives the source row.
        for (Integer i = first; i <= last; ++i) fill(FDataList->Items(i), false);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// ---- groups -----------------------------------------------------------------------------------

namespace {

// Sectors of a group tree record: key, parent, member count, level, values.
constexpr Integer GroupTreeCount = 2;
constexpr Integer GroupTreeLevel = 3;
// The value sectors follow one per level, so the value of a level 1 group is in sector 4 + 1 = 5.
constexpr Integer GroupTreeValues = 4;

}  // namespace

void TStaticSet::ChangeGroupFieldNames(const AnsiString& value, bool collapsed) {
  if (Active()) CheckBrowseMode();
  FDataManager->SetGroupFieldNames(value);
  CheckDataGroup(collapsed);
}

// The bookmark is taken before the groups are rebuilt, because the rebuild changes which rows
// exist and where they stand. Index fields and master range are then redone before the cursor is
// restored.
void TStaticSet::CheckDataGroup(bool collapsed) {
  if (!Active() || !FDataList || State() == plat::dsOpening) return;
  DoBeforeOperation(roGroups);
  CheckBrowseMode();
  plat::TBookmark mark = GetBookmark();
  FDataManager->CheckGroupFields(collapsed);
  RebuildIndexFields();
  CheckMasterRange();
  // Groups built collapsed stay so: the cursor moves to the header that
  // now shows its record rather than opening that record's group.
  TBookMarkInfo info = DecodeBookmark(mark);
  if (collapsed && info.Buffer && IndexOfRecord(info.Index, info.Buffer) >= 0) {
    info.Index = FDataManager->ShownRowOf(info.Buffer, info.Buffer);
    // The buffer is tested again after ShownRowOf; if none is left, an empty bookmark goes to the
    // resync.
    mark = info.Buffer ? EncodeBookmark(info) : plat::TBookmark();
  }
  ResyncAfterRestore(mark);
  DoAfterOperation(roGroups);
}

// Zero is also the answer for an empty set or one without groups, so it doesn't prove that the
// record is a top-level header.
Integer TStaticSet::CurrentRecordLevel() const {
  void* rec = ActiveRecord();
  if (!rec || IsEmpty() || !FDataManager->Groups()) return 0;
  return FDataList->GetRecordLevel(rec);
}

// Opens or closes the group whose header is at the index; -1 stands for the current record. The
// group's rows are the ones that follow with a deeper level, so the scan ends at the first row
// whose level is not greater.
void TStaticSet::ChangeRecordState(bool collapsed, Integer index) {
  if (!FDataList) return;
  if (index == -1) {
    if (IsEmpty()) return;
    const TRecInfo& info = Info(ActiveBuffer());
    index = IndexOfRecord(info.RecordIndex, info.BufPtr);
  }
  if (index < 0 || index >= FDataList->Count()) return;
  CheckBrowseMode();
  plat::TBookmark mark = GetBookmark();
  void* header = FDataList->Items(index);
  Word status = FDataList->GetRecordStatus(header);
  FDataList->SetRecordStatus(header, static_cast<Word>(collapsed ? status | rsCollapsed : status & ~rsCollapsed));
  Word level = FDataList->GetRecordLevel(header);
  for (Integer i = index + 1; i < FDataList->Count(); ++i) {
    void* rec = FDataList->Items(i);
    Word l = FDataList->GetRecordLevel(rec);
    if (l <= level) break;
    Word st = FDataList->GetRecordStatus(rec);
    // Collapsing hides all deeper rows and also closes nested headers. With levels 0, 1, 2, 2, 1,
    // reopening the first row therefore shows only the two rows of level 1.
    if (collapsed) {
      st |= rsHidden;
      if (st & rsGroupHeader) st |= rsCollapsed;
    } else if (l == level + 1) {
      st &= static_cast<Word>(~rsHidden);  // nested groups keep their own state
    }
    FDataList->SetRecordStatus(rec, st);
  }
  FRecordCounted = false;
  // Only opening a group puts the index back on the bookmarked record; after a collapse that
  // record may itself be hidden.
  if (!collapsed && BookmarkValid(mark)) {
    TBookMarkInfo info = DecodeBookmark(mark);
    SetListIndex(IndexOfRecord(info.Index, info.Buffer));
  }
  Refresh();
}

// A linear search on the key in the first sector of the group tree; nullptr means there are no
// groups or no such key.
void* TStaticSet::FindGroupOfKey(Integer key) const {
  TRelation* groups = FDataManager->Groups();
  if (!groups) return nullptr;
  for (Integer i = 0; i < groups->Count(); ++i)
    if (groups->GetSector(0)->GetBufInteger(groups->Records(i)) == key) return groups->Records(i);
  return nullptr;
}

// Moves from a record to the header row of its owning group, and stays put when no header is
// found.
void TStaticSet::GotoGroupRecord() {
  TSector* groupSector = FDataManager->GroupSector();
  void* rec = ActiveRecord();
  if (!groupSector || !rec || IsEmpty()) return;
  void* header = nullptr;
  Integer index = FDataManager->FindGroupRecord(FDataManager->OwnerGroupOf(rec), header);
  if (index >= 0) GotoRecordPoint({index, header});
}

AnsiString TStaticSet::CurrentGroupString() const {
  TSector* groupSector = FDataManager->GroupSector();
  void* rec = ActiveRecord();
  if (!groupSector || !rec || IsEmpty()) return {};
  void* group = FindGroupOfKey(groupSector->GetBufInteger(rec));
  if (!group) return {};
  TRelation* groups = FDataManager->Groups();
  Integer level = groups->GetSector(GroupTreeLevel)->GetBufInteger(group);
  // Guards the sector lookup below against a level that has no value sector.
  if (GroupTreeValues + level >= groups->SectorCount()) return {};
  TSector* value = groups->GetSector(GroupTreeValues + level);
  // The set's own field is preferred because DisplayText applies its display format; without such
  // a field the raw group value is shown.
  plat::TField* field = FindField(value->Name());
  AnsiString text = field ? field->DisplayText() : value->GetBufString(group);
  return value->Caption() + ": " + text + " (элементов: " +
         plat::IntToStr(groups->GetSector(GroupTreeCount)->GetBufInteger(group)) + ")";
}

// A new record inside a group takes the group's values into its empty fields.
void TStaticSet::TakeGroupValues() {
  Integer n = FDataList->RecordIndex();
  // A header can only stand above the new record, so a record in the first row has no group to
  // take from.
  if (n < 1 || n > FDataList->Count() - 1 || !FDataManager->GroupSector()) return;
  void* header = nullptr;
  // Walks upwards and stops at the nearest header, which is the innermost group around the new
  // record.
  for (Integer i = n - 1; i >= 0 && !header; --i)
    if (FDataList->GetRecordStatus(FDataList->Items(i)) & rsGroupHeader) header = FDataList->Items(i);
  void* group = header ? FindGroupOfKey(FDataManager->GroupSector()->GetBufInteger(header)) : nullptr;
  if (!group) return;
  TRelation* groups = FDataManager->Groups();
  for (Integer s = GroupTreeValues; s < groups->SectorCount(); ++s) {
    plat::TField* field = FindField(groups->GetSector(s)->Name());
    // Only null fields are filled, so values already entered in the record survive.
    if (field && field->IsNull()) field->SetAsVariant(groups->GetSector(s)->GetBufVariant(group));
  }
}

}  // namespace qrv
