local function gcd(a, b)
  while b ~= 0 do
    local t = a % b
    a = b
    b = t
  end
  return a
end
local s = 0
for i = 1, 400 do
  for j = 1, 400 do
    s = s + gcd(i, j)
  end
end
return s
