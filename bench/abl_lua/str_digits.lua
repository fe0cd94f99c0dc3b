local n, k = 0, 0
for i = 1, 300000 do
  local t = tostring(i)
  local c = t:sub(1, 1)
  if c == "7" then n = n + 1 end
  if t == "12345" then n = n + 100 end
  local s = "N" .. t .. c
  if s > "N5" then n = n + 2 end
  k = k + #s
end
return n + k
