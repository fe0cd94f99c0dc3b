// The address module's script names through the call frame the script
// machine hands a module: the level constants, the declarations, each
// function, the members of "Адрес" read and assigned by their types, the
// client's address dialog and a debugger's watch.
#include "AddressFixture.h"

#include "ScriptConstants.h"
#include "ScriptNameTables.h"

namespace {

using namespace addresstest;
using address::otAddress;

// A member number carries the module's ID above the low 16 bits and the index in them, so index 14
// of module M is M * 65536 + 14. Indexes must stay under 65536 or they would spill into the
// module's part.
constexpr Integer AddressMember(Integer index) { return address::AddressModuleID * 65536 + index; }
// Passed to Read and Write as a plain index like the small ones, so AddressMember still adds the
// module's part to it.
constexpr Integer TextMember = 2061;

class AddressScriptTest : public TAddressFixture {
 protected:
  void SetUp() override {
    TAddressFixture::SetUp();
    UseFakeKladr(Fake.Get());
    StartAddress();
    Clerk = NewSession("clerk");
    Clerk->OnClientRequest = [this](qrv::IXMLRequest* request) { return Answer(request); };
  }

  // Plays the client's address dialog: keeps what it was shown, answers
  // as the test set it up.
  bool Answer(qrv::IXMLRequest* request) {
    // Shown is filled before Client is looked at, so a test can check what the dialog was given
    // even when the client then refuses.
    qrv::TXMLNodes* shown = request->Get_Handle();
    Shown = request->Get_Module() + "~" + request->Get_Token() + " ID=" + shown->GetValue("ID") +
            " Caption=" + shown->GetValue("Caption") + " DialogView=" + shown->GetValue("DialogView") +
            " Full=" + std::to_string(shown->GetIntVal("Full"));
    // Called with false, the lookup may find no node, hence the test. Empty values are left out of
    // Shown: a flat passed as "" leaves no FlatNo in the expected string.
    if (qrv::TXMLNodes* values = shown->NodeByName("Values", false))
      for (Integer i = 0; i < values->GetNodeCount(); ++i)
        if (!values->GetNode(i)->GetValue("Value").empty())
          Shown += " " + values->GetNode(i)->GetValue("FieldName") + "=" + values->GetNode(i)->GetValue("Value");
    // The client that gives no reply: false goes back and no result is made.
    if (!Client.Replies) return false;
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    // The four values are sent even with Result 0. A refused dialog thus has new texts on offer,
    // and arguments that stay unchanged show that the module looked at Result.
    result->Set_Value("Result", Client.Confirms ? "1" : "0");
    const std::pair<const char*, const char*> values[] = {
        {"House", "7"}, {"BulkNo", "2"}, {"FlatNo", "15"}, {"PostIndex", "143000"}};
    for (const auto& [name, value] : values) result->Set_Value(name, value);
    return true;
  }

  // Module functions are called with object type 0 and object 0, unlike the members in Read. The
  // Frame parameter lets the same call run in a TWatch.
  template <class Frame = qrv::TParamProcessor>
  TComPtr<qrv::IProcessor> Call(Integer index, std::initializer_list<TArg> args) {
    return CallName<Frame>(Address, AddressMember(index), 0, 0, Clerk.Get(), args);
  }
  TComPtr<qrv::IProcessor> Read(Integer addrID, Integer index) {
    return CallName(Address, AddressMember(index), otAddress, addrID, Clerk.Get(), {});
  }
  // Assigns a member: the value travels in the frame's result.
  void Write(Integer addrID, Integer index, const TArg& value) {
    // The value's kind picks the result slot: a text first, then a key, and otherwise the integer.
    // The object's key goes in through SetObj, since SetResult gets no address key as an argument.
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
    frame->SetObj(qrv::AsPointer(addrID));
    if (value.Text)
      frame->GetStrResult()->Assign(AnsiString(value.Text));
    else if (value.Key)
      frame->SetPtrResult(qrv::AsPointer(*value.Key));
    else
      frame->SetIntResult(value.Int);
    NamesOf(Address)->SetResult(frame.Get(), AddressMember(index), otAddress, 0);
  }
  // Keys travel through the frame as pointers, so the tests turn them back with AsKey before
  // comparing.
  static Integer Key(qrv::IProcessor* frame) { return qrv::AsKey(frame->GetPtrResult()); }
  static Integer KeyParam(qrv::IProcessor* frame, Integer index) { return qrv::AsKey(frame->GetPtrParam(index)); }

