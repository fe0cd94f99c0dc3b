local function classify(a, b)
  local r = 0
  if a > 10 and b < 50 then r = 1
  elseif a < 5 or b > 90 then r = 2
  elseif a == b or (a + b) % 3 == 0 then r = 3 end
  return r
end
local function run(n)
  local acc, i = 0, 0
  while i < n do
    local j = (i * 17) % 100
    acc = acc + classify(i % 20, j)
    i = i + 1
  end
  return acc
end
return run(1500000)
