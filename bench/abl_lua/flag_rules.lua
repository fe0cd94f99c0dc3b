local function isPrime(n)
  local result = n > 1
  local k = 2
  while k * k <= n do
    if n % k == 0 then
      result = false
      break
    end
    k = k + 1
  end
  return result
end
local function digitsRise(n)
  local result, m, last = true, n, 10
  while m > 0 do
    local digit = m % 10
    if digit >= last then
      result = false
      break
    end
    last = digit
    m = m // 10
  end
  return result
end
-- rounds half to even, as the rule's Round does
local function round(x)
  local f = math.floor(x)
  local d = x - f
  if d > 0.5 or (d == 0.5 and f % 2 == 1) then f = f + 1 end
  return f
end
local function isSquare(n)
  local k = round(n / 100) // 10
  while k * k < n do k = k + 1 end
  return k * k == n
end
local a, b, c, d, streak, longest = 0, 0, 0, 0, 0, 0
for n = 1, 80000 do
  local prime = isPrime(n % 1000 + 2)
  local rising = digitsRise(n)
  local square = isSquare(n % 5000)
  local r = n % 10
  local lucky = r == 3 or r == 7 or r == 9
  if prime and not rising then a = a + 1 end
  if (prime or square) and lucky then b = b + 1 end
  if not (rising or lucky) then c = c + 1
  elseif rising and lucky and not prime then d = d + 1 end
  if prime or rising then
    streak = streak + 1
    if streak > longest then longest = streak end
  else streak = 0 end
end
return a + b * 100 + c * 10000 + d * 1000000 + longest * 100000000
