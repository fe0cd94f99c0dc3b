// Building a dialog from a parameter map, item events run as stored
// programs, and the dialog made ready and copied into a client's reply.
#include "DateUtils.h"
#include "ParamBuildFixture.h"
#include "ParamServicesX.h"
#include "RegistryInf.h"
#include "mABLLib.h"

#include <functional>
#include <set>

namespace {

using namespace dialogtest;
using plat::TVariant;

using ParamDialogBuild = TParamBuildFixture;

// Appends a named value to the node it gets, so a test sees that it ran
// and on which node.
AnsiString MarkProgram(const char* mark) {
  // The text added has the form name=value, which the node keeps as a named value. After
  // MarkProgram("MapReady=1") has run, GetValue("MapReady") on its node gives "1".
  return AnsiString("П(О: Список): целое; начало О.Добавить('") + mark + "', 0); П := 1; конец";
}

// Answers the default the exchanger gives and the check state it tells;
// keeps the short names it was asked about. "Как есть" is accepted with
// the value it came with.
class TDefaultsExchanger : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamExchanger> {
 public:
  // -1 says that the exchanger has no check state to give; the item then gets no CheckState at
  // all.
  Integer CheckState = -1;
  std::vector<AnsiString> Asked;
  WordBool CheckDefaultValue(qrv::IParamProperty* prop, Integer& value) override {
    // Noted before any answer, so items without a default are listed too.
    Asked.push_back(prop->GetShortName());
    // Accepted without touching value, which lets a test see what the caller does with a number
    // that came back unchanged.
    if (prop->GetShortName() == "Как есть") return plat::WordTrue;
    if (prop->GetShortName() != "Склад") return plat::WordFalse;
    value = 7;
    return plat::WordTrue;
  }
  Integer GetCheckState(qrv::IParamProperty*) override { return CheckState; }
};

TEST_F(ParamDialogBuild, ItemsComeFromTheMapWithTheirValueLists) {
  Settings->Items = {
      {{"ID", "1"}, {"ShortName", "Товар"}, {"InitialValue", "2"}, {"EditStyle", "1"}},
      {{"ID", "2"}, {"ShortName", "Вид"}, {"OnDropDown", "-5"}},
      {{"ID", "3"}, {"ShortName", "Склад"}, {"Value", "задан"}, {"EditStyle", "1"}, {"InitialValue", "1"}},
  };
  // Two entries share the object 2, so the test can tell which text is taken for InitialValue 2:
  // the later one. The list of item 2 is there to show that it is not fetched, because that item
  // has an OnDropDown handler.
  Settings->Lists[1] = {{"Болт", 1}, {"Гайка", 2}, {"Шайба", 2}};
  Settings->Lists[2] = {{"не нужен", 1}};
  Settings->Lists[3] = {{"Главный", 1}};
  TComPtr<TDefaultsExchanger> exchanger(plat::Construct<TDefaultsExchanger>());
  // Both rounds use the same exchanger and settings, so what they noted adds up over the two. That
  // is why the last checks expect the names and the list numbers twice.
  for (Integer check : {-1, 1}) {
    SCOPED_TRACE(check);
    exchanger->CheckState = check;
    // Empties the dialog, so that the count of three in the second round is not six.
    ClearParamDialog(&Dialog);
    PrepareParamDialog(Context.get(), &Dialog, 42, 0, 0, exchanger.Get());
    EXPECT_EQ("Отчёты\\Склад", Dialog.GetValue("Title"));
    EXPECT_EQ(42, Dialog.GetIntVal("ParamMapID"));
    ASSERT_EQ(3, GetParamItemCount(&Dialog));
    TXMLNodes* goods = GetParamItem(&Dialog, 0);
    EXPECT_EQ(2, goods->GetIntVal("ObjRef"));
    EXPECT_EQ("Шайба", goods->GetValue("Value")) << "the last entry of the item's object";
    TXMLNodes* values = goods->NodeByName("Values");
    ASSERT_NE(nullptr, values);
    ASSERT_EQ(3, values->Count());
    EXPECT_EQ("Гайка", values->Get(1));
    EXPECT_EQ(2, values->GetObjectValue(1));
    EXPECT_EQ(nullptr, GetParamItem(&Dialog, 1)->NodeByName("Values")) << "the item fills its own list";
    TXMLNodes* store = GetParamItem(&Dialog, 2);
    EXPECT_EQ("задан", store->GetValue("Value")) << "a value of its own stays";
    // The item came with InitialValue 1, which the exchanger's 7 replaces; its own text "задан"
    // stays even so.
    EXPECT_EQ(7, store->GetIntVal("ObjRef")) << "the exchanger's default";
    EXPECT_EQ(check == -1 ? "" : "1", store->GetValue("CheckState"));
  }
  EXPECT_EQ((std::vector<AnsiString>{"Товар", "Вид", "Склад", "Товар", "Вид", "Склад"}), exchanger->Asked);
  EXPECT_EQ((std::vector<Integer>{1, 3, 1, 3}), Settings->ListsAsked);
}

TEST_F(ParamDialogBuild, AWideReferenceTheExchangerKeepsStaysWhole) {
  // 4294967301, which does not fit the exchanger's 32-bit value: passed through it and written
  // back, it would become 5. An accepted but unchanged value must therefore leave the item's own
  // number alone.
  const plat::Int64 wide = (plat::Int64(1) << 32) + 5;
  Settings->Items = {
      {{"ID", "1"}, {"ShortName", "Как есть"}, {"InitialValue", std::to_string(wide)}},
      {{"ID", "2"}, {"ShortName", "Склад"}, {"InitialValue", std::to_string(wide)}},
  };
  TComPtr<TDefaultsExchanger> exchanger(plat::Construct<TDefaultsExchanger>());
  exchanger->CheckState = 1;
  PrepareParamDialog(Context.get(), &Dialog, 42, 0, 0, exchanger.Get());
  ASSERT_EQ(2, GetParamItemCount(&Dialog));
  EXPECT_EQ(wide, GetParamItem(&Dialog, 0)->GetIntVal("ObjRef")) << "not cut to 32 bits";
  EXPECT_EQ(1, GetParamItem(&Dialog, 0)->GetIntVal("CheckState")) << "the check state is taken all the same";
  EXPECT_EQ(7, GetParamItem(&Dialog, 1)->GetIntVal("ObjRef")) << "a value the exchanger set";
}

TEST_F(ParamDialogBuild, NothingIsBuiltWithoutASessionOrADialog) {
  Settings->Items = {{{"ID", "1"}}};
  // A context made without a session, as opposed to no context at all in the next call.
  qrv::TSessionContext sessionless;
  PrepareParamDialog(&sessionless, &Dialog, 42, 0, 0, nullptr);
  PrepareParamDialog(nullptr, &Dialog, 42, 0, 0, nullptr);
  PrepareParamDialog(Context.get(), nullptr, 42, 0, 0, nullptr);
  EXPECT_EQ(0, GetParamItemCount(&Dialog));
  EXPECT_EQ("Отчёт", Dialog.GetValue("Title"));
  // The map was not even asked, so the check comes before any work and the dialog keeps its title.
  EXPECT_TRUE(Settings->ColumnFlags.empty());
}

TEST_F(ParamDialogBuild, StartUpProgramsGetTheirItemAndTheMapsProgramTheDialog) {
  const Integer item = AddProgram("Пункт", MarkProgram("ItemReady=1"));
  const Integer map = AddProgram("Карта", MarkProgram("MapReady=1"));
  ASSERT_GE(item, FirstDeferredInitProgram) << "stored programs are numbered from 100 on";
  // A negative number names the program; a positive one from 100 on is
  // left for later.
  const Integer numbers[] = {-item, item, 0};
  for (Integer number : numbers) Settings->Items.push_back({{"OnInitialize", std::to_string(number)}});
  // The map's own program is given as a positive number and still runs during the build, with the
  // dialog as its node. The putting off concerns the items' programs.
  Settings->InitProgram = map;
  PrepareParamDialog(Context.get(), &Dialog, 42, 0, 0, nullptr);
  ASSERT_EQ(3, GetParamItemCount(&Dialog));
  EXPECT_EQ("1", GetParamItem(&Dialog, 0)->GetValue("ItemReady"));
  EXPECT_EQ("", GetParamItem(&Dialog, 1)->GetValue("ItemReady"));
  EXPECT_EQ("", GetParamItem(&Dialog, 2)->GetValue("ItemReady"));
  EXPECT_EQ("1", Dialog.GetValue("MapReady"));
  EXPECT_FALSE(Runner->ObjectRegistry()->Contains(&Dialog)) << "lent to the run only";
}

TEST_F(ParamDialogBuild, AHandlerRunsWithoutItsOwnAttribute) {
  // The count of named values the item has while its handler runs: one
  // fewer than afterwards, when the handler is back.
  const Integer count = AddProgram("Счёт", "П(О: Список): целое; начало П := О.Количество; конец");
  const Integer failing = AddProgram("Сбой", "П(О: Список): целое; начало ошибка 'сбой'; конец");
  const Integer withData =
      AddProgram("С данными", "П(О: Список; Д: Список; Е: целое): целое; начало Д.Добавить('x', Е); П := Е + 1; конец");
  TXMLNodes* item = AddItem("Товар");
  for (Integer handler : {-count, count}) {
    SCOPED_TRACE(handler);
    item->SetIntVal("OnChange", handler);
    // Counted with the handler already set. During the run the handler is taken off the item, so
    // the program sees one value fewer, and the check after the run shows it back with its number
    // and sign.
    const Integer before = item->Count();
    TVariant result;
    ExecParamEvent(result, Context.get(), "OnChange", item, nullptr, -1);
    EXPECT_EQ(before - 1, result.AsInteger()) << "a positive number without a waiting script is a program";
    EXPECT_EQ(handler, item->GetIntVal("OnChange"));
  }

  item->SetIntVal("OnEdit", -failing);
  TVariant result = 5;
  // The program's error passes through to the caller, but the handler must be restored on that way
  // out too, or the item would lose its event after one failure.
  EXPECT_THROW(ExecParamEvent(result, Context.get(), "OnEdit", item, nullptr, 0), plat::Exception);
  EXPECT_EQ(-failing, item->GetIntVal("OnEdit")) << "back after a failure too";

  TXMLNodes list("list");
  item->SetIntVal("OnDropDown", -withData);
  // The program gets the item, the list and the number: it adds an entry with 41 as its object and
  // answers 41 + 1 = 42.
  ExecParamEvent(result, Context.get(), "OnDropDown", item, &list, 41);
  EXPECT_EQ(42, result.AsInteger());
  ASSERT_EQ(1, list.Count());
  EXPECT_EQ(41, list.GetObjectValue(0));

  for (const char* none : {"OnCloseUpList", "Name"}) {
    // The result is preset, so the check shows that it is emptied when there is nothing to run:
    // one attribute is missing, the other holds a text and no number.
    result = 5;
    ExecParamEvent(result, Context.get(), none, item, nullptr, 0);
    EXPECT_TRUE(result.IsEmpty()) << none;
  }
  // No run may leave its processor behind, the failed one included.
  EXPECT_EQ(nullptr, Runner->TopProcessor());
}

TEST_F(ParamDialogBuild, AHandlerFreeingItsOwnItemGetsNothingPutBack) {
  // The program calls member 1 of the test's object, which lets C++ code given by each case run in
  // the middle of the handler.
  const Integer call = AddProgram("Убрать", "П(О: Список): целое; начало П := Вызвать(1); конец");
  struct TCase {
    const char* Name;
    std::function<void(TXMLNodes*)> Freeing;
    Integer ItemsLeft;
  };
  // Clearing the dialog frees the branch above the item as well.
  const TCase cases[] = {
      {"the dialog cleared", [this](TXMLNodes*) { ClearParamDialog(&Dialog); }, 0},
      {"the item freed", [](TXMLNodes* item) { plat::Free(item); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMLNodes* item = AddItem("Товар");
    TXMLNodes* kept = AddItem("Склад");
    item->SetIntVal("OnChange", -call);
    // Frees the very item whose handler is running. The code that started the handler must notice
    // this before it puts the attribute back, or it would write to freed memory. The pointer item
    // is not to be used after the run either.
    Members->Members[1] = [item, &c](qrv::IProcessor*) { c.Freeing(item); };
    TVariant result;
    ExecParamEvent(result, Context.get(), "OnChange", item, nullptr, -1);
    ASSERT_EQ(c.ItemsLeft, GetParamItemCount(&Dialog));
    // The neighbour moves up to the first place, which shows that just the one item went.
    if (c.ItemsLeft > 0) EXPECT_EQ(kept, GetParamItem(&Dialog, 0));
    ClearParamDialog(&Dialog);
  }
}

TEST_F(ParamDialogBuild, AWaitingScriptIsNeededForARoutine) {
  const Integer count = AddProgram("Счёт", "П(О: Список): целое; начало П := О.Количество; конец");
  TXMLNodes* item = AddItem("Товар");
  // With true the number stands for a routine of the script that showed the dialog, with false for
  // a stored program. Here a stored program with that very number exists, so a mix-up would show
  // as a result.
  SetParamEventHandler(item, "OnChange", count, true);
  // Entries of a script that is gone: no live processor behind them.
  TXMLNodes* processor = Dialog.NodeByName("Processor", true);
  processor->SetFlags(qrv::xfTransient);
  TXMLNodes gone("gone");
  processor->AddObjectValue("$Proc", reinterpret_cast<NativeInt>(&gone));
  processor->AddObjectValue("$Code", reinterpret_cast<NativeInt>(&gone));
  // The number is a routine of that script, which runs nowhere now: not as
  // the stored program that happens to have the same number either, marked
  // as waiting or not, and on a dialog no script showed neither.
  for (bool waiting : {true, false}) {
    SCOPED_TRACE(waiting);
    SetParamDialogWaiting(&Dialog, waiting);
    // Preset, so that an empty result proves the call cleared it and did not merely leave it
    // alone.
    TVariant result = 5;
    ExecParamEvent(result, Context.get(), "OnChange", item, nullptr, 0);
    // Taken back before the check, so the dialog does not stay marked as waiting.
    if (waiting) SetParamDialogWaiting(&Dialog, false);
    EXPECT_TRUE(result.IsEmpty()) << result.AsString();
  }
  // The same number set as a program's (as a parameter map sets it) runs
  // the stored program, on a dialog a script has shown as well.
  SetParamEventHandler(item, "OnChange", count, false);
  TVariant result;
  ExecParamEvent(result, Context.get(), "OnChange", item, nullptr, 0);
  // The handler is back on the item by now, so the count the program saw is one less than the
  // present one.
  EXPECT_EQ(item->Count() - 1, result.AsInteger());
  // Without this node the dialog looks like one no script has shown. A routine's number must still
  // not fall back to the stored program.
  Dialog.DeleteNode(Dialog.IndexOfNode(processor));
  SetParamEventHandler(item, "OnChange", count, true);
  result = 5;
  ExecParamEvent(result, Context.get(), "OnChange", item, nullptr, 0);
  EXPECT_TRUE(result.IsEmpty()) << result.AsString();
}

TEST_F(ParamDialogBuild, StoredValuesAreRestoredOnceWithTheirChangeHandler) {
  const Integer changed = AddProgram("Изменён", MarkProgram("Changed=1"));
  TXMLNodes* goods = AddObjectItem("Товар");
  goods->SetIntVal("OnChange", -changed);
  TXMLNodes* plain = AddItem("Примечание");
  plain->SetIntVal("OnChange", -changed);
  // Entries are kept under the item's short name with "_ref" for the object and "_text" for the
  // text; "Sample" belongs to the dialog itself.
  StoreEntry("Товар_ref", "2");
  StoreEntry("Товар_text", "старый текст");
  StoreEntry("Sample", "Летний");
  Dialog.SetBoolVal("NeedRefresh", true);

  TXMLNodes reply("Result");
  WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), true, false);
  EXPECT_EQ("1", goods->GetValue("Changed"));
  EXPECT_EQ("", plain->GetValue("Changed")) << "nothing stored for it";
  EXPECT_EQ(2, goods->GetIntVal("ObjRef"));
  // The stored text is out of date on purpose. The object's number decides, and the text is taken
  // anew from the catalog's object 2.
  EXPECT_EQ("Гайка", goods->GetValue("Value")) << "the texts follow the restored object";
  EXPECT_EQ("#Гайка", goods->GetValue("EditVal"));
  EXPECT_TRUE(Dialog.HasFlag(pfUserValuesRestored));
  EXPECT_EQ("Летний", Dialog.GetValue("Sample"));
  // The flag has done its work once the dialog is written, so it is removed from the dialog
  // itself.
  EXPECT_EQ(-1, Dialog.IndexOfName("NeedRefresh"));
  // The reply takes over the dialog's content but keeps its own name.
  EXPECT_EQ("Result", reply.Name());
  TXMLNodes* items = reply.NodeByName("Items");
  ASSERT_NE(nullptr, items);
  EXPECT_EQ("Гайка", items->GetNode(0)->GetValue("Value"));
  EXPECT_EQ("ParamItems", items->GetValue("JSONType"));
  EXPECT_TRUE(items->IsGroup());

  // Wipes the mark of the first run; a second restoring would run the handler again and bring it
  // back.
  goods->SetValue("Changed", "");
  WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), true, false);
  EXPECT_EQ("", goods->GetValue("Changed")) << "stored values are applied once";
}

