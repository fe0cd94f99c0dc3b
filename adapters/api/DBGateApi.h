// The C interface of an adapter library: thirty plain functions, each taking
// the adapter handle that CreateConnection gave as its first argument, plus
// the two registration entries that do nothing. The caller and the library
// share one run-time, so strings, variants, datasets, parameters and
// exceptions cross as the platform's own objects; errors raised inside an
// operation reach the caller as exceptions.
#pragma once
#include "DataSet.h"
#include "Params.h"
#include "Variant.h"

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

using TCreateConnection = NativeInt (*)();
using TDestroyConnection = WordBool (*)(NativeInt handle);
using TGetConnDBParam = AnsiString (*)(NativeInt handle, const AnsiString& name);
using TSetConnDBParam = WordBool (*)(NativeInt handle, const AnsiString& name, const AnsiString& value);
using TExecConnStorProc = WordBool (*)(NativeInt handle, const AnsiString& procName, plat::TVariant& params);
using TGetConnActive = WordBool (*)(NativeInt handle);
using TSetConnActive = WordBool (*)(NativeInt handle, WordBool value);
using TConnObjectExist = WordBool (*)(NativeInt handle, const AnsiString& ident, Integer objType);
using TDropConnObject = WordBool (*)(NativeInt handle, const AnsiString& ident, Integer objType);
using TGetConnObjectList = WordBool (*)(NativeInt handle, const AnsiString& ident, Integer objType,
                                        qrv::IAnsiStrings* list);
using TGetConnUserCount = Integer (*)(NativeInt handle);
using TResetConnSequence = WordBool (*)(NativeInt handle, const AnsiString& ident, Integer value);
using TGetConnOptions = Integer (*)(NativeInt handle);
using TGetConnDropField = AnsiString (*)(NativeInt handle, const AnsiString& fieldName);
using TPrepareConnGenerator = WordBool (*)(NativeInt handle, const AnsiString& ident, WordBool& justCreated);
using TGenerateConnKey = NativeInt (*)(NativeInt handle, const AnsiString& ident, Integer delta);
using TGetConnQuerySQL = AnsiString (*)(NativeInt handle, plat::TDataSet* query);
using TSetConnQuerySQL = WordBool (*)(NativeInt handle, plat::TDataSet* query, const AnsiString& sql);
using TCreateConnQuery = plat::TDataSet* (*)(NativeInt handle);
using TExecuteConnQuery = WordBool (*)(NativeInt handle, plat::TDataSet* query);
using TGetConnFieldType = AnsiString (*)(NativeInt handle, plat::TFieldType dataType, Integer dataSize);
using TBeginConnTransaction = WordBool (*)(NativeInt handle, plat::TDataSet* query);
using TEndConnTransaction = WordBool (*)(NativeInt handle, plat::TDataSet* query, WordBool commit);
using TCreateConnQueryParam = plat::TParam* (*)(NativeInt handle, plat::TDataSet* query);
using TResetConnQueryParams = WordBool (*)(NativeInt handle, plat::TDataSet* query);
using TGetConnQueryParamCount = Integer (*)(NativeInt handle, plat::TDataSet* query);
using TGetConnQueryParameter = plat::TParam* (*)(NativeInt handle, plat::TDataSet* query, Integer index);
using TSetQueryParamBlobData = void (*)(NativeInt handle, NativeInt param, NativeInt data, Integer size);
using TGetConnStateInfo = AnsiString (*)(NativeInt handle);
using TAssignLogConnection = WordBool (*)(NativeInt handle, NativeInt lib, NativeInt conn, const AnsiString& cfgName);
using TDllRegisterServer = plat::HRESULT (*)();

// The names a caller resolves, in the order of the interface.
inline constexpr const char* DBGateExportNames[] = {
    "CreateConnection",     "DestroyConnection",      "GetConnDBParam",        "SetConnDBParam",
    "ExecConnStorProc",     "GetConnActive",          "SetConnActive",         "ConnObjectExist",
    "DropConnObject",       "GetConnObjectList",      "GetConnUserCount",      "ResetConnSequence",
    "GetConnOptions",       "GetConnDropField",       "PrepareConnGenerator",  "GenerateConnKey",
    "GetConnQuerySQL",      "SetConnQuerySQL",        "CreateConnQuery",       "ExecuteConnQuery",
    "GetConnFieldType",     "BeginConnTransaction",   "EndConnTransaction",    "CreateConnQueryParam",
    "ResetConnQueryParams", "GetConnQueryParamCount", "GetConnQueryParameter", "SetQueryParamBlobData",
    "GetConnStateInfo",     "AssignLogConnection"};
static_assert(std::size(DBGateExportNames) == 30, "the adapter interface has thirty functions");

}  // namespace dbgate
