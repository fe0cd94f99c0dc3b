#include "ArrayDataSet.h"
#include "FormatText.h"

#include <cstring>
#include <new>

namespace plat {

// What a record buffer of this dataset holds ahead of the calculated fields:
// the row's identifier (the bookmark), its flag, the stored row it shows and,
// while it is edited or inserted, a private copy of the values.
struct TArrayDataSet::THeader {
  Integer ID = 0;
  TBookmarkFlag Flag = bfCurrent;
  const TRow* Row = nullptr;
  std::unique_ptr<TRow> Edit;
};

namespace {

constexpr Integer HeaderSize() {
  return static_cast<Integer>((sizeof(void*) * 4 + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t));
}

// A copy of a blob; in a write mode it goes back into the record when freed.
class TArrayBlobStream : public TMemoryStream {
 public:
  TArrayBlobStream(TArrayDataSet* owner, TField* field, bool writing)
      : FOwner(owner), FField(field), FWriting(writing) {}
  ~TArrayBlobStream() override {
    if (FWriting) {
      try {
        FOwner->StoreBlob(FField, FData);
      } catch (...) {
        // a destructor cannot report; the record keeps its former value
      }
    }
  }

 private:
  TArrayDataSet* FOwner = nullptr;
  TField* FField = nullptr;
  bool FWriting = false;
};

}  // namespace

// Closing here, while the hooks are still this class's.
TArrayDataSet::~TArrayDataSet() { Close(); }

TArrayDataSet::THeader& TArrayDataSet::Header(TRecordBuffer buffer) const {
  return *std::launder(reinterpret_cast<THeader*>(buffer));
}

Integer TArrayDataSet::GetRecordSize() const {
  static_assert(sizeof(THeader) <= static_cast<size_t>(HeaderSize()));
  return HeaderSize();
}

TRecordBuffer TArrayDataSet::AllocRecordBuffer() {
  auto* buffer = new Byte[static_cast<size_t>(GetRecordSize() + CalcFieldsSize())]();
  new (buffer) THeader();
  return buffer;
}

void TArrayDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  Header(buffer).~THeader();
  delete[] buffer;
  buffer = nullptr;
}

// ---------------------------------------------------------------- rows

Integer TArrayDataSet::AppendRow() {
  auto row = std::make_unique<TRow>();
  row->ID = FNextID++;
  FRows.push_back(std::move(row));
  return RowCount() - 1;
}

TArrayDataSet::TRow& TArrayDataSet::CheckRow(Integer row) {
  if (row < 0 || row >= RowCount()) throw EListError(CFormat("List index out of bounds (%d)", {row}));
  return *FRows[static_cast<size_t>(row)];
}

namespace {

constexpr Cardinal kNullEnd = 0x80000000u;

Cardinal PackedWord(const char* packed, size_t index) {
  Cardinal word = 0;
  std::memcpy(&word, packed + index * sizeof word, sizeof word);
  return word;
}

}  // namespace

char* TArrayDataSet::ArenaSpace(size_t size) {
  if (size > kArenaBlock) {
    // A row larger than a block gets a block of its own, kept in front of
    // the block still being filled: the next rows are carved from the last
    // block, so the large one must never become last.
    auto own = std::make_unique_for_overwrite<char[]>(size);
    char* space = own.get();
    FArena.insert(FArena.empty() ? FArena.end() : FArena.end() - 1, std::move(own));
    return space;
  }
  if (FArena.empty() || size > FArenaFree) {
    FArena.push_back(std::make_unique_for_overwrite<char[]>(kArenaBlock));
    FArenaFree = kArenaBlock;
  }
  char* space = FArena.back().get() + (kArenaBlock - FArenaFree);
  FArenaFree -= size;
  return space;
}

Integer TArrayDataSet::AppendRow(std::span<const TRowValue> values) {
  size_t bytes = 0;
  for (const TRowValue& v : values)
    if (v.Data) bytes += static_cast<size_t>(std::max(v.Size, 0));
  const size_t head = (values.size() + 1) * sizeof(Cardinal);
  auto row = std::make_unique<TRow>();
  row->ID = FNextID;
  char* out = ArenaSpace(head + bytes);
  row->Packed = out;
  auto put = [&out](size_t at, Cardinal word) { std::memcpy(out + at * sizeof word, &word, sizeof word); };
  put(0, static_cast<Cardinal>(values.size()));
  size_t end = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const TRowValue& v = values[i];
    if (!v.Data) {
      put(i + 1, static_cast<Cardinal>(end) | kNullEnd);
      continue;
    }
    const auto size = static_cast<size_t>(std::max(v.Size, 0));
    if (size > 0) std::memcpy(out + head + end, v.Data, size);
    end += size;
    put(i + 1, static_cast<Cardinal>(end));
  }
  FRows.push_back(std::move(row));
  ++FNextID;
  return RowCount() - 1;
}

