// The classifier module over a classifier database of its own (SQLite,
// registered as the connection "КЛАДР"): the code layout, the tables'
// structure, lookups by code and by name, the client's selection with its
// grid, the script names through the call frame, and hostile codes.
#include "AddressFixture.h"

#include "AnsiStrings.h"
#include "ImageStaticSet.h"
#include "ParamProcessor.h"
#include "ScriptConstants.h"
#include "ScriptNameTables.h"
#include "ScriptNames.h"
#include "UText.h"

namespace {

using namespace addresstest;
using address::lvCity;
using address::lvCommunity;
using address::lvCountry;
using address::lvDistrict;
using address::lvHouse;
using address::lvRegion;
using address::lvStreet;

// Packs the module number into the high 16 bits and the member's index into the low 16, the form
// in which Call passes a member to GetResult. An index has to stay below 65536, or it would run
// into the module's part.
constexpr Integer Member(Integer index) { return address::KladrModuleID * 65536 + index; }

// How the client answers a selection.
struct TAnswer {
  // False makes Answer return before it creates any result, which is a client that never replied;
  // that is a different case from a client that replied with a refusal.
  bool Replies = true;
  bool Confirms = true;
  // Sent even when Confirms is false. The cancelled case relies on this: a valid code comes back
  // with Result "0", and the module must still report that nothing was chosen.
  AnsiString Code;
};

class KladrTest : public TAddressFixture {
 protected:
  // The rows go in last because they need the tables to be there. The session comes after them,
  // with its requests routed to Answer, so every test starts with a filled classifier and a client
  // that confirms with an empty code until Reply is changed.
  void SetUp() override {
    TAddressFixture::SetUp();
    UseKladrServer();
    StartKladr();
    // Order and number of these rows matter. IDs follow the order of insertion, so Жаворонки, the
    // fifth row, appears in the grid test with ID 5, and the tests that count the table expect
    // nine rows. A new row belongs at the end, and the expected counts have to follow it.
    AddRows(address::KladrObjectsTable,
            {{"5000000000000", "Московская", "обл", "", "5000", "46000000000"},
             {"5002000000000", "Одинцовский", "р-н", "", "5032", "46241000000"},
             {"5002000100000", "Одинцово", "г", "143000", "5032", "46241501000"},
             {"5002000200000", "Звенигород", "г", "143180", "5015", "46241502000"},
             {"5002000000100", "Жаворонки", "п", "143020", "5032", "46241808001"},
             {"5002000000200", "Д'Артаньяновка", "д", "143021", "5032", "46241808002"},
             {"5002000000300", "100%_поселок", "п", "143022", "5032", "46241808003"},
             {"5000000100000", "Балашиха", "г", "143900", "5001", "46204501000"},
             {"6600000000000", "Свердловская", "обл", "", "6600", "65000000000"}});
    // The last two rows are there to be left out. The second Ленина ends in 51, so it does not fit
    // the street mask, which ends in 00. The row "5" with ДОМ does end in 00, so the mask alone
    // would let it through and it has to be dropped for another reason.
    AddRows(address::KladrStreetsTable, {{"50020001000000200", "Садовая", "ул", "143002", "5032"},
                                         {"50020001000000100", "Ленина", "ул", "143001", "5032"},
                                         {"50020001000000151", "Ленина", "ул", "143009", "5032"},
                                         {"50020001000000300", "5", "ДОМ", "143003", "5032"}});
    // Inserted against the order of both code and name, so an answer of group 0001, or a
    // RecordIndex of 1 for group 0002, cannot come from the order of insertion. By name "1-9"
    // stands before "11-19", because "-" sorts before "1".
    AddRows(address::KladrHousesTable, {{"5002000100000010002", "11-19", "ДОМ", "143012"},
                                        {"5002000100000010001", "1-9", "ДОМ", "143011"}});
    Clerk = NewSession("clerk");
    Clerk->OnClientRequest = [this](qrv::IXMLRequest* request) { return Answer(request); };
  }

  // Plays the client's selection: notes what it was asked, then answers
  // as the test set it up.
  bool Answer(qrv::IXMLRequest* request) {
    // Noted before Reply is looked at, so a request that gets no answer is still counted. The
    // tests compare this text or search it for a part, so its wording and the order of its fields
    // are part of their expectations.
    Asked.push_back(request->Get_Module() + "~" + request->Get_Token() + " Level=" + request->Get_Param("Level") +
                    " Code=" + request->Get_Param("Code") + " Title=" + request->Get_Param("Title") +
                    " RecordIndex=" + request->Get_Param("RecordIndex"));
    if (!Reply.Replies) return false;
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_Value("Result", Reply.Confirms ? "1" : "0");
    result->Set_Value("Code", Reply.Code);
    // The two items stand for the address the client sends back along with its choice. The
    // selection test looks for exactly these two in the address module's context afterwards.
    result->CreateItem("Street")->Set_Value("Name", "Ленина");
    result->CreateItem("City")->Set_Value("Name", "Одинцово");
    return true;
  }

