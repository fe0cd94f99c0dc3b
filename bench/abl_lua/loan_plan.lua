local function payment(principal, yearRate, months)
  local r = yearRate / 12 / 100
  local f = 1.0
  for k = 1, months do f = f * (1 + r) end
  return principal * r * f / (f - 1)
end
local function interest(principal, yearRate, months)
  local pay = payment(principal, yearRate, months)
  local rest = principal + 0.0
  local paid = 0.0
  for k = 1, months do
    paid = paid + rest * yearRate / 1200
    rest = rest - (pay - rest * yearRate / 1200)
  end
  return paid
end
local sum = 0.0
for n = 1, 3000 do
  sum = sum + interest(10000 + n, 5 + n % 7, 120 + n % 60)
end
return sum