  TComPtr<TFakeKladr> Fake{plat::Construct<TFakeKladr>()};
  TComPtr<TSession> Clerk;
  TAnswer Client;
  AnsiString Shown;
};

TEST_F(AddressScriptTest, ConstantsAndDeclarations) {
  // The pairs are joined in mapping order, so moving a constant breaks this test even when its
  // value stays the same.
  AnsiString constants;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(NamesOf(Address).Get()))
    constants += constant.Name + "=" + constant.Value + ":" + std::to_string(constant.Type) + " ";
  EXPECT_EQ("Уровень_Страна=5005:1 Уровень_Регион=5006:1 Уровень_Район=5007:1 Уровень_Город=5001:1 "
            "Уровень_НаселенныйПункт=5010:1 Уровень_Улица=5000:1 ",
            constants);

  // MapNames does two jobs: it returns the parameters in declaration order and fills tables, which
  // the row comparison below reads.
  configtest::TScriptNameTables tables;
  const AnsiString params = MapNames(Address, tables);
  EXPECT_EQ("Старый:2060 Новый:2060 Адрес:2060 Адрес:2060 УровеньОбъекта:1 Исходный:1 Конечный:1 Адрес:2060 "
            "Адрес:2060 Дом:3 Корпус:3 Квартира:3 ПочтовыйИндекс:3 [ПолныйАдрес = нет]:1 Страна:1 Регион:1 Район:1 "
            "Город:1 НаселенныйПункт:1 Улица:1 ",
            params);
  // A row is owner type, index, access and value type. "Дом" is 2060|7|rw|3, so the tests reach it
  // with Read(id, 7); functions have owner 0. The map sorts by name, so the order of the
  // declarations does not matter here.
  const std::map<AnsiString, AnsiString> expected = {
      {"СоздатьАдрес", "0|101|ro|2060"},
      {"КопироватьАдрес", "0|102|ro|0"},
      {"ПроверитьАдресПоКладру", "0|10|ro|3"},
      {"СинхронизироватьАдресПоКладру", "0|11|ro|0"},
      {"ПереименоватьОбъект", "0|12|ro|0"},
      {"УдалитьАдрес", "0|13|ro|0"},
      {"РедактироватьАдрес", "0|14|ro|1"},
      {"НачатьИзменениеАдресов", "0|16|ro|0"},
      {"ЗакончитьИзменениеАдресов", "0|17|ro|0"},
      {"СоздатьОбщийАдресПоКодам", "0|18|ro|2060"},
      {"Текст", "2060|2061|ro|3"},
      {"Страна", "2060|1|rw|5005"},
      {"Регион", "2060|2|rw|5006"},
      {"Район", "2060|3|rw|5007"},
      {"НаселенныйПункт", "2060|4|rw|5010"},
      {"Город", "2060|5|rw|5001"},
      {"Улица", "2060|6|rw|5000"},
      {"Дом", "2060|7|rw|3"},
      {"Корпус", "2060|8|rw|3"},
      {"Квартира", "2060|9|rw|3"},
      {"Классификация", "2060|10|rw|3"},
      {"Индекс", "2060|11|rw|3"},
      {"КодНО", "2060|12|rw|3"},
      {"Телефон", "2060|13|rw|3"},
      {"ЭлАдрес", "2060|14|rw|3"},
      {"IsShared", "2060|15|rw|1"},
      {"ОКАТО", "2060|17|rw|3"},
      {"ДатаРегистрации", "2060|18|rw|2400"},
      {"Офис", "2060|19|rw|3"},
  };
  EXPECT_EQ(expected, tables.MemberRows());
}

