local function grid(n)
  local s = 0
  for i = 1, n do
    for j = 1, n do
      local k = (i * j) % 7
      if k == 3 then s = s + i
      elseif k > 4 then s = s - j
      else s = s + 1 end
    end
  end
  return s
end
return grid(1300)
