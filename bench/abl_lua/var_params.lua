local function track(x, lo, hi, count)
  if x < lo then lo = x end
  if x > hi then hi = x end
  count = count + 1
  return lo, hi, count
end
local lo, hi, cnt = 1000000, -1, 0
for i = 1, 1000000 do
  local v = (i * 7919) % 100003
  lo, hi, cnt = track(v, lo, hi, cnt)
end
return hi - lo + cnt
