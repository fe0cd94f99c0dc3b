/*
 * Checks how a data set is offered to scripts as a type with properties, and a set of small
 * helpers for packing, masks, stream records, client dialogs and node trees. The data set tests
 * share a fixture with two stored records and a frame that carries values in and out. A property
 * index is turned into a field, and the value then moves between the record and the frame. The
 * toolbox tests are independent of that fixture and compare results with fixed values.
 */
#include "CompPrj.h"

#include "GridFixture.h"
#include "ParamProcessor.h"
#include "XMLTreeItf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qrv;
using gridtest::GridFixture;

// Opens a data manager over two staff records. The labels set here decide which fields become
// script properties, so changing one changes the expected member list.
class ScriptDataSetTest : public GridFixture {
 protected:
  static constexpr Integer Base = 3000;
  void SetUp() override {
    GridFixture::SetUp();
    AddStaff(1, "Sales", "Ivanov", 100, 45000);
    AddStaff(2, "IT", "Petrov", 200);
    Dm = NewStaff(false);
    Dm->FindField("Dept")->SetDisplayLabel("Dept");  // same as its name: not a property
    Dm->FindField("Name")->SetDisplayLabel("ФИО");
    Dm->FindField("Salary")->SetDisplayLabel("Оклад");
    Dm->FindField("Salary")->SetConstraintErrorMessage("h");
    Dm->FindField("Hired")->SetDisplayLabel("Принят");
    Dm->FindField("Hired")->SetHidden(true);
    Dm->Open();
    Frame = TComPtr<TParamProcessor>(plat::Construct<TParamProcessor>());
  }
  // A property index is the type's base, plus the start of the property block, plus the field's
  // position. The same sum must hold when declaring, reading and assigning.
  Integer Property(const char* fieldName) { return Base + DataSetPropertyBase + Dm->FindField(fieldName)->Index(); }
  // Gives null for an unknown key, which lets callers assert on the record pointer.
  void* Find(Integer id) {
    void* rec = nullptr;
    return Dm->FindInt32KeyBuffer(id, rec) ? rec : nullptr;
  }

  plat::TOwned<TDataManager> Dm;
  TComPtr<TParamProcessor> Frame;
};

TEST_F(ScriptDataSetTest, DeclaresLabelledFieldsAsProperties) {
  struct TMember {
    AnsiString Name;
    Integer Index, ResType;
    bool ReadOnly;
    AnsiString Params;
  };
  std::vector<TMember> members;
  Integer typeIndex = 0, parent = 0;
  // The three callbacks receive the type, receive its members and build parameter lists. They
  // record what is declared, so no script engine is needed.
  DataSetMapType([&](const AnsiString&, Integer index, Integer inhObj) { typeIndex = index, parent = inhObj; },
                 [&](const AnsiString& ident, Integer index, Integer resType, bool readOnly, TAnsiStrings* params,
                     const TCheckSessionProc&) {
                   members.push_back({ident, index, resType, readOnly, params ? params->CommaText() : ""});
                   // The member callback owns the list that the third callback allocated. Its text
                   // is copied first, and a null list is fine for delete.
                   delete params;
                 },
                 [](std::initializer_list<Integer> map) {
                   auto* list = new TAnsiStrings();
                   for (Integer code : map) list->Add(std::to_string(code));
                   return list;
                 },
                 Dm.get(), Base, "Сотрудник");
  EXPECT_EQ(typeIndex, Base);
  EXPECT_EQ(parent, -1);
  // Of the five fields, ID has no label set and Dept has a label equal to its name, so Name,
  // Salary and Hired remain.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].Name, "ФИО");
  EXPECT_EQ(members[0].Index, Property("Name"));
  EXPECT_EQ(members[0].ResType, 3);
  EXPECT_EQ(members[1].Name, "Оклад");
  EXPECT_EQ(members[1].ResType, 2);
  EXPECT_EQ(members[1].Params, "2400");
  EXPECT_EQ(members[2].Name, "Принят");
  // A date shares type 2 with the floating-point Salary; text gives 3.
  EXPECT_EQ(members[2].ResType, 2);
  EXPECT_TRUE(members[0].ReadOnly);
  EXPECT_FALSE(members[2].ReadOnly);
}

