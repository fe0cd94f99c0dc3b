// Messages of the database service, the SQL gate and the database viewer.
#pragma once

namespace dbgate {

extern const char* const SSuperUserOnly;
extern const char* const SConfigRightOnly;
extern const char* const SSelectOnly;
extern const char* const SSelectUnguarded;
extern const char* const SNoQueryNode;
extern const char* const SNoConnection;
extern const char* const SNoGridContext;
extern const char* const SGridNotOpen;
extern const char* const SNoGridRow;
extern const char* const SNoGridField;
extern const char* const SNotPackedData;

}  // namespace dbgate
