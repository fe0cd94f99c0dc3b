/*
 * Checks bit masks, data cursors, the script side of cursors and the making of data fields,
 * against rows held in a test database. The cursor fixtures build on each other: CursorTest adds
 * three staff rows and opens a data manager ordered by ID, ScriptCursorTest adds a way to call a
 * cursor method by number, and CursorImageTest adds an image that stays empty until it is filled
 * from that manager. Expected keys therefore go back to IDs 1, 2 and 3. Within a test the order of
 * calls matters, since each move starts where the last one ended.
 */
#include "Tables.h"

#include "ClientContext.h"
#include "FakeProjectManager.h"
#include "FieldKinds.h"
#include "GridFixture.h"
#include "ParamProcessor.h"
#include "PrjObjects.h"
#include "Relation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qrv;
using gridtest::GridFixture;

// ---- TBitMask ---------------------------------------------------------------------

TEST(BitMask, CountsRangesAndSingleValue) {
  // Bits 1 and 4 make the value 18. Range keeps the bits in place and takes its bounds in either
  // order, so Range(4, 1) is still 18, while RangeValue shifts them down to the lower bound: 18 >>
  // 1 is 9.
  TBitMask mask{(1 << 1) | (1 << 4)};
  EXPECT_EQ(mask.Count(), 2);
  EXPECT_EQ(mask.SingleValue(), -1);
  EXPECT_EQ(mask.Range(4, 1), 18);
  EXPECT_EQ(mask.RangeValue(1, 4), 9);
  EXPECT_EQ(mask.CountInRange(2, 31), 1);
  EXPECT_TRUE(mask.Bit(33));  // bit numbers wrap at 32
  // SingleValue gives a bit number, or -1 when several bits are set. An empty mask and a mask with
  // bit 0 alone both give 0, so a caller that must tell them apart has to look at the mask too.
  EXPECT_EQ(TBitMask{}.SingleValue(), 0);
  EXPECT_EQ(TBitMask{1}.SingleValue(), 0);
  EXPECT_EQ(TBitMask{8}.SingleValue(), 3);
  EXPECT_EQ(TBitMask{-1}.Range(31, 31), static_cast<Integer>(0x80000000u));
  EXPECT_EQ(TBitMask{-1}.Count(), 32);
}

TEST(BitMask, SettersKeepTheBitsOutsideTheRange) {
  TBitMask mask{0xFF};
  // The value is given in place here: clearing bits 2 to 5 of 0xFF leaves 0xC3, and 0x4 makes it
  // 0xC7.
  mask.SetRange(2, 5, 0x4);
  EXPECT_EQ(mask.BitMask, 0xC7);
  // Here the value counts from the lower bound: 0x3 is shifted to 0x30, and the 0x07 left below
  // the range makes 0x37.
  mask.SetRangeValue(4, 7, 0x3);
  EXPECT_EQ(mask.BitMask, 0x37);
  mask.SetBit(0, false);
  mask.SetBit(40, true);  // bit 8
  EXPECT_EQ(mask.BitMask, 0x136);
}

TEST(BitMask, ValuesAndTexts) {
  TBitMask mask{(1 << 1) | (1 << 4)};
  plat::TList values;
  // A leftover entry, to show that GetValues empties the list before filling it.
  values.Add(reinterpret_cast<void*>(99));
  mask.GetValues(&values);
  ASSERT_EQ(values.Count(), 2);
  // The list receives the value of each set bit, 2 and 16, not the bit numbers 1 and 4.
  EXPECT_EQ(reinterpret_cast<NativeInt>(values.Items(0)), 2);
  EXPECT_EQ(reinterpret_cast<NativeInt>(values.Items(1)), 16);
  mask.GetValues(nullptr);

  // Text uses the bit number as the index into the names, so bits 1 and 4 pick the second and the
  // fifth.
  TAnsiStrings names;
  for (const char* n : {"Один", "Два", "Три", "Четыре", "Пять"}) names.Add(n);
  EXPECT_EQ(mask.Text(&names), "Два, Пять");
  EXPECT_EQ(mask.Text(nullptr), "");

  TAnsiStrings objects;
  objects.AddObjectValue("a", 0x1);
  objects.AddObjectValue("b", 0x12);
  objects.AddObjectValue("c", 0x10);
  EXPECT_EQ(mask.ObjText(&objects), "b, c");

  // The values after the equals sign are hexadecimal. 0x1A also has bit 3, which the mask lacks,
  // and is still listed, so one shared bit is enough; 0x1 shares none and is left out.
  TAnsiStrings map;
  map.Add("Низ=1");
  map.Add("Верх=1A");
  map.Add("Бок=2");
  EXPECT_EQ(mask.MappedText(&map), "Верх, Бок");
}

