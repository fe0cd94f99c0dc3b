-- rounds half to even, as the rule's Round does
local function round(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return f
end
local function padLeft(s, w)
  local r = s
  while #r < w do r = " " .. r end
  return r
end
-- two decimals, a comma between the whole part and the fraction
local function money(x)
  return (string.format("%.2f", x):gsub("%.", ","))
end
-- numbers are written with a comma, up to 15 significant digits
local function floatText(x)
  return (string.format("%.15g", x):gsub("%.", ","))
end
local function textFloat(s)
  return tonumber((s:gsub(",", ".")))
end
local total, back, colSum, line = 0, 0, 0.0, ""
for row = 1, 10000 do
  line = padLeft(tostring(row % 1000), 4) .. ":"
  local sum = 0.0
  for col = 1, 4 do
    local amount = ((row * 31 + col * 17) % 2000) * 0.25 + col * 0.3
    sum = sum + amount
    local cell = money(amount)
    back = back + round(textFloat(cell) * 4) % 3
    line = line .. padLeft(cell, 10)
  end
  colSum = colSum + textFloat(floatText(sum / 3))
  line = line .. " =" .. padLeft(money(sum), 11)
  total = total + #line
end
return line .. "#" .. tostring(total) .. "/" .. tostring(back) .. "/" .. money(colSum)
