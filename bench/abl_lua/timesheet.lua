local function dayPay(hours, weekday, rate)
  local amount = 0.0
  if weekday == 6 or weekday == 0 then
    amount = hours * rate * 2
  else
    local extra = hours - 8
    if extra > 0 then amount = 8 * rate + extra * rate * 1.5
    else amount = hours * rate end
  end
  return amount
end
local pay = 0.0
for worker = 1, 400 do
  for day = 1, 365 do
    pay = pay + dayPay(4 + (day * worker) % 9, day % 7, 10 + worker % 5 + 0.0)
  end
end
return pay
