local sales, years, level, total = 0, 0, 0, 0
local function bonus()
  local r = 0
  if sales > 5000 and years >= 3 then r = sales // 20
  elseif sales > 2000 or level == 3 then r = sales // 50 end
  if years > 10 then r = r + 100 end
  return r
end
for i = 1, 1000000 do
  sales = (i * 7919) % 9000
  years = i % 15
  level = i % 4
  total = total + bonus()
end
return total