TEST_F(ParamDialogBuild, AHandlerRemovingAnotherItemWhileRestoring) {
  const Integer remove = AddProgram("Убрать", "П(О: Список): целое; начало П := Вызвать(1); конец");
  TXMLNodes* first = AddObjectItem("Первый");
  first->SetIntVal("OnChange", -remove);
  TXMLNodes* doomed = AddObjectItem("Второй");
  TXMLNodes* last = AddObjectItem("Третий");
  // Runs inside the first item's change handler, while the stored values are still being applied
  // to the items. The code going through them must not touch the freed second item and must still
  // reach the third.
  Members->Members[1] = [doomed](qrv::IProcessor*) { plat::Free(doomed); };
  for (const char* name : {"Первый", "Второй", "Третий"}) {
    StoreEntry(AnsiString(name) + "_ref", "1");
    StoreEntry(AnsiString(name) + "_text", "сохранённый");
  }
  TXMLNodes reply("Result");
  WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), true, false);
  ASSERT_EQ(2, GetParamItemCount(&Dialog));
  for (TXMLNodes* item : {first, last}) {
    // Both items left have their stored object, the one whose handler did the removing included,
    // and the reply below lists just these two.
    EXPECT_EQ(1, item->GetIntVal("ObjRef"));
    EXPECT_EQ("Болт", item->GetValue("Value")) << "refreshed from the object";
  }
  EXPECT_EQ(2, reply.NodeByName("Items")->NodeCount());
}

