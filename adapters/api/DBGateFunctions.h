// The one list of the adapter interface's functions, in their order: name,
// whether a caller may do without it, result and parameters. Every adapter
// library exports these (and the two registration entries); the function
// types, the names a caller resolves, the declarations the libraries define,
// the linker's export list and the query manager's binding are all written
// from this list, so a function changes in one place.
//
// The build reads the lines that start with "X(" to write the export list:
// keep one entry per line, the name first.
#pragma once

// X(name, optional, result, (parameters))
#define DBGATE_FUNCTIONS(X)                                                                                    \
  X(CreateConnection, false, NativeInt, ())                                                                    \
  X(DestroyConnection, false, WordBool, (NativeInt handle))                                                    \
  X(GetConnDBParam, false, AnsiString, (NativeInt handle, const AnsiString& name))                             \
  X(SetConnDBParam, false, WordBool, (NativeInt handle, const AnsiString& name, const AnsiString& value))      \
  X(ExecConnStorProc, false, WordBool, (NativeInt handle, const AnsiString& procName, plat::TVariant& params))  \
  X(GetConnActive, false, WordBool, (NativeInt handle))                                                        \
  X(SetConnActive, false, WordBool, (NativeInt handle, WordBool value))                                        \
  X(ConnObjectExist, false, WordBool, (NativeInt handle, const AnsiString& ident, Integer objType))            \
  X(DropConnObject, false, WordBool, (NativeInt handle, const AnsiString& ident, Integer objType))             \
  X(GetConnObjectList, false, WordBool,                                                                        \
    (NativeInt handle, const AnsiString& ident, Integer objType, qrv::IAnsiStrings* list))                     \
  X(GetConnUserCount, false, Integer, (NativeInt handle))                                                      \
  X(ResetConnSequence, false, WordBool, (NativeInt handle, const AnsiString& ident, Integer value))            \
  X(GetConnOptions, false, Integer, (NativeInt handle))                                                        \
  X(GetConnDropField, false, AnsiString, (NativeInt handle, const AnsiString& fieldName))                      \
  X(PrepareConnGenerator, false, WordBool, (NativeInt handle, const AnsiString& ident, WordBool& justCreated))  \
  X(GenerateConnKey, false, NativeInt, (NativeInt handle, const AnsiString& ident, Integer delta))             \
  X(GetConnQuerySQL, false, AnsiString, (NativeInt handle, plat::TDataSet* query))                             \
  X(SetConnQuerySQL, false, WordBool, (NativeInt handle, plat::TDataSet* query, const AnsiString& sql))        \
  X(CreateConnQuery, false, plat::TDataSet*, (NativeInt handle))                                               \
  X(ExecuteConnQuery, false, WordBool, (NativeInt handle, plat::TDataSet* query))                              \
  X(GetConnFieldType, false, AnsiString, (NativeInt handle, plat::TFieldType dataType, Integer dataSize))      \
  X(BeginConnTransaction, false, WordBool, (NativeInt handle, plat::TDataSet* query))                          \
  X(EndConnTransaction, false, WordBool, (NativeInt handle, plat::TDataSet* query, WordBool commit))           \
  X(CreateConnQueryParam, false, plat::TParam*, (NativeInt handle, plat::TDataSet* query))                     \
  X(ResetConnQueryParams, false, WordBool, (NativeInt handle, plat::TDataSet* query))                          \
  X(GetConnQueryParamCount, false, Integer, (NativeInt handle, plat::TDataSet* query))                         \
  X(GetConnQueryParameter, false, plat::TParam*, (NativeInt handle, plat::TDataSet* query, Integer index))     \
  X(SetQueryParamBlobData, true, void, (NativeInt handle, NativeInt param, NativeInt data, Integer size))      \
  X(GetConnStateInfo, false, AnsiString, (NativeInt handle))                                                   \
  X(AssignLogConnection, true, WordBool,                                                                       \
    (NativeInt handle, NativeInt lib, NativeInt conn, const AnsiString& cfgName))
