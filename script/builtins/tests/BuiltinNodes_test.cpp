// Node trees as scripts use them: every stored form through buffers, files
// and texts, paths, parents and the cycles a script must not make, names
// that make children, requests to modules and to the client, and trees from
// outside that are hostile.
#include "BuiltinNodes.h"

#include "BuiltinPaths.h"
#include "PrintAnsi.h"
#include "RegistryInf.h"
#include "ScriptFilesKit.h"
#include "TreeNodeList.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace qrv::abl::test {
namespace {

class NodesTest : public ScriptFilesTest {
 protected:
  // Runs body with trees "т", "у", "в", a tree of free names "п", a buffer
  // "б", lists "с", "д" and an integer "и" declared; the text result.
  AnsiString RunNodes(const AnsiString& body) {
    // Compiles the body anew on each call, so no variable lives from one call to the next. What
    // does last is the session, its shared buffer above all, and some tests use that to hand bytes
    // from one program to another.
    Session.Compile(
        "Итог: строка;\r\nпеременные т, у, в: СтруктурныйСписок; п: ПроизвольныеУзлы; б: Буфер; с, д: Список;"
        " и: целое;\r\nначало\r\n" + body + "\r\nконец");
    TProcessor processor;
    AnsiString result;
    Session.Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
    return result;
  }
  // Turns a script error into its message; an empty text means the body ran to its end. Exceptions
  // that do not derive from plat::Exception still leave the helper and fail the test.
  AnsiString NodesError(const AnsiString& body) {
    try {
      RunNodes(body);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }
  // The session's shared buffer: the buffer scripts reach without making one.
  plat::TStream& Shared() { return *Session.Host.Context().GetSharedStream(); }
  // Rewinds before reading, because the position stays wherever the last writer or reader left it.
  // An empty stream gives an empty string without a read.
  std::string SharedBytes() {
    plat::TStream& s = Shared();
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
  }
  // Cuts the stream to nothing before writing; otherwise a shorter text would leave the tail of a
  // longer one behind it. The position ends after the last byte.
  void SetShared(const std::string& bytes) {
    plat::TStream& s = Shared();
    s.SetSize(0);
    s.SetPosition(0);
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  }
};

// A tree with attributes, content, a value, a tag and two levels below.
const char* const BuildTree =
    "т := СоздатьСтруктурныйСписок('корень'); т.КакСтрока('ключ') := 'знач'; т.Узел('а\\б', 1).Содержимое := 'текст';"
    "т.Узел('а', 0).Величина := 2.5; т.Узел('в', 1).Привязка := 7; т.Узел('в', 0).КакЦелое('н') := 42;";
// What of that tree a loaded copy "у" shows, read from its node under (or
// from "у" itself).
AnsiString ReadBack(const AnsiString& under = AnsiString()) {
  // For a full copy the program gives "текст 42 знач 2": content two levels down, a child's
  // attribute, the root's attribute and the number of children, "а" and "в". Each part can be lost
  // on its own, and the text shows which one was.
  return (under.empty() ? AnsiString("в := у;") : "в := у.Узел('" + under + "', 0);") +
         "Итог := в.Узел('а\\б', 0).Содержимое + ' ' + в.Узел('в', 0).КакСтрока('н') + ' ' + в.КакСтрока('ключ')"
         " + ' ' + ЦелоеВСтроку(в.ЧислоУзлов);";
}

// Each format is run twice. The first program saves and loads; the second only loads, from the
// bytes the first one left in the shared buffer. The tree therefore has to come back from the
// bytes and not from anything the first run kept. A name that is no format, such as "чужой", falls
// back to the braces form and loses the content as that form does.
TEST_F(NodesTest, EveryFormatOfTheTableGoesThroughABufferAndBack) {
  struct Row {
    const char* Format;
    const char* Expected;
    const char* Under;  // where the loader puts the tree
  } rows[] = {
      // The braces form keeps no content.
      {"", " 42 знач 2", ""},            {"чужой", " 42 знач 2", ""},      {"xml", "текст 42 знач 2", ""},
      {"xml-N", "текст 42 знач 2", ""},  {"xml-RL", "текст 42 знач 2", ""}, {"xml-9L", "текст 42 знач 2", ""},
      {"xml-n", "текст 42 знач 2", ""},  {"htm", "текст 42 знач 2", ""},    {"HTML", "текст 42 знач 2", ""},
      {"cfg", "текст 42 знач 2", ""},    {"drx", "текст 42 знач 2", ""},    {"raw", "текст 42 знач 2", ""},
      {"trs", "текст 42 знач 2", ""},
      // JSON carries no content: it comes back as an attribute.
      {"json", " 42 знач 2", ""},
  };
  for (const Row& r : rows) {
    // Emptied for each format, so that a save that writes nothing cannot pass on the bytes of the
    // format before.
    SetShared("");
    const AnsiString fmt = r.Format;
    EXPECT_ANSI_EQ(NodesError(AnsiString(BuildTree) + "б := ОбщийБуферОбмена; т.СохранитьУзлы(б, '" + fmt +
                              "'); у := СоздатьСтруктурныйСписок(''); у.ЗагрузитьУзлы(б, '" + fmt + "');" +
                              ReadBack(r.Under)),
                   "")
        << fmt;
    EXPECT_ANSI_EQ(RunNodes(AnsiString(BuildTree) + "б := ОбщийБуферОбмена; у := СоздатьСтруктурныйСписок('');"
                            "у.ЗагрузитьУзлы(б, '" + fmt + "');" + ReadBack(r.Under)),
                   r.Expected)
        << fmt;
  }
  // Without content, the tree read back from "json" is the tree saved, in
  // the reading node itself: attributes, children, data and the order.
  SetShared("");
  // The tree first saves itself as XML into its own data stream, which gives the node binary data
  // to carry through JSON. Children are added after that, so the data and the tree differ. Both
  // JSON texts are returned in one string with a bar between them.
  const AnsiString both = RunNodes(
      "т := СоздатьСтруктурныйСписок('к'); т.КакСтрока('ключ') := 'знач'; т.СохранитьУзлы(т.Буфер, 'xml');"
      " т.Узел('а\\б', 1).КакЦелое('н') := 4; т.Узел('в', 1); т.Узел('а', 0).КакСтрока('x') := 'y z';"
      " б := ОбщийБуферОбмена; т.СохранитьУзлы(б, 'json'); у := СоздатьСтруктурныйСписок(''); у.ЗагрузитьУзлы(б, 'json');"
      " Итог := т.JSONТекст + '|' + у.JSONТекст;");
  const size_t bar = both.find('|');
  // Without this stop a missing bar would make bar + 1 wrap to 0, and the comparison below would
  // set the whole text against itself.
  ASSERT_NE(bar, AnsiString::npos);
  EXPECT_ANSI_EQ(both.substr(bar + 1), both.substr(0, bar));
  // Equal texts alone could mean that the data was dropped on both sides; this shows that it was
  // written at all.
  EXPECT_NE(both.find("RCDATA"), AnsiString::npos) << both;
}

// A node's own data stream given as the buffer: the load frees or clears
// what it reads, the save grows what it copies from.
TEST_F(NodesTest, ANodesOwnStreamAsTheBufferOfItsTree) {
  const AnsiString tree = "т := СоздатьСтруктурныйСписок('к'); т.Узел('а', 1).Содержимое := 'x';";
  // The third row is the widest. The shared buffer holds 3 + 993 + 4 = 1000 bytes and is copied
  // into the tree's own stream; the raw save then writes over that stream while it is also part of
  // what is saved. The copy must still show a stream of 1000 bytes, which read as XML gives the
  // element "d" with 993 characters.
  struct Row {
    const char* What;
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"xml read from a child's stream the load frees",
       "т.СохранитьУзлы(т.Узлы(0).Буфер, 'xml'); т.ЗагрузитьУзлы(т.Узлы(0).Буфер, 'xml');"
       " Итог := т.Узел('к\\а', 0).Содержимое + ЦелоеВСтроку(т.ЧислоУзлов);",
       "x1"},
      {"raw read from the tree's stream the load clears",
       "т.СохранитьУзлы(т.Буфер, 'raw'); т.Узел('б', 1); т.ЗагрузитьУзлы(т.Буфер, 'raw');"
       " Итог := т.Узел('а', 0).Содержимое + т.Узел('б', 0).Имя + ЦелоеВСтроку(т.ЧислоУзлов);",
       "x1"},
      {"raw written over the tree's stream it copies",
       "т.Буфер := ОбщийБуферОбмена; т.СохранитьУзлы(т.Буфер, 'raw'); у := СоздатьСтруктурныйСписок('');"
       " у.ЗагрузитьУзлы(т.Буфер, 'raw'); в := СоздатьСтруктурныйСписок(''); в.ЗагрузитьУзлы(у.Буфер, 'xml');"
       " Итог := у.Узел('а', 0).Содержимое + ЦелоеВСтроку(у.Буфер.Размер) + ' ' + в.Имя"
       " + ЦелоеВСтроку(Длина(в.Содержимое));",
       "x1000 d993"},
  };
  for (const Row& r : rows) {
    // Filled again for each row, and long enough that a save over the same stream has to cope with
    // a source of real size rather than a few bytes.
    SetShared("<d>" + std::string(993, 'z') + "</d>");
    EXPECT_ANSI_EQ(NodesError(tree + r.Body), "") << r.What;
    EXPECT_ANSI_EQ(RunNodes(tree + r.Body), r.Expected) << r.What;
  }
}

TEST_F(NodesTest, LayoutOptionsShapeTheXMLWriterAndTxtIsADumpOnly) {
  // The letters after the dash are case-sensitive: "xml-N" writes one line, while "xml-n" is laid
  // out like plain "xml" with CRLF. "xml-9L" gives tabs and bare LF. The four flags say what must
  // be found in the bytes.
  struct Row {
    const char* Format;
    bool CRLF, LFOnly, Tabs, Breaks;
  } rows[] = {
      {"xml", true, false, false, true},   {"xml-N", false, false, false, false},
      {"xml-RL", true, false, false, true}, {"xml-9L", false, true, true, true},
      {"xml-n", true, false, false, true},
  };
  for (const Row& r : rows) {
    SetShared("");
    RunNodes(AnsiString(BuildTree) + "т.СохранитьУзлы(ОбщийБуферОбмена, '" + r.Format + "');");
    const std::string bytes = SharedBytes();
    // An element that holds only text stays on one line in all the layouts; a line break or an
    // indent inside it would become part of the content on reading.
    EXPECT_NE(bytes.find("<б>текст</б>"), std::string::npos) << r.Format << ": " << bytes;
    EXPECT_EQ(bytes.find("\r\n") != std::string::npos, r.CRLF) << r.Format;
    // LF alone means that no CR occurs anywhere in the bytes, so one stray CRLF is enough to fail
    // the row.
    EXPECT_EQ(bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos, r.LFOnly) << r.Format;
    EXPECT_EQ(bytes.find('\t') != std::string::npos, r.Tabs) << r.Format;
    EXPECT_EQ(bytes.find('\n') != std::string::npos, r.Breaks) << r.Format;
  }
  // The text dump is written but read as the braces form: nothing of it
  // comes back as the tree.
  SetShared("");
  EXPECT_ANSI_EQ(NodesError(AnsiString(BuildTree) + "т.СохранитьУзлы(ОбщийБуферОбмена, 'txt');"), "");
  EXPECT_NE(SharedBytes().find("знач"), std::string::npos);
}

TEST_F(NodesTest, FilesFollowTheirExtensionThroughTheResolver) {
  for (const char* name : {"a.xml", "a.htm", "a.html", "a.txt", "a.trs", "a.raw", "a.cfg", "a.config", "a.drx",
                           "a.json", "sub/a.dat"}) {
    const AnsiString file = name;
    // These two files come back without content: JSON returns it as an attribute, and an extension
    // that is not known, ".dat", is written in the braces form.
    const bool json = file == "a.json", braces = file == "sub/a.dat";
    const AnsiString text = RunNodes(AnsiString(BuildTree) + "т.СохранитьУзлыВФайл('" + file +
                                     "'); у := СоздатьСтруктурныйСписок(''); у.ЗагрузитьУзлыИзФайла('" + file + "');" +
                                     ReadBack());
    // A relative name is resolved under "cfg", so the file is looked for there and not in the
    // working folder.
    EXPECT_TRUE(Exists("cfg/" + std::string(name))) << name;
    // The text dump is written but is not a form the loader reads back as the tree, so for it only
    // the existence of the file and an untroubled run are asked.
    if (file != "a.txt") {
      EXPECT_ANSI_EQ(text, braces || json ? " 42 знач 2" : "текст 42 знач 2") << name;
    }
  }
  EXPECT_NE(Read("cfg/a.htm").find("<б>"), std::string::npos);
  // The three extensions are names for one format: the same tree must give the same bytes.
  EXPECT_EQ(Read("cfg/a.cfg"), Read("cfg/a.drx"));
  EXPECT_EQ(Read("cfg/a.cfg"), Read("cfg/a.config"));
  EXPECT_NE(Read("cfg/a.txt").find("знач"), std::string::npos);

  // Both directions go through the same check of permitted folders: a save that climbs out with
  // ".." is refused, and so is a load of "out/secret.txt", whose name has no ".." in it.
  EXPECT_NE(NodesError(AnsiString(BuildTree) + "т.СохранитьУзлыВФайл('../outside/secret.txt');")
                .find("вне разрешённых"),
            AnsiString::npos);
  EXPECT_NE(NodesError("т := СоздатьСтруктурныйСписок(''); т.ЗагрузитьУзлыИзФайла('out/secret.txt');")
                .find("вне разрешённых"),
            AnsiString::npos);
  ExpectSentinel();
  Project().Settings[ScriptFileLimitSetting] = "1";
  // With the limit set to "1", a text one character longer than 1024 * 1024 plus its tags must be
  // refused. The setting stays in force for the rest of the test, which is why this step comes
  // last.
  Put("cfg/big.xml", "<a>" + std::string(1024 * 1024 + 1, 'x') + "</a>");
  EXPECT_NE(NodesError("т := СоздатьСтруктурныйСписок(''); т.ЗагрузитьУзлыИзФайла('big.xml'); Итог := т.XMLТекст;")
                .find("больше допустимых"),
            AnsiString::npos);
}

TEST_F(NodesTest, TextsPathsParentsAndAttributes) {
  // Some results traced. "бак[]к3б\в": parents 0, 1 and 2 are б, а and к, nothing lies above the
  // root, the level is 3, and the path from "а" is "б\в". "б12-120": child 1, its index 1, "В"
  // found at 2 regardless of case, no child 9, -1 for an unknown name, 2 children after one real
  // deletion and one ignored, 0 after clearing.
  struct Row {
    const char* What;
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"a path makes every missing node, or finds nothing",
       "т := СоздатьСтруктурныйСписок(''); у := т.Узел('а\\б', 1); Итог := у.Путь + ' ' + т.Узел('а\\х', 0).Имя + '|'"
       " + т.Узел('а\\б', 0).Имя(1) + ' ' + ЦелоеВСтроку(т.Узел('а', 0).ЧислоУзлов);",
       "а\\б |а\\б 1"},
      {"parents by level, none above the root",
       "т := СоздатьСтруктурныйСписок('к'); у := т.Узел('а\\б\\в', 1); Итог := у.Родитель(0).Имя + у.Родитель(1).Имя"
       " + у.Родитель(2).Имя + '[' + у.Родитель(3).Имя + т.Родитель(0).Имя + у.Родитель(1000000000000).Имя + ']'"
       " + у.Корень.Имя + ЦелоеВСтроку(у.Уровень) + у.Путь(т.Узел('а', 0));",
       "бак[]к3б\\в"},
      {"moving a tree under another: its owner frees it with its own",
       "т := СоздатьСтруктурныйСписок('т'); у := СоздатьСтруктурныйСписок('у'); у.Узел('х', 1); у.Родитель := т;"
       " Итог := у.Путь + ' ' + ЦелоеВСтроку(т.ЧислоУзлов) + ' ' + т.Узел('у\\х', 0).Путь;",
       "т\\у 1 т\\у\\х"},
      {"a node taken out of its tree: the run owns it",
       "т := СоздатьСтруктурныйСписок('т'); у := т.Узел('а', 1); у.Родитель := нуль; Итог := ЦелоеВСтроку(т.ЧислоУзлов)"
       " + у.Путь;",
       "0а"},
      {"texts of the node and of all below, flags over all",
       "т := СоздатьСтруктурныйСписок(''); т.Содержимое := '1'; т.Узел('а', 1).Содержимое := '2'; т.Узел('а\\б', 1)"
       ".Содержимое := '3'; т.Узел('в', 1).Содержимое := '4'; т.Признаки(1) := 16;"
       " Итог := т.Содержимое(1) + ' ' + ЦелоеВСтроку(т.Узел('а\\б', 0).Признаки) + ЦелоеВСтроку(т.Признаки);",
       "1\r\n2\r\n3\r\n4 1616"},
      {"children by position and name; delete and clear",
       "т := СоздатьСтруктурныйСписок(''); т.СоздатьУзел('а'); у := т.СоздатьУзел('б'); т.СоздатьУзел('в');"
       " Итог := т.Узлы(1).Имя + ЦелоеВСтроку(т.ИндексУзла(у)) + ЦелоеВСтроку(т.ИндексИмениУзла('В')) + т.Узлы(9).Имя"
       " + ЦелоеВСтроку(т.ИндексИмениУзла('х')); т.УдалитьУзел(0); т.УдалитьУзел(7); Итог := Итог + ЦелоеВСтроку(т.ЧислоУзлов);"
       " т.ОчиститьУзлы; Итог := Итог + ЦелоеВСтроку(т.ЧислоУзлов);",
       "б12-120"},
      {"sorted children",
       "т := СоздатьСтруктурныйСписок(''); т.СортировкаУзлов := 1; т.СоздатьУзел('в'); т.СоздатьУзел('а');"
       " Итог := т.Узлы(0).Имя + ЦелоеВСтроку(т.СортировкаУзлов) + ЦелоеВСтроку(т.ИмяУзлаИзСписка);",
       "а10"},
      {"attributes as numbers, texts and floats; the list members on the attributes",
       "т := СоздатьСтруктурныйСписок(''); т.КакЦелое('ц') := 12; т.КакДробное('д') := 1.5; т.КакСтрока('с') := 'х';"
       " Итог := ЦелоеВСтроку(т.КакЦелое('ц')) + т.КакСтрока('д'); если т.КакДробное('д') = 1.5 тогда Итог := Итог + '=';"
       " Итог := Итог + ЦелоеВСтроку(т.Количество) + т.Стр(2);",
       "121,5=3с=х"},
      {"a number is an object only while it names a live one",
       "т := СоздатьСтруктурныйСписок('т'); у := СоздатьСтруктурныйСписок('у'); т.КакОбъект('о') := у;"
       " в := т.КакОбъект('о'); Итог := в.Имя; УдалитьОбъект(у); т.КакЦелое('п') := 12345;"
       " в := т.КакОбъект('о'); у := т.КакОбъект('п'); Итог := Итог + '[' + в.Имя + у.Имя + ']';",
       "у[]"},
      {"XML and JSON texts",
       "т := СоздатьСтруктурныйСписок('к'); т.XMLТекст := '<а><б>1</б></а>'; Итог := т.Узел('а\\б', 0).Содержимое;"
       " у := СоздатьСтруктурныйСписок('у'); у.JSONТекст(1) := '{\"x\":\"2\"}'; Итог := Итог + у.КакСтрока('x');"
       " в := СоздатьСтруктурныйСписок('в'); в.JSONТекст(2) := '{\"x\":\"3\"}'; Итог := Итог + ЦелоеВСтроку(в.ЧислоУзлов)"
       " + ' ' + у.JSONТекст;",
       "121 {\"x\":\"2\"}"},
      {"nodes by values",
       "т := СоздатьСтруктурныйСписок(''); с := СоздатьСписок('код;вид', ';'); д := СоздатьСписок('1;а', ';');"
       " у := т.УзелПоЗначениям(с, д, 'строка'); в := т.УзелПоЗначениям(с, д, 'строка');"
       " Итог := ЦелоеВСтроку(т.ЧислоУзлов) + у.Узел('вид', 0).Содержимое + ЦелоеВСтроку(т.ИндексУзла(в));",
       "1а0"},
      {"the data stream of a node",
       "т := СоздатьСтруктурныйСписок(''); б := т.Буфер; у := СоздатьСтруктурныйСписок(''); у.Буфер := ОбщийБуферОбмена;"
       " Итог := ЦелоеВСтроку(б.Размер) + ЦелоеВСтроку(у.Буфер.Размер);",
       "03"},
  };
  for (const Row& r : rows) {
    // The row about data streams copies this buffer and expects its size, 3; a new node's own
    // stream has size 0.
    SetShared("abc");
    // Run first for its error, so that a failing script reports its message; the second run then
    // gives the text. Each body must therefore give the same answer when it is repeated in the
    // same session.
    EXPECT_ANSI_EQ(NodesError(r.Body), "") << r.What;
    EXPECT_ANSI_EQ(RunNodes(r.Body), r.Expected) << r.What;
  }
}

