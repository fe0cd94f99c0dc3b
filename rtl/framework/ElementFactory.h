// The class factory of project elements and the COM object that owns each
// element it makes. The factory names itself after its class identifier
// (through the library's type library), creates a new plug and element for
// every request and writes the class's lines of Registry.inf when the
// library is registered.
#pragma once
#include "ProjectElement.h"
#include "RegistryInf.h"

namespace qrv {

// Modules that declare this interface offer report views (VIEWOBJ lines).
inline constexpr TGUID IID_IReportInfo = "{82506D9D-95D6-4D0F-9272-A121C6CA36AA}"_guid;

class TdmComObjectFactory : public plat::TComObjectFactory {
 public:
  // Raises plat::EOleError "GetTypeInfoOfGUID Error" when the server's type
  // library has no type information for classID.
  TdmComObjectFactory(plat::TComServerObject* comServer, plat::TComClass plugClass,
                      const TProjectElementClass& elementClass, const TGUID& classID);

  const TProjectElementClass* ElementClass() const { return FElementClass; }
  void SetElementClass(const TProjectElementClass* value) { FElementClass = value; }

  // Writes (or with false blanks) the class's lines of Registry.inf beside
  // the library; nothing goes to any system registry.
  void UpdateRegistry(bool doRegister) override;
  // The lines UpdateRegistry writes for a library file.
  std::vector<TRegistryInfLine> RegistryLines(const AnsiString& libraryFile, bool doRegister) const;

 private:
  struct TNames {
    AnsiString ClassName;
    AnsiString Description;
  };
  static TNames TypeInfoNames(plat::TComServerObject* comServer, const TGUID& classID);
  TdmComObjectFactory(plat::TComServerObject* comServer, plat::TComClass plugClass,
                      const TProjectElementClass& elementClass, const TGUID& classID, TNames names);

  const TProjectElementClass* FElementClass = nullptr;
};

// The COM object of one element: the element's reference counting and
// interface queries are forwarded here, so the last release of any of its
// interfaces frees both.
class TdmComObjectPlug : public plat::TComObject {
 public:
  using TComObject::TComObject;
  ~TdmComObjectPlug() override;

  void Initialize() override;
  // The element's interfaces first, then the plug's own.
  HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override;

  TProjectElement* Module() const { return FModule; }

 private:
  TProjectElement* FModule = nullptr;
};

}  // namespace qrv