TEST_F(AddressScriptTest, Functions) {
  const Integer made = Key(Call(101, {}).Get());
  ASSERT_GT(made, 0);
  EXPECT_TRUE(Address->AddressExists(made));
  Address->CheckValue(made, "House", "3");

  // A copy is always a new record, whatever the second argument names.
  const Integer other = Address->CheckValue(0, "FlatNo", "9");
  // The second argument is tried as none, an existing address and a key that names nothing. The
  // new key comes back in that same parameter.
  for (Integer given : {0, other, 999}) {
    TComPtr<qrv::IProcessor> copy = Call(102, {{.Key = made}, {.Key = given}});
    const Integer copied = KeyParam(copy.Get(), 1);
    // An untouched 999 would also pass this comparison; the text check on the next line rules it
    // out, because a missing address has an empty text.
    EXPECT_GT(copied, other) << given;
    EXPECT_EQ("д.3", Address->AddressText(copied)) << given;
  }
  EXPECT_EQ("кв.9", Address->AddressText(other)) << "the address named for the copy is not filled";
  EXPECT_EQ(0, KeyParam(Call(102, {{.Key = 12345}, {.Key = 0}}).Get(), 1)) << "no source, no copy";

  const Integer city = Place("Города", "Одинцово");
  const Integer street = Place("Улицы", "Ленина");
  // The arguments follow the declared order: country, region, district, city, settlement, street.
  // The city is therefore fourth and the street sixth, and they go as integers, not as keys.
  const Integer shared = Key(Call(18, {{.Int = 0}, {.Int = 0}, {.Int = 0}, {.Int = city}, {.Int = 0}, {.Int = street}}).Get());
  EXPECT_GT(shared, 0);
  EXPECT_EQ(shared, Key(Call(18, {{.Int = 0}, {.Int = 0}, {.Int = 0}, {.Int = city}, {.Int = 0}, {.Int = street}}).Get()));
  EXPECT_EQ("Ленина", Address->GetAddressValue(shared, "Street"));
  EXPECT_EQ("1", Address->GetAddressValue(shared, "IsShared"));

  // The functions kept for the classifier change nothing.
  const Integer rows = RowCount();
  const AnsiString before = Columns(made);
  EXPECT_EQ("", Text(Call(10, {{.Key = made}}).Get()));
  Call(11, {{.Key = made}});
  Call(12, {{.Int = 5001}, {.Int = city}, {.Int = 0}});
  Call(16, {});
  Call(17, {});
  EXPECT_EQ(rows, RowCount());
  EXPECT_EQ(before, Columns(made));

  Call(13, {{.Key = made}});
  EXPECT_FALSE(Address->AddressExists(made));
  EXPECT_EQ(rows - 1, RowCount());
}

TEST_F(AddressScriptTest, TheClientsAddressDialog) {
  const Integer id = Address->CheckValue(Address->CheckValue(0, "House", "1"), "FlatNo", "2");
  const AnsiString before = Columns(id);
  // The caption is built from the stored address, д.1, кв.2, while the fields carry the script's 5
  // and к1. Parameter 0 is the address, then come house, building, flat, post index and the full
  // address flag.
  TComPtr<qrv::IProcessor> edit = Call(14, {{.Key = id}, {"5"}, {"к1"}, {""}, {"143001"}, {.Int = 1}});
  EXPECT_EQ(1, edit->GetIntResult());
  EXPECT_EQ("address~SelectAddress ID=" + std::to_string(id) +
                " Caption=д.1, кв.2 DialogView=1 Full=1 House=5 BulkNo=к1 PostIndex=143001 BulkType=Корпус",
            Shown)
      << "the script's texts in place of the stored ones";
  EXPECT_EQ(id, KeyParam(edit.Get(), 0));
  const char* const back[] = {"7", "2", "15", "143000"};
  // Parameter 0 holds the address key, so answer i lands in parameter i + 1: the script's "5"
  // becomes "7" and "к1" becomes "2".
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(back[i], edit->GetStrParam(i + 1)->AsAnsiString()) << i;
  EXPECT_EQ(before, Columns(id)) << "the dialog writes no address";

  // Two ways to refuse, one with a reply that does not confirm and one with no reply; both must
  // give 0 and leave the arguments as they were.
  for (const TAnswer& answer : {TAnswer{true, false, ""}, TAnswer{false, true, ""}}) {
    Client = answer;
    TComPtr<qrv::IProcessor> refused = Call(14, {{.Key = id}, {"5"}, {""}, {""}, {""}});
    EXPECT_EQ(0, refused->GetIntResult());
    EXPECT_EQ("5", refused->GetStrParam(1)->AsAnsiString()) << "the arguments kept";
    EXPECT_NE(AnsiString::npos, Shown.find(" Full=0")) << "the full address off by default";
  }
}

