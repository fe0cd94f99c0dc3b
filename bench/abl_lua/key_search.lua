local function pad5(n)
  local r = tostring(n)
  while #r < 5 do r = "0" .. r end
  return r
end
local keys = ""
for k = 1, 200 do keys = keys .. pad5(100 + k * 37 + (k * k) % 7) end
local found, steps, posSum = 0, 0, 0
for q = 1, 40000 do
  local target = pad5((q * 53) % 7700 + 100)
  local lo, hi = 1, 200
  while lo <= hi do
    local mid = (lo + hi) // 2
    local midKey = keys:sub((mid - 1) * 5 + 1, mid * 5)
    steps = steps + 1
    if midKey == target then
      found = found + 1
      posSum = posSum + mid
      break
    elseif midKey < target then lo = mid + 1
    else hi = mid - 1 end
  end
end
return found * 100000000 + posSum * 100 + steps
