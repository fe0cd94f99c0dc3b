// The client's address editor through the module's web commands, over the
// real reference books, string store, rights and classifier modules: one
// value written at a time, the choices of a field, the dialog, the whole
// address, the classifier's selection of a place, the rights a write needs
// and hostile values.
#include "AddressFixture.h"

#include "DateUtils.h"

namespace {

using namespace addresstest;

// Each test sends commands as the client would and compares the JSON reply, then looks at the
// tables or the books to see what was really stored. The client's own dialog is played by Answer,
// which is steered through Client and leaves a trace in Asked.
class AddressCommandsTest : public TAddressFixture {
 protected:
  void SetUp() override {
    TAddressFixture::SetUp();
    UseKladrServer();
    StartKladr();
    // The last value of each row is the code the selection is expected to return under "OKTD". The
    // city's row matters for streets too: its code and the street's code below share their first
    // eleven digits, 50020001000.
    AddRows(address::KladrObjectsTable,
            {{"5000000000000", "Московская", "обл", "", "5000", "46000000000"},
             {"5002000100000", "Одинцово", "г", "143000", "5032", "46241501000"}});
    AddRows(address::KladrStreetsTable, {{"50020001000000100", "Ленина", "ул", "143001", "5032"}});
    StartAddress();
    // Only Admin gets a handler for requests to the client. Clerk starts with no administrator's
    // right, so its writes depend on the rights a test gives it.
    Admin = NewSession("admin");
    Admin->Admin = true;
    Admin->OnClientRequest = [this](qrv::IXMLRequest* request) { return Answer(request); };
    Clerk = NewSession("clerk");
  }

  // Plays the client's side of a selection. The request is recorded before the reply is decided,
  // so an unanswered one shows up in Asked as well.
  bool Answer(qrv::IXMLRequest* request) {
    Asked.push_back(request->Get_Token() + " Level=" + request->Get_Param("Level") + " Code=" + request->Get_Param("Code"));
    // False means no answer at all, which is a different case from an answer whose Result is "0",
    // the user's cancel.
    if (!Client.Replies) return false;
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_Value("Result", Client.Confirms ? "1" : "0");
    result->Set_Value("Code", Client.Code);
    // The item is the same for every level, which is why even the choice of a region returns a
    // "Street" node in the expected replies.
    result->CreateItem("Street")->Set_Value("Name", "Ленина");
    return true;
  }

  AnsiString Command(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params) {
    return CommandJSON(Address, session, token, params);
  }
  AnsiString Set(qrv::IClientSession* session, const AnsiString& params) {
    return Command(session, "SetParamProperty", params);
  }
  static AnsiString Id(Integer id) { return std::to_string(id); }

