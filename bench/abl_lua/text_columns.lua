local function padRight(s, w, fill)
  local r = s
  while #r < w do r = r .. fill end
  return r
end
local function padLeft(s, w)
  local r = s
  while #r < w do r = " " .. r end
  return r
end
-- numbers are written with a comma, up to 15 significant digits
local function floatText(x)
  return (string.format("%.15g", x):gsub("%.", ","))
end
local names = "bolts   nuts    washers screws  rivets  hinges  springs clamps  "
local total, commas, line = 0, 0, ""
for i = 1, 40000 do
  local name = names:sub((i % 8) * 8 + 1, (i % 8) * 8 + 8)
  name = string.upper(name:sub(1, string.find(name .. " ", " ", 1, true) - 1))
  local qty = (i * 13) % 500
  local amount = qty * 1.25 + (i % 3) * 0.5
  line = padRight(name, 12, ".") .. "|" .. padLeft(tostring(qty), 6) .. "|" .. padLeft(floatText(amount), 10)
  if string.find(line, ",", 1, true) then commas = commas + 1 end
  total = total + #line
end
return line .. "#" .. tostring(total) .. "/" .. tostring(commas)
