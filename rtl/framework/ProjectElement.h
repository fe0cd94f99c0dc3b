// The base of every module and section of a module library: a component
// container created through COM, with its class identifier, web identifier
// and version, and the class descriptors that stand for class references.
//
// A concrete element class derives through TElementImpl, which names the
// class itself and the interfaces it declares on its own:
//   class TpmBooks : public qrv::TElementImpl<TpmBooks, qrv::TProjectModule, IBooks, IReportInfo> {
//    public:
//     using TElementImpl::TElementImpl;
//     static AnsiString StrGUID() { return "{...}"; }
//     static AnsiString WebIdent() { return "books"; }
//     Integer Version() override { return 268770220; }
//   };
// and its library registers it once, when the library's server is made:
//   qrv::TProjectElement::Register<TpmBooks>(comServer);
// Only the interfaces named there go into the registration file's OBJGUID
// lines; those of the framework's base classes never do.
#pragma once
#include "Com.h"
#include "Objects.h"

#include <type_traits>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::TGUID;
using plat::HRESULT;
using plat::operator""_guid;

class TProjectElement;

// What the system keeps as a class reference of an element class.
class TProjectElementClass {
 public:
  virtual ~TProjectElementClass() = default;
  virtual AnsiString ClassName() const = 0;
  virtual AnsiString StrGUID() const = 0;
  virtual AnsiString WebIdent() const = 0;
  // A new element (through Construct) owned by owner, or by nobody.
  virtual TProjectElement* Create(plat::TComponent* owner) const = 0;
  // The interfaces the class declares itself, in declaration order.
  virtual std::vector<TGUID> DeclaredInterfaces() const = 0;
};

template <class T>
const TProjectElementClass& ElementClassOf();

// Makes a class factory for the element class on the library's server; the
// server owns it. Defined with the factory.
plat::TComObjectFactory* RegisterElement(plat::TComServerObject* comServer, const TProjectElementClass& elementClass,
                                         const TGUID& classID);

// The class identifier a StrGUID text names; the null GUID for anything but
// a well-formed brace text.
TGUID ElementClassID(const AnsiString& strGUID);

class TProjectElement : public plat::TComponent {
 public:
  explicit TProjectElement(plat::TComponent* owner = nullptr) : TComponent(owner) {}

  // Class-level identity: each concrete class hides these with its own.
  static AnsiString StrGUID() { return AnsiString(); }
  static AnsiString WebIdent() { return AnsiString(); }
  virtual Integer Version() { return 0; }
  // The descriptor of the object's own class.
  virtual const TProjectElementClass& ElementClass() const { return ElementClassOf<TProjectElement>(); }

  // Registers the class T with a module library's server.
  template <class T>
  static plat::TComObjectFactory* Register(plat::TComServerObject* comServer) {
    return RegisterElement(comServer, ElementClassOf<T>(), ElementClassID(T::StrGUID()));
  }
};

template <class... Is>
struct TInterfaceList {
  static std::vector<TGUID> IIDs() { return {Is::IID...}; }
};

namespace element_detail {

template <class Base, class... Is>
struct ImplBase {
  using type = plat::TInterfaced<Base, Is...>;
};
template <class Base>
struct ImplBase<Base> {
  using type = Base;
};

template <class T>
concept DeclaresOwn = requires { typename T::DeclaringClass; } && std::is_same_v<typename T::DeclaringClass, T>;

}  // namespace element_detail

// The layer of a concrete element class: its interfaces and its descriptor.
template <class Derived, class Base, class... Is>
class TElementImpl : public element_detail::ImplBase<Base, Is...>::type {
  using Inherited = typename element_detail::ImplBase<Base, Is...>::type;

 public:
  using Inherited::Inherited;
  using DeclaringClass = Derived;
  using DeclaredInterfaceList = TInterfaceList<Is...>;

  const TProjectElementClass& ElementClass() const override { return ElementClassOf<Derived>(); }
};

template <class T>
class TProjectElementClassOf final : public TProjectElementClass {
  static_assert(std::is_base_of_v<TProjectElement, T>, "an element class derives from TProjectElement");

 public:
  AnsiString ClassName() const override { return plat::ShortTypeName(typeid(T)); }
  AnsiString StrGUID() const override { return T::StrGUID(); }
  AnsiString WebIdent() const override { return T::WebIdent(); }
  TProjectElement* Create(plat::TComponent* owner) const override { return plat::Construct<T>(owner); }
  std::vector<TGUID> DeclaredInterfaces() const override {
    if constexpr (element_detail::DeclaresOwn<T>)
      return T::DeclaredInterfaceList::IIDs();
    else
      return {};
  }
};

// One descriptor per class and library: the instance lives in the library
// that instantiates it, so equal class names of two libraries never meet.
template <class T>
const TProjectElementClass& ElementClassOf() {
  static const TProjectElementClassOf<T> info;
  return info;
}

}  // namespace qrv
