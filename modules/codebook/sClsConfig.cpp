// Classifier definitions edited from the client, and the pages of an
// item's built-in objects.
//
// A posted definition names its registry folder and the table and object
// type the module will use: each is checked as the registry reader checks
// it, before anything is written, and a refused item changes nothing. The
// descriptions are rebuilt once after the changes, and the script name
// mapper forgets its types so that the classifiers' names are mapped anew.
//
// A built-in object page runs only what the configuration names: the client
// names the object by its folder, or sends back the description the server
// gave it, which must be that of a configured object of the classifier.
#include "mClassifiers.h"

#include "ABLX.h"
#include "AnsiStrings.h"
#include "CfgRegistry.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "ModuleLoader.h"
#include "RegistryX.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

namespace codebook {

namespace {

// Two client requests are served from the registry tree under ClassifiersPath. ChangeConfigItems
// loads the posted tree and hands its items one by one to ChangeConfigItem, which lets RefusalOf
// judge an item before opening its folder and writing or deleting entries. ClsParams resolves a
// page through FindPage or FindPostedPage, creates the section object from the page's CLSID, runs
// its programs on it and returns the refresh parameters. PagePath ties a page's first request to
// its later ones: the text it builds goes out to the client and is built again to check what comes
// back.
constexpr const char* ParamSectionCLSID = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
// The leading backslash is needed because this is appended directly to a classifier's folder name.
constexpr const char* PagesFolder = "\\Встроенные объекты";
constexpr const char* SectionPathPrefix = "ClsSection-";

struct TFlagBit {
  Integer Bit;
  const char* Entry;
};
constexpr TFlagBit DefinitionOptions[] = {{1, "Ключ"}, {2, "Данные"}, {4, "Конфигурация"}, {8, "Скрытый"}};
constexpr TFlagBit DefinitionFlags[] = {
    {1, "Только чтение"}, {2, "Форматированный"}, {4, "Полное наименование"}, {8, "Список соответствий"}};

void LogDefinitionRefused(const AnsiString& text) { plat::WriteLogInfo("codebook", text, 1, 0); }

// Keeps a long posted text from filling the log: 100 bytes become the first 64 and three dots.
AnsiString CutPosted(const AnsiString& text) { return text.size() > 64 ? text.substr(0, 64) + "..." : text; }

// What a posted item would write that the module could not use; empty when
// nothing.
AnsiString RefusalOf(qrv::TXMLNodes* item) {
  const AnsiString identifier = item->GetValue("Identifier");
  if (!IsClsShortName(identifier)) return "folder name \"" + CutPosted(identifier) + "\"";
  // A deletion writes no entries, so the folder name is all that needs checking.
  if (plat::AnsiSameText(item->GetValue("Command"), "Delete")) return AnsiString();
  const AnsiString table = item->GetValue("Table");
  // An empty table name is accepted; WriteText then removes the entry.
  if (!table.empty() && !IsClsTableName(table)) return "table name \"" + CutPosted(table) + "\"";
  const AnsiString mask = item->GetValue("Mask");
  if (!IsClsMask(mask)) return "mask \"" + CutPosted(mask) + "\"";
  // Compared as a 64-bit number, so that an oversized value is refused here before
  // ChangeConfigItem narrows it.
  const plat::Int64 objType = item->GetIntVal("ObjType");
  if (objType > RegistryTypeBase + MaxRegistryNumber || objType < 0)
    return "object type " + std::to_string(objType);
  return AnsiString();
}

// An empty value is stored as a missing entry, so clearing a field on the client deletes what was
// there before.
void WriteText(qrv::TRegistryHelper& helper, const char* entry, const AnsiString& value) {
  if (!value.empty())
    helper.WriteString(entry, value);
  else if (helper.CurrentNode()->EntryExists(entry))
    helper.CurrentNode()->DeleteEntry(entry);
}

// Each bit becomes its own boolean entry, and a cleared bit removes its entry instead of writing
// false. With DefinitionOptions, value 5 (1 + 4) writes "Ключ" and "Конфигурация" and deletes
// "Данные" and "Скрытый" if present.
void WriteBits(qrv::TRegistryHelper& helper, std::span<const TFlagBit> entries, Integer value) {
  for (const TFlagBit& flag : entries)
    if (value & flag.Bit)
      helper.WriteBoolean(flag.Entry, true);
    else if (helper.CurrentNode()->EntryExists(flag.Entry))
      helper.CurrentNode()->DeleteEntry(flag.Entry);
}

// A configured built-in object of a classifier.
struct TPage {
  AnsiString Name;
  AnsiString CLSID;
  // Zero in either program number means there is no program to run; ClsParams skips it.
  Integer ProgID = 0;
  Integer ChangeID = 0;
};

bool FindPage(qrv::IInterface* project, const AnsiString& shortName, const AnsiString& name, TPage& page) {
  // The name becomes the last part of a registry path, so a backslash in it would lead to some
  // deeper folder.
  if (name.empty() || name.find('\\') != AnsiString::npos) return false;
  const AnsiString folder = AnsiString(ClassifiersPath) + "\\" + shortName + PagesFolder;
  qrv::TRegistryHelper helper(project);
  // A successful OpenPath is not taken as proof that the folder is there; Exists is asked as well.
  if (!helper.OpenPath(folder, qrv::IConfigRegistry::IID) || !helper.CurrentNode()->Exists()) return false;
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  // The name has to be among the folder's own child nodes, and from here on the registry's
  // spelling is used, not the caller's.
  const Integer index = names.IndexOf(name);
  if (index < 0 || !helper.OpenPath(folder + "\\" + names.Strings(index), qrv::IConfigRegistry::IID)) return false;
  page.Name = names.Strings(index);
  page.CLSID = helper.ReadString("CLSID");
  if (page.CLSID.empty()) page.CLSID = ParamSectionCLSID;
  page.ProgID = helper.ReadInteger("Инициализация");
  page.ChangeID = helper.ReadInteger("Обработка");
  return true;
}

// For name "A-B", object type 1005 and section 3 this gives "ClsSection-A-B-1005-3".
// FindPostedPage takes the same text apart, so the two must change together.
AnsiString PagePath(const TPage& page, Integer objType, Integer section) {
  return SectionPathPrefix + page.Name + "-" + std::to_string(objType) + "-" + std::to_string(section);
}

// The page a posted description names; it must match the configured one.
bool FindPostedPage(qrv::IInterface* project, const AnsiString& shortName, Integer objType,
                    const qrv::TAnsiStrings& info, TPage& page) {
  const AnsiString path = info.Values("Path");
  const size_t prefix = AnsiString(SectionPathPrefix).size();
  if (path.compare(0, prefix, SectionPathPrefix) != 0) return false;
  // The name runs to the object type and section at the end.
  const size_t sectionDash = path.rfind('-');
  // Searching from the end lets the name contain dashes: in "ClsSection-A-B-1005-3" the last two
  // dashes cut off 3 and 1005, leaving "A-B".
  const size_t typeDash = sectionDash == AnsiString::npos || sectionDash == 0 ? AnsiString::npos
                                                                              : path.rfind('-', sectionDash - 1);
  // With the name missing, as in "ClsSection-1005-3", the dash found is the prefix's own, at 10
  // where the prefix length is 11.
  if (typeDash == AnsiString::npos || typeDash < prefix) return false;
  Integer section = 0;
  if (!plat::TryStrToInt(path.substr(sectionDash + 1), section)) return false;
  if (!FindPage(project, shortName, path.substr(prefix, typeDash - prefix), page)) return false;
  Integer progID = 0, changeID = 0;
  // Rebuilding the path also checks the object type, which is never parsed out of the text. The
  // remaining values must equal the configured ones, so an Info given out before the configuration
  // changed them no longer matches.
  return path == PagePath(page, objType, section) && plat::AnsiSameText(info.Values("CLSID"), page.CLSID) &&
         plat::TryStrToInt(info.Values("ProgID"), progID) && progID == page.ProgID &&
         plat::TryStrToInt(info.Values("ChangeID"), changeID) && changeID == page.ChangeID;
}

}  // namespace

// ---- definitions

void TpmClassifiers::ChangeConfigItems(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!session || !session->GetConfigEnabled()) return;
  TComPtr<plat::IStream> content;
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  qrv::TXMLNodes tree;
  // The stream may not stand at its beginning when it is handed over.
  content->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  qrv::NodeInterface(&tree)->LoadNodes(content.Get());
  qrv::TXMLNodes* items = tree.NodeByName("Items", false);
  if (!items) return;
  Integer changed = 0;
  // Items stand alone: a refused one is skipped and the rest are still applied.
  for (Integer i = 0; i < items->NodeCount(); ++i)
    if (ChangeConfigItem(items->GetNode(i))) ++changed;
  if (changed == 0) return;
  ResetClassifiers();
  TComPtr<qrv::IABLMapper> mapper;
  if (CheckInterface(mapper) && mapper) mapper->TypeListChanged();
}

