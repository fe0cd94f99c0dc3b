// The staff schedule as other modules bind it: renderings (persons on
// positions), appointments (positions) and the movements between them.
// Operations stand in slot order; truth values are 16-bit (-1 true, 0
// false); dates are day numbers, 0 none; an open first date reads as
// -2147483647 and an open last date as 2147483647 where a bound is answered.
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IRelation;

struct IStaff : IInterface {
  static constexpr TGUID IID = "{74212882-56FC-11D4-A4DE-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // The rendering's first date and last date (the earlier final date when
  // set); false and both 0 for an unknown rendering.
  virtual WordBool GetRenderingDates(Integer renderingID, Integer& firstDate, Integer& lastDate) = 0;  // 0
  virtual Integer GetAppointmentDepartment(Integer appointmentID) = 0;                                // 1
  // Rates of the rendering (1.0 is one rate); 0 when unknown.
  virtual double GetRenderingRateCount(Integer renderingID) = 0;                                      // 2
  virtual Integer GetRenderingAppointment(Integer renderingID, Integer onDate) = 0;                   // 3
  // The person's appointment on the date, the main job first; 0 for none.
  virtual Integer GetPersonAppointmentOnDate(Integer personID, Integer onDate) = 0;  // 4
  // Appends the rendering, then those of its person that belong to the
  // same organisation on the date.
  virtual WordBool GetSiblingRenderings(Integer renderingID, IList* list, Integer onDate) = 0;  // 5
  // Clears list and fills it with the person's renderings between the
  // dates (0: no bound); false without a list.
  virtual WordBool GetPersonRenderings(Integer personID, IList* list, Integer firstDate, Integer lastDate) = 0;  // 6
  virtual Integer GetRenderingPerson(Integer renderingID) = 0;                                                 // 7
  // Clears list and fills it.
  virtual void GetAppointmentRenderingList(Integer appointmentID, IList* list, Integer firstDate,
                                           Integer lastDate) = 0;  // 8
  // Clears list and fills it.
  virtual void GetDepartmentRenderingList(IClientSession* session, Integer departmentID, IList* list,
                                          Integer firstDate, Integer lastDate, Integer options) = 0;  // 9
  // Appends to list.
  virtual void GetDepartmentPersonList(IClientSession* session, Integer departmentID, IList* list,
                                       Integer firstDate, Integer lastDate, Integer options) = 0;  // 10
  // Empties rows and fills it with one row per rendering (or person) on the
  // staff of the subdivisions between the dates.
  virtual void GetRealDateRanges(IList* departments, IRelation* rows, Integer firstDate, Integer lastDate,
                                 Integer reserved, WordBool mergeByPerson, Integer tabPrefix) = 0;  // 11
  virtual WordBool GetSectionParams(TComPtr<IXMLNodes>& params) = 0;                              // 12
  virtual void GetAppointmentName(AnsiString& text, Integer appointmentID, IClientSession* session) = 0;  // 13
  virtual void GetJobModeName(AnsiString& text, Integer jobMode, Integer departmentID) = 0;               // 14
  // The appointment's own key among renderings, drawn on first use.
  virtual Integer GetAppointmentSalaryBase(Integer appointmentID) = 0;  // 15
  // Applies a movement; the rendering's key, 0 when refused.
  virtual Integer ChangeRendering(IClientSession* session, Integer appointmentID, Integer personID,
                                  Integer renderingID, Integer firstDate, Integer lastDate, Integer optionalInfo,
                                  Integer document, Integer jobMode, Integer rateCount,
                                  WordBool newRendering) = 0;  // 16
  // Appends the appointments to list and answers it.
  virtual IList* GetDepartmentAppointmentList(IList* list, IClientSession* session, Integer departmentID,
                                              Integer options) = 0;  // 17
  // Raises when another module uses the rendering.
  virtual void CheckRenderingUnused(IClientSession* session, Integer renderingID) = 0;  // 18
};

}  // namespace qrv