  // The JSON of a command's result.
  AnsiString Command(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                     const qrv::TXMLNodes* tree = nullptr) {
    // The tree, when given, travels as the request's content in the raw stream form, while the
    // params string goes separately. Without a tree the content stays empty.
    AnsiString content;
    if (tree) {
      plat::TMemoryStream raw;
      tree->SaveRawStream(&raw);
      content.assign(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    }
    TRequestPtr request = Run(Kladr, session, token, params, content);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    if (!result) return "<none>";
    if (!result->DataOrNull()) return result->GetJSONString(0);
    qrv::TXMLNodes answer;
    // The stream is rewound because loading reads from the current position, which need not be the
    // beginning.
    result->GetData()->SetPosition(0);
    answer.LoadRawStream(result->GetData());
    return answer.GetJSONString(0);
  }
  // Gives the message of a workflow refusal, or an empty string when the call went through.
  // Exceptions of other types are not caught here and fail the test.
  static AnsiString Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const qrv::EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }
  // The count comes back as text, so it is compared with "9" and not with a number. The table name
  // is joined into the statement as it is, so pass only literals or the module's constants.
  AnsiString KladrCount(const char* table) {
    return Scalar(KladrBase.get(), AnsiString("select count(*) from ") + table);
  }

  // ---- the script names through the call frame
  TComPtr<qrv::IImplementator> Names() {
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(static_cast<qrv::IProjectModule*>(Kladr)->QueryInterface(qrv::IImplementator::IID,
                                                                                          names.PPV())));
    return names;
  }
  // A frame of the session with the arguments: texts, integers or lists.
  struct TArg {
    // Call tests Text first, then List, and falls back to Int. An empty text is still a text,
    // since its pointer is set, but a null List is not a list: it reaches the frame as the integer
    // 0.
    const char* Text = nullptr;
    Integer Int = 0;
    qrv::TAnsiStrings* List = nullptr;
  };
  // Runs one script member the way the script engine would: builds a frame for the clerk's
  // session, announces the number of parameters, fills them by position and asks for the result.
  // The frame is returned so that the caller can read the value or its type. Frame can be replaced
  // by a derived class, as the watch test does.
  template <class Frame = qrv::TParamProcessor>
  TComPtr<qrv::IProcessor> Call(Integer index, std::initializer_list<TArg> args) {
    TComPtr<qrv::IProcessor> frame(plat::Construct<Frame>(Clerk.Get()));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (const TArg& arg : args) {
      if (arg.Text)
        frame->GetStrParam(i)->Assign(AnsiString(arg.Text));
      else if (arg.List)
        frame->SetPtrParam(i, arg.List);
      else
        frame->SetIntParam(i, arg.Int);
      ++i;
    }
    // The argument count goes along with the call, which is how a member can tell that optional
    // parameters were left out. Member 106, for example, is called below with three arguments and
    // with four.
    Names()->GetResult(frame.Get(), Member(index), 0, static_cast<plat::Word>(args.size()));
    return frame;
  }
  // Returns the text by value, so it outlives the frame when Call's temporary is released at the
  // end of the expression.
  static AnsiString Text(qrv::IProcessor* frame) { return frame->GetStrResult()->AsAnsiString(); }

  TComPtr<TSession> Clerk;
  TAnswer Reply;
  // Requests in the order they came, one text for each. Tests that make several selections clear
  // it in between; an empty list shows that the client was not asked.
  std::vector<AnsiString> Asked;
};

