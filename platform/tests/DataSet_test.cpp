// The dataset protocol suite run against the in-memory dataset, and the
// framework's own pieces: data sources, data links, lookup fields,
// connections.
#include "ArrayDataSet.h"
#include "DataSetProtocol.h"

using namespace plat;
using namespace plat::testing_ds;

namespace {

// Turns on all three abilities, so no test of the suite is skipped for this dataset.
struct TArrayFactory {
  static constexpr bool CanModify = true;
  static constexpr bool HasBookmarks = true;
  static constexpr bool CalcFields = true;
  static TDataSet* Make(const std::vector<TSampleRow>& rows) {
    auto* ds = Construct<TArrayDataSet>();
    ds->FieldDefs()->Add("ID", ftInteger);
    ds->FieldDefs()->Add("Name", ftString, 20);
    ds->FieldDefs()->Add("Amount", ftFloat);
    for (const TSampleRow& r : rows) {
      Integer row = ds->AppendRow();
      // Data goes in as raw bytes with their size. The column index follows the order of the
      // definitions above: 0 is ID, 1 is Name, 2 is Amount.
      ds->SetRowData(row, 0, &r.ID, 4);
      // Adds an explicit terminating zero that is counted in the size, so "Alpha" is passed as 6
      // bytes.
      AnsiString name = r.Name + '\0';
      ds->SetRowData(row, 1, name.data(), static_cast<Integer>(name.size()));
      // A row without an Amount gets no data for column 2, which leaves the field null as the
      // suite expects.
      if (r.Amount) ds->SetRowData(row, 2, &*r.Amount, 8);
    }
    return ds;
  }
};

}  // namespace

namespace plat::testing_ds {
// Must stand in the namespace of the suite, since the macro uses names that the suite's own macros
// declared there.
INSTANTIATE_TYPED_TEST_SUITE_P(ArrayDataSet, DataSetProtocol, testing::Types<TArrayFactory>);
}

namespace {

// Turns each notification into a short text, so a test can compare the whole sequence in one step.
// State is read at the moment of the call, which shows whether it had already changed by then.
class TTraceLink : public TDataLink {
 public:
  std::vector<std::string> Log;

 protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(Integer distance) override { Log.push_back("scrolled " + std::to_string(distance)); }
  // A null field means that the whole record is concerned, not one field.
  void RecordChanged(TField* field) override { Log.push_back(field ? "field " + field->FieldName() : "record"); }
  void UpdateData() override { Log.push_back("update"); }
};

TEST(DataSource, LinksFollowStateAndMoves) {
  TDataSetPtr ds(TArrayFactory::Make(SampleRows()));
  TDataSource source;
  TTraceLink link;
  // The link is attached before the dataset opens, so the log starts with the activation.
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  std::vector<TField*> changes;
  source.OnDataChange = [&](TObject*, TField* f) { changes.push_back(f); };
  ds->Open();
  TField* name = ds->FieldByName("Name");
  ds->Next();
  ds->Edit();
  name->SetAsString("X");
  ds->Post();
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->EnableControls();  // one change notice for the moves made meanwhile
  ds->Close();
  // Open gives "active" and "changed", Next gives "scrolled 1", and Edit gives "editing" and
  // "record". Post asks for pending data with "update" before it returns to browsing and reports
  // "changed". The second "changed" stands for both moves made while controls were disabled.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"active", "changed", "scrolled 1", "editing", "record",
                                                "field Name", "update", "browsing", "changed", "changed",
                                                "inactive"}));
  // Only data notices reach this event: three "changed", one scroll, one "record" and one field.
  // The field notice is the fourth, hence index 3, and it alone is checked to carry the field.
  EXPECT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[3], name);
}

TEST(DataSource, DisabledSourceAndAutoEdit) {
  TDataSetPtr ds(TArrayFactory::Make(SampleRows()));
  TDataSource source;
  TTraceLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  EXPECT_TRUE(link.Edit());  // AutoEdit puts the dataset into edit mode
  EXPECT_EQ(ds->State(), dsEdit);
  // Back to browsing, so that the next Edit call really has to ask for edit mode and is refused
  // without AutoEdit.
  ds->Cancel();
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  source.SetEnabled(false);
  // Disabling the source makes the link inactive although the dataset itself stays open.
  EXPECT_FALSE(link.Active());
  // Drops everything logged so far, so that only a notice from the following move could fill the
  // log.
  link.Log.clear();
  ds->Next();
  EXPECT_TRUE(link.Log.empty());
}

