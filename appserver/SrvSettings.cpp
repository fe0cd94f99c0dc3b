/*
 * Turns settings keys into values, folders and file names, and loads, writes and searches
 * configuration description trees. Each settings lookup builds its own TIniFile, and the functions
 * share nothing but the globals qrv::AppServConf and qrv::AnsiAppPath, so redirecting AppServConf
 * changes what the next call reads. A description goes from name check to file name to parsed XML
 * to a separate tree, which the caller then owns.
 */
#include "SrvSettings.h"

#include "CodePage.h"
#include "Files.h"
#include "IniFiles.h"
#include "SrvUtils.h"

namespace corvsrv {

namespace {

AnsiString SettingsFileOfServer() {
  return plat::TIniFile(qrv::AppServConf).ReadString("Server", "Settings", AnsiString());
}

// Takes one Windows-1251 byte, where 0xC0 to 0xFF are А to я. The parameter is unsigned so that
// these bytes compare as 192 to 255 and not as negative numbers.
bool IsConfigNameChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c == '_' || c == '-' || c >= 0xC0 || c == 0xA8 || c == 0xB8;  // Cyrillic letters, Ё and ё
}

// The default takes the same path as a configured value: "configs" with the program folder
// "/opt/srv/" becomes "/opt/srv/configs/".
AnsiString FolderOfSetting(const AnsiString& value, const AnsiString& def) {
  AnsiString folder = value.empty() ? def : value;
  if (!folder.empty() && folder[0] != '/' && folder[0] != '\\') folder = qrv::AnsiAppPath + folder;
  return plat::IncludeTrailingPathDelimiter(folder);
}

}  // namespace

AnsiString WebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& def) {
  return plat::TIniFile(qrv::AppServConf).ReadString(section, key, def);
}

AnsiString CorvaneSetting(const AnsiString& name, bool fromSettingsFile) {
  if (fromSettingsFile) {
    const AnsiString other = SettingsFileOfServer();
    if (!other.empty() && plat::FileExists(other)) {
      AnsiString value = plat::TIniFile(other).ReadString("Corvane", name, AnsiString());
      // An empty value counts as not set here, so the lookup falls through to CorvWeb.ini.
      if (!value.empty()) return value;
    }
  }
  return WebIniValue("Corvane", name, AnsiString());
}

AnsiString ServerSettingsValue(const AnsiString& section, const AnsiString& key, const AnsiString& def) {
  const AnsiString other = SettingsFileOfServer();
  // Once the other file exists it decides alone: a key it lacks gives def, without a second look
  // in CorvWeb.ini as CorvaneSetting does.
  if (!other.empty() && plat::FileExists(other)) return plat::TIniFile(other).ReadString(section, key, def);
  return WebIniValue(section, key, def);
}

AnsiString WebServerHost() {
  plat::TIniFile ini(qrv::AppServConf);
  return ini.ReadString("Server", "IP", "localhost") + ":" + ini.ReadString("Server", "Port", "80");
}

AnsiString ServerRoot() { return FolderOfSetting(WebIniValue("Server", "Root", AnsiString()), qrv::AnsiAppPath); }

AnsiString ConfigsFolder() { return FolderOfSetting(WebIniValue("Server", "Configs", AnsiString()), "configs"); }

bool IsConfigName(const AnsiString& name) {
  if (name.empty() || name.size() > static_cast<size_t>(MaxConfigNameLength)) return false;
  for (char c : name)
    if (!IsConfigNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

AnsiString ConfigFileName(const AnsiString& name) { return ConfigsFolder() + name + ".xml"; }

TNodesPtr LoadConfigDescription(const AnsiString& name) {
  // The check comes before the path is built, because the name goes into the file name unchanged.
  if (!IsConfigName(name)) return nullptr;
  const AnsiString fileName = ConfigFileName(name);
  if (!plat::FileExists(fileName)) return nullptr;
  TNodesPtr document(plat::Construct<qrv::TXMLNodes>());
  {
    // The inner block closes the file as soon as it is parsed; until then other writers are kept
    // out, so no half-written description is read.
    plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    document->LoadXMLNodes(&file);
  }
  qrv::TXMLNodes* config = document->NodeByName("Config", false);
  if (!config) return nullptr;
  // Only the "Config" node goes on: its raw form is copied into a tree of its own.
  plat::TMemoryStream raw;
  config->SaveRawStream(&raw);
  // Saving leaves the position at the end of the stream, so it is rewound before loading.
  raw.SetPosition(0);
  TNodesPtr result(plat::Construct<qrv::TXMLNodes>());
  result->LoadRawStream(&raw);
  return result;
}

void SaveConfigDescription(qrv::TXMLNodes* config, const AnsiString& fileName) {
  AnsiString text;
  bool inUTF8 = false;
  config->SaveXMLNodes(text, inUTF8, 0, false);
  // Chosen after SaveXMLNodes, so that the declared encoding follows inUTF8 as it stands once the
  // text is written.
  const AnsiString header = inUTF8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                   : "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  plat::TStringStream stream(header + text);
  stream.SaveToFile(fileName);
}

// The node returned still belongs to config and must not be freed or outlive it. A null config or
// an empty name finds nobody, and of two equal names the first wins.
qrv::TXMLNodes* FindConfigUser(qrv::TXMLNodes* config, const AnsiString& userName) {
  qrv::TXMLNodes* users = config ? config->NodeByName("Users", false) : nullptr;
  if (!users || userName.empty()) return nullptr;
  const AnsiString wanted = plat::AnsiUpperCase(userName);
  for (Integer i = 0; i < users->GetNodeCount(); ++i) {
    qrv::TXMLNodes* user = users->GetNode(i);
    if (plat::AnsiUpperCase(user->GetValue("Name")) == wanted) return user;
  }
  return nullptr;
}

}  // namespace corvsrv