TEST_F(ScriptDataSetTest, ScriptTypeOfAField) {
  // A non-zero tag overrides the type derived from the field; with tag 0 the integer field is back
  // to type 1.
  Dm->FindField("ID")->SetTag(4100);
  EXPECT_EQ(DataFieldScriptType(Dm->FindField("ID")), 4100);
  Dm->FindField("ID")->SetTag(0);
  EXPECT_EQ(DataFieldScriptType(Dm->FindField("ID")), 1);
  EXPECT_EQ(DataFieldScriptType(Dm->FindField("Hired")), 2);
  EXPECT_EQ(DataFieldScriptType(Dm->FindField("Name")), 3);
}

TEST_F(ScriptDataSetTest, ReadsPropertiesOfTheRecord) {
  void* rec = Find(1);
  ASSERT_TRUE(DataSetGetResult(Frame.Get(), Property("Name"), Base, Dm.get(), rec));
  EXPECT_EQ(Frame->GetStrResult()->AsAnsiString(), "Ivanov");
  ASSERT_TRUE(DataSetGetResult(Frame.Get(), Property("Salary"), Base, Dm.get(), rec));
  EXPECT_EQ(Frame->GetFltResult(), 100.0);
  ASSERT_TRUE(DataSetGetResult(Frame.Get(), Property("ID"), Base, Dm.get(), rec));
  EXPECT_EQ(Frame->GetIntResult(), 1);
  // The successful reads above must have given back their read locks.
  EXPECT_EQ(Dm->GetReadLocks(), 0);

  for (Integer index : {Base + 999, Base + DataSetPropertyBase + 5}) {
    // The 7 is planted so that a stale result would show: a failed read has to reset it to 0.
    // Field index 5 is one past the last of the five fields, which are numbered 0 to 4.
    Frame->SetIntResult(7);
    EXPECT_FALSE(DataSetGetResult(Frame.Get(), index, Base, Dm.get(), rec)) << index;
    EXPECT_EQ(Frame->GetIntResult(), 0) << index;
  }
  Frame->SetIntResult(7);
  EXPECT_FALSE(DataSetGetResult(Frame.Get(), Property("ID"), Base, Dm.get(), nullptr));
  EXPECT_EQ(Frame->GetIntResult(), 0);
  EXPECT_EQ(GetDataManResultField(Dm.get(), Property("Name"), Base), Dm->FindField("Name"));
  EXPECT_EQ(GetDataManResultField(nullptr, Property("Name"), Base), nullptr);
}

TEST_F(ScriptDataSetTest, AssignedPropertyIsStoredInTheTable) {
  void* rec = Find(2);
  Frame->SetFltResult(250.5);
  // Assigning goes through to the table: 200 becomes 250.5 without a separate post, and the write
  // lock is released again.
  ASSERT_TRUE(DataSetSetResult(Frame.Get(), Property("Salary"), Base, Dm.get(), rec));
  EXPECT_EQ(Dm->GetWriteLocks(), 0);
  EXPECT_EQ(Scalar("select Salary from Staff where ID = 2"), "250.5");
  Frame->SetFltResult(1.0);
  EXPECT_FALSE(DataSetSetResult(Frame.Get(), Base + 999, Base, Dm.get(), rec));
  EXPECT_FALSE(DataSetSetResult(Frame.Get(), Property("Salary"), Base, Dm.get(), nullptr));
  EXPECT_EQ(Frame->GetFltResult(), 1.0);  // the frame is left alone
}

// These calls take the field itself instead of an index. The new name is visible in the record
// while the table still says Petrov.
TEST_F(ScriptDataSetTest, OneFieldWithoutLocksOrStoring) {
  void* rec = Find(2);
  TDataField* name = Dm->FindField("Name");
  Frame->GetStrResult()->Assign("Sidorov");
  ASSERT_TRUE(DataManSetResult(Frame.Get(), name, rec));
  EXPECT_EQ(Scalar("select Name from Staff where ID = 2"), "Petrov");
  // Cleared so that "Sidorov" can come only from the record and not from the value assigned above.
  Frame->ClearResult();
  ASSERT_TRUE(DataManGetResult(Frame.Get(), name, rec));
  EXPECT_EQ(Frame->GetStrResult()->AsAnsiString(), "Sidorov");
  // A null field fails and also empties the previous string result.
  EXPECT_FALSE(DataManGetResult(Frame.Get(), nullptr, rec));
  EXPECT_EQ(Frame->GetStrResult()->AsAnsiString(), "");
  EXPECT_FALSE(DataManSetResult(Frame.Get(), name, nullptr));
}

