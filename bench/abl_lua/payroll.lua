local function tax(gross)
  if gross <= 1000 then return gross * 0.1
  elseif gross <= 5000 then return 100 + (gross - 1000) * 0.2
  else return 900 + (gross - 5000) * 0.35 end
end
local function net(hours, rate)
  local gross = hours * rate
  if hours > 160 then gross = gross + (hours - 160) * rate * 0.5 end
  return gross - tax(gross)
end
local total = 0.0
for i = 1, 1000000 do
  local h = 100 + i % 120
  total = total + net(h, 12.5 + i % 10)
end
return total