TEST(MasterDataLink, ReportsMasterChangesOfItsFields) {
  TDataSetPtr master(TArrayFactory::Make(SampleRows()));
  TDataSource source;
  source.SetDataSet(master.get());
  TMasterDataLink link(nullptr);
  // The names are given while the master is closed. They are resolved to field objects once it
  // opens, as the checks on Fields show.
  link.SetFieldNames("ID");
  Integer changes = 0, disables = 0;
  link.OnMasterChange = [&](TObject*) { ++changes; };
  link.OnMasterDisable = [&](TObject*) { ++disables; };
  link.SetDataSource(&source);
  master->Open();
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], master->FieldByName("ID"));
  EXPECT_GE(changes, 1);
  master->Edit();  // a record change: the master may have moved
  // Taken after Edit, because Edit already reports a record change and would spoil the count for
  // the field checks.
  Integer afterOpen = changes;
  master->FieldByName("Name")->SetAsString("other field");
  EXPECT_EQ(changes, afterOpen);  // a field that is not a master field
  master->FieldByName("ID")->SetAsInteger(77);
  EXPECT_EQ(changes, afterOpen + 1);
  master->Cancel();
  master->Close();
  // Closing the master is reported as a disable, exactly once.
  EXPECT_EQ(disables, 1);
}

// A field that leaves the list changes its generation even when a field at
// the same address comes back; one only added does not; two lists never
// share one.
TEST(FieldList, GenerationChangesWhenAFieldLeaves) {
  TDataSetPtr ds(TArrayFactory::Make({}));
  TDataSetPtr other(TArrayFactory::Make({}));
  ds->Open();
  TFields& fields = *ds->Fields();
  ASSERT_GT(fields.Count(), 0);
  EXPECT_NE(fields.Generation(), other->Fields()->Generation());
  const std::uint64_t opened = fields.Generation();
  auto* added = new TStringField(ds.get());
  added->SetFieldName("Added");
  EXPECT_EQ(fields.Generation(), opened) << "noted fields are all still there";
  // The pointer stays valid across Remove, which takes the field out of the list without
  // destroying it.
  TField* first = fields[0];
  fields.Remove(first);
  fields.Add(first);
  const std::uint64_t backAgain = fields.Generation();
  EXPECT_NE(backAgain, opened) << "the same address back is a change";
  // A second round shows that the number moves on with a further removal and does not stay at the
  // value reached before.
  fields.Remove(first);
  fields.Add(first);
  EXPECT_NE(fields.Generation(), backAgain);
}

TEST(LookupField, TakesItsValueFromTheLookupDataSet) {
  // Declared before the dataset that refers to it, so it is destroyed after that dataset.
  TDataSetPtr names(TArrayFactory::Make(SampleRows()));
  names->Open();
  // Key 3 exists in the lookup set and key 9 does not, which gives one hit and one miss.
  TDataSetPtr ds(TArrayFactory::Make({{3, "row", 1.0}, {9, "none", 2.0}}));
  ds->InitFieldDefs();
  for (Integer i = 0; i < ds->FieldDefs()->Count(); ++i) ds->FieldDefs()->Items(i)->CreateField(ds.get(), ds.get());
  auto* lookup = new TStringField(ds.get());
  lookup->SetFieldName("RefName");
  lookup->SetFieldKind(fkLookup);
  lookup->SetLookupDataSet(names.get());
  // KeyFields names the field in this dataset, LookupKeyFields the one it is matched with in the
  // lookup set. For ID 3 the result is "Gamma" from there, not this row's own "row".
  lookup->SetKeyFields("ID");
  lookup->SetLookupKeyFields("ID");
  lookup->SetLookupResultField("Name");
  lookup->SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(lookup->AsString(), "Gamma");
  ds->Next();
  EXPECT_TRUE(lookup->IsNull());
  ds->Edit();
  // The dataset is in edit mode here, so the error comes from the kind of field and not from the
  // state.
  EXPECT_THROW(lookup->SetAsString("x"), EDatabaseError);
  ds->Cancel();
  EXPECT_EQ(names->FieldByName("ID")->AsInteger(), 1);  // the lookup set did not move
}

// A connection reduced to one flag. The base class learns the state through GetConnected, so
// DoConnect and DoDisconnect must keep the flag up to date.
class TFakeConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  bool FOpen = false;

 protected:
  void DoConnect() override { FOpen = true; }
  void DoDisconnect() override { FOpen = false; }
  bool GetConnected() const override { return FOpen; }
};

TEST(CustomConnection, DisconnectClosesItsDataSets) {
  TFakeConnection conn;
  std::vector<std::string> log;
  conn.BeforeConnect = [&](TObject*) { log.push_back("BeforeConnect"); };
  conn.AfterConnect = [&](TObject*) { log.push_back("AfterConnect"); };
  conn.BeforeDisconnect = [&](TObject*) { log.push_back("BeforeDisconnect"); };
  conn.AfterDisconnect = [&](TObject*) { log.push_back("AfterDisconnect"); };
  TDataSetPtr ds(TArrayFactory::Make(SampleRows()));
  conn.RegisterClient(ds.get());
  conn.Open();
  // Opening twice must connect only once: the log below holds a single BeforeConnect and
  // AfterConnect pair.
  conn.Open();
  ds->Open();
  conn.Close();
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
  // Disconnecting closes the dataset but keeps it registered; only UnRegisterClient takes it off
  // the list.
  EXPECT_EQ(conn.DataSetCount(), 1);
  conn.UnRegisterClient(ds.get());
  EXPECT_EQ(conn.DataSetCount(), 0);
}

}  // namespace