bool TpmClassifiers::ChangeConfigItem(qrv::TXMLNodes* item) {
  const AnsiString identifier = item->GetValue("Identifier");
  // An item without a folder name is passed over silently, while the other refusals below are
  // logged.
  if (identifier.empty()) return false;
  const AnsiString refusal = RefusalOf(item);
  if (!refusal.empty()) {
    LogDefinitionRefused("Classifier definition refused: " + refusal);
    return false;
  }
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(AnsiString(ClassifiersPath) + "\\" + identifier, qrv::IConfigRegistry::IID)) return false;
  if (plat::AnsiSameText(item->GetValue("Command"), "Delete")) {
    helper.CurrentNode()->Delete(plat::WordTrue);
    return true;
  }
  // Unlike the texts below, an empty mask leaves the stored one as it is.
  const AnsiString mask = item->GetValue("Mask");
  if (!mask.empty()) helper.WriteString("Маска", mask);
  const auto objType = static_cast<Integer>(item->GetIntVal("ObjType"));
  // The registry keeps the number relative to RegistryTypeBase: a posted RegistryTypeBase + 7
  // stores 7, both as the entry and as the node's order. A type from 0 up to the base itself
  // leaves both untouched.
  if (objType > RegistryTypeBase) {
    helper.WriteInteger("Номер", objType - RegistryTypeBase);
    helper.CurrentNode()->Set_OrderNo(objType - RegistryTypeBase);
  }
  WriteText(helper, "Наименование", item->GetValue("Title"));
  WriteText(helper, "Используемые буквы", item->GetValue("Letters"));
  WriteText(helper, "Таблица", item->GetValue("Table"));
  WriteBits(helper, DefinitionOptions, static_cast<Integer>(item->GetIntVal("Options")));
  WriteBits(helper, DefinitionFlags, static_cast<Integer>(item->GetIntVal("Flags")));
  return true;
}

