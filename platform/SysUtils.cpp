#include "SysUtils.h"

#include <cxxabi.h>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace plat {

Exception::~Exception() = default;

AnsiString ShortTypeName(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(info.name(), nullptr, nullptr, &status), std::free);
  AnsiString name = status == 0 && demangled ? demangled.get() : info.name();
  // Drop template arguments' namespaces only from the outer name.
  auto angle = name.find('<');
  auto scope = name.rfind("::", angle == AnsiString::npos ? AnsiString::npos : angle);
  if (scope != AnsiString::npos) name.erase(0, scope + 2);
  return name;
}

void Abort() { throw EAbort("Operation aborted"); }

Currency Currency::FromDouble(double d) {
  Currency c;
  c.Value = static_cast<Int64>(std::llround(d * Scale));
  return c;
}

}  // namespace plat
