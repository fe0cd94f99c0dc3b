-- rounds half to even, as the rule's Round does
local function round(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return f
end
local function field(tab, k, width)
  return tonumber(tab:sub((k - 1) * width + 1, k * width))
end
local function taxOf(gross, kind)
  local r
  if kind == 1 then r = round(gross * 0.13)
  elseif kind == 2 then r = round(gross * 0.15) - 500
  elseif gross > 100000 then r = round((gross - 100000) * 0.3) + 13000
  else r = round(gross * 0.13) end
  if r < 0 then r = 0 end
  return r
end
local hours = "1600172015501840120016801760149017001910"
local rates = "1250145011001750098013202050115014800990"
local kinds = "1213121312"
local total, over = 0, 0
for pass = 1, 20000 do
  for k = 1, 10 do
    local h = field(hours, k, 4) + pass % 7
    local rate = field(rates, k, 4)
    local kind = field(kinds, k, 1)
    local gross = h * rate // 10
    if h > 1600 then
      over = over + 1
      gross = gross + round((h - 1600) * rate * 0.05)
    end
    local tax = taxOf(gross, kind)
    total = total + gross - tax
  end
end
return total + over
