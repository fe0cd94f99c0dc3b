local function average(sum, count)
  return sum / count
end
local function series(n)
  local acc = 0.0
  for k = 1, n do
    local term = 1 / k
    acc = acc + term * term
  end
  return acc
end
local total = 0.0
for i = 1, 300 do total = total + series(10000) + average(total, i) end
return total