TArrayDataSet::TCellView TArrayDataSet::Cell(const TRow& row, size_t index) {
  if (!row.Packed) {
    if (index >= row.Values.size() || !row.Values[index]) return {};
    const std::string& value = *row.Values[index];
    return {value.data(), value.size(), false};
  }
  const char* packed = row.Packed;
  const size_t count = PackedWord(packed, 0);
  if (index >= count) return {};
  const Cardinal end = PackedWord(packed, index + 1);
  if (end & kNullEnd) return {};
  const size_t begin = index == 0 ? 0 : PackedWord(packed, index) & ~kNullEnd;
  const size_t head = (count + 1) * sizeof(Cardinal);
  return {packed + head + begin, end - begin, false};
}

void TArrayDataSet::Unpack(TRow& row) {
  if (!row.Packed) return;
  const size_t count = PackedWord(row.Packed, 0);
  row.Values.resize(count);
  for (size_t i = 0; i < count; ++i) {
    TCellView cell = Cell(row, i);
    if (!cell.Null) row.Values[i].emplace(cell.Data, cell.Size);
  }
  row.Packed = nullptr;  // its arena space stays until the rows go
}

void TArrayDataSet::SetRowData(Integer row, Integer fieldIndex, const void* data, Integer size) {
  TRow& r = CheckRow(row);
  if (fieldIndex < 0) throw EListError(CFormat("List index out of bounds (%d)", {fieldIndex}));
  Unpack(r);
  if (static_cast<size_t>(fieldIndex) >= r.Values.size()) r.Values.resize(static_cast<size_t>(fieldIndex) + 1);
  auto& slot = r.Values[static_cast<size_t>(fieldIndex)];
  if (!data)
    slot.reset();
  else
    slot.emplace(static_cast<const char*>(data), static_cast<size_t>(std::max(size, 0)));
}

const std::optional<std::string>& TArrayDataSet::RowData(Integer row, Integer fieldIndex) const {
  FRowData.reset();
  const TCellView cell = RowValue(row, fieldIndex);
  if (!cell.Null) FRowData.emplace(cell.Data, cell.Size);
  return FRowData;
}

void TArrayDataSet::EmptyDataSet() {
  if (Active()) CheckBrowseMode();
  FRows.clear();
  FArena.clear();
  FArenaFree = 0;
  FCursor = -1;
  if (Active()) Resync();
}

Integer TArrayDataSet::IndexOfID(Integer id) const {
  if (FCursor >= 0 && FCursor < RowCount() && FRows[static_cast<size_t>(FCursor)]->ID == id) return FCursor;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i]->ID == id) return static_cast<Integer>(i);
  return -1;
}

// ---------------------------------------------------------------- cursor

void TArrayDataSet::InternalOpen() {
  if (FieldDefs()->Count() == 0) InternalInitFieldDefs();
  FCursor = -1;
  FOpen = true;
}

void TArrayDataSet::InternalInitFieldDefs() {
  // Fields made in code define the columns when no definitions were given.
  if (FieldDefs()->Count() > 0) return;
  for (TField* f : *Fields())
    if (f->FieldKind() == fkData) FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
}

TGetResult TArrayDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  Integer count = RowCount();
  switch (mode) {
    case gmNext:
      if (FCursor >= count - 1) {
        FCursor = count;
        return grEOF;
      }
      ++FCursor;
      break;
    case gmPrior:
      if (FCursor <= 0) {
        FCursor = -1;
        return grBOF;
      }
      FCursor = std::min(FCursor, count) - 1;
      break;
    case gmCurrent:
      if (FCursor < 0 || FCursor >= count) return grError;
      break;
  }
  THeader& h = Header(buffer);
  const TRow& row = *FRows[static_cast<size_t>(FCursor)];
  h.ID = row.ID;
  h.Flag = bfCurrent;
  h.Row = &row;
  h.Edit.reset();
  return grOK;
}

void TArrayDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  Integer index = IndexOfID(Header(buffer).ID);
  if (index >= 0) FCursor = index;
}

Integer TArrayDataSet::GetRecNo() const {
  if (IsEmpty() || State() == dsInsert) return -1;
  return IndexOfID(Header(ActiveBuffer()).ID) + 1;
}

void TArrayDataSet::DoSetRecNo(Integer value) {
  CheckBrowseMode();
  if (value < 1 || value > RowCount()) return;
  FCursor = value - 1;
  Resync();
}

// ---------------------------------------------------------------- bookmarks

void TArrayDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  data.assign(4, '\0');
  StoreLE32(reinterpret_cast<Byte*>(data.data()), static_cast<Cardinal>(Header(buffer).ID));
}

static Integer BookmarkID(const TBookmark& bookmark) {
  return bookmark.size() == 4 ? static_cast<Integer>(LoadLE32(reinterpret_cast<const Byte*>(bookmark.data()))) : 0;
}

void TArrayDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  FCursor = IndexOfID(BookmarkID(bookmark));
}

bool TArrayDataSet::BookmarkValid(const TBookmark& bookmark) { return IndexOfID(BookmarkID(bookmark)) >= 0; }

Integer TArrayDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  Integer ia = IndexOfID(BookmarkID(a));
  Integer ib = IndexOfID(BookmarkID(b));
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

TBookmarkFlag TArrayDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return Header(buffer).Flag; }
void TArrayDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) { Header(buffer).Flag = value; }

