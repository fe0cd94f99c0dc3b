local s, n = "Account balance for customer", 0
for i = 1, 300000 do
  local st = i % 20 + 1
  local u = string.upper(s:sub(st, st + 5))
  n = n + (string.find(u, "O", 1, true) or 0) + #u
  if u == "COUNT " then n = n + 7 end
end
return n
