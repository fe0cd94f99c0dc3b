-- rounds half to even, as the rule's Round does
local function round(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return f
end
local function cents(amount) return round(amount * 100) end
local function percent(part, total)
  if total == 0 then return 0 end
  return round(part * 100 / total)
end
local function floor(x)
  local r = round(x)
  if r > x then r = r - 1 end
  return r
end
local function share(total, parts) return round(total / parts * 100) / 100 end
local c, whole, shares, spread, rest = 0, 0, 0, 0, 0
for i = 1, 100000 do
  local x = i * 0.37 + (i % 11) / 4
  c = c + cents(x) % 1000
  whole = whole + floor(x / 3) - floor(-x / 7)
  local n = i % 9 + 1
  local fair = cents(share(x, n) * n)
  spread = spread + fair - cents(x)
  shares = shares + percent(i % 97, n * 13)
  rest = rest + round(x) % 7
end
return c + whole * 3 + spread * 5 + shares + rest
