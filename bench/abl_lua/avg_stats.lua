local function mean(count, seed)
  local sum = 0.0
  for k = 1, count do sum = sum + (k * seed) % 97 end
  return sum / count
end
local function spread(count, seed, m)
  local acc = 0.0
  for k = 1, count do
    local d = (k * seed) % 97 - m
    acc = acc + d * d
  end
  return acc / (count - 1)
end
local total = 0.0
for round = 1, 200 do
  total = total + spread(5000, round, mean(5000, round))
end
return total
