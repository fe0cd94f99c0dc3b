local widest, narrow = 0, 1000000
local function sort3(p, q, s)
  if p > q then p, q = q, p end
  if q > s then q, s = s, q end
  if p > q then p, q = q, p end
  return p, q, s
end
local function keep(v)
  if v > widest then widest = v end
  if v < narrow then narrow = v end
end
local function spread(x, y, z)
  local lo, mid, hi = sort3(x, y, z)
  keep(hi - lo)
  return lo, mid, hi
end
local total = 0
for i = 1, 300000 do
  local x = (i * 7919) % 1000
  local y = (i * 104729) % 1000
  local z = (i * 31 + 17) % 1000
  local a, b, c = spread(x, y, z)
  total = total + a + 2 * b + 3 * c
end
return total * 10 + widest + narrow
