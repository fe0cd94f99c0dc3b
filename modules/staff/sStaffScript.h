// Numbers of the members the staff module gives scripts. A number is
// unique only within its type: the handlers tell "Исполнение" and
// "Сотрудник" apart by the object type.
#pragma once
#include "mStaff.h"

namespace staff {

// The staff module as a script object; its number carries the type option
// in the upper half, as those of subdivisions and persons do.
constexpr Integer otStaffModule = 24041;
constexpr Integer TypeOption = 65536;
constexpr Integer MemberNumberMask = 0xFFFF;
// Scripts see an open rendering's movement end fifty years from today.
constexpr Integer OpenMovementDays = 18250;

// Module functions.
enum : Integer { fnCreateAppointment = 101, fnCreateRendering, fnSelectRendering, fnStaff, fnNewSalaryBase,
                 fnRemoveMovement };
// "Подразделение".
enum : Integer { dmAppointments = 2791, dmRenderings, dmPersons, dmMovements, dmCreateAppointment };
// "Назначение".
enum : Integer { hmNext = 2136, hmParam, hmMain, hmEnd, hmPrior };
// "Должность".
enum : Integer { amRenderings = 2730, amParam, amName, amRateCount };
// "МодульШтата".
enum : Integer { smReopen = 24042, smSimpleHistory, smConnection, smOrgTypeCls, smUseCache, smBeginChanges,
                 smEndChanges, smDepartHistory };
// "Исполнение".
enum : Integer { rmPerson = 2030, rmAppointment, rmParamList, rmFirstDate, rmLastDate, rmRateCount, rmFirstDoc,
                 rmLastDoc, rmMovements, rmMovementOnDate, rmCode, rmFinalDate, rmMain, rmParam, rmCreateMovement };
// "Сотрудник".
enum : Integer { pmRenderingsOnDate = 2041, pmRenderingsInRange, pmRenderingOnDate, pmMovementsInRange,
                 pmMovementOnDate, pmAppointment, pmCreateRendering };

}  // namespace staff
