local s, n = "", 0
for i = 1, 200000 do
  s = s .. "x"
  if s == "xxxxx" then n = n + 1 end
end
return #s + n