TEST_F(NodesTest, RefusedParentsAndNodesGoneWithTheirTree) {
  // A node may not go under itself or its own descendant, since the tree would become a ring that
  // is never freed, and the session's tree may not be moved into a tree of the script. The other
  // rows use a node whose owner has already freed it, or an object of the wrong type.
  struct Row {
    const char* What;
    const char* Body;
    const char* Error;
  } rows[] = {
      {"the node itself", "т := СоздатьСтруктурныйСписок(''); т.Родитель := т;", "потомку"},
      {"a descendant", "т := СоздатьСтруктурныйСписок(''); у := т.Узел('а\\б', 1); т.Узел('а', 0).Родитель := у;",
       "потомку"},
      {"the session's tree", "т := СоздатьСтруктурныйСписок(''); у := ПараметрыСессии; у.Родитель := т;",
       "чужого дерева"},
      {"a node deleted with its parent", "т := СоздатьСтруктурныйСписок(''); у := т.Узел('а', 1); т.ОчиститьУзлы; Итог := у.Имя;",
       ""},
      {"a node of a freed tree", "т := СоздатьСтруктурныйСписок(''); у := т.Узел('а', 1); УдалитьОбъект(т); Итог := у.Имя;",
       ""},
      {"a buffer is no node", "б := ОбщийБуферОбмена; т := СоздатьСтруктурныйСписок(''); т.Родитель := б;", ""},
  };
  for (const Row& r : rows) {
    const AnsiString error = NodesError(r.Body);
    // Checked apart from the wording: find succeeds for an empty expected text even when there was
    // no message.
    EXPECT_FALSE(error.empty()) << r.What;
    EXPECT_NE(error.find(r.Error), AnsiString::npos) << r.What << ": " << error;
  }
  // The session's tree is where it was.
  EXPECT_EQ(Session.Host.Context().SessionParams()->Parent(), nullptr);
}

