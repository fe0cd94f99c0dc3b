// Registries and settings files for scripts: "Реестр", "УзелРеестра",
// "ЗначениеРеестра" over the session's registry keys, and
// "ФайлИнициализации", a settings file on the server.
//
// Keys belong to the session and their nodes and entries to the key: the
// script gets them lent, never owned. Two things stay out of a script's
// reach: the key of the server's own settings (read only), and another
// user's view of a registry unless the session may change the
// configuration.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "Реестр", "КонфигурационныйРеестр", "ЛокальныйРеестр",
// "СистемныйРеестр", "Реестры", "СоздатьДанныеИзРеестра",
// "СоздатьФайлИнициализации".
bool RegistriesGlobalGet(TBuiltinCall& call);
// Members of "Реестр" (1200), "УзелРеестра" (1210), "ЗначениеРеестра" (1220)
// and "ФайлИнициализации" (1290).
bool RegistryGet(TBuiltinCall& call);
bool RegistrySet(TBuiltinCall& call);
bool RegistryNodeGet(TBuiltinCall& call);
bool RegistryNodeSet(TBuiltinCall& call);
bool RegistryEntryGet(TBuiltinCall& call);
bool RegistryEntrySet(TBuiltinCall& call);
bool IniFileGet(TBuiltinCall& call);
bool IniFileSet(TBuiltinCall& call);
bool IsRegistryObject(const TLiveObject& object);
bool IsRegistryNodeObject(const TLiveObject& object);
bool IsRegistryEntryObject(const TLiveObject& object);
bool IsIniFileObject(const TLiveObject& object);

}  // namespace qrv::abl
