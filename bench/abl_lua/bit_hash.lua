local MASK = 4294967295
local x, h, pop, parity = 2463534242, 0, 0, 0
for i = 1, 300000 do
  x = x ~ ((x << 13) & MASK)
  x = x ~ (x >> 17)
  x = x ~ ((x << 5) & MASK)
  local v = x & 255
  while v ~= 0 do
    v = v & (v - 1)
    pop = pop + 1
  end
  parity = parity ~ ((x >> 10) & 1)
  h = (((h << 4) & MASK) ~ (h >> 28) ~ (x & 65535)) | (i & 3)
end
return h + pop * 7 + parity + x