// ---- TDataCursor over the real data manager ---------------------------------------

class CursorTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    AddStaff(1, "Sales", "Ivanov", 100);
    AddStaff(2, "IT", "Petrov", 200);
    AddStaff(3, "Sales", "Sidorov", 300);
    Dm = NewStaff(false);
    // Ranges in the tests below are given as values of this index, and the walks expect its order.
    Dm->SetIndexFieldNames("ID");
    Dm->Open();
  }
  // The IDs read from a forward (or backward) walk of the cursor.
  static std::vector<Integer> Walk(TDataCursor& cursor, TDataField* id, bool backwards) {
    std::vector<Integer> seen;
    // First sets Bof although a record can be read there, and a record reached by Prior does not
    // set it. Each loop therefore tests the end it moves towards; that way the backward walk still
    // collects ID 1 before one more Prior sets Bof.
    backwards ? cursor.Last() : cursor.First();
    while (!(backwards ? cursor.Bof() : cursor.Eof())) {
      seen.push_back(cursor.GetFieldAsInteger(id));
      backwards ? cursor.Prior() : cursor.Next();
    }
    return seen;
  }
  plat::TOwned<TDataManager> Dm;
};

TEST_F(CursorTest, WalksForwardAndBackUnderTheReadLock) {
  TDataField* id = Dm->FindField("ID");
  {
    // The cursor holds one read lock on the manager for its lifetime. The inner block ends that
    // lifetime, so that the count can be seen to return to 0.
    TDataCursor cursor(Dm.get());
    EXPECT_EQ(Dm->GetReadLocks(), 1);
    cursor.First();
    EXPECT_TRUE(cursor.Bof());
    EXPECT_EQ(Walk(cursor, id, false), (std::vector<Integer>{1, 2, 3}));
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(Walk(cursor, id, true), (std::vector<Integer>{3, 2, 1}));
    cursor.Prior();  // stays before the range
    EXPECT_TRUE(cursor.Bof());
  }
  EXPECT_EQ(Dm->GetReadLocks(), 0);
}

