local function isprime(n)
  if n < 2 then return 0 end
  local d = 2
  while d * d <= n do
    if n % d == 0 then return 0 end
    d = d + 1
  end
  return 1
end
local c = 0
for i = 1, 150000 do c = c + isprime(i) end
return c
