local swaps, s = 0, ""
for r = 1, 500 do
  s = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnm"
  local t = {}
  local n = #s
  for i = 1, n do t[i] = s:sub(i, i) end
  for i = 1, n - 1 do
    for j = 1, n - i do
      if t[j] > t[j + 1] then
        t[j], t[j + 1] = t[j + 1], t[j]
        swaps = swaps + 1
      end
    end
  end
  s = table.concat(t)
end
return swaps * 100 + string.find(s, "m", 1, true)
