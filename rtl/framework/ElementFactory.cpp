/*
 * Makes project elements available as COM classes. RegisterElement builds a factory, which looks
 * up its names in the server's type library before its base is constructed. For a request, the
 * plug's Initialize creates the element from the factory's element class and ties the two
 * together; interface queries then go through the plug, whose destructor frees the element.
 * Registration is separate: the factory turns its class into lines and writes them to the file
 * belonging to the library.
 */
#include "ElementFactory.h"

#include "CodePage.h"
#include "Files.h"

namespace qrv {

using plat::TComServerObject;

TGUID ElementClassID(const AnsiString& strGUID) {
  TGUID guid;
  // A text that does not parse gives GUID_NULL rather than an exception.
  return plat::TryParseGUID(strGUID, guid) ? guid : plat::GUID_NULL;
}

plat::TComObjectFactory* RegisterElement(TComServerObject* comServer, const TProjectElementClass& elementClass,
                                         const TGUID& classID) {
  return plat::Construct<TdmComObjectFactory>(comServer, &plat::ComClassOf<TdmComObjectPlug>, elementClass,
                                              classID);
}

// ---------------------------------------------------------------------------
// TdmComObjectFactory

TdmComObjectFactory::TNames TdmComObjectFactory::TypeInfoNames(TComServerObject* comServer, const TGUID& classID) {
  plat::TComPtr<plat::ITypeLib> typeLib;
  if (comServer) typeLib = comServer->GetTypeLibrary();
  plat::TComPtr<plat::ITypeInfo> typeInfo;
  // A missing server, a library without type information and an unknown class identifier all end
  // in this one error.
  if (!typeLib || plat::FAILED(typeLib->GetTypeInfoOfGuid(classID, typeInfo.ReleaseAndGetAddressOf())) || !typeInfo)
    throw plat::EOleError("GetTypeInfoOfGUID Error");
  plat::WideString name, description;
  plat::OleCheck(typeInfo->GetDocumentation(plat::MEMBERID_NIL, &name, &description, nullptr, nullptr));
  return {plat::UnicodeToAnsi(name), plat::UnicodeToAnsi(description)};
}

TdmComObjectFactory::TdmComObjectFactory(TComServerObject* comServer, plat::TComClass plugClass,
                                         const TProjectElementClass& elementClass, const TGUID& classID)
    : TdmComObjectFactory(comServer, plugClass, elementClass, classID, TypeInfoNames(comServer, classID)) {}

// The base constructor takes both names at once, so the public constructor looks them up first and
// delegates here. The factory keeps only the address of elementClass, which must therefore outlive
// it.
TdmComObjectFactory::TdmComObjectFactory(TComServerObject* comServer, plat::TComClass plugClass,
                                         const TProjectElementClass& elementClass, const TGUID& classID,
                                         TNames names)
    : TComObjectFactory(comServer, plugClass, classID, std::move(names.ClassName), std::move(names.Description),
                        plat::ciMultiInstance, plat::tmSingle),
      FElementClass(&elementClass) {}

std::vector<TRegistryInfLine> TdmComObjectFactory::RegistryLines(const AnsiString& libraryFile,
                                                                 bool doRegister) const {
  const AnsiString clsid = plat::GUIDToString(ClassID());
  // Unregistering yields the same sections and keys with empty values, so it addresses exactly the
  // entries that registering filled.
  auto value = [doRegister](const AnsiString& text) { return doRegister ? text : AnsiString(); };
  std::vector<TRegistryInfLine> lines;
  lines.push_back({RegSectionClassID, clsid, value(plat::ExtractFileName(libraryFile))});
  const AnsiString webIdent = FElementClass ? FElementClass->WebIdent() : AnsiString();
  // Without a web identifier the class gets its class line alone; the declared interfaces are then
  // not listed.
  if (webIdent.empty()) return lines;
  lines.push_back({RegSectionWebIdent, webIdent, value(clsid)});
  for (const TGUID& iid : FElementClass->DeclaredInterfaces()) {
    lines.push_back({RegSectionObjGUID, plat::GUIDToString(iid), value(clsid)});
    if (iid == IID_IReportInfo) lines.push_back({RegSectionViewObj, webIdent, value(clsid)});
  }
  return lines;
}

void TdmComObjectFactory::UpdateRegistry(bool doRegister) {
  // There are no short (8.3) names here: a path with blanks is used as it is.
  const AnsiString library = ComServer() ? ComServer()->GetLibraryFileName() : AnsiString();
  if (library.empty()) throw plat::EOleError("The library file of " + ComClassName() + " is unknown");
  WriteRegistryInfLines(RegistryInfFileOf(library), RegistryLines(library, doRegister));
}

// ---------------------------------------------------------------------------
// TdmComObjectPlug

TdmComObjectPlug::~TdmComObjectPlug() {
  // FModule is still nil when Initialize raised before creating the element.
  if (!FModule) return;
  // From here on the element's references are no longer counted by this
  // dying plug.
  FModule->SetVCLComObject(nullptr);
  plat::FreeAndNil(FModule);
}

void TdmComObjectPlug::Initialize() {
  auto* factory = dynamic_cast<TdmComObjectFactory*>(Factory());
  if (!factory || !factory->ElementClass()) plat::OleError(plat::CLASS_E_CLASSNOTAVAILABLE);
  FModule = factory->ElementClass()->Create(nullptr);
  // The element learns its plug before the inherited Initialize runs, so that step already finds
  // the pair connected.
  FModule->SetVCLComObject(static_cast<plat::IInterface*>(this));
  TComObject::Initialize();
}

HRESULT TdmComObjectPlug::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  *obj = nullptr;
  // The element answers first, so an interface that both support comes from the element.
  if (FModule && FModule->GetInterface(iid, obj)) return plat::S_OK;
  return TComObject::ObjQueryInterface(iid, obj);
}

}  // namespace qrv