TEST_F(ParamDialogBuild, ItemsAreMadeReadyForTheClient) {
  TXMLNodes* date = AddItem("Дата");
  date->SetIntVal("EditStyle", psDate);
  const Integer march5 = qrv::TextToIntDate("05.03.2024");
  // The item holds a date as a number and no text; the text shown is worked out from it when the
  // dialog is written.
  date->SetIntVal("ObjRef", march5);
  TXMLNodes* runner = AddItem("Программа");
  runner->SetValue("CLSID", ablrunner::ABLRunnerCLSID);
  TXMLNodes* unknown = AddItem("Неизвестный");
  // A well-formed class that no module owns: the item stays without a module name, and writing
  // goes on.
  unknown->SetValue("CLSID", "{00000000-1111-2222-3333-444444444444}");
  TXMLNodes* choice = AddItem("Выбор");
  choice->SetIntVal("EditStyle", psPickOne);
  // There is a text but no object number, so the number has to be found by looking the text up in
  // the item's list, where it has the object 1.
  choice->SetValue("Value", "второй");
  for (auto [text, object] : {std::pair{"первый", 0}, std::pair{"второй", 1}})
    choice->NodeByName("Values", true)->AddObjectValue(text, object);
  TXMLNodes* yesNo = AddItem("Признак");
  yesNo->SetIntVal("DataType", 13);
  yesNo->SetIntVal("EditStyle", psReadOnly);
  yesNo->SetIntVal("ObjRef", 1);
  yesNo->SetValue("Value", "да");

  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    // Emptied so that the text is made again in this round's format; otherwise the second round
    // would find the text of the first.
    date->SetValue("Value", "");
    TXMLNodes reply("Result");
    WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), true, json);
    EXPECT_EQ(json ? "2024-03-05" : qrv::IntDateToText(march5), date->GetValue("Value"));
    EXPECT_EQ(date->GetValue("Value"), date->GetValue("EditVal"));
    EXPECT_EQ("programs", runner->GetValue("Module"));
    EXPECT_EQ("", unknown->GetValue("Module"));
    EXPECT_EQ(1, choice->GetIntVal("ObjRef")) << "the typed entry's object";
    EXPECT_EQ(1, yesNo->GetIntVal("CheckState"));
    EXPECT_EQ("", yesNo->GetValue("Value")) << "a read-only check shows no text";
  }
}

