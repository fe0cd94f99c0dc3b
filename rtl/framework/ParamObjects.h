// The toolbox every module uses on parameter values (one reference plus its
// data type, ParamValue.h): their texts in both directions, value lists,
// the client's selection dialog, options and edit styles, creating and
// deleting object instances, dotted parameter paths and the conversions of
// stored values through the string store.
//
// What stays true:
//  1. No routine raises on its own. When the owner of a value cannot be
//     reached (no context, an Ident that is no GUID, a module, reference book
//     or string store that does not answer) the routine gives its fallback:
//     an empty text, 0, the unchanged reference or false. Errors raised by
//     the module or service that was reached pass through.
//  2. The module, book and store are looked up anew on every call and
//     released at its end; nothing is cached here.
//  3. Only the path routines and EditParamObject change the record given;
//     a caller that needs the record as it was keeps a copy.
#pragma once
#include "ParamValue.h"
#include "ServerX.h"
#include "StringsX.h"

namespace plat {
class TList;
}

namespace qrv {

// Which text of an object a module should give. onfEditText is the text for
// editing and onfCode gives short dates; the module owning an object type
// reads the others its own way.
enum TObjectNameFlag : Integer { onfFullName, onfShortName, onfObjPrompt, onfEditText, onfCode, onfName };

// ---- owners of a value
// The module named by Ident, through the context; nil when unreachable.
TComPtr<IProjectModule> ParamObjectModule(const TParamObjectInfo& info);
// The configuration's resources when ServerID is 1 or ObjRef lies below
// -100, else the system store; nil without a context.
TComPtr<IStringManager> ParamStringManager(const TParamObjectInfo& info);

// ---- texts
// flags: a TObjectNameFlag or -1; usedDate: a day number, 0 for today.
AnsiString GetParamObjectText(TParamObjectInfo& info, Integer flags, Integer usedDate);
AnsiString GetParamObjectText(TParamObjectInfo& info, bool fullText);
// What text parses to (the record given is left alone); a module may
// write details of its answer into nodes, when given.
NativeInt SetParamObjectText(TParamObjectInfo& info, const AnsiString& text, IXMLNodes* nodes);
// The same for the self-contained and string-store types, with a store
// given (or none).
AnsiString GetRefParamText(IStringManager* manager, NativeInt id, Integer dataType, Integer flags);
Integer SetRefParamText(IStringManager* manager, Integer dataType, const AnsiString& text);

// ---- values and navigation (fallback in brackets)
bool GetParamObjectValues(TParamObjectInfo& info, TAnsiStrings* list);            // (false)
NativeInt GetParamObjectLastValue(TParamObjectInfo& info);                         // (ObjRef)
NativeInt GetParamObjectParent(TParamObjectInfo& info, Integer level);             // (0)
Integer GetParamObjectOptions(TParamObjectInfo& info);                             // (the type's defaults)
Integer GetParamObjectStyle(TParamObjectInfo& info);                               // (0 for module types)
Integer EditStyleFromObjOptions(Integer options);
NativeInt CreateParamObjectInstance(TParamObjectInfo& info);                       // (0)
bool DeleteParamObjectInstance(TParamObjectInfo& info);                            // (false)
bool GetObjectParamList(TParamObjectInfo& info, TAnsiStrings* list);               // (false)
bool GetObjectParamList(TParamObjectInfo& info, IAnsiStrings* list);               // (false)
// Asks the client to pick an object; with a selection list several may be
// picked. True, with ObjRef and the list replaced, when the client chose.
// A stop flag, when given, ends the wait (as HandleClientRequest).
bool EditParamObject(TParamObjectInfo& info, plat::TList* selection, bool* stop = nullptr);

// ---- dotted parameter paths ("Parameter.Parameter...")
bool CheckObjectParamInfo(TParamObjectInfo& info, const AnsiString& path);
NativeInt GetObjectParamRef(TParamObjectInfo& info, const AnsiString& path, Integer usedDate);
AnsiString GetObjectParamText(TParamObjectInfo& info, const AnsiString& path, Integer flags, Integer usedDate);
// Kept for callers; they change nothing and answer 0.
Integer SetObjectParamRef(TParamObjectInfo& info, const AnsiString& path, Integer value, Integer flags);
Integer SetObjectParamText(TParamObjectInfo& info, const AnsiString& path, const AnsiString& text, Integer flags);

// ---- stored values through a string store (manager may be nil)
Integer GetParamAsInteger(IStringManager* manager, NativeInt id, Integer dataType);
Integer SetParamAsInteger(IStringManager* manager, Integer dataType, Integer value);
AnsiString GetParamAsString(IStringManager* manager, NativeInt id, Integer dataType);
Integer SetParamAsString(IStringManager* manager, Integer dataType, const AnsiString& value);
double GetParamAsFloat(IStringManager* manager, NativeInt id, Integer dataType);
Integer SetParamAsFloat(IStringManager* manager, Integer dataType, double value);
double GetParamObjectAsFloat(TParamObjectInfo& info);
// The reference for value; info is not changed.
Integer SetParamObjectAsFloat(TParamObjectInfo& info, double value);

// ---- set conversions, bit n for member n
Integer IntFromEditStyle(const TParamEditStyles& styles);
TParamEditStyles EditStyleFromInt(Integer value);
Integer IntFromMultiState(const TParamMultiStates& states);

}  // namespace qrv