// The debugger's hint of a node, asked by the number of either node type.
TEST_F(NodesTest, ANodeShownByTheNumberOfEitherTypeIsItsPath) {
  TProcessor p;
  Session.Host.Context().Bind(p);
  auto* tree = plat::Construct<TTreeNodeList>(AnsiString("к"));
  p.RegisterObject(tree);
  TXMLNodes* node = tree->NodeByName("а\\б", true);
  // The node belongs to the tree registered above, so it is only lent to the run; registering it
  // as well would give it two owners.
  p.Objects().Lend(node);
  p.Obj = node;
  for (const Integer type : {1477, 1440}) {
    // Clears the text of the type asked before, so that the second number cannot pass by showing
    // the first one's result.
    p.ClearResult();
    p.GetResult(type, type, 0);
    const char* shown = p.GetStrReg(rgRes);
    // A null register is turned into a visible text, so that a missing hint fails the comparison
    // and does not crash the test.
    EXPECT_ANSI_EQ(AnsiString(shown ? shown : "(nothing)"), "к\\а\\б") << type;
  }
}

TEST_F(NodesTest, FreeNamesMakeChildrenOnceWithTheFlagAndRunTheirProgramOnce) {
  std::vector<std::pair<Integer, AnsiString>> runs;
  // Takes the place of running the stored program: it notes which program was asked for and for
  // which node, and sets a content that the script can read back.
  Session.Host.Context().OnNodeProgram = [&](Integer progID, TXMLNodes& node) {
    runs.emplace_back(progID, node.Name());
    node.SetContent("готов");
  };
  // Without the flag 65536 an unknown name only reads as an empty node: the name is empty and the
  // tree still has no children.
  EXPECT_ANSI_EQ(RunNodes("п := СоздатьСтруктурныйСписок('п'); Итог := '[' + п.Поле1.Имя + ']' + ЦелоеВСтроку(п.ЧислоУзлов);"),
                 "[]0");
  EXPECT_TRUE(runs.empty());
  // 196608 is 65536 + 131072: the new child has its parent's flag and a second bit. "Поле1" is
  // read twice but counts as one child, and "Поле2" is made after that count was taken. The text
  // is "готов", 196608, 1, "п", "Поле2".
  EXPECT_ANSI_EQ(RunNodes("п := СоздатьСтруктурныйСписок('п'); п.Признаки := 65536; п.КакЦелое('@InitNode') := 77;"
                          " Итог := п.Поле1.Содержимое + ЦелоеВСтроку(п.Поле1.Признаки) + ЦелоеВСтроку(п.ЧислоУзлов)"
                          " + п.Имя + п.Поле2.Имя;"),
                 "готов1966081пПоле2");
  // One entry per child, not per use of its name: the second read of "Поле1" found the child and
  // did not run the program again.
  EXPECT_EQ(runs, (std::vector<std::pair<Integer, AnsiString>>{{77, "Поле1"}, {77, "Поле2"}}));
  // Without a program nothing runs; an existing child is found, not made.
  runs.clear();
  // "Поле1" is made by path here and shows 65536 alone, without the second bit that a child made
  // by its free name had above. "Поле9" is made by name, but with no "@InitNode" on the parent no
  // program is run for it.
  EXPECT_ANSI_EQ(RunNodes("п := СоздатьСтруктурныйСписок('п'); п.Признаки := 65536; п.Узел('Поле1', 1).Содержимое := 'был';"
                          " Итог := п.Поле1.Содержимое + п.Поле9.Имя + ЦелоеВСтроку(п.Поле1.Признаки);"),
                 "былПоле965536");
  EXPECT_TRUE(runs.empty());
}

