/*
 * Creates objects from module library files and reads installation settings and class identities.
 * A class identifier goes to CoCreateCorvaneObject, which looks up a file name and hands the full
 * path to CoCreateObjectFromFile; that loads the library, fetches the class factory and creates
 * the object. The identity functions at the end ask the project for IConfigurator and, when it is
 * not supported, return the ident itself, 0 or an empty text.
 */
#include "ModuleLoader.h"

#include "CodePage.h"
#include "Files.h"
#include "Library.h"
#include "ModuleExports.h"
#include "Registry.h"
#include "RegistryInf.h"
#include "RtlPackage.h"
#include "WinUtils.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qrv {

namespace {

constexpr const char* LogSource = "QrvRTL";

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool IsRegularFile(const AnsiString& fileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(plat::ToSysPath(fileName), error);
}

// Reads the loader's last error, so it has to run before another loader call can replace that
// text.
HRESULT LoaderFailure(const AnsiString& fileName, const AnsiString& step) {
  plat::WriteLogInfo(LogSource, step + " " + fileName + ": " + plat::GetLastLoaderError(), 1, 0);
  return plat::E_FAIL;
}

void LogCreation(const AnsiString& fileName, plat::HMODULE handle, const TGUID& clsid) {
  if (!plat::WriteLogInfoProc.load()) return;
  // Two hex digits for each byte of a pointer and the closing zero: 17 characters where pointers
  // take 8 bytes.
  char hex[2 * sizeof(void*) + 1];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  plat::WriteLogInfo(LogSource,
                     "CreateObject: " + plat::ExtractFileName(fileName) + " (0x" + hex + ") [" +
                         plat::GUIDToString(clsid) + "]",
                     2, 0);
}

// Steps 5 and 6 of a creation: the object, then the log line whatever came
// of it.
HRESULT CreateFromFactory(plat::IClassFactory* factory, const AnsiString& fileName, plat::HMODULE handle,
                          const TGUID& clsid, const TGUID& iid, void** obj) {
  // The factory runs the library's code, which may throw; callers test only the HRESULT, so an
  // exception is turned into E_FAIL here.
  try {
    HRESULT hr = factory->CreateInstance(nullptr, iid, obj);
    LogCreation(fileName, handle, clsid);
    return hr;
  } catch (...) {
    *obj = nullptr;
    return plat::E_FAIL;
  }
}

}  // namespace

HRESULT CoCreateObjectFromFile(const TGUID& clsid, const TGUID& iid, const AnsiString& fileName, void** obj) {
  if (!obj) return plat::E_POINTER;
  *obj = nullptr;
  if (!IsRegularFile(fileName)) return plat::REGDB_E_CLASSNOTREG;
  // The handle is not released on success because the created object's code lives in the library;
  // unloading it would leave the object's methods pointing nowhere.
  plat::HMODULE handle = plat::LoadLibrary(fileName);
  if (!handle) return LoaderFailure(fileName, "LoadLibrary");
  auto getClassObject =
      reinterpret_cast<TDllGetClassObject>(plat::GetProcAddress(handle, ExportDllGetClassObject));
  if (!getClassObject) return LoaderFailure(fileName, "GetProcAddress DllGetClassObject");
  TComPtr<plat::IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, plat::IClassFactory::IID, factory.PPV());
  if (plat::FAILED(hr)) return hr;
  // A success code without a factory would otherwise end in a call through a nil pointer.
  if (!factory) return plat::E_FAIL;
  hr = CreateFromFactory(factory.Get(), fileName, handle, clsid, iid, obj);
  // A factory may fail and still have written to obj; clearing it keeps the rule that failure
  // gives nil.
  if (plat::FAILED(hr)) *obj = nullptr;
  return hr;
}

HRESULT CoCreateObjectFromFile(const TGUID& clsid, const TGUID& iid, const UnicodeString& fileName, void** obj) {
  return CoCreateObjectFromFile(clsid, iid, plat::UnicodeToAnsi(fileName), obj);
}

HRESULT CoCreateCorvaneObject(const TGUID& clsid, const TGUID& iid, void** obj) {
  AnsiString file = GetRegistrySectionAnsiValue(RegSectionClassID, plat::GUIDToString(clsid), "");
  // The file lies in the application folder: a value naming another folder
  // is not followed.
  if (file.find_first_of("/\\") != AnsiString::npos) file.clear();
  // With no entry, or one refused above, file is empty and the path is just the application
  // folder. That is not a regular file, so the result is REGDB_E_CLASSNOTREG.
  return CoCreateObjectFromFile(clsid, iid, AppPath() + file, obj);
}

