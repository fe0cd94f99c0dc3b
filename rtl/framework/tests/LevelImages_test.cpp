/*
 * Checks how tree images over coded records list, expand, locate, create, move, search and filter
 * rows. Load fills the codes table and wires the book manager's hooks; Image then makes or finds
 * the image of an object type, and has to run after Load. Tests either call the image directly or
 * send commands with Ask, which reach the same image through Route. Rows turns the visible list
 * into one string, so a single comparison covers order, depth and state.
 */
#include "LevelImages.h"

#include "GridFixture.h"

namespace {

using namespace gridtest;
using plat::Integer;

// Codes with their tree in the digits; the book manager makes level images
// over a level view (mask "0.0.0") or code images (levels from "0.0.0").
class LevelImagesTest : public GridFixture {
 protected:
  // The mask cuts a code into levels: under "0.0.0" the code 112 reads 1, 1, 2 and so lies below
  // 110, which lies below 100. Levels must be filled before an image is made, because the assign
  // hook hands them to code images.
  void Load(std::initializer_list<std::pair<Integer, Integer>> rows, const char* mask = "0.0.0") {
    SetUpCodes(Dm.get(), rows);
    Dm->Open();
    View->SetSource(Dm.get());
    View->SetFields("Code");
    View->SetMask(mask);
    View->SetCodeField(Dm->FindField("Code"));
    ResetLevels(StrToLevel(mask), Levels);
    Books->SetDefaultManager(Dm.get());
    // The hooks serve both image classes and pick the right one by cast; a class derived from
    // TLevelImage is served by the level branch too.
    Books->OnAssignImageManager = [this](TBookImage* image, Integer) {
      if (auto* level = dynamic_cast<TLevelImage*>(image)) level->SetLevels(View.get());
      if (auto* code = dynamic_cast<TCodeImage*>(image)) code->SetLevels(Levels);
    };
    Books->OnResetDataImage = [](TBookImage* image, plat::TList*, IClientSession*) {
      if (auto* level = dynamic_cast<TLevelImage*>(image)) level->ResetLevelRecords();
      if (auto* code = dynamic_cast<TCodeImage*>(image)) code->ResetLevelRecords();
    };
    Books->OnNewImageRecord = [](TBookImage* image, void* buffer, TXMLNodes* request, IClientSession*) {
      if (auto* level = dynamic_cast<TLevelImage*>(image)) level->InitNewRecord(buffer, request);
      if (auto* code = dynamic_cast<TCodeImage*>(image)) code->InitNewRecord(buffer, request);
    };
    Context = std::make_unique<TBookContext>(nullptr, Session.Get());
    Route = [this](IXMLRequest* request) { return Books->HandleImageRequest(Context.get(), request); };
  }
  template <class T>
  T* Image(Integer objType) {
    // The class set here is used when CheckImage has to make a new image. A later call with the
    // same objType returns the existing image with its expanded rows, so image classes that differ
    // need different objType values, or the cast below gives null.
    Books->SetBookImageClass(&NewBookImage<T>);
    TBookImage* image = nullptr;
    Books->CheckImage(Context.get(), objType, 0, image);
    image->CheckActive();
    return dynamic_cast<T*>(image);
  }
  TLevelImage* LevelImage() { return Image<TLevelImage>(1); }
  TCodeImage* CodeImage() { return Image<TCodeImage>(2); }
  // The value of a field in the first record of an answer.
  static AnsiString ValueOf(TXMLNodes* answer, const char* field) {
    TXMLNodes* attributes = answer->NodeByName("RecordSet\\Attributes", false);
    TXMLNodes* data = Records(answer)->GetNode(0)->NodeByName("Data", false);
    const Integer at = attributes ? attributes->IndexOf(field) : -1;
    return at >= 0 && at < data->Count() ? data->Strings(at) : AnsiString("<none>");
  }
  // "key:level:state" of every row.
  static AnsiString Rows(TTreeImage* image) {
    // In the states 32 stands for an expanded row and 160 for a collapsed one; a row without
    // children starts with 0.
    AnsiString out;
    for (Integer i = 0; i < image->VisibleCount(); ++i)
      out += (i ? " " : "") + std::to_string(image->GetKeyOfIndex(i)) + ":" + std::to_string(image->RowLevel(i)) +
             ":" + std::to_string(image->RowState(i));
    return out;
  }