  TComPtr<TSession> Admin;
  TComPtr<TSession> Clerk;
  TAnswer Client;
  std::vector<AnsiString> Asked;
};

TEST_F(AddressCommandsTest, OneValueAtATime) {
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  // A new street: the book entry and the address are made.
  const AnsiString made = Set(Admin.Get(), "Current=0,Name=Street,Value=Садовая");
  const Integer street = streets->IDFromName("Садовая");
  ASSERT_GT(street, 0);
  // The table holds this one address, so the greatest key is the one just made. The expected reply
  // is built from it, because keys are not known beforehand.
  const Integer id = std::stoi(Data("select max(ID) from Address"));
  // The caption begins with a space because the new street has no abbreviation yet; the first case
  // below gives it one.
  EXPECT_EQ(R"({"Current":")" + Id(id) + R"(","Caption":" Садовая","Value":"Садовая","ID":")" + Id(street) + R"("})",
            made);
  EXPECT_EQ(1, RowCount());

  struct TCase {
    const char* Params;
    const char* Reply;  // "~" stands for the address key, "#" for the street's
  };
  // The cases run in order on one address, and each starts from what the one before left. The
  // street is cleared in the fifth, so the next two can only return the key, and the last case
  // puts it back by its book key.
  const TCase cases[] = {
      {"Name=Street,Value=ул,IsShort=1", R"({"Current":"~","Caption":"ул. Садовая","Value":"ул","ID":"#"})"},
      {"Name=Street,Value=77,IsCode=true", R"({"Current":"~","Caption":"ул. Садовая","Value":"77","ID":"#"})"},
      {"Name=House,Value=12", R"({"Current":"~","Caption":"ул. Садовая, д.12","Value":"12"})"},
      {"Name=House,Value=,ID=-1", R"({"Current":"~","Caption":"ул. Садовая"})"},
      // Empty texts and a key of 0 are left out of the reply.
      {"Name=Street,ID=-1", R"({"Current":"~"})"},
      {"Name=NoSuchField,Value=1", R"({"Current":"~"})"},
      {"Name=ID,Value=99", R"({"Current":"~"})"},
      {"Name=Street,ID=#", R"({"Current":"~","Caption":"ул. Садовая","Value":"Садовая","ID":"#"})"},
  };
  // Puts the real keys in place of the marks. The loops end because a key is all digits and never
  // brings a new mark in.
  auto keys = [&](AnsiString text) {
    for (size_t at; (at = text.find('~')) != AnsiString::npos;) text.replace(at, 1, Id(id));
    for (size_t at; (at = text.find('#')) != AnsiString::npos;) text.replace(at, 1, Id(street));
    return text;
  };
  for (const TCase& c : cases)
    EXPECT_EQ(keys(c.Reply), Set(Admin.Get(), "Current=" + Id(id) + "," + keys(c.Params))) << c.Params;
  EXPECT_EQ(1, RowCount()) << "the address kept when its values are cleared";
  // The code and the abbreviation belong to the street's book entry, so they outlast the moment
  // when the address had no street.
  EXPECT_EQ(77, streets->CodeFromID(street));
  // The street's entry refers to its abbreviation by key, so the key is looked up in the
  // abbreviations' book to get the text.
  EXPECT_EQ("ул", Book("Сокращения адреса")->GetCodeName(streets->GetIDInfo(street)));
  EXPECT_EQ(Id(id), Data("select ID from Address")) << "the key is never written by name";

  // A date in ISO form from a JSON request, in the server's form otherwise.
  EXPECT_EQ(R"({"Current":")" + Id(id) + R"(","Caption":"ул. Садовая","Value":"05.03.2024"})",
            Set(Admin.Get(), "JSON=1,Current=" + Id(id) + ",Name=RegDate,Value=2024-03-05"));
  // The column holds the date as a number, so it is compared with the converted date and not with
  // a text.
  EXPECT_EQ(Id(qrv::ISO8601ToDate("2024-03-05")), Data("select RegDate from Address"));
}

TEST_F(AddressCommandsTest, ChoicesDialogAndWholeAddress) {
  const Integer lenina = Place("Улицы", "Ленина", "ул");
  const Integer sadovaya = Place("Улицы", "Садовая", "пр-т");
  EXPECT_EQ(R"({"Items":[{"id":")" + Id(lenina) + R"(","text":"Ленина"},{"id":")" + Id(sadovaya) +
                R"(","text":"Садовая"}]})",
            Command(Admin.Get(), "GetParamValues", "Name=Street"));
  // House has no book of places, yet asking for its abbreviations gives the shared list. "ул"
  // comes before "пр-т", as they were entered, not by the alphabet.
  TComPtr<qrv::IHandBook> abbreviations = Book("Сокращения адреса");
  EXPECT_EQ(R"({"Items":[{"id":")" + Id(abbreviations->IDFromName("ул")) + R"(","text":"ул"},{"id":")" +
                Id(abbreviations->IDFromName("пр-т")) + R"(","text":"пр-т"}]})",
            Command(Admin.Get(), "GetParamValues", "Name=House,IsShort=1"));
  EXPECT_EQ(R"({"CLSID":"{AE5A67E0-EBEB-11D5-900D-000021E6A31F}","Title":"Адрес"})",
            Command(Admin.Get(), "GetDialogParams", ""));
  EXPECT_EQ(R"({"Result":"1"})", Command(Admin.Get(), "GetAddressUseKladr", ""));

  // The first call gets key 0 and makes the address; the next two use the key it returns to fill
  // the same record.
  Integer id = Address->CheckValue(0, "Street", lenina);
  Address->CheckValue(id, "House", "5");
  Address->CheckValue(id, "RegDate", "05.03.2024");
  // The date was written as "05.03.2024" and must come back as "2024-03-05", since the request is
  // marked as JSON. Only fragments are searched for, so the other fields do not matter here.
  const AnsiString info = Command(Admin.Get(), "GetAddressInfo", "JSON=1,ObjRef=" + Id(id));
  EXPECT_NE(AnsiString::npos, info.find(R"("ID":")" + Id(id) + R"(","Caption":"ул. Ленина, д.5")")) << info;
  EXPECT_NE(AnsiString::npos, info.find(R"("FieldName":"RegDate","Value":"2024-03-05")")) << info;
  // No record: no key, no caption, no values; the places keep their books.
  const AnsiString none =
      R"({"Values":[{"FieldName":"Country","DataType":"5005"},{"FieldName":"Region","DataType":"5006"},)"
      R"({"FieldName":"District","DataType":"5007"},{"FieldName":"Community","DataType":"5010"},)"
      R"({"FieldName":"City","DataType":"5001"},{"FieldName":"Street","DataType":"5000"},{"FieldName":"House"},)"
      R"({"FieldName":"BulkNo"},{"FieldName":"FlatNo"},{"FieldName":"Classificator"},{"FieldName":"PostIndex"},)"
      R"({"FieldName":"CodeNo"},{"FieldName":"Phone"},{"FieldName":"EMail"},{"FieldName":"IsShared"},)"
      R"({"FieldName":"BulkType"},{"FieldName":"OKATD"},{"FieldName":"RegDate"},{"FieldName":"OfficeNo"}]})";
  // None of these refers to a record: text becomes 0 and negative keys are raised to 0, so one
  // expected reply serves them all.
  for (const char* ref : {"-1", "текст", "", "-7"})
    EXPECT_EQ(none, Command(Admin.Get(), "GetAddressInfo", AnsiString("ObjRef=") + ref)) << ref;
  EXPECT_EQ("<none>", Command(Admin.Get(), "NoSuchCommand", ""));
}