// ---------------------------------------------------------------- editing

void TArrayDataSet::InternalInitRecord(TRecordBuffer buffer) {
  THeader& h = Header(buffer);
  h.ID = 0;
  h.Row = nullptr;
  h.Edit = std::make_unique<TRow>();
  h.Edit->Values.resize(static_cast<size_t>(FieldDefs()->Count()));
}

void TArrayDataSet::InternalEdit() {
  THeader& h = Header(ActiveBuffer());
  h.Edit = std::make_unique<TRow>(*h.Row);
  Unpack(*h.Edit);
  h.Edit->Values.resize(std::max(h.Edit->Values.size(), static_cast<size_t>(FieldDefs()->Count())));
}

void TArrayDataSet::InternalCancel() { Header(ActiveBuffer()).Edit.reset(); }

void TArrayDataSet::InternalPost() {
  TDataSet::InternalPost();
  THeader& h = Header(ActiveBuffer());
  if (State() == dsEdit) {
    Integer index = IndexOfID(h.ID);
    if (index < 0) DatabaseError("Record not found");
    TRow& stored = *FRows[static_cast<size_t>(index)];
    stored.Values = std::move(h.Edit->Values);
    stored.Packed = nullptr;
    FCursor = index;
  } else {
    auto row = std::make_unique<TRow>();
    row->ID = FNextID++;
    row->Values = std::move(h.Edit->Values);
    Integer at = h.Flag == bfEOF ? RowCount() : std::clamp(FCursor, 0, RowCount());
    FRows.insert(FRows.begin() + at, std::move(row));
    FCursor = at;
  }
  h.Edit.reset();
}

void TArrayDataSet::InternalDelete() {
  if (FCursor < 0 || FCursor >= RowCount()) DatabaseError("Record not found");
  FRows.erase(FRows.begin() + FCursor);
}

// ---------------------------------------------------------------- values

TArrayDataSet::TCellView TArrayDataSet::ReadSlot(TField* field) const {
  TRecordBuffer buffer = ActiveBuffer();
  if (!buffer || field->FieldNo() < 1) return {};
  THeader& h = Header(buffer);
  const TRow* row = h.Edit ? h.Edit.get() : h.Row;
  return row ? Cell(*row, static_cast<size_t>(field->FieldNo() - 1)) : TCellView{};
}

TArrayDataSet::TCellView TArrayDataSet::CurrentValue(Integer fieldIndex) const {
  TRecordBuffer buffer = ActiveBuffer();
  if (!buffer || !HasRecord() || fieldIndex < 0) return {};
  const THeader& h = Header(buffer);
  const TRow* row = h.Edit ? h.Edit.get() : h.Row;
  return row ? Cell(*row, static_cast<size_t>(fieldIndex)) : TCellView{};
}

TArrayDataSet::TCellView TArrayDataSet::RowValue(Integer row, Integer fieldIndex) const {
  if (row < 0 || row >= RowCount() || fieldIndex < 0) return {};
  return Cell(*FRows[static_cast<size_t>(row)], static_cast<size_t>(fieldIndex));
}

std::optional<std::string>& TArrayDataSet::WriteSlot(TField* field) {
  TRecordBuffer buffer = ActiveBuffer();
  if (!buffer || field->FieldNo() < 1) DatabaseError("Dataset not in edit or insert mode");
  THeader& h = Header(buffer);
  auto index = static_cast<size_t>(field->FieldNo() - 1);
  if (!h.Edit) DatabaseError("Dataset not in edit or insert mode");
  if (index >= h.Edit->Values.size()) h.Edit->Values.resize(index + 1);
  return h.Edit->Values[index];
}

bool TArrayDataSet::GetFieldData(TField* field, void* buffer) {
  TCellView cell = ReadSlot(field);
  if (cell.Null) return false;
  if (buffer) {
    auto size = static_cast<size_t>(field->DataSize());
    size_t n = std::min(size, cell.Size);
    std::memcpy(buffer, cell.Data, n);
    std::memset(static_cast<Byte*>(buffer) + n, 0, size - n);
  }
  return true;
}

void TArrayDataSet::SetFieldData(TField* field, const void* buffer) {
  auto& slot = WriteSlot(field);
  if (!buffer)
    slot.reset();
  else
    slot.emplace(static_cast<const char*>(buffer), static_cast<size_t>(field->DataSize()));
}

TStream* TArrayDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  bool writing = mode != bmRead;
  if (writing && State() != dsEdit && State() != dsInsert) DatabaseError("Dataset not in edit or insert mode");
  auto stream = std::make_unique<TArrayBlobStream>(this, field, writing);
  TCellView cell = ReadSlot(field);
  if (mode != bmWrite && !cell.Null && cell.Size > 0) {
    stream->WriteBuffer(cell.Data, static_cast<Integer>(cell.Size));
    stream->SetPosition(0);
  }
  return stream.release();
}

void TArrayDataSet::StoreBlob(TField* field, std::string data) {
  if (!field->CanModify()) DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
  field->Validate(data.data());
  WriteSlot(field).emplace(std::move(data));
  SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

}  // namespace plat
