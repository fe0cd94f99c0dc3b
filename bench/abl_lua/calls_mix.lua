local function zero() return 1 end
local function one(a) return a + 1 end
local function two(a, b) return a - b end
local function three(a, b, c) return a + b * c end
local function four(a, b, c, d) return (a + b) - (c + d) end
local s = 0
for i = 1, 500000 do
  s = s + zero() + one(i) + two(i, 3) + three(i, 2, 1) + four(i, 1, 2, 3)
end
return s
