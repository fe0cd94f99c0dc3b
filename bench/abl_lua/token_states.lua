local src = "total = price * 12 + tax_rate / 3 - (net2 + 450) * qty; x1 := y22 + 7 - lim(80, z9);"
local n = #src
local numbers, words, ops, sum = 0, 0, 0, 0
for r = 1, 3000 do
  local state, value = 0, 0
  for i = 1, n do
    local c = src:sub(i, i)
    if c >= "0" and c <= "9" then
      if state == 0 then state = 1; value = tonumber(c)
      elseif state == 1 then value = value * 10 + tonumber(c) end
    elseif c == " " or c == "+" or c == "-" or c == "*" or c == "/" or c == "=" or c == ";"
        or c == "(" or c == ")" or c == ":" or c == "," then
      if state == 1 then
        numbers = numbers + 1
        sum = sum + value
      end
      state = 0
      if c ~= " " then ops = ops + 1 end
    else
      if state == 0 then state = 2; words = words + 1
      elseif state == 1 then numbers = numbers + 1; sum = sum + value; state = 2; words = words + 1 end
    end
  end
end
return sum * 1000000 + numbers * 10000 + words * 100 + ops
