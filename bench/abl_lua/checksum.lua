local a, b, h = 1, 0, 5381
for i = 1, 2000000 do
  a = (a + i % 251) % 65521
  b = (b + a) % 65521
  h = (h * 33 + i) % 1000000007
end
return b * 65536 + a + h
