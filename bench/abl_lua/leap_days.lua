local function isLeap(year)
  if (year % 4 == 0 and year % 100 ~= 0) or year % 400 == 0 then return 1 end
  return 0
end
local function monthDays(year, month)
  if month == 2 then return 28 + isLeap(year)
  elseif month == 4 or month == 6 or month == 9 or month == 11 then return 30
  else return 31 end
end
local total = 0
for y = 1, 40000 do
  for m = 1, 12 do
    total = total + monthDays(y, m) * (y % 3 + 1)
  end
end
return total