// The child's program may free the child, or every child of its parent: the
// script then gets nothing rather than a freed node.
TEST_F(NodesTest, AChildFreedByItsOwnProgramIsNotHandedOut) {
  // The two ways differ in who does the freeing: the node is freed directly, or its parent drops
  // all its children. In both the node is gone by the time the hook returns, so the caller has to
  // check that it still lives before handing it out.
  const std::function<void(TXMLNodes&)> frees[] = {
      [](TXMLNodes& node) { plat::Free(&node); },
      [](TXMLNodes& node) { node.Parent()->ClearNodes(); },
  };
  for (const auto& free : frees) {
    Session.Host.Context().OnNodeProgram = [&](Integer, TXMLNodes& node) { free(node); };
    EXPECT_ANSI_EQ(RunNodes("п := СоздатьСтруктурныйСписок('п'); п.Признаки := 65536; п.КакЦелое('@InitNode') := 5;"
                            " Итог := '[' + п.Поле1.Имя + ']' + ЦелоеВСтроку(п.ЧислоУзлов);"),
                   "[]0");
  }
}

TEST_F(NodesTest, RequestsGoToModulesAndTheClientButNeverToTheSessionsOwnCommands) {
  const plat::TGUID clsid = ClassIDOfWebIdent("strings");
  TModulePtr module = NewModule(77);
  std::vector<AnsiString> seen;
  // Always writes a result but returns false for the token "fail", so the number the script gets
  // must follow the return value and not the presence of a result.
  module->OnHandleRequest = [&](TProjectModule*, IClientSession*, IXMLRequest* request) {
    seen.push_back(request->Get_Module() + "/" + request->Get_Token() + " " + request->Get_Param("x"));
    request->WriteResult("ok");
    return request->Get_Token() != "fail";
  };
  TComPtr<plat::IInterface> bound;
  module->QueryInterface(plat::IInterface::IID, bound.PPV());
  Project().Modules.push_back({clsid, bound});
  // The module goes before the session: the session must let go of it first.
  struct TUnbind {
    // Declared after the module and the bound pointer, so it is destroyed before them, even when
    // an assertion or an exception ends the test early.
    qrvtest::TFakeProjectManager& Project;
    ~TUnbind() { Project.Modules.clear(); }
  } unbind{Project()};
  // The client answers the token "ask" alone; for others it returns false, which the script must
  // see as 0.
  PlayClientFiles([](IXMLRequest* request, TXMLNodes* node) {
    if (request->Get_Token() != "ask") return false;
    node->NodeByName("Result", true)->SetValue("y", "ответ");
    return true;
  });
  // A template with three places: the module, the token and the argument of ОбработатьЗапрос. With
  // 1 the request goes to the client, with 0 it is served in the session. The attribute "y" is set
  // only by the client's answer, so its text shows who replied.
  const AnsiString request = "т := СоздатьСтруктурныйСписок(''); т.КакСтрока('Module') := '%m'; т.КакСтрока('Token') := '%t';"
                             " т.Узел('Params', 1).КакСтрока('x') := '5'; и := т.ОбработатьЗапрос(%c);"
                             " Итог := ЦелоеВСтроку(и) + т.Узел('Result', 0).КакСтрока('y');";
  // Works on a copy, so the template can be used again. Each placeholder must be in it: replace
  // throws when find returns npos.
  auto body = [&](const char* m, const char* t, const char* c) {
    AnsiString text = request;
    text.replace(text.find("%m"), 2, m);
    text.replace(text.find("%t"), 2, t);
    text.replace(text.find("%c"), 2, c);
    return text;
  };
  EXPECT_ANSI_EQ(RunNodes(body("strings", "go", "0")), "1");
  EXPECT_ANSI_EQ(RunNodes(body("strings", "fail", "0")), "0");
  EXPECT_EQ(seen, (std::vector<AnsiString>{"strings/go 5", "strings/fail 5"}));
  EXPECT_ANSI_EQ(RunNodes(body("programs", "ask", "1")), "1ответ");
  EXPECT_ANSI_EQ(RunNodes(body("programs", "silent", "1")), "0");
  // Logging in again (or out) is not a script's business: 0, nothing sent.
  const size_t requests = Requests.size();
  EXPECT_ANSI_EQ(RunNodes(body("project", "enter", "0")), "0");
  EXPECT_ANSI_EQ(RunNodes(body("nosuch", "x", "0")), "0");
  EXPECT_EQ(Requests.size(), requests);
  EXPECT_EQ(seen.size(), 2u);
  // A session that serves requests of its own serves the others, never
  // its commands: the script stays logged in.
  struct TElement : plat::TInterfaced<plat::TInterfacedObject, IProjectElement> {
    std::vector<AnsiString> Seen;
    Integer Version() override { return 1; }
    // Notes what reaches it and returns -1. The script still gets 1, so any non-zero answer is
    // turned into a plain yes.
    WordBool HandleRequest(IClientSession*, IXMLRequest* request) override {
      Seen.push_back(request->Get_Module() + "/" + request->Get_Token());
      return -1;
    }
    AnsiString GetModuleIdent() override { return "project"; }
    NativeInt GetModuleInfo(Integer) override { return 0; }
    WordBool GetStateInfo(IXMLNodes*) override { return 0; }
    TComPtr<IProjectManager> Get_Project() override { return nullptr; }
  };
  const TComPtr<TElement> element(plat::Construct<TElement>());
  Session.Host.Session().Element = element;
  EXPECT_ANSI_EQ(RunNodes(body("project", "enter", "0")), "0");
  // The module name is compared without regard to case; otherwise "PROJECT" would slip past the
  // refusal and log the session out.
  EXPECT_ANSI_EQ(RunNodes(body("PROJECT", "leave", "0")), "0");
  EXPECT_ANSI_EQ(RunNodes(body("nosuch", "x", "0")), "1");
  // The element is taken out of the session before the final checks, so that the last request
  // below does not find it.
  Session.Host.Session().Element = nullptr;
  EXPECT_EQ(element->Seen, (std::vector<AnsiString>{"nosuch/x"}));
  // A tree that is no request (the session's) answers 0.
  EXPECT_ANSI_EQ(RunNodes("т := ПараметрыСессии; Итог := ЦелоеВСтроку(т.ОбработатьЗапрос(1));"), "0");
}

