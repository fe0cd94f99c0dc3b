local function max(a, b) if a > b then return a else return b end end
local function min(a, b) if a < b then return a else return b end end
local function clamp(x, lo, hi) return max(lo, min(x, hi)) end
local function sign(x)
  if x > 0 then return 1 end
  if x < 0 then return -1 end
  return 0
end
local s = 0
for i = 1, 700000 do
  s = s + clamp(i % 1000 - 300, 0, 500) + sign(i % 7 - 3)
end
return s