TEST_F(AddressCommandsTest, TheClassifierChoosesOnePlace) {
  const AnsiString okato = R"("OKTD":{"ОКАТО":")";
  // A new address: each choice becomes the parent of the next.
  Client.Code = "5000000000000";
  EXPECT_EQ(R"({"Result":"1","Street":{"Name":"Ленина"},)" + okato + R"(46000000000"}})",
            Command(Admin.Get(), "AddressEditKladrObj", "ID=0,Level=5006,Name=Region"));
  // The region's selection listed the regions (its parent "0").
  qrv::TXMLNodes count;
  // Asks the grid of the same session how many rows it shows. One record is right: of the two
  // places in the table only 5000000000000 is a region.
  count.SetValue("Command", "GetRecordCount");
  EXPECT_NE(AnsiString::npos,
            CommandJSON(Kladr, Admin.Get(), "HandleTable", "ObjType=5006,JSON=1", &count).find(R"("RecordCount":"1")"));
  // The address is still key 0, so only the session's code can link the steps: the region's code
  // is the city's parent, and the city's code is the street's.
  Client.Code = "5002000100000";
  Command(Admin.Get(), "AddressEditKladrObj", "ID=0,Level=5001,Name=City");
  Client.Code = "50020001000000100";
  Command(Admin.Get(), "AddressEditKladrObj", "ID=0,Level=5000,Name=Street");
  // The codes are empty because a new address has no names yet from which a current place could be
  // found.
  EXPECT_EQ((std::vector<AnsiString>{"AddressEditKladrObj Level=5006 Code=", "AddressEditKladrObj Level=5001 Code=",
                                     "AddressEditKladrObj Level=5000 Code="}),
            Asked);
  auto* context = dynamic_cast<address::TAddrContext*>(Address->GetContext(Admin.Get()));
  ASSERT_TRUE(context);
  EXPECT_EQ("50020001000000100", context->KLADRCode());

  // An address with its classifier code: the street's parent is that code
  // and the current street is found by name.
  const Integer id = Address->CheckValue(Address->CheckValue(0, "Classificator", "5002000100000"), "Street",
                                         Place("Улицы", "Ленина", "ул"));
  // Drops the three requests of the new address, so that the next comparison sees just one.
  Asked.clear();
  Client.Code = "50020001000000100";
  // The street's row has no such code of its own; the expected 46241501000 is the one in the
  // city's row.
  EXPECT_EQ(R"({"Result":"1","Street":{"Name":"Ленина"},)" + okato + R"(46241501000"}})",
            Command(Admin.Get(), "AddressEditKladrObj", "ID=" + Id(id) + ",Level=5000,Name=Street"));
  EXPECT_EQ((std::vector<AnsiString>{"AddressEditKladrObj Level=5000 Code=50020001000000100"}), Asked);
  EXPECT_EQ("50020001000000100", context->KLADRCode()) << "an existing address leaves the session's code";
  // The classifier code is still the city's, although a street was chosen: the command returns the
  // choice, and storing it takes separate writes.
  EXPECT_EQ("5002000100000", Address->GetAddressValue(id, "Classificator")) << "no address written";

  // The first answer arrives but refuses, the second never arrives. Both carry a valid code, so a
  // reply would show that the code was used without a confirmation.
  for (const TAnswer& answer : {TAnswer{true, false, "5000000000000"}, TAnswer{false, true, "5000000000000"}}) {
    Client = answer;
    EXPECT_EQ("<none>", Command(Admin.Get(), "AddressEditKladrObj", "ID=0,Level=5006,Name=Region"))
        << "cancelled or unanswered: not handled";
  }
}

