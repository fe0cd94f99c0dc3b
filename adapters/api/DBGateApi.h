// The C interface of an adapter library: thirty plain functions (listed once
// in DBGateFunctions.h), each taking the adapter handle that CreateConnection
// gave as its first argument, plus the two registration entries that do
// nothing. The caller and the library share one run-time, so strings,
// variants, datasets, parameters and exceptions cross as the platform's own
// objects; errors raised inside an operation reach the caller as exceptions.
#pragma once
#include "DBGateFunctions.h"
#include "DataSet.h"
#include "Params.h"
#include "Variant.h"

#include <iterator>

namespace qrv {
struct IAnsiStrings;
}

namespace dbgate {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using plat::WordBool;

// Object kinds of the existence, list and drop operations.
enum TDBObjectType : Integer { otTable = 0, otIndex = 1, otColumn = 2 };

// Option bits of GetConnOptions.
constexpr Integer optNamedParams = 1;     // queries take ":Name" markers
constexpr Integer optReadGenerator = 2;   // the current value of a generator can be read

// The parameter that reads the database server's name and version; reading
// it connects, so a failure to connect raises there.
inline constexpr const char* ServerVersionParam = "Server version";

// The function types, TCreateConnection and so on.
#define DBGATE_FUNCTION_TYPE(name, optional, result, params) using T##name = result(*) params;
DBGATE_FUNCTIONS(DBGATE_FUNCTION_TYPE)
#undef DBGATE_FUNCTION_TYPE
using TDllRegisterServer = plat::HRESULT (*)();

// The names a caller resolves, in the order of the interface, and whether
// it may do without each.
struct TDBGateFunction {
  const char* Name = "";
  bool Optional = false;
};
#define DBGATE_FUNCTION_ENTRY(name, optional, result, params) TDBGateFunction{#name, optional},
inline constexpr TDBGateFunction DBGateFunctionList[] = {DBGATE_FUNCTIONS(DBGATE_FUNCTION_ENTRY)};
#undef DBGATE_FUNCTION_ENTRY
#define DBGATE_FUNCTION_NAME(name, optional, result, params) #name,
inline constexpr const char* DBGateExportNames[] = {DBGATE_FUNCTIONS(DBGATE_FUNCTION_NAME)};
#undef DBGATE_FUNCTION_NAME
static_assert(std::size(DBGateExportNames) == 30, "the adapter interface has thirty functions");

// The functions an adapter library defines, declared from the list: a
// definition whose result or parameters differ from its line fails to
// compile. Used once by each library's exports unit, at global scope (a
// C function declared inside a namespace would only warn) where the names
// of namespace dbgate are visible.
#define DBGATE_EXPORT extern "C" __attribute__((visibility("default")))
#define DBGATE_EXPORT_DECLARATION(name, optional, result, params) DBGATE_EXPORT result name params;
#define DBGATE_DECLARE_EXPORTS()                  \
  DBGATE_FUNCTIONS(DBGATE_EXPORT_DECLARATION)     \
  DBGATE_EXPORT plat::HRESULT DllRegisterServer(); \
  DBGATE_EXPORT plat::HRESULT DllUnregisterServer();

}  // namespace dbgate