// ---- built-in object pages

void TpmClassifiers::ClsParams(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  TClsLevelsRef levels;
  if (!GetClassifier(objType, levels)) return;
  const AnsiString& shortName = levels->Info().ShortName;
  // The first request for a page gives its Name and receives an Info text; later requests send
  // that Info back in place of the name.
  const AnsiString posted = request->Get_Param("Info");
  qrv::TAnsiStrings info;
  TPage page;
  if (!posted.empty()) {
    info.SetCommaText(posted);
    if (!FindPostedPage(Project(), shortName, objType, info, page)) return;
  } else {
    if (!FindPage(Project(), shortName, request->Get_Param("Name"), page)) return;
    info.SetValue("CLSID", page.CLSID);
    // The section number travels inside the path, so a later request carries it without a
    // SectionID of its own.
    info.SetValue("Path", PagePath(page, objType, request->Get_IntPrm("SectionID")));
    info.SetValue("ProgID", std::to_string(page.ProgID));
    info.SetValue("ChangeID", std::to_string(page.ChangeID));
  }
  Integer key = request->Get_IntPrm("ID");
  {
    // The table is held just for turning the posted key into the item's code; the hold ends with
    // this block, before any program runs.
    qrv::TDataReadHold read(levels->Table());
    key = levels->CodeOfKey(key);
  }
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  plat::TGUID clsid{};
  TComPtr<qrv::IProjectSection> section;
  // When the CLSID can't be read or no object can be created, the programs are skipped, but a
  // first request still gets its Info and CLSID.
  if (plat::TryStringToGUID(page.CLSID, clsid) && qrv::CoCreateProjectSection(clsid, section) && section) {
    section->InitItf(session);
    TComPtr<qrv::IABLMachine> machine;
    // The order matters: the "Инициализация" program runs before the "Обработка" one, and both run
    // on first and later requests alike.
    for (const Integer program : {page.ProgID, page.ChangeID}) {
      if (program == 0 || !CheckInterface(machine) || !machine) continue;
      plat::TVariant answer;
      // A program receives the section's handle and the item's code, in that order; its answer is
      // not used.
      plat::TVariant args =
          plat::VarArrayOf({plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle())), plat::TVariant(key)});
      machine->ExecProgram(answer, session, program, args);
    }
    // Asked for after both programs have run and before DoneItf ends the section's use.
    section->GetRefreshParams(result.Get());
    section->DoneItf();
  }
  // A client that posted Info already holds the description, so it gets the refresh parameters
  // alone.
  if (!posted.empty()) return;
  result->Set_Value("Info", info.GetCommaText());
  result->Set_Value("CLSID", page.CLSID);
}

}  // namespace codebook
