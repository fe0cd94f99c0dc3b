// A node tree read and written as a table through ISector and IRelation.
#include "XMLTreeItf.h"
#include "XMLTreeTestSupport.h"

#include "Variant.h"

namespace qrv::test {
namespace {

using plat::AnsiString;
using plat::TComPtr;
using Names = std::vector<AnsiString>;

using NodeRecords = NodeTreeTest;

// A relation "Rel" under a root, with fields Name and Sum and `records`
// records whose Name is "r0", "r1", ...
struct Table {
  // Sector 0 writes to the current record, and Append makes the new record current, so each name
  // lands in the record just added. After construction the cursor therefore stands on the last
  // record: Table(2) starts at index 1.
  explicit Table(Integer records) {
    TXMLNodes* fields = relation->CreateNode("Fields");
    fields->CreateNode("Name")->SetValue("Size", "40");
    TXMLNodes* sum = fields->CreateNode("Sum");
    sum->SetValue("Type", "6");
    // The tag needs more than 32 bits, so that SectorsOfTheFields can tell a whole read from a
    // truncated one.
    sum->SetTag(NativeInt(0x1234567890));
    for (Integer i = 0; i < records; ++i) {
      rel->Append();
      rel->Get_Sector(0)->Set_AsString("r" + std::to_string(i));
    }
  }
  // Member order matters. The relation is created from root and the interface from the relation,
  // all before the constructor body runs; destruction goes the other way, so rel is released while
  // its node still exists.
  TXMLNodes root{"root"};
  TXMLNodes* relation = root.CreateNode("Rel");
  TComPtr<IRelation> rel = NodeIntf<IRelation>(relation);
  // Looks the list up on every call and uses it unchecked, so call this only while the relation
  // has a Records node.
  TXMLNodes* Record(Integer i) const { return relation->NodeByName("Records")->GetNode(i); }
};

// The flags are expected separately because they do not follow from the index: after the first
// Append the index is 0 and the record is the only one, yet both flags are false.
struct Cursor {
  Integer Index;
  bool Bof;
  bool Eof;
};

// Bof and Eof return numbers, and comparing them with 0 lets any non-zero value count as true.
void ExpectCursor(IRelation* rel, const Cursor& c) {
  EXPECT_EQ(rel->Get_RecordIndex(), c.Index);
  EXPECT_EQ(rel->Bof() != 0, c.Bof);
  EXPECT_EQ(rel->Eof() != 0, c.Eof);
}

// All steps run on one table, each starting from the state the previous one left, so inserting or
// reordering a row changes what the later rows must expect. Count and After describe the state
// once the step has run.
TEST_F(NodeRecords, CursorMovesTable) {
  struct Step {
    const char* What;
    void (IRelation::*Op)();
    Integer Count;
    Cursor After;
  };
  // Stepping onto an end raises no flag: Next from 1 to 2 of three records leaves Eof false, and
  // only the following Next, which stays on 2, sets it. First and Last set their flag at once.
  // Delete steps back to the record before, from 2 to 1, but at index 0 it stays there with Bof
  // set.
  const Step steps[] = {
      {"First on empty", &IRelation::First, 0, {0, true, true}},
      {"Last on empty", &IRelation::Last, 0, {0, true, true}},
      {"Append", &IRelation::Append, 1, {0, false, false}},
      {"Insert appends", &IRelation::Insert, 2, {1, false, false}},
      {"Append", &IRelation::Append, 3, {2, false, false}},
      {"First", &IRelation::First, 3, {0, true, false}},
      {"Prior before first", &IRelation::Prior, 3, {0, true, false}},
      {"Next", &IRelation::Next, 3, {1, false, false}},
      {"Next", &IRelation::Next, 3, {2, false, false}},
      {"Next past last", &IRelation::Next, 3, {2, false, true}},
      {"Prior", &IRelation::Prior, 3, {1, false, false}},
      {"Last", &IRelation::Last, 3, {2, false, true}},
      {"Delete last", &IRelation::Delete, 2, {1, false, false}},
      {"First", &IRelation::First, 2, {0, true, false}},
      {"Delete first", &IRelation::Delete, 1, {0, true, false}},
      {"Delete only", &IRelation::Delete, 0, {0, true, true}},
      {"Delete on empty", &IRelation::Delete, 0, {0, true, true}},
  };
  Table t(0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.What);
    (t.rel.Get()->*s.Op)();
    EXPECT_EQ(t.rel->Get_RecordCount(), s.Count);
    ExpectCursor(t.rel.Get(), s.After);
  }
  EXPECT_EQ(t.relation->IndexOfName("RecordIndex"), -1) << "index 0 is kept as no item";
}

TEST_F(NodeRecords, FirstThenNextUntilEofVisitsEveryRecordOnce) {
  Table t(4);
  Names seen;
  // This loop reaches the last record only because moving onto it leaves Eof false; with four
  // records the fourth Next is the one that sets it.
  for (t.rel->First(); !t.rel->Eof(); t.rel->Next()) seen.push_back(t.rel->Get_Sector(0)->Get_AsString());
  EXPECT_EQ(seen, NamesOf({"r0", "r1", "r2", "r3"}));
}

TEST_F(NodeRecords, DeleteFreesTheCurrentRecord) {
  Table t(3);
  t.rel->Set_RecordIndex(1);
  // Taken before the deletion and afterwards only compared as an address, since the node it points
  // to is gone by then.
  TXMLNodes* second = t.Record(1);
  // Counted right before Delete, so the difference of one is the record itself, which has items
  // but no child nodes.
  Integer live = TXMLNodes::LiveCount();
  t.rel->Delete();
  EXPECT_EQ(TXMLNodes::LiveCount(), live - 1);
  EXPECT_EQ(t.relation->NodeByName("Records")->IndexOfNode(second), -1);
  EXPECT_EQ(t.rel->Get_Sector(0)->Get_AsString(), "r0") << "the record before becomes current";
}

TEST_F(NodeRecords, RecordsAndBuffers) {
  Table t(2);
  // Record handles are the record nodes themselves. With two records the valid indexes are 0 and
  // 1, and a neighbour on either side gives null.
  EXPECT_EQ(t.rel->Get_Record(1), t.Record(1));
  EXPECT_EQ(t.rel->Get_Record(2), nullptr);
  EXPECT_EQ(t.rel->Get_Record(-1), nullptr);
  t.rel->Set_RecordIndex(1);
  EXPECT_EQ(t.rel->Get_DataBuffer(), t.Record(1));
  EXPECT_EQ(t.rel->Get_TempBuffer(), t.Record(1));
  EXPECT_EQ(t.relation->GetCurrentRecord(), t.Record(1));
  // The cursor position is kept as a text item of the relation node, so it can be set to a value
  // outside the list. With two records 99 reads as 1 and -5 as 0.
  t.relation->SetValue("RecordIndex", "99");
  EXPECT_EQ(t.relation->GetCurrentRecord(), t.Record(1)) << "the index is clamped";
  t.relation->SetValue("RecordIndex", "-5");
  EXPECT_EQ(t.relation->GetCurrentRecord(), t.Record(0));
  EXPECT_EQ(t.rel->GetFirstIndex(), 0);
  EXPECT_EQ(t.rel->GetLastIndex(), 1);
  EXPECT_EQ(t.rel->Get_Count(), 2);

  // A missing record list and an empty one are separate cases, and both must give no current
  // record.
  TXMLNodes empty;
  EXPECT_EQ(empty.GetCurrentRecord(), nullptr);
  empty.CreateNode("Records");
  EXPECT_EQ(empty.GetCurrentRecord(), nullptr);
  EXPECT_EQ(NodeIntf<IRelation>(&empty)->Get_DataBuffer(), nullptr);
}

TEST_F(NodeRecords, SectorsOfTheFields) {
  Table t(1);
  EXPECT_EQ(t.rel->Get_SectorCount(), 2);
  TComPtr<ISector> name = t.rel->Get_Sector(0);
  TComPtr<ISector> sum = t.rel->Get_Sector(1);
  EXPECT_EQ(name->Get_Name(), "Name");
  EXPECT_EQ(name->Get_DataSize(), 40);
  EXPECT_EQ(sum->Get_DataType(), 6);
  EXPECT_EQ(sum->Get_Data(), reinterpret_cast<plat::Pointer>(NativeInt(0x1234567890))) << "the tag, whole";
  EXPECT_EQ(sum->Get_Tag(), 0x34567890) << "the tag, low 32 bits";
  // The 32-bit value is sign-extended over the whole tag: -1 sets the upper half too and leaves
  // nothing of the earlier 0x12.
  sum->Set_Tag(-1);
  EXPECT_EQ(sum->Get_Data(), reinterpret_cast<plat::Pointer>(NativeInt(-1)));
  EXPECT_EQ(t.rel->Get_Sector(2)->Get_Name(), "Fields") << "out of range: the field list";
  EXPECT_EQ(sum->GetClassHandle(), nullptr);

  TXMLNodes bare("bare");
  EXPECT_EQ(NodeIntf<IRelation>(&bare)->Get_Sector(0)->Get_Name(), "bare") << "no fields: the node itself";
  EXPECT_EQ(NodeIntf<IRelation>(&bare)->Get_SectorCount(), 0);
}

TEST_F(NodeRecords, TypedValuesTable) {
  struct Case {
    const char* What;
    void (*Write)(ISector*);
    const char* Stored;  // the record's item, nullptr when absent
    void (*Check)(ISector*);
  };
  // Values are stored as text under the field's name. A float takes a decimal comma, true is
  // stored as 1 but read back as -1, and pointer 0x7000 becomes decimal 28672. Zero, false and the
  // empty string remove the item, so they cannot be told from a value that was never set.
  const Case cases[] = {
      {"integer", [](ISector* s) { s->Set_AsInteger(-12); }, "Sum=-12",
       [](ISector* s) { EXPECT_EQ(s->Get_AsInteger(), -12); }},
      {"integer 0 removes", [](ISector* s) { s->Set_AsInteger(0); }, nullptr,
       [](ISector* s) { EXPECT_EQ(s->Get_AsInteger(), 0); }},
      {"int64", [](ISector* s) { s->Set_AsInt64(5000000000LL); }, "Sum=5000000000",
       [](ISector* s) { EXPECT_EQ(s->Get_AsInt64(), 5000000000LL); }},
      {"string", [](ISector* s) { s->Set_AsString("Я и ты"); }, "Sum=Я и ты",
       [](ISector* s) { EXPECT_EQ(s->Get_AsString(), "Я и ты"); }},
      {"empty string removes", [](ISector* s) { s->Set_AsString(""); }, nullptr,
       [](ISector* s) { EXPECT_EQ(s->Get_AsString(), ""); }},
      {"wide", [](ISector* s) { s->Set_AsWideStr(u"Жук"); }, "Sum=Жук",
       [](ISector* s) { EXPECT_EQ(s->Get_AsWideStr(), u"Жук"); }},
      {"float", [](ISector* s) { s->Set_AsFloat(2.5); }, "Sum=2,5",
       [](ISector* s) { EXPECT_EQ(s->Get_AsFloat(), 2.5); }},
      {"boolean", [](ISector* s) { s->Set_AsBoolean(-1); }, "Sum=1",
       [](ISector* s) { EXPECT_EQ(s->Get_AsBoolean(), -1); }},
      {"boolean false removes", [](ISector* s) { s->Set_AsBoolean(0); }, nullptr,
       [](ISector* s) { EXPECT_EQ(s->Get_AsBoolean(), 0); }},
      {"pointer", [](ISector* s) { s->Set_AsPointer(reinterpret_cast<plat::Pointer>(0x7000)); }, "Sum=28672",
       [](ISector* s) { EXPECT_EQ(s->Get_AsPointer(), reinterpret_cast<plat::Pointer>(0x7000)); }},
      {"ansi chars are not offered", [](ISector* s) { s->Set_AsAnsiChars("x"); }, "Sum=old",
       [](ISector* s) { EXPECT_EQ(s->Get_AsAnsiChars(), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Table t(2);
    t.rel->Set_RecordIndex(1);
    TComPtr<ISector> sum = t.rel->Get_Sector(1);
    // Gives each case something to replace: a removal is then visible as a lost item, and a write
    // that is ignored leaves this text behind.
    sum->Set_AsString("old");
    c.Write(sum.Get());
    Names expected{"Name=r1"};
    if (c.Stored) expected.push_back(c.Stored);
    EXPECT_EQ(ItemsOf(*t.Record(1)), expected);
    EXPECT_EQ(ItemsOf(*t.Record(0)), NamesOf({"Name=r0"})) << "other records stay";
    c.Check(sum.Get());
    EXPECT_EQ(sum->IsNull() != 0, c.Stored == nullptr);
  }
}

// The Buf methods take the record node as an argument instead of using the cursor, so a node
// outside the relation serves as well.
TEST_F(NodeRecords, BuffersGivenByTheCaller) {
  Table t(1);
  TComPtr<ISector> sum = t.rel->Get_Sector(1);
  TXMLNodes buffer;
  sum->Set_BufString(&buffer, "x");
  // Replaces the "x" under the same name rather than adding a second item, which is why one
  // BufClear empties the buffer.
  sum->Set_BufFloat(&buffer, -0.5);
  EXPECT_EQ(sum->Get_BufFloat(&buffer), -0.5);
  EXPECT_EQ(sum->BufIsNull(&buffer), 0);
  sum->BufClear(&buffer);
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(sum->BufIsNull(&buffer), -1);
  buffer.SetValue("Sum", "TRUE");
  EXPECT_EQ(sum->Get_BufBoolean(&buffer), -1);

  // A nil buffer reads as nothing and takes no writes.
  sum->Set_BufString(nullptr, "x");
  sum->Set_BufInteger(nullptr, 1);
  sum->BufClear(nullptr);
  EXPECT_EQ(sum->Get_BufString(nullptr), "");
  EXPECT_EQ(sum->Get_BufInteger(nullptr), 0);
  EXPECT_EQ(sum->Get_BufFloat(nullptr), 0);
  EXPECT_EQ(sum->Get_BufBoolean(nullptr), 0);
  EXPECT_EQ(sum->Get_BufPointer(nullptr), nullptr);
  EXPECT_EQ(sum->BufIsNull(nullptr), -1);
  // The buffer here is a real node, so the null comes from the method and not from a nil argument.
  EXPECT_EQ(sum->Get_BufAnsiChars(&buffer), nullptr);
}

TEST_F(NodeRecords, FieldsWithoutRecords) {
  TXMLNodes root;
  TXMLNodes* relation = root.CreateNode("Rel");
  // With true as the second argument the look-up creates the nodes missing on the path, here both
  // Fields and Code.
  TXMLNodes* field = relation->NodeByName("Fields\\Code", true);
  relation->SetValue("Code", "7");
  TComPtr<ISector> code = NodeIntf<ISector>(field);
  // This check and the reads after it must precede the first write: once a record list exists, the
  // relation's own items are no longer consulted.
  EXPECT_EQ(field->GetRecordNode(false), relation) << "no Records: the relation's own items";
  EXPECT_EQ(code->Get_AsInteger(), 7);
  EXPECT_EQ(code->IsNull(), 0);
  code->Clear();
  EXPECT_EQ(relation->IndexOfName("Code"), -1);
  EXPECT_EQ(code->IsNull(), -1);

  relation->SetValue("Code", "7");
  code->Set_AsString("9");
  EXPECT_EQ(relation->GetValue("Code"), "7") << "writes go to a record, and there is none";
  ASSERT_NE(relation->NodeByName("Records"), nullptr) << "the write made the record list";
  EXPECT_EQ(relation->NodeByName("Records")->GetNodeCount(), 0);
  EXPECT_EQ(field->GetRecordNode(true), nullptr);
  EXPECT_EQ(code->Get_AsString(), "") << "reads now see the empty record list";

  TXMLNodes lone("Code");
  lone.SetValue("Code", "3");
  EXPECT_EQ(NodeIntf<ISector>(&lone)->Get_AsInteger(), 3) << "without a relation the node is its own record";
}

TEST_F(NodeRecords, TempRecordsCheckInAndOut) {
  Table t(1);
  // InitRecord below adds two nodes, the Temp list and the record in it. Temp stays for reuse,
  // hence live + 1 once the record is freed.
  Integer live = TXMLNodes::LiveCount();
  auto* buffer = static_cast<TXMLNodes*>(t.rel->InitRecord(0));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetPath(&t.root), "Rel\\Temp\\Record");
  t.rel->Get_Sector(0)->Set_BufString(buffer, "new");
  // Position 99 lies past the end, so the record is appended at index 1. The result 1 means
  // success, not a position: the later call with 0 returns it too.
  EXPECT_EQ(t.rel->CheckIn(buffer, 99), 1);
  EXPECT_EQ(t.relation->NodeByName("Temp")->GetNodeCount(), 0);
  EXPECT_EQ(t.Record(1), buffer);

  // With 0 as the last argument the node is detached but not freed and belongs to the caller, who
  // must check it in again or free it; -1 frees it.
  EXPECT_EQ(t.rel->CheckOut(buffer, 0, 0), 1);
  EXPECT_EQ(buffer->Parent(), nullptr) << "checked out and kept";
  EXPECT_EQ(t.rel->Get_RecordCount(), 1);
  EXPECT_EQ(t.rel->CheckIn(buffer, 0), 1);
  EXPECT_EQ(t.rel->CheckOut(buffer, 0, -1), 1);
  EXPECT_EQ(TXMLNodes::LiveCount(), live + 1) << "freed; only Temp is left";

  auto* dropped = static_cast<TXMLNodes*>(t.rel->InitRecord(-1));
  t.rel->DoneRecord(dropped);
  EXPECT_EQ(TXMLNodes::LiveCount(), live + 1);

  EXPECT_EQ(t.rel->CheckIn(t.relation, 0), -1) << "a relation cannot hold itself";
  EXPECT_EQ(t.relation->Parent(), &t.root);
  EXPECT_EQ(t.rel->CheckIn(nullptr, 0), -1);
  TXMLNodes outside;
  EXPECT_EQ(t.rel->CheckOut(&outside, 0, 0), -1);
}

TEST_F(NodeRecords, NeutralOperations) {
  Table t(2);
  // Standing on record 1 makes a stray move to record 0 by the searches below show up in the index
  // check.
  t.rel->Set_RecordIndex(1);
  plat::TVariant nothing;
  EXPECT_EQ(t.rel->Locate("Name", nothing, 0), -1);
  EXPECT_EQ(t.rel->FindRecord(t.Record(0), 1, 0), -1);
  EXPECT_EQ(t.rel->SetRangeScope(nothing), 0);
  EXPECT_EQ(t.rel->SearchSector("Name", -1), nullptr);
  t.rel->Set_Order("Name");
  t.rel->Set_Filter("Name='r0'");
  EXPECT_EQ(t.rel->Get_Order(), "");
  EXPECT_EQ(t.rel->Get_Filter(), "");
  EXPECT_EQ(t.rel->Get_RecordID(t.Record(0)), 0);
  EXPECT_EQ(t.rel->CompareRecords(t.Record(0), t.Record(1), 1), 0);
  t.rel->Set_RecordStatus(t.Record(0), 4);
  EXPECT_EQ(t.rel->Get_RecordStatus(t.Record(0)), 0);
  t.rel->Set_RecordLevel(t.Record(0), 2);
  EXPECT_EQ(t.rel->Get_RecordLevel(t.Record(0)), 0);
  t.rel->Set_FilterState(0, 1);
  EXPECT_EQ(t.rel->Get_FilterState(0), 0);
  EXPECT_EQ(t.rel->GetClassHandle(), nullptr);
  t.rel->Edit();
  t.rel->Post();
  t.rel->ResetRange();
  t.rel->SaveRange();
  t.rel->RestoreRange();
  t.rel->ApplyRecord(t.Record(0), 1, 2);
  t.rel->Set_TempBuffer(nullptr);
  EXPECT_EQ(t.rel->Get_RecordCount(), 2);
  EXPECT_EQ(t.rel->Get_RecordIndex(), 1);
  EXPECT_EQ(ItemsOf(*t.Record(0)), NamesOf({"Name=r0"}));

  // Must come last, because it removes the record list that Record() relies on.
  t.rel->Reset();
  EXPECT_EQ(t.relation->GetNodeCount(), 0) << "fields and records go";
  EXPECT_EQ(t.relation->Count(), 0);
}

TEST_F(NodeRecords, CheckRelationFindsOrMakesTheNode) {
  TXMLNodes root("root");
  TComPtr<IRelation> rel;
  EXPECT_FALSE(root.CheckRelation("A\\B", rel, false));
  EXPECT_EQ(rel, nullptr);
  EXPECT_TRUE(root.CheckRelation("A\\B", rel, true));
  ASSERT_NE(rel, nullptr);
  // Append works on a relation with no fields and creates the Records node itself.
  rel->Append();
  EXPECT_EQ(root.NodeByName("A\\B\\Records")->GetNodeCount(), 1);
  EXPECT_TRUE(root.CheckRelation("", rel, false));
  EXPECT_EQ(TComPtr<IXMLNodes>(rel)->Get_Handle(), &root);
  // The reference still holds root from the previous look-up, so a null afterwards proves it was
  // cleared and not merely left alone.
  EXPECT_FALSE(root.CheckRelation("Missing", rel, false)) << "a failed look-up clears the reference";
  EXPECT_EQ(rel, nullptr);
}

}  // namespace
}  // namespace qrv::test
