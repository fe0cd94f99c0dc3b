local function padLeft(s, width)
  local r = s
  while #r < width do r = "0" .. r end
  return r
end
local n, total = 0, 0
for i = 1, 150000 do
  local code = padLeft(tostring(i % 5000), 6)
  local line = "ID-" .. code .. "/" .. tostring(i % 12 + 1)
  if code:sub(6, 6) == "7" then n = n + 1 end
  if code:sub(1, 3) == "000" then n = n + 2 end
  total = total + #line
end
return total * 10 + n