  plat::TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  plat::TOwned<TLevelView> View{plat::Construct<TLevelView>()};
  plat::TOwned<TBookManager> Books{plat::Construct<TBookManager>()};
  TLevelArray Levels{};
  std::unique_ptr<TBookContext> Context;
};

// 1 (100) > 2 (110) > 3 (111), 4 (112); 1 > 5 (120); 6 (200); 7 (300) > 8 (310)
constexpr std::initializer_list<std::pair<Integer, Integer>> Tree = {{1, 100}, {2, 110}, {3, 111}, {4, 112},
                                                                      {5, 120}, {6, 200}, {7, 300}, {8, 310}};

TEST_F(LevelImagesTest, ASingleTopRowOpensExpandedInALevelImageOnly) {
  Load({{1, 100}, {2, 110}, {3, 111}});
  EXPECT_ANSI_EQ(Rows(LevelImage()), "1:0:32 2:1:160");
  EXPECT_ANSI_EQ(Rows(CodeImage()), "1:0:160");
}

TEST_F(LevelImagesTest, ExpandingAndCollapsingRows) {
  Load(Tree);
  for (TTreeImage* image : std::initializer_list<TTreeImage*>{LevelImage(), CodeImage()}) {
    EXPECT_ANSI_EQ(Rows(image), "1:0:160 6:0:0 7:0:160");
    // SwitchRecordState takes a row index, not a key, so the same index can mean another record
    // after each switch: row 1 is key 2 here and key 6 once row 0 is collapsed.
    image->SwitchRecordState(0);
    EXPECT_ANSI_EQ(Rows(image), "1:0:32 2:1:160 5:1:0 6:0:0 7:0:160");
    image->SwitchRecordState(1);
    EXPECT_ANSI_EQ(Rows(image), "1:0:32 2:1:32 3:2:0 4:2:0 5:1:0 6:0:0 7:0:160");
    image->SwitchRecordState(0);
    EXPECT_ANSI_EQ(Rows(image), "1:0:160 6:0:0 7:0:160") << "collapsing removes the whole subtree";
    image->SwitchRecordState(1);
    EXPECT_ANSI_EQ(Rows(image), "1:0:160 6:0:160 7:0:160") << "a switched leaf is marked collapsed";
    // An index past the last row changes nothing.
    image->SwitchRecordState(9);
    EXPECT_EQ(image->VisibleCount(), 3);
  }
}

TEST_F(LevelImagesTest, LocatingAKeyExpandsItsAncestorsFromTheTop) {
  Load(Tree);
  for (TTreeImage* image : std::initializer_list<TTreeImage*>{LevelImage(), CodeImage()}) {
    EXPECT_TRUE(image->CheckRecordLocation(3));
    EXPECT_ANSI_EQ(Rows(image), "1:0:32 2:1:32 3:2:0 4:2:0 5:1:0 6:0:0 7:0:160");
  }
  // The group of a record is the row index of its parent: key 3 lies under key 2 in row 1, key 8
  // under key 7 in row 6. It need not be visible itself, but its parent must be.
  EXPECT_EQ(LevelImage()->GetRecordGroup(3), 1);
  EXPECT_EQ(LevelImage()->GetRecordGroup(8), 6);
  LevelImage()->SwitchRecordState(0);
  EXPECT_EQ(LevelImage()->GetRecordGroup(3), -1) << "the parent row is not listed";
  EXPECT_EQ(CodeImage()->ParentOfKey(4), 2);
  EXPECT_EQ(CodeImage()->KeyOfCode(120), 5);
  EXPECT_EQ(CodeImage()->CodeOfKey(8), 310);
}

TEST_F(LevelImagesTest, NewRecordsGetCodesAndLevels) {
  Load(Tree);
  LevelImage()->CheckRecordLocation(3);
  // Row 1 is key 2 with code 110. Its children end at 112, so a new child gets 113 at level 2.
  auto created = Ask(Command("CreateRecord", {{"RecordIndex", "1"}, {"Child", "1"}}), "ObjType=1");
  TXMLNodes* record = Records(created.get())->GetNode(0);
  EXPECT_EQ(record->GetIntVal("RecordLevel"), 2);
  EXPECT_ANSI_EQ(ValueOf(created.get(), "Code"), "113");
  // Row 50 does not exist, so the record goes to the top level, after 300.
  auto top = Ask(Command("CreateRecord", {{"RecordIndex", "50"}}), "ObjType=1");
  EXPECT_ANSI_EQ(Records(top.get())->GetNode(0)->GetValue("RecordLevel"), "") << "no level for a new top code";
  EXPECT_ANSI_EQ(ValueOf(top.get(), "Code"), "400");

  // Called for its effect: the type 2 image must exist with its own class before the request asks
  // for it. It starts collapsed, so row 1 is key 6 with code 200, and one step gives 300 although
  // key 7 already has that code.
  CodeImage();
  auto sibling = Ask(Command("CreateRecord", {{"RecordIndex", "1"}}), "ObjType=2");
  EXPECT_EQ(Records(sibling.get())->GetNode(0)->GetIntVal("RecordLevel"), 0);
  EXPECT_ANSI_EQ(ValueOf(sibling.get(), "Code"), "300")
      << "the code image counts without looking";
}

TEST_F(LevelImagesTest, CodeArithmeticOfTheCodeImage) {
  Load({{1, 10000}, {2, 10100}, {3, 10101}, {4, 20000}}, "0.00.00");
  TCodeImage* image = CodeImage();
  image->SwitchRecordState(0);
  ASSERT_ANSI_EQ(Rows(image), "1:0:32 2:1:160 4:0:0");
  struct Case {
    bool Child;
    const char* Code;
  };
  // Row 1 is 10100, read as 1.01.00. A sibling adds one at the middle level, giving 10200; a child
  // adds one at the last level, giving 10101, which key 3 already uses.
  for (Case c : {Case{false, "10200"}, Case{true, "10101"}}) {
    auto answer = Ask(Command("CreateRecord", {{"RecordIndex", "1"}, {"Child", c.Child ? "1" : "0"}}), "ObjType=2");
    EXPECT_ANSI_EQ(ValueOf(answer.get(), "Code"), c.Code) << c.Child;
  }
}

// The last code of a full level has no next one: a new sibling is refused
// instead of wrapping round to its parent's own code.
TEST_F(LevelImagesTest, ASiblingAfterTheLastCodeOfALevelIsRefused) {
  Load({{1, 10000}, {2, 19900}, {3, 20000}}, "0.00.00");
  TCodeImage* image = CodeImage();
  image->SwitchRecordState(0);
  // Row 1 is 19900, whose middle level 99 fills both digits. Rows counts levels from 0 and the
  // refusal's message from 1, so level 1 here is level 2 there.
  ASSERT_ANSI_EQ(Rows(image), "1:0:32 2:1:0 3:0:0");
  try {
    Ask(Command("CreateRecord", {{"RecordIndex", "1"}}), "ObjType=2");
    ADD_FAILURE() << "a code after 19900 was made";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ(AnsiString(e.Message()), "Нет свободного кода на уровне 2 после кода 19900");
  }
  EXPECT_ANSI_EQ(Scalar("select count(*) from Codes"), "3");
  auto top = Ask(Command("CreateRecord", {{"RecordIndex", "2"}}), "ObjType=2");
  EXPECT_ANSI_EQ(ValueOf(top.get(), "Code"), "30000") << "a level with room goes on";
}

TEST_F(LevelImagesTest, AMovedRecordIsShownAtItsNewPlace) {
  Load(Tree);
  LevelImage()->CheckRecordLocation(3);
  auto tree = Command("PostRecord", {{"RecordKey", "3"}});
  // The name in Attributes and the value in Data must stand at the same position. Code 311 puts
  // key 3 below 310, so the branch of key 7 opens, the one of key 1 closes, and the record ends up
  // in row 4.
  tree->NodeByName("RecordSet\\Attributes", true)->Add("Code");
  tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->Add("311");
  auto answer = Ask(tree, "ObjType=1");
  EXPECT_ANSI_EQ(Scalar("select Code from Codes where ID = 3"), "311");
  EXPECT_ANSI_EQ(Rows(LevelImage()), "1:0:160 6:0:0 7:0:32 8:1:32 3:2:0");
  EXPECT_ANSI_EQ(answer->GetValue("RecordIndex"), "4");
}

TEST_F(LevelImagesTest, SearchesLookInsideCollapsedBranches) {
  Load(Tree);
  for (Integer objType : {1, 2}) {
    if (objType == 1) LevelImage(); else CodeImage();
    auto answer = Ask(Command("SearchRecord", {{"RecordIndex", "0"}, {"FieldName", "Name"}, {"Text", "n112"}}),
                      ("ObjType=" + std::to_string(objType)).c_str());
    // The match is key 4 with code 112. Its ancestors 1 and 2 are opened first, which gives the
    // rows 1, 2, 3, 4 and the index 3.
    EXPECT_ANSI_EQ(answer->GetValue("RecordIndex"), "3") << objType;
    EXPECT_ANSI_EQ(answer->GetValue("Key"), "4");
    auto none = Ask(Command("SearchRecord", {{"RecordIndex", "0"}, {"FieldName", "Name"}, {"Text", "zzz"}}),
                    ("ObjType=" + std::to_string(objType)).c_str());
    EXPECT_ANSI_EQ(none->GetValue("RecordIndex"), "-1");
  }
}

// A filter that rejects record 2 lifts its children into its place.
class TFilteredImage : public TLevelImage {
 public:
  using TLevelImage::TLevelImage;
  bool IsFiltered() override { return true; }
  bool CheckFilterBuffer(void* buffer) override { return DataMan()->FindField("ID")->GetAsInteger(buffer) != 2; }
};

TEST_F(LevelImagesTest, FilteredLevelImagesLiftAcceptedDescendants) {
  Load(Tree);
  TLevelImage* image = Image<TFilteredImage>(5);
  image->SwitchRecordState(0);
  // Keys 3 and 4 move up from level 2 to level 1, since their parent is not listed.
  EXPECT_ANSI_EQ(Rows(image), "1:0:32 3:1:0 4:1:0 5:1:0 6:0:0 7:0:160");
  EXPECT_FALSE(image->CheckRecordLocation(2)) << "a rejected record is never shown";
}

}  // namespace
