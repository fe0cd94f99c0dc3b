local sum, sign = 0.0, 1.0
for k = 0, 3000000 do
  sum = sum + sign / (2 * k + 1)
  sign = -sign
end
return sum * 4