TEST_F(NodesTest, TheUserPicksANodeOnTheClient) {
  // Plays the user's choice. The tree travels raw in the request's data, so it is rewound and read
  // here first, and the path is returned only if the node arrived. The script must then have "у"
  // point at its own node on that path, which is why the content "x" is read from it.
  PlayClientFiles([](IXMLRequest* request, TXMLNodes* node) {
    if (request->Get_Token() != "ExecuteXMLTree") return false;
    TXMLNodes shown;
    request->Get_Handle()->Data()->SetPosition(0);
    shown.LoadRawStream(request->Get_Handle()->Data());
    node->NodeByName("Result", true)->SetValue("Path", shown.NodeByName("а\\б", false) ? "а\\б" : "нет");
    return true;
  });
  EXPECT_ANSI_EQ(RunNodes("т := СоздатьСтруктурныйСписок(''); т.Узел('а\\б', 1).Содержимое := 'x';"
                          " и := т.ПоказатьДанные(у); Итог := ЦелоеВСтроку(и) + у.Содержимое;"),
                 "1x");
}

// The hostile trees of the readers' seed corpora, each loaded from a buffer
// in its own format: loaded or a script error, nothing alive afterwards.
TEST_F(NodesTest, HostileTreesThroughABufferEndCleanly) {
  const std::filesystem::path root = std::filesystem::path(QRV_BUILTINS_CORPUS) / "../../..";
  const std::pair<const char*, const char*> corpora[] = {
      {"fuzz/corpus/raw", "raw"}, {"fuzz/corpus/xml", "xml"}, {"fuzz/corpus/json", "json"},
      {"fuzz/corpus/cbt", ""},    {"fuzz/trs/corpus", "trs"},
  };
  SetShared("");  // the session keeps the buffer in a node of its own
  // Taken after the shared buffer exists, since that buffer lives in a node and would otherwise
  // look like a leak.
  const Integer liveBefore = TXMLNodes::LiveCount();
  Integer files = 0;
  for (const auto& [folder, format] : corpora) {
    for (const auto& item : std::filesystem::directory_iterator(root / folder)) {
      std::ifstream in(item.path(), std::ios::binary);
      SetShared(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      // The message is dropped on purpose: a tree that loads and one that is refused are both
      // accepted. What counts are the checks after the loop, and that the process gets that far.
      NodesError(AnsiString("т := СоздатьСтруктурныйСписок(''); т.ЗагрузитьУзлы(ОбщийБуферОбмена, '") + format +
                 "'); Итог := т.XMLТекст;");
      ++files;
    }
  }
  // Guards against a pass over empty folders, where the loop would check nothing.
  EXPECT_GT(files, 20);
  EXPECT_EQ(TXMLNodes::LiveCount(), liveBefore);
  EXPECT_EQ(Session.Host.Context().ObjectRegistry()->CountOf(otRun), 0);
}

// Freeing and writing a tree descend once per level: a script builds trees as
// deep as the readers read and no deeper, whichever member it uses.
TEST_F(NodesTest, DeepTreesAreWalkedWithoutRecursion) {
  // The nine digits are 16, 1027 and 512: the flag has reached the bottom node, the joined content
  // has 512 line breaks of 2 characters plus the 3 of "дно", and the bottom lies at level 512. The
  // XML text is cut off; it only has to be written without an error.
  EXPECT_ANSI_EQ(RunNodes("т := СоздатьСтруктурныйСписок(''); у := т; от и := 1 до 512 делать у := у.СоздатьУзел('н');"
                          " т.Признаки(1) := 16; у.Содержимое := 'дно'; Итог := ЦелоеВСтроку(у.Признаки) +"
                          " ЦелоеВСтроку(Длина(т.Содержимое(1))) + ЦелоеВСтроку(у.Уровень) + т.XMLТекст;")
                     .substr(0, 9),
                 "161027512");
  // "т" a chain of 300 levels, "в" its bottom; then a chain of 300 more read
  // into "в" (a reader may), "у" its bottom.
  const AnsiString chain = "т := СоздатьСтруктурныйСписок('т'); в := т; от и := 1 до 300 делать в := в.СоздатьУзел('н');";
  // Builds the nested text from the inside out and reads it into the bottom of the chain, then
  // walks down 300 children. This gives a node at level 600, deeper than the script's own members
  // would go.
  const AnsiString read = chain + "Итог := ''; от и := 1 до 300 делать Итог := '<н>' + Итог + '</н>'; в.XMLТекст := Итог;"
                                  " у := в; от и := 1 до 300 делать у := у.Узлы(0);";
  // Each row reaches too great a depth by another member. Moving a tree has to count both parts:
  // neither chain of 300 is too deep alone, but one under the other is. The rows built on "read"
  // start below the limit already, so a single further child must be refused.
  struct Row {
    const char* What;
    AnsiString Body;
  } rows[] = {
      {"a child at a time",
       "т := СоздатьСтруктурныйСписок(''); у := т; от и := 1 до 200000 делать у := у.СоздатьУзел('н');"},
      {"a path", "т := СоздатьСтруктурныйСписок(''); Итог := 'н'; от и := 1 до 600 делать Итог := Итог + '\\н';"
                 " у := т.Узел(Итог, 1);"},
      {"free names", "п := СоздатьСтруктурныйСписок(''); от и := 1 до 600 делать начало п.Признаки := 65536; п := п.Поле; конец;"},
      {"nodes by values", "т := СоздатьСтруктурныйСписок(''); с := СоздатьСписок('к', ';'); д := СоздатьСписок('1', ';');"
                          " у := т; от и := 1 до 600 делать у := у.УзелПоЗначениям(с, д, 'н');"},
      {"a deep tree put under a deep node",
       chain + "у := СоздатьСтруктурныйСписок('у'); п := у; от и := 1 до 300 делать п := п.СоздатьУзел('н'); у.Родитель := в;"},
      {"a child of a node read too deep", read + "у.СоздатьУзел('х');"},
      {"a tree read into a node too deep", read + "у.XMLТекст := '<а/>';"},
      {"a buffer read into a node too deep", read + "у.ЗагрузитьУзлы(т.Буфер, 'raw');"},
  };
  for (const Row& r : rows) {
    const Integer liveBefore = TXMLNodes::LiveCount();
    EXPECT_NE(NodesError(r.Body).find("глубина"), AnsiString::npos) << r.What;
    // A refusal halfway must not leave behind the nodes built so far: the count returns to what it
    // was before the row.
    EXPECT_EQ(TXMLNodes::LiveCount(), liveBefore) << r.What;
  }
  // The reader's own limit is what the script may reach.
  EXPECT_ANSI_EQ(RunNodes(read + "Итог := ЦелоеВСтроку(у.Уровень);"), "600");
}

}  // namespace
}  // namespace qrv::abl::test

