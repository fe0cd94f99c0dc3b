local function padLeft(s, width)
  while #s < width do s = " " .. s end
  return s
end
local total, report = 0, ""
for i = 1, 100000 do
  local qty = 1 + i % 12
  local price = 100 + (i * 37) % 900
  local line = "item " .. tostring(i % 1000) .. ":" .. padLeft(tostring(qty), 4) .. " x" .. padLeft(tostring(price), 6)
  total = total + #line
  if i % 100 == 0 then report = "" end
  report = report .. line
end
return total * 1000 + #report
