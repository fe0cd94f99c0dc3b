local function reverse(s)
  if #s <= 1 then return s end
  return reverse(s:sub(2)) .. s:sub(1, 1)
end
local function isPal(s, a, b)
  if a >= b then return true end
  if s:sub(a, a) ~= s:sub(b, b) then return false end
  return isPal(s, a + 1, b - 1)
end
local function binary(n)
  if n < 2 then return tostring(n) end
  return binary(n // 2) .. tostring(n % 2)
end
local function countOnes(s)
  if #s == 0 then return 0 end
  if #s == 1 then return s == "1" and 1 or 0 end
  local half = #s // 2
  return countOnes(s:sub(1, half)) + countOnes(s:sub(half + 1))
end
local pals, ones, total, r = 0, 0, 0, ""
for i = 1, 6000 do
  local bits = binary(i * 7 + 1)
  local w = "x" .. tostring(i % 1000) .. bits
  r = reverse(w)
  if isPal(bits, 1, #bits) then pals = pals + 1 end
  ones = ones + countOnes(bits)
  total = total + (string.find(r, "1x", 1, true) or 0) + #r
end
return r .. "#" .. tostring(pals) .. "/" .. tostring(ones) .. "/" .. tostring(total)