// One reference book by name.
class TBooks : public plat::TInterfaced<plat::TInterfacedObject, qrv::IBookManager> {
 public:
  class TBook : public plat::TInterfaced<plat::TInterfacedObject, qrv::IHandBook> {
   public:
    AnsiString GetCodeName(Integer) override { return {}; }
    Integer SetCodeName(const AnsiString&, qrv::IClientSession*) override { return 0; }
    // The one answer the test depends on; the other methods give neutral values to complete the
    // interface.
    Integer HandBookID() override { return 5015; }
    WordBool MatchList(qrv::IAnsiStrings*, const AnsiString&, WordBool) override { return 0; }
    Integer IDFromName(const AnsiString&) override { return 0; }
    Integer SetCodeNameWithInfo(const AnsiString&, const AnsiString&) override { return 0; }
    Integer CodeFromID(Integer) override { return 0; }
    Integer IDFromCode(Integer) override { return 0; }
    Integer GetIDInfo(Integer) override { return 0; }
    Integer SetIDInfo(Integer, Integer) override { return 0; }
    Integer SetIDCode(Integer, Integer) override { return 0; }
    Integer GetIntVal(Integer, Integer) override { return 0; }
    AnsiString GetStrVal(Integer, Integer) override { return {}; }
  };
  WordBool GetHandBook(const AnsiString& name, TComPtr<qrv::IHandBook>& book) override {
    // An unknown name answers false and leaves book as it was.
    if (name != "Должности") return plat::WordFalse;
    book = TComPtr<qrv::IHandBook>(plat::Construct<TBook>());
    return plat::WordTrue;
  }
  AnsiString GetBookName(Integer) override { return {}; }
  Integer GetBookID(const AnsiString&) override { return 0; }
};

