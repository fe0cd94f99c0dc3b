// Finding and creating module objects without any system-wide registration:
// a module library is loaded from its file and asked for the class factory
// of a class identifier; Registry.inf in the application folder names the
// file of each class. Beside them: installation settings outside any
// configuration, and binding a module of a configuration by interface.
#pragma once
#include "ProjectX.h"

namespace qrv {

using plat::HRESULT;

// Loads the library file (never unloaded again), asks its DllGetClassObject
// for the factory of clsid and creates an object answering iid. Never
// raises; obj is nil on every failure:
//   not a regular file (missing, a folder)       REGDB_E_CLASSNOTREG
//   not loadable, or without the export          E_FAIL (the reason is logged)
//   the factory's or the creation's own result   as it is
//   an exception while creating                  E_FAIL
// Logs "CreateObject: <file> (0x<handle>) [<clsid>]" after each creation
// attempt that reached the factory.
HRESULT CoCreateObjectFromFile(const TGUID& clsid, const TGUID& iid, const UnicodeString& fileName, void** obj);
HRESULT CoCreateObjectFromFile(const TGUID& clsid, const TGUID& iid, const AnsiString& fileName, void** obj);
// The same for the library that Registry.inf names for clsid; an unknown
// class gives REGDB_E_CLASSNOTREG.
HRESULT CoCreateCorvaneObject(const TGUID& clsid, const TGUID& iid, void** obj);

template <class I>
HRESULT CoCreateCorvaneObject(const TGUID& clsid, TComPtr<I>& obj) {
  return CoCreateCorvaneObject(clsid, I::IID, obj.PPV());
}

// A section of the class clsid; false (and section empty) when it cannot be
// made or is no section.
bool CoCreateProjectSection(const TGUID& clsid, TComPtr<IProjectSection>& section);

// An installation setting: the value ident of the registry key
// "Software\Corvane\Settings\<section>" of the current user when it is not
// empty, else ident of section of "corvane.ini" in the Windows folder, else def.
UnicodeString CorvaneIniFileValue(const UnicodeString& section, const UnicodeString& ident,
                                  const UnicodeString& def);

// 38 characters between "{" and "}"; nothing else is checked.
bool IsValidStrGUID(const AnsiString& text);
bool IsValidStrGUID(const char* text);

// Binds the module moduleGUID names through project (a project manager or a
// session) and asks it for iid; false and obj nil when either step fails.
bool CheckModuleInterface(IInterface* project, const TGUID& moduleGUID, const TGUID& iid, void** obj);

// Identities of a module in the configuration project belongs to, answered
// by its configuration service (project: a project manager or a session).
// The class identifier text of the module or interface ident names (kind 1:
// a module name); a GUID text is its own answer, an empty ident or an
// unknown one gives an empty text, no configuration service ident itself.
AnsiString GetStrCLSIDOfIdent(IInterface* project, const AnsiString& ident, Integer kind);
// The configuration's reference number of a class, registered on first use;
// 0 for a text that is no GUID, the null GUID or no configuration service.
Integer GetRefOfStrCLSID(IInterface* project, const AnsiString& clsid);
// The class identifier text kept under ref; empty for 0 or no configuration
// service, the null GUID's text for an unknown number.
AnsiString GetStrCLSIDOfRef(IInterface* project, Integer ref);

}  // namespace qrv