// ---- toolbox ------------------------------------------------------------------------------

TEST(Toolbox, EditStylesGiveParameterTypesInOrder) {
  auto style = [](std::initializer_list<TParamEditStyle> s) { return EditStylesToInt(TParamEditStyles(s)); };
  struct TCase {
    Integer Style, Type;
  } cases[] = {
      {style({TParamEditStyle::pesCheckBox, TParamEditStyle::pesPickList}), 13},
      {style({TParamEditStyle::pesCheckList, TParamEditStyle::pesPickList}), 16},
      {style({TParamEditStyle::pesPickList, TParamEditStyle::pesUpDown}), 15},
      {style({TParamEditStyle::pesUpDown}), 5},
      {0, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(DataTypeFromEditStyle(c.Style), c.Type) << c.Style;
}

TEST(Toolbox, PackedRanges) {
  Integer lo = 0, hi = 0;
  // The flag decides how a zero high half is read: (-1, 0) comes back as -1 and -1 with it, and as
  // -1 and 0 without it. A non-zero high half such as -7 is kept.
  CheckCompRange(RangeToComp(-1, 0), lo, hi, true);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, -1);
  CheckCompRange(RangeToComp(-1, 0), lo, hi, false);
  EXPECT_EQ(hi, 0);
  CheckCompRange(RangeToComp(3, -7), lo, hi, true);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, -7);
  // The low bound fills the lower 32 bits and the high bound the upper 32. For (-1, 1) that is
  // 0xFFFFFFFF below and 1 above, so the sign of the low bound must not spill into the upper half.
  EXPECT_EQ(RangeToComp(-1, 1), 0x1FFFFFFFFll);

  EXPECT_EQ(DoubleRangeToComp(5.0), RangeToComp(5, 0));
  EXPECT_EQ(DoubleRangeToComp(-2147483647.0), RangeToComp(-2147483647, 0));
  // A fraction, a number beyond 32 bits and the lowest 32-bit integer are not packed as ranges;
  // the double's own bits come back. -2147483647 above is still packed. memcpy reads those bits
  // without breaking the aliasing rules.
  for (double value : {5.5, 3e10, -2147483648.0}) {
    Int64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(DoubleRangeToComp(value), bits) << value;
  }
}

