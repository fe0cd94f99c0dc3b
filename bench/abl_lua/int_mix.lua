local i, s = 0, 0
while i < 3000000 do
  local a = i % 7
  local b = i // 3
  if a == 0 or b % 5 == 1 then
    s = (s * 31 + a * b) % 1000000007
  else
    s = s + b + a
  end
  i = i + 1
end
return s
