local function twoDigits(n)
  if n < 10 then return "0" .. tostring(n) else return tostring(n) end
end
local latest, count = "00:00", 0
for i = 1, 200000 do
  local m = (i * 97) % 1440
  local t = twoDigits(m // 60) .. ":" .. twoDigits(m % 60)
  if t > latest then latest = t end
  if t < "08:00" then count = count + 1 end
end
return count * 10000 + tonumber(latest:sub(1, 2)) * 100 + tonumber(latest:sub(4, 5))