// Bits 0 to 31 map straight to their position. The upper half is rotated by one: 32 gives bit 33,
// 62 gives bit 63, and 63 wraps round to bit 32. Numbers outside 0 to 63 give an empty mask.
TEST(Toolbox, DoubleIntMask) {
  struct TCase {
    Integer Bit;
    Int64 Mask;
  } cases[] = {{0, 1},          {31, 0x80000000ll},  {32, 0x200000000ll}, {62, static_cast<Int64>(0x8000000000000000ull)},
               {63, 0x100000000ll}, {64, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetDoubleIntMask(c.Bit), c.Mask) << c.Bit;
}

TEST(Toolbox, StructureRecords) {
  plat::TMemoryStream stream;
  WriteFieldToStream(&stream, "Name", plat::ftString, 40);
  WriteIndexToStream(&stream, "ByName", "Name;ID");
  // A null stream is ignored when writing an index but raises when writing a field.
  WriteIndexToStream(nullptr, "ByName", "Name");
  EXPECT_THROW(WriteFieldToStream(nullptr, "Name", plat::ftString, 40), plat::Exception);
  // Texts are preceded by a four-byte length, lowest byte first. The field record goes on with a
  // type byte, the size 40 in four bytes and four zero bytes, 17 bytes in all. The index record
  // holds two texts and four zero bytes, 25 in all.
  const std::vector<unsigned char> expected = {
      4, 0, 0, 0, 'N', 'a', 'm', 'e', 1, 40, 0, 0, 0, 0, 0, 0, 0,
      6, 0, 0, 0, 'B', 'y', 'N', 'a', 'm', 'e', 7, 0, 0, 0, 'N', 'a', 'm', 'e', ';', 'I', 'D', 0, 0, 0, 0};
  ASSERT_EQ(stream.Size(), static_cast<Int64>(expected.size()));
  EXPECT_EQ(std::memcmp(stream.Memory(), expected.data(), expected.size()), 0);
}

TEST(Toolbox, SmallAnswers) {
  EXPECT_EQ(QrvRTLVersion(), 0x10051BAC);
  AnsiString a = CreateGUIDIdent(), b = CreateGUIDIdent();
  // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_NE(a, b);
  EXPECT_TRUE(CanDeleteObject(nullptr, 1, 1));
  EXPECT_EQ(LoadClientGridState(nullptr, 1, 2), "");
  // There is no result to compare; the call has to return without raising when given null.
  SaveClientGridState(nullptr, 1, 2, "state");
}

TEST(Toolbox, MessageBoxOnTheClient) {
  TComPtr<qrvtest::TFakeClientSession> session(plat::Construct<qrvtest::TFakeClientSession>());
  TSessionContext context(session.Get());
  AnsiString message, buttons, dlgType, module;
  session->OnClientRequest = [&](IXMLRequest* request) {
    module = request->Get_Module();
    message = request->Get_Param("Message");
    buttons = request->Get_Param("Buttons");
    dlgType = request->Get_Param("DlgType");
    request->CreateResult()->Set_Value("Result", "6");
    return true;
  };
  // An empty message is replaced by a default text and a button set of 0 by 1, while dialog type 2
  // passes unchanged. The client's text "6" comes back as a number.
  EXPECT_EQ(ClientMessageDlg(&context, "", 2, 0), 6);
  EXPECT_EQ(module, "Client");
  EXPECT_EQ(session->ClientTokens, std::vector<AnsiString>{"MessageBox"});
  EXPECT_EQ(message, "Сообщение");
  EXPECT_EQ(buttons, "1");
  EXPECT_EQ(dlgType, "2");
  // Without a handler in the fake session, and likewise without a context, the call still returns
  // 1 instead of raising.
  session->OnClientRequest = nullptr;
  EXPECT_EQ(ClientMessageDlg(&context, "Удалить?", 1, 3), 1);
  EXPECT_EQ(ClientMessageDlg(nullptr, "Удалить?", 1, 3), 1);
}

TEST(Toolbox, NodeTreesFromComStreams) {
  TXMLNodes source("Root");
  source.SetValue("Name", "Значение");
  source.CreateNode("Child")->SetValue("A", "1");
  plat::TMemoryStream raw;
  source.SaveRawStream(&raw);
  // Left at the end on purpose: the tree loads completely only if the loader rewinds the stream
  // itself.
  raw.SetPosition(raw.Size());
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&raw));
  TXMLNodes loaded;
  LoadXMLNodeFromStream(&loaded, stream.Get());
  EXPECT_EQ(loaded.Values("Name"), "Значение");
  ASSERT_NE(loaded.NodeByName("Child"), nullptr);
  // A null node or a null stream is accepted quietly.
  LoadXMLNodeFromStream(nullptr, stream.Get());
  LoadXMLNodeFromStream(&loaded, nullptr);

  TXMLNodes node("Data");
  TComPtr<IXMLNodes> itf = NodeIntf<IXMLNodes>(&node);
  // The flag tells whether missing data may be created. The node has none yet, so with false there
  // is no stream.
  TXMLNodeStream none(itf.Get(), false);
  EXPECT_EQ(none.Stream(), nullptr);
  {
    TXMLNodeStream data(itf.Get(), true);
    ASSERT_NE(data.Stream(), nullptr);
    data.WriteBuffer("abc", 3);
  }
  // The bytes belong to the node and outlive the wrapper that wrote them, so a second wrapper
  // finds all three without creating anything.
  TXMLNodeStream again(itf.Get(), false);
  ASSERT_NE(again.Stream(), nullptr);
  EXPECT_EQ(again.Size(), 3);
  TXMLNodeStream nil(nullptr, true);
  EXPECT_EQ(nil.Stream(), nullptr);
}

}  // namespace
