// The configuration's script types kept on disk between server runs. The
// file is a packed dataset of the list's six columns; it counts only while
// it is newer than the module registry and every module library the
// registry names, so installing or replacing a module refreshes the list.
#include "DBTypes.h"
#include "DataList.h"
#include "Files.h"
#include "IniFiles.h"
#include "RegistryInf.h"
#include "RtlPackage.h"
#include "Streams.h"
#include "mABLLib.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace abllib {

namespace {

namespace fs = std::filesystem;

constexpr const char* TypesCacheName = "ABLTypes.trs";
constexpr const char* TypeColumns[] = {"Ident", "Index", "InhObj", "ModuleID", "Info", "CLSID"};

bool LastWrite(const AnsiString& file, fs::file_time_type& time) {
  std::error_code error;
  time = fs::last_write_time(fs::path(plat::ToSysPath(file)), error);
  return !error;
}

// True when the registry or a library it names changed after the cache.
bool ModulesChangedSince(fs::file_time_type cached) {
  const AnsiString registry = qrv::RegistryInfFileName();
  fs::file_time_type time;
  if (LastWrite(registry, time) && time > cached) return true;
  std::vector<AnsiString> classes;
  try {
    plat::TMemIniFile ini(registry);
    ini.ReadSection(qrv::RegSectionClassID, classes);
    for (const AnsiString& clsid : classes) {
      const AnsiString library = ini.ReadString(qrv::RegSectionClassID, clsid, "");
      if (library.empty() || library.find_first_of("/\\") != AnsiString::npos) continue;
      if (LastWrite(qrv::AppPath() + library, time) && time > cached) return true;
    }
  } catch (const std::exception&) {
    // An unreadable registry names no libraries.
  }
  return false;
}

// Closes the dataset however the reading ends: only a closed one gives its
// record buffers back.
struct TClosing {
  plat::TDataSet& Data;
  ~TClosing() {
    try {
      Data.Close();
    } catch (...) {
      // closing a damaged stream may fail again; nothing more to give back
    }
  }
};

// The six columns read by name, from a dataset record or from a relation's
// current row; a column the source lacks leaves the row's default.
struct TRecordColumns {
  plat::TDataSet& Data;
  void Text(const char* name, AnsiString& value) const {
    if (plat::TField* field = Data.FindField(name)) value = field->AsString();
  }
  void Number(const char* name, Integer& value) const {
    plat::TField* field = Data.FindField(name);
    if (field && !field->IsNull()) value = field->AsInteger();
  }
};

struct TRelationColumns {
  qrv::TDataList* List;
  void Text(const char* name, AnsiString& value) const {
    if (TComPtr<qrv::ISector> sector = List->SearchSector(name, plat::WordFalse)) value = sector->Get_AsString();
  }
  void Number(const char* name, Integer& value) const {
    if (TComPtr<qrv::ISector> sector = List->SearchSector(name, plat::WordFalse)) value = sector->Get_AsInteger();
  }
};

template <class TColumns>
TScriptTypeRow ReadTypeRow(const TColumns& columns) {
  TScriptTypeRow row;
  columns.Text(TypeColumns[0], row.Ident);
  columns.Number(TypeColumns[1], row.Index);
  columns.Number(TypeColumns[2], row.InhObj);
  columns.Number(TypeColumns[3], row.ModuleID);
  columns.Number(TypeColumns[4], row.Info);
  columns.Text(TypeColumns[5], row.CLSID);
  return row;
}

}  // namespace

qrv::TDataList* TypesListRelation(const std::vector<TScriptTypeRow>& rows) {
  using qrv::NewSector;
  plat::TOwned<qrv::TDataList> list(plat::Construct<qrv::TDataList>("ABLTypes"));
  list->AddSectors({NewSector(TypeColumns[0], qrv::sdtChar, 64), NewSector(TypeColumns[1], qrv::sdtInt),
                    NewSector(TypeColumns[2], qrv::sdtInt), NewSector(TypeColumns[3], qrv::sdtInt),
                    NewSector(TypeColumns[4], qrv::sdtInt), NewSector(TypeColumns[5], qrv::sdtChar, 64)});
  list->Open();
  for (const TScriptTypeRow& row : rows) {
    list->Append();
    list->Get_Sector(0)->Set_AsString(row.Ident);
    list->Get_Sector(1)->Set_AsInteger(row.Index);
    list->Get_Sector(2)->Set_AsInteger(row.InhObj);
    list->Get_Sector(3)->Set_AsInteger(row.ModuleID);
    list->Get_Sector(4)->Set_AsInteger(row.Info);
    list->Get_Sector(5)->Set_AsString(row.CLSID);
    list->Post();
  }
  return list.release();
}

TScriptTypeRow TypeRowAt(qrv::TDataList* types, Integer i) {
  types->SetRecordIndex(i);
  return ReadTypeRow(TRelationColumns{types});
}

AnsiString TpmABLLib::TypesCachePath() {
  qrv::IProjectManager* project = Project();
  const AnsiString folder = project ? plat::UnicodeToAnsi(project->GetProjectDir()) : AnsiString();
  return folder.empty() ? AnsiString() : plat::IncludeTrailingPathDelimiter(folder) + TypesCacheName;
}

bool TpmABLLib::ReadTypesCache(const AnsiString& path, std::vector<TScriptTypeRow>& rows) {
  rows.clear();
  fs::file_time_type cached;
  if (!LastWrite(path, cached)) return false;
  if (ModulesChangedSince(cached)) return false;
  try {
    qrv::TTransporter data;
    TClosing closing{data};
    data.OpenFile(path);
    for (data.First(); !data.Eof(); data.Next()) rows.push_back(ReadTypeRow(TRecordColumns{data}));
  } catch (const std::exception& e) {
    // A damaged cache is only a lost shortcut: drop it and gather anew.
    WriteLog("Список типов \"" + path + "\" не прочитан и будет построен заново: " + e.what(), 0);
    plat::DeleteFile(path);
    rows.clear();
    return false;
  }
  return !rows.empty();
}

void TpmABLLib::WriteTypesCache(const AnsiString& path, const std::vector<TScriptTypeRow>& rows) {
  // Written beside the file and renamed over it, so a reader never sees
  // half a list.
  const AnsiString temporary = path + "." + std::to_string(getpid()) + ".tmp";
  try {
    plat::TOwned<qrv::TDataList> list(TypesListRelation(rows));
    plat::TMemoryStream bytes;
    qrv::PackData(list.get(), &bytes);
    bytes.SaveToFile(temporary);
    fs::rename(fs::path(plat::ToSysPath(temporary)), fs::path(plat::ToSysPath(path)));
  } catch (const std::exception& e) {
    plat::DeleteFile(temporary);
    throw plat::EInOutError("Список типов \"" + path + "\" не записан: " + e.what());
  }
}

}  // namespace abllib
