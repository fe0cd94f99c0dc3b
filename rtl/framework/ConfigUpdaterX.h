// How modules carry their own objects (programs, parameter sets, registry
// entries...) between configurations: each writes them into a configuration
// node tree under a child named by its web identifier, reads them back, and
// applies a whole update tree. A caller binds the module it wants by class
// identifier and asks it for this interface. Truth values are 16-bit.
#pragma once
#include "ServerX.h"

namespace qrv {

struct TText;

struct IConfigUpdater : IInterface {
  static constexpr TGUID IID = "{06877BED-3DEE-4755-A930-80346EEABA10}"_guid;
  using Parent = IInterface;
  // Writes object objID (or the object path names, for modules whose
  // objects are known by path) into the tree; path, when given, receives
  // the text that names the object inside the tree.
  virtual WordBool ExportConfigObject(IClientSession* session, IXMLNodes* nodes, Integer objID, TText* path) = 0;  // 0
  // Reads the object path names from the tree into the configuration and
  // answers its key (0 when nothing was read).
  virtual Integer ImportConfigObject(IClientSession* session, IXMLNodes* nodes, const AnsiString& path) = 0;     // 1
  // Reads every object of the module's child of the tree.
  virtual WordBool ImportConfigNodes(IClientSession* session, IXMLNodes* nodes) = 0;                             // 2
};

}  // namespace qrv
