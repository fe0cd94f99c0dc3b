local n, count = 20000, 0
for r = 1, 10 do
  local flags = {}
  for i = 1, n do flags[i] = "1" end
  count = 0
  for i = 2, n do
    if flags[i] == "1" then
      count = count + 1
      local j = i + i
      while j <= n do
        flags[j] = "0"
        j = j + i
      end
    end
  end
end
return count