TEST_F(CursorTest, EmptyRangeStandsAtBothEnds) {
  TDataCursor cursor(Dm.get());
  // No staff ID lies between 99 and 120, so the range holds nothing although the manager has rows.
  cursor.SetRange(TDataManager::Values({99}), TDataManager::Values({120}));
  cursor.First();
  EXPECT_EQ(cursor.RecordCount(), 0);
  EXPECT_TRUE(cursor.Bof());
  EXPECT_TRUE(cursor.Eof());
  // Starts as a non-null pointer, so that the null checked below must have been written by
  // GetRecord.
  void* buffer = &buffer;
  EXPECT_FALSE(cursor.GetRecord(buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(cursor.GetFieldAsInteger(Dm->FindField("ID")), 0);
}

TEST_F(CursorTest, RangeLimitsTheWalk) {
  TDataCursor cursor(Dm.get());
  // Both bounds belong to the range: 2 to 3 gives two records.
  cursor.SetRange(TDataManager::Values({2}), TDataManager::Values({3}));
  EXPECT_EQ(cursor.RecordCount(), 2);
  EXPECT_EQ(Walk(cursor, Dm->FindField("ID"), false), (std::vector<Integer>{2, 3}));
}

// ---- script cursors -----------------------------------------------------------------

class ScriptCursorTest : public CursorTest {
 protected:
  // Method numbers are passed as Base + n along with Base itself, so the tests below can speak of
  // n alone.
  static constexpr Integer Base = 500;
  // Calls method n on obj through a stand-alone frame.
  TComPtr<TParamProcessor> Call(plat::TObject* obj, Integer n, bool image, bool* handled = nullptr) {
    // The frame is returned so that the caller can read the result from it in whichever type the
    // method sets. The flag image picks the dispatcher for cursor images or the one for cursor
    // data managers.
    TComPtr<TParamProcessor> frame(plat::Construct<TParamProcessor>());
    frame->SetObj(obj);
    bool done = image ? GetCursorImageResult(frame.Get(), Base, Base + n)
                      : GetCursorDataManResult(frame.Get(), Base, Base + n);
    if (handled) *handled = done;
    return frame;
  }
  // A cursor data manager over the Staff rows.
  plat::TOwned<TCursorDataMan> NewCursorDm() {
    plat::TOwned<TCursorDataMan> dm(plat::Construct<TCursorDataMan>());
    dm->SetTableName("Staff");
    dm->SetKeyFieldNames("ID");
    dm->SetIndexFieldNames("Name");
    dm->SetQueryManager(Query.get());
    AddField(dm.get(), "ID", plat::ftInteger, 0);
    AddField(dm.get(), "Name", plat::ftString, 40);
    // Opening the manager fills it by this query, so the table, the fields and the query manager
    // are set before Open.
    dm->Script()->SetScriptText("[PumpData]\r\n{select ID, Name from Staff}\r\n");
    dm->Open();
    return dm;
  }
};

TEST_F(ScriptCursorTest, CursorDataManWalksInItsOrderAndFindsKeys) {
  auto dm = NewCursorDm();
  std::vector<NativeInt> keys;
  dm->First();
  EXPECT_TRUE(dm->Bof());
  // The loop steps before it reads. First already stands on key 1, so the keys collected are 2 and
  // 3, and the Next after key 3 sets Eof.
  while (!dm->Eof()) {
    dm->Next();
    if (!dm->Eof()) keys.push_back(dm->CurrentKey());
  }
  // Ordered by name: Ivanov, Petrov, Sidorov; the first Next reads the
  // first record at the begin position.
  EXPECT_EQ(keys, (std::vector<NativeInt>{2, 3}));
  dm->SetCurrentKey(2);
  // Record indexes count from 0, so key 2 is at index 1.
  EXPECT_EQ(dm->RecordIndex(), 1);
  dm->SetCurrentKey(77);  // unknown: stays
  EXPECT_EQ(dm->RecordIndex(), 1);
  // Last sets Eof at once while the last record stays current, the mirror of First and Bof.
  dm->Last();
  EXPECT_TRUE(dm->Eof());
  EXPECT_EQ(dm->CurrentKey(), 3);
}

TEST_F(ScriptCursorTest, ScriptCallsOnACursorDataMan) {
  auto dm = NewCursorDm();
  EXPECT_EQ(Call(dm.get(), 7, false)->GetIntResult(), 3);
  // Number 3 goes to the beginning, which number 5 then confirms. Two calls of number 1 step from
  // key 1 to key 3, which number 8 returns as a pointer-sized value.
  Call(dm.get(), 3, false);
  EXPECT_NE(Call(dm.get(), 5, false)->GetBoolRes(), 0);
  Call(dm.get(), 1, false);
  Call(dm.get(), 1, false);
  EXPECT_EQ(reinterpret_cast<NativeInt>(Call(dm.get(), 8, false)->GetPtrResult()), 3);
  EXPECT_EQ(Call(dm.get(), 9, false)->GetBoolRes(), 0);
  EXPECT_EQ(Call(dm.get(), 12, false)->GetStrResult()->AsAnsiString(), "Name");
  // Set to true beforehand, so that the false must come from the dispatcher refusing number 13.
  bool handled = true;
  Call(dm.get(), 13, false, &handled);
  EXPECT_FALSE(handled);
  // The inner call only supplies a frame. Assigning to method number 1 is refused.
  EXPECT_FALSE(SetCursorDataManResult(Call(dm.get(), 0, false).Get(), Base, Base + 1));
}

TEST_F(ScriptCursorTest, AVariableWithoutACursorStandsAtItsEnds) {
  struct TCase {
    plat::TObject* Obj;
    bool Image;
  };
  // An object that is no cursor image, passed to the image dispatcher. It is answered just as a
  // null object is: at both ends, with a count of 0.
  plat::TOwned<TDataManager> other(plat::Construct<TDataManager>());
  for (const TCase& c : {TCase{nullptr, true}, TCase{nullptr, false}, TCase{other.get(), true}}) {
    bool handled = false;
    EXPECT_NE(Call(c.Obj, 6, c.Image, &handled)->GetBoolRes(), 0);
    EXPECT_TRUE(handled);
    EXPECT_NE(Call(c.Obj, 5, c.Image)->GetBoolRes(), 0);
    EXPECT_EQ(Call(c.Obj, 7, c.Image)->GetIntResult(), 0);
  }
}

class CursorImageTest : public ScriptCursorTest {
 protected:
  void SetUp() override {
    ScriptCursorTest::SetUp();
    // Image is a member of the derived fixture, so it is destroyed before the data manager in the
    // base that Fill gives it.
    Image.reset(plat::Construct<TCursorImage>());
  }
  void Fill() {
    // The manager has to be set first, because CheckActive takes the rows from it.
    Image->SetDataMan(Dm.get());
    Image->CheckActive();
  }
  plat::TOwned<TCursorImage> Image;
};

TEST_F(CursorImageTest, EmptyImage) {
  EXPECT_EQ(Image->RecordCount(), 0);
  EXPECT_TRUE(Image->Bof());
  EXPECT_TRUE(Image->Eof());
  EXPECT_EQ(Image->CurrentKey(), 0);
  EXPECT_EQ(Image->RecordIndex(), 0);
  Image->SelectAll();
  EXPECT_EQ(Image->Selection()->Count(), 0);
}

TEST_F(CursorImageTest, WalkAndSelection) {
  Fill();
  ASSERT_EQ(Image->RecordCount(), 3);
  Image->Last();
  Image->Prior();
  EXPECT_EQ(Image->CurrentKey(), 2);
  // "ALL" selects the three rows by key. Any other text used here is a list of keys that replaces
  // the selection.
  Image->ChangeSelection("ALL");
  ASSERT_EQ(Image->Selection()->Count(), 3);
  EXPECT_EQ(Image->Selection()->GetRef(0), 1);
  EXPECT_EQ(Image->Selection()->GetRef(2), 3);
  EXPECT_TRUE(Image->IsSelected());
  Image->ChangeSelection("3,7");
  ASSERT_EQ(Image->Selection()->Count(), 2);
  EXPECT_EQ(Image->Selection()->GetRef(0), 3);
  // Key 7 belongs to no row and is kept in the selection all the same. The current row, key 2, is
  // no longer in it.
  EXPECT_EQ(Image->Selection()->GetRef(1), 7);
  EXPECT_FALSE(Image->IsSelected());
  Image->SetCurrentKey(3);
  // The script's answer follows the current row: key 3 is in the list "3,7".
  EXPECT_NE(Call(Image.get(), 9, true)->GetBoolRes(), 0);
  EXPECT_EQ(Call(Image.get(), 7, true)->GetIntResult(), 3);
}

// ---- declaration and run-time fields ----------------------------------------------------

TEST(CursorMethods, DeclaredWithSharedNumbers) {
  // One record for each declaration that the mapping reports through its callbacks, so that the
  // tests can look at them by name.
  struct TMember {
    AnsiString Name;
    Integer Index, ResType;
    bool ReadOnly, HasParams;
  };
  std::vector<TMember> members;
  Integer typeIndex = 0;
  AnsiString prmName;
  MapDataManCursorMethods(
      "Курсор", [&](const AnsiString&, Integer index, Integer) { typeIndex = index; },
      [&](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
          const TCheckSessionProc&) {
        members.push_back({ident, index, resType, readOnly, params != nullptr});
        // The list made by the callback below is handed over with the declaration, so the receiver
        // frees it. It is null for a method without parameters.
        delete params;
      },
      [](std::initializer_list<Integer> map) {
        auto* list = new TAnsiStrings();
        for (Integer code : map) list->Add(std::to_string(code));
        return list;
      },
      [&](const AnsiString& name, Integer index) {
        prmName = name;
        return 100 + index;
      },
      200, 7, 4242);
  // Members are numbered upwards from the base 200, while the type itself is set apart by adding
  // 0x10000.
  EXPECT_EQ(typeIndex, 200 + 0x10000);
  ASSERT_EQ(members.size(), 19u);
  // Returns a copy. A name that was not declared gives a zeroed member, whose index 0 matches none
  // of the expected numbers.
  auto find = [&](const char* name) {
    for (const auto& m : members)
      if (m.Name == name) return m;
    return TMember{};
  };
  // Two spellings of one method share a number, so a dispatcher needs a single case for both.
  EXPECT_EQ(find("Следующая").Index, 201);
  EXPECT_EQ(find("Следующий").Index, 201);
  EXPECT_EQ(find("ВКонце").ResType, 1);
  // The result type of the current record is the last argument of the mapping call, 4242 here.
  EXPECT_EQ(find("Текущий").ResType, 4242);
  EXPECT_EQ(find("Разблокировать").Index, 211);
  EXPECT_TRUE(find("Количество").HasParams);
  EXPECT_FALSE(find("ВНачало").HasParams);
  EXPECT_EQ(prmName, "БезУчетаФильтра");
  for (const auto& m : members) EXPECT_TRUE(m.ReadOnly) << m.Name;
}

TEST_F(CursorTest, CreateDataFieldJoinsTheManager) {
  plat::TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  TDataField* field = CreateDataField(nullptr, dm.get(), TDataField::ClassInfo(), "Extra", 12, 3001, TGUID{});
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(dm->FindField("Extra"), field);
  EXPECT_EQ(field->FieldSize(), 12);
  EXPECT_EQ(field->Tag(), 3001);
  // A class that is not a data field raises, and the manager is left without a field of that name.
  EXPECT_THROW(CreateDataField(nullptr, dm.get(), TElement::ClassInfo(), "Bad", 0, 0, TGUID{}), plat::Exception);
  EXPECT_EQ(dm->FindField("Bad"), nullptr);
}

TEST_F(CursorTest, CreateDataFieldSetsUpObjectFields) {
  TComPtr<qrvtest::TFakeProjectManager> project(plat::Construct<qrvtest::TFakeProjectManager>());
  // The fields find the project through the context's session, so it must be in place before they
  // are created.
  Session->Project = project.Get();
  TClientContext context(nullptr, Session.Get());
  const TGUID guid = plat::StringToGUID("{0A1B2C3D-0000-4000-8000-0000000000C1}");
  plat::TOwned<TDataManager> dm(plat::Construct<TDataManager>());

  auto* param = dynamic_cast<TParamObjectField*>(
      CreateDataField(&context, dm.get(), TParamObjectField::ClassInfo(), "Bank", 0, 3001, guid));
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->ParamObjType(), 3001);
  EXPECT_EQ(param->Identifier(), "{0A1B2C3D-0000-4000-8000-0000000000C1}");
  EXPECT_EQ(param->Tag(), 0) << "the type is the field's own, not its tag";
  // The cast names IProjectManager first to fix which interface pointer of the object is compared.
  EXPECT_EQ(param->Project().Get(), static_cast<IInterface*>(static_cast<IProjectManager*>(project.Get())));

  auto* typed = dynamic_cast<TPrjTypeField*>(
      CreateDataField(&context, dm.get(), TPrjTypeField::ClassInfo(), "Kind", 0, 120, guid));
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Tag(), 120);
  EXPECT_EQ(typed->StrGUID(), "{0A1B2C3D-0000-4000-8000-0000000000C1}");
  EXPECT_EQ(typed->Project().Get(), static_cast<IInterface*>(static_cast<IProjectManager*>(project.Get())));

  // Without an object type, or without a session, nothing of the kind is set.
  auto* plain = dynamic_cast<TParamObjectField*>(
      CreateDataField(nullptr, dm.get(), TParamObjectField::ClassInfo(), "Plain", 0, 0, guid));
  ASSERT_NE(plain, nullptr);
  // The GUID was passed here too, but with object type 0 and no context the field keeps -1 and an
  // empty identifier.
  EXPECT_EQ(plain->ParamObjType(), -1);
  EXPECT_EQ(plain->Identifier(), "");
  auto* lone = dynamic_cast<TPrjTypeField*>(
      CreateDataField(nullptr, dm.get(), TPrjTypeField::ClassInfo(), "Lone", 0, 7, guid));
  ASSERT_NE(lone, nullptr);
  // The tag does not depend on the session; the project does.
  EXPECT_EQ(lone->Tag(), 7);
  EXPECT_FALSE(lone->Project());
  // Bank, Kind, Plain and Lone: each created field has joined the same manager.
  EXPECT_EQ(dm->FieldCount(), 4);
  // The session belongs to the fixture and outlives this body, so its reference to the test's
  // project is dropped here.
  Session->Project.Reset();
}

}  // namespace