TEST_F(ParamDialogBuild, AReferenceBookItemGetsTheBooksNumber) {
  TXMLNodes* post = AddItem("Должность");
  post->SetIntVal("DataType", 14);
  // For this data type the field holds the book's name, not a class identifier. Writing the dialog
  // asks the book manager for that name and puts the book's number, 5015, in place of 14.
  post->SetValue("CLSID", "Должности");
  TXMLNodes* other = AddItem("Звание");
  other->SetIntVal("DataType", 14);
  other->SetValue("CLSID", "Звания");
  TXMLNodes reply("Result");
  Project->Interfaces[qrv::IBookManager::IID] = TComPtr<plat::IInterface>(plat::Construct<TBooks>());
  WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), false, false);
  EXPECT_EQ(5015, post->GetIntVal("DataType"));
  const AnsiString books = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}";
  const AnsiString ident = qrv::GetModuleIdentByStrCLSID(books);
  // If no module is registered for the class, the lookup gives back the class text itself, and the
  // item is then expected to have no module name. The test so fits both set-ups.
  EXPECT_EQ(ident == books ? AnsiString() : ident, post->GetValue("Module")) << "the books module";
  EXPECT_EQ(14, other->GetIntVal("DataType")) << "a book the manager does not know";
}

// Temporary texts keep their text and take the number the real script
// library gives that text in the session; an empty one keeps its number.
TEST_F(ParamDialogBuild, TemporaryTextsTakeTheScriptLibrarysNumberForTheirText) {
  plat::TOwned<abllib::TpmABLLib> library(plat::Construct<abllib::TpmABLLib>());
  // Declared after the library, so this reference is dropped before the library is destroyed.
  const TComPtr<qrv::IABLMapper> mapper(library.get());
  library->InitItf(Project.Get());
  Project->Interfaces[qrv::IABLMapper::IID] = TComPtr<plat::IInterface>(mapper.Get());
  const TComPtr<runnertest::TRunnerSession> session = RunnerSession("sidorov");
  // The library's session data goes before the library does.
  struct TDetach {
    decltype(Project->Interfaces)& Interfaces;
    runnertest::TRunnerSession& Session;
    abllib::TpmABLLib& Library;
    // Runs also when an assertion ends the test early. The order counts: first the library can no
    // longer be found through the project, then the session's contexts go, and last the library
    // shuts down.
    ~TDetach() {
      Interfaces.erase(qrv::IABLMapper::IID);
      Session.FreeContexts();
      Library.DoneItf();
    }
  } detach{Project->Interfaces, *session.Get(), *library};
  // Declared after detach, so it is destroyed before detach frees the session's contexts.
  qrv::TSessionContext context(session.Get());
  struct TCase {
    const char* Name;
    Integer Type;
    const char* Value;
  };
  const TCase cases[] = {{"Текст", 2655, "Отчет за месяц"}, {"Заметка", 2797, "длинный текст"}, {"Пусто", 2655, ""}};
  for (const TCase& c : cases) {
    TXMLNodes* item = AddItem(c.Name);
    item->SetIntVal("DataType", c.Type);
    item->SetValue("Value", c.Value);
    // The same number for the three items: the two with a text must lose it, the empty one must
    // keep it.
    item->SetIntVal("ObjRef", 9);
  }
  TXMLNodes reply("Result");
  WriteParamDialog(&Dialog, &context, qrv::NodeInterface(&reply).Get(), true, false);
  std::set<plat::Int64> numbers;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TXMLNodes* item = FindParamItem(&Dialog, c.Name, true);
    EXPECT_EQ(c.Value, item->GetValue("Value")) << "no object text in its place";
    // The library is asked again after the writing. The same text in the same session must give
    // the same number, so this finds what the item should have received.
    const plat::Int64 expected = *c.Value ? mapper->TemporaryObject(session.Get(), c.Value) : 9;
    EXPECT_EQ(expected, item->GetIntVal("ObjRef"));
    numbers.insert(item->GetIntVal("ObjRef"));
  }
  // Two numbers from the library and the 9 of the empty item: the two texts did not share a
  // number, and neither got the 9.
  EXPECT_EQ(3u, numbers.size()) << "one number per text";
  EXPECT_EQ(0u, numbers.count(0));
}

