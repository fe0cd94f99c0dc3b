local function power(base, e, m)
  if e == 0 then return 1 end
  local half = power(base, e // 2, m)
  half = half * half % m
  if e % 2 == 1 then half = half * base % m end
  return half
end
local function sum(lo, hi)
  if lo == hi then return lo % 7 end
  local mid = (lo + hi) // 2
  return sum(lo, mid) + sum(mid + 1, hi)
end
local s = 0
for i = 1, 30000 do s = (s + power(i, 1000 + i, 1000003)) % 1000003 end
return s + sum(1, 300000)