// Needs no database: the functions under test work on the text of the code alone, so this is a
// plain TEST without the fixture.
TEST(KladrCodes, LevelsMasksAndParentPatternsOfCodes) {
  struct TLevel {
    const char* Code;
    Integer Level;
  };
  // Thirteen digits read as groups of 2, 3, 3 and 3 with a tail of 2, and the last group that is
  // not all zeros gives the level: 50|020|001|000|00 ends at the third group, a city. The tail
  // does not count, so ...051 is still a region. Seventeen digits make a street and nineteen a
  // house. The remaining rows pin the answers for other lengths, such as lvCommunity for "50" and
  // for an empty code.
  const TLevel levels[] = {
      {"5000000000000", lvRegion},        {"5002000000000", lvDistrict},      {"5002000100000", lvCity},
      {"5000000100000", lvCity},          {"5002000000100", lvCommunity},     {"5002000100100", lvCommunity},
      {"50020001000000100", lvStreet},    {"5002000100000010001", lvHouse},   {"5000000000051", lvRegion},
      {"500000000000", lvRegion},         {"50000000000000000000", lvRegion}, {"50", lvCommunity},
      {"", lvCommunity},                  {"5000000000", lvDistrict},
  };
  for (const TLevel& l : levels) EXPECT_EQ(l.Level, address::LevelOfKladrCode(l.Code)) << "'" << l.Code << "'";

  struct TMask {
    const char* Parent;
    Integer Level;
    const char* Child;
    const char* Self;
  };
  // The level decides how many digits of the parent are kept: 2 for a district, 5 for a city, 8
  // for a community, 11 for a street, 15 for a house. A city under 5002000000000 keeps 50020 and
  // gets "50020%000__". That mask also fits the district's own code, and Self is the pattern that
  // picks out this row. A parent that is too short is used as it is, without padding, and levels
  // outside the table give empty patterns.
  const TMask masks[] = {
      {"5002000100000010001", lvHouse, "500200010000001%", "50020001000000100"},
      {"50020001000000100", lvStreet, "50020001000%00", ""},
      {"5002000000000", lvCity, "50020%000__", "50020000000__"},
      {"", lvRegion, "%000000000__", ""},
      {"5000000000000", lvDistrict, "50%000000__", "50000000000__"},
      {"5002000100000", lvCommunity, "50020001%__", "50020001000__"},
      {"5002000100000", lvCountry, "", ""},
      {"5002000100000", 77, "", ""},
      {"5", lvCity, "5%000__", "5000000__"},
      {"", lvHouse, "%", "00"},
  };
  for (const TMask& m : masks) {
    EXPECT_EQ(m.Child, address::KladrChildMask(m.Parent, m.Level)) << m.Parent << " at " << m.Level;
    EXPECT_EQ(m.Self, address::KladrParentCode(m.Parent, m.Level)) << m.Parent << " at " << m.Level;
  }

  struct TRange {
    const char* Pattern;
    const char* Low;
    const char* High;
  };
  // Low is the text before the "%", and High is the first text after everything that starts with
  // Low, found by raising its last digit. Trailing nines cannot be raised and are dropped first:
  // 5099 becomes 50 and then 51. When nothing remains, as with 99 or a leading "%", High is empty
  // and the range has no upper end.
  const TRange ranges[] = {{"50020%000__", "50020", "50021"}, {"%000000000__", "", ""},
                           {"5099%", "5099", "51"},           {"99%", "99", ""},
                           {"500200010000001%", "500200010000001", "500200010000002"}};
  for (const TRange& r : ranges) {
    const address::TCodeRange range = address::PatternRange(r.Pattern);
    EXPECT_EQ(r.Low, range.Low) << r.Pattern;
    EXPECT_EQ(r.High, range.High) << r.Pattern;
  }
}

// The structure stream, read back entry by entry.
TEST_F(KladrTest, TheStructureOfTheThreeTables) {
  plat::TMemoryStream stream;
  TpmKLADR::WriteKladrStructure(&stream);
  stream.SetPosition(0);
  // Numbers are four raw bytes. Texts are such a number holding the length, followed by that many
  // bytes. The stream has no separators, so one wrong read shifts everything after it.
  auto integer = [&] {
    Integer value = 0;
    stream.ReadBuffer(&value, 4);
    return value;
  };
  auto text = [&] {
    AnsiString value(static_cast<size_t>(integer()), '\0');
    stream.ReadBuffer(value.data(), static_cast<Integer>(value.size()));
    return value;
  };
  AnsiString read = text();
  read += " " + std::to_string(integer());
  // Runs to the end of the stream instead of trusting the number in the header, so surplus entries
  // would show up in the comparison too.
  while (stream.Position() < stream.Size()) {
    // Read in a statement of its own. Two reads within one expression could run in either order
    // and swap the kind with the name that follows it.
    const AnsiString kind = text();
    read += "\n" + kind + " " + text();
    const Integer count = integer();
    read += " " + std::to_string(count);
    for (Integer i = 0; i < count; ++i) {
      read += "|" + text();
      // The two kinds of entry differ in the middle: a table's field has a type byte and a width,
      // an index has the name of its field. Both end with one more integer, read after the branch.
      if (kind == "TABLE") {
        plat::Byte type = 0;
        stream.ReadBuffer(&type, 1);
        read += " " + std::to_string(type) + " " + std::to_string(integer());
      } else {
        read += " " + text();
      }
      read += " " + std::to_string(integer());
    }
  }
  // The header's 6 is the number of entries that follow, three tables and three indexes. The CODE
  // widths of 13, 17 and 19 are the code lengths of objects, streets and houses.
  EXPECT_EQ(
      "COMPOUND 6\n"
      "TABLE kldObjects 8|NAME 1 40 0|SOCR 1 10 0|CODE 1 13 0|POSTINDEX 1 6 0|GNINMB 1 4 0|OCATD 1 11 0|"
      "LevelObj 3 0 0|ID 3 0 0\n"
      "INDEX kldObjects 2|idx_kldObjectsCode Code 0|idx_kldObjectsID ID 0\n"
      "TABLE kldStreets 6|NAME 1 40 0|SOCR 1 10 0|CODE 1 17 0|POSTINDEX 1 6 0|GNINMB 1 4 0|ID 3 0 0\n"
      "INDEX kldStreets 2|idx_kldStreetsCode Code 0|idx_kldStreetsID ID 0\n"
      "TABLE kldHouses 6|NAME 1 40 0|SOCR 1 10 0|CODE 1 19 0|POSTINDEX 1 6 0|GNINMB 1 4 0|ID 3 0 0\n"
      "INDEX kldHouses 2|idx_kldHousesCode Code 0|idx_kldHousesID ID 0",
      read);
  // The stream only describes the structure; this checks that the indexes were really made in the
  // database, with one sample from each table.
  for (const char* index : {"idx_kldObjectsCode", "idx_kldStreetsID", "idx_kldHousesCode"})
    EXPECT_TRUE(KladrBase->ObjectExists(index, dbgate::otIndex)) << index;
}