TEST_F(ParamDialogBuild, ADialogWithoutItemsIsStillWritten) {
  Dialog.SetBoolVal("NeedRefresh", true);
  Dialog.SetBoolVal("fix", true);
  RecordParamHistory(&Dialog);  // a point to go back to
  // Frees the whole branch, so writing has to manage without an items node and not merely with an
  // empty one.
  plat::Free(Dialog.NodeByName("Items"));
  TXMLNodes reply("Answer");
  // A value from before, which has to be gone afterwards, while the reply's own name stays.
  reply.SetValue("Old", "x");
  WriteParamDialog(&Dialog, Context.get(), qrv::NodeInterface(&reply).Get(), true, false);
  EXPECT_EQ("Answer", reply.Name());
  EXPECT_EQ("Отчёт", reply.GetValue("Title"));
  EXPECT_EQ("", reply.GetValue("Old")) << "the reply is a copy of the dialog";
  // One point was recorded above, and the reply tells the client that there is something to go
  // back to.
  EXPECT_EQ(1, reply.GetIntVal("History"));
  EXPECT_EQ(-1, reply.IndexOfName("NeedRefresh"));
  // With no reply or no dialog there is nothing to write; both calls have to return quietly.
  WriteParamDialog(&Dialog, Context.get(), nullptr, true, false);
  WriteParamDialog(nullptr, Context.get(), qrv::NodeInterface(&reply).Get(), true, false);
}

}  // namespace