bool CoCreateProjectSection(const TGUID& clsid, TComPtr<IProjectSection>& section) {
  // Cleared first so that a failure in either step leaves no earlier section behind.
  section.Reset();
  TComPtr<IInterface> object;
  if (plat::FAILED(CoCreateCorvaneObject(clsid, IInterface::IID, object.PPV())) || !object) return false;
  return plat::SUCCEEDED(object->QueryInterface(IProjectSection::IID, section.PPV())) && section;
}

namespace {

AnsiString RegistrySetting(const AnsiString& section, const AnsiString& ident) {
  try {
    plat::TRegistry registry;
    registry.SetRootKey(plat::HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly("Software\\Corvane\\Settings\\" + section)) return AnsiString();
    // An integer is returned as decimal text, so 5 becomes "5"; a type other than string or
    // integer counts as not set.
    switch (registry.GetDataType(ident)) {
      case plat::TRegDataType::rdString:
      case plat::TRegDataType::rdExpandString:
        return registry.ReadString(ident);
      case plat::TRegDataType::rdInteger:
        return std::to_string(registry.ReadInteger(ident));
      default:
        return AnsiString();
    }
  } catch (const std::exception&) {
    return AnsiString();
  }
}

}  // namespace

UnicodeString CorvaneIniFileValue(const UnicodeString& section, const UnicodeString& ident,
                                  const UnicodeString& def) {
  const AnsiString ansiSection = plat::UnicodeToAnsi(section);
  const AnsiString ansiIdent = plat::UnicodeToAnsi(ident);
  AnsiString result = RegistrySetting(ansiSection, ansiIdent);
  // Empty text stands for not set, so a blank registry value cannot hide the one in the ini file,
  // while a registry integer 0 arrives as "0" and wins.
  if (result.empty()) result = GetIniFileValue("corvane.ini", ansiSection, ansiIdent, plat::UnicodeToAnsi(def));
  return plat::AnsiToUnicode(result);
}

// A GUID text has 32 hex digits, 4 dashes and 2 braces, which makes 38 characters.
bool IsValidStrGUID(const AnsiString& text) { return text.size() == 38 && text.front() == '{' && text.back() == '}'; }

bool IsValidStrGUID(const char* text) {
  return text && std::strlen(text) == 38 && text[0] == '{' && text[37] == '}';
}

bool CheckModuleInterface(IInterface* project, const TGUID& moduleGUID, const TGUID& iid, void** obj) {
  if (!obj) return false;
  *obj = nullptr;
  if (!project) return false;
  TComPtr<IInterface> module;
  if (plat::FAILED(project->QueryInterface(moduleGUID, module.PPV())) || !module) return false;
  if (plat::SUCCEEDED(module->QueryInterface(iid, obj)) && *obj) return true;
  *obj = nullptr;
  return false;
}

AnsiString GetStrCLSIDOfIdent(IInterface* project, const AnsiString& ident, Integer kind) {
  if (ident.empty() || IsValidStrGUID(ident)) return ident;
  TComPtr<IConfigurator> configurator;
  if (!plat::Supports(project, configurator)) return ident;
  TGUID clsid{};
  configurator->GetCLSIDOfIdent(clsid, ident, kind);
  // clsid starts as the null GUID, so a name the service leaves unresolved comes out as empty text
  // rather than as a GUID of zeros.
  return clsid == TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

Integer GetRefOfStrCLSID(IInterface* project, const AnsiString& clsid) {
  TGUID parsed{};
  // A 38-character text that spells no GUID counts as no class, not as an error.
  if (!IsValidStrGUID(clsid) || !plat::TryStringToGUID(clsid, parsed) || parsed == TGUID{}) return 0;
  TComPtr<IConfigurator> configurator;
  if (!plat::Supports(project, configurator)) return 0;
  return configurator->GetRefOfCLSID(parsed);
}

AnsiString GetStrCLSIDOfRef(IInterface* project, Integer ref) {
  TComPtr<IConfigurator> configurator;
  if (ref == 0 || !plat::Supports(project, configurator)) return AnsiString();
  TGUID clsid{};
  configurator->GetCLSIDOfRef(clsid, ref);
  return plat::GUIDToString(clsid);
}

}  // namespace qrv