TEST_F(KladrTest, TheBaseIsThereWhenItsObjectsTableHasRows) {
  EXPECT_TRUE(Kladr->KladrBaseExists());
  EXPECT_EQ(1, Call(109, {})->GetIntResult()) << "the kept answer of the attachment";
  // Emptying the table behind the module's back makes the kept answer and the true one differ, so
  // the next two calls show which of them was given.
  KladrBase->ExecQuickQuery("delete from kldObjects");
  EXPECT_EQ(1, Call(109, {{.Int = 0}})->GetIntResult()) << "not asked again";
  EXPECT_EQ(0, Call(109, {{.Int = 1}})->GetIntResult()) << "asked again: empty";
  // The fresh check also replaced the kept answer, which was true until then.
  EXPECT_FALSE(Kladr->KladrBaseKnown());

  // Without a classifier connection the main database is asked, where the
  // structure check made nothing.
  Server->Servers.erase(KladrServer);
  Server->Params.erase(KladrServer);
  // The kept answer belongs to the attachment, so the missing connection takes effect only after a
  // restart.
  Restart();
  EXPECT_FALSE(Kladr->KladrBaseExists());
  EXPECT_FALSE(Address->UsingKladrSystem());
  EXPECT_FALSE(System->ObjectExists(address::KladrObjectsTable, dbgate::otTable));
}