namespace qrv::abl::test {
namespace {

// Children ordered by what they hold, and shown as the rows of a script's
// table: every child has its row, the field names stay as written.
TEST_F(NodesTest, ChildrenSortedAndShownAsATable) {
  // Compiled here and not through RunNodes, which declares no variable of the table's type. The
  // sort by "-%Сумма" runs from high to low and compares numbers: 10 comes before 3, which as
  // texts would be the other way round, and "в", which has no such child, comes last. The table
  // has three rows and three fields; the requested columns are fields 1 and 2, and the current row
  // is "а", hence the 10.
  Session.Compile(
      "Итог: строка;\r\nпеременные т: СтруктурныйСписок; д: СтатическиеДанные;\r\nначало\r\n"
      "т := СоздатьСтруктурныйСписок('к'); т.Узел('б\\Сумма', 1).Содержимое := '3';"
      " т.Узел('а\\Сумма', 1).Содержимое := '10'; т.Узел('в', 1);"
      " т.СортироватьУзлы('-%Сумма'); Итог := т.Узлы(0).Имя + т.Узлы(1).Имя + т.Узлы(2).Имя;"
      " т.СортироватьУзлы(''); Итог := Итог + ' ' + т.Узлы(0).Имя + т.Узлы(2).Имя;"
      " д := СоздатьСтатическиеДанные; т.ЗаполнитьТаблицу(д, '%Сумма;$.x');"
      " Итог := Итог + ' ' + ЦелоеВСтроку(д.ЧислоЗаписей) + ' ' + ЦелоеВСтроку(д.ЧислоПолей) + ' ' + д.Поля(1).Имя +"
      " ' ' + д.Поля(2).Имя + ' ' + д.Поля(1).Текст;\r\nконец");
  TProcessor processor;
  AnsiString result;
  Session.Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
  EXPECT_ANSI_EQ(result, "абв ав 3 3 %Сумма $.x 10");
}

}  // namespace
}  // namespace qrv::abl::test