TEST_F(AddressCommandsTest, WritesNeedTheirRights) {
  const AnsiString refused = "Недостаточно прав для выполнения операции!";
  // These calls go straight to the module's methods. The rights are checked in the web command, so
  // the data can be prepared without any.
  const Integer id = Address->CheckValue(0, "House", "1");
  const Integer street = Place("Улицы", "Ленина");
  Address->CheckValue(id, "Street", street);
  const AnsiString before = Columns(id);
  struct TCase {
    Integer Rights;
    const char* Params;
    bool Allowed;
  };
  // Rights are bits, 1 for adding and 2 for changing. The third case can change but not add, the
  // fourth can add but not change; the last is allowed because an unknown field is answered before
  // the rights are checked.
  const TCase cases[] = {
      {0, "Current=0,Name=House,Value=2", false},
      {0, "Current=~,Name=House,Value=2", false},
      {2, "Current=0,Name=House,Value=2", false},
      {1, "Current=~,Name=House,Value=2", false},
      {1, "Current=~,Name=Street,Value=ул,IsShort=1", false},
      {0, "Current=~,Name=NoSuchField,Value=2", true},
  };
  for (const TCase& c : cases) {
    Clerk->DefaultRights = c.Rights;
    AnsiString params = c.Params;
    if (size_t at = params.find('~'); at != AnsiString::npos) params.replace(at, 1, Id(id));
    // Refusal gives the text of the error, or an empty text if none was thrown, so one comparison
    // covers both outcomes.
    EXPECT_EQ(c.Allowed ? "" : refused, Refusal([&] { Set(Clerk.Get(), params); })) << c.Rights << " " << params;
  }
  // The refused commands with key 0 must not leave a new, empty address behind.
  EXPECT_EQ(1, RowCount());
  EXPECT_EQ(before, Columns(id)) << "nothing written";
  // 0 means that the street's entry still has no abbreviation, so the refused write did not reach
  // the book either.
  EXPECT_EQ(0, Book("Улицы")->GetIDInfo(street));

  // The allowed side of the same rules: 1 is enough to add, 2 to change, and the configuration
  // right replaces both even with rights of 0.
  Clerk->DefaultRights = 1;
  EXPECT_EQ("", Refusal([&] { Set(Clerk.Get(), "Current=0,Name=House,Value=3"); }));
  Clerk->DefaultRights = 2;
  EXPECT_EQ("", Refusal([&] { Set(Clerk.Get(), "Current=" + Id(id) + ",Name=House,Value=4"); }));
  Clerk->DefaultRights = 0;
  Clerk->ConfigRight = true;
  EXPECT_EQ("", Refusal([&] { Set(Clerk.Get(), "Current=" + Id(id) + ",Name=FlatNo,Value=5"); }));
  // The address prepared at the start and the one added with rights 1.
  EXPECT_EQ(2, RowCount());
  // The caption is cut at "д." to leave the street out, so only the house and the flat written by
  // the two allowed changes are compared.
  EXPECT_EQ("д.4, кв.5", Address->AddressText(id).substr(Address->AddressText(id).find("д.")));
}

TEST_F(AddressCommandsTest, HostileValues) {
  const Integer id = Address->CheckValue(0, "House", "1");
  Address->CheckValue(id, "RegDate", "05.03.2024");
  const AnsiString before = Columns(id);
  // The values fail at different checks: month 13 and 30 February have the right form but are no
  // dates, year 0 is refused by itself, "2024-03-05x" has a wrong eleventh character, and
  // "9999999999" is long enough but has no dash.
  for (const char* date : {"2024-13-01", "2024-02-30", "24-03-05", "2024/03/05", "0000-01-01", "2024-03-05x",
                           "'; drop table Address; --", "9999999999"}) {
    // The missing "Value" shows that the command stopped before writing: the reply holds only the
    // key and the unchanged caption.
    EXPECT_EQ(R"({"Current":")" + Id(id) + R"(","Caption":"д.1"})",
              Set(Admin.Get(), "JSON=1,Current=" + Id(id) + ",Name=RegDate,Value=" + date))
        << date;
  }
  EXPECT_EQ(before, Columns(id)) << "a date that is no date changes nothing";

  // A mebibyte in every kind of field is cut to what the column keeps.
  const AnsiString huge(1 << 20, 'z');
  // Street takes another path than the rest: its text goes to the book first, and the address
  // receives only the entry's key.
  for (const char* name : {"House", "FlatNo", "OfficeNo", "Phone", "Street"})
    Set(Admin.Get(), "Current=" + Id(id) + ",Name=" + AnsiString(name) + ",Value=" + huge);
  EXPECT_EQ(1, RowCount());
  // The expected sizes are what is left of 1048576 characters: 8 for the house, 16 for the flat
  // and the office, and no more than 16 for the phone.
  EXPECT_EQ(8u, Address->GetAddressValue(id, "House").size());
  EXPECT_EQ(16u, Address->GetAddressValue(id, "FlatNo").size());
  EXPECT_EQ(16u, Address->GetAddressValue(id, "OfficeNo").size());
  EXPECT_LE(Address->GetAddressValue(id, "Phone").size(), 16u);
  EXPECT_EQ(Data("select ID from Address"), Id(id));
}

}  // namespace
