local roots, odd = 0, 0
for i = 1, 600000 do
  local n = i
  local s = 0
  while n > 0 do
    s = s + n % 10
    n = n // 10
  end
  if s % 9 == 0 or s % 7 == 3 then roots = roots + 1 end
  if s % 2 == 1 and i % 3 ~= 0 then odd = odd + s end
end
return roots * 100000 + odd