TEST_F(AddressScriptTest, MembersByTheirTypes) {
  const Integer street = Place("Улицы", "Ленина", "ул");
  const Integer id = Address->CreateAddress();
  EXPECT_EQ("", Text(Read(id, TextMember).Get())) << "an address with nothing set";

  // Each write uses the kind its member is declared with: the street and the date go as keys, the
  // texts as text and IsShared as an integer.
  Write(id, 6, {.Key = street});
  Write(id, 7, {"12"});
  Write(id, 13, {"+7 495 000"});
  Write(id, 15, {.Int = 1});
  const Integer day = 45000;
  Write(id, 18, {.Key = day});
  // The write is made without an error and has no effect; the text read below is still composed
  // from the street and the house.
  Write(id, TextMember, {"текст"});
  EXPECT_EQ(street, Key(Read(id, 6).Get()));
  EXPECT_EQ("12", Text(Read(id, 7).Get()));
  EXPECT_EQ("+7 495 000", Text(Read(id, 13).Get()));
  EXPECT_EQ(1, Read(id, 15)->GetIntResult());
  EXPECT_EQ(day, Key(Read(id, 18).Get()));
  EXPECT_EQ("ул. Ленина, д.12", Text(Read(id, TextMember).Get())) << "the text is read-only";
  Write(id, 7, {""});
  EXPECT_EQ("12", Text(Read(id, 7).Get())) << "an empty text changes nothing";

  // An address that does not exist: nothing read, nothing made.
  const Integer rows = RowCount();
  // CheckValue makes an address when given 0, so the unchanged row count shows that assigning a
  // script member does not.
  for (Integer missing : {0, 9999}) {
    Write(missing, 7, {"5"});
    Write(missing, 6, {.Key = street});
    Write(missing, 15, {.Int = 1});
    EXPECT_EQ(0, Key(Read(missing, 6).Get()));
    EXPECT_EQ(0, Read(missing, 15)->GetIntResult());
    EXPECT_EQ("", Text(Read(missing, 7).Get()));
  }
  EXPECT_EQ(rows, RowCount());
  // Index 77 is not declared, and reading it leaves both the integer and the text result empty.
  TComPtr<qrv::IProcessor> other = Read(id, 77);
  EXPECT_EQ(0, other->GetIntResult());
  EXPECT_EQ("", Text(other.Get()));
}

TEST_F(AddressScriptTest, AWatchRunsNothingWithEffects) {
  const Integer id = Address->CheckValue(0, "House", "1");
  const Integer rows = RowCount();
  // One argument list serves six functions; it is long enough for the dialog, which takes six
  // parameters.
  for (Integer index : {10, 13, 14, 18, 101, 102}) {
    TComPtr<qrv::IProcessor> frame = Call<TWatch>(index, {{.Key = id}, {.Key = 0}, {""}, {""}, {""}, {.Int = 0}});
    // The cast holds because Call<TWatch> built this frame. Exactly 1 is expected, so a function
    // that disabled the watch twice would fail too.
    EXPECT_EQ(1, static_cast<TWatch*>(frame.Get())->Disabled) << index;
  }
  EXPECT_EQ(rows, RowCount());
  EXPECT_TRUE(Address->AddressExists(id));
  EXPECT_EQ("", Shown) << "no dialog";
  TComPtr<qrv::IProcessor> none = Call<TWatch>(16, {});
  EXPECT_EQ(0, static_cast<TWatch*>(none.Get())->Disabled) << "a function without effects is evaluated";
}

}  // namespace
