// The exception classes of the platform. They are defined once in the
// platform library with default visibility, so every library of the process
// catches one and the same type.
#pragma once
#include "SysTypes.h"
#include <exception>
#include <typeinfo>

namespace plat {

// Class name of a C++ type without namespaces, as the system shows it.
AnsiString ShortTypeName(const std::type_info& info);

class __attribute__((visibility("default"))) Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
  ~Exception() override;
  const AnsiString& Message() const { return FMessage; }
  void SetMessage(const AnsiString& value) { FMessage = value; }
  Integer HelpContext() const { return FHelpContext; }
  void SetHelpContext(Integer value) { FHelpContext = value; }
  virtual AnsiString ClassName() const { return ShortTypeName(typeid(*this)); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  AnsiString FMessage;
  Integer FHelpContext = 0;
};

// The destructor is the class's key function: defined out of line (by
// QRV_DEFINE_EXCEPTION in one source of the library that declares the
// class), it puts the vtable and type information in that library alone,
// instead of a copy in every library that raises the exception.
#define QRV_DECLARE_EXCEPTION(Name, Base)                          \
  class __attribute__((visibility("default"))) Name : public Base { \
   public:                                                          \
    using Base::Base;                                               \
    Name() = default;                                               \
    ~Name() override;                                               \
  }
#define QRV_DEFINE_EXCEPTION(Name) Name::~Name() = default

QRV_DECLARE_EXCEPTION(EAbort, Exception);
QRV_DECLARE_EXCEPTION(EConvertError, Exception);
QRV_DECLARE_EXCEPTION(EListError, Exception);
QRV_DECLARE_EXCEPTION(EStringListError, Exception);
QRV_DECLARE_EXCEPTION(EStreamError, Exception);
QRV_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
QRV_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
QRV_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
QRV_DECLARE_EXCEPTION(EReadError, EStreamError);
QRV_DECLARE_EXCEPTION(EWriteError, EStreamError);
QRV_DECLARE_EXCEPTION(EInOutError, Exception);
QRV_DECLARE_EXCEPTION(EDatabaseError, Exception);
QRV_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QRV_DECLARE_EXCEPTION(EInvalidOperation, Exception);
QRV_DECLARE_EXCEPTION(EInvalidPointer, Exception);
QRV_DECLARE_EXCEPTION(EInvalidCast, Exception);
QRV_DECLARE_EXCEPTION(EInvalidArgument, Exception);
QRV_DECLARE_EXCEPTION(EAccessViolation, Exception);
QRV_DECLARE_EXCEPTION(EZeroDivide, Exception);
QRV_DECLARE_EXCEPTION(EIntOverflow, Exception);
QRV_DECLARE_EXCEPTION(EThread, Exception);
QRV_DECLARE_EXCEPTION(EVariantError, Exception);
QRV_DECLARE_EXCEPTION(EComponentError, Exception);
QRV_DECLARE_EXCEPTION(EIniFileException, Exception);
QRV_DECLARE_EXCEPTION(EOSError, Exception);
QRV_DECLARE_EXCEPTION(ENotSupportedException, Exception);

// A failed COM call: carries its HRESULT.
class __attribute__((visibility("default"))) EOleSysError : public Exception {
 public:
  EOleSysError(AnsiString message, Integer errorCode)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  ~EOleSysError() override;
  Integer ErrorCode() const { return FErrorCode; }

 private:
  Integer FErrorCode = 0;
};

// Raises EAbort, the silent exception that unwinds without an error message.
[[noreturn]] void Abort();

}  // namespace plat
