// The object links service as other modules bind it: whether an object may
// be deleted, or replaced by another one, given the modules that validate
// changes of its type and the configuration's own program. Operations stand
// in slot order; truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IObjectLinker : IInterface {
  static constexpr TGUID IID = "{73C6D27F-6C7F-476A-BAE0-B0166840E943}"_guid;
  using Parent = IInterface;
  // A validating module may leave its refusal's text as the content of info.
  virtual WordBool CanDeleteObject(IClientSession* session, Integer objType, NativeInt key, IXMLNodes* info) = 0;  // 0
  virtual WordBool CanReplaceObject(IClientSession* session, Integer objType, NativeInt oldKey,
                                    NativeInt newKey) = 0;  // 1
};

}  // namespace qrv
