local function daysFromCivil(y, m, d)
  local yy
  if m <= 2 then yy = y - 1 else yy = y end
  local era = yy // 400
  local yoe = yy - era * 400
  local mp
  if m > 2 then mp = m - 3 else mp = m + 9 end
  local doy = (153 * mp + 2) // 5 + d - 1
  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
  return era * 146097 + doe - 719468
end
local function civilFromDays(days)
  local zz = days + 719468
  local era = zz // 146097
  local doe = zz - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local y = yoe + era * 400
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m
  if mp < 10 then m = mp + 3 else m = mp - 9 end
  if m <= 2 then y = y + 1 end
  return y, m, d
end
local function monthLength(y, m)
  if m == 12 then return daysFromCivil(y + 1, 1, 1) - daysFromCivil(y, 12, 1) end
  return daysFromCivil(y, m + 1, 1) - daysFromCivil(y, m, 1)
end
local fridays, lastDays, total, wrong = 0, 0, 0, 0
for z = 0, 150000 do
  local y, m, d = civilFromDays(z)
  local back = daysFromCivil(y, m, d)
  if back ~= z then wrong = wrong + 1 end
  if d == 13 and (z + 4) % 7 == 5 then fridays = fridays + 1 end
  if d == 1 then lastDays = lastDays + monthLength(y, m) end
  total = total + (y % 100) * 372 + m * 31 + d
end
return total + fridays * 1000 + lastDays + wrong * 1000000
