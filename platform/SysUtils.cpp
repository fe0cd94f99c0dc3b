/*
 * Anchors the exception classes' vtables and type information in this library through out-of-line
 * destructors, and turns a type's runtime information into the short name that
 * Exception::ClassName returns. Also holds the raising of EAbort and the rounding of doubles to
 * Currency.
 */
#include "SysUtils.h"

#include <cxxabi.h>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace plat {

Exception::~Exception() = default;
QRV_DEFINE_EXCEPTION(EAbort);
QRV_DEFINE_EXCEPTION(EConvertError);
QRV_DEFINE_EXCEPTION(EListError);
QRV_DEFINE_EXCEPTION(EStringListError);
QRV_DEFINE_EXCEPTION(EStreamError);
QRV_DEFINE_EXCEPTION(EFileStreamError);
QRV_DEFINE_EXCEPTION(EFCreateError);
QRV_DEFINE_EXCEPTION(EFOpenError);
QRV_DEFINE_EXCEPTION(EReadError);
QRV_DEFINE_EXCEPTION(EWriteError);
QRV_DEFINE_EXCEPTION(EInOutError);
QRV_DEFINE_EXCEPTION(EDatabaseError);
QRV_DEFINE_EXCEPTION(EOutOfMemory);
QRV_DEFINE_EXCEPTION(EInvalidOperation);
QRV_DEFINE_EXCEPTION(EInvalidPointer);
QRV_DEFINE_EXCEPTION(EInvalidCast);
QRV_DEFINE_EXCEPTION(EInvalidArgument);
QRV_DEFINE_EXCEPTION(EAccessViolation);
QRV_DEFINE_EXCEPTION(EZeroDivide);
QRV_DEFINE_EXCEPTION(EIntOverflow);
QRV_DEFINE_EXCEPTION(EThread);
QRV_DEFINE_EXCEPTION(EVariantError);
QRV_DEFINE_EXCEPTION(EComponentError);
QRV_DEFINE_EXCEPTION(EIniFileException);
QRV_DEFINE_EXCEPTION(EOSError);
QRV_DEFINE_EXCEPTION(ENotSupportedException);
EOleSysError::~EOleSysError() = default;

AnsiString ShortTypeName(const std::type_info& info) {
  int status = 0;
  // The demangler allocates its result with malloc, so the pointer releases it with free, not
  // delete.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(info.name(), nullptr, nullptr, &status), std::free);
  // When demangling fails, the mangled name is used instead of an error.
  AnsiString name = status == 0 && demangled ? demangled.get() : info.name();
  // Drop template arguments' namespaces only from the outer name.
  auto angle = name.find('<');
  // Searching back from the angle bracket leaves arguments whole: plat::TList<plat::TItem> becomes
  // TList<plat::TItem>.
  auto scope = name.rfind("::", angle == AnsiString::npos ? AnsiString::npos : angle);
  if (scope != AnsiString::npos) name.erase(0, scope + 2);
  return name;
}

void Abort() { throw EAbort("Operation aborted"); }

Currency Currency::FromDouble(double d) {
  Currency c;
  // Rounds to the nearest ten-thousandth, halves away from zero: 1.23456 scales to 12345.6 and is
  // stored as 12346. The scaled amount must fit Int64.
  c.Value = static_cast<Int64>(std::llround(d * Scale));
  return c;
}

}  // namespace plat