TEST_F(KladrTest, ValuesAreReadByCode) {
  struct TCase {
    const char* What;
    AnsiString Answer;
    const char* Expected;
  };
  // The second argument selects the name with 0 and the abbreviation with -1. Streets and houses
  // have no OCATD column, so their value is taken from the object above them: the first 11 digits
  // of 50020001000000100 plus "00" give 5002000100000, whose OCATD is 46241501000. Postal indexes
  // do come from the row itself, 143011 for the house group against 143001 for its street.
  const TCase cases[] = {
      {"name", Kladr->GetKladrName("5002000100000", 0), "Одинцово"},
      {"abbreviation", Kladr->GetKladrName("5002000100000", -1), "г"},
      {"postal index", Kladr->GetKladrPostIndex("5002000100000"), "143000"},
      {"tax office", Kladr->GetKladrTaxOffice("5002000200000"), "5015"},
      {"street name", Kladr->GetKladrName("50020001000000100", 0), "Ленина"},
      {"house group", Kladr->GetKladrName("5002000100000010002", 0), "11-19"},
      {"house postal index", Kladr->GetKladrStreetPostIndex("5002000100000010001"), "143011"},
      {"street tax office", Kladr->GetKladrStreetTaxOffice("50020001000000100"), "5032"},
      {"OKATO of a street is its object's", Kladr->GetKladrOKATO("50020001000000100"), "46241501000"},
      {"OKATO of a house too", Kladr->GetKladrOKATO("5002000100000010001"), "46241501000"},
      {"street of a house code", Kladr->GetKladrStreetName("5002000100000010001", 0), "Ленина"},
      {"street abbreviation", Kladr->GetKladrStreetName("50020001000000100", -1), "ул"},
      {"no street in an object code", Kladr->GetKladrStreetName("5002000100000", 0), ""},
      {"no such code", Kladr->GetKladrName("5002000900000", 0), ""},
      {"an empty code", Kladr->GetKladrName("", 0), ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, c.Answer) << c.What;
}

TEST_F(KladrTest, ObjectsAreCheckedAgainstTheirLevel) {
  struct TCase {
    Integer Level;
    const char* Code;
    const char* Name;
    const char* Socr;
    bool Result;
    const char* NameAfter;
    const char* SocrAfter;
  };
  // The code may be deeper than the level: for lvRegion the city's code 5002000100000 is checked
  // by its region 50. A wrong name or abbreviation is replaced by the stored one and the answer is
  // false, while an empty abbreviation is neither compared nor filled in. If the code has no
  // element at the level, the name is cleared and the abbreviation kept. An unknown code and the
  // house level change nothing.
  const TCase cases[] = {
      {lvCountry, "", "Россия", "", true, "Россия", ""},
      {lvRegion, "5002000100000", "Московская", "обл", true, "Московская", "обл"},
      {lvRegion, "5002000100000", "Московская", "", true, "Московская", ""},
      {lvDistrict, "5002000100000", "Одинцовский", "", true, "Одинцовский", ""},
      {lvCity, "5002000100000", "Одинцово", "город", false, "Одинцово", "г"},
      {lvCity, "5002000100000", "Odintsovo", "", false, "Одинцово", ""},
      {lvStreet, "50020001000000100", "Ленина", "ул", true, "Ленина", "ул"},
      {lvDistrict, "5000000100000", "Любой", "р-н", false, "", "р-н"},
      {lvCommunity, "5002000100000", "Жаворонки", "", false, "", ""},
      {lvCity, "5002000900000", "Нет", "", false, "Нет", ""},
      {lvHouse, "5002000100000010001", "1-9", "", false, "1-9", ""},
  };
  for (const TCase& c : cases) {
    // Fresh copies for each case, because the check writes its corrections through both arguments.
    AnsiString name = c.Name, socr = c.Socr;
    EXPECT_EQ(c.Result, Kladr->CheckKladrObject(c.Level, c.Code, name, socr) != 0) << c.Level << " " << c.Code;
    EXPECT_EQ(c.NameAfter, name) << c.Level << " " << c.Code;
    EXPECT_EQ(c.SocrAfter, socr) << c.Level << " " << c.Code;
  }
}

TEST_F(KladrTest, CodesAreFoundByName) {
  struct TCase {
    Integer Level;
    const char* Parent;
    const char* Name;
    const char* Socr;
    const char* Code;
  };
  // An empty abbreviation accepts any, while a given one has to match. The parent limits the
  // search, so Одинцово is not found under region 66. Of the two streets named Ленина only the one
  // ending in 00 fits the mask. For a house the name plays no part: the answer is group 0001 of
  // the given street.
  const TCase cases[] = {
      {lvRegion, "", "Московская", "", "5000000000000"},
      {lvRegion, "", "Московская", "обл", "5000000000000"},
      {lvRegion, "", "Московская", "г", ""},
      {lvDistrict, "5000000000000", "Одинцовский", "", "5002000000000"},
      {lvCity, "5002000000000", "Одинцово", "", "5002000100000"},
      {lvCity, "5000000000000", "Балашиха", "", "5000000100000"},
      {lvCity, "6600000000000", "Одинцово", "", ""},
      {lvCommunity, "5002000000000", "Жаворонки", "п", "5002000000100"},
      {lvStreet, "5002000100000", "Ленина", "", "50020001000000100"},
      {lvStreet, "5002000100000", "Ленина", "ул", "50020001000000100"},
      {lvHouse, "50020001000000100", "что угодно", "", "5002000100000010001"},
      {lvCountry, "", "Россия", "", ""},
      {lvCity, "5002000000000", "", "", ""},
      {77, "5002000000000", "Одинцово", "", ""},
      // Names are bound as they are: quotes and wildcards are letters.
      {lvCommunity, "5002000000000", "Д'Артаньяновка", "д", "5002000000200"},
      {lvCommunity, "5002000000000", "100%_поселок", "", "5002000000300"},
      {lvCommunity, "5002000000000", "100%", "", ""},
      {lvCommunity, "5002000000000", "_варонки", "", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Code, Kladr->FindKladrCode(c.Level, c.Parent, c.Name, c.Socr)) << c.Level << " " << c.Name;

  // No statement runs where the answer is empty from the start: with the
  // tables gone any statement would fail.
  for (const char* table : {"kldObjects", "kldStreets", "kldHouses"})
    KladrBase->ExecQuickQuery(AnsiString("drop table ") + table);
  EXPECT_EQ("", Kladr->FindKladrCode(lvCountry, "", "Россия", ""));
  EXPECT_EQ("", Kladr->FindKladrCode(lvCity, "5002000000000", "", ""));
  EXPECT_EQ("", Kladr->FindKladrCode(lvCity, "50a", "Одинцово", ""));
  EXPECT_EQ("", Kladr->GetKladrName("5002000100000a", 0));
  // The counterpart of the lines above: a valid search does reach the database and fails, which
  // proves that the empty answers came without a statement.
  EXPECT_THROW(Kladr->FindKladrCode(lvCity, "5002000000000", "Одинцово", ""), plat::Exception)
      << "errors of the database pass through";
}

TEST_F(KladrTest, HostileCodesReachNoStatement) {
  // Each text holds at least one character that is not a digit. Several are close to a real code:
  // "50_2000100000" would match 5002000100000 as a pattern, another has only a trailing space too
  // many, and the last has a letter that looks like a zero.
  const char* const codes[] = {"'; drop table kldObjects; --", "1%", "50_2000100000", "5002000100000 ", "50О2000100000"};
  for (const char* code : codes) {
    EXPECT_EQ("", Kladr->GetKladrName(code, 0)) << code;
    EXPECT_EQ("", Kladr->GetKladrOKATO(code)) << code;
    EXPECT_EQ("", Kladr->FindKladrCode(lvCity, code, "Одинцово", "")) << code;
    AnsiString name = "Одинцово", socr;
    EXPECT_FALSE(Kladr->CheckKladrObject(lvCity, code, name, socr)) << code;
    EXPECT_EQ("Одинцово", name);
  }
  struct TLength {
    const char* Code;
    const char* Name;
  };
  // Twelve and twenty digits are digits: they find what has that code.
  const TLength lengths[] = {{"500200010000", ""}, {"50020001000000100000", ""}, {"5002000100000", "Одинцово"}};
  for (const TLength& l : lengths) EXPECT_EQ(l.Name, Kladr->GetKladrName(l.Code, 0)) << l.Code;
  // A city keeps five digits of its parent, so this 21-digit text gives the same mask as
  // 5002000000000 and finds the same city.
  EXPECT_EQ("5002000100000", Kladr->FindKladrCode(lvCity, "500200010000012345678", "Одинцово", ""))
      << "a long parent: its first digits count";
  EXPECT_EQ("9", KladrCount("kldObjects"));
}

TEST_F(KladrTest, TheSelectionAsksTheClientAndKeepsItsChoice) {
  // The address module has to be running before its context can be asked for; the selection stores
  // the client's address items there.
  StartAddress();
  auto* addressContext = dynamic_cast<address::TAddrContext*>(Address->GetContext(Clerk.Get()));
  ASSERT_TRUE(addressContext);

  Reply.Code = "5002000200000";
  qrv::TAnsiStrings values;
  // The list works both ways: its code entry tells the dialog which object is current, and after a
  // confirmed choice the same list holds the new code with the other fields of its row.
  values.SetValue(address::ClsCodeName, "5002000100000");
  ASSERT_TRUE(Kladr->ShowKladrDialog(lvCity, "5002000000000", Clerk.Get(), &values));
  EXPECT_EQ(
      (std::vector<AnsiString>{"address~AddressEditKladrObj Level=5001 Code=5002000100000 Title=Выберите город "
                               "RecordIndex=1"}),
      Asked)
      << "the current city is the second by name";
  EXPECT_EQ("5002000200000", values.Values(address::ClsCodeName));
  EXPECT_EQ("Звенигород", values.Values("NAME"));
  EXPECT_EQ("143180", values.Values("POSTINDEX"));
  EXPECT_EQ("46241502000", values.Values("OCATD"));
  EXPECT_EQ("Ленина", addressContext->Values()->GetNodeValue("Street", "Name"));
  EXPECT_EQ("Одинцово", addressContext->Values()->GetNodeValue("City", "Name"));
  // Two nodes and no more: the items that Answer created, without anything left over from before.
  EXPECT_EQ(2, addressContext->Values()->GetNodeCount());
  EXPECT_EQ(addressContext, Clerk->GetContext(address::AddressModuleID)) << "stored back for the address module";

  struct TCase {
    const char* What;
    Integer Level;
    const char* Parent;
    const char* Current;
    TAnswer Reply;
    const char* Chosen;  // "" when nothing was chosen
    // Only a part of the noted request, searched for with find, so a case can stop at the fields
    // it is about.
    const char* Request;
  };
  // RecordIndex counts from 0 in name order and is -1 without a current code. For the streets the
  // order is Ленина, Садовая, which puts Садовая at 1; had the house row "5" or the second Ленина
  // stayed in the list, its index would be higher. The last two cases offer a valid code that must
  // not be taken.
  const TCase cases[] = {
      {"regions need no parent", lvRegion, "", "", {true, true, "6600000000000"}, "6600000000000",
       "Level=5006 Code= Title=Выберите регион RecordIndex=-1"},
      {"a district", lvDistrict, "5000000000000", "5002000000000", {true, true, "5002000000000"}, "5002000000000",
       "Level=5007 Code=5002000000000 Title=Выберите район RecordIndex=0"},
      {"settlements", lvCommunity, "5002000000000", "", {true, true, "5002000000300"}, "5002000000300",
       "Level=5010 Code= Title=Выберите населенный пункт RecordIndex=-1"},
      {"streets leave houses out", lvStreet, "5002000100000", "50020001000000200", {true, true, "50020001000000100"},
       "50020001000000100", "Level=5000 Code=50020001000000200 Title= RecordIndex=1"},
      {"house groups", lvHouse, "50020001000000100", "5002000100000010002", {true, true, "5002000100000010001"},
       "5002000100000010001", "Level=1 Code=5002000100000010002 Title=Номера домов RecordIndex=1"},
      {"countries have a title", lvCountry, "50", "", {true, true, ""}, "", "Level=5005 Code= Title=Выберите страну"},
      {"cancelled", lvCity, "5002000000000", "", {true, false, "5002000200000"}, "", "Level=5001"},
      {"unanswered", lvCity, "5002000000000", "", {false, true, "5002000200000"}, "", "Level=5001"},
  };
  for (const TCase& c : cases) {
    Asked.clear();
    Reply = c.Reply;
    EXPECT_EQ(c.Chosen, Kladr->SelectKladrObject(c.Level, c.Parent, c.Current, Clerk.Get())) << c.What;
    // Stops the test here when nothing was asked, since the next line reads the first entry.
    ASSERT_EQ(1u, Asked.size()) << c.What;
    EXPECT_NE(AnsiString::npos, Asked[0].find(c.Request)) << c.What << ": " << Asked[0];
  }
  Reply = {true, true, "50020001000000200"};
  EXPECT_EQ("50020001000000200", Kladr->SelectKladrStreet("5002000100000", "", Clerk.Get()));

  Asked.clear();
  // A missing parent is refused with a message for the user, whereas a parent that is not a code
  // just gives an empty choice. Neither gets as far as the client, as the empty list below
  // confirms.
  EXPECT_EQ("Не выбран регион!", Refusal([&] { Kladr->SelectKladrObject(lvDistrict, "", "", Clerk.Get()); }));
  EXPECT_EQ("", Kladr->SelectKladrObject(lvDistrict, "50'--", "", Clerk.Get())) << "a parent that is no code";
  EXPECT_TRUE(Asked.empty());
}

TEST_F(KladrTest, TheSelectionGridAnswersFromTheSessionsImage) {
  // Read-only (edit style 64), sortable, filterable and not editable.
  EXPECT_EQ(
      R"({"Columns":[{"JSONType":"ParamColumns"},)"
      R"({"ID":"1","FieldName":"Socr","Name":"Сокращение","Options":"134144","EditStyle":"64","Width":"80"},)"
      R"({"ID":"2","FieldName":"NAME","Name":"Название","Options":"134144","EditStyle":"64","Width":"174"},)"
      R"({"ID":"3","FieldName":"Code","Name":"Код","Options":"134144","EditStyle":"64","Width":"136"},)"
      R"({"ID":"4","FieldName":"PostIndex","Name":"Индекс","Options":"134144","EditStyle":"64","Width":"60"}]})",
      Command(Clerk.Get(), "GetTableLayout", ""));

  // The selection is opened only for its image. Cancelling it chooses nothing, yet the image stays
  // open in the session, and the commands below reach it by ObjType 5010, the number the client
  // received as Level for settlements.
  Reply.Confirms = false;
  Kladr->SelectKladrObject(lvCommunity, "5002000000000", "", Clerk.Get());
  // One request reused for the reads below. Count limits the records returned but not RecordCount,
  // so the first answer reports 3 and carries two records.
  qrv::TXMLNodes page;
  page.SetValue("Command", "GetRecords");
  page.SetValue("Count", "2");
  const AnsiString head =
      R"({"Command":"GetRecords","Count":"2","JSON":"1","RecordCount":")";
  const AnsiString columns = R"(","RecordSet":{"Attributes":["NAME","SOCR","CODE","POSTINDEX","GNINMB","OCATD",)"
                             R"("LevelObj","ID"],"Records":[)";
  const AnsiString firstTwo =
      R"({"RecordState":"1","Data":["100%_поселок","п","5002000000300","143022","5032","46241808003","0","7"]},)"
      R"({"RecordState":"1","Data":["Д'Артаньяновка","д","5002000000200","143021","5032","46241808002","0","6"]}]}})";
  EXPECT_EQ(head + "3" + columns + firstTwo, Command(Clerk.Get(), "HandleTable", "ObjType=5010,JSON=1", &page))
      << "the district's settlements by name, the district itself left out";
  TComPtr<TSession> other = NewSession("other");
  EXPECT_EQ("<none>", Command(other.Get(), "HandleTable", "ObjType=5010,JSON=1", &page))
      << "another session's image is not open";

  // Mixed case on purpose: the filter has to find Жаворонки whichever case its letters are in.
  // Setting a filter leaves no result; its effect shows in the next read.
  EXPECT_EQ("<none>", Command(Clerk.Get(), "SetFilter", "ObjType=5010,Filter=жАв"));
  EXPECT_EQ(head + "1" + columns +
                R"({"RecordState":"1","Data":["Жаворонки","п","5002000000100","143020","5032","46241808001","0","5"]}]}})",
            Command(Clerk.Get(), "HandleTable", "ObjType=5010,JSON=1", &page))
      << "upper case of the Cyrillic letters on both sides";
  EXPECT_EQ("<none>", Command(Clerk.Get(), "SetFilter", "ObjType=5010"));
  EXPECT_EQ(head + "3" + columns + firstTwo, Command(Clerk.Get(), "HandleTable", "ObjType=5010,JSON=1", &page))
      << "the filter is off again";

  // The grid's writes stay in the image: nothing is written to the
  // classifier.
  qrv::TXMLNodes post;
  post.SetValue("Command", "DeleteRecord");
  post.SetValue("RecordIndex", "0");
  Command(Clerk.Get(), "HandleTable", "ObjType=5010", &post);
  EXPECT_EQ("9", KladrCount("kldObjects"));
  EXPECT_EQ("<none>", Command(Clerk.Get(), "NoSuchCommand", ""));
}

TEST_F(KladrTest, ScriptNamesThroughTheCallFrame) {
  // The parameters go to the mapper in order, each member's after it.
  TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
  // Collects the types and members that the module registers, while params records the parameters
  // passed to the mapper. Nothing is called yet at this stage.
  configtest::TScriptNameTables tables;
  Names()->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());
  EXPECT_EQ(
      "Путь:3 КодРегиона:3 ОпцииИмпорта:1 Уровень:1 РодительскийКод:3 Значения:1190 Код:3 Код:3 Код:3 Уровень:1 "
      "РодительскийКод:3 Имя:3 [Сокращение]:3 Код:3 [Уровень = 0]:1 [Сокращенное = нет]:1 Код:3 "
      "[ПроверитьБазуДанных = нет]:1 ",
      params->Text);
  // The second number is the index used with Call below, and the last one is the result's type: 3
  // for the members read through Text, 1 for those read as integers.
  const std::map<AnsiString, AnsiString> expected = {
      {"ВыбратьБазуКЛАДР", "0|101|ro|1"},          {"ВыбратьОбъектКЛАДР", "0|102|ro|1"},
      {"ОКАТОпоКодуКЛАДР", "0|103|ro|3"},          {"КодНОпоКодуКЛАДР", "0|104|ro|3"},
      {"ПочтовыйИндексПоКодуКЛАДР", "0|105|ro|3"}, {"КодКЛАДРпоИмени", "0|106|ro|3"},
      {"ИмяПоКодуКЛАДР", "0|107|ro|3"},            {"УровеньПоКодуКЛАДР", "0|108|ro|1"},
      {"ПроверитьСистемуКЛАДР", "0|109|ro|1"}};
  EXPECT_EQ(expected, tables.MemberRows());

  AnsiString constants;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(Names().Get()))
    constants += constant.Name + "=" + constant.Value + ":" + std::to_string(constant.Type) + ":" +
                 std::to_string(constant.ModuleID) + "\n";
  EXPECT_EQ(
      "КЛАДР_УдалитьСтарыеДанные=1:1:20\nКЛАДР_ТаблицаОбъектов=kldObjects:0:20\n"
      "КЛАДР_ТаблицаУлиц=kldStreets:0:20\nКЛАДР_ТаблицаДомов=kldHouses:0:20\n",
      constants);

  EXPECT_EQ("46241501000", Text(Call(103, {{"50020001000000100"}}).Get()));
  EXPECT_EQ("5015", Text(Call(104, {{"5002000200000"}}).Get()));
  EXPECT_EQ("143001", Text(Call(105, {{"50020001000000100"}}).Get()));
  EXPECT_EQ("5002000000100", Text(Call(106, {{.Int = lvCommunity}, {"5002000000000"}, {"Жаворонки"}}).Get()));
  // The same search with the optional fourth argument: the settlement is stored with "п", so "г"
  // finds nothing.
  EXPECT_EQ("", Text(Call(106, {{.Int = lvCommunity}, {"5002000000000"}, {"Жаворонки"}, {"г"}}).Get()));
  EXPECT_EQ(lvCity, Call(108, {{"5002000100000"}})->GetIntResult());
  TComPtr<qrv::IProcessor> base = Call(101, {{"C:\\kladr"}, {"50"}, {.Int = 1}});
  EXPECT_EQ(0, base->GetIntResult());
  EXPECT_EQ(0, base->GetResultType());

  // The names of the levels of one code.
  struct TLevelText {
    Integer Level;
    Integer Short;
    const char* Text;
  };
  // All cases use the house code 5002000100000010001. It has no community, its fourth group being
  // 000, so that level answers with the city, Одинцово. Level 0 means the element of the code
  // itself, here the house group "1-9", the same answer as for lvHouse.
  const TLevelText texts[] = {{lvRegion, 0, "Московская"}, {lvRegion, 1, "обл"},       {lvDistrict, 0, "Одинцовский"},
                              {lvCity, 0, "Одинцово"},     {lvStreet, 0, "Ленина"},    {lvStreet, 1, "ул"},
                              {lvCommunity, 0, "Одинцово"}, {0, 0, "1-9"},             {lvHouse, 0, "1-9"}};
  for (const TLevelText& t : texts)
    EXPECT_EQ(t.Text, Text(Call(107, {{"5002000100000010001"}, {.Int = t.Level}, {.Int = t.Short}}).Get()))
        << t.Level << " " << t.Short;
  EXPECT_EQ("Одинцово", Text(Call(107, {{"5002000100000"}}).Get())) << "level 0: the code's own element";

  // The selection into a script's list, and into none.
  Reply.Code = "5002000200000";
  qrv::TAnsiStrings list;
  EXPECT_EQ(1, Call(102, {{.Int = lvCity}, {"5002000000000"}, {.List = &list}})->GetIntResult());
  EXPECT_EQ("5002000200000", list.Values(address::ClsCodeName));
  // The null list arrives as the integer 0. The choice is still made and reported with 1; there is
  // just no list to put it in.
  EXPECT_EQ(1, Call(102, {{.Int = lvCity}, {"5002000000000"}, {.List = nullptr}})->GetIntResult());
  Reply.Confirms = false;
  EXPECT_EQ(0, Call(102, {{.Int = lvCity}, {"5002000000000"}, {.List = &list}})->GetIntResult());
  // The refusal for a missing parent is not turned into a result of 0 but passes through the call
  // frame to the script.
  EXPECT_THROW(Call(102, {{.Int = lvCity}, {""}, {.List = &list}}), qrv::EWorkFlowError);

  // Under the debugger's watch nothing is asked.
  class TWatch : public qrv::TParamProcessor {
   public:
    using TParamProcessor::TParamProcessor;
    // -1 is a true value of this type, so the members see a frame that is being watched.
    WordBool GetWatching() override { return -1; }
    void DisableWatch() override { ++Disabled; }
    Integer Disabled = 0;
  };
  Asked.clear();
  for (Integer index = 101; index <= 109; ++index) {
    // All nine members get the same arguments, whether or not these suit them. Each has to notice
    // the watch, switch it off once and leave the result at 0.
    TComPtr<qrv::IProcessor> frame = Call<TWatch>(index, {{.Int = lvCity}, {"5002000000000"}, {.List = &list}});
    EXPECT_EQ(1, static_cast<TWatch*>(frame.Get())->Disabled) << index;
    EXPECT_EQ(0, frame->GetIntResult()) << index;
  }
  EXPECT_TRUE(Asked.empty());
}

}  // namespace
